#pragma once

// Top-level windows on the X server, ours and other programs': finding them by class and title,
// bringing one to the front, and restacking them against each other. Without an X display nothing
// is found and nothing is moved; on Qt's offscreen platform nothing is found either, and restack
// requests are accepted and do nothing, so the stacking service runs there unchanged.

#include <QString>

#include <cstdint>
#include <vector>

namespace platform::x11 {

using WindowId = std::uint32_t;

// Whether this process runs on Qt's offscreen (or minimal) platform, which has no X windows.
bool offscreen();

struct TopLevelWindow
{
    WindowId id = 0;
    QString title; // _NET_WM_NAME, else WM_NAME
};

// The top-level windows whose WM_CLASS class is windowClass (any class when it is empty), the
// topmost first.
std::vector<TopLevelWindow> topLevelWindows(const QString &windowClass = {});

// The topmost top-level window of windowClass whose title contains titlePart; 0 when none.
WindowId findTopLevelWindow(const QString &titlePart, const QString &windowClass = {});

// Raises window above every other and gives it the keyboard focus; under a window manager it is
// also asked to activate the window (which restores a minimised one). False when there is no
// display or the server refused.
bool raiseAndActivate(WindowId window);

// The mapped top-level windows, the bottom one first. Under a window manager these are the
// programs' own windows, not the frames it puts around them.
std::vector<WindowId> stackingOrder();

// Restacks window directly above or below sibling, another top-level window. Under a window
// manager it is asked to do so, and may decline; false when there is no display or the server
// refused.
bool placeAbove(WindowId window, WindowId sibling);
bool placeBelow(WindowId window, WindowId sibling);
// Stacks windows (the topmost first) directly below one another, the first directly below
// topmost, a window kept above the others. A window manager keeps those in a layer of their own
// and may not stack against a sibling at all, so under one the windows are raised, the last
// first, to the top of the normal windows, which is the same place. False when a request could
// not be made.
bool stackBelow(const std::vector<WindowId> &windows, WindowId topmost);

// Keeps window above the others (on) or lets it go (off). Under a window manager this is its
// "above" state; without one the window is only raised now, and a later window may cover it.
bool setTopmost(WindowId window, bool on);

} // namespace platform::x11
