#pragma once

#include "platform/msg/msg.h"

#include <QRect>
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

// Operations on any window handle, of this process or another. On a window of another process
// they are carried to its owner; a handle that names no window gives false, empty or nothing.
namespace platform::windowOps {

bool exists(Hwnd hwnd);
bool isVisible(Hwnd hwnd);
bool isMinimized(Hwnd hwnd);
bool isEnabled(Hwnd hwnd);
std::optional<QRect> rect(Hwnd hwnd);
QString text(Hwnd hwnd);
// A show code (kSw...); returns whether the window was visible before.
bool show(Hwnd hwnd, int showCode);
// Returns whether the window was disabled before.
bool enable(Hwnd hwnd, bool enable);
bool setText(Hwnd hwnd, const QString &text);
bool destroy(Hwnd hwnd);
// Gives the window the keyboard focus.
bool focus(Hwnd hwnd);

// Stacking, on the X windows the owners publish. On Qt's offscreen platform every request is
// accepted and nothing is done.
//
// The X window of a window; 0 when it has none (yet) or the handle names no window.
std::uint64_t nativeId(Hwnd hwnd);
// Restacks hwnd directly below insertAfter; false when either has no X window or the server (or
// the window manager) could not be asked.
bool placeBelow(Hwnd hwnd, Hwnd insertAfter);
// Stacks windows (the topmost first) directly below one another, the first directly below
// topmost, a window kept above the others (see setTopmost). False when one has no X window or a
// request could not be made.
bool stackBelow(const std::vector<Hwnd> &windows, Hwnd topmost);
// Keeps the window above the others, or lets it go.
bool setTopmost(Hwnd hwnd, bool on);
// Whether window lies somewhere below reference in the real stacking order; false when either is
// not on screen.
bool isBelow(Hwnd window, Hwnd reference);

} // namespace platform::windowOps
