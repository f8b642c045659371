#pragma once

#include "receivedstore.h"

#include <httplib.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace standin {

// How a patch host answers an archive request.
enum class FaultMode {
    Normal,     // 200, Content-Length, the whole file
    Status,     // the status alone (e.g. 404)
    ResetAfter, // Content-Length, then the connection closes after `bytes`
    StallAfter, // Content-Length, `bytes`, then nothing until the client leaves or `seconds` pass
    NoLength,   // chunked transfer without Content-Length
    Trickle,    // `bytes` every `ms`
};

struct HostPlan
{
    FaultMode mode = FaultMode::Normal;
    int status = 200;
    std::uint64_t bytes = 0;
    int intervalMs = 0;
    int stallSeconds = 120;
    std::size_t chunk = 65536; // size of each write
    int delayMs = 0;           // wait before the answer
    bool ranges = true;        // false: a Range request gets the whole file (200)
    std::string file;          // served instead of the file asked for (another edition)
};

// What the request asks of the body: a single byte range and its If-Range validator.
struct RangeRequest
{
    std::string range;   // the Range header as sent ("bytes=N-" or "bytes=N-M"); empty: none
    std::string ifRange; // the If-Range header; empty: none
};

// The plan of patch host hostIndex (1, 2, ...) from the scenario's "patch" object. Nothing, with
// *error set, when the scenario's entry for that host is malformed.
std::optional<HostPlan> hostPlan(const Json &patch, int hostIndex, std::string *error);

const char *modeName(FaultMode mode);

// Sleeps up to the given time; false when the wait was cut short (the stand-in stops or the
// scenario changed), so a stalled answer never outlives the test that asked for it.
using Waiter = std::function<bool(std::chrono::milliseconds)>;

// Answers res with file as plan says: with an ETag and a Last-Modified date, and for a single
// byte range (whose If-Range, when sent, still names this file) 206 with that range or 416. The
// faults count the bytes of this answer. False when the file cannot be read.
bool serveArchive(const std::filesystem::path &file, const HostPlan &plan, Waiter wait,
                  const RangeRequest &request, httplib::Response &res);

// Body bytes the content provider of this thread sent for the current answer; -1 when the
// answer has no provider. The request log reads and clears it.
std::int64_t &providerBytes();

} // namespace standin
