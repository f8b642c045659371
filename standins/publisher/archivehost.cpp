#include "archivehost.h"

#include <algorithm>
#include <fstream>
#include <memory>

namespace standin {
namespace {

constexpr std::size_t kMaxChunk = 16 * 1024 * 1024;
constexpr std::int64_t kMaxStallSeconds = 3600;

bool sendPiece(std::ifstream &file, const HostPlan &plan, const Waiter &wait, std::uint64_t offset,
               std::size_t length, httplib::DataSink &sink)
{
    const bool limited = plan.mode == FaultMode::ResetAfter || plan.mode == FaultMode::StallAfter;
    if (limited && offset >= plan.bytes) {
        if (plan.mode == FaultMode::StallAfter)
            wait(std::chrono::seconds(plan.stallSeconds));
        // Ending the answer here closes the connection short of its Content-Length.
        return false;
    }
    std::uint64_t n = std::min<std::uint64_t>(length, plan.chunk);
    if (limited)
        n = std::min<std::uint64_t>(n, plan.bytes - offset);
    if (plan.mode == FaultMode::Trickle) {
        n = std::min<std::uint64_t>(n, plan.bytes);
        if (!wait(std::chrono::milliseconds(plan.intervalMs)))
            return false;
    }
    std::string buffer(static_cast<std::size_t>(n), '\0');
    file.seekg(static_cast<std::streamoff>(offset));
    file.read(buffer.data(), static_cast<std::streamsize>(n));
    if (file.gcount() != static_cast<std::streamsize>(n))
        return false;
    if (!sink.write(buffer.data(), buffer.size()))
        return false;
    providerBytes() += static_cast<std::int64_t>(n);
    return true;
}

bool isDigits(const std::string &text)
{
    return !text.empty() && text.size() <= 3
        && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

} // namespace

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
    const std::optional<std::int64_t> bytes = integerOf(host, "bytes");
    if (bytes && *bytes < 0)
        return fail("negative bytes");
    plan.bytes = bytes ? static_cast<std::uint64_t>(*bytes) : 0;

    const std::string mode = textOf(host, "mode");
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
        if (!bytes || *bytes < 1 || !ms || *ms < 0 || *ms > 60000)
            return fail("trickle needs \"bytes\" > 0 and \"ms\"");
        plan.mode = FaultMode::Trickle;
        plan.intervalMs = static_cast<int>(*ms);
    } else {
        return fail("unknown mode \"" + mode + "\"");
    }
    return plan;
}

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
                  httplib::Response &res)
{
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec))
        return false;
    const std::uint64_t size = std::filesystem::file_size(path, ec);
    auto file = std::make_shared<std::ifstream>(path, std::ios::binary);
    if (ec || !*file)
        return false;

    providerBytes() = 0;
    auto piece
        = [file, plan, wait](std::size_t offset, std::size_t length, httplib::DataSink &sink) {
              return sendPiece(*file, plan, wait, offset, length, sink);
          };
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
        res.set_content_provider(static_cast<std::size_t>(size), "application/octet-stream", piece);
    }
    return true;
}

std::int64_t &providerBytes()
{
    thread_local std::int64_t bytes = -1;
    return bytes;
}

} // namespace standin
