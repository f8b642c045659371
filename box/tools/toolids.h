#pragma once

#include "box/task/taskmessage.h"

#include "platform/msg/msg.h"

// Task ids, messages, controls and LANGUAGE lines of the machine tools: the companion tool, its
// download dialog, the memory speed-up and the repair dialog.
namespace tools {

using platform::UINT;

// task::CTaskZq_Doctor_Speed.
constexpr UINT kTaskToolRequest = 1246;      // wParam the command code
constexpr UINT kTaskOfferDownload = 1247;    // wParam the command code
constexpr UINT kTaskCleanUpInstaller = 1248; // wParam a window, lParam the installer number
constexpr UINT kTaskInstall = 1249;          // wParam a window, lParam the installer number
constexpr UINT kTaskBringBack = 1250;        // wParam the command code
constexpr UINT kTaskInstallDone = 1251;
constexpr UINT kTaskRunTool = 1252; // wParam the command code
constexpr UINT kTaskInstallVisible = 1253;
constexpr UINT kFirstToolTask = kTaskToolRequest;
constexpr UINT kLastToolTask = kTaskInstallVisible;

// The main window's speed-up result (task::CTaskMainUIOther): wParam the gain in percent.
constexpr UINT kTaskSpeedUpResult = 1097;
// The repair dialog's "repair done" message.
constexpr UINT kMsgRepairDone = 2103;

// The companion tool's command codes.
enum class ToolCommand : int { Clean = 0, SpeedUp = 1, NetTest = 2 };

// LANGUAGE lines.
constexpr int kLangRepairHint = 77;
constexpr int kLangClearCache = 78;
constexpr int kLangResetSettings = 79;
constexpr int kLangSpeedUpDone = 80;
constexpr int kLangRepairDone = 82;
constexpr int kLangRepairing = 84;
constexpr int kLangRepair = 88;
constexpr int kLangSpeedUpFailed = 97;
constexpr int kLangCleanFailed = 98;
constexpr int kLangNetTestFailed = 99;
constexpr int kLangDoctorTitle = 32;

// Controls of the repair dialog.
constexpr int kIdRepair = 1003;

// The retry question's size.
constexpr int kQuestionWidth = 312;
constexpr int kQuestionHeight = 168;

} // namespace tools
