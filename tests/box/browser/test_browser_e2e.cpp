// The browser engines with real pages: a page served by the publisher stand-in calls
// window.external, the owner window's tasks record what arrives, and the page records the
// answers it gets back at the stand-in.
#include "box/browser/browserbase.h"
#include "box/browser/browsergame.h"
#include "box/browser/browserids.h"
#include "box/browser/cefbrowser.h"
#include "box/browser/cookiejar.h"
#include "box/core/appcontext.h"
#include "box/launcher/pingback.h"
#include "platform/sysinfo.h"
#include "tests/box/browser/recordingbrowser.h"
#include "tests/box/core/coretestsupport.h"
#include "tests/box/task/tasktestsupport.h"
#include "tests/platform/msg/testwindow.h"
#include "tests/support/defaultbrowser.h"
#include "tests/support/printers.h"
#include "tests/support/sandbox.h"
#include "tests/support/standin.h"
#include "tests/support/webenginetest.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkCookie>
#include <QUrl>
#include <QWebEngineView>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

using namespace Qt::StringLiterals;
using testing_support::AnsweringTask;
using testing_support::waitFor;

using testing_support::OwnerWidget;

namespace {

namespace ids = base::browser_ids;

constexpr int kLimitMs = 60000; // guards against hangs only

// Every BrowserE2E test runs once per engine: InProcess builds a CBrowserGame, Chromium an
// ICefBrowser.
enum class Engine { InProcess, Chromium };

std::unique_ptr<base::IBrowserVirtrulBase> makeBrowser(Engine engine)
{
    if (engine == Engine::InProcess)
        return std::make_unique<base::CBrowserGame>();
    return std::make_unique<base::ICefBrowser>();
}

// Serialises text as a one-element compact JSON array and strips the brackets. What remains is a
// double-quoted JSON string that is also a valid JavaScript literal. For example, p'1 becomes
// "p'1" with its quotes, and an inner double quote becomes \".
QString jsString(const QString &text)
{
    return QString::fromUtf8(QJsonDocument(QJsonArray {text}).toJson(QJsonDocument::Compact))
        .mid(1)
        .chopped(1);
}

class BrowserE2E : public ::testing::TestWithParam<Engine>
{
protected:
    // The environment variables are set first, because context, settings and browser read them.
    // The context is parsed next, then the hook is set, and the browser is created last.
    void SetUp() override
    {
        ASSERT_TRUE(sandbox.isValid());
        ASSERT_TRUE(standin.isRunning());
        // Held through a unique_ptr, so the variable stays set until the fixture is destroyed.
        hosts = std::make_unique<EnvironmentVariable>(
            "KORVATH_HOSTS", standin.writeHostsIni(sandbox.path(u"hosts.ini"_s)));
        // The program folder is the built cefsimple folder, which the Chromium engine loads its
        // library from.
        programDir = std::make_unique<EnvironmentVariable>("KORVATH_PROGRAM_DIR",
                                                           QStringLiteral(CEFSIMPLE_DIR));
        // Records every address handed to the desktop's default browser, with its state kept under
        // the sandbox root.
        defaultBrowser = std::make_unique<testing_support::DefaultBrowserRecorder>(sandbox.root());
        ASSERT_TRUE(defaultBrowser->isValid());

        // --MAINWINDOW carries mainWindow's handle. Calls that belong to the main window, such as
        // current-address commands and the trial login, are therefore expected at mainTask rather
        // than at the owner's task.
        context.commandLine().parse({u"Korvath"_s, u"--MAINWINDOW=%1"_s.arg(mainWindow.hwnd())});
        context.settings().load();
        // The program joins the bridge to the statistics sender the same way.
        base::browserHooks().sendStatistics
            = [](app::AppContext &owner, const QString &event, const QString &params) {
                  // Each page statistics call becomes a pingback. TearDown waits for any that are
                  // still pending.
                  launcher::SendPingback(owner.settings(), false, event, params);
              };

        window.resize(800, 600);
        window.show();
        // The browser is created only after the window is shown; it is attached to a parent in
        // openPage.
        browser = makeBrowser(GetParam());
        browser->setContext(&context);
    }
    void TearDown() override
    {
        // destroy runs before reset, so the engine is torn down while window and context still
        // exist.
        if (browser)
            browser->destroy();
        browser.reset();
        launcher::WaitForPendingPingbacks(kLimitMs);
    }

    QString pageUrl() const { return standin.baseUrl() + u"/client.game/1/template/bridge.php"_s; }

    // Creates the browser in the window and loads the test page.
    void openPage()
    {
        ASSERT_TRUE(browser->create(&window, window.hwnd(), false, true));
        // The view's geometry is set only when the engine exposes a widget.
        if (browser->windowHandle())
            browser->windowHandle()->setGeometry(0, 0, 800, 600);
        loadPage();
    }
    void loadPage()
    {
        browser->navigate(pageUrl(), true);
        ASSERT_TRUE(waitFor([&] { return has(ids::kTaskDocumentComplete); }, kLimitMs));
        ASSERT_EQ(standin.waitReceived(u"records"_s, 1, kLimitMs).size(), 1);
    }
    bool has(base::UINT id) const
    {
        // A linear scan over every call logged since the last clear.
        for (const auto &c : log)
            if (c.id == id)
                return true;
        return false;
    }
    // The page calls each [name, args] in order, then WINIE_ClosePage so that everything before
    // it has arrived when 1212 does. Returns the task ids that reached the owner before it.
    std::vector<base::UINT> pageCalls(const QString &callsJson)
    {
        // Clearing the log means has() and the result only see calls from this script.
        log.clear();
        // concat appends WINIE_ClosePage after the callers' array. Example: [['A',[]]] runs A and
        // then WINIE_ClosePage.
        const QString script
            = u"runCalls('t', %1.concat([['WINIE_ClosePage', []]]))"_s.arg(callsJson);
        EXPECT_TRUE(browser->executeScript(script)) << callsJson.toStdString();
        // Once kTaskClosePage has arrived, every task posted by earlier calls in the same script
        // is in the log.
        EXPECT_TRUE(waitFor([&] { return has(ids::kTaskClosePage); }, kLimitMs))
            << callsJson.toStdString();
        std::vector<base::UINT> posted;
        for (const auto &c : log) {
            // Stops at the first ClosePage. The ids are returned in order of arrival, so the tests
            // compare whole sequences.
            if (c.id == ids::kTaskClosePage)
                break;
            posted.push_back(c.id);
        }
        return posted;
    }
    QJsonObject callback(int index)
    {
        // Waits for index + 1 callback records. Returns the one at index, or an empty object when
        // fewer arrived; callback(0) is the first answer.
        const QJsonArray received = standin.waitReceived(u"callbacks"_s, index + 1, kLimitMs);
        return received.size() > index ? received.at(index).toObject() : QJsonObject();
    }
    QStringList defaultBrowserLog() const { return defaultBrowser->addresses(); }

    testing_support::Sandbox sandbox;
    testing_support::PublisherStandin standin {0, QStringLiteral(STANDIN_ROOT)};
    std::unique_ptr<EnvironmentVariable> hosts;
    std::unique_ptr<EnvironmentVariable> programDir;
    std::unique_ptr<testing_support::DefaultBrowserRecorder> defaultBrowser;
    // Shared by the browser, the statistics hook and the checks on settings, pending arguments and
    // callState.
    app::AppContext context;
    // Receives every call that reaches the owner window's task, in order.
    std::vector<AnsweringTask::Call> log;
    // Declared before task, so the window exists when the task is constructed with its address.
    OwnerWidget window;
    // Tasks are owned by the task registry, released with their owner.
    AnsweringTask *task = new AnsweringTask(&window, 0, &log);
    std::vector<AnsweringTask::Call> mainLog;
    testing_support::TaskOwner mainWindow;
    // Answers 0 by default. Tests that need the main window to take tabs change this with
    // setAnswer.
    AnsweringTask *mainTask = new AnsweringTask(&mainWindow, 0, &mainLog);
    // Declared last, so it is destroyed before the windows and tasks it refers to.
    std::unique_ptr<base::IBrowserVirtrulBase> browser;
};

TEST_P(BrowserE2E, PageSeesExactlyTheCallTable)
{
    openPage();
    // The page records at load what it saw for named window.external members. closePage must be a
    // function, and a name outside the table must be undefined.
    const QJsonObject load = standin.received(u"records"_s).at(0).toObject();
    EXPECT_EQ(load.value(u"closePage"_s).toString(), u"function"_s);
    EXPECT_EQ(load.value(u"unknown"_s).toString(), u"undefined"_s);
    // The main window learns the address of every document.
    ASSERT_TRUE(waitFor([&] { return !mainTask->commands.empty(); }, kLimitMs));
    // The first command is the current address. startsWith allows for anything the page adds after
    // pageUrl.
    EXPECT_EQ(mainTask->commands[0].first, ids::kCommandCurrentAddress);
    EXPECT_TRUE(mainTask->commands[0].second.startsWith(pageUrl()));

    // A name outside the table throws in the page; known names do not.
    pageCalls(uR"([['WINIE_NoSuchCall', ['x']], ['WINIE_StartServerList', []]])"_s);
    // The page posts one calls record per script. It holds a result for each call, including the
    // appended ClosePage.
    const QJsonArray results = standin.waitReceived(u"calls"_s, 1, kLimitMs)
                                   .at(0)
                                   .toObject()
                                   .value(u"results"_s)
                                   .toArray();
    // Three results: the unknown name, StartServerList and the appended ClosePage.
    ASSERT_EQ(results.size(), 3);
    EXPECT_TRUE(results.at(0).toString().startsWith(u"threw"_s));
    EXPECT_EQ(results.at(1).toString(), u"ok"_s);
}

// One scripted case: the page calls to make, the task ids the owner window must receive in order,
// and an optional check of the call state afterwards.
struct PageCase
{
    QString calls; // JSON array of [name, [args...]]
    std::vector<base::UINT> posted;
    // May be empty; the loop skips it then.
    std::function<void(CPageCallState &)> check;
};

TEST_P(BrowserE2E, EveryCallReachesItsSlotAndTask)
{
    openPage();
    // Account JSON shared by three cases. The single quote in pwd checks that jsString quoting
    // reaches the bridge intact.
    const QString alt
        = uR"({"username":"u1","pwd":"p'1","type":"t1","service_area":"s1","discription_":"d1","callback":"altCb"})"_s;
    // The cases run in order against one loaded page and one callState. A value a case does not
    // touch keeps what an earlier case left, so each check only looks at fields its own calls set.
    const std::vector<PageCase> cases = {
        {uR"([['WINIE_InitBoxType', ['Main']]])"_s,
         {1237},
         [&](auto &) { EXPECT_EQ(context.settings().pageKind(), u"play"_s); }},
        {uR"([['WINIE_InitBoxType', ['main']]])"_s,
         {1237},
         [&](auto &) { EXPECT_EQ(context.settings().pageKind(), u"main"_s); }},
        {uR"([['WINIE_DelMainUser', ['{"username":"nobody"}']]])"_s,
         {1239},
         [](auto &s) { EXPECT_EQ(s.deleteAccountText, uR"({"username":"nobody"})"_s); }},
        {uR"([['WINIE_InitUserData', ['{"callback":"cb"}']]])"_s,
         {1238},
         [](auto &s) { EXPECT_EQ(s.callback, u"cb"_s); }},
        {uR"([['WINIE_InitFirstPlaygames', ['first games']]])"_s,
         {},
         [](auto &s) { EXPECT_EQ(s.firstGamesText, u"first games"_s); }},
        {uR"([['WINIE_StartServerList', []]])"_s, {1201}, {}},
        {uR"([['WINIE_StartExeGame', ['exe arg']]])"_s,
         {1202},
         [](auto &s) { EXPECT_EQ(s.loginText, u"exe arg"_s); }},
        {uR"([['WINIE_MainUserOpenGame', ['{"gameid":"7"}']]])"_s,
         {1191},
         [](auto &s) { EXPECT_EQ(s.openGameArgument, uR"({"gameid":"7"})"_s); }},
        {uR"([['WINIE_SmallUserOpenGame', ['x']]])"_s, {1203}, {}},
        {uR"([['WINIE_LoginQufu', ['one', 'two']]])"_s,
         {1168},
         [](auto &s) {
             // The two arguments of WINIE_LoginQufu fill the address and the details, in that
             // order.
             EXPECT_EQ(s.serverChoiceAddress, u"one"_s);
             EXPECT_EQ(s.serverChoiceDetails, u"two"_s);
         }},
        {uR"([['WINIE_SetGameMsg', ['game msg']]])"_s,
         {1053},
         [](auto &s) { EXPECT_EQ(s.gameMessage, u"game msg"_s); }},
        {uR"([['WINIE_GetGameServer', ['{"callback":"cbFirst"}']]])"_s,
         {1054},
         [](auto &s) { EXPECT_EQ(s.callback, u"cbFirst"_s); }},
        {uR"([['WINIE_SetLoginTitle', ['Title ş']]])"_s, {1040}, {}},
        {uR"([['WINIE_LoginCliekMultyButton', ['{"count":"3"}']]])"_s,
         {1205},
         [](auto &s) { EXPECT_EQ(s.multiOpenCount, 3); }},
        {uR"([['WINIE_LoginOK', ['{"uid":"1"}']]])"_s,
         {1172},
         [&](auto &s) {
             EXPECT_EQ(s.loginText, uR"({"uid":"1"})"_s);
             // The login window recorded is the owner window the browser was created in.
             EXPECT_EQ(s.loginWindow, window.hwnd());
         }},
        {uR"([['WINIE_LoginDialog', []], ['WINIE_SmallListDialogClose', []],
              ['WINIE_LoginDialogClose', []], ['WINIE_XiaoAdd', []], ['UpdateOk', []],
              ['UpdateCancel', []], ['WINIE_DialogClose', []], ['WINIE_SkipThisVersion', []],
              ['WINIE_CLOSEDLG', []], ['WINIE_PushMsg_Click', []],
              ['WINIE_LoginCommonClicked', []], ['WINIE_OpenLogin', []]])"_s,
         {1176, 1207, 1177, 1230, 1049, 1048, 1043, 1051, 1085, 1086, 1176, 1211},
         {}},
        {u"[['WINIE_XiaoDel', [%1]]]"_s.arg(jsString(alt)),
         {1231},
         [](auto &s) {
             // The password keeps its single quote after passing through jsString and the page's
             // JSON.
             EXPECT_EQ(s.altPwd, u"p'1"_s);
             EXPECT_EQ(s.altAccountCallback, u"altCb"_s);
         }},
        {u"[['WINIE_XiaoChg', [%1]]]"_s.arg(jsString(alt)), {1233}, {}},
        {u"[['WINIE_XiaoChgDiscrition', [%1]]]"_s.arg(jsString(alt)), {1233}, {}},
        {uR"([['WINIE_GetMainMessage', ['cbFirst']]])"_s,
         {1241},
         [](auto &s) { EXPECT_EQ(s.mainMessageCallback, u"cbFirst"_s); }},
        {uR"([['WINIE_GetSmallListMessage', ['{"callback":"cb"}']]])"_s,
         {1242},
         [](auto &s) { EXPECT_EQ(s.smallListCallback, u"cb"_s); }},
        {uR"([['WINIE_GetRuningList', ['{"callback":"runCb"}']]])"_s,
         {1243},
         [](auto &s) { EXPECT_EQ(s.runningListCallback, u"runCb"_s); }},
        {uR"([['WINIE_GetXiaoUrl', ['{"callback":"xu"}']]])"_s,
         {1206},
         [](auto &s) { EXPECT_EQ(s.altAccountCallback, u"xu"_s); }},
        {uR"([['WINIE_XiaoChgQufu', ['{"username":"q","service_area":"a"}']]])"_s,
         {1229},
         [](auto &s) { EXPECT_EQ(s.altServiceArea, u"a"_s); }},
        {uR"([['WINIE_GameListIni', ['gl']], ['WINIE_GameListDel', ['del']]])"_s,
         {1256, 1257},
         [](auto &s) {
             // Two calls in one script post their ids in the order called and fill separate
             // fields.
             EXPECT_EQ(s.gameListCallback, u"gl"_s);
             EXPECT_EQ(s.gameListDeletion, u"del"_s);
         }},
        {uR"([['WINIE_GetUpdateChangeLog', ['ul']], ['WINIE_AboutMsgIni', ['am']]])"_s,
         {1050, 1044},
         [](auto &s) {
             // Same pattern for the change-log and about calls, each keeping its own callback.
             EXPECT_EQ(s.changeLogCallback, u"ul"_s);
             EXPECT_EQ(s.aboutCallback, u"am"_s);
         }},
        {uR"([['WINIE_ShowMsgBox', ['box text']]])"_s, {1057}, {}},
        {uR"([['WINIE_Localstorage', ['{"k":"v"}']]])"_s,
         {1213},
         [&](auto &) { EXPECT_EQ(context.pendingArguments().take(), uR"({"k":"v"})"_s); }},
        {uR"([['WINIE_OpenNewSmallGame', ['n']], ['WINIE_OpenSmallBox', ['b']]])"_s,
         {1061, 1063},
         [](auto &s) { EXPECT_EQ(s.openGameArgument, u"b"_s); }},
        {uR"([['WINIE_GetPushMessageSet', ['{"callback":"ps"}']]])"_s, {1084}, {}},
        {uR"([['WINIE_MainUserOpenGame_MsgPush', ['mp']]])"_s,
         {1081},
         [](auto &s) { EXPECT_EQ(s.openGameArgument, u"mp"_s); }},
        {uR"([['WINIE_GetTokenOfRemote', ['tk']], ['WINIE_UpdataTokenOfRemote', ['{"token":"VA=="}']]])"_s,
         {1093, 1259},
         [](auto &s) {
             EXPECT_EQ(s.tokenOfRemoteCallback, u"tk"_s);
             EXPECT_EQ(s.token, u"T"_s);
         }},
        // Wrong types are accepted and ignored.
        {uR"([['WINIE_SetGameMsg', [5]], ['WINIE_StartExeGame', [null]], ['WINIE_ShowMsgBox', [true]]])"_s,
         {},
         {}},
    };
    // Each case is a script of its own. SCOPED_TRACE prints the calls of a case that fails.
    for (const PageCase &c : cases) {
        SCOPED_TRACE(c.calls.toStdString());
        // The whole sequence is compared, so an extra, missing or reordered post fails the case.
        EXPECT_EQ(pageCalls(c.calls), c.posted);
        if (c.check)
            c.check(context.callState());
    }
    // The page's own process has the main window: the trial-login call goes there.
    pageCalls(uR"([['WINIE_TiyanLoginOK', []]])"_s);
    // The trial login is logged at mainTask through mainLog, not at the owner window.
    EXPECT_TRUE(waitFor([&] { return !mainLog.empty(); }, kLimitMs));
    EXPECT_EQ(mainLog.at(0).id, ids::kTaskTiyanLoginOK);
}

TEST_P(BrowserE2E, AnswersReachTheNamedFunctionWithTheExactText)
{
    openPage();
    // Two server-list calls before the answer: both answers go to the second function.
    EXPECT_EQ(pageCalls(uR"([['WINIE_GetGameServer', ['{"callback":"cbFirst"}']],
                             ['WINIE_GetGameServer', ['{"callback":"cbSecond"}']]])"_s),
              (std::vector<base::UINT> {1054, 1054}));
    // The answer text contains an apostrophe, backslash escapes, a newline escape and a non-ASCII
    // letter. The page must receive these exact characters.
    const QString result = uR"({"area":"MTIz","name":"it's \"quoted\"\\ line\nbreak ü"})"_s;
    // The second GetGameServer left callback set to cbSecond, so both answers go there.
    EXPECT_TRUE(browser->answerPage(context.callState().callback, result));
    // An empty answer is still delivered, as an empty text.
    EXPECT_TRUE(browser->answerPage(context.callState().callback, QString()));
    EXPECT_EQ(callback(0).value(u"fn"_s).toString(), u"cbSecond"_s);
    EXPECT_EQ(callback(0).value(u"text"_s).toString(), result);
    EXPECT_EQ(callback(1).value(u"fn"_s).toString(), u"cbSecond"_s);
    EXPECT_EQ(callback(1).value(u"text"_s).toString(), QString());

    // The bare callback name.
    pageCalls(uR"([['WINIE_XiaoInitData', ['cb']]])"_s);
    // XiaoInitData with a bare name sets callback to cb.
    EXPECT_TRUE(browser->answerPage(context.callState().callback, u"{\"list\":[]}"_s));
    EXPECT_EQ(callback(2).value(u"fn"_s).toString(), u"cb"_s);
    EXPECT_EQ(callback(2).value(u"text"_s).toString(), u"{\"list\":[]}"_s);

    // A dotted path is a function name; script posing as one never runs.
    pageCalls(uR"([['WINIE_AboutMsgIni', ['QLX.gamebox.initHistoryList']]])"_s);
    // A dotted path is accepted as a callback name.
    EXPECT_TRUE(browser->answerPage(context.callState().aboutCallback, u"x"_s));
    pageCalls(uR"([['WINIE_AboutMsgIni', ["cb('pwned');cbFirst"]]])"_s);
    // answerPage refuses a callback that is not a name and sends nothing. That is why only five
    // callbacks arrive: two for cbSecond, cb, the dotted path and cbFirst.
    EXPECT_FALSE(browser->answerPage(context.callState().aboutCallback, u"y"_s));
    // answerPage also accepts a name given directly rather than taken from the call state.
    EXPECT_TRUE(browser->answerPage(u"cbFirst"_s, u"last"_s));
    const QJsonArray all = standin.waitReceived(u"callbacks"_s, 5, kLimitMs);
    ASSERT_EQ(all.size(), 5);
    EXPECT_EQ(all.at(3).toObject().value(u"fn"_s).toString(), u"QLX.gamebox.initHistoryList"_s);
    EXPECT_EQ(all.at(4).toObject().value(u"fn"_s).toString(), u"cbFirst"_s);
    EXPECT_EQ(all.at(4).toObject().value(u"text"_s).toString(), u"last"_s);
}

TEST_P(BrowserE2E, PageStatisticsAreSentOnlyWithAnEvent)
{
    openPage();
    pageCalls(uR"([['WINIE_PingBackWeb', ['{"event":""}']], ['WINIE_PingBackWeb', ['{}']],
                   ['WINIE_PingBackWeb', ['{"event":"x"}']]])"_s);
    // Waits for every pingback the three calls started, so the statistics count below is final.
    EXPECT_TRUE(launcher::WaitForPendingPingbacks(kLimitMs));
    const QJsonArray events = standin.waitReceived(u"statistics"_s, 1, kLimitMs);
    // Only the call with event "x" sends; an empty or missing event sends nothing.
    ASSERT_EQ(events.size(), 1);
    const QJsonObject document
        = QJsonDocument::fromJson(events.at(0).toObject().value(u"body"_s).toString().toUtf8())
              .object();
    EXPECT_EQ(document.value(u"event"_s).toString(), u"x"_s);
    // A page object without params gives a document without a params key.
    EXPECT_FALSE(document.contains(u"params"_s));
}

// The page's "params" reach the collector as JSON: a text stays a quoted text, an object an object.
TEST_P(BrowserE2E, PageStatisticsKeepTheirParametersAsJson)
{
    openPage();
    pageCalls(uR"([['WINIE_PingBackWeb', ['{"event":"s","params":"some text"}']],
                   ['WINIE_PingBackWeb', ['{"event":"o","params":{"a":1,"b":"x"}}']]])"_s);
    EXPECT_TRUE(launcher::WaitForPendingPingbacks(kLimitMs));
    const QJsonArray events = standin.waitReceived(u"statistics"_s, 2, kLimitMs);
    ASSERT_EQ(events.size(), 2);
    QHash<QString, QJsonValue> params;
    // The two events may arrive in either order, so they are keyed by event name.
    for (const QJsonValue &event : events) {
        QJsonParseError error;
        const QJsonObject document
            = QJsonDocument::fromJson(event.toObject().value(u"body"_s).toString().toUtf8(), &error)
                  .object();
        // Each body must parse as JSON. A text param inserted without quotes would fail here.
        ASSERT_EQ(error.error, QJsonParseError::NoError) << error.errorString().toStdString();
        params.insert(document.value(u"event"_s).toString(), document.value(u"params"_s));
    }
    // A text param stays a JSON string, and an object param stays an object with the same members.
    EXPECT_EQ(params.value(u"s"_s), QJsonValue(u"some text"_s));
    EXPECT_EQ(params.value(u"o"_s), QJsonValue(QJsonObject {{u"a"_s, 1}, {u"b"_s, u"x"_s}}));
}

TEST_P(BrowserE2E, GameAddressesOpenOnlyWebAddressesInTheDefaultBrowser)
{
    openPage();
    pageCalls(uR"([['WINIE_MainUserOpenGameUrl', ['/bin/sh']],
                   ['WINIE_MainUserOpenGameUrl', ['file:///etc/passwd']],
                   ['WINIE_MainUserOpenGameUrl', ['http://127.0.0.1/game?id=1']]])"_s);
    // The web address is the last call. The log must hold it alone, so neither /bin/sh nor the
    // file: address was passed on.
    ASSERT_TRUE(waitFor([&] { return !defaultBrowserLog().isEmpty(); }, kLimitMs));
    EXPECT_EQ(defaultBrowserLog(), QStringList {u"http://127.0.0.1/game?id=1"_s});
}

// A publisher page that tries to read local files through file: addresses (fetch, a synchronous
// request, frames and images) records what it got at the stand-in; nothing of the files arrives.
TEST_P(BrowserE2E, PageReadsNoLocalFiles)
{
    // The marker text is written into a sandbox file. Any record that contains it shows the file's
    // content reached the page.
    const QString secret = sandbox.path(u"secret.txt"_s);
    const QByteArray secretText = "korvath-local-secret-4711";
    {
        QFile file(secret);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(secretText);
    }
    openPage();
    // Two targets, each tried four ways (fetch, synchronous request, image and frame), give eight
    // records.
    const QStringList targets = {u"file:///etc/passwd"_s, QUrl::fromLocalFile(secret).toString()};
    // Four tries per address; the frames are read once a last frame of the page's own site has
    // loaded after them.
    const QString script = uR"((function () {
  var targets = %1;
  var frames = [];
  targets.forEach(function (url) {
    fetch(url).then(function (r) { return r.text(); }).then(
      function (t) { record('local', {how: 'fetch', url: url, got: t}); },
      function (e) { record('local', {how: 'fetch', url: url, error: String(e)}); });
    try {
      var x = new XMLHttpRequest();
      x.open('GET', url, false);
      x.send();
      record('local', {how: 'xhr', url: url, got: x.responseText});
    } catch (e) {
      record('local', {how: 'xhr', url: url, error: String(e)});
    }
    var i = new Image();
    i.onload = function () { record('local', {how: 'img', url: url, got: 'w' + i.naturalWidth}); };
    i.onerror = function () { record('local', {how: 'img', url: url, error: 'error'}); };
    i.src = url;
    var f = document.createElement('iframe');
    f.src = url;
    document.body.appendChild(f);
    frames.push(f);
  });
  var last = document.createElement('iframe');
  last.onload = function () {
    frames.forEach(function (f) {
      var got;
      try {
        got = f.contentDocument ? f.contentDocument.documentElement.outerHTML : 'no document';
      } catch (e) {
        got = 'threw: ' + e.name;
      }
      record('local', {how: 'iframe', url: f.src, got: got});
    });
  };
  last.src = location.href + '?last=1';
  document.body.appendChild(last);
})())"_s.arg(QString::fromUtf8(
        QJsonDocument(QJsonArray::fromStringList(targets)).toJson(QJsonDocument::Compact)));
    ASSERT_TRUE(browser->executeScript(script));

    // Waits for 4 × 2 = 8 records. The frame records come only after the last frame loads.
    const QJsonArray records = standin.waitReceived(u"local"_s, 4 * int(targets.size()), kLimitMs);
    ASSERT_EQ(records.size(), 4 * targets.size());
    for (const QJsonValue &record : records) {
        const QString text = QString::fromUtf8(QJsonDocument(record.toObject()).toJson());
        SCOPED_TRACE(text.toStdString());
        // "root:" would appear in the text of /etc/passwd.
        EXPECT_FALSE(text.contains(u"root:"_s));
        EXPECT_FALSE(text.contains(QString::fromUtf8(secretText)));
        // A got value starting with 'w' is produced only by the image onload handler, which
        // records 'w' followed by the width.
        EXPECT_FALSE(record[u"got"_s].toString().startsWith(u'w')) << "an image loaded";
    }
}

INSTANTIATE_TEST_SUITE_P(Engines, BrowserE2E,
                         ::testing::Values(Engine::InProcess, Engine::Chromium),
                         [](const auto &info) {
                             // The generated test names carry the engine as InProcess or Chromium.
                             return info.param == Engine::InProcess ? "InProcess" : "Chromium";
                         });

// Behaviour of the in-process engine itself.
class InProcessE2E : public BrowserE2E
{
};

TEST_P(InProcessE2E, ScriptsRunOnlyInALoadedDocument)
{
    // Before create there is no browser to run the script in.
    EXPECT_FALSE(browser->executeScript(u"1"_s)) << "no browser yet";
    ASSERT_TRUE(browser->create(&window, window.hwnd(), false, true));
    // Created but not yet navigated, so there is no document to run in.
    EXPECT_FALSE(browser->executeScript(u"1"_s)) << "no document yet";
    browser->navigate(pageUrl(), false);
    ASSERT_TRUE(waitFor([&] { return has(ids::kTaskDocumentComplete); }, kLimitMs));
    EXPECT_TRUE(browser->executeScript(u"document.title = 'changed'"_s));
    // A syntax error returns false, and so does a thrown error on the next line.
    EXPECT_FALSE(browser->executeScript(u"this is not script ("_s));
    EXPECT_FALSE(browser->executeScript(u"throw new Error('x')"_s));
    // Setting the title posts kTaskTitleChange, and title() then returns the new text.
    EXPECT_TRUE(waitFor([&] { return has(ids::kTaskTitleChange); }, kLimitMs));
    EXPECT_EQ(browser->title(), u"changed"_s);
    // Counts browsers created and not yet destroyed: 1 after create, 0 after destroy.
    EXPECT_EQ(base::IBrowserVirtrulBase::liveBrowsers(), 1);
    browser->destroy();
    EXPECT_EQ(base::IBrowserVirtrulBase::liveBrowsers(), 0);
    // A destroyed browser refuses scripts.
    EXPECT_FALSE(browser->executeScript(u"1"_s));
}

TEST_P(InProcessE2E, BlankDocumentsPostNothingAndClosingPosts)
{
    ASSERT_TRUE(browser->create(&window, window.hwnd(), false, true));
    // about:blank is loaded first to show that a blank document posts nothing.
    browser->navigate(u"about:blank"_s, true);
    // documentLoaded is read through IBrowserBase to know that the blank page has finished
    // loading.
    ASSERT_TRUE(
        waitFor([&] { return static_cast<base::IBrowserBase *>(browser.get())->documentLoaded(); },
                kLimitMs));
    // loadPage asserts one load record, and count_if one document-complete in total, so the blank
    // document posted neither.
    loadPage();
    EXPECT_EQ(std::count_if(log.begin(), log.end(),
                            [](const auto &c) { return c.id == ids::kTaskDocumentComplete; }),
              1);
    log.clear();
    // window.close() from a script posts kTaskWindowClosing to the owner.
    EXPECT_TRUE(browser->executeScript(u"window.close()"_s));
    EXPECT_TRUE(waitFor([&] { return has(ids::kTaskWindowClosing); }, kLimitMs));
}

TEST_P(InProcessE2E, CookiesOfTheDefinitionReachThePage)
{
    ASSERT_TRUE(browser->create(&window, window.hwnd(), false, true));
    browser->setCookies(
        u"cookie=http://127.0.0.1;uid=42;token=abc;cookie=http://other.test;x=1;"_s);
    browser->navigate(pageUrl(), true);
    const QJsonArray records = standin.waitReceived(u"records"_s, 1, kLimitMs);
    ASSERT_EQ(records.size(), 1);
    const QStringList cookies
        = records.at(0).toObject().value(u"cookie"_s).toString().split(u"; "_s);
    EXPECT_TRUE(cookies.contains(u"uid=42"_s)) << cookies.join(u'|').toStdString();
    EXPECT_TRUE(cookies.contains(u"token=abc"_s));
    EXPECT_FALSE(cookies.contains(u"x=1"_s));
}

TEST_P(InProcessE2E, PersistentCookiesLiveInTheUsersJar)
{
    // Another box process left a cookie in the jar.
    const QString jarPath = base::IBrowserBase::cookieJarPath(context);
    ASSERT_TRUE(QDir().mkpath(QFileInfo(jarPath).absolutePath()));
    QNetworkCookie seed("seed", "1");
    seed.setDomain(u"127.0.0.1"_s);
    seed.setPath(u"/"_s);
    seed.setExpirationDate(QDateTime::currentDateTimeUtc().addDays(1));
    QFile jarFile(jarPath);
    ASSERT_TRUE(jarFile.open(QIODevice::WriteOnly));
    // Written as its raw form, one entry per line, the same way jarNames later reads entries back.
    jarFile.write(seed.toRawForm() + '\n');
    jarFile.close();

    openPage();
    const QString loaded
        = standin.received(u"records"_s).at(0).toObject().value(u"cookie"_s).toString();
    EXPECT_TRUE(loaded.split(u"; "_s).contains(u"seed=1"_s)) << loaded.toStdString();

    // Re-reads the jar file on each call and returns the first cookie name of each stored entry.
    auto jarNames = [&] {
        QStringList names;
        const auto jar = base::CookieJar::read(jarPath);
        for (const QByteArray &raw : jar)
            names.append(QString::fromUtf8(QNetworkCookie::parseCookies(raw).value(0).name()));
        return names;
    };
    // kept has a max-age, so it is persistent; session has none, so it is a session cookie.
    browser->executeScript(
        u"document.cookie = 'kept=2; max-age=3600; path=/'; document.cookie = 'session=3; path=/'"_s);
    ASSERT_TRUE(waitFor([&] { return jarNames().contains(u"kept"_s); }, kLimitMs))
        << jarNames().join(u',').toStdString();
    // max-age=0 deletes seed, and the jar must lose it.
    browser->executeScript(u"document.cookie = 'seed=; max-age=0; path=/'"_s);
    ASSERT_TRUE(waitFor([&] { return !jarNames().contains(u"seed"_s); }, kLimitMs));
    EXPECT_EQ(jarNames(), QStringList {u"kept"_s}) << "session cookies stay in the process";
    // The jar file must not be readable by the group or by others.
    EXPECT_EQ(QFileInfo(jarPath).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther),
              QFileDevice::Permissions());
}

TEST_P(InProcessE2E, ContextMenuFollowsTheMenuFlag)
{
    ASSERT_TRUE(browser->create(&window, window.hwnd(), false, true));
    // The default context has no menu switch, so the view shows no context menu.
    EXPECT_EQ(browser->windowHandle()->contextMenuPolicy(), Qt::NoContextMenu);
    browser->destroy();

    app::AppContext engineMenu;
    // The switch is applied through applySwitch, the same route the settings use for command-line
    // values.
    engineMenu.commandLine().parse({u"Korvath"_s, u"--msmenu=yes"_s},
                                   [&](const QString &name, const QString &value) {
                                       engineMenu.settings().applySwitch(name, value);
                                   });
    // showMsMenu stays false after the switch, yet the check below expects the engine view's
    // default context menu.
    ASSERT_FALSE(engineMenu.settings().showMsMenu());
    // A second browser on the same window, made after the first was destroyed.
    base::CBrowserGame second;
    second.setContext(&engineMenu);
    ASSERT_TRUE(second.create(&window, window.hwnd(), false, true));
    EXPECT_EQ(second.windowHandle()->contextMenuPolicy(), Qt::DefaultContextMenu);
}

TEST_P(InProcessE2E, PageCannotMoveOrResizeTheWindow)
{
    openPage();
    const QRect windowBefore = window.geometry();
    const QRect viewBefore = browser->windowHandle()->geometry();
    // tryResize is a page function that tries to move and resize, then posts a calls record.
    browser->executeScript(u"tryResize()"_s);
    ASSERT_EQ(standin.waitReceived(u"calls"_s, 1, kLimitMs).size(), 1);
    // An empty call list still waits for ClosePage, so anything the page posted earlier has
    // arrived before the geometry is compared.
    pageCalls(u"[]"_s);
    EXPECT_EQ(window.geometry(), windowBefore);
    EXPECT_EQ(browser->windowHandle()->geometry(), viewBefore);
}

TEST_P(InProcessE2E, NewWindowsWhenTheMainWindowRefusesTabs)
{
    // The main window answers 0 to "accepts tabs".
    struct PopUp
    {
        QString address;
        int width = 0;
        int height = 0;
    };
    // Filled by the pop-up hook, one entry per pop-up the box opens.
    std::vector<PopUp> popUps;
    OwnerWidget popUpWindow;
    base::CBrowserGame popUpBrowser;
    popUpBrowser.setContext(&context);
    base::browserHooks().openPopUp = [&](base::IBrowserVirtrulBase &, const QString &address,
                                         int width, int height) -> base::IBrowserVirtrulBase * {
        popUps.push_back({address, width, height});
        // The pop-up browser is created in its own window, and the page then loads there.
        popUpBrowser.create(&popUpWindow, popUpWindow.hwnd(), false, true);
        return &popUpBrowser;
    };
    openPage();

    const QString popUpAddress = pageUrl() + u"?popup=1"_s;
    // Asks for 300 by 200 through window features.
    browser->executeScript(u"openWindow(%1, 'width=300,height=200')"_s.arg(jsString(popUpAddress)));
    ASSERT_TRUE(waitFor([&] { return !popUps.empty(); }, kLimitMs));
    EXPECT_EQ(popUps[0].address, popUpAddress);
    // The hook is expected to receive 600 by 800, whatever size the page asked for.
    EXPECT_EQ(popUps[0].width, 600);
    EXPECT_EQ(popUps[0].height, 800);
    // The pop-up's browser got the page.
    EXPECT_TRUE(waitFor([&] { return standin.received(u"records"_s).size() >= 2; }, kLimitMs));
    EXPECT_TRUE(defaultBrowserLog().isEmpty());

    const QString webAddress = u"http://127.0.0.1:9/elsewhere"_s;
    // An address on another port with no features goes to the default browser, not to a pop-up.
    browser->executeScript(u"openWindow(%1)"_s.arg(jsString(webAddress)));
    ASSERT_TRUE(waitFor([&] { return !defaultBrowserLog().isEmpty(); }, kLimitMs));
    EXPECT_EQ(defaultBrowserLog(), QStringList {webAddress});
    EXPECT_EQ(popUps.size(), 1u);
    // browserHooks() is shared by all tests, so it is reset here to keep later tests on the
    // defaults.
    base::browserHooks() = {};
}

TEST_P(InProcessE2E, NewWindowBecomesATabWhenTheMainWindowTakesTabs)
{
    // The main window accepts tabs (1101) and hands out tab id 5 (1090).
    mainTask->setAnswer(5);
    // Filled by the tab hook, together with tabAddress.
    int tabId = 0;
    QString tabAddress;
    OwnerWidget tabWindow;
    base::CBrowserGame tabBrowser;
    tabBrowser.setContext(&context);
    base::browserHooks().openTab = [&](base::IBrowserVirtrulBase &, int id,
                                       const QString &address) -> base::IBrowserVirtrulBase * {
        // The id is the one the main window answered, which setAnswer made 5.
        tabId = id;
        tabAddress = address;
        tabBrowser.create(&tabWindow, tabWindow.hwnd(), false, true);
        return &tabBrowser;
    };
    openPage();
    // Clears the commands from the first page's load, so back() refers to the tab.
    mainTask->commands.clear();
    const QString address = pageUrl() + u"?tab=1"_s;
    browser->executeScript(u"openWindow(%1)"_s.arg(jsString(address)));
    // The owner window is told through kTaskNewTabOpened that a tab was opened.
    ASSERT_TRUE(waitFor([&] { return has(ids::kTaskNewTabOpened); }, kLimitMs));
    EXPECT_EQ(tabId, 5);
    EXPECT_EQ(tabAddress, address);
    ASSERT_FALSE(mainTask->commands.empty());
    // The main window learns the tab's address as its current address.
    EXPECT_EQ(mainTask->commands.back(), std::make_pair(ids::kCommandCurrentAddress, address));
    // The tab's browser loads the page; nothing went to the default browser.
    EXPECT_TRUE(waitFor([&] { return standin.received(u"records"_s).size() >= 2; }, kLimitMs));
    EXPECT_TRUE(defaultBrowserLog().isEmpty());
    base::browserHooks() = {};
}

// A page asks for windows and navigations to addresses that are not web addresses: none becomes
// a tab, a pop-up or a program the desktop starts (the default browser, or a handler of the
// scheme found on the PATH), whether the main window takes tabs or not.
TEST_P(InProcessE2E, NonWebAddressesOpenNothing)
{
    // Fake xdg-open and xdg-email scripts are placed first on PATH. Each appends its arguments to
    // a log beside itself, so any launch leaves a trace.
    const QString bin = sandbox.path(u"bin"_s);
    ASSERT_TRUE(QDir().mkpath(bin));
    for (const QString &tool : {u"xdg-open"_s, u"xdg-email"_s}) {
        QFile script(bin + u'/' + tool);
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        // $0.log puts the log next to the script, under the name of the tool that was run.
        script.write("#!/bin/sh\nprintf '%s\\n' \"$*\" >> \"$0.log\"\n");
        script.close();
        // The owner execute bit makes the script runnable from PATH.
        script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner
                              | QFileDevice::ExeOwner);
    }
    EnvironmentVariable path("PATH", bin + u':' + qEnvironmentVariable("PATH"));
    // Joins both logs. An empty result means no tool was started.
    const auto started = [&] {
        QByteArray log;
        for (const QString &tool : {u"xdg-open"_s, u"xdg-email"_s}) {
            QFile file(bin + u'/' + tool + u".log"_s);
            if (file.open(QIODevice::ReadOnly))
                log += file.readAll();
        }
        return log;
    };
    // Pop-ups of a main window that takes tabs are windows of their own.
    const auto ownWindows = [] {
        // Addresses requested by each top-level QWebEngineView, which covers pop-ups the box opens
        // as windows of its own.
        QStringList addresses;
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            if (auto *view = qobject_cast<QWebEngineView *>(widget))
                addresses << view->page()->requestedUrl().toString();
        }
        return addresses;
    };

    // Addresses that reached either hook.
    QStringList opened;
    base::browserHooks().openPopUp = [&](base::IBrowserVirtrulBase &, const QString &address, int,
                                         int) -> base::IBrowserVirtrulBase * {
        opened << address;
        // Returning null means no browser is made; only the address is recorded.
        return nullptr;
    };
    base::browserHooks().openTab = [&](base::IBrowserVirtrulBase &, int,
                                       const QString &address) -> base::IBrowserVirtrulBase * {
        opened << address;
        return nullptr;
    };
    // Both hooks are set before the page loads.
    openPage();
    // A javascript: address opens a blank window that runs the script as the page itself could.
    const QStringList hostile
        = {u"file:///etc/passwd"_s, u"data:text/html,<b>x</b>"_s, u"javascript:void(1)"_s,
           u"korvath-test://start"_s, u"mailto:someone@example.invalid"_s};
    // Only about:blank or the test page itself, control addresses included, may appear.
    const auto harmless = [&](const QString &address) {
        return address == u"about:blank"_s || address.startsWith(pageUrl());
    };
    // 0 makes the main window refuse tabs; 5 makes it take tabs and hand out id 5.
    for (const int tabId : {0, 5}) {
        SCOPED_TRACE(tabId == 0 ? "the main window refuses tabs" : "the main window takes tabs");
        mainTask->setAnswer(tabId);
        opened.clear();
        // Each address is opened twice, without and with size features, since the two may take
        // different routes.
        for (const QString &address : hostile) {
            browser->executeScript(u"openWindow(%1)"_s.arg(jsString(address)));
            browser->executeScript(
                u"openWindow(%1, 'width=300,height=200')"_s.arg(jsString(address)));
        }
        // Frames and the page itself try the schemes a program would be started for.
        browser->executeScript(uR"(['korvath-test://frame', 'mailto:x@example.invalid'].forEach(
  function (u) { var f = document.createElement('iframe'); f.src = u;
                 document.body.appendChild(f); });)"_s);
        // A web address opened last (as a tab, or a pop-up where there are no tabs): once it
        // arrived, every request before it was handled.
        const QString control = pageUrl() + u"?control=%1"_s.arg(tabId);
        // Size features are added only when tabs are refused, so the control address arrives
        // through openPopUp there and through openTab otherwise.
        browser->executeScript(u"openWindow(%1%2)"_s.arg(
            jsString(control), tabId == 0 ? u", 'width=300,height=200'"_s : QString()));
        // The control address is opened last, so once it has arrived, every earlier request was
        // handled.
        ASSERT_TRUE(waitFor([&] { return opened.contains(control); }, kLimitMs));
        // Checks both the hook addresses and any windows the box opened by itself.
        for (const QString &address : opened + ownWindows())
            EXPECT_TRUE(harmless(address)) << address.toStdString();
    }
    // The page itself goes to a scheme some program would handle; the box then loads it again.
    browser->executeScript(u"location.href = 'korvath-test://navigate'"_s);
    // The record count before navigating, so the next wait sees only the new load.
    const qsizetype loads = standin.received(u"records"_s).size();
    browser->navigate(pageUrl() + u"?after=1"_s, true);
    // A new record shows the page loaded again after the navigation to the custom scheme.
    ASSERT_TRUE(waitFor([&] { return standin.received(u"records"_s).size() > loads; }, kLimitMs));
    EXPECT_TRUE(defaultBrowserLog().isEmpty()) << defaultBrowserLog().join(u' ').toStdString();
    // Neither the default browser nor any xdg tool was started at any point in this test.
    EXPECT_TRUE(started().isEmpty()) << started().toStdString();
    base::browserHooks() = {};
}

// Only the in-process engine runs the InProcessE2E tests.
INSTANTIATE_TEST_SUITE_P(Engine, InProcessE2E, ::testing::Values(Engine::InProcess),
                         [](const auto &) { return "InProcess"; });

} // namespace
