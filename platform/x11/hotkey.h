#pragma once

// A global hot key: a key that reaches this program whichever window has the focus, as the boss
// key F9 does. It is a passive grab of the key on the X server's root window, held on a
// connection of its own.

#include <cstdint>
#include <functional>
#include <memory>

namespace platform::x11 {

// The X key symbol of F9.
inline constexpr std::uint32_t kKeyF9 = 0xffc6;

class GlobalHotkey final
{
public:
    // Create, grab and release on the GUI thread; onPressed runs there, once for every press of
    // the key (a held key repeats). It may destroy the hot key.
    explicit GlobalHotkey(std::function<void()> onPressed, std::uint32_t keySymbol = kKeyF9);
    ~GlobalHotkey(); // releases the key
    GlobalHotkey(const GlobalHotkey &) = delete;
    GlobalHotkey &operator=(const GlobalHotkey &) = delete;

    // Takes the key without modifiers (also while Caps Lock or Num Lock is on). True when it is
    // held afterwards; false when another program holds it (try again later), the keyboard has
    // no such key, or there is no display or the program runs on Qt's offscreen platform.
    bool grab();
    // Lets the key go; nothing when it is not held.
    void release();
    bool isGrabbed() const;

private:
    struct State;
    std::unique_ptr<State> m_state;
};

} // namespace platform::x11
