#pragma once

// The game check: whether the version the page asked for is installed, and if not the download
// of its archive from the two patch hosts, with the stall watchdog and the retry questions. The
// check runs on a worker thread and reaches the window only through IPatchHost.

#include "patcher/patchstate.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace patcher {

// The StartGame text cut at "|" into at most ten fields; the text after a tenth "|" is dropped.
// An empty field 3 takes the value of field 2.
std::array<std::string, 10> splitStartText(std::string_view text);

// A version text that names one folder and nothing else: not empty, not "." or "..", no slash,
// backslash or control character. The page's version becomes a folder and a URL segment.
bool isPlainVersion(std::string_view version);

// "/logintools/" + version + "/PDNX.7z?dt=" + tag, the version escaped as a URL path segment.
std::string archivePathOnHost(const std::string &version, const std::string &tag);

// host + path when host is an http or https address; nothing otherwise.
std::optional<std::string> archiveUrl(const std::string &host, const std::string &pathOnHost);

// The percentage of a download: received * 100 / total, or nothing when the total is unknown.
std::optional<int> downloadPercent(std::int64_t received, std::int64_t total);

// A load report text of the download: "userloadexe.aspx?uid=" + uid + "&str=" + code +
// "&times=" + elapsed (0 counted as 1).
std::string progressReportText(const std::string &uid, int code, std::int64_t elapsedSeconds);

// The download-started (20) and download-finished (100) reports of a percentage, each once per
// process. Also sets and clears the download-active flag. Returns the report codes to send.
class ProgressReports final
{
public:
    std::vector<int> onPercent(int percent, PatchState &state);

private:
    std::atomic<bool> m_startedSent {false};
    std::atomic<bool> m_finishedSent {false};
};

// What a close request does: true when the exit routine may end the process at now.
bool exitAllowed(PatchState &state, std::int64_t nowSeconds);

// AskRetry: OK logs and starts the check again; Cancel clears the download flag and exits.
void AskRetry(IPatchHost &host, const std::string &question);

enum class DownloadResult { Done, Failed, Superseded };

// What the watchdog knows of the running transfer; the worker writes, the watchdog reads.
struct TransferWatch
{
    std::atomic<std::int64_t> bytesReceived {0}; // body bytes of this transfer so far
    std::atomic<std::int64_t> bytesLastSeen {0}; // the watchdog's copy from its previous tick
    std::atomic<std::uint64_t> transfer {0};     // serial number of the running transfer, 0: none
    std::atomic<std::uint64_t> generation {0};   // the check that runs it
    std::atomic<std::uint64_t> silenced {0};     // a transfer that sent nothing for too long
};

class GameCheck final
{
public:
    struct Hooks
    {
        std::function<void()> closeServerChoice; // when the server-choice dialog was opened
    };

    GameCheck(IPatchHost &host, Hooks hooks);
    ~GameCheck();
    GameCheck(const GameCheck &) = delete;
    GameCheck &operator=(const GameCheck &) = delete;

    // StartGameCheck: logs, stamps the check start time, closes the server choice and runs the
    // check on a new worker thread. A check still running is told to stop.
    void startGameCheck();

    // DownloadWatchdog, on each tick of the host's clock while a check downloads: after 20
    // ticks without a new byte it stops the ticks, ends the check and asks whether to retry on
    // the other host. A host that never sent a byte is not asked about; after kSilentTicks its
    // transfer fails like any broken one.
    void DownloadWatchdog();

    // One tick's judgement: true when the download stalled for 20 ticks (the running check has
    // been told to stop).
    bool watchdogTick();

    // PickDownloadHost: marks the download active and returns host 1 or 2 by the toggle.
    std::string pickDownloadHost();

    // DownloadArchive into file. The body goes into the version's partial archive, renamed to
    // file when complete; a transfer that ends early leaves it, and the next one (on either
    // host, in this run or a later one) continues it with a range request where that is safe.
    DownloadResult downloadArchive(const std::string &url, const std::string &file,
                                   std::uint64_t generation);

    // True while generation is the running check's.
    bool isCurrent(std::uint64_t generation) const { return m_generation.load() == generation; }
    std::uint64_t currentGeneration() const { return m_generation.load(); }

    // Waits until every worker ended (tests).
    void waitForWorkers();

private:
    struct Worker
    {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> finished;
    };

    void run(std::uint64_t generation);
    void reapWorkers(bool all);

    IPatchHost &m_host;
    Hooks m_hooks;
    std::atomic<std::uint64_t> m_generation {0};
    std::atomic<std::uint64_t> m_transfers {0};
    TransferWatch m_watch;
    // The watchdog's own (clock thread only).
    std::uint64_t m_watched = 0;
    int m_stallCount = 0;
    int m_silentTicks = 0;

    std::mutex m_partialMutex; // held by the transfer that writes the partial archive

    std::mutex m_workersMutex;
    std::vector<Worker> m_workers;
};

} // namespace patcher
