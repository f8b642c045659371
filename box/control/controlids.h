#pragma once

#include "platform/msg/msg.h"

// Message numbers, timer ids, styles and image ids of the custom controls.
namespace control {

using platform::LParam;
using platform::UINT;
using platform::WParam;

// Notifications to the parent or owner window.
using platform::kWmCommand;
constexpr UINT kBnClicked = 0;
// A menu choice carries notification code 1 in the high word of wParam.
constexpr WParam kMenuCommandFlag = 0x10000;

// Asked of the menu's owner (the main window, task 1272): the window the menu belongs to (0: none).
constexpr UINT kMsgMenuParent = 2306;

// Tab requests to the tab bar's owner: wParam the tab id, lParam what to do.
constexpr UINT kMsgTabRequest = 2146;
constexpr LParam kTabSelect = 0;
constexpr LParam kTabClose = 1;
// Delayed main-window timer request: wParam the delay, lParam the timer id (1072: re-stack).
constexpr UINT kMsgDelayedTimer = 2154;
constexpr WParam kTabRestackDelayMs = 50;
constexpr LParam kTimerRestack = 1072;

// Control id of every tab button.
constexpr int kTabButtonControlId = 1303;

// Extended button styles; set-up leaves only the hover mode.
constexpr unsigned kStyleHover = 0x01;
constexpr unsigned kStyleAuto3dSingle = 0x02;
constexpr unsigned kStyleAuto3dDouble = 0x04;
constexpr unsigned kStyleAutoSize = 0x08;

// Tab state bits.
constexpr unsigned kTabStateHome = 0x01;

// Timers (ids local to each control) and their periods.
constexpr int kTabHoverTimer = 1;
constexpr int kTabHoverTimerMs = 10;
constexpr int kMenuHoverTimer = 1;
constexpr int kMenuHoverTimerMs = 30;
constexpr int kMenuTopmostTimer = 2;
constexpr int kMenuTopmostTimerMs = 100;

// PNG resources of the tab button.
constexpr int kImageTabBackground = 228;
constexpr int kImageTabBackgroundSelected = 230;
constexpr int kImageTabCloseSelected = 302;
constexpr int kImageTabClose = 303;
constexpr int kTabCloseBoxSize = 16;

// Menu geometry.
constexpr int kMenuItemHeight = 25;
constexpr int kMenuItemWidth = 300;
constexpr int kMenuMinWidth = 148;
constexpr int kMenuMaxWidth = 300;
constexpr int kMenuTextLeft = 23;
constexpr int kMenuTextMargin = 33;

} // namespace control
