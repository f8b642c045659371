/*
 * Constant strings only, grouped by step; some come as prefix and suffix pairs that a caller joins
 * around a value.
 */
#pragma once

// Texts (UTF-8) of the extraction, the launch, the load reports and the cache clean.

namespace patcher::texts {

inline constexpr char kLogInstallStarted[] = "处理更新文件";
inline constexpr char kLogExtracted[] = "解压成功，启动游戏";
// The failure code sits between this prefix's opening parenthesis and the closing one that starts
// kLogExtractFailedHost.
inline constexpr char kLogExtractFailedPrefix[] = "解压文件异常(";
inline constexpr char kLogExtractFailedHost[] = "),下载地址";
inline constexpr char kAskExtractFailedPrefix[] = "文件解压异常(";
inline constexpr char kAskExtractFailedSuffix[] = ")，是否确定重新下载？";

inline constexpr char kLogLaunching[] = "开始启动游戏进程";
inline constexpr char kLogLaunched[] = "启动成功，清除冗余文件";
inline constexpr char kLogExiting[] = "退出当前程序";
inline constexpr char kLogLaunchFailedReport[] = "开始启动游戏失败";
inline constexpr char kLogYoungFolder[] = "-->：";

inline constexpr char kAskClearCache[]
    = "此操作会删除缓存，带来游戏资源的重复下载，请谨慎使用，是否继续？";
inline constexpr char kLogCacheCleared[] = "清理完成目录：";
inline constexpr char kCacheCleared[] = "清理完成！";

} // namespace patcher::texts
