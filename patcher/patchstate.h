#pragma once

// What the patcher's main dialog holds and what the pipeline asks of it. The pipeline (version
// check, download, extraction, launch, reports) works on a PatchState and reaches the window only
// through IPatchHost, so it runs on its worker thread and in tests without a window.

#include "patcher/patchclock.h"

#include <QString>

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

namespace patcher {

// Identity of this build of the game edition.
inline constexpr char kEditionCode[] = "3";
inline constexpr char kPatcherVersion[] = "2.3.7";
inline constexpr char kGameCode[] = "PDNX";
inline constexpr char kWindowTitle[] = "Korvathtr";
inline constexpr char kGameExecutable[] = "PDNX.exe";

// Narrow texts (UTF-8), as the rest of the patcher.
struct PatchState
{
    std::mutex mutex; // guards the strings below between the UI thread and the check worker

    std::string installRoot;      // ends with '/'
    std::string firstStart = "1"; // "0" when the install root is older than 60 seconds
    std::string commandLine;      // without the program name
    bool started = false;         // set by the first StartGame
    std::array<std::string, 9> startParameters;
    int downloadHostToggle = 0;                   // which of the two patch hosts is used next
    int serverChoiceMode = 0;                     // 1 while the server-choice dialog was opened
    std::atomic<std::int64_t> checkStartTime {0}; // seconds of the host's clock()
    std::atomic<std::int64_t> lastEventTime {0};
    std::atomic<bool> downloadActive {false};
};

// Answers of a question box.
enum class Answer { Ok, Cancel };

// What the pipeline needs from the main dialog. Every call may come from the check worker; the
// implementation carries it to the UI thread where it must (a blocking call for questions).
class IPatchHost
{
public:
    virtual ~IPatchHost() = default;

    virtual PatchState &state() = 0;
    // The seconds and ticks of the watchdog, the close guard and the reports.
    virtual PatchClock &clock() = 0;
    // Appends an entry to the patch log (install root + game code + "_log.txt").
    virtual void writePatchLog(const std::string &text, bool truncate = false) = 0;
    // The exit routine: ends the process (after the hall message) unless the close guard holds.
    virtual void requestExit() = 0;
    // The download percentage (WM_USER+1 to the dialog).
    virtual void showProgress(int percent) = 0;
    // The progress call into the page with text, percentage and the report flag.
    virtual void updateProgress(const std::string &text, int percent, bool report) = 0;
    // A question with OK and Cancel; caption "提示".
    virtual Answer ask(const std::string &question) = 0;
    // A message with an OK button; caption "提示".
    virtual void inform(const std::string &text) = 0;
    // Stops the download watchdog (the clock's ticks).
    virtual void stopWatchdog() = 0;
    // Starts the game check again (AskRetry's OK).
    virtual void startGameCheck() = 0;
};

} // namespace patcher
