#pragma once

#include "platform/msg/msg.h"

// Task ids, messages and timers of the page window (CDlgMainPage) and its task CTaskPageOther.
// A task id n travels as window message n + 1034.
namespace ui::page_ids {

using platform::LParam;
using platform::UINT;
using platform::WParam;

// task::CTaskPageOther: the page window's own operations.
constexpr UINT kTaskSendAddress = 1152;       // 2186: current address to the main window
constexpr UINT kTaskMarkEmbedded = 1153;      // 2187: embedded in a framed main window
constexpr UINT kTaskNavigateStored = 1154;    // 2188: load the stored address again
constexpr UINT kTaskShowHide = 1155;          // 2189: wParam 5 shows, anything else hides
constexpr UINT kTaskPlace = 1156;             // 2190: wParam framed, lParam show
constexpr UINT kTaskOwnedDialogClosed = 1157; // 2191: wParam the dialog, lParam its result
constexpr UINT kTaskMute = 1158;              // 2192: wParam 1 mutes, 0 unmutes
constexpr UINT kTaskApplyTitle = 1159;        // 2193
constexpr UINT kTaskReload = 1160;            // 2194: wParam 1151 also checks the reload
constexpr UINT kTaskShowBehindMain = 1161;    // 2195
constexpr UINT kFirstPageTask = kTaskSendAddress;
constexpr UINT kLastPageTask = kTaskShowBehindMain;

// task::CTaskPageChgUrl: a new address from the main window.
constexpr UINT kTaskLoadAddress = 1267;
constexpr UINT kTaskNewAddress = 1268;

// Copy-data id of the current address sent to the main window.
constexpr WParam kCopyDataAddress = 1152;
// Copy-data id of the page's title sent to the main window (its tab shows it).
constexpr WParam kCopyDataTitle = 1159;
// The page closed its own window (window.close, or the Chromium library's close notice).
constexpr UINT kTaskPageClosing = 1092;

// Messages to the main window.
constexpr UINT kMsgShowPrevious = 2123;    // a page closed by itself: show the tab before it
constexpr UINT kMsgRegisterPage = 2144;    // wParam page window, lParam tab id
constexpr UINT kMsgRegisterBrowser = 2145; // wParam browser window, lParam tab id
constexpr UINT kMsgSelectTab = 2146;       // wParam tab id, lParam 1 = close it first
constexpr UINT kMsgScreenshot = 2137;
constexpr UINT kMsgActivateMain = 2160;
constexpr UINT kMsgPageDisplaySuppressed = 2304; // answer non-zero: keep the pages hidden
constexpr UINT kMsgPageStarting = 2305;          // answer 0: the new page shows itself at once
// To the page window itself: a click near its right edge.
constexpr UINT kMsgRightEdgeClick = 2198;
// Sent by owned dialogs' tasks in answer to 2191, by dialog template.
constexpr int kTemplateMultiOpen = 251;
constexpr int kTemplateMultiOpenList = 250;
constexpr int kTemplateLogin = 269;
constexpr int kTemplateServerList = 262;
constexpr UINT kMsgMultiOpenClosed = 2242;
constexpr UINT kMsgMultiOpenListClosed = 2243;
constexpr UINT kMsgLoginClosed = 2212;
constexpr UINT kMsgServerListClosed = 2229;

// The stacking layer of page windows, level 0 (key 0x40000).
constexpr int kStackLayer = 4;
constexpr int kStackLevel = 0;

// Show code that shows the page (SW_SHOW).
constexpr WParam kShowCode = 5;
// The reload with a check, and its timer.
constexpr WParam kReloadCheck = 1151;
constexpr UINT kTimerReloadCheck = 1151;
constexpr unsigned kReloadCheckMs = 400;
constexpr UINT kTimerShowBehindMain = 101;
constexpr unsigned kShowBehindMainMs = 50;
// How often the page looks whether its main window still exists (no message may arrive).
constexpr UINT kTimerMainWindowWatch = 1402;
constexpr unsigned kMainWindowWatchMs = 500;

// Placing over a framed main window: its window rectangle less these insets.
constexpr int kFramedInsetSide = 2;
constexpr int kFramedInsetTop = 84;
// A click this close to the right edge is also told to the page itself.
constexpr int kRightEdgeBand = 20;

// The page window's dialog template.
constexpr int kTemplateMainPage = 130;

} // namespace ui::page_ids
