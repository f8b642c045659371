/*
 * Runs one HTTP GET through libcurl's easy interface and hands the final answer to an
 * IDownloadSink. httpGet sets up one handle with three callbacks that share a Transfer record on
 * its stack. onHeader follows the head being read and, at its empty line, lets headEnded decide
 * whether it is the final answer. If so, headEnded calls onResponse, at most once per transfer.
 * onBody passes the body on after that, and onProgress keeps asking keepGoing. A refusal from the
 * sink sets stoppedBySink and aborts curl, and httpGet reports that as Stopped rather than as
 * curl's error.
 */
#include "patcher/downloader.h"

#include "patcher/patcherids.h"

#include <QLoggingCategory>

#include <charconv>
#include <cstring>
#include <mutex>
#include <string_view>

#include <curl/curl.h>

namespace patcher {
namespace {

Q_LOGGING_CATEGORY(lcDownload, "korvath.patcher.download")

constexpr char kProtocols[] = "http,https";
constexpr char kAgent[] = "Patcher";
constexpr long kMaxRedirects = 10;

// curl_global_init must run once before any handle is made, and it is not thread-safe; call_once
// lets concurrent first calls share one initialisation.
void initialiseCurl()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Only the line's ASCII capitals are lowered, so prefix must already be lowercase:
// "Content-Length: 5" matches "content-length:".
bool startsWithNoCase(std::string_view line, std::string_view prefix)
{
    if (line.size() < prefix.size())
        return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        const char a = line[i] >= 'A' && line[i] <= 'Z' ? char(line[i] - 'A' + 'a') : line[i];
        if (a != prefix[i])
            return false;
    }
    return true;
}

// Leading blanks and tabs go, and at the end CR and LF go too, since curl hands each header line
// with its line ending.
std::string_view trimmed(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty()
           && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
        s.remove_suffix(1);
    return s;
}

// Lives on httpGet's stack for the whole curl_easy_perform; each callback reaches it through its
// user pointer.
struct Transfer
{
    CURL *curl = nullptr;
    IDownloadSink *sink = nullptr;
    // The head being read: several heads arrive for 1xx answers and followed redirects.
    std::int64_t contentLength = -1;
    bool hasLocation = false;
    // Once set, later empty lines (trailers) are no longer taken for the end of a head.
    bool responseSeen = false;
    // Tells a sink's refusal apart from a network failure, since both make curl_easy_perform
    // return an error.
    bool stoppedBySink = false;
};

// The end of a head (its empty line) decides whether it is the final answer.
bool headEnded(Transfer &t)
{
    // CURLINFO_RESPONSE_CODE gives the code of the latest head. For "100 Continue" then "200 OK",
    // the first empty line sees 100 and returns true without calling the sink; the second sees
    // 200.
    long status = 0;
    curl_easy_getinfo(t.curl, CURLINFO_RESPONSE_CODE, &status);
    const bool informational = status >= 100 && status < 200;
    const bool followed = status >= 300 && status < 400 && t.hasLocation;
    if (informational || followed)
        return true;
    t.responseSeen = true;
    // A false return here makes the calling callback return 0, which curl treats as a failed write
    // and aborts on.
    if (!t.sink->onResponse(status, t.contentLength)) {
        t.stoppedBySink = true;
        return false;
    }
    return true;
}

std::size_t onHeader(char *data, std::size_t size, std::size_t count, void *user)
{
    auto &t = *static_cast<Transfer *>(user);
    const std::size_t bytes = size * count;
    const std::string_view line(data, bytes);
    // A status line opens a new head, so the length and Location of an earlier head, such as a
    // redirect's, are dropped.
    if (startsWithNoCase(line, "http/")) {
        t.contentLength = -1;
        t.hasLocation = false;
    } else if (startsWithNoCase(line, "content-length:")) {
        const std::string_view value = trimmed(line.substr(std::strlen("content-length:")));
        std::int64_t length = -1;
        // The whole value must parse as a non-negative number; "12abc", "-1" or an overflow all
        // leave -1.
        const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), length);
        t.contentLength
            = ec == std::errc() && end == value.data() + value.size() && length >= 0 ? length : -1;
    } else if (startsWithNoCase(line, "location:")) {
        t.hasLocation = true;
    } else if (trimmed(line).empty() && !t.responseSeen) {
        // (Trailers after a chunked body end with an empty line too; the answer is known.)
        if (!headEnded(t))
            return 0;
    }
    return bytes;
}

std::size_t onBody(char *data, std::size_t size, std::size_t count, void *user)
{
    auto &t = *static_cast<Transfer *>(user);
    const std::size_t bytes = size * count;
    // Body bytes can arrive before any empty header line settled the answer; it is settled here
    // first.
    if (!t.responseSeen && !headEnded(t))
        return 0;
    if (!t.sink->onData(data, bytes)) {
        t.stoppedBySink = true;
        return 0;
    }
    return bytes;
}

// Because NOPROGRESS is 0, curl calls this regularly even while no byte moves, so keepGoing can
// end a silent transfer; a nonzero return aborts it.
int onProgress(void *user, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    auto &t = *static_cast<Transfer *>(user);
    if (t.sink->keepGoing())
        return 0;
    t.stoppedBySink = true;
    return 1;
}

} // namespace

TransferResult httpGet(const std::string &url, IDownloadSink &sink)
{
    initialiseCurl();
    TransferResult result;
    Transfer t;
    t.sink = &sink;
    t.curl = curl_easy_init();
    if (!t.curl) {
        result.error = "curl_easy_init failed";
        return result;
    }
    char error[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(t.curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(t.curl, CURLOPT_ERRORBUFFER, error);
    curl_easy_setopt(t.curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(t.curl, CURLOPT_PROTOCOLS_STR, kProtocols);
    curl_easy_setopt(t.curl, CURLOPT_REDIR_PROTOCOLS_STR, kProtocols);
    curl_easy_setopt(t.curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(t.curl, CURLOPT_MAXREDIRS, kMaxRedirects);
    curl_easy_setopt(t.curl, CURLOPT_USERAGENT, kAgent);
    curl_easy_setopt(t.curl, CURLOPT_BUFFERSIZE, kReceiveBufferSize);
    curl_easy_setopt(t.curl, CURLOPT_CONNECTTIMEOUT_MS, kConnectTimeoutMs);
    // Less than 1 byte per second for kReceiveTimeoutSeconds aborts the transfer as failed.
    curl_easy_setopt(t.curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(t.curl, CURLOPT_LOW_SPEED_TIME, kReceiveTimeoutSeconds);
    curl_easy_setopt(t.curl, CURLOPT_HEADERFUNCTION, &onHeader);
    curl_easy_setopt(t.curl, CURLOPT_HEADERDATA, &t);
    curl_easy_setopt(t.curl, CURLOPT_WRITEFUNCTION, &onBody);
    curl_easy_setopt(t.curl, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(t.curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(t.curl, CURLOPT_XFERINFOFUNCTION, &onProgress);
    curl_easy_setopt(t.curl, CURLOPT_XFERINFODATA, &t);

    const CURLcode code = curl_easy_perform(t.curl);
    // A head without a body (a 404 with nothing after it) ends without a body call.
    if (code == CURLE_OK && !t.responseSeen)
        headEnded(t);
    // When the sink refused the late head above, stoppedBySink is already set and the result below
    // is Stopped.
    result.responseSeen = t.responseSeen;
    // Checked first, because a sink's refusal also reaches curl as an error code.
    if (t.stoppedBySink)
        result.end = TransferEnd::Stopped;
    else if (code == CURLE_OK)
        result.end = TransferEnd::Complete;
    else {
        result.end = TransferEnd::Failed;
        // Prefers curl's detailed message; if the buffer stayed empty, the generic text for the
        // code is used.
        result.error = error[0] ? error : curl_easy_strerror(code);
        qCDebug(lcDownload) << "transfer failed:" << url.c_str() << result.error.c_str();
    }
    // Runs on every path after a successful init; t and the error buffer must outlive the handle's
    // use.
    curl_easy_cleanup(t.curl);
    return result;
}

} // namespace patcher
