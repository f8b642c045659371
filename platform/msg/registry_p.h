#pragma once

// The window table of this process: handle -> window. Internal to the message layer.

#include "platform/msg/msg.h"

#include <vector>

namespace platform {
class MessageWindow;
}

namespace platform::msg::detail {

Hwnd registerWindow(MessageWindow *window);
// Removes the entry when it still belongs to window.
void unregisterWindow(Hwnd hwnd, const MessageWindow *window);
// The window, or null. Call on the GUI thread (windows are destroyed there).
MessageWindow *findWindow(Hwnd hwnd);
std::vector<Hwnd> topLevelWindows();
std::vector<Hwnd> allWindows();
// The random generation of this process's handles.
int handleGeneration();

// Timers of a window end with it.
void killWindowTimers(Hwnd hwnd);

} // namespace platform::msg::detail
