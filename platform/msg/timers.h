#pragma once

#include "platform/msg/msg.h"

#include <cstdint>
#include <functional>

namespace platform {

using TimerId = std::uintptr_t;

// WM_TIMER with wParam = id to a window of this process every ms milliseconds, until killed or
// the window ends. Setting an id again restarts it. Returns id, or 0 when the window is not ours.
TimerId setTimer(Hwnd hwnd, TimerId id, unsigned ms);
bool killTimer(Hwnd hwnd, TimerId id);

// A timer without a window: calls fn with its id on the GUI thread every ms milliseconds.
// Returns the new timer's id (never 0), or 0 without a Qt application.
TimerId setTimer(unsigned ms, std::function<void(TimerId)> fn);
bool killTimer(TimerId id);

} // namespace platform
