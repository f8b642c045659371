// The page process as the main window sees it: the real Korvath executable started with a tab's
// child line against a small main window of this test, showing a page of publisher-standin.
#include "box/app/pagelauncher.h"
#include "box/core/appcontext.h"

#include "platform/msg/bus.h"
#include "platform/msg/messagewindow.h"
#include "platform/process.h"
#include "tests/platform/msg/testwindow.h"
#include "tests/support/environment.h"
#include "tests/support/printers.h"
#include "tests/support/sandbox.h"
#include "tests/support/standin.h"
#include "tests/support/testhooks.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>

using namespace Qt::StringLiterals;

namespace {

using platform::LParam;
using platform::LResult;
using platform::UINT;
using platform::WParam;
using testing_support::waitFor;

constexpr int kPageLimitMs = 60000; // guards against hangs only
constexpr UINT kMsgStackAdd = 2104;
constexpr UINT kMsgStackRemove = 2105;
constexpr UINT kMsgRegisterPage = 2144;
constexpr UINT kMsgRegisterBrowser = 2145;
constexpr UINT kMsgShowHide = 2189;
constexpr UINT kMsgPlace = 2190;
constexpr UINT kMsgMute = 2192;
constexpr UINT kMsgReload = 2194;
constexpr UINT kMsgDisplaySuppressed = 2304;
constexpr UINT kMsgPageStarting = 2305;
constexpr LParam kLayer4Key = 0x40000;
const QRect kMainRect(100, 50, 820, 731);

// The main window as a page sees it: visible at kMainRect, answering the page's start notice
// with startAnswer and its display question with 0, recording everything.
class MainWindowStandIn final : public platform::MessageWindow
{
public:
    struct Received
    {
        UINT msg;
        WParam wParam;
        LParam lParam;
    };

    explicit MainWindowStandIn(LResult startAnswer)
        : m_startAnswer(startAnswer)
    {
    }

    LResult handleMessage(UINT msg, WParam wParam, LParam lParam) override
    {
        received.push_back({msg, wParam, lParam});
        if (msg == platform::kWmCopyData) {
            const auto *cds = reinterpret_cast<const platform::CopyDataStruct *>(lParam);
            copyData.push_back({wParam, platform::copyDataText(*cds)});
            return 1;
        }
        if (msg == kMsgPageStarting)
            return m_startAnswer;
        if (msg == kMsgDisplaySuppressed)
            return 0;
        return msg >= 1034 && msg <= 2308 ? 1 : 0;
    }
    bool isWindowVisible() const override { return true; }
    QRect windowRect() const override { return kMainRect; }

    std::optional<Received> first(UINT msg) const
    {
        const auto it = std::find_if(received.begin(), received.end(),
                                     [msg](const Received &r) { return r.msg == msg; });
        return it == received.end() ? std::nullopt : std::optional<Received>(*it);
    }
    bool waitFirst(UINT msg) const
    {
        return waitFor([&] { return first(msg).has_value(); }, kPageLimitMs);
    }

    std::vector<Received> received;
    std::vector<std::pair<WParam, QString>> copyData;

private:
    LResult m_startAnswer;
};

// What the X server says of a top-level window.
struct XWindow
{
    bool found = false;
    bool viewable = false;
    QRect rect;
};

XWindow readXWindow(const QString &title)
{
    XWindow window;
    const auto run
        = platform::process::run(u"xwininfo"_s, {u"-name"_s, title}, std::chrono::seconds(10));
    if (!run || run->exitCode != 0)
        return window;
    const QString out = QString::fromUtf8(run->output);
    const auto number = [&out](const QString &label) {
        const QRegularExpression re(QRegularExpression::escape(label) + u":\\s+(-?\\d+)"_s);
        return re.match(out).captured(1).toInt();
    };
    window.found = true;
    window.viewable = out.contains(u"Map State: IsViewable"_s);
    window.rect = QRect(number(u"Absolute upper-left X"_s), number(u"Absolute upper-left Y"_s),
                        number(u"Width"_s), number(u"Height"_s));
    return window;
}

bool processEnded(std::int64_t pid)
{
    // Reaped by the launcher's background waiter; a zombie counts as ended too.
    QFile stat(u"/proc/%1/stat"_s.arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return true;
    const QByteArray text = stat.readAll();
    const qsizetype close = text.lastIndexOf(')');
    return close > 0 && text.size() > close + 2 && text.at(close + 2) == 'Z';
}

class PageProcessTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            GTEST_SKIP() << "the page window needs an X display (run under xvfb-run)";
        ASSERT_TRUE(sandbox.isValid());
        ASSERT_TRUE(standin.isRunning());
        hostsIni = standin.writeHostsIni(sandbox.path(u"hosts.ini"_s));
        ASSERT_FALSE(hostsIni.isEmpty());
    }

    void TearDown() override
    {
        if (pid > 0 && !processEnded(pid))
            platform::process::run(u"kill"_s, {u"-9"_s, QString::number(pid)},
                                   std::chrono::seconds(5));
        platform::msg::stopBus();
    }

    // Starts the page of tab 7 for main; its window's title is the game name.
    bool startPage(const MainWindowStandIn &main)
    {
        const EnvironmentVariable hosts("KORVATH_HOSTS", hostsIni);
        app::AppContext context;
        context.settings().load();
        app::TabOpenRequest request;
        request.tabId = 7;
        request.address = pageAddress();
        request.gameName = title;
        request.pageGameId = u"krvxtr"_s;
        request.gameType = u"main"_s;
        const app::PageOwner owner {main.hwnd(), u"ayse"_s, kToken};
        const QString line = app::renderPageCommandLine(context, owner, request);
        return app::startPageProcess(QStringLiteral(KORVATH_PATH), line, false, &pid);
    }

    QString pageAddress() const
    {
        return standin.baseUrl() + u"/client.game/v1/template/pagetest.php?token="_s + kToken;
    }

    int pageLoads() const
    {
        const QJsonArray requests = standin.received(u"requests"_s);
        return int(std::count_if(requests.begin(), requests.end(), [](const QJsonValue &r) {
            return r.toObject().value(u"path"_s).toString().endsWith(u"/pagetest.php"_s);
        }));
    }

    static inline const QString kToken = u"Tk-5ecret-0f-the-main-account"_s;
    const QString title = u"Korvath page test %1"_s.arg(QCoreApplication::applicationPid());
    testing_support::Sandbox sandbox;
    testing_support::PublisherStandin standin;
    QString hostsIni;
    std::int64_t pid = 0;
};

// A page that starts hidden registers with its main window, carries the token to the page
// without showing it on its command line, follows the main window's placing, hiding, showing
// and reload, and its process ends on WM_CLOSE after leaving the stacking layer.
TEST_F(PageProcessTest, FollowsTheMainWindowAndEndsOnClose)
{
    KORVATH_SKIP_WITHOUT_TEST_HOOKS(); // the page reports its switches through one
    const QString dump = sandbox.path(u"commandline.txt"_s);
    const EnvironmentVariable dumpVariable("KORVATH_DUMP_COMMANDLINE", dump);
    MainWindowStandIn main(1);
    ASSERT_TRUE(startPage(main));

    ASSERT_TRUE(main.waitFirst(kMsgRegisterPage));
    const auto page = main.first(kMsgRegisterPage);
    EXPECT_EQ(platform::processOfHandle(platform::Hwnd(page->wParam)), pid);
    EXPECT_EQ(page->lParam, 7);
    ASSERT_TRUE(main.waitFirst(kMsgRegisterBrowser));
    EXPECT_EQ(main.first(kMsgRegisterBrowser)->lParam, 7);
    EXPECT_NE(main.first(kMsgRegisterBrowser)->wParam, 0u);
    ASSERT_TRUE(main.waitFirst(kMsgStackAdd));
    EXPECT_EQ(main.first(kMsgStackAdd)->wParam, page->wParam);
    EXPECT_EQ(main.first(kMsgStackAdd)->lParam, kLayer4Key);

    // Secrets: not on the command line any local user can read, yet the page has them.
    QFile cmdline(u"/proc/%1/cmdline"_s.arg(pid));
    ASSERT_TRUE(cmdline.open(QIODevice::ReadOnly));
    const QByteArray argv = cmdline.readAll();
    EXPECT_TRUE(argv.contains("--GAMEPAGE"));
    for (const QString &secret : {kToken, pageAddress()}) {
        EXPECT_FALSE(argv.contains(secret.toUtf8()));
        EXPECT_FALSE(argv.contains(secret.toUtf8().toBase64().left(20)));
    }
    QFile dumped(dump);
    ASSERT_TRUE(waitFor([&] { return dumped.exists(); }));
    ASSERT_TRUE(dumped.open(QIODevice::ReadOnly));
    const QString switches = QString::fromUtf8(dumped.readAll());
    EXPECT_TRUE(switches.contains(u"--MAINTOKEN\t"_s + kToken + u'\n')) << switches.toStdString();
    EXPECT_TRUE(switches.contains(u"--URL\t"_s + pageAddress() + u'\n')) << switches.toStdString();
    EXPECT_TRUE(QDir(sandbox.path(u"run"_s)).entryList({u"handover-*"_s}).isEmpty())
        << "the hand-over file is gone once read";

    ASSERT_TRUE(waitFor([&] { return pageLoads() >= 1; }, kPageLimitMs));
    // The page's title arrived: the tab bar hears of it as the page's address (copy data 1152).
    const std::pair<WParam, QString> titleUpdate {1152, pageAddress()};
    EXPECT_TRUE(waitFor([&] {
        return std::find(main.copyData.begin(), main.copyData.end(), titleUpdate)
            != main.copyData.end();
    }));
    XWindow x = readXWindow(title);
    EXPECT_FALSE(x.viewable) << "answered 1 at start: hidden until its tab is selected";

    platform::postMessage(page->wParam, kMsgPlace, 1, 1);
    ASSERT_TRUE(waitFor([&] { return (x = readXWindow(title)).viewable; }, kPageLimitMs));
    EXPECT_EQ(x.rect, QRect(102, 134, 816, 645)) << "framed: inset 2, 84 at the top";
    EXPECT_TRUE(main.first(kMsgDisplaySuppressed).has_value());

    platform::postMessage(page->wParam, kMsgShowHide, 0, 0);
    EXPECT_TRUE(waitFor([&] { return !readXWindow(title).viewable; }, kPageLimitMs));
    platform::postMessage(page->wParam, kMsgShowHide, 5, 0);
    EXPECT_TRUE(waitFor([&] { return readXWindow(title).viewable; }, kPageLimitMs));

    platform::postMessage(page->wParam, kMsgMute, 1, 0);
    const int loads = pageLoads();
    platform::postMessage(page->wParam, kMsgReload, 0, 0);
    EXPECT_TRUE(waitFor([&] { return pageLoads() > loads; }, kPageLimitMs));

    platform::postMessage(page->wParam, platform::kWmClose, 0, 0);
    EXPECT_TRUE(waitFor([&] { return processEnded(pid); }, kPageLimitMs));
    ASSERT_TRUE(main.first(kMsgStackRemove).has_value());
    EXPECT_EQ(main.first(kMsgStackRemove)->lParam, kLayer4Key);
}

// A page whose main window answers 0 shows itself at once; when its main window goes away
// (no message says so), the page ends its process.
TEST_F(PageProcessTest, ShowsAtOnceAndEndsWithItsMainWindow)
{
    auto main = std::make_unique<MainWindowStandIn>(0);
    ASSERT_TRUE(startPage(*main));
    ASSERT_TRUE(main->waitFirst(kMsgRegisterPage));
    EXPECT_TRUE(waitFor([&] { return readXWindow(title).viewable; }, kPageLimitMs));

    main.reset();
    EXPECT_TRUE(waitFor([&] { return processEnded(pid); }, kPageLimitMs));
}

} // namespace
