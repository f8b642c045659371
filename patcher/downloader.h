#pragma once

// One HTTP GET over libcurl that hands the answer to a sink as it arrives: the response head of
// the final answer (after redirects), then the body in the pieces the network gives.

#include <cstddef>
#include <cstdint>
#include <string>

namespace patcher {

class IDownloadSink
{
public:
    virtual ~IDownloadSink() = default;
    // The final answer's status and its Content-Length (-1 when it has none). False stops.
    virtual bool onResponse(long status, std::int64_t contentLength) = 0;
    // Body bytes. False stops.
    virtual bool onData(const char *data, std::size_t size) = 0;
    // Asked while the transfer runs, also while no byte moves. False stops.
    virtual bool keepGoing() = 0;
};

enum class TransferEnd {
    Complete, // the whole body arrived
    Stopped,  // the sink stopped it
    Failed,   // the network or the server failed
};

struct TransferResult
{
    TransferEnd end = TransferEnd::Failed;
    bool responseSeen = false; // onResponse was called
    std::string error;
};

// Only http and https addresses are fetched, redirects included. The connection must stand
// within 20 s; a transfer that moves no byte for 60 s fails.
TransferResult httpGet(const std::string &url, IDownloadSink &sink);

} // namespace patcher
