#pragma once

#include "platform/msg/msg.h"

namespace app {

// Fills the hooks through which the browsers reach the parts above them: the pop-up web dialog,
// a page's new tab, the statistics sender and the page task's window. Called once at start-up,
// before any page is shown.
void InstallBoxHooks();

// Asks the time page for the server time on a thread of its own (at start and at exit); the
// answer is kept in the settings.
void StartServerTimeFetch(platform::Hwnd reportTo);

// The page process's own settings: a page window that ends never ends the event loop (other
// pages of the process may still run; the worker registry ends the process).
void InstallPageProcessHooks();

} // namespace app
