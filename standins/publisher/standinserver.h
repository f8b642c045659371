#pragma once

#include "pages.h"
#include "receivedstore.h"

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>

namespace standin {

// The publisher's hosts in one object: every route, the current scenario and what was received.
// Several listeners (the main port and the patch-host ports) share one StandinServer; httplib
// runs the handlers on its worker threads, so all state is guarded.
class StandinServer final
{
public:
    // root: the folder of pages/, archives/ and static files; may be empty.
    explicit StandinServer(std::filesystem::path root);

    // Installs every route on server. listener 0 is the main port, i > 0 patch host i.
    void attach(httplib::Server &server, int listener);
    // The bound ports, for placeholders; set before the listeners serve.
    void setPorts(Ports ports);
    // The scenario at start and after /_control/reset (the demo's; empty by default). Set before
    // the listeners serve.
    void setStartScenario(Json scenario);
    // Ends every wait (stalls, trickles, delays) so the listeners can stop.
    void stop();

private:
    void handleScenario(const httplib::Request &req, httplib::Response &res);
    void handleStatistics(const httplib::Request &req, httplib::Response &res);
    void handleTime(httplib::Response &res);
    void handlePlayer(const httplib::Request &req, httplib::Response &res);
    void handleUpgrade(httplib::Response &res);
    void handlePage(const std::string &name, const httplib::Request &req, httplib::Response &res);
    void handlePatchPage(const httplib::Request &req, httplib::Response &res);
    void handleArchive(int listener, const httplib::Request &req, httplib::Response &res);
    void handleReport(int listener, const httplib::Request &req, httplib::Response &res);
    void handleDownload(const std::string &name, httplib::Response &res);
    void handleStatic(const httplib::Request &req, httplib::Response &res);
    void handleRecord(const httplib::Request &req, httplib::Response &res);
    // Turns the route's answer faulty when the scenario's "faults" names its path.
    void applyFault(const httplib::Request &req, httplib::Response &res);
    void logRequest(int listener, const httplib::Request &req, const httplib::Response &res);

    Json scenario() const;
    std::uint64_t generation() const;
    // Sleeps up to ms; false when the stand-in stops or the scenario changes meanwhile.
    bool waitFor(std::chrono::milliseconds ms, std::uint64_t generation);
    // item with "seq" (arrival number over all kinds) and "receivedAt" (ms since the epoch).
    Json stamped(Json item);
    // A scenario text with the placeholders of pages.h filled in.
    std::string fill(const std::string &text) const;

    const std::filesystem::path m_root;
    Ports m_ports;
    ReceivedStore m_received;
    std::atomic<std::uint64_t> m_seq {0};

    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    Json m_scenario = Json::object();
    Json m_startScenario = Json::object();
    std::uint64_t m_generation = 0;
    bool m_stopping = false;
};

} // namespace standin
