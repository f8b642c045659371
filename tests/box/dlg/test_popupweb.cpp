// The pop-up web dialog with both engines and real pages under X: a page's window.open with
// features opens it while the main window refuses tabs, the opener stays disabled until it
// closes, and its close button lets the page close itself (unload handlers run) before it ends.
#include "box/browser/browsergame.h"
#include "box/browser/browserids.h"
#include "box/browser/cefbrowser.h"
#include "box/core/appcontext.h"
#include "box/dlg/dlgpopupweb.h"
#include "box/task/taskmessage.h"
#include "platform/msg/windowops.h"
#include "platform/sysinfo.h"
#include "tests/box/core/coretestsupport.h"
#include "tests/platform/msg/testwindow.h"
#include "tests/support/defaultbrowser.h"
#include "tests/support/printers.h"
#include "tests/support/sandbox.h"
#include "tests/support/standin.h"
#include "tests/support/webenginetest.h"

#include <QApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointer>
#include <QProcess>
#include <QScreen>
#include <QWebEngineView>

#include <gtest/gtest.h>

#include <map>
#include <memory>

using namespace Qt::StringLiterals;
using testing_support::RecordingWindow;
using testing_support::waitFor;

using testing_support::OwnerWidget;

namespace {

constexpr int kLimitMs = 60000; // guards against hangs only

enum class Engine { InProcess, Chromium };

const char kOpenerPage[] = R"(<html><body>opener<script>
function openWindow(address, features) { window.open(address, '_blank', features); }
</script></body></html>)";

// Records its load, a window.close() call and, as it goes away, its unload at the stand-in.
const char kPopUpPage[] = R"(<html><body style="background:#3060a0;color:white">
<h1>pop-up page</h1><script>
var pageClose = window.close;
window.close = function () {
  navigator.sendBeacon('/_record/closing', JSON.stringify({page: location.search}));
  pageClose.call(window);
};
window.addEventListener('pagehide', function () {
  navigator.sendBeacon('/_record/unload', JSON.stringify({page: location.search}));
});
fetch('/_record/popup', {method: 'POST', body: JSON.stringify({page: location.search})});
if (location.search.indexOf('selfclose') >= 0) setTimeout(function () { window.close(); }, 500);
</script></body></html>)";

// Records every key the page sees, with the field's text and selection at that moment.
const char kKeysPage[] = R"(<html><body><input id="field" autofocus><script>
var field = document.getElementById('field');
var count = 0;
document.addEventListener('keydown', function (e) {
  if (e.key === 'Control')
    return;
  fetch('/_record/keys', {method: 'POST',
    body: JSON.stringify({n: ++count, key: (e.ctrlKey ? 'Control+' : '') + e.key,
                          value: field.value,
                          selected: field.selectionEnd - field.selectionStart})});
});
field.focus();
fetch('/_record/popup', {method: 'POST', body: JSON.stringify({page: location.search})});
</script></body></html>)";

QString jsString(const QString &text)
{
    return QString::fromUtf8(QJsonDocument(QJsonArray {text}).toJson(QJsonDocument::Compact))
        .mid(1)
        .chopped(1);
}

dlg::CDlgPopUpWeb *openPopUp()
{
    for (QWidget *widget : QApplication::topLevelWidgets())
        if (auto *dialog = dynamic_cast<dlg::CDlgPopUpWeb *>(widget); dialog && !dialog->IsEnded())
            return dialog;
    return nullptr;
}

void leftClick(QWidget *widget)
{
    const QPointF at(widget->width() / 2.0, widget->height() / 2.0);
    const QPointF global = widget->mapToGlobal(at);
    QMouseEvent press(QEvent::MouseButtonPress, at, global, Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(widget, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, at, global, Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(widget, &release);
}

class PopUpWebE2E : public ::testing::TestWithParam<Engine>
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(sandbox.isValid());
        ASSERT_TRUE(standin.isRunning());
        hosts = std::make_unique<EnvironmentVariable>(
            "KORVATH_HOSTS", standin.writeHostsIni(sandbox.path(u"hosts.ini"_s)));
        programDir = std::make_unique<EnvironmentVariable>("KORVATH_PROGRAM_DIR",
                                                           QStringLiteral(CEFSIMPLE_DIR));
        defaultBrowser = std::make_unique<testing_support::DefaultBrowserRecorder>(sandbox.root());
        ASSERT_TRUE(defaultBrowser->isValid());
        ASSERT_TRUE(standin.loadScenario(
            QJsonObject {{u"pages"_s,
                          QJsonObject {{u"opener"_s, QString::fromUtf8(kOpenerPage)},
                                       {u"popup"_s, QString::fromUtf8(kPopUpPage)},
                                       {u"keys"_s, QString::fromUtf8(kKeysPage)}}}}));

        context.commandLine().parse({u"Korvath"_s, u"--MAINWINDOW=%1"_s.arg(mainWindow.hwnd())});
        context.settings().load();
        base::IDlgBase::SetMainWindow(mainWindow.hwnd());
        dlg::InstallPopUpHooks();

        window.setGeometry(100, 100, 800, 600);
        window.show();
        if (GetParam() == Engine::InProcess)
            opener = std::make_unique<base::CBrowserGame>();
        else
            opener = std::make_unique<base::ICefBrowser>();
        opener->setContext(&context);
        ASSERT_TRUE(opener->create(&window, window.hwnd(), false, true));
        opener->windowHandle()->setGeometry(0, 0, 800, 600);
        opener->navigate(pageUrl(u"opener"_s), true);
        ASSERT_TRUE(waitFor([&] { return openerLoaded(); }, kLimitMs));
    }
    void TearDown() override
    {
        while (dlg::CDlgPopUpWeb *left = openPopUp())
            delete left;
        if (opener)
            opener->destroy();
        opener.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        base::browserHooks() = {};
        base::IDlgBase::SetMainWindow(0);
    }

    QString pageUrl(const QString &name) const
    {
        return standin.baseUrl() + u"/client.game/1/template/"_s + name + u".php"_s;
    }
    bool openerLoaded() const { return mainKnows(pageUrl(u"opener"_s)); }
    void openWindow(const QString &address, const QString &features)
    {
        const QString script = features.isEmpty()
            ? u"openWindow(%1)"_s.arg(jsString(address))
            : u"openWindow(%1, %2)"_s.arg(jsString(address), jsString(features));
        // The Chromium library runs scripts only once the page is there; retried until it is.
        ASSERT_TRUE(waitFor([&] { return opener->executeScript(script); }, kLimitMs));
    }
    bool mainGot(platform::UINT msg, platform::WParam w, platform::LParam l) const
    {
        for (const auto &received : mainWindow.received)
            if (received.msg == msg && received.wParam == w && received.lParam == l)
                return true;
        return false;
    }
    // Both engines send the main window the address of every finished document (1131).
    bool mainKnows(const QString &address) const
    {
        for (const auto &received : mainWindow.received)
            if (received.msg == platform::kWmCopyData && received.text == address)
                return true;
        return false;
    }
    bool mainGot(platform::UINT msg) const
    {
        for (const auto &received : mainWindow.received)
            if (received.msg == msg)
                return true;
        return false;
    }
    QStringList defaultBrowserLog() const { return defaultBrowser->addresses(); }
    QSize expectedSize() const
    {
        // The framed look takes the system frame's 4 pixels off the opener's size.
        return GetParam() == Engine::InProcess ? QSize(596, 796) : QSize(636, 796);
    }

    testing_support::Sandbox sandbox;
    testing_support::PublisherStandin standin;
    std::unique_ptr<EnvironmentVariable> hosts;
    std::unique_ptr<EnvironmentVariable> programDir;
    std::unique_ptr<testing_support::DefaultBrowserRecorder> defaultBrowser;
    app::AppContext context;
    // The main window: refuses tabs (answers 0 to everything) and records the re-stack requests.
    RecordingWindow mainWindow;
    OwnerWidget window;
    std::unique_ptr<base::IBrowserVirtrulBase> opener;
};

TEST_P(PopUpWebE2E, FeaturesOpenThePopUpWhichDisablesTheOpenerUntilItsCloseButton)
{
    const QString address = pageUrl(u"popup"_s) + u"?n=1"_s;
    openWindow(address, u"width=300,height=200"_s);
    ASSERT_TRUE(waitFor([&] { return openPopUp() != nullptr; }, kLimitMs));
    QPointer<dlg::CDlgPopUpWeb> dialog = openPopUp();
    EXPECT_EQ(dialog->size(), expectedSize());
    EXPECT_EQ(dialog->OwnerWindow(), window.hwnd());
    EXPECT_FALSE(platform::windowOps::isEnabled(window.hwnd()));
    const QJsonArray loads = standin.waitReceived(u"popup"_s, 1, kLimitMs);
    ASSERT_EQ(loads.size(), 1);
    EXPECT_EQ(loads.at(0).toObject().value(u"page"_s).toString(), u"?n=1"_s);
    // The page fills the area below the caption once it has loaded.
    QWidget *view = dialog->Browser()->windowHandle();
    ASSERT_TRUE(waitFor([&] { return view->isVisible() && mainKnows(address); }, kLimitMs));
    EXPECT_EQ(view->geometry(),
              QRect(2, dialog->CaptionHeight() + 1, dialog->width() - 4,
                    dialog->height() - dialog->CaptionHeight() - 3));
    EXPECT_TRUE(defaultBrowserLog().isEmpty());

    if (const QString shot = qEnvironmentVariable("KORVATH_POPUP_SCREENSHOT"); !shot.isEmpty()) {
        waitFor([] { return false; }, 1500);
        dialog->screen()->grabWindow(0).save(shot);
    }

    // A click in the dialog asks the main window to re-stack; the close button lets the page
    // close itself first.
    QWidget *close = dialog->GetDlgItem(base::kIdClose);
    ASSERT_NE(close, nullptr);
    EXPECT_TRUE(close->isVisible());
    leftClick(close);
    EXPECT_TRUE(waitFor([&] { return mainGot(base::kMsgRestack); }, kLimitMs));
    EXPECT_TRUE(waitFor([&] { return dialog.isNull(); }, kLimitMs));
    EXPECT_TRUE(platform::windowOps::isEnabled(window.hwnd()));
    const QJsonArray closing = standin.waitReceived(u"closing"_s, 1, kLimitMs);
    ASSERT_EQ(closing.size(), 1);
    EXPECT_EQ(closing.at(0).toObject().value(u"page"_s).toString(), u"?n=1"_s);
    // Both engines unload the page they destroy, so its unload handlers run.
    const QJsonArray unloads = standin.waitReceived(u"unload"_s, 1, kLimitMs);
    ASSERT_EQ(unloads.size(), 1);
    EXPECT_EQ(unloads.at(0).toObject().value(u"page"_s).toString(), u"?n=1"_s);
    EXPECT_TRUE(waitFor([&] { return mainGot(base::kMsgDelayedTimer, 800, base::kRestackTimer); },
                        kLimitMs));
}

// The page's engine takes the keys itself, accelerators included: the dialog lets every key,
// Enter too, go on to the page, and no key makes the dialog act.
TEST_P(PopUpWebE2E, KeysReachThePageAcceleratorsAndEnterIncluded)
{
    openWindow(pageUrl(u"keys"_s), u"width=300,height=200"_s);
    ASSERT_TRUE(waitFor([&] { return openPopUp() != nullptr; }, kLimitMs));
    QPointer<dlg::CDlgPopUpWeb> dialog = openPopUp();
    ASSERT_EQ(standin.waitReceived(u"popup"_s, 1, kLimitMs).size(), 1);
    auto *view = dialog->findChild<QWebEngineView *>();
    ASSERT_NE(view, nullptr);
    // Real key presses through the X server, as a user types them, into the focused pop-up. A key
    // that types nothing goes first, until the page has the keyboard.
    const QString window = QString::number(dialog->winId());
    ASSERT_TRUE(waitFor(
        [&] {
            if (!dialog->isActiveWindow())
                QProcess::execute(u"xdotool"_s, {u"windowfocus"_s, u"--sync"_s, window});
            if (!view->hasFocus() && !view->isAncestorOf(QApplication::focusWidget()))
                view->setFocus();
            QProcess::execute(u"xdotool"_s, {u"key"_s, u"shift"_s});
            return !standin.waitReceived(u"keys"_s, 1, 200).isEmpty();
        },
        kLimitMs));
    QProcess::execute(u"xdotool"_s, {u"type"_s, u"ab"_s});
    QProcess::execute(u"xdotool"_s, {u"key"_s, u"ctrl+a"_s, u"Return"_s});

    // The page's reports may arrive in any order; they carry the order the page saw.
    const auto typed = [&] {
        std::map<int, QJsonObject> inOrder;
        for (const QJsonValue &k : standin.received(u"keys"_s)) {
            if (k[u"key"_s].toString() != u"Shift"_s)
                inOrder.emplace(k[u"n"_s].toInt(), k.toObject());
        }
        QStringList keys;
        QJsonObject last;
        for (const auto &[n, k] : inOrder) {
            keys.append(k.value(u"key"_s).toString());
            last = k;
        }
        return std::pair {keys, last};
    };
    ASSERT_TRUE(waitFor([&] { return typed().first.contains(u"Enter"_s); }, kLimitMs))
        << typed().first.join(u' ').toStdString();
    const auto [keys, enter] = typed();
    EXPECT_EQ(keys, (QStringList {u"a"_s, u"b"_s, u"Control+a"_s, u"Enter"_s}));
    EXPECT_EQ(enter.value(u"value"_s).toString(), u"ab"_s);
    EXPECT_EQ(enter.value(u"selected"_s).toInt(), 2) << "Ctrl+A selected the field's text";
    EXPECT_FALSE(dialog.isNull());
    EXPECT_FALSE(dialog->IsEnded());
}

TEST_P(PopUpWebE2E, ThePageClosingItselfOrTask1091EndsThePopUp)
{
    struct Case
    {
        const char *name;
        std::function<void(dlg::CDlgPopUpWeb &)> end;
    };
    const std::vector<Case> cases = {
        // The page closes its window by itself (1092).
        {"selfclose", {}},
        {"task1091",
         [](dlg::CDlgPopUpWeb &d) {
             platform::postMessage(d.hwnd(), base::taskMessage(base::kTaskPopUpEnd), 0, 0);
         }},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString query = u"?case=%1&%2"_s.arg(++n).arg(QLatin1StringView(c.name));
        openWindow(pageUrl(u"popup"_s) + query, u"width=300"_s);
        ASSERT_TRUE(waitFor([&] { return openPopUp() != nullptr; }, kLimitMs));
        QPointer<dlg::CDlgPopUpWeb> dialog = openPopUp();
        EXPECT_FALSE(platform::windowOps::isEnabled(window.hwnd()));
        ASSERT_EQ(standin.waitReceived(u"popup"_s, n, kLimitMs).size(), n);
        if (c.end)
            c.end(*dialog);
        EXPECT_TRUE(waitFor([&] { return dialog.isNull(); }, kLimitMs));
        EXPECT_TRUE(platform::windowOps::isEnabled(window.hwnd()));
    }
}

TEST_P(PopUpWebE2E, WithoutFeaturesTheAddressGoesToTheDefaultBrowser)
{
    const QString address = u"http://127.0.0.1:9/elsewhere"_s;
    openWindow(address, QString());
    ASSERT_TRUE(waitFor([&] { return !defaultBrowserLog().isEmpty(); }, kLimitMs));
    EXPECT_EQ(defaultBrowserLog(), QStringList {address});
    EXPECT_EQ(openPopUp(), nullptr);
    EXPECT_TRUE(platform::windowOps::isEnabled(window.hwnd()));
}

INSTANTIATE_TEST_SUITE_P(Engine, PopUpWebE2E,
                         ::testing::Values(Engine::InProcess, Engine::Chromium),
                         [](const auto &info) {
                             return info.param == Engine::InProcess ? "InProcess" : "Chromium";
                         });

} // namespace
