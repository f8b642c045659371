// A box started with --OPENGAME while another box runs: real Korvath processes on one bus under
// X, the game page served by the publisher stand-in.
#include "box/core/appids.h"
#include "box/core/stringtable.h"
#include "box/ui/uiids.h"

#include "platform/msg/windowops.h"
#include "tests/support/boxsession.h"

#include <QFile>
#include <QJsonObject>
#include <QProcess>
#include <QUrl>

#include <csignal>
#include <optional>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using testing_support::BoxSession;
using testing_support::waitUntil;

namespace {

QString title()
{
    return app::loadString(app::kStrTitle);
}

bool viewable(platform::Hwnd hwnd)
{
    const auto state = testing_support::xWindowState(platform::windowOps::nativeId(hwnd));
    return state && state->viewable;
}

bool stopped(qint64 pid)
{
    QFile stat(u"/proc/%1/stat"_s.arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray text = stat.readAll();
    const qsizetype end = text.lastIndexOf(')');
    return end > 0 && text.mid(end + 2, 1) == "T";
}

// Keeps a process stopped (SIGSTOP) until the object ends or thaw(), however the test leaves.
class Frozen final
{
public:
    explicit Frozen(qint64 pid)
        : m_pid(pid)
    {
        ::kill(pid_t(m_pid), SIGSTOP);
    }
    ~Frozen() { thaw(); }
    Frozen(const Frozen &) = delete;
    Frozen &operator=(const Frozen &) = delete;

    void thaw()
    {
        if (m_pid > 0)
            ::kill(pid_t(m_pid), SIGCONT);
        m_pid = 0;
    }

private:
    qint64 m_pid;
};

class HandOverTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            GTEST_SKIP() << "needs an X display (run under xvfb-run)";
        ASSERT_TRUE(box.ready());
        ASSERT_TRUE(box.start({u"--boxtype=pushversion"_s}));
        ASSERT_NE(box.waitMainWindow(title()), 0);
        ASSERT_TRUE(box.waitPageShown(ui::kHomeTabId));
    }

    // How often a page loaded the hand-over game from the stand-in (its address moved to the
    // stand-in's host, path and query kept).
    int gameLoads()
    {
        const QString target
            = QUrl(QStringLiteral(KORVATH_HANDOVER_GAME_URL))
                  .toString(QUrl::RemoveScheme | QUrl::RemoveAuthority | QUrl::FullyEncoded);
        int loads = 0;
        for (const auto &item : box.standin().received(u"requests"_s))
            loads += item.toObject().value(u"target"_s).toString() == target ? 1 : 0;
        return loads;
    }

    // The first box opens the game of newBox in a new tab (tab 2) and newBox ends.
    void expectHandOver(QProcess *newBox)
    {
        ASSERT_TRUE(newBox);
        EXPECT_TRUE(waitUntil([&] { return box.pageOfTab(2).has_value(); }, 60000))
            << "no page process of a new tab in the first box";
        EXPECT_TRUE(waitUntil([&] { return gameLoads() > 0; }, 60000))
            << "the game page never loaded";
        EXPECT_TRUE(waitUntil([&] { return newBox->state() == QProcess::NotRunning; }, 30000))
            << "the box that handed its game over did not close";
    }

    BoxSession box {QStringLiteral(KORVATH_PATH)};
};

TEST_F(HandOverTest, SecondBoxHandsItsGameToTheRunningBoxAndCloses)
{
    expectHandOver(box.startAnother({u"--OPENGAME"_s}));
}

TEST_F(HandOverTest, TwoBoxesStartedAtOnceBothHandOverToTheFirst)
{
    QProcess *second = box.startAnother({u"--OPENGAME"_s});
    QProcess *third = box.startAnother({u"--OPENGAME"_s});
    ASSERT_TRUE(second && third);
    // Each of them finds the first box, the lowest instance, and it alone answers each of them;
    // the same game twice is one tab.
    EXPECT_TRUE(waitUntil([&] { return box.pageOfTab(2).has_value(); }, 60000))
        << "the first box did not open the game";
    EXPECT_TRUE(waitUntil(
        [&] {
            return second->state() == QProcess::NotRunning
                && third->state() == QProcess::NotRunning;
        },
        30000))
        << "a box that handed its game over did not close";
    EXPECT_FALSE(box.pageOfTab(3)) << "the same game opens once";
}

// A second box that must stay: one whose request the first box cannot answer (it is stopped, and
// answers late once it runs again), and one started without a game to hand over. A third box's
// hand-over afterwards shows the first box is answering again; the second one is still there.
struct StayCase
{
    const char *name;
    bool freezeFirst;
    QStringList arguments;
};

void PrintTo(const StayCase &stay, std::ostream *out)
{
    *out << stay.name;
}

class SecondBoxStaysTest
    : public HandOverTest
    , public ::testing::WithParamInterface<StayCase>
{
};

TEST_P(SecondBoxStaysTest, AndTheFirstBoxTakesOnlyTheNextHandOver)
{
    std::optional<Frozen> frozen;
    if (GetParam().freezeFirst) {
        frozen.emplace(box.pid());
        ASSERT_TRUE(waitUntil([&] { return stopped(box.pid()); }));
    }
    QProcess *second = box.startAnother(GetParam().arguments);
    ASSERT_TRUE(second);
    const platform::Hwnd secondMain = BoxSession::waitWindowOf(second->processId(), title());
    ASSERT_NE(secondMain, 0);
    EXPECT_TRUE(waitUntil([&] { return viewable(secondMain); }, 30000))
        << "the second box never showed its window";
    frozen.reset();

    expectHandOver(box.startAnother({u"--OPENGAME"_s}));
    EXPECT_EQ(second->state(), QProcess::Running);
    EXPECT_TRUE(platform::windowOps::exists(secondMain));
    EXPECT_FALSE(box.pageOfTab(3)) << "the first box opened a game for the second box too";
}

INSTANTIATE_TEST_SUITE_P(HandOver, SecondBoxStaysTest,
                         ::testing::Values(StayCase {"FirstBoxStopped", true, {u"--OPENGAME"_s}},
                                           StayCase {"NoOpenGame", false, {}}),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
