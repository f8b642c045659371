/*
 * Drives the script bridge through a recording browser. Each page call is looked up by exact name
 * in the call table, may park its arguments in the app context's shared call state, and posts or
 * sends task messages to the owning window or to the main window. The fixture's call helper posts
 * a marker task after each call and waits for it, so the tasks a call posted are the ones logged
 * before the marker. The free tests cover the text rules the bridge applies to callback names,
 * answers, cookie definitions and browser addresses.
 */
#include "box/browser/scriptbridge.h"

#include "box/browser/browserids.h"
#include "box/core/appcontext.h"
#include "box/core/boxini.h"
#include "box/core/json.h"
#include "platform/namedmutex.h"
#include "platform/text.h"
#include "tests/box/browser/recordingbrowser.h"
#include "tests/box/task/tasktestsupport.h"
#include "tests/platform/msg/testwindow.h"
#include "tests/support/printers.h"
#include "tests/support/sandbox.h"

#include <functional>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using testing_support::AnsweringTask;
using testing_support::RecordingBrowser;

namespace {

namespace ids = base::browser_ids;

// The last task id: posted after a call, its arrival shows everything the call posted arrived.
constexpr base::UINT kMarker = base::kLastTaskId;

class BridgeTest : public ::testing::Test
{
protected:
    // The browser gets the context first and is then created on the owner's window, the window
    // whose handle receives the tasks checked below.
    void SetUp() override
    {
        ASSERT_TRUE(sandbox.isValid());
        browser.setContext(&context);
        ASSERT_TRUE(browser.create(nullptr, owner.hwnd(), false, true));
    }

    // Calls name with the arguments in page order; returns the task ids that reached the owner.
    std::vector<AnsweringTask::Call> call(const QString &name, const QVariantList &pageArgs)
    {
        // The log is cleared so the result holds only what this call caused.
        log.clear();
        EXPECT_TRUE(browser.invokeByName(name, base::scriptArgsFromPageOrder(pageArgs)))
            << name.toStdString();
        // Posted messages arrive in order, so once the marker is last in the log, every task the
        // call posted is already there; the marker is then dropped, and a call that posts nothing
        // gives an empty list.
        platform::postMessage(owner.hwnd(), base::taskMessage(kMarker), 0, 0);
        EXPECT_TRUE(
            testing_support::waitFor([&] { return !log.empty() && log.back().id == kMarker; }));
        auto calls = log;
        calls.pop_back();
        return calls;
    }
    std::vector<base::UINT> ids(const std::vector<AnsweringTask::Call> &calls)
    {
        std::vector<base::UINT> out;
        for (const auto &c : calls)
            out.push_back(c.id);
        return out;
    }
    // The call state lives in the context and persists across calls within one test.
    CPageCallState &state() { return context.callState(); }

    testing_support::Sandbox sandbox;
    app::AppContext context;
    // Declared before owner, so it is destroyed after the owner, which releases the task that
    // writes into it.
    std::vector<AnsweringTask::Call> log;
    testing_support::TaskOwner owner;
    // Owned by the task registry, released with the owner.
    AnsweringTask *task = new AnsweringTask(&owner, 0, &log);
    RecordingBrowser browser;
};

TEST_F(BridgeTest, EveryRowIsRegisteredWithItsNumber)
{
    const auto &table = base::bridge::callTable();
    // Every table row is registered, and nothing beyond the table is.
    EXPECT_EQ(browser.callNames().size(), table.size());
    std::set<std::int32_t> numbers;
    for (const auto &row : table) {
        const QString name = QString::fromUtf16(row.name);
        EXPECT_EQ(browser.lookupCall(name), row.number) << name.toStdString();
        EXPECT_TRUE(numbers.insert(row.number).second) << "number used twice: " << row.number;
    }
    // These numbers must stay unused by every row.
    for (std::int32_t unused : {29, 39, 40, 41})
        EXPECT_EQ(numbers.count(unused), 0u);
    // lookupCall gives a false value for names it does not know, and matching is case sensitive; a
    // name outside the table cannot be invoked even when it is a common script property such as
    // toString.
    EXPECT_EQ(browser.lookupCall(u"WINIE_UpdataTokenOfRemote"_s), ids::kCallUpdataTokenOfRemote);
    EXPECT_FALSE(browser.lookupCall(u"WINIE_NoSuchCall"_s));
    EXPECT_FALSE(browser.lookupCall(u"winie_closepage"_s)) << "names are exact";
    EXPECT_FALSE(browser.invokeByName(u"toString"_s, {}));
}

struct RowCase
{
    // posted lists task ids in arrival order, empty when the call must post nothing; check, when
    // set, inspects the call state after the call.
    const char16_t *name;
    QVariantList args; // page order
    std::vector<base::UINT> posted;
    std::function<void(CPageCallState &)> check;
};

TEST_F(BridgeTest, EachCallParksItsArgumentAndPostsItsTask)
{
    const QString alt
        = uR"({"username":"u1","pwd":"p1","type":"t1","service_area":"s1","discription_":"d1","callback":"altCb"})"_s;
    // The rows share one fixture and run in order, so some rows test what earlier ones left: the
    // bare GetGameServer row expects the srv callback of the row before to be cleared, and the
    // second InitFirstPlaygames row depends on the first.
    const std::vector<RowCase> cases = {
        {u"WINIE_InitUserData",
         {uR"({"callback":"cbUser"})"_s},
         {1238},
         [](auto &s) { EXPECT_EQ(s.callback, u"cbUser"_s); }},
        {u"WINIE_StartServerList", {}, {1201}, {}},
        {u"WINIE_StartExeGame",
         {u"exe"_s},
         {1202},
         [](auto &s) { EXPECT_EQ(s.loginText, u"exe"_s); }},
        {u"WINIE_MainUserOpenGame",
         {u"g1"_s},
         {1191},
         [](auto &s) { EXPECT_EQ(s.openGameArgument, u"g1"_s); }},
        {u"WINIE_SmallUserOpenGame", {u"x"_s}, {1203}, {}},
        {u"WINIE_SmallUserOpenGame", {}, {}, {}},
        {u"WINIE_LoginQufu",
         {u"first"_s, u"second"_s},
         {1168},
         [](auto &s) {
             // The first page argument goes to the address field and the second to the details
             // field.
             EXPECT_EQ(s.serverChoiceAddress, u"first"_s);
             EXPECT_EQ(s.serverChoiceDetails, u"second"_s);
         }},
        {u"WINIE_SetGameMsg",
         {u"msg"_s},
         {1053},
         [](auto &s) { EXPECT_EQ(s.gameMessage, u"msg"_s); }},
        {u"WINIE_GetGameServer",
         {uR"({"callback":"srv"})"_s},
         {1054},
         [](auto &s) { EXPECT_EQ(s.callback, u"srv"_s); }},
        {u"WINIE_GetGameServer",
         {u"bareNotAllowed"_s},
         {1054},
         [](auto &s) { EXPECT_EQ(s.callback, QString()); }},
        {u"WINIE_LoginCliekMultyButton",
         {uR"({"count":"7"})"_s},
         {1205},
         [](auto &s) { EXPECT_EQ(s.multiOpenCount, 7); }},
        {u"WINIE_LoginDialog", {}, {1176}, {}},
        {u"WINIE_SmallListDialogClose", {}, {1207}, {}},
        {u"WINIE_LoginDialogClose", {}, {1177}, {}},
        {u"WINIE_XiaoDel",
         {alt},
         {1231},
         [](auto &s) {
             // Each JSON key fills one state field; the key discription_ fills discription.
             EXPECT_EQ(s.altUsername, u"u1"_s);
             EXPECT_EQ(s.altPwd, u"p1"_s);
             EXPECT_EQ(s.altType, u"t1"_s);
             EXPECT_EQ(s.altServiceArea, u"s1"_s);
             EXPECT_EQ(s.discription, u"d1"_s);
             EXPECT_EQ(s.altAccountCallback, u"altCb"_s);
         }},
        {u"WINIE_XiaoChg", {alt}, {1233}, {}},
        {u"WINIE_XiaoAdd", {}, {1230}, {}},
        {u"WINIE_GetMainMessage",
         {u"bareMain"_s},
         {1241},
         [](auto &s) { EXPECT_EQ(s.mainMessageCallback, u"bareMain"_s); }},
        {u"WINIE_GetSmallListMessage",
         {uR"({"callback":"small"})"_s},
         {1242},
         [](auto &s) { EXPECT_EQ(s.smallListCallback, u"small"_s); }},
        {u"WINIE_GetXiaoUrl",
         {uR"({"callback":"xurl"})"_s},
         {1206},
         [](auto &s) { EXPECT_EQ(s.altAccountCallback, u"xurl"_s); }},
        {u"WINIE_XiaoInitData", {u"cb"_s}, {1227}, [](auto &s) { EXPECT_EQ(s.callback, u"cb"_s); }},
        {u"WINIE_XiaoChgQufu",
         {uR"({"username":"q","service_area":"a9"})"_s},
         {1229},
         [](auto &s) {
             // Only the keys present are checked here; username and service_area map to the alt
             // fields.
             EXPECT_EQ(s.altUsername, u"q"_s);
             EXPECT_EQ(s.altServiceArea, u"a9"_s);
         }},
        {u"WINIE_XiaoChgDiscrition", {alt}, {1233}, {}},
        {u"WINIE_XiaoChgDiscrition",
         {uR"({"username":"u2"})"_s},
         {},
         [](auto &s) { EXPECT_EQ(s.altUsername, u"u2"_s); }},
        {u"WINIE_GameListIni",
         {u"not json {"_s},
         {1256},
         [](auto &s) { EXPECT_EQ(s.gameListCallback, u"not json {"_s); }},
        {u"WINIE_GameListDel",
         {u"del"_s},
         {1257},
         [](auto &s) { EXPECT_EQ(s.gameListDeletion, u"del"_s); }},
        {u"UpdateOk", {}, {1049}, {}},
        {u"WINIE_GetUpdateChangeLog", {u"log"_s}, {1050}, {}},
        {u"UpdateCancel", {}, {1048}, {}},
        {u"WINIE_AboutMsgIni", {u"about"_s}, {1044}, {}},
        {u"WINIE_DialogClose", {}, {1043}, {}},
        {u"WINIE_SkipThisVersion", {}, {1051}, {}},
        {u"WINIE_OpenNewSmallGame",
         {u"n"_s},
         {1061},
         [](auto &s) { EXPECT_EQ(s.openGameArgument, u"n"_s); }},
        {u"WINIE_OpenSmallBox",
         {u"b"_s},
         {1063},
         [](auto &s) { EXPECT_EQ(s.openGameArgument, u"b"_s); }},
        {u"WINIE_GetPushMessageSet", {uR"({"callback":"push"})"_s}, {1084}, {}},
        {u"WINIE_MainUserOpenGame_MsgPush",
         {u"mp"_s},
         {1081},
         [](auto &s) { EXPECT_EQ(s.openGameArgument, u"mp"_s); }},
        {u"WINIE_CLOSEDLG", {}, {1085}, {}},
        {u"WINIE_PushMsg_Click", {}, {1086}, {}},
        {u"WINIE_LoginCommonClicked", {}, {1176}, {}},
        {u"WINIE_OpenLogin", {}, {1211}, {}},
        {u"WINIE_ClosePage", {}, {1212}, {}},
        {u"WINIE_GetTokenOfRemote",
         {u"tok"_s},
         {1093},
         [](auto &s) { EXPECT_EQ(s.tokenOfRemoteCallback, u"tok"_s); }},
        {u"WINIE_UpdataTokenOfRemote",
         {uR"({"token":"VA==","uid":"U"})"_s},
         {1259},
         [](auto &s) {
             // loginText keeps the whole argument, while the token is decoded from Base64, giving
             // T as the message below says.
             EXPECT_EQ(s.loginText, uR"({"token":"VA==","uid":"U"})"_s);
             EXPECT_EQ(s.token, u"T"_s) << "the token travels in Base64";
             EXPECT_EQ(s.uid, u"U"_s);
         }},
        // A wrong argument type is accepted and ignored.
        {u"WINIE_SetGameMsg", {42}, {}, {}},
        {u"WINIE_StartExeGame", {QVariant()}, {}, {}},
        {u"WINIE_InitFirstPlaygames",
         {u"games"_s},
         {},
         [](auto &s) {
             // The first call takes the text and leaves firstGames false; the next row, with
             // firstGames false, leaves the stored text as it was.
             EXPECT_EQ(s.firstGamesText, u"games"_s);
             EXPECT_FALSE(s.firstGames);
         }},
        {u"WINIE_InitFirstPlaygames",
         {u"later"_s},
         {},
         [](auto &s) { EXPECT_EQ(s.firstGamesText, u"games"_s) << "only while wanted"; }},
    };
    for (const RowCase &c : cases) {
        SCOPED_TRACE(QString::fromUtf16(c.name).toStdString());
        // ids() keeps only the task ids, so each row compares as a plain list.
        EXPECT_EQ(ids(call(QString::fromUtf16(c.name), c.args)), c.posted);
        if (c.check)
            c.check(state());
    }
}

// Calls answered later by their own tasks keep their callbacks in slots of their own: a later
// call that uses the common slot does not redirect their answers.
TEST_F(BridgeTest, OwnCallbackSlotsSurviveLaterCalls)
{
    call(u"WINIE_GetMainMessage"_s, {u"mainCb"_s});
    call(u"WINIE_GetSmallListMessage"_s, {uR"({"callback":"smallCb"})"_s});
    call(u"WINIE_GameListIni"_s, {u"gameListCb"_s});
    call(u"WINIE_GetTokenOfRemote"_s, {u"tokenCb"_s});
    call(u"WINIE_InitUserData"_s, {uR"({"callback":"userCb"})"_s});
    call(u"WINIE_GetGameServer"_s, {uR"({"callback":"serverCb"})"_s});

    // InitUserData also wrote the common slot, with userCb, and the later GetGameServer replaced
    // it with serverCb, while the four own slots keep their values.
    EXPECT_EQ(state().callback, u"serverCb"_s);
    EXPECT_EQ(state().mainMessageCallback, u"mainCb"_s);
    EXPECT_EQ(state().smallListCallback, u"smallCb"_s);
    EXPECT_EQ(state().gameListCallback, u"gameListCb"_s);
    EXPECT_EQ(state().tokenOfRemoteCallback, u"tokenCb"_s);
}

TEST_F(BridgeTest, CallsWithSpecialArgumentsOrReceivers)
{
    // The page kind comparison is exact.
    EXPECT_EQ(ids(call(u"WINIE_InitBoxType"_s, {u"Main"_s})), std::vector<base::UINT> {1237});
    // Main differs from main in case, so the page kind is still play even though task 1237 was
    // posted.
    EXPECT_EQ(context.settings().pageKind(), u"play"_s);
    call(u"WINIE_InitBoxType"_s, {u"main"_s});
    EXPECT_EQ(context.settings().pageKind(), u"main"_s);

    // The running list tells the task whose page asked.
    auto calls = call(u"WINIE_GetRuningList"_s, {uR"({"callback":"run"})"_s});
    ASSERT_EQ(ids(calls), std::vector<base::UINT> {1243});
    // Checked through wParam, which carries the owner window's handle.
    EXPECT_EQ(calls[0].w, static_cast<base::WParam>(owner.hwnd()));
    EXPECT_EQ(state().runningListCallback, u"run"_s);

    // The title is sent, not posted, and reaches the owner during the call.
    log.clear();
    browser.invokeByName(u"WINIE_SetLoginTitle"_s, base::scriptArgsFromPageOrder({u"Hello"_s}));
    // No wait is needed: a sent message is handled before invokeByName returns, and the title text
    // travels with it.
    ASSERT_EQ(ids(log), std::vector<base::UINT> {1040});
    EXPECT_EQ(log[0].text, u"Hello"_s);

    // Local storage texts queue up in order.
    call(u"WINIE_Localstorage"_s, {u"a"_s});
    // The first call queues a and the second queues b; take() hands them back first in, first out.
    EXPECT_EQ(ids(call(u"WINIE_Localstorage"_s, {u"b"_s})), std::vector<base::UINT> {1213});
    EXPECT_EQ(context.pendingArguments().take(), u"a"_s);
    EXPECT_EQ(context.pendingArguments().take(), u"b"_s);

    // The message box text is handed over with the message.
    calls = call(u"WINIE_ShowMsgBox"_s, {u"boxed"_s});
    ASSERT_EQ(ids(calls), std::vector<base::UINT> {1057});
    EXPECT_EQ(calls[0].text, u"boxed"_s);
}

TEST_F(BridgeTest, MainWindowCallsAndTheMinimisedMainWindow)
{
    testing_support::TaskOwner mainWindow;
    std::vector<AnsweringTask::Call> mainLog;
    new AnsweringTask(&mainWindow, 0, &mainLog);
    // The main window handle is given on the command line as a number; TiyanLoginOK then reaches
    // that window's log, not the owner's.
    context.commandLine().parse({u"Korvath"_s, u"--MAINWINDOW=%1"_s.arg(mainWindow.hwnd())});

    browser.invokeByName(u"WINIE_TiyanLoginOK"_s, {});
    ASSERT_TRUE(testing_support::waitFor([&] { return !mainLog.empty(); }));
    EXPECT_EQ(mainLog[0].id, ids::kTaskTiyanLoginOK);

    mainWindow.showWindow(platform::kSwMinimize);
    // While the main window is minimised the message box call posts nothing, and after restoring
    // it posts 1057 again.
    EXPECT_TRUE(call(u"WINIE_ShowMsgBox"_s, {u"dropped"_s}).empty());
    mainWindow.showWindow(platform::kSwRestore);
    EXPECT_EQ(ids(call(u"WINIE_ShowMsgBox"_s, {u"shown"_s})), std::vector<base::UINT> {1057});
}

TEST_F(BridgeTest, DeletingAnAccountDependsOnItsLoginMutex)
{
    const QString text = uR"({"username":"alice"})"_s;
    // With no login mutex for the account, the call posts 1239 and parks the JSON text.
    EXPECT_EQ(ids(call(u"WINIE_DelMainUser"_s, {text})), std::vector<base::UINT> {1239});
    EXPECT_EQ(state().deleteAccountText, text);

    // The mutex name is MainUser_Player_ followed by the username from the JSON; while loggedIn
    // holds it, the call posts 1180 instead, and it stays held for the rest of the test.
    auto loggedIn = platform::NamedMutex::create(u"MainUser_Player_alice"_s);
    ASSERT_TRUE(loggedIn);
    EXPECT_EQ(ids(call(u"WINIE_DelMainUser"_s, {text})), std::vector<base::UINT> {1180});

    // The first tab also tells the user why, before the post.
    context.commandLine().parse({u"Korvath"_s, u"--TABID=1"_s});
    const auto calls = call(u"WINIE_DelMainUser"_s, {text});
    ASSERT_EQ(ids(calls), (std::vector<base::UINT> {1057, 1180}));
    // The message box text is itself a JSON document whose message member is Base64, read back
    // with getDecoded.
    const json::Document message = json::Document::parse(calls[0].text);
    EXPECT_EQ(message.getDecoded(u"message"_s), context.language().text(ids::kLineAccountInUse));
}

TEST_F(BridgeTest, LoginOkStoresTheRecordAndMarksTheBoxType)
{
    struct Case
    {
        int boxType;
        QString written;
    };
    for (const Case &c : {Case {0, u"logingame"_s}, Case {2, u"tiyanversion"_s},
                          Case {3, u"pushversion"_s}, Case {1, QString()}}) {
        const QString ini = context.settings().fixedBoxIniPath();
        // The key is emptied before each case, so an empty read afterwards means the call wrote
        // nothing, as with box type 1.
        app::writeIni(ini, u"gameboxvertype", QString());
        context.settings().setBoxType(c.boxType);
        // The hosting window hears of the result at once (sent, not posted).
        EXPECT_EQ(ids(call(u"WINIE_LoginOK"_s, {u"{\"uid\":\"9\"}"_s})),
                  std::vector<base::UINT> {1172});
        EXPECT_EQ(app::readIni(ini, u"gameboxvertype"), c.written) << c.boxType;
        // The login window and the raw login text are kept in the call state.
        EXPECT_EQ(state().loginWindow, owner.hwnd());
        EXPECT_EQ(state().loginText, u"{\"uid\":\"9\"}"_s);
    }
}

TEST_F(BridgeTest, AnswersRunTheStoredFunctionWithTheEscapedText)
{
    // answerPage records the script it would run: the name, then the text inside single quotes, so
    // an empty text gives cb('').
    EXPECT_TRUE(browser.answerPage(u"QLX.gamebox.initHistoryList"_s, u"{\"a\":\"b\"}"_s));
    EXPECT_TRUE(browser.answerPage(u"cb"_s, QString()));
    // A name that fails the callback check is refused: the call returns false and adds nothing to
    // scripts, which is why only two scripts appear.
    EXPECT_FALSE(browser.answerPage(u"alert(1);x"_s, u"t"_s));
    EXPECT_EQ(browser.scripts,
              (QStringList {u"QLX.gamebox.initHistoryList('{\"a\":\"b\"}')"_s, u"cb('')"_s}));
}

TEST(ScriptBridgeText, CallbackNames)
{
    struct Case
    {
        QString name;
        bool accepted;
    };
    // Accepted names are dot-separated identifiers that may use $ and _. Empty or trailing
    // segments, a leading digit, any other character, eval, setTimeout, constructor chains and a
    // 300-character name are refused.
    const std::vector<Case> cases = {
        {u"cb"_s, true},
        {u"QLX.gamebox.initHistoryList"_s, true},
        {u"$_x1.y_2"_s, true},
        {QString(), false},
        {u"a..b"_s, false},
        {u"a."_s, false},
        {u"1abc"_s, false},
        {u"alert(1)//"_s, false},
        {u"x');alert(1);('"_s, false},
        {u"a b"_s, false},
        {u"a[0]"_s, false},
        {u"eval"_s, false},
        {u"window.eval"_s, false},
        {u"setTimeout"_s, false},
        {u"cb.constructor.constructor"_s, false},
        {QString(300, u'a'), false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(base::bridge::isCallbackName(c.name), c.accepted) << c.name.toStdString();
}

TEST(ScriptBridgeText, AnswerTextsAreEscapedForASingleQuotedLiteral)
{
    struct Case
    {
        QString text;
        QString literal;
    };
    // Backslash, single quote, line breaks and U+2028/U+2029 are escaped, but double quotes pass
    // unchanged, so in the JSON row only the backslash before the quote is doubled.
    const std::vector<Case> cases = {
        // What the tasks produce passes unchanged.
        {uR"({"username":"dXNlcg==","list":[1,2]})"_s,
         uR"({"username":"dXNlcg==","list":[1,2]})"_s},
        {u"plain text 123 ğüş"_s, u"plain text 123 ğüş"_s},
        {u"it's"_s, uR"(it\'s)"_s},
        {uR"(a\b)"_s, uR"(a\\b)"_s},
        {uR"({"s":"q\"x"})"_s, uR"({"s":"q\\"x"})"_s},
        {u"l1\nl2\r"_s, uR"(l1\nl2\r)"_s},
        {u"a\u2028b\u2029"_s, uR"(a\u2028b\u2029)"_s},
        {u"');alert(1);//"_s, uR"(\');alert(1);//)"_s},
    };
    for (const Case &c : cases)
        EXPECT_EQ(base::bridge::escapeScriptText(c.text), c.literal) << c.text.toStdString();
    EXPECT_EQ(base::bridge::formatAnswer(u"f"_s, u"x'y"_s), u"f('x\\'y')"_s);
    // formatAnswer gives a false value when the name fails the callback name check.
    EXPECT_FALSE(base::bridge::formatAnswer(u"f('')"_s, u"x"_s));
}

TEST(ScriptBridgeText, CookieDefinitions)
{
    const auto items = base::bridge::parseCookieDefinition(
        u"cookie=http://127.0.0.1;uid=1;token=abc;cookie=http://h2;;cookie=http://h3;k=v"_s);
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[0].address, u"http://127.0.0.1"_s);
    EXPECT_EQ(items[0].cookie, u"uid=1"_s);
    EXPECT_EQ(items[1].cookie, u"token=abc"_s);
    EXPECT_EQ(items[2].address, u"http://h3"_s);
    EXPECT_EQ(items[2].cookie, u"k=v"_s);
    // A section with an address but no pair gives no items, and neither does empty text.
    EXPECT_TRUE(base::bridge::parseCookieDefinition(u"cookie=http://x;"_s).empty());
    EXPECT_TRUE(base::bridge::parseCookieDefinition(QString()).empty());
}

TEST(ScriptBridgeText, OnlyWebAddressesGoToTheDefaultBrowser)
{
    for (const QString &web : {u"http://127.0.0.1/a?b=c"_s, u"HTTPS://example.test/"_s})
        EXPECT_TRUE(base::bridge::isWebAddress(web)) << web.toStdString();
    for (const QString &other :
         {u"file:///bin/sh"_s, u"/usr/bin/xterm"_s, u"javascript:alert(1)"_s, u"http://"_s,
          u"calc.exe"_s, u"smb://host/share"_s, u"-e http://x"_s, QString()})
        EXPECT_FALSE(base::bridge::isWebAddress(other)) << other.toStdString();
    // A path that is not a web address is refused, and the call returns false.
    EXPECT_FALSE(base::bridge::openInDefaultBrowser(u"/bin/true"_s));
}

} // namespace
