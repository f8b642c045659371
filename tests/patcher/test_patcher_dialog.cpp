// The main dialog in this process under Xvfb, driven by a real patch page from the publisher
// stand-in: the page's window calls move, shake and minimise it.

#include "patcher/reusingbrowserdlg.h"
#include "platform/sysinfo.h"

#include "tests/patcher/scriptedpage.h"
#include "tests/support/printers.h"
#include "tests/support/sandbox.h"
#include "tests/support/standin.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QJsonObject>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <utility>

using namespace Qt::StringLiterals;

namespace {

// Chromium as root needs its sandbox off; there is no GPU here. Set before the application.
bool prepareWebEngine()
{
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu");
    if (platform::sysinfo::runningAsRoot())
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    return true;
}
const bool kWebEnginePrepared = prepareWebEngine();

// Runs the event loop until done holds; guards against hangs only.
bool waitUntil(const std::function<bool()> &done, int ms = 60000)
{
    for (int waited = 0; !done(); waited += 10) {
        if (waited > ms)
            return false;
        QEventLoop loop;
        QTimer::singleShot(10, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

class PatcherDialog : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            GTEST_SKIP() << "needs an X server (scripts/test runs these under Xvfb)";
        ASSERT_TRUE(m_sandbox.isValid());
        ASSERT_TRUE(m_standin.isRunning());
        const QString hosts = m_standin.writeHostsIni(m_sandbox.path(u"hosts.ini"_s));
        ASSERT_FALSE(hosts.isEmpty());
        qputenv("KORVATH_HOSTS", hosts.toUtf8());
    }
    void TearDown() override { qunsetenv("KORVATH_HOSTS"); }

    testing_support::Sandbox m_sandbox;
    testing_support::PublisherStandin m_standin;
};

} // namespace

TEST_F(PatcherDialog, WindowCallsFromThePage)
{
    ASSERT_TRUE(m_standin.loadScenario(
        {{u"pages"_s, QJsonObject {{u"patcher_qtz"_s, testing_support::scriptedPatchPage(uR"(
    await signal(1); window.external.MoveWnd('10|-5');
    await signal(2); window.external.WobbleWnd();
    await signal(3); window.external.OnSmall();)"_s)}}}}));
    patcher::CReusingBrowserDlg dialog;
    ASSERT_TRUE(dialog.OnInitDialog("/token abc /sid 12"));
    ASSERT_TRUE(waitUntil([&] { return dialog.isVisible(); }));
    ASSERT_EQ(m_standin.waitReceived(u"shown"_s, 1).size(), 1);
    const QPoint start = dialog.pos();

    ASSERT_TRUE(m_standin.record(u"go"_s));
    ASSERT_TRUE(waitUntil([&] { return dialog.pos() != start; }));
    EXPECT_EQ(dialog.pos(), start + QPoint(10, -5));
    EXPECT_EQ(dialog.size(), QSize(434, 292));

    // Shaken about where it was, never more than 20 pixels either way.
    const QPoint moved = dialog.pos();
    ASSERT_TRUE(m_standin.record(u"go"_s));
    std::set<std::pair<int, int>> places;
    waitUntil([&] {
        const QPoint offset = dialog.pos() - moved;
        EXPECT_TRUE(offset.x() >= -20 && offset.x() < 20 && offset.y() >= -20 && offset.y() < 20)
            << offset.x() << "," << offset.y();
        places.insert({offset.x(), offset.y()});
        return places.size() >= 10;
    });
    EXPECT_GE(places.size(), 10u);

    ASSERT_TRUE(m_standin.record(u"go"_s));
    EXPECT_TRUE(waitUntil([&] { return dialog.isMinimized(); }));
}
