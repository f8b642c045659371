#pragma once

#include <QStringView>

// Named numbers and names of box start-up: string-table ids, box types, command-line switches and
// ini keys. The switch names are protocol between the box's own processes.
namespace app {

// String table of the edition (resources/box/<edition>/strings.txt).
constexpr int kStrChannel = 0;
constexpr int kStrGameName = 1;
constexpr int kStrGameId = 2;
constexpr int kStrLanguage = 3;
constexpr int kStrDefaultBoxType = 4;
constexpr int kStrTitle = 5;
constexpr int kStrPageLeft = 6;
constexpr int kStrPageTop = 7;
constexpr int kStrPageKind = 8;
constexpr int kStrPageWidth = 9;
constexpr int kStrPageHeight = 10;
constexpr int kStrOfficialSite = 11;
constexpr int kStrPagePathVersion = 12;
constexpr int kStrAppId = 13;
constexpr int kStrCloseLeft = 14;    // 14..17: left, top, width, height
constexpr int kStrMinimizeLeft = 18; // 18..21
constexpr int kStrPublisherCode = 22;
constexpr int kStrPlayIntroduction = 23;
constexpr int kStrExitDownload = 24;
constexpr int kStrNotifyShell = 25;

// Box types.
constexpr int kBoxTypeLoginGame = 0;
constexpr int kBoxTypeSmallGame = 1;
constexpr int kBoxTypeTiyanVersion = 2;
constexpr int kBoxTypePushVersion = 3;

// Switches of the box's command line (names are case-sensitive).
inline constexpr QStringView kSwCreatePathReg = u"--CREATEPATHREG";
inline constexpr QStringView kSwPingback = u"--PINGBACK";
inline constexpr QStringView kSwPingbackV = u"--PINGBACKV";
inline constexpr QStringView kSwFromSetup = u"--FROMSETUP";
inline constexpr QStringView kSwType = u"--type";
inline constexpr QStringView kSwGamePage = u"--GAMEPAGE";
inline constexpr QStringView kSwCookies = u"--COOKIES";
inline constexpr QStringView kSwCefCookiePath = u"--CEFCOOKIEPATH";
inline constexpr QStringView kSwGameType = u"--GAMETYPE";
inline constexpr QStringView kSwTabId = u"--TABID";
inline constexpr QStringView kSwMainWindow = u"--MAINWINDOW";
inline constexpr QStringView kSwGroupId = u"--GROUPID";
inline constexpr QStringView kSwUrl = u"--URL";
inline constexpr QStringView kSwGameName = u"--GAMENAME";
inline constexpr QStringView kSwMainUser = u"--MAINUSER";
inline constexpr QStringView kSwMainToken = u"--MAINTOKEN";
inline constexpr QStringView kSwMsgInfo = u"--MSGINFO";
inline constexpr QStringView kSwLoginJson = u"--LOGINJSON";
inline constexpr QStringView kSwSmallUser = u"--SMALLUSER";
inline constexpr QStringView kSwFrame = u"--FRAME";
inline constexpr QStringView kSwOpenGame = u"--OPENGAME";
inline constexpr QStringView kSwLg = u"--LG";
// Settings overrides.
inline constexpr QStringView kSwBoxType = u"--boxtype";
inline constexpr QStringView kSwLgSetting = u"--lg";
inline constexpr QStringView kSwGameId = u"--gameid";
inline constexpr QStringView kSwSmallGameId = u"--smallgameid";
inline constexpr QStringView kSwTitle = u"--title";
inline constexpr QStringView kSwChannel = u"--channel";
inline constexpr QStringView kSwAppId = u"--appid";
inline constexpr QStringView kSwMs = u"--ms";
inline constexpr QStringView kSwMsMenu = u"--msmenu";

// The prefix of a command-line value carried as Base64 of its UTF-8 bytes.
inline constexpr QStringView kBase64Prefix = u"base64_";

// Box ini keys (section "config").
inline constexpr QStringView kKeyBoxVerType = u"gameboxvertype";
inline constexpr QStringView kKeyOldVersion = u"oldversion";
inline constexpr QStringView kKeyBoxChannel = u"boxchannel";
inline constexpr QStringView kKeyPlayerPath = u"player_path";
inline constexpr QStringView kKeyInstOkTime = u"instoktime";
inline constexpr QStringView kKeyFirstWmv = u"firstWMV";
// The last server of each client-edition account: "uid_<uid>:<sid>;" entries.
inline constexpr QStringView kKeyExeServer = u"exeserver";
// Shared record keys.
inline constexpr QStringView kKeyPlayerRunning = u"player_running";
inline constexpr QStringView kKeyLanguage = u"language";
inline constexpr QStringView kKeyGameId = u"gameid";
inline constexpr QStringView kKeyVersion = u"version";
inline constexpr QStringView kKeyChannel = u"channel";

// Named objects that tie the processes of one installation together.
inline constexpr QStringView kMutexMainUi = u"mutex_mainui_i_run_login";
// Held by the one box process that asks the update service.
inline constexpr QStringView kMutexUpgrade = u"mutex_updata_i_run_login";
inline constexpr QStringView kMessageQuestIndex = u"QUEST_INDEX_MSG";
inline constexpr QStringView kMessageOpenGame = u"ZQOPENGAME";

// Page-process start-up.
inline constexpr QStringView kCefTypeRenderer = u"renderer";
inline constexpr QStringView kCefTypeGpu = u"gpu-process";
inline constexpr QStringView kCefTypePlugin = u"plugin";
// --GAMETYPE of the main account's game page.
inline constexpr QStringView kGameTypeMain = u"main";

// The introduction player in the program folder, and the uninstall event that ends it.
inline constexpr QStringView kIntroPlayer = u"playmv.exe";
inline constexpr QStringView kEventUninstall = u"UnInst";
inline constexpr QStringView kEventStart = u"start";

} // namespace app
