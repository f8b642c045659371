#pragma once

#include "platform/msg/msg.h"

#include <QRect>
#include <QString>

#include <optional>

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

} // namespace platform::windowOps
