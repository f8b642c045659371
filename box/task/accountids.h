#pragma once

#include "platform/msg/msg.h"

// Task ids of the account tasks: login, the store channel, the account lists, the guest account,
// the page local data, the history and search overlays, the game list and multi-open. A task id
// n travels as window message n + 1034, or as a task command (copy data with id n).
namespace task::ids {

using platform::UINT;
using platform::WParam;

// task::CTaskPageSpacel / CTaskDlgSpacel: message box and the store channel.
constexpr UINT kShowMsgBox = 1057;
constexpr UINT kStoreAnswers = 1058;
constexpr UINT kStoreRequest = 1059;
constexpr UINT kStoreAnswer = 1060;

// task::CTaskHistoryAndSerch.
constexpr UINT kHistoryButton = 1162;
constexpr UINT kShowHistory = 1163;
constexpr UINT kHideOverlays = 1164;
constexpr UINT kOverlayNothing = 1165;
constexpr UINT kShowSearch = 1166;
constexpr UINT kSearchText = 1167;

// task::CTaskUserLogin.
constexpr UINT kLoginResult = 1172;
constexpr UINT kLoginComplete = 1173;
constexpr UINT kLoginFreeUser = 1174;
constexpr UINT kLoginAltDialog = 1175;
constexpr UINT kLoginOpenDialog = 1176;
constexpr UINT kLoginCloseDialog = 1177;
constexpr UINT kLoginRedo = 1178;
constexpr UINT kLoginMenuBinding = 1179;
constexpr UINT kLoginAccountInUse = 1180;
constexpr UINT kLoginNothing = 1181;
constexpr UINT kLoginButtonBinding = 1182;
constexpr UINT kLoginOpenRegistration = 1183;
constexpr UINT kLoginMainAccount = 1184;
constexpr UINT kLoginFreeUserCommand = 1185;
constexpr UINT kOpenInTab = 1186;
constexpr UINT kLoginBindingToken = 1187;
constexpr UINT kShowGamePage = 1188;
constexpr UINT kLoginAltAccount = 1189;
constexpr UINT kSetPageKind = 1190;

// task::CTaskDuoKai: multi-open and the client edition through Patcher. Its handler slots
// cover 1197-1210.
constexpr UINT kFirstDuoKaiSlot = 1197;
constexpr UINT kMultiOpenButton = 1197;
constexpr UINT kSendAlternateTab = 1198;
constexpr UINT kOpenAlternateTab = 1199;
constexpr UINT kSmallUserList = 1203;
constexpr UINT kAlternateCount = 1204;
constexpr UINT kMultiOpenStart = 1205;
constexpr UINT kEndSmallList = 1207;
constexpr UINT kManagerEnded = 1208;
constexpr UINT kAddDialogEnded = 1209;
constexpr UINT kAlternateTabText = 1210;
// The account dialogs' results and timer.
constexpr int kResultAddAccount = 1226;
constexpr UINT kTimerMultiOpen = 1287;
constexpr unsigned kMultiOpenMs = 120000;
constexpr UINT kHideForExeGame = 1200;
constexpr UINT kStartServerList = 1201;
constexpr UINT kStartExeGame = 1202;
constexpr UINT kGetXiaoUrl = 1206;
constexpr UINT kLastDuoKaiSlot = 1210;
// Posted to the main window (task::CTaskXuanFu): wParam 0 lets the server list open.
constexpr UINT kMainServerListAllowed = 1196;

// task::CTaskLocalData.
constexpr UINT kLocalStorage = 1213;
constexpr UINT kLocalRead = 1214;
constexpr UINT kLocalAnswer = 1215;
constexpr UINT kLocalMerge = 1216;
constexpr UINT kLocalReadAnswer = 1217;

// task::CTaskUserDataManager.
constexpr UINT kXiaoInitData = 1227;
constexpr UINT kXiaoName = 1228;
constexpr UINT kXiaoChgQufu = 1229;
constexpr UINT kXiaoAdd = 1230;
constexpr UINT kXiaoDel = 1231;
constexpr UINT kXiaoDelAnswer = 1232;
constexpr UINT kXiaoChg = 1233;
constexpr UINT kXiaoChgAnswer = 1234;
constexpr UINT kXiaoLoadGame = 1235;
constexpr UINT kXiaoLoggedIn = 1236;
constexpr UINT kInitBoxType = 1237;
constexpr UINT kInitUserData = 1238;
constexpr UINT kDelMainUser = 1239;
constexpr UINT kDialogItemText = 1240;
constexpr UINT kGetMainMessage = 1241;
constexpr UINT kGetSmallListMessage = 1242;
constexpr UINT kGetRuningList = 1243;
constexpr UINT kXiaoTab = 1244;
constexpr UINT kRunningList = 1245;

// task::CTaskGameList.
constexpr UINT kGameListIni = 1256;
constexpr UINT kGameListDel = 1257;

// task::CTaskYouKe.
constexpr UINT kGuestToken = 1259;
constexpr UINT kGuestLogin = 1260;

// Tasks of other windows these tasks post to.
constexpr UINT kMainCloseNotice = 1085;   // the notice pop-up closes
constexpr UINT kMainReset = 1105;         // the main window's player display resets
constexpr UINT kMainCloseWindow = 1106;   // wParam the dialog result, lParam "backmsg"
constexpr UINT kMainSelectTab = 1112;     // wParam the tab id
constexpr UINT kMainGameTabs = 1114;      // wParam the asking window
constexpr UINT kMainDialogOwner = 1272;   // the owner window of the login dialog
constexpr UINT kSmallListClose = 1207;    // the small-account list closes
constexpr UINT kSmallUserOpenGame = 1203; // the alternate-account list page loads
constexpr UINT kSmallUserCount = 1204;    // wParam the number of alternate accounts

// Owner timers.
constexpr UINT kTimerCloseLogin = 1280;
constexpr unsigned kCloseLoginMs = 200;
constexpr UINT kTimerLoginDone = 1283;
// A page window hidden for a client-edition start comes back when this fires.
constexpr UINT kTimerExeGameShow = 7654;
constexpr unsigned kExeGameShowMs = 2000;

// Control ids of the main window's buttons (they arrive as WM_COMMAND).
constexpr WParam kMainServerListButton = 1307;

// Dialog templates of the windows that host login pages.
constexpr int kTemplateLogin = 269;
constexpr int kTemplateAltAdd = 250;
constexpr int kTemplateAltManager = 251;
constexpr int kTemplateServerList = 262;

// Language lines.
constexpr int kLineLoginTitle = 69;
constexpr int kLineAccountInUse = 96;
constexpr int kLineMainAccount = 5;
constexpr int kLineAlternateAccount = 6;

} // namespace task::ids

// Task ids of the game tasks: the server choice, the game report and the opening of games.
namespace task::ids {

// task::CTaskSetGameMsg.
constexpr UINT kSetGameMsg = 1053;
constexpr UINT kGetGameServer = 1054;
constexpr UINT kTabGame = 1055;

// task::CTaskOpenSmallGame.
constexpr UINT kOpenSmallGame = 1061;
constexpr UINT kMiniGamesCenter = 1062;
constexpr UINT kOpenSmallBox = 1063;
constexpr UINT kOpenSmallGameCommand = 1064;
constexpr UINT kOpenSmallBoxCommand = 1065;

// task::CTaskOpenLoginGame.
constexpr UINT kMainUserOpenGame = 1191;
constexpr UINT kOpenGameCommand = 1192;

// task::CTaskXuanFu.
constexpr UINT kServerListButton = 1193;
constexpr UINT kOpenServerList = 1194;
constexpr UINT kServerChosen = 1195;
constexpr UINT kServerListAllowed = 1196;

// task::CTaskOpenWeb.
constexpr UINT kOpenWeb = 1218;
constexpr UINT kOpenWebAddress = 1219;
// Main-window tasks it asks.
constexpr UINT kMainAcceptsTabs = 1101;
constexpr UINT kMainNewTabId = 1090;
constexpr UINT kMainTabAddress = 1131;

// A small game shown again in its tab (command to its page window).
constexpr UINT kSmallGameAddress = 1222;

} // namespace task::ids
