/*
 * Every value here is a bare constexpr number with no code behind it, except msgOf, which turns a
 * task id into the window message that runs it. The groups follow use: system commands, task ids,
 * other tasks' messages, copy-data ids, timers, commands, resources, language lines and the tab
 * bar. The main-window task block 1097-1131 is bracketed by kTaskMainUiFirst and kTaskMainUiLast.
 */
#pragma once

#include "box/task/taskmessage.h"

#include "platform/msg/msg.h"

// Message numbers, task ids, timer ids, control and resource ids of the main window, the tabs and
// the page windows. A task message is the task id + 1034.
namespace ui {

using platform::LParam;
using platform::UINT;
using platform::WParam;

// Posting msgOf(id) to a window runs task id there, as the open-game task does with kTaskReset and
// with its own ids.
constexpr UINT msgOf(UINT taskId)
{
    return base::taskMessage(taskId);
}

// Window messages and system commands the main window handles.
constexpr UINT kWmActivate = 0x0006;
// These are the Win32 WM_ACTIVATE and WM_SYSCOMMAND numbers and the SC_MINIMIZE, SC_MAXIMIZE,
// SC_CLOSE and SC_RESTORE commands; the commands arrive in a WM_SYSCOMMAND's wParam and so are
// typed WParam.
constexpr UINT kWmSysCommand = 0x0112;
constexpr WParam kScMinimize = 0xF020;
constexpr WParam kScMaximize = 0xF030;
constexpr WParam kScClose = 0xF060;
constexpr WParam kScRestore = 0xF120;

// Tasks of the main window.
constexpr UINT kTaskShowPreviousTab = 1089;
constexpr UINT kTaskAddTab = 1090;
// These bounds repeat the block's first and last ids; an id added past either end needs its bound
// moved too, or it falls outside the range.
constexpr UINT kTaskMainUiFirst = 1097;
constexpr UINT kTaskSpeedUpResult = 1097; // wParam the gain in percentage points
constexpr UINT kTaskTrialStart = 1098;
constexpr UINT kTaskRunUpgrade = 1099;
constexpr UINT kTaskLayoutChanged = 1100;
constexpr UINT kTaskIsFramed = 1101;
constexpr UINT kTaskViewLeftStack = 1102;
constexpr UINT kTaskScreenshot = 1103;
constexpr UINT kTaskForeground = 1104;
constexpr UINT kTaskReset = 1105;
constexpr UINT kTaskCloseWindow = 1106;
constexpr UINT kTaskForeignLock = 1107;
constexpr UINT kTaskForeground2 = 1108;
constexpr UINT kTaskGamesList = 1109;
constexpr UINT kTaskRegisterPage = 1110;
constexpr UINT kTaskRegisterBrowser = 1111;
constexpr UINT kTaskSelectTab = 1112;
constexpr UINT kTaskCloseTab = 1113;
constexpr UINT kTaskGameTabs = 1114;
constexpr UINT kTaskIconReady = 1115;
constexpr UINT kTaskTabLimit = 1116;
constexpr UINT kTaskRearmTabLimit = 1117;
constexpr UINT kTaskSuggestions = 1118;
constexpr UINT kTaskShowNotice = 1119;
constexpr UINT kTaskDelayedTimer = 1120;
constexpr UINT kTaskRestartPage = 1121;
constexpr UINT kTaskModalOpen = 1122;
constexpr UINT kTaskModalClosed = 1123;
constexpr UINT kTaskCaptionLock = 1124;
constexpr UINT kTaskCaptionUnlock = 1125;
constexpr UINT kTaskActivate = 1126;
constexpr UINT kTaskCloseModals = 1127;
constexpr UINT kTaskGameLibrary = 1128;
constexpr UINT kTaskNothing = 1129;
constexpr UINT kTaskIconAddress = 1130;
constexpr UINT kTaskDroppedCopy = 1131;
constexpr UINT kTaskMainUiLast = 1131;
constexpr UINT kTaskSavePos = 1254;
constexpr UINT kTaskRestorePos = 1255;
// task::CTaskZq_OpenGame: a box started with --OPENGAME hands its game to the running box.
constexpr UINT kTaskOpenGameStart = 1261;
// The hand-over ids run in this order. Start, when an open game was requested, posts kTaskReset if
// no instance mutex is held, and otherwise broadcasts the request with the lowest running number.
// AfterInit posts Self to a box that is itself the lowest running one. Self posts Answer with that
// box's number and window. Answer, when wParam equals the receiver's number, posts HandOver to the
// window in lParam. HandOver sends the game record as the text command Record.
constexpr UINT kTaskOpenGameAfterInit = 1262;
constexpr UINT kTaskOpenGameAnswer = 1263;
constexpr UINT kTaskOpenGameSelf = 1264;
constexpr UINT kTaskOpenGameHandOver = 1265;
constexpr UINT kTaskOpenGameRecord = 1266;

// Messages of other tasks the main window sends or posts.
constexpr UINT kMsgForgetTipsAbove = 1096;
// Each number is its task id plus 1034, as the pairs show: 1193 gives 2227, and 2297 is the
// message of kTaskOpenGameAnswer (1263).
constexpr UINT kMsgServerList = 2227;    // task 1193
constexpr UINT kMsgMultiOpen = 2231;     // task 1197
constexpr UINT kMsgHistory = 2196;       // task 1162
constexpr UINT kMsgOpenGameRelay = 2297; // task 1263
constexpr UINT kMsgOpenGameStart = 2295; // task 1261
constexpr UINT kMsgOpenGameAfter = 2296; // task 1262
constexpr UINT kMsgGuestStart = 2294;    // task 1260
constexpr UINT kMsgLoginCheck = 2216;    // task 1182

// Copy-data ids.
constexpr WParam kCopyGameTabs = 1245;
constexpr WParam kCopyOpenWeb = 1219;
constexpr WParam kCopyGamesListUrl = 1065;

// Main-window timers.
constexpr WParam kTimerPageImage = 1289;
// Together with kTimerPageImage above, none of these numbers coincides with the stacking timers
// 1072, 1080, 1122 and 1123, which taskzorder.h also lists as main-window timer ids.
constexpr WParam kTimerHotkeyRetry = 1290;
constexpr WParam kTimerFullScreen = 1095;
constexpr WParam kTimerLoginCheck = 1299;
constexpr WParam kTimerForeignLock = 1285;
constexpr WParam kTimerPendingPage = 1300;
constexpr WParam kTimerActivatePage = 1073;
constexpr WParam kTimerPageSize = 1161;
constexpr WParam kTimerMove = 3;
constexpr WParam kTimerClose = 7654;

// Commands.
constexpr int kCmdClose = 1000;
constexpr int kCmdMinimize = 1003;
constexpr int kCmdReload = 1004;
constexpr int kCmdMaximize = 1005;
constexpr int kCmdHistory = 1006;
constexpr int kCmdMute = 1007;
constexpr int kCmdSettings = 1008;
constexpr int kCmdScreenshot = 1009;
constexpr int kCmdMultiOpen = 1304;
constexpr int kCmdBinding = 1305;
constexpr int kCmdGamesList = 1306;
constexpr int kCmdServerList = 1307;
constexpr int kCmdSpeedUp = 1308;
constexpr int kCmdDoctor = 1310;
constexpr int kCmdCleanUp = 1311;
constexpr int kCmdTestSpeed = 1312;
constexpr int kMenuAbout = 1323;
constexpr int kMenuOfficialSite = 1324;
constexpr int kMenuCheckUpdate = 1325;
constexpr int kMenuBossKey = 1326;
constexpr int kMenuSuggestions = 1327;

// Resources.
constexpr int kTemplateMain = 129;
constexpr int kMainWidth = 820;
constexpr int kMainHeight = 731;
constexpr int kSkinMain = 234;
constexpr int kBackgroundMain = 311;
constexpr int kBackgroundMainRtl = 356;
constexpr int kImageSeparator = 344;
constexpr int kImageMinimize = 293;
constexpr int kImageMaximize = 294;
constexpr int kImageRestore = 295;
constexpr int kImageClose = 296;
constexpr int kImageNewBadge = 316;
constexpr int kIconRecordTab = 262;

// LANGUAGE lines.
constexpr int kLangGameRunningBox1 = 8;
// The numbers index LANGUAGE lines and are not sorted: kLangGameRunningBox1 is 8, ahead of
// kLangGameRunning at 7.
constexpr int kLangGameRunning = 7;
constexpr int kLangMaximize = 11;
constexpr int kLangRestore = 12;
constexpr int kLangHomeTab = 24;
constexpr int kLangMainAccount = 5;
constexpr int kLangAlternateAccount = 6;
constexpr int kLangSuggestions = 27;
constexpr int kLangTabLimit = 35;
constexpr int kLangOfficialSite = 72;
constexpr int kLangCheckUpdate = 73;
constexpr int kLangAbout = 74;
constexpr int kLangSpeedUpDone = 80;
constexpr int kLangScreenshotTaken = 85;
constexpr int kLangBossKey = 87;

// The tab bar.
constexpr int kTabLimit = 10;
constexpr int kHomeTabId = 1;

} // namespace ui
