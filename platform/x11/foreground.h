#pragma once

// The foreground window of the X server, as the full-screen watch needs it. Without an X display,
// or on Qt's offscreen platform, there is none.

#include "platform/x11/windows.h"

#include <QRect>
#include <QString>

#include <optional>

namespace platform::x11 {

struct ForegroundWindow
{
    WindowId id = 0;
    // The program's own window in root coordinates: the server's device pixels, compared only
    // with the root's, so no device pixel ratio enters.
    QRect rect;
    QString title; // _NET_WM_NAME, else WM_NAME
    QString windowClass;
    bool coversScreen = false; // rect covers the whole root window
    bool isDesktop = false;    // the root window itself, or a desktop-type window
};

// The active window: _NET_ACTIVE_WINDOW under a window manager, else the top-level window that
// holds the keyboard focus (the one under the pointer while the focus follows the pointer).
// Nothing when there is no display or no window is active.
std::optional<ForegroundWindow> foregroundWindow();

// Whether the full-screen player is in front: the foreground window covers the whole screen, is
// no desktop window and not of class "WorkerW", and its title is playerTitle. False for an empty
// playerTitle.
bool fullScreenWindowActive(const QString &playerTitle);

} // namespace platform::x11
