#include "platform/x11/hotkey.h"

#include "platform/log.h"
#include "platform/x11/connection_p.h"

#include <QSocketNotifier>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <memory>
#include <vector>

#include <xcb/xcb.h>

namespace platform::x11 {
namespace {

constexpr std::uint32_t kKeyNumLock = 0xff7f;
// The modifier most keyboard maps put Num Lock on, when the map names none.
constexpr std::uint16_t kDefaultNumLockMask = XCB_MOD_MASK_2;

struct FreeReply
{
    void operator()(void *reply) const { std::free(reply); }
};
template <typename T>
using Reply = std::unique_ptr<T, FreeReply>;

// The keys that carry symbol, by the server's keyboard map.
std::vector<xcb_keycode_t> keycodesOf(xcb_connection_t *c, std::uint32_t symbol)
{
    const xcb_setup_t *setup = xcb_get_setup(c);
    const auto count = static_cast<std::uint8_t>(setup->max_keycode - setup->min_keycode + 1);
    const Reply<xcb_get_keyboard_mapping_reply_t> map(xcb_get_keyboard_mapping_reply(
        c, xcb_get_keyboard_mapping(c, setup->min_keycode, count), nullptr));
    std::vector<xcb_keycode_t> keys;
    if (!map || map->keysyms_per_keycode == 0)
        return keys;
    const xcb_keysym_t *symbols = xcb_get_keyboard_mapping_keysyms(map.get());
    const int length = xcb_get_keyboard_mapping_keysyms_length(map.get());
    for (int i = 0; i < length; ++i) {
        if (symbols[i] == symbol)
            keys.push_back(
                static_cast<xcb_keycode_t>(setup->min_keycode + i / map->keysyms_per_keycode));
    }
    return keys;
}

// The modifier bit that Num Lock sets, so that the key also counts while Num Lock is on.
std::uint16_t numLockMask(xcb_connection_t *c)
{
    const std::vector<xcb_keycode_t> numLock = keycodesOf(c, kKeyNumLock);
    const Reply<xcb_get_modifier_mapping_reply_t> map(
        xcb_get_modifier_mapping_reply(c, xcb_get_modifier_mapping(c), nullptr));
    if (numLock.empty() || !map)
        return kDefaultNumLockMask;
    const xcb_keycode_t *keys = xcb_get_modifier_mapping_keycodes(map.get());
    const int perModifier = map->keycodes_per_modifier;
    for (int modifier = 0; modifier < 8; ++modifier) {
        for (int i = 0; i < perModifier; ++i) {
            const xcb_keycode_t key = keys[modifier * perModifier + i];
            if (key != 0 && std::find(numLock.begin(), numLock.end(), key) != numLock.end())
                return static_cast<std::uint16_t>(1u << modifier);
        }
    }
    return kDefaultNumLockMask;
}

} // namespace

struct GlobalHotkey::State
{
    std::function<void()> onPressed;
    std::uint32_t keySymbol = 0;
    std::unique_ptr<detail::Connection> connection;
    std::unique_ptr<QSocketNotifier> notifier;
    xcb_keycode_t keycode = 0;
    std::array<std::uint16_t, 4> masks {};
    // Lets a callback that destroys the hot key stop the event loop below.
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);

    // The press being handled may be what lets the key go; the notifier is then inside its own
    // signal, so it is deleted only once control is back in the event loop.
    void dropNotifier()
    {
        if (QSocketNotifier *n = notifier.release()) {
            n->setEnabled(false);
            QObject::disconnect(n, nullptr, nullptr, nullptr);
            n->deleteLater();
        }
    }

    void ungrabAll()
    {
        xcb_connection_t *c = connection->get();
        for (const std::uint16_t mask : masks)
            xcb_ungrab_key(c, keycode, connection->root(), mask);
        xcb_flush(c);
    }

    // Takes every event off the connection; calls back for each press of our key.
    void readEvents()
    {
        const std::weak_ptr<bool> stillAlive = alive;
        while (connection) {
            xcb_connection_t *c = connection->get();
            if (xcb_connection_has_error(c)) {
                qCDebug(lcPlatform) << "hot key connection to the X server broke";
                dropNotifier();
                connection.reset();
                return;
            }
            const Reply<xcb_generic_event_t> event(xcb_poll_for_event(c));
            if (!event)
                return;
            if ((event->response_type & 0x7f) != XCB_KEY_PRESS)
                continue;
            const auto *press = reinterpret_cast<const xcb_key_press_event_t *>(event.get());
            if (press->detail != keycode || press->root != connection->root())
                continue;
            onPressed();
            if (stillAlive.expired())
                return;
        }
    }
};

GlobalHotkey::GlobalHotkey(std::function<void()> onPressed, std::uint32_t keySymbol)
    : m_state(std::make_unique<State>())
{
    m_state->onPressed = std::move(onPressed);
    m_state->keySymbol = keySymbol;
}

GlobalHotkey::~GlobalHotkey()
{
    release();
}

bool GlobalHotkey::grab()
{
    State &s = *m_state;
    if (s.connection)
        return true;
    auto connection = std::make_unique<detail::Connection>();
    if (!*connection)
        return false;
    xcb_connection_t *c = connection->get();
    const std::vector<xcb_keycode_t> keys = keycodesOf(c, s.keySymbol);
    if (keys.empty()) {
        qCDebug(lcPlatform) << "no key for hot key symbol" << Qt::hex << s.keySymbol;
        return false;
    }
    const std::uint16_t numLock = numLockMask(c);
    s.keycode = keys.front();
    s.masks
        = {0, XCB_MOD_MASK_LOCK, numLock, static_cast<std::uint16_t>(XCB_MOD_MASK_LOCK | numLock)};

    // The server refuses a grab that another client holds (BadAccess); only checked requests
    // tell.
    std::array<xcb_void_cookie_t, 4> cookies {};
    for (std::size_t i = 0; i < s.masks.size(); ++i) {
        cookies[i] = xcb_grab_key_checked(c, 1, connection->root(), s.masks[i], s.keycode,
                                          XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
    }
    bool refused = false;
    for (const xcb_void_cookie_t cookie : cookies) {
        const Reply<xcb_generic_error_t> error(xcb_request_check(c, cookie));
        if (error) {
            qCDebug(lcPlatform) << "hot key taken by another program, error" << error->error_code;
            refused = true;
        }
    }
    s.connection = std::move(connection);
    if (refused) {
        // Some variants may have been ours; the whole key goes back.
        s.ungrabAll();
        s.connection.reset();
        return false;
    }
    s.notifier
        = std::make_unique<QSocketNotifier>(xcb_get_file_descriptor(c), QSocketNotifier::Read);
    State *state = m_state.get();
    QObject::connect(s.notifier.get(), &QSocketNotifier::activated, s.notifier.get(),
                     [state] { state->readEvents(); });
    // The checks above may have read events already; the notifier only sees new data.
    s.readEvents();
    return s.connection != nullptr;
}

void GlobalHotkey::release()
{
    State &s = *m_state;
    if (!s.connection)
        return;
    s.dropNotifier();
    s.ungrabAll();
    s.connection.reset();
}

bool GlobalHotkey::isGrabbed() const
{
    return m_state->connection != nullptr;
}

} // namespace platform::x11
