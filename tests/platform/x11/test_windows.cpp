// Top-level windows of other programs on the X server: found by class and title, raised and
// focused, restacked against each other, and left alone where there is no display.

#include "platform/x11/windows.h"
#include "tests/platform/x11/clientwindows.h"

#include "tests/support/environment.h"
#include "tests/support/printers.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

using namespace Qt::StringLiterals;
namespace x11 = platform::x11;

namespace {

using testing_support::ClientWindows;

bool waitUntil(const std::function<bool()> &done)
{
    return testing_support::waitUntilShown(done);
}

QString focusedWindow()
{
    QProcess tool;
    tool.start(u"xdotool"_s, {u"getwindowfocus"_s});
    tool.waitForFinished(5000);
    return QString::fromUtf8(tool.readAllStandardOutput()).trimmed();
}

std::vector<x11::WindowId> idsOf(const std::vector<x11::TopLevelWindow> &windows)
{
    std::vector<x11::WindowId> ids;
    for (const x11::TopLevelWindow &window : windows)
        ids.push_back(window.id);
    return ids;
}

} // namespace

TEST(X11Windows, FoundByClassAndTitleRaisedAndFocused)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        GTEST_SKIP() << "needs an X server (scripts/test runs these under Xvfb)";
    const QString tag = QString::number(QCoreApplication::applicationPid());
    ClientWindows clients;
    const x11::WindowId first = clients.open(u"First game "_s + tag);
    const x11::WindowId second = clients.open(u"Second game "_s + tag);
    ASSERT_NE(first, 0u);
    ASSERT_NE(second, 0u);

    const auto ours = [&] {
        std::vector<x11::WindowId> ids;
        for (const x11::WindowId id :
             idsOf(x11::topLevelWindows(QString::fromUtf16(testing_support::kGameClientClass))))
            if (id == first || id == second)
                ids.push_back(id);
        return ids;
    };
    // The later window lies on top; the walk starts at the top.
    EXPECT_EQ(ours(), (std::vector<x11::WindowId> {second, first}));
    EXPECT_EQ(x11::findTopLevelWindow(u"game "_s + tag,
                                      QString::fromUtf16(testing_support::kGameClientClass)),
              second);
    EXPECT_EQ(x11::findTopLevelWindow(u"First game "_s + tag), first);
    EXPECT_EQ(x11::findTopLevelWindow(u"First game "_s + tag, u"OtherClass"_s), 0u);

    EXPECT_TRUE(x11::raiseAndActivate(first));
    EXPECT_TRUE(waitUntil([&] { return ours() == std::vector<x11::WindowId> {first, second}; }));
    EXPECT_TRUE(waitUntil([&] { return focusedWindow() == QString::number(first); }))
        << focusedWindow().toStdString();

    EXPECT_FALSE(x11::raiseAndActivate(0));
}

// Each move is checked against the whole order of the three windows, so a move that lands in the
// wrong place or disturbs the others shows.
TEST(X11Windows, RestackedAboveAndBelowSiblings)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        GTEST_SKIP() << "needs an X server (scripts/test runs these under Xvfb)";
    const QString tag = QString::number(QCoreApplication::applicationPid());
    ClientWindows clients;
    const x11::WindowId a = clients.open(u"Stack A "_s + tag);
    const x11::WindowId b = clients.open(u"Stack B "_s + tag);
    const x11::WindowId c = clients.open(u"Stack C "_s + tag);
    ASSERT_NE(a, 0u);
    ASSERT_NE(b, 0u);
    ASSERT_NE(c, 0u);

    // Ours among all of the server's windows, the bottom one first.
    const auto ours = [&] {
        std::vector<x11::WindowId> ids;
        for (const x11::WindowId id : x11::stackingOrder())
            if (id == a || id == b || id == c)
                ids.push_back(id);
        return ids;
    };
    ASSERT_TRUE(waitUntil([&] { return ours() == std::vector<x11::WindowId> {a, b, c}; }));

    enum class Move { Below, Above, Topmost };
    const struct
    {
        const char *name;
        Move move;
        x11::WindowId window;
        x11::WindowId sibling;
        std::vector<x11::WindowId> order;
    } cases[] = {
        {"A below C, from the bottom into the middle", Move::Below, a, c, {b, a, c}},
        {"C below B, from the top to the bottom", Move::Below, c, b, {c, b, a}},
        {"C above A, from the bottom to the top", Move::Above, c, a, {b, a, c}},
        {"B above A, across one window", Move::Above, b, a, {a, b, c}},
        {"C below A, already next to the other end", Move::Below, c, a, {c, a, b}},
        {"A where it is already", Move::Above, a, c, {c, a, b}},
        {"C made topmost", Move::Topmost, c, 0, {a, b, c}},
    };
    for (const auto &step : cases) {
        SCOPED_TRACE(step.name);
        bool done = false;
        switch (step.move) {
        case Move::Below:
            done = x11::placeBelow(step.window, step.sibling);
            break;
        case Move::Above:
            done = x11::placeAbove(step.window, step.sibling);
            break;
        case Move::Topmost:
            done = x11::setTopmost(step.window, true);
            break;
        }
        EXPECT_TRUE(done);
        EXPECT_TRUE(waitUntil([&] { return ours() == step.order; }));
    }

    // Letting go of topmost moves nothing; a window cannot be stacked against itself or nothing.
    EXPECT_TRUE(x11::setTopmost(c, false));
    EXPECT_FALSE(x11::placeAbove(a, a));
    EXPECT_FALSE(x11::placeBelow(a, 0));
    EXPECT_FALSE(x11::placeAbove(0, a));
    EXPECT_FALSE(x11::setTopmost(0, true));
    EXPECT_EQ(ours(), (std::vector<x11::WindowId> {a, b, c}));

    // A chain hangs directly below the topmost window, in its order.
    EXPECT_TRUE(x11::stackBelow({a, b}, c));
    EXPECT_TRUE(waitUntil([&] { return ours() == std::vector<x11::WindowId> {b, a, c}; }));
    EXPECT_FALSE(x11::stackBelow({a}, 0));
}

// Without a display, or on the offscreen platform, nothing is found and nothing is moved; the
// offscreen platform accepts restack requests, so the stacking service runs there unchanged.
TEST(X11Windows, NothingWithoutADisplay)
{
    x11::WindowId existing = 1; // a window id that no server is asked about
    ClientWindows clients;
    if (!qEnvironmentVariableIsEmpty("DISPLAY"))
        existing = clients.open(u"Offscreen game "_s
                                + QString::number(QCoreApplication::applicationPid()));
    ASSERT_NE(existing, 0u);
    const struct
    {
        const char *name;
        QByteArray display;
        QByteArray platform;
        bool restackAccepted;
    } cases[] = {
        {"no display", {}, {}, false},
        {"offscreen platform", qgetenv("DISPLAY"), "offscreen", true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const EnvironmentVariable display("DISPLAY", QString::fromUtf8(c.display), true);
        const EnvironmentVariable platform("QT_QPA_PLATFORM", QString::fromUtf8(c.platform), true);
        EXPECT_TRUE(x11::topLevelWindows().empty());
        EXPECT_EQ(x11::findTopLevelWindow(u"game"_s), 0u);
        EXPECT_FALSE(x11::raiseAndActivate(existing));
        EXPECT_TRUE(x11::stackingOrder().empty());
        EXPECT_EQ(x11::placeAbove(existing, existing + 1), c.restackAccepted);
        EXPECT_EQ(x11::placeBelow(existing, existing + 1), c.restackAccepted);
        EXPECT_EQ(x11::setTopmost(existing, true), c.restackAccepted);
        EXPECT_EQ(x11::setTopmost(existing, false), c.restackAccepted);
        EXPECT_EQ(x11::stackBelow({existing}, existing + 1), c.restackAccepted);
    }
}
