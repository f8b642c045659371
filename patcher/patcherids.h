#pragma once

// Numbers of the patcher's application: resources, controls, messages, timers and the fixed
// values of its window and pipeline.

#include <chrono>
#include <cstddef>
#include <cstdint>

namespace patcher {

// Resources and controls of the main dialog.
inline constexpr int kBitmapShape = 153; // 434 x 292, magenta outside the outline
inline constexpr int kIconMain = 128;
inline constexpr int kStringAboutEntry = 102; // the system menu's About entry
inline constexpr int kStaticPageArea = 1000;
inline constexpr int kButtonTestProgress = 1002;
inline constexpr int kStaticServerChoicePage = 1003;
inline constexpr int kSysCommandAbout = 16;

// The page area of the main dialog and the test button beside it (outside the shaped window).
inline constexpr int kPageAreaX = -2;
inline constexpr int kPageAreaY = 0;
inline constexpr int kPageAreaWidth = 435;
inline constexpr int kPageAreaHeight = 292;
inline constexpr int kTestButtonX = 435;
inline constexpr int kTestButtonY = 292;
inline constexpr int kTestButtonWidth = 70;
inline constexpr int kTestButtonHeight = 14;
// A page view's browser overlaps the view by a client edge on every side.
inline constexpr int kClientEdge = 2;

// The server-choice dialog, 519 x 330 dialog units at 8 points.
inline constexpr int kServerChoiceWidth = 778;
inline constexpr int kServerChoiceHeight = 536;

// Window shape and behaviour.
inline constexpr std::uint32_t kShapeKeyColour = 0xFF00FF;
inline constexpr std::uint32_t kShapeTolerance = 0x101010;
// Runs collected before they are merged into the region.
inline constexpr int kRegionBatchRuns = 2000;
inline constexpr int kCaptionBandHeight = 105;

// WM_USER + 1: the download percentage to the main dialog.
inline constexpr unsigned kWmShowProgress = 0x401;
// Timer 1 of the main dialog: the download watchdog.
inline constexpr int kTimerWatchdog = 1;
inline constexpr int kWatchdogIntervalMs = 1000;
// Watchdog ticks without a new byte before the slow-download question.
inline constexpr int kStallTicks = 20;

// RequestExit: a close within this many seconds of the check start is ignored while a download
// runs.
inline constexpr std::int64_t kExitGuardSeconds = 120;
// The install root counts as a first start unless it is older than this.
inline constexpr std::int64_t kFirstStartAgeSeconds = 60;

// The hall message of the exit routine.
inline constexpr char kExitHallMessage[] = "DezoDEziv";
inline constexpr int kExitHallMessageType = 1;

// WobbleWnd: 50 moves, 50 ms apart, each up to 20 pixels either way.
inline constexpr int kWobbleMoves = 50;
inline constexpr int kWobbleIntervalMs = 50;
inline constexpr int kWobbleRange = 40;

// Working buffers of the page calls (characters of the narrow argument).
inline constexpr int kStartGameArgumentLimit = 2000;
inline constexpr int kOpenUrlArgumentLimit = 2000;
inline constexpr int kMoveWndArgumentLimit = 200;

// StartGame: fields of the start text and the start parameters kept from them.
inline constexpr int kStartFields = 10;
inline constexpr int kStartParameters = 9;
inline constexpr int kParamGameArguments = 0;
inline constexpr int kParamVersion = 1;
inline constexpr int kParamHost1 = 2;
inline constexpr int kParamHost2 = 3;
inline constexpr int kParamReportHost = 4;
inline constexpr int kParamReportPort = 5;
inline constexpr int kParamReportSwitch = 6;
inline constexpr int kParamCloseGuard = 7;
inline constexpr int kParamPlayerId = 8;

// The patch page's first document must have loaded within this time: the browser waits for ever
// on a host that sent the page's head and then nothing, and the patcher stays hidden until the
// page check.
inline constexpr std::chrono::seconds kPageLoadTime {60};

// Download of the version archive.
inline constexpr std::chrono::milliseconds kConnectTimeout {20000};
inline constexpr std::size_t kReadChunk = 10240;
inline constexpr int kNoPercentYet = -10000;
// Watchdog ticks in which a host sent no byte at all before its transfer counts as failed, so
// a silent server cannot hold the check for ever (it is never called slow).
inline constexpr int kSilentTicks = 60;
// The transfer's own limit for moving no byte: only a backstop for a watchdog that does not
// tick, as the watchdog decides long before.
inline constexpr std::chrono::seconds kTransferBackstop {600};

// Load report codes.
inline constexpr int kReportDownloadStarted = 20;
inline constexpr int kReportDownloadFinished = 100;

// The patch page's script function and marker.
inline constexpr char kProgressFunction[] = "progressvalue1";
inline constexpr char kPageMarker[] = "htmlcheck";
inline constexpr char kPatchPagePath[] = "/interface/qtz/patcher_qtz.aspx";

// Context-menu modes of the page view.
inline constexpr int kContextMenuNone = 0;
inline constexpr int kContextMenuAll = 1;
inline constexpr int kContextMenuSelectionAndControls = 2;
inline constexpr int kContextMenuSelectionOnly = 3;

} // namespace patcher
