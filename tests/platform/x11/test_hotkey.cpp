// The global hot key: real key presses on the X server reach the callback, with or without the
// lock keys on, and a key that another client holds is not ours until it lets go.

#include "platform/x11/hotkey.h"

#include "tests/platform/x11/display.h"
#include "tests/support/environment.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QProcess>
#include <QStringList>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>

#include <xcb/xcb.h>

using namespace Qt::StringLiterals;
namespace x11 = platform::x11;

namespace {

constexpr std::uint32_t kKeyF10 = 0xffc7;

// Runs the event loop until done holds; the deadline guards against hangs only.
bool processEventsUntil(const std::function<bool()> &done)
{
    const QDeadlineTimer deadline(60000);
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    return done();
}

bool pressKeys(const QStringList &keys)
{
    QProcess tool;
    tool.start(u"xdotool"_s, QStringList {u"key"_s} + keys);
    return tool.waitForFinished(10000) && tool.exitCode() == 0;
}

// Another program on the display that takes F9 (without modifiers) for itself.
class OtherClient final
{
public:
    OtherClient()
        : m_connection(xcb_connect(nullptr, nullptr))
    {
        const xcb_setup_t *setup = xcb_get_setup(m_connection);
        m_root = xcb_setup_roots_iterator(setup).data->root;
        const auto count = static_cast<std::uint8_t>(setup->max_keycode - setup->min_keycode + 1);
        xcb_generic_error_t *error = nullptr;
        xcb_get_keyboard_mapping_reply_t *map = xcb_get_keyboard_mapping_reply(
            m_connection, xcb_get_keyboard_mapping(m_connection, setup->min_keycode, count),
            &error);
        if (!map) {
            ADD_FAILURE() << "no keyboard map: connection error "
                          << xcb_connection_has_error(m_connection) << " X error "
                          << (error ? error->error_code : 0);
            std::free(error);
            return;
        }
        const xcb_keysym_t *symbols = xcb_get_keyboard_mapping_keysyms(map);
        for (int i = 0; i < xcb_get_keyboard_mapping_keysyms_length(map) && m_key == 0; ++i) {
            if (symbols[i] == x11::kKeyF9)
                m_key
                    = static_cast<xcb_keycode_t>(setup->min_keycode + i / map->keysyms_per_keycode);
        }
        std::free(map);
    }
    ~OtherClient() { xcb_disconnect(m_connection); }
    OtherClient(const OtherClient &) = delete;
    OtherClient &operator=(const OtherClient &) = delete;

    bool grab()
    {
        xcb_generic_error_t *error
            = xcb_request_check(m_connection,
                                xcb_grab_key_checked(m_connection, 1, m_root, 0, m_key,
                                                     XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
        std::free(error);
        return error == nullptr;
    }
    void release()
    {
        xcb_ungrab_key(m_connection, m_key, m_root, 0);
        // A round trip: the server has handled the ungrab when the reply comes.
        std::free(
            xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr));
    }

private:
    xcb_connection_t *m_connection;
    xcb_window_t m_root = 0;
    xcb_keycode_t m_key = 0;
};

#define SKIP_WITHOUT_DISPLAY() \
    if (qEnvironmentVariableIsEmpty("DISPLAY")) \
        GTEST_SKIP() << "needs an X server (scripts/test runs these under Xvfb)"; \
    ASSERT_TRUE(testing_support::holdDisplayOpen())

} // namespace

TEST(GlobalHotkey, PressesReachTheCallbackWhateverTheLockKeys)
{
    SKIP_WITHOUT_DISPLAY();
    int presses = 0;
    x11::GlobalHotkey hotkey([&] { ++presses; });
    ASSERT_TRUE(hotkey.grab());
    EXPECT_TRUE(hotkey.isGrabbed());

    // The lock keys are toggled back off by their second press.
    const QStringList sequences[] = {
        {u"F9"_s},
        {u"Caps_Lock"_s, u"F9"_s, u"Caps_Lock"_s},
        {u"Num_Lock"_s, u"F9"_s, u"Num_Lock"_s},
        {u"Caps_Lock"_s, u"Num_Lock"_s, u"F9"_s, u"Num_Lock"_s, u"Caps_Lock"_s},
    };
    int expected = 0;
    for (const QStringList &keys : sequences) {
        ASSERT_TRUE(pressKeys(keys));
        ++expected;
        EXPECT_TRUE(processEventsUntil([&] { return presses >= expected; }))
            << keys.join(u' ').toStdString();
    }
    // Shift+F9 is another key, left to other programs: by the time a later F10 arrived it has
    // not been counted.
    bool sentinel = false;
    x11::GlobalHotkey f10([&] { sentinel = true; }, kKeyF10);
    ASSERT_TRUE(f10.grab());
    ASSERT_TRUE(pressKeys({u"shift+F9"_s, u"F10"_s}));
    EXPECT_TRUE(processEventsUntil([&] { return sentinel; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(presses, expected);

    // Let go: another program can take it now.
    hotkey.release();
    EXPECT_FALSE(hotkey.isGrabbed());
    OtherClient other;
    EXPECT_TRUE(other.grab());
}

TEST(GlobalHotkey, HeldByAnotherProgramUntilItLetsGo)
{
    SKIP_WITHOUT_DISPLAY();
    OtherClient other;
    ASSERT_TRUE(other.grab());
    {
        x11::GlobalHotkey hotkey([] {});
        EXPECT_FALSE(hotkey.grab());
        EXPECT_FALSE(hotkey.isGrabbed());
        other.release();
        EXPECT_TRUE(hotkey.grab());
        EXPECT_FALSE(other.grab()) << "the key is ours now";
    }
    EXPECT_TRUE(other.grab()) << "a destroyed hot key lets the key go";
}

TEST(GlobalHotkey, CallbackMayDestroyTheHotkey)
{
    SKIP_WITHOUT_DISPLAY();
    bool pressed = false;
    std::unique_ptr<x11::GlobalHotkey> hotkey;
    hotkey = std::make_unique<x11::GlobalHotkey>([&] {
        pressed = true;
        hotkey.reset();
    });
    ASSERT_TRUE(hotkey->grab());
    ASSERT_TRUE(pressKeys({u"F9"_s, u"F9"_s}));
    EXPECT_TRUE(processEventsUntil([&] { return pressed; }));
    EXPECT_EQ(hotkey, nullptr);
    OtherClient other;
    EXPECT_TRUE(other.grab());
}

TEST(GlobalHotkey, NoGrabOnTheOffscreenPlatform)
{
    EnvironmentVariable platform("QT_QPA_PLATFORM", u"offscreen"_s);
    x11::GlobalHotkey hotkey([] {});
    EXPECT_FALSE(hotkey.grab());
    EXPECT_FALSE(hotkey.isGrabbed());
}
