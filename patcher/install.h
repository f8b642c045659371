#pragma once

// The end of the game check: installing the downloaded archive, starting the game, the load
// reports, removing old versions, and the cache clean the page can ask for.

#include "patcher/patchstate.h"

#include <QtGlobal>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

namespace patcher {

// Version folders at least this old are removed after a launch.
inline constexpr std::chrono::hours kPurgeAge {360};
// Files PurgeOldVersions leaves wherever they are (compared with case), besides the patch log.
inline constexpr char kDecoderName[] = "7zdec.exe";
inline constexpr char kMicroVersionName[] = "microversion.txt";
// Lies in a version folder from the start of its extraction until the extraction completed. A
// patcher ended part way (killed, power gone) leaves it, and a folder that holds it is not
// installed whatever files it has: the next check downloads and extracts again.
inline constexpr char kUnpackingMarker[] = "PDNX_unpacking";

// Extracts archive into versionFolder and starts the game; on failure sends the failure report
// and asks whether to download again. lastHost is the download host, for the log.
void InstallArchive(IPatchHost &host, const std::string &archive, const std::string &versionFolder,
                    const std::string &lastHost);

// Starts the game executable of version with start parameter 0 as its arguments, in its version
// folder; sends the game-started report, removes old versions and ends the patcher.
void LaunchGame(IPatchHost &host, const std::string &version);

// "userloadexe.aspx?uid=" + uid + "&str=" + str + "&times=" + times.
std::string loadReportText(const std::string &uid, const std::string &str, std::int64_t times);

// GETs reportText (with the common suffix) from the report host and port of start parameters 4
// and 5; nothing when reports are off (parameter 6 "0") or the host or port is missing or
// unusable. Returns the start of the response body (see kReportAnswerLimit).
std::string SendLoadReport(PatchState &state, const std::string &reportText);

// The report host's answer is not used: at most this much of it is read, within this time.
inline constexpr qsizetype kReportAnswerLimit = 4096;
inline constexpr std::chrono::seconds kReportTimeLimit {10};

// Sends load reports one after another on a thread of its own, so that a slow or hostile report
// host never holds up the window that asks for them. Reports still queued when it is destroyed
// are sent first (each within kReportTimeLimit); the thread is then stopped and joined.
class ReportSender final
{
public:
    explicit ReportSender(PatchState &state);
    ~ReportSender();
    ReportSender(const ReportSender &) = delete;
    ReportSender &operator=(const ReportSender &) = delete;

    // Queues SendLoadReport(state, reportText); returns at once.
    void post(std::string reportText);

private:
    void run();

    PatchState &m_state;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::string> m_queue;
    bool m_stop = false;
    std::thread m_thread;
};

// The extraction-failed report: times = -(code * 10000) - seconds since the check started.
void SendFailureReport(IPatchHost &host, int code);

// Removes what is older than kPurgeAge below folder, except paths that contain keep and the kept
// file names; younger folders are logged and left. now is the moment ages are measured from
// (tests move it, as a creation time cannot be set).
void PurgeOldVersions(IPatchHost &host, const std::string &folder, const std::string &keep,
                      std::chrono::system_clock::time_point now = std::chrono::system_clock::now());

// Removes folder with its contents (files named kDecoderName stay when keepDecoder is set),
// never following a link. True when folder is gone (or was never there).
bool DeleteTree(const std::string &folder, bool keepDecoder);

// The page's cache clean: after the player agrees, the install root and both Unity caches.
void ClearCache(IPatchHost &host);

} // namespace patcher
