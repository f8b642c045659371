#pragma once

#include "platform/msg/msg.h"

// Message numbers, task ids, timer ids, control ids and resource ids of the dialog toolkit.
namespace base {

using platform::UINT;

using platform::kWmCommand;
using platform::kWmForwardMsg;
using platform::kWmSize;

// WM_SIZE types.
constexpr UINT kSizeRestored = 0;
constexpr UINT kSizeMinimized = 1;
constexpr UINT kSizeMaximized = 2;

// The minimum tracking size of a dialog with a set size: its width and height plus these.
constexpr int kMinTrackExtraWidth = 4;
constexpr int kMinTrackExtraHeight = 3;

// Hit-test codes a dialog's HitTest answers.
constexpr int kHtClient = 1;
constexpr int kHtCaption = 2;
constexpr int kHtLeft = 10;
constexpr int kHtRight = 11;
constexpr int kHtTop = 12;
constexpr int kHtTopLeft = 13;
constexpr int kHtTopRight = 14;
constexpr int kHtBottom = 15;
constexpr int kHtBottomLeft = 16;
constexpr int kHtBottomRight = 17;

constexpr int kIdOk = 1;
constexpr int kBnClicked = 0;

// Messages a dialog understands.
constexpr UINT kMsgCloseDialog = 1146;     // from the stacking thread: close with result 0
constexpr UINT kMsgShowDialog = 1150;      // wParam non-zero: show, else hide
constexpr UINT kMsgLoadBegin = 2075;       // task 1041
constexpr UINT kMsgLoadEnd = 2076;         // task 1042; lParam non-zero: the page loaded
constexpr UINT kMsgLoadEndSelf = 1042;     // posted to itself after a page load ended
constexpr UINT kMsgCloseWithResult = 2174; // task 1140
constexpr UINT kMsgEndDialog = 2175;       // task 1141: the end protocol
constexpr UINT kMsgQueryHandle = 2257;     // task 1223: post 2258 to the main window
constexpr UINT kMsgRelayout = 2303;        // task 1269
constexpr UINT kMsgAfterInit = 2332;       // task 1298: wParam IDOK runs AfterInit now
constexpr UINT kMsgFirstRouted = 1034;     // range routed to the tasks first
constexpr UINT kMsgLastRouted = 2308;

// Messages to the main window (the stacking service and the delayed timers).
constexpr UINT kMsgStackAdd = 2104;    // wParam window, lParam key
constexpr UINT kMsgStackRemove = 2105; // wParam window, lParam key
constexpr UINT kMsgRestack = 2106;
constexpr UINT kMsgSetUpperWindow = 2107;   // wParam tag, lParam window
constexpr UINT kMsgClearUpperWindow = 2108; // wParam tag, lParam window
constexpr UINT kMsgAddTip = 2109;           // wParam window
constexpr UINT kMsgRemoveTip = 2110;        // wParam window
constexpr UINT kMsgSetTopDialog = 2111;     // wParam window, lParam 100
constexpr UINT kMsgEndTopDialog = 2112;     // wParam, lParam
constexpr UINT kMsgRearmTabLimit = 2151;
constexpr UINT kMsgDelayedTimer = 2154; // wParam delay ms, lParam timer id
constexpr UINT kMsgModalClosed = 2157;  // clear modal-open
constexpr UINT kMsgDialogHandle = 2258; // wParam the dialog's handle
// To the owner of a dialog: wParam the dialog object, lParam its result.
constexpr UINT kMsgOwnedDialogClosed = 2191;

constexpr platform::WParam kTopDialogTag = 100;
constexpr platform::WParam kUpperTipTag = 1073;
constexpr platform::LParam kRestackTimer = 1072;
constexpr platform::WParam kRestackDelayOnClose = 350;

// Timers.
constexpr platform::WParam kTimerAfterInit = 1298;
constexpr unsigned kAfterInitDelayMs = 200;

// Controls.
constexpr int kIdClose = 1000;
constexpr int kIdConfirm = 1002;
constexpr int kIdCancel = 1007;
constexpr int kIdCheck = 1017;

// Resources.
constexpr int kIconApp = 5;
constexpr int kTemplateTips = 249;
constexpr int kTemplatePopUpWeb = 261;
constexpr int kPngCaptionStrip = 310;
constexpr int kPngTipQuestion = 318;
constexpr int kPngTipInfo = 317;
constexpr int kPngCloseButton = 339;
constexpr int kPngTipConfirm = 304;
constexpr int kPngTipCancel = 338;
constexpr int kPngCheckConfirm = 342;
constexpr int kPngCheckCancel = 343;

// LANGUAGE lines.
constexpr int kLangTipTitle = 4;
constexpr int kLangExit = 9;
constexpr int kLangPageFailed = 17;
constexpr int kLangLoading = 18;
constexpr int kLangConfirm = 25;
constexpr int kLangCancel = 26;
constexpr int kLangLinkedRegistration = 93;
constexpr int kLangAccountInUse = 96;

// Tip messages.
constexpr UINT kMsgCloseTip = 1133;   // close with result 2
constexpr UINT kTaskHideCheckTip = 5; // message 1039: wParam 1 hides, 0 shows

// Pop-up web dialog: task ids (message - 1034) that end it, its end codes, the re-stack delay
// it asks of the main window on close.
constexpr UINT kTaskPopUpEnd = 1091;         // ends with 1
constexpr UINT kTaskPopUpPageClosing = 1092; // the page closed its window: ends with 2
constexpr int kPopUpEndTask = 1;
constexpr int kPopUpEndClosed = 2;
constexpr platform::WParam kPopUpRestackDelay = 800;
constexpr platform::WParam kTimerPageCloseWait = 1300;

// Tip end codes.
constexpr int kTipConfirm = 1;
constexpr int kTipCancel = 2;
constexpr int kTipClose = 8;

} // namespace base
