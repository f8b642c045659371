#pragma once

// The patcher's own texts (UTF-8): patch log entries, questions and messages of the start-up,
// the page host and the version check.

namespace patcher::texts {

// Start-up.
inline constexpr char kLogStart[] = "Start";
inline constexpr char kLogCommandLine[] = "exeCmd:";
inline constexpr char kAboutEntry[] = "关于 Korvathtr(&A)...";
inline constexpr char kAboutTitle[] = "关于 Korvathtr";
inline constexpr char kDisplayTitle[] = "Korvathtr";
inline constexpr char kAboutSecondLine[] = "Copyright (C) Korvath";
inline constexpr char kCloseEntry[] = "关闭(&C)";
inline constexpr char kTestButton[] = "调用JavaScript函数";
inline constexpr char kServerChoiceCaption[] = "请选择游戏区服";

// Page host.
inline constexpr char kPageCheckFailed[] = "请求游戏服务器错误.请重试!";
inline constexpr char kPageCallException[] = "发生意外。";
inline constexpr char kDefaultViewCaption[] = "QDV HTMLVIEW";
inline constexpr char kErrorCaption[] = "错误";

// StartGame.
inline constexpr char kLogStartClicked[] = "点击了开始游戏";
inline constexpr char kLogPrepareCheck[] = "准备启动游戏检测线程版本";
inline constexpr char kLogVersionRefused[] = "版本名称无效，未启动游戏检测：";

// Game check and download.
inline constexpr char kLogCheckStarted[] = "启动游戏检测线程";
inline constexpr char kLogCheckRestarted[] = "重新启动游戏检测线程";
inline constexpr char kLogInstalled[] = "版本及文件完整，开枪启动游戏";
inline constexpr char kLogHost1Failed[] = "地址1下载失败，资源地址";
inline constexpr char kLogHost2Failed[] = "地址2下载失败，资源地址";
inline constexpr char kLogDownloadDone[] = "下载压缩包完成，开始解压";
inline constexpr char kLogArchiveMissing[] = "检测文件错误";
inline constexpr char kLogConnecting[] = "开始连接资源服务器！";
inline constexpr char kLogConnected[] = "连接资源服务器成功！";
inline constexpr char kLogStatusBad[] = "资源~状态不正常，停止下载！";
inline constexpr char kLogStatusGood[] = "资源状态正常！";
inline constexpr char kLogCreateFailed[] = "创建文件失败";
inline constexpr char kLogTransferFailed[] = "资源~~下载异常，停止下载！";
inline constexpr char kLogWatchdogPrefix[] = "_____________________";
// A transfer that continues the partial archive: followed by the byte it resumes at.
inline constexpr char kLogResumedAt[] = "断点续传，从字节";

inline constexpr char kAskDownloadFailed[] = "游戏资源下载异常，是否确定重新下载？";
inline constexpr char kAskArchiveMissingSuffix[] = "是否确定重新下载？";
inline constexpr char kAskSlowDownload[]
    = "                文件下载速度缓慢，是否使用备用服务器重新下载？";
inline constexpr char kQuestionCaption[] = "提示";

} // namespace patcher::texts
