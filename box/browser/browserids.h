/*
 * Holds the numbers the script bridge and the browsers share. The call numbers are the values the
 * name table maps page method names to; RegisterScriptCalls keys handlers by them and invokeCall
 * looks them up. The task ids are passed through base::taskMessage before being posted or sent to
 * the owner or main window, and the command id goes with base::SendTaskCommand. Every value within
 * each group is distinct, so a receiver can tell messages apart by number alone.
 */
#pragma once

#include "platform/msg/msg.h"

#include <cstdint>

// Call numbers of the page's window.external methods and the task ids the browsers post.
namespace base::browser_ids {

using platform::UINT;

// Call numbers (the name table's values).
constexpr std::int32_t kCallInitBoxType = 0;
// Call numbers run from 0 upward but not without gaps: 29 and 39 to 41 have no constant here.
constexpr std::int32_t kCallDelMainUser = 1;
constexpr std::int32_t kCallInitUserData = 2;
constexpr std::int32_t kCallInitFirstPlaygames = 3;
constexpr std::int32_t kCallStartServerList = 4;
constexpr std::int32_t kCallStartExeGame = 5;
constexpr std::int32_t kCallMainUserOpenGame = 6;
constexpr std::int32_t kCallMainUserOpenGameUrl = 7;
constexpr std::int32_t kCallSmallUserOpenGame = 8;
constexpr std::int32_t kCallLoginQufu = 9;
constexpr std::int32_t kCallSetGameMsg = 10;
constexpr std::int32_t kCallGetGameServer = 11;
constexpr std::int32_t kCallSetLoginTitle = 12;
constexpr std::int32_t kCallLoginCliekMultyButton = 13;
constexpr std::int32_t kCallLoginOK = 14;
constexpr std::int32_t kCallTiyanLoginOK = 15;
constexpr std::int32_t kCallLoginDialog = 16;
constexpr std::int32_t kCallSmallListDialogClose = 17;
constexpr std::int32_t kCallLoginDialogClose = 18;
constexpr std::int32_t kCallPingBackWeb = 19;
constexpr std::int32_t kCallXiaoDel = 20;
constexpr std::int32_t kCallXiaoChg = 21;
constexpr std::int32_t kCallXiaoAdd = 22;
constexpr std::int32_t kCallGetMainMessage = 23;
constexpr std::int32_t kCallGetSmallListMessage = 24;
constexpr std::int32_t kCallGetRuningList = 25;
constexpr std::int32_t kCallGetXiaoUrl = 26;
constexpr std::int32_t kCallXiaoInitData = 27;
constexpr std::int32_t kCallXiaoChgQufu = 28;
constexpr std::int32_t kCallXiaoChgDiscrition = 30;
constexpr std::int32_t kCallGameListIni = 31;
constexpr std::int32_t kCallGameListDel = 32;
constexpr std::int32_t kCallUpdateOk = 33;
constexpr std::int32_t kCallGetUpdateChangeLog = 34;
constexpr std::int32_t kCallUpdateCancel = 35;
constexpr std::int32_t kCallAboutMsgIni = 36;
constexpr std::int32_t kCallDialogClose = 37;
constexpr std::int32_t kCallSkipThisVersion = 38;
constexpr std::int32_t kCallShowMsgBox = 42;
constexpr std::int32_t kCallLocalstorage = 43;
constexpr std::int32_t kCallOpenNewSmallGame = 44;
constexpr std::int32_t kCallOpenSmallBox = 45;
constexpr std::int32_t kCallGetPushMessageSet = 46;
constexpr std::int32_t kCallMainUserOpenGameMsgPush = 47;
constexpr std::int32_t kCallCloseDlg = 48;
constexpr std::int32_t kCallPushMsgClick = 49;
constexpr std::int32_t kCallLoginCommonClicked = 50;
constexpr std::int32_t kCallOpenLogin = 51;
constexpr std::int32_t kCallClosePage = 52;
constexpr std::int32_t kCallGetTokenOfRemote = 53;
// Not used by any other row.
constexpr std::int32_t kCallUpdataTokenOfRemote = 54;

// Task ids the bridge posts or sends.
constexpr UINT kTaskSetLoginTitle = 1040;
// These ids are not in call-number order, and their numbers are not derived from the call numbers.
constexpr UINT kTaskDialogClose = 1043;
constexpr UINT kTaskAboutMsgIni = 1044;
constexpr UINT kTaskUpdateCancel = 1048;
constexpr UINT kTaskUpdateOk = 1049;
constexpr UINT kTaskGetUpdateChangeLog = 1050;
constexpr UINT kTaskSkipThisVersion = 1051;
constexpr UINT kTaskTiyanLoginOK = 1052;
constexpr UINT kTaskSetGameMsg = 1053;
constexpr UINT kTaskGetGameServer = 1054;
constexpr UINT kTaskShowMsgBox = 1057;
constexpr UINT kTaskOpenNewSmallGame = 1061;
constexpr UINT kTaskOpenSmallBox = 1063;
constexpr UINT kTaskMainUserOpenGameMsgPush = 1081;
constexpr UINT kTaskGetPushMessageSet = 1084;
constexpr UINT kTaskCloseDlg = 1085;
constexpr UINT kTaskPushMsgClick = 1086;
constexpr UINT kTaskGetTokenOfRemote = 1093;
constexpr UINT kTaskLoginQufu = 1168;
constexpr UINT kTaskLoginResult = 1172;
constexpr UINT kTaskLoginDialog = 1176;
constexpr UINT kTaskLoginDialogClose = 1177;
constexpr UINT kTaskDelMainUserInUse = 1180;
constexpr UINT kTaskMainUserOpenGame = 1191;
constexpr UINT kTaskStartServerList = 1201;
constexpr UINT kTaskStartExeGame = 1202;
constexpr UINT kTaskSmallUserOpenGame = 1203;
constexpr UINT kTaskLoginCliekMultyButton = 1205;
constexpr UINT kTaskGetXiaoUrl = 1206;
constexpr UINT kTaskSmallListDialogClose = 1207;
constexpr UINT kTaskOpenLogin = 1211;
constexpr UINT kTaskClosePage = 1212;
constexpr UINT kTaskLocalstorage = 1213;
constexpr UINT kTaskXiaoInitData = 1227;
constexpr UINT kTaskXiaoChgQufu = 1229;
constexpr UINT kTaskXiaoAdd = 1230;
constexpr UINT kTaskXiaoDel = 1231;
constexpr UINT kTaskXiaoChg = 1233;
constexpr UINT kTaskInitBoxType = 1237;
constexpr UINT kTaskInitUserData = 1238;
constexpr UINT kTaskDelMainUser = 1239;
constexpr UINT kTaskGetMainMessage = 1241;
constexpr UINT kTaskGetSmallListMessage = 1242;
constexpr UINT kTaskGetRuningList = 1243;
constexpr UINT kTaskGameListIni = 1256;
constexpr UINT kTaskGameListDel = 1257;
constexpr UINT kTaskUpdataTokenOfRemote = 1259;

// Task ids of the browser events.
constexpr UINT kTaskDocumentComplete = 1042;
// Posted to the owner from onWindowClosing.
constexpr UINT kTaskWindowClosing = 1092;
// Sent, not posted, to the main window: the nonzero-or-zero answer decides between tabs and the
// other new-window routes.
constexpr UINT kTaskAcceptsTabs = 1101;
// Sent to the main window, whose answer is the new tab's id; 0 or below means no tab.
constexpr UINT kTaskNewTabId = 1090;
// Posted to the owner on a title change, without the title itself.
constexpr UINT kTaskTitleChange = 1152;
// Posted to the owner once a tab for a new window request has been handed out.
constexpr UINT kTaskNewTabOpened = 1223;
// Task command to the main window: the browser's current address.
constexpr UINT kCommandCurrentAddress = 1131;

// Language line of "the account is in use" message.
constexpr int kLineAccountInUse = 96;
// Pop-up web dialog size for a script's separate window.
constexpr int kPopUpWidth = 600;
// The same size is used for the pop-up hook and for the engine-owned window of a script's separate
// window.
constexpr int kPopUpHeight = 800;

} // namespace base::browser_ids
