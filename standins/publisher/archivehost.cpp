/*
 * Turns a scenario's per-host "patch" entry into a HostPlan and answers archive requests from a
 * file as that plan says. hostPlan checks the entry and fills the plan. serveArchive checks the
 * file, sets the ETag, Last-Modified and Accept-Ranges headers, picks 200, 206 or 416 from the
 * Range and If-Range headers, and installs a content provider. That provider calls sendPiece for
 * each piece of the body. sendPiece applies the reset, stall and trickle faults by counting bytes
 * from the start of this answer. It adds what it writes to the thread-local providerBytes, which
 * serveArchive sets to 0 first.
 */
#include "archivehost.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <fstream>
#include <memory>

namespace standin {
namespace {

// Upper bound for the host's or the patch-wide "chunk", so one piece's buffer is at most 16 MiB.
constexpr std::size_t kMaxChunk = 16 * 1024 * 1024;
// Cap on "seconds" of a stall and, times 1000, on "delayMs": one hour either way.
constexpr std::int64_t kMaxStallSeconds = 3600;

// offset counts the bytes of this answer; base is where the answer starts in the file.
bool sendPiece(std::ifstream &file, const HostPlan &plan, const Waiter &wait, std::uint64_t base,
               std::uint64_t offset, std::size_t length, httplib::DataSink &sink)
{
    // ResetAfter and StallAfter stop once this answer has sent plan.bytes. Returning false ends
    // the answer; StallAfter first waits stallSeconds.
    const bool limited = plan.mode == FaultMode::ResetAfter || plan.mode == FaultMode::StallAfter;
    if (limited && offset >= plan.bytes) {
        if (plan.mode == FaultMode::StallAfter)
            wait(std::chrono::seconds(plan.stallSeconds));
        // Ending the answer here closes the connection short of its Content-Length.
        return false;
    }
    // A piece is at most the remaining length and plan.chunk; limited modes also stop exactly at
    // plan.bytes. Example: bytes 1000, chunk 65536, offset 0 gives n = 1000, and the next call
    // (offset 1000) stops.
    std::uint64_t n = std::min<std::uint64_t>(length, plan.chunk);
    if (limited)
        n = std::min<std::uint64_t>(n, plan.bytes - offset);
    // Trickle sends at most plan.bytes per piece, each after intervalMs. Example: bytes 100, ms 50
    // sends 100 bytes every 50 ms; a cut-short wait ends the answer.
    if (plan.mode == FaultMode::Trickle) {
        n = std::min<std::uint64_t>(n, plan.bytes);
        if (!wait(std::chrono::milliseconds(plan.intervalMs)))
            return false;
    }
    std::string buffer(static_cast<std::size_t>(n), '\0');
    // offset is relative to this answer, so a 206 answer reads from base + offset in the file.
    file.seekg(static_cast<std::streamoff>(base + offset));
    file.read(buffer.data(), static_cast<std::streamsize>(n));
    // A short read (file shrank since its size was taken) ends the answer instead of sending zero
    // bytes.
    if (file.gcount() != static_cast<std::streamsize>(n))
        return false;
    if (!sink.write(buffer.data(), buffer.size()))
        return false;
    // Counted only after the sink accepted the piece, so the log sees bytes actually handed on.
    providerBytes() += static_cast<std::int64_t>(n);
    return true;
}

// "bytes=N-" or "bytes=N-M" (one range only); nothing for anything else.
std::optional<std::pair<std::uint64_t, std::optional<std::uint64_t>>>
parseRange(const std::string &text)
{
    const std::string prefix = "bytes=";
    // A comma means several ranges, which are not served; the whole file goes out instead.
    if (text.compare(0, prefix.size(), prefix) != 0 || text.find(',') != std::string::npos)
        return std::nullopt;
    const std::string span = text.substr(prefix.size());
    const auto dash = span.find('-');
    // dash at 0 is a suffix range ("bytes=-500"), which is not accepted.
    if (dash == std::string::npos || dash == 0)
        return std::nullopt;
    // At most 19 digits, so std::stoull cannot exceed the 64-bit range.
    auto digits = [](const std::string &t) {
        return !t.empty() && t.size() <= 19
            && std::all_of(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; });
    };
    const std::string first = span.substr(0, dash);
    const std::string last = span.substr(dash + 1);
    if (!digits(first) || (!last.empty() && !digits(last)))
        return std::nullopt;
    std::optional<std::uint64_t> end;
    if (!last.empty())
        end = std::stoull(last);
    return std::pair {std::stoull(first), end};
}

// Converts the file clock to the system clock and formats it in UTC in the HTTP date form, e.g.
// "Mon, 01 Jan ... GMT"; gmtime_r keeps it free of shared static state.
std::string httpDate(std::filesystem::file_time_type time)
{
    const auto system = std::chrono::file_clock::to_sys(time);
    const std::time_t t = std::chrono::system_clock::to_time_t(system);
    std::tm utc {};
    gmtime_r(&t, &utc);
    char text[64];
    std::strftime(text, sizeof text, "%a, %d %b %Y %H:%M:%S GMT", &utc);
    return text;
}

// Up to 3 digits, so a numeric mode is a status from 0 to 999; hostPlan rejects those below 100.
bool isDigits(const std::string &text)
{
    return !text.empty() && text.size() <= 3
        && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

} // namespace

// Reads patch.hosts["<hostIndex>"]. A missing or non-object "hosts", or a missing entry, gives the
// defaults; only an entry that is present but malformed fails.
std::optional<HostPlan> hostPlan(const Json &patch, int hostIndex, std::string *error)
{
    HostPlan plan;
    auto fail = [&](const std::string &why) {
        *error = "patch.hosts." + std::to_string(hostIndex) + ": " + why;
        return std::nullopt;
    };
    const Json hosts = patch.is_object() ? patch.value("hosts", Json::object()) : Json::object();
    const Json host = hosts.is_object() ? hosts.value(std::to_string(hostIndex), Json::object())
                                        : Json::object();
    if (!host.is_object())
        return fail("not an object");

    // The host's own "chunk" wins over the patch-wide one.
    const std::optional<std::int64_t> chunk
        = integerOf(host, "chunk") ? integerOf(host, "chunk") : integerOf(patch, "chunk");
    if (chunk) {
        if (*chunk < 1 || *chunk > static_cast<std::int64_t>(kMaxChunk))
            return fail("chunk out of range");
        plan.chunk = static_cast<std::size_t>(*chunk);
    }
    if (const auto delay = integerOf(host, "delayMs")) {
        if (*delay < 0 || *delay > kMaxStallSeconds * 1000)
            return fail("delayMs out of range");
        plan.delayMs = static_cast<int>(*delay);
    }
    // "bytes" is read for every mode but required only by reset-after, stall-after and trickle.
    const std::optional<std::int64_t> bytes = integerOf(host, "bytes");
    if (bytes && *bytes < 0)
        return fail("negative bytes");
    plan.bytes = bytes ? static_cast<std::uint64_t>(*bytes) : 0;

    if (host.contains("ranges")) {
        if (!host["ranges"].is_boolean())
            return fail("ranges must be true or false");
        plan.ranges = host["ranges"].get<bool>();
    }
    plan.file = textOf(host, "file");
    const std::string mode = textOf(host, "mode");
    // Example: "404" gives Status 404, "42" fails as a bad status, and "" or "ok" serves normally.
    if (mode.empty() || mode == "ok") {
        plan.mode = FaultMode::Normal;
    } else if (isDigits(mode)) {
        plan.mode = FaultMode::Status;
        plan.status = std::stoi(mode);
        if (plan.status < 100)
            return fail("bad status");
    } else if (mode == "reset-after" || mode == "stall-after") {
        if (!bytes)
            return fail(mode + " needs \"bytes\"");
        plan.mode = mode == "reset-after" ? FaultMode::ResetAfter : FaultMode::StallAfter;
        if (const auto seconds = integerOf(host, "seconds")) {
            if (*seconds < 0 || *seconds > kMaxStallSeconds)
                return fail("seconds out of range");
            plan.stallSeconds = static_cast<int>(*seconds);
        }
    } else if (mode == "no-length") {
        plan.mode = FaultMode::NoLength;
    } else if (mode == "trickle") {
        const std::optional<std::int64_t> ms = integerOf(host, "ms");
        // Trickle needs at least 1 byte per piece and an interval from 0 to 60000 ms.
        if (!bytes || *bytes < 1 || !ms || *ms < 0 || *ms > 60000)
            return fail("trickle needs \"bytes\" > 0 and \"ms\"");
        plan.mode = FaultMode::Trickle;
        plan.intervalMs = static_cast<int>(*ms);
    } else {
        return fail("unknown mode \"" + mode + "\"");
    }
    return plan;
}

// Gives the scenario spelling of each mode; Status gives "status", not its code. The return after
// the switch covers values outside the enum.
const char *modeName(FaultMode mode)
{
    switch (mode) {
    case FaultMode::Normal:
        return "ok";
    case FaultMode::Status:
        return "status";
    case FaultMode::ResetAfter:
        return "reset-after";
    case FaultMode::StallAfter:
        return "stall-after";
    case FaultMode::NoLength:
        return "no-length";
    case FaultMode::Trickle:
        return "trickle";
    }
    return "ok";
}

bool serveArchive(const std::filesystem::path &path, const HostPlan &plan, Waiter wait,
                  const RangeRequest &request, httplib::Response &res)
{
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec))
        return false;
    const std::uint64_t size = std::filesystem::file_size(path, ec);
    const auto modified = std::filesystem::last_write_time(path, ec);
    // Held by shared_ptr because httplib copies the provider lambdas and calls them after this
    // function returns; they all share one stream.
    auto file = std::make_shared<std::ifstream>(path, std::ios::binary);
    if (ec || !*file)
        return false;

    // The validators name this edition of the archive: its name, size and time.
    const std::string etag = "\""
        + std::to_string(std::hash<std::string> {}(path.filename().string()) % 1000000007u) + "-"
        + std::to_string(size) + "-" + std::to_string(modified.time_since_epoch().count()) + "\"";
    // Also one of the two values an If-Range may match.
    const std::string lastModified = httpDate(modified);
    res.set_header("ETag", etag);
    res.set_header("Last-Modified", lastModified);
    res.set_header("Accept-Ranges", plan.ranges ? "bytes" : "none");

    std::uint64_t base = 0;
    std::uint64_t length = size;
    // A range is honoured only with plan.ranges, an If-Range that is absent or equals either
    // validator exactly, and a mode other than NoLength. Otherwise the whole file goes out with
    // 200.
    const auto range = plan.ranges ? parseRange(request.range) : std::nullopt;
    const bool sameEdition
        = request.ifRange.empty() || request.ifRange == etag || request.ifRange == lastModified;
    if (range && sameEdition && plan.mode != FaultMode::NoLength) {
        if (range->first >= size) {
            res.status = 416;
            res.set_header("Content-Range", "bytes */" + std::to_string(size));
            return true;
        }
        // Example: size 1000 and "bytes=200-" give last 999, base 200, length 800 and "bytes
        // 200-999/1000"; "bytes=200-5000" is clamped to 999 too.
        const std::uint64_t last = std::min(range->second.value_or(size - 1), size - 1);
        base = range->first;
        length = last - base + 1;
        res.status = 206;
        res.set_header("Content-Range",
                       "bytes " + std::to_string(base) + "-" + std::to_string(last) + "/"
                           + std::to_string(size));
    } else {
        res.status = 200;
    }

    // Reset before the provider runs, so the count is of this answer only.
    providerBytes() = 0;
    auto piece = [file, plan, wait, base](std::size_t offset, std::size_t length,
                                          httplib::DataSink &sink) {
        return sendPiece(*file, plan, wait, base, offset, length, sink);
    };
    // NoLength sends chunked with offsets from the file's start (base stays 0 here). It calls
    // sink.done once offset reaches the size.
    if (plan.mode == FaultMode::NoLength) {
        res.set_chunked_content_provider(
            "application/octet-stream", [piece, size](std::size_t offset, httplib::DataSink &sink) {
                if (offset >= size) {
                    sink.done();
                    return true;
                }
                return piece(offset, static_cast<std::size_t>(size - offset), sink);
            });
    } else {
        // With a length, httplib sends Content-Length and keeps asking for pieces until length
        // bytes were sent or a piece returns false.
        res.set_content_provider(static_cast<std::size_t>(length), "application/octet-stream",
                                 piece);
    }
    return true;
}

std::int64_t &providerBytes()
{
    // thread_local: each server thread keeps its own count; it stays -1 until an answer on that
    // thread installs a provider.
    thread_local std::int64_t bytes = -1;
    return bytes;
}

} // namespace standin
