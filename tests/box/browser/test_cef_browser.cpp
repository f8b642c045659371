// The Chromium engine with the real libcefsimple.so on Qt WebEngine, under X: commands queued
// before the library reports the browser created, the cookie folder rule, typed script calls
// reaching the bridge, and the box's answers to new-window requests.
#include "box/browser/browserids.h"
#include "box/browser/cefbrowser.h"
#include "box/browser/cefcontract.h"
#include "box/browser/cefids.h"
#include "box/core/appcontext.h"
#include "box/core/json.h"
#include "box/task/taskmessage.h"
#include "platform/sysinfo.h"
#include "tests/platform/msg/testwindow.h"
#include "tests/support/printers.h"
#include "tests/support/sandbox.h"
#include "tests/support/standin.h"
#include "tests/support/webenginetest.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonObject>
#include <QWidget>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using testing_support::RecordingWindow;
using testing_support::waitFor;

namespace {

namespace ids = base::browser_ids;

// Creates any missing parent folders first, so a test can seed files in folders that do not exist
// yet. It returns false if the file cannot be opened or fewer bytes are written than given.
bool writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Returns the first message with this number in arrival order, or null when the window has
// received none.
const RecordingWindow::Received *findMessage(const RecordingWindow &window, platform::UINT msg)
{
    for (const auto &received : window.received)
        if (received.msg == msg)
            return &received;
    return nullptr;
}

// Matches only copy-data messages, whose wParam carries the command id, so other messages with an
// equal wParam are skipped.
const RecordingWindow::Received *findCommand(const RecordingWindow &window, platform::WParam id)
{
    for (const auto &received : window.received)
        if (received.msg == platform::kWmCopyData && received.wParam == id)
            return &received;
    return nullptr;
}

class CefBrowserTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(sandbox.isValid());
        ASSERT_TRUE(standin.isRunning());
        qputenv("KORVATH_PROGRAM_DIR", CEFSIMPLE_DIR);
        parent.resize(800, 600);
        parent.show();
    }

    void TearDown() override
    {
        // The browser goes first so its views are already queued for deletion when the posted
        // deletes are flushed.
        browser.reset();
        // Views of destroyed browsers go away on the event loop.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        qunsetenv("KORVATH_PROGRAM_DIR");
    }

    // Loads the settings and parses the command line of this "process".
    void startContext(const QStringList &switches)
    {
        // Settings are loaded before the command line is parsed.
        context.settings().load();
        // --MAINWINDOW carries the recording main window's handle, so everything the browser sends
        // to the main window lands in mainWindow.received.
        QStringList line {u"Korvath"_s, u"--MAINWINDOW="_s + QString::number(mainWindow.hwnd())};
        line += switches;
        context.commandLine().parse(line);
    }

    base::ICefBrowser &makeBrowser()
    {
        // Any earlier browser is replaced, and the context is attached before the caller can call
        // create.
        browser = std::make_unique<base::ICefBrowser>();
        browser->setContext(&context);
        return *browser;
    }

    QString pageUrl(const QString &name) const
    {
        return standin.baseUrl() + u"/client.game/1/template/"_s + name + u".php"_s;
    }

    // Ends in a slash, so root + "tab9" is ".../temp/cookie/tab9".
    QString cookieRoot() { return context.settings().boxFolder() + u"/temp/cookie/"_s; }

    testing_support::Sandbox sandbox;
    testing_support::PublisherStandin standin;
    app::AppContext context;
    QWidget parent;
    RecordingWindow owner {false};
    RecordingWindow mainWindow;
    std::unique_ptr<base::ICefBrowser> browser;
};

TEST_F(CefBrowserTest, NavigateBeforeCreationIsReplayedNotLost)
{
    ASSERT_TRUE(standin.loadScenario(QJsonObject {
        {u"pages"_s, QJsonObject {{u"early"_s, u"<html><body>early</body></html>"_s}}}}));
    startContext({});
    base::ICefBrowser &cef = makeBrowser();
    ASSERT_TRUE(base::ICefBrowser::libraryLoaded());
    ASSERT_TRUE(cef.create(&parent, owner.hwnd(), false, true));
    const QString url = pageUrl(u"early"_s);
    // The library reports creation only later: this navigation must wait in the queue.
    ASSERT_FALSE(cef.isReady());
    cef.navigate(url, false);

    // The current-address command only arrives once the queued navigation has been replayed after
    // creation, so waiting for it proves the early call was kept.
    ASSERT_TRUE(waitFor([&] { return findCommand(mainWindow, ids::kCommandCurrentAddress); }));
    EXPECT_TRUE(cef.isReady());
    EXPECT_EQ(findCommand(mainWindow, ids::kCommandCurrentAddress)->text, url);
    const auto *complete = findMessage(owner, base::taskMessage(ids::kTaskDocumentComplete));
    ASSERT_NE(complete, nullptr);
    // The lParam tells the owner that this completion came from the library.
    EXPECT_EQ(complete->lParam, base::cef_ids::kDocumentCompleteFromCef);
    EXPECT_EQ(cef.currentAddress(), url);
    EXPECT_TRUE(cef.executeScript(u"document.title"_s));
}

struct CookieFolderCase
{
    QStringList switches;
    // The folder name is relative to the cookie root; keepsOldFiles says whether seeded files must
    // survive creation.
    QString folder; // under temp/cookie
    bool keepsOldFiles;
};

TEST_F(CefBrowserTest, ReusedCookieFolderIsEmptiedButTheSharedOneIsKept)
{
    startContext({});
    const QString root = cookieRoot();
    const QString pid = QString::number(QCoreApplication::applicationPid());
    // The private tab9 folder is emptied, the box game type uses the shared Pelora folder whose
    // files stay, and an escaping name falls back to the process id.
    const CookieFolderCase cases[] = {
        {{u"--CEFCOOKIEPATH=tab9"_s}, u"tab9"_s, false},
        {{u"--GAMETYPE=box"_s}, u"Pelora"_s, true},
        // A name that would leave the cookie folder is not used: the process's own one is.
        {{u"--CEFCOOKIEPATH=../victim"_s}, pid, false},
    };
    // A file outside the cookie root proves that the escaping name deletes nothing: root +
    // "../victim" resolves to ".../temp/victim".
    ASSERT_TRUE(writeFile(root + u"../victim/keep.txt"_s, "mine"));
    for (const CookieFolderCase &c : cases) {
        SCOPED_TRACE(c.switches.join(u' ').toStdString());
        // Each case gets a fresh context so switches from the previous case do not carry over.
        app::AppContext caseContext;
        caseContext.settings().load();
        caseContext.commandLine().parse(QStringList {u"Korvath"_s} + c.switches);
        const QString folder = root + c.folder;
        ASSERT_TRUE(writeFile(folder + u"/Cookies"_s, "old"));
        ASSERT_TRUE(writeFile(folder + u"/sub/deep.txt"_s, "old"));
        // The sub folder loses its write bit, so deep.txt can only disappear if emptying copes
        // with a folder the owner cannot write.
        QFile::setPermissions(folder + u"/sub"_s, QFileDevice::ReadOwner | QFileDevice::ExeOwner);

        base::ICefBrowser cef;
        cef.setContext(&caseContext);
        ASSERT_TRUE(cef.create(&parent, owner.hwnd(), false, false));
        EXPECT_EQ(cef.cookieFolder(), folder);
        EXPECT_TRUE(QFileInfo(folder).isDir());
        EXPECT_EQ(QFile::exists(folder + u"/Cookies"_s), c.keepsOldFiles);
        EXPECT_EQ(QFile::exists(folder + u"/sub/deep.txt"_s), c.keepsOldFiles);
        cef.destroy();
        // The write bit is restored so the sandbox can remove the folder afterwards.
        QFile::setPermissions(folder + u"/sub"_s,
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                  | QFileDevice::ExeOwner);
        // Posted deletes are flushed before the next case creates another browser.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    EXPECT_TRUE(QFile::exists(root + u"../victim/keep.txt"_s));
}

TEST_F(CefBrowserTest, PageCallsReachTheBridgeWithTheirTypes)
{
    const QString page = uR"(<html><body><script>
window.addEventListener('load', function () {
  external.WINIE_SetGameMsg(5);
  external.WINIE_SetGameMsg(true);
  external.WINIE_LoginQufu('zone-a', "it's b");
  external.WINIE_ClosePage();
  var unknownThrows = false;
  try { external.WINIE_NoSuchCall('x'); } catch (e) { unknownThrows = true; }
  fetch('/_record/cef', {method: 'POST', body: JSON.stringify({unknownThrows: unknownThrows})});
  external.WINIE_StartServerList();
});
</script></body></html>)"_s;
    ASSERT_TRUE(standin.loadScenario(QJsonObject {{u"pages"_s, QJsonObject {{u"calls"_s, page}}}}));
    startContext({});
    base::ICefBrowser &cef = makeBrowser();
    ASSERT_TRUE(cef.create(&parent, owner.hwnd(), false, true));
    cef.navigate(pageUrl(u"calls"_s), true);

    const platform::UINT last = base::taskMessage(ids::kTaskStartServerList);
    ASSERT_TRUE(waitFor([&] { return findMessage(owner, last); }));
    // The call state lives in the shared context, not in the browser, so it is read from context
    // after the page has run.
    const CPageCallState &state = context.callState();
    EXPECT_EQ(state.serverChoiceAddress, u"zone-a"_s);
    EXPECT_EQ(state.serverChoiceDetails, u"it's b"_s);
    EXPECT_NE(findMessage(owner, base::taskMessage(ids::kTaskLoginQufu)), nullptr);
    EXPECT_NE(findMessage(owner, base::taskMessage(ids::kTaskClosePage)), nullptr);
    // A number and a boolean are not texts: the handler takes neither.
    EXPECT_TRUE(state.gameMessage.isEmpty());
    EXPECT_EQ(findMessage(owner, base::taskMessage(ids::kTaskSetGameMsg)), nullptr);
    const QJsonArray recorded = standin.waitReceived(u"cef"_s, 1);
    ASSERT_EQ(recorded.size(), 1);
    // Names outside the call table are not defined: the page's call throws.
    EXPECT_TRUE(recorded.at(0).toObject().value(u"unknownThrows"_s).toBool());

    // A 3608 from outside the library (another process, a stray address) is never read.
    const platform::Hwnd label
        = cef.windowHandle()->property(cef::kCefLabelHandleProperty).toLongLong();
    const std::size_t before = owner.received.size();
    // The forged call returns 0, and the unchanged count shows no task message was forwarded to
    // the owner.
    EXPECT_EQ(platform::sendMessage(label, cef::kNotifyScriptCall, 0, 0x1234), 0);
    QCoreApplication::processEvents();
    EXPECT_EQ(owner.received.size(), before);
}

struct NewWindowCase
{
    platform::LResult mainAnswer;
    platform::LResult expected;
};

TEST_F(CefBrowserTest, NewWindowGoesToATabOrTheDefaultBrowser)
{
    const QString opened = sandbox.path(u"opened.txt"_s);
    const QString recorder = sandbox.path(u"xdg-open"_s);
    ASSERT_TRUE(
        writeFile(recorder, "#!/bin/sh\nprintf '%s\\n' \"$1\" >> \"" + opened.toUtf8() + "\"\n"));
    QFile::setPermissions(recorder, QFile::permissions(recorder) | QFileDevice::ExeOwner);
    qputenv("KORVATH_XDG_OPEN", recorder.toUtf8());
    // The cookie path switch must reappear in the tab record's cefcookiepath field.
    startContext({u"--CEFCOOKIEPATH=tab4"_s});
    base::ICefBrowser &cef = makeBrowser();
    ASSERT_TRUE(cef.create(&parent, owner.hwnd(), false, false));
    const QString address = u"http://127.0.0.1:9/new"_s;

    // Accepted: the record goes to the main window as task command 1186.
    mainWindow.answerMessage = base::taskMessage(ids::kTaskAcceptsTabs);
    // The main window answers 1 to the accepts-tabs query, so the address becomes a tab and
    // onNotification returns 0.
    mainWindow.answer = 1;
    EXPECT_EQ(cef.onNotification(cef::kNotifyNewWindow, address), 0);
    const auto *record = findCommand(mainWindow, base::cef_ids::kCommandOpenInTab);
    ASSERT_NE(record, nullptr);
    // Its texts travel in Base64, as every open-game record's do.
    const json::Document document = json::Document::parse(record->text);
    EXPECT_EQ(document.getDecoded(u"type"_s), u"web"_s);
    EXPECT_EQ(document.getDecoded(u"url"_s), address);
    EXPECT_EQ(document.getDecoded(u"gameid"_s), address);
    EXPECT_EQ(document.getDecoded(u"cefcookiepath"_s), u"tab4"_s);

    // Refused: the default browser opens it, and only a web address.
    mainWindow.answer = 0;
    // With the answer 0 the address goes to the default browser, and 1 is returned. The file
    // address also gets 1, yet never reaches the opener.
    EXPECT_EQ(cef.onNotification(cef::kNotifyNewWindow, address), 1);
    EXPECT_EQ(cef.onNotification(cef::kNotifyNewWindow, u"file:///bin/sh"_s), 1);
    // Waits up to 10000 ms, since the opener runs as a separate process.
    ASSERT_TRUE(waitFor([&] { return QFile::exists(opened); }, 10000));
    QFile file(opened);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Exactly one line holding the web address shows that the file address was never passed to the
    // opener.
    EXPECT_EQ(file.readAll(), address.toUtf8() + '\n');
    // The variable is cleared so later tests use the normal opener.
    qunsetenv("KORVATH_XDG_OPEN");
}

// Addresses that are not web addresses get no tab, no pop-up and no window of the library's own
// (answer 1), whatever the main window takes; they would show what the page cannot load itself
// or start the program that handles their scheme.
TEST_F(CefBrowserTest, NonWebAddressesOpenNoWindow)
{
    startContext({});
    base::ICefBrowser &cef = makeBrowser();
    ASSERT_TRUE(cef.create(&parent, owner.hwnd(), false, false));
    int popUps = 0;
    // The pop-up hook only counts calls and returns null, so any attempt to open a pop-up shows up
    // in popUps without a window appearing.
    base::browserHooks().openPopUp = [&](base::IBrowserVirtrulBase &, const QString &, int,
                                         int) -> base::IBrowserVirtrulBase * {
        ++popUps;
        return nullptr;
    };
    mainWindow.answerMessage = base::taskMessage(ids::kTaskAcceptsTabs);
    for (const QString &address :
         {u"file:///etc/passwd"_s, u"data:text/html,<b>x</b>"_s, u"javascript:alert(1)"_s,
          u"korvath-test://start"_s, u"about:blank#blocked"_s}) {
        SCOPED_TRACE(address.toStdString());
        // Each address is tried as a new window with tabs accepted, and as a pop-up with tabs
        // refused. This covers both answers the main window can give.
        mainWindow.answer = 1;
        EXPECT_EQ(cef.onNotification(cef::kNotifyNewWindow, address), 1);
        mainWindow.answer = 0;
        EXPECT_EQ(cef.onNotification(cef::kNotifyPopUp, address), 1);
    }
    EXPECT_EQ(findCommand(mainWindow, base::cef_ids::kCommandOpenInTab), nullptr);
    EXPECT_EQ(popUps, 0);
    // The hooks are reset to their defaults so later tests do not call this lambda, which refers
    // to a local that is gone.
    base::browserHooks() = {};
}

} // namespace
