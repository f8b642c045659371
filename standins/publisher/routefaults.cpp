/*
 * Turns a route's normal answer into a faulty one as a scenario's "faults" object asks.
 * validateFaults checks that object at load time; routeFaultFor picks, per request, the entry
 * whose key is the longest prefix of the path and reads it into a RouteFault with defaults;
 * applyRouteFault then rewrites the httplib response in place. It either swaps in a body of its
 * own or wraps the existing body in a content provider that stops early, runs past its length or
 * waits. The providerBytes() counter is shared with the request log: set to -1 here, reset to 0
 * when a provider is installed, and raised by each byte a provider writes.
 */
#include "routefaults.h"

#include <algorithm>
#include <memory>

namespace standin {
namespace {

constexpr std::size_t kGarbageBytes = 4096;
constexpr std::size_t kOverlongExtra = 64 * 1024;
// A stall without a body of its own still promises one, so the client waits for it.
constexpr std::size_t kStallLength = 1024;
// The upper bound validateFaults allows for "seconds"; a stall holds its worker that long unless
// its wait is cut.
constexpr std::int64_t kMaxStallSeconds = 3600;

// Bytes no client could take for text: NULs, invalid UTF-8, no brace or angle bracket first.
std::string garbage(std::size_t size)
{
    std::string bytes(size, '\0');
    // A fixed seed makes every call return the same bytes; the shift steps only spread them.
    std::uint32_t x = 0x9E3779B9u;
    for (std::size_t i = 0; i < size; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        // Every seventh byte, starting with the first, is NUL; every other byte has its top bit
        // set, so no byte but NUL is ASCII and none can be a brace or angle bracket.
        bytes[i] = static_cast<char>(i % 7 == 0 ? 0 : (x & 0xFF) | 0x80);
    }
    return bytes;
}

// The answer's body as a provider: the stand-in's own text, or the provider a route set.
struct Body
{
    std::size_t length = 0;
    httplib::ContentProvider provider;
};

// A non-chunked provider a route already set is reused with its declared length; otherwise the
// plain body is copied into a shared string so the provider can outlive res.body, which provide
// clears.
Body bodyOf(httplib::Response &res)
{
    Body body;
    if (res.content_provider_ && !res.is_chunked_content_provider_) {
        body.length = res.content_length_;
        body.provider = res.content_provider_;
        return body;
    }
    auto text = std::make_shared<std::string>(res.body);
    body.length = text->size();
    body.provider = [text](std::size_t offset, std::size_t length, httplib::DataSink &sink) {
        // Sends at most what is left after offset and adds the bytes written to providerBytes(),
        // since the log reports a provider's output rather than res.body.
        const std::size_t n = std::min(length, text->size() - offset);
        if (!sink.write(text->data() + offset, n))
            return false;
        providerBytes() += static_cast<std::int64_t>(n);
        return true;
    };
    return body;
}

// A body of the stand-in's own in place of whatever the route answered.
void replaceBody(httplib::Response &res, int status, const std::string &body,
                 const std::string &type)
{
    // Dropping any provider and its releaser first makes the new body the one sent; Content-Range
    // goes too, as it described the route's body.
    res.content_provider_ = nullptr;
    res.content_provider_resource_releaser_ = nullptr;
    res.content_length_ = 0;
    res.headers.erase("Content-Range");
    res.status = status;
    res.set_content(body, type);
}

// A faulty body keeps a partial answer's status and makes any other one a success, so the
// client takes the body for the thing it asked for.
void makeSuccess(httplib::Response &res)
{
    // E.g. a 404 or 302 becomes 200, while a 206 stays, so a range request still reads the faulty
    // body as its range.
    if (res.status < 200 || res.status >= 300)
        res.status = 200;
}

void provide(httplib::Response &res, std::size_t length, httplib::ContentProvider provider)
{
    // Starts the count at 0 for the new provider; the route's Content-Type is carried over, with
    // octet-stream when it had none, and the plain body is cleared so only the provider's bytes go
    // out.
    providerBytes() = 0;
    const std::string type = res.get_header_value("Content-Type");
    res.headers.erase("Content-Type");
    res.body.clear();
    res.set_content_provider(length, type.empty() ? "application/octet-stream" : type,
                             std::move(provider));
}

} // namespace

// Each entry is a fault name or an object with "fault" and optional "status", "seconds" and "to";
// the first bad entry sets *error with its route and stops the check.
bool validateFaults(const Json &faults, std::string *error)
{
    if (!faults.is_object()) {
        *error = "faults must be an object";
        return false;
    }
    for (const auto &[route, value] : faults.items()) {
        auto fail = [&](const std::string &why) {
            *error = "faults." + route + ": " + why;
            return false;
        };
        if (route.empty())
            return fail("a route is a non-empty path prefix");
        // A bare name such as "reset" is read as {"fault": "reset"}, the same way routeFaultFor
        // reads it.
        const Json fault = value.is_string() ? Json {{"fault", value}} : value;
        if (!fault.is_object())
            return fail("a fault is a name or an object");
        const std::string name = textOf(fault, "fault");
        if (name != "reset" && name != "overlong" && name != "stall" && name != "garbage"
            && name != "status" && name != "redirect")
            return fail("unknown fault \"" + name + "\"");
        // status and seconds are checked only when present and whole; a float or string there
        // passes and routeFaultFor falls back to the default.
        if (const auto status = integerOf(fault, "status");
            status && (*status < 100 || *status > 999))
            return fail("bad status");
        if (const auto seconds = integerOf(fault, "seconds");
            seconds && (*seconds < 0 || *seconds > kMaxStallSeconds))
            return fail("seconds out of range");
        if (name == "redirect" && textOf(fault, "to").empty())
            return fail("redirect needs \"to\"");
    }
    return true;
}

// Of the keys that prefix the path the longest wins: for /api/player.php, "/api/" beats "/"; two
// distinct keys of one length cannot both prefix the same path, so there is no tie.
std::optional<RouteFault> routeFaultFor(const Json &faults, const std::string &path)
{
    if (!faults.is_object())
        return std::nullopt;
    const Json *best = nullptr;
    std::size_t bestLength = 0;
    for (const auto &[route, value] : faults.items()) {
        if (path.compare(0, route.size(), route) == 0 && (!best || route.size() > bestLength)) {
            best = &value;
            bestLength = route.size();
        }
    }
    if (!best)
        return std::nullopt;
    const Json fault = best->is_string() ? Json {{"fault", *best}} : *best;
    const std::string name = textOf(fault, "fault");
    RouteFault out;
    // The final else takes "status" and any other name.
    if (name == "reset")
        out.kind = RouteFaultKind::Reset;
    else if (name == "overlong")
        out.kind = RouteFaultKind::Overlong;
    else if (name == "stall")
        out.kind = RouteFaultKind::Stall;
    else if (name == "garbage")
        out.kind = RouteFaultKind::Garbage;
    else if (name == "redirect")
        out.kind = RouteFaultKind::Redirect;
    else
        out.kind = RouteFaultKind::Status;
    // status defaults to 500 and seconds to 30; status is used only by Status, seconds only by
    // Stall and to only by Redirect.
    out.status = static_cast<int>(integerOf(fault, "status").value_or(500));
    out.seconds = static_cast<int>(integerOf(fault, "seconds").value_or(30));
    out.to = textOf(fault, "to");
    return out;
}

const char *routeFaultName(RouteFaultKind kind)
{
    switch (kind) {
    case RouteFaultKind::Reset:
        return "reset";
    case RouteFaultKind::Overlong:
        return "overlong";
    case RouteFaultKind::Stall:
        return "stall";
    case RouteFaultKind::Garbage:
        return "garbage";
    case RouteFaultKind::Status:
        return "status";
    case RouteFaultKind::Redirect:
        return "redirect";
    }
    // Reached only for a value outside the enumerators, e.g. one cast from an integer.
    return "status";
}

void applyRouteFault(const RouteFault &fault, const Waiter &wait, httplib::Response &res)
{
    // The request log counts what a provider sent, else the body.
    providerBytes() = -1;
    switch (fault.kind) {
    case RouteFaultKind::Reset: {
        Body body = bodyOf(res);
        // Even a one-byte answer loses its last byte.
        const std::size_t half = body.length / 2;
        makeSuccess(res);
        // Declares at least 2 bytes so even an empty or one-byte body ends short; e.g. a 10-byte
        // body declares 10, sends bytes 0 to 4 and stops at offset 5.
        provide(res, std::max<std::size_t>(body.length, 2),
                [body, half](std::size_t offset, std::size_t length, httplib::DataSink &sink) {
                    // Ending the answer short of its length closes the connection.
                    if (offset >= half)
                        return false;
                    // The inner provider is asked for no more than what remains before half, so it
                    // cannot write past the cut.
                    return body.provider(offset, std::min(length, half - offset), sink);
                });
        return;
    }
    case RouteFaultKind::Overlong: {
        Body body = bodyOf(res);
        // The run is at least 64 KiB and ten times the body, e.g. 20,000 bytes of 'x' for a
        // 2,000-byte body.
        auto extra = std::make_shared<std::string>(std::max(kOverlongExtra, body.length * 10), 'x');
        makeSuccess(res);
        // An empty body still promises a byte, so there is a length to run past.
        provide(res, std::max<std::size_t>(body.length, 1),
                [body, extra](std::size_t offset, std::size_t length, httplib::DataSink &sink) {
                    std::size_t written = 0;
                    // Wraps the real sink to count what the inner provider writes, so the call
                    // that completes the declared length can be told apart.
                    httplib::DataSink counted;
                    counted.write = [&](const char *data, std::size_t size) {
                        written += size;
                        return sink.write(data, size);
                    };
                    counted.is_writable = sink.is_writable;
                    counted.done = sink.done;
                    if (!body.provider(offset, length, counted))
                        return false;
                    // Until offset plus this call's bytes reaches the declared length the body
                    // flows as usual; the extra is written once, in the call that finishes it, and
                    // for an empty body in the first call.
                    if (offset + written < body.length)
                        return true;
                    // The promised length is sent; the rest goes after it on the same connection.
                    providerBytes() += static_cast<std::int64_t>(extra->size());
                    return sink.write(extra->data(), extra->size());
                });
        return;
    }
    case RouteFaultKind::Stall: {
        const Body body = bodyOf(res);
        const int seconds = fault.seconds;
        makeSuccess(res);
        // Declares at least kStallLength bytes, e.g. 1024 for an empty body, so the client expects
        // a body after the head.
        provide(res, std::max(body.length, kStallLength),
                [wait, seconds](std::size_t, std::size_t, httplib::DataSink &) {
                    // The waiter returns early on stop or a new scenario; either way returning
                    // false ends the answer with no body byte sent.
                    wait(std::chrono::seconds(seconds));
                    return false;
                });
        return;
    }
    case RouteFaultKind::Garbage:
        // Status is forced to 200 whatever the route answered, so the client tries to read the
        // bytes as its answer.
        replaceBody(res, 200, garbage(kGarbageBytes), "application/octet-stream");
        return;
    case RouteFaultKind::Status:
        replaceBody(res, fault.status, "status " + std::to_string(fault.status) + "\n",
                    "text/plain");
        return;
    case RouteFaultKind::Redirect:
        // fault.to goes into Location as given, without placeholder substitution.
        replaceBody(res, 302, "moved\n", "text/plain");
        res.set_header("Location", fault.to);
        return;
    }
}

} // namespace standin
