// The framed box read right to left (an Arabic start) under a window manager, which is what
// maximises a window: the window buttons sit mirrored at the left edge and work there, and a
// maximised box stays maximised, its page filling it, through the boss key. The program brings
// its own X server with openbox on it.
#include "box/core/appids.h"
#include "box/core/stringtable.h"
#include "box/ui/uiids.h"

#include "tests/support/boxsession.h"
#include "tests/support/windowmanager.h"

#include <QGuiApplication>
#include <QScreen>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using testing_support::BoxSession;
using testing_support::viewable;
using testing_support::viewableRect;
using testing_support::waitUntil;
using testing_support::xdotool;

namespace {

// A window button of the framed main window: 28 x 23, 2 px from the top, margin px from the
// edge the buttons sit on.
QPoint buttonCentre(const QRect &window, int margin)
{
    return window.topLeft() + QPoint(margin + 14, 2 + 11);
}

int click(QPoint at)
{
    return xdotool({u"mousemove"_s, u"--sync"_s, QString::number(at.x()), QString::number(at.y()),
                    u"click"_s, u"1"_s});
}

TEST(MainWindowUnderWindowManager, RightToLeftButtonsWorkAndTheBossKeyKeepsTheBoxMaximised)
{
    if (!testing_support::underWindowManager())
        GTEST_SKIP() << testing_support::windowManagerSkipReason().toStdString();
    BoxSession box {QStringLiteral(KORVATH_PATH)};
    ASSERT_TRUE(box.ready());
    ASSERT_TRUE(box.start({u"--boxtype=pushversion"_s, u"--lg=ar"_s}));
    const platform::Hwnd main = box.waitMainWindow(app::loadString(app::kStrTitle));
    ASSERT_NE(main, 0);
    const auto home = box.waitPageShown(ui::kHomeTabId);
    ASSERT_TRUE(home);
    // The manager places a window it maps by its own rules; the page ends up over the main window
    // all the same.
    std::optional<QRect> normal;
    ASSERT_TRUE(waitUntil([&] {
        normal = viewableRect(main);
        return normal && viewableRect(home->hwnd) == normal->adjusted(2, 84, -2, -2);
    }));
    EXPECT_EQ(normal->size(), QSize(ui::kMainWidth, ui::kMainHeight));

    // Maximise: 32 px from the left edge (from the right when reading left to right).
    ASSERT_EQ(click(buttonCentre(*normal, 32)), 0);
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    ASSERT_TRUE(waitUntil([&] { return viewableRect(main) == screen; })) << "maximised";
    EXPECT_TRUE(
        waitUntil([&] { return viewableRect(home->hwnd) == screen.adjusted(2, 84, -2, -2); }));

    ASSERT_EQ(xdotool({u"key"_s, u"F9"_s}), 0);
    ASSERT_TRUE(waitUntil([&] { return !viewable(main) && !viewable(home->hwnd); }));
    ASSERT_EQ(xdotool({u"key"_s, u"F9"_s}), 0);
    ASSERT_TRUE(waitUntil([&] { return viewable(main) && viewable(home->hwnd); }));
    EXPECT_TRUE(waitUntil([&] { return viewableRect(main) == screen; })) << "still maximised";
    EXPECT_TRUE(
        waitUntil([&] { return viewableRect(home->hwnd) == screen.adjusted(2, 84, -2, -2); }));

    // Close: 2 px from the left edge; the box ends with its pages.
    ASSERT_EQ(click(buttonCentre(screen, 2)), 0);
    EXPECT_TRUE(box.process().waitForFinished(30000)) << "the close button ended the box";
    EXPECT_TRUE(waitUntil([&] { return box.pages().empty(); }));
}

} // namespace

namespace testing_support {

WindowManagerSetup windowManagerSetup()
{
    return {};
}

} // namespace testing_support
