// The foreground window and the full-screen watch: real windows of the game client stand-in, one
// of them covering the whole screen, given the focus in turn.

#include "platform/x11/foreground.h"

#include "platform/x11/windows.h"
#include "tests/platform/x11/clientwindows.h"
#include "tests/platform/x11/display.h"
#include "tests/support/environment.h"
#include "tests/support/printers.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QThread>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <vector>

#include <xcb/xcb.h>

using namespace Qt::StringLiterals;
namespace x11 = platform::x11;

namespace {

using testing_support::ClientWindows;

bool waitUntil(const std::function<bool()> &done)
{
    return testing_support::waitUntilShown(done);
}

// Gives window the keyboard focus and waits until the server reports it in front.
bool bringToFront(x11::WindowId window)
{
    return waitUntil([&] {
        x11::raiseAndActivate(window);
        const auto foreground = x11::foregroundWindow();
        return foreground && foreground->id == window;
    });
}

QRect screenRect()
{
    xcb_connection_t *c = xcb_connect(nullptr, nullptr);
    const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const QRect rect(0, 0, screen->width_in_pixels, screen->height_in_pixels);
    xcb_disconnect(c);
    return rect;
}

// Hands the keyboard focus to the root window, as when the user clicks on the bare desktop.
void focusDesktop()
{
    xcb_connection_t *c = xcb_connect(nullptr, nullptr);
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    std::free(xcb_request_check(
        c, xcb_set_input_focus_checked(c, XCB_INPUT_FOCUS_NONE, root, XCB_CURRENT_TIME)));
    xcb_disconnect(c);
}

} // namespace

TEST(Foreground, FullScreenPlayerInFrontIsSeen)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        GTEST_SKIP() << "needs an X server (scripts/test runs these under Xvfb)";
    ASSERT_TRUE(testing_support::holdDisplayOpen());
    const QString tag = QString::number(QCoreApplication::applicationPid());
    const QString playerTitle = u"Player "_s + tag;
    const QString windowedTitle = u"Windowed "_s + tag;
    ClientWindows clients;
    const x11::WindowId player = clients.open(playerTitle, {u"--fullscreen"_s});
    const x11::WindowId windowed = clients.open(windowedTitle);
    ASSERT_NE(player, 0u);
    ASSERT_NE(windowed, 0u);

    // The player covers the screen once it has taken its full size.
    ASSERT_TRUE(bringToFront(player));
    ASSERT_TRUE(waitUntil([] {
        const auto foreground = x11::foregroundWindow();
        return foreground && foreground->coversScreen;
    }));
    const auto front = x11::foregroundWindow();
    ASSERT_TRUE(front);
    EXPECT_EQ(front->id, player);
    EXPECT_EQ(front->title, playerTitle);
    EXPECT_EQ(front->windowClass, QString::fromUtf16(testing_support::kGameClientClass));
    EXPECT_EQ(front->rect, screenRect());
    EXPECT_FALSE(front->isDesktop);

    EXPECT_TRUE(x11::fullScreenWindowActive(playerTitle));
    EXPECT_FALSE(x11::fullScreenWindowActive(u"Player"_s)) << "the whole title must match";
    EXPECT_FALSE(x11::fullScreenWindowActive(QString()));

    // A window that does not cover the screen is no full-screen player, whatever its title.
    ASSERT_TRUE(bringToFront(windowed));
    const auto small = x11::foregroundWindow();
    ASSERT_TRUE(small);
    EXPECT_EQ(small->title, windowedTitle);
    EXPECT_FALSE(small->coversScreen);
    EXPECT_EQ(small->rect.size(), QSize(320, 200));
    EXPECT_FALSE(x11::fullScreenWindowActive(windowedTitle));
    EXPECT_FALSE(x11::fullScreenWindowActive(playerTitle)) << "the player is not in front";

    // The bare desktop covers the screen but is no program's window.
    focusDesktop();
    const auto desktop = x11::foregroundWindow();
    ASSERT_TRUE(desktop);
    EXPECT_TRUE(desktop->isDesktop);
    EXPECT_FALSE(x11::fullScreenWindowActive(playerTitle));
}

TEST(Foreground, NoneOnTheOffscreenPlatform)
{
    EnvironmentVariable platform("QT_QPA_PLATFORM", u"offscreen"_s);
    EXPECT_EQ(x11::foregroundWindow(), std::nullopt);
    EXPECT_FALSE(x11::fullScreenWindowActive(u"Player"_s));
}
