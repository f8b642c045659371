/*
 * Runs HTTP and HTTPS transfers through libcurl's easy interface. Every request first passes
 * webAddress, which refuses anything but an http or https address with a host. It then goes
 * through Request, which builds one easy handle with the shared protocol, redirect, proxy and
 * time-out settings, plus a Watch callback that ends a stalled or sink-stopped transfer. fetch and
 * post gather small bodies in memory through the Collector write callback, while get streams an
 * answer to a Sink: onHeader and onBody follow heads across redirects and 1xx answers, so the sink
 * sees only the final one. FileSink writes that body into a partial file in whole pieces, and the
 * caller must call commit after get reports Complete to rename it over the target.
 */
#include "platform/http.h"

#include "platform/log.h"

#include <QUrl>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <limits>
#include <mutex>
#include <optional>
#include <string_view>

#include <curl/curl.h>
#include <sys/statvfs.h>

using namespace Qt::StringLiterals;

namespace platform::http {
namespace {

// The user's no_proxy list with the loopback added.
const QByteArray &noProxyList()
{
    static const QByteArray list = [] {
        // The lowercase variable wins; NO_PROXY is read only when no_proxy is unset or empty.
        QByteArray l = qgetenv("no_proxy");
        if (l.isEmpty())
            l = qgetenv("NO_PROXY");
        if (!l.isEmpty())
            l += ',';
        return l + "127.0.0.1,localhost,::1";
    }();
    return list;
}

// The piece size a FileSink falls back to when its options give none, and the one downloadToFile
// asks for.
constexpr qsizetype kChunkSize = 20480;
// The body cap of fetchSmallText; bytes past it are dropped and the transfer ends.
constexpr qsizetype kSmallTextLimit = 2048;
// Above this length progress is counted in KiB.
constexpr qint64 kKibProgressThreshold = 2048;
// curl's 16 KiB default halves the throughput on fast links; the patcher's archive download keeps
// up with the curl program only with this much.
constexpr long kReceiveBufferSize = 512 * 1024;
// Followed redirects are capped; a longer chain fails the transfer.
constexpr long kMaxRedirects = 10;
// How often a body without a length looks at the free space of its disk.
constexpr qint64 kFreeSpaceCheckInterval = 4 << 20;
// Used both for the first request and for redirects, so a Location pointing at another scheme is
// not followed.
constexpr char kWebProtocols[] = "http,https";
// Sent by downloadToFile, downloadText and fetchText; kSmallTextAgent only by fetchSmallText.
constexpr char kDownloadAgent[] = "MyOpen";
constexpr char kSmallTextAgent[] = "Testing";

// Pairs the process-wide limits with the mutex that setTransferLimits and transferLimits hold
// while copying them.
struct LimitsStore
{
    std::mutex mutex;
    TransferLimits limits;
};

// A function-local static is built on first use, and C++ makes that first construction
// thread-safe, so no caller can see it half made.
LimitsStore &limitsStore()
{
    static LimitsStore store;
    return store;
}

void initialiseCurl()
{
    // call_once keeps curl_global_init to a single run even when transfers start on several
    // threads at once; a failure is only logged, and a null handle from curl_easy_init is then
    // caught by isValid.
    static std::once_flag once;
    std::call_once(once, [] {
        if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK)
            qCDebug(lcPlatform) << "curl_global_init failed";
    });
}

bool hasControlCharacters(QStringView text)
{
    // Refuses C0 controls, DEL and the C1 range 0x80 to 0x9F; an ordinary space (0x20) passes
    // here.
    return std::any_of(text.begin(), text.end(), [](QChar c) {
        const char16_t u = c.unicode();
        return u < 0x20 || (u >= 0x7F && u <= 0x9F);
    });
}

// The encoded form of an http or https address; nothing for any other text.
std::optional<QByteArray> webAddress(const QString &address)
{
    // The raw text is checked before the parse, so the test does not depend on what the tolerant
    // parse does with such characters.
    if (hasControlCharacters(address)) {
        qCWarning(lcPlatform) << "refused address with control characters" << address;
        return std::nullopt;
    }
    const QUrl url(address, QUrl::TolerantMode);
    const QString scheme = url.scheme();
    if (!url.isValid() || url.host().isEmpty() || (scheme != u"http"_s && scheme != u"https"_s)) {
        qCWarning(lcPlatform) << "refused address that is not http or https:" << address;
        return std::nullopt;
    }
    // The percent-encoded bytes are what curl is given as the URL.
    return url.toEncoded();
}

// Sent by fetch and by downloadToFile; get and post send only the caller's headers.
QList<QByteArray> noCacheHeaders()
{
    return {"Accept: */*", "Pragma: no-cache", "Cache-Control: no-cache"};
}

// Watches a running transfer: ends it when its sink asks, and when nothing has moved for the
// stall time. curl's own low-speed check averages over several seconds, so after a burst it
// notices a dead server only long after the stall time; this one counts from the last byte.
struct Watch
{
    // Null for fetch and post, which have no sink to ask.
    Sink *sink = nullptr;
    bool stoppedBySink = false;
    // Copied from the limits by the Request constructor.
    std::chrono::steady_clock::duration stallTime {};
    // Reset by perform just before the transfer starts, then moved forward on every change of
    // either counter.
    std::chrono::steady_clock::time_point lastMove;
    curl_off_t lastDown = 0;
    curl_off_t lastUp = 0;
    // Set only by watchTransfer; once true the callback has already asked curl to abort.
    bool stalled = false;
};

// curl's progress callback: any non-zero return aborts the transfer. For example, with a 30 s
// stall time and both counters unchanged since lastMove 31 s ago, stalled becomes true and 1 is
// returned.
int watchTransfer(void *user, curl_off_t, curl_off_t downloaded, curl_off_t, curl_off_t uploaded)
{
    auto *w = static_cast<Watch *>(user);
    // The sink is asked before the stall test, so a cancel works even while no byte moves.
    if (w->sink && !w->sink->keepGoing()) {
        w->stoppedBySink = true;
        return 1;
    }
    const auto now = std::chrono::steady_clock::now();
    if (downloaded != w->lastDown || uploaded != w->lastUp) {
        w->lastDown = downloaded;
        w->lastUp = uploaded;
        w->lastMove = now;
        return 0;
    }
    // Only reached when neither counter changed since the last call.
    w->stalled = now - w->lastMove >= w->stallTime;
    return w->stalled ? 1 : 0;
}

// One easy handle with the settings every transfer shares.
class Request final
{
public:
    Request(const QByteArray &address, const char *agent, const QList<QByteArray> &headers,
            const TransferLimits &limits = transferLimits())
    {
        // curl's global set-up must be done before the first easy handle is made.
        initialiseCurl();
        m_curl = curl_easy_init();
        if (!m_curl)
            return;
        // curl_slist_append copies each line; the list must outlive the transfer and is freed in
        // the destructor.
        for (const QByteArray &line : headers)
            m_headers = curl_slist_append(m_headers, line.constData());

        set(CURLOPT_URL, address.constData());
        set(CURLOPT_ERRORBUFFER, m_error);
        set(CURLOPT_NOSIGNAL, 1L);
        set(CURLOPT_PROTOCOLS_STR, kWebProtocols);
        set(CURLOPT_REDIR_PROTOCOLS_STR, kWebProtocols);
        set(CURLOPT_FOLLOWLOCATION, 1L);
        set(CURLOPT_MAXREDIRS, kMaxRedirects);
        set(CURLOPT_BUFFERSIZE, kReceiveBufferSize);
        set(CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(limits.connectTimeout.count()));
        set(CURLOPT_LOW_SPEED_LIMIT, 1L);
        set(CURLOPT_LOW_SPEED_TIME, static_cast<long>(limits.stallTime.count()));
        // Proxies come from the environment, but the loopback never goes through one.
        set(CURLOPT_NOPROXY, noProxyList().constData());
        // The same stall time also goes to curl's low-speed check above (one byte per second),
        // which stays as a slower second guard.
        m_watch.stallTime = limits.stallTime;
        set(CURLOPT_NOPROGRESS, 0L);
        set(CURLOPT_XFERINFOFUNCTION, &watchTransfer);
        set(CURLOPT_XFERINFODATA, &m_watch);
        // With a null agent the option is never set, so no User-Agent line is sent.
        if (agent)
            set(CURLOPT_USERAGENT, agent);
        if (m_headers)
            set(CURLOPT_HTTPHEADER, m_headers);
    }
    ~Request()
    {
        if (m_curl)
            curl_easy_cleanup(m_curl);
        // curl_slist_free_all accepts the null list left when no header was given.
        curl_slist_free_all(m_headers);
    }
    // The handle and the header list are owned here, and the handle holds pointers to m_error and
    // m_watch inside this object; a copy would free them twice. Deleting copying also removes the
    // implicit move, so the object stays put.
    Request(const Request &) = delete;
    Request &operator=(const Request &) = delete;

    bool isValid() const { return m_curl != nullptr; }
    CURL *handle() const { return m_curl; }
    // Only get gives the watch a sink; without it the watch checks stalls alone.
    void setSink(Sink *sink) { m_watch.sink = sink; }
    bool stoppedBySink() const { return m_watch.stoppedBySink; }

    // curl's return code is not looked at; an option curl refuses leaves its default in place.
    template <typename T>
    void set(CURLoption option, T value)
    {
        curl_easy_setopt(m_curl, option, value);
    }

    CURLcode perform()
    {
        // The stall clock starts here, not at construction, so setting options does not use up the
        // stall time.
        m_watch.lastMove = std::chrono::steady_clock::now();
        const CURLcode rc = curl_easy_perform(m_curl);
        // A stop by the sink is not logged as a failure; only stalls and other errors are.
        if (m_watch.stalled)
            qCDebug(lcPlatform) << "transfer stalled";
        else if (rc != CURLE_OK && !m_watch.stoppedBySink)
            qCDebug(lcPlatform) << "transfer failed:" << curl_easy_strerror(rc) << m_error;
        return rc;
    }

    // A stall is reported first, because curl then sees only an abort by the callback; otherwise
    // the error buffer is used when curl filled it, else curl's generic text for rc.
    QString errorText(CURLcode rc) const
    {
        if (m_watch.stalled)
            return u"no byte moved for the stall time"_s;
        return QString::fromUtf8(m_error[0] ? m_error : curl_easy_strerror(rc));
    }

    long status() const
    {
        // Stays 0 when no answer arrived.
        long code = 0;
        curl_easy_getinfo(m_curl, CURLINFO_RESPONSE_CODE, &code);
        return code;
    }

private:
    CURL *m_curl = nullptr;
    curl_slist *m_headers = nullptr;
    // Zeroed so that m_error[0] tells whether curl wrote a message.
    char m_error[CURL_ERROR_SIZE] = {};
    Watch m_watch;
};

// Collects a body in memory, up to limit bytes; reaching the limit ends the transfer.
struct Collector
{
    QByteArray data;
    // The default lets the body grow without bound, as post relies on.
    qsizetype limit = std::numeric_limits<qsizetype>::max();
    bool full = false;
};

// curl's write callback. Example: limit 2048, 2000 bytes held, a chunk of 100 leaves room for 48;
// those 48 are kept, full is set and 0 is returned, which ends the transfer with
// CURLE_WRITE_ERROR. A chunk of exactly 48 is taken whole and the transfer goes on; the next chunk
// then finds no room and stops it.
size_t collect(char *data, size_t size, size_t count, void *user)
{
    auto *c = static_cast<Collector *>(user);
    const auto total = static_cast<qsizetype>(size * count);
    const qsizetype room = c->limit - c->data.size();
    // Strictly less, so a chunk that exactly fills the room still marks the collector full.
    if (total < room) {
        c->data.append(data, total);
        return size * count;
    }
    c->data.append(data, room);
    c->full = true;
    // A short count makes curl stop reading.
    return total == room ? size * count : 0;
}

// GET with the box's no-cache request; the body on success.
std::optional<QByteArray> fetch(const QString &address, const char *agent, qsizetype limit,
                                std::chrono::milliseconds total = std::chrono::milliseconds::zero())
{
    // A refused address never creates a handle.
    const std::optional<QByteArray> url = webAddress(address);
    if (!url)
        return std::nullopt;
    Request request(*url, agent, noCacheHeaders());
    if (!request.isValid())
        return std::nullopt;
    Collector collector;
    collector.limit = limit;
    // With this, a status of 400 or above fails the transfer, so an error page is never returned
    // as text.
    request.set(CURLOPT_FAILONERROR, 1L);
    request.set(CURLOPT_WRITEFUNCTION, &collect);
    request.set(CURLOPT_WRITEDATA, &collector);
    // A peer that trickles bytes never trips the stall watch; a total limit ends it.
    if (total > std::chrono::milliseconds::zero())
        request.set(CURLOPT_TIMEOUT_MS, static_cast<long>(total.count()));
    const CURLcode rc = request.perform();
    // A write error caused by a full collector counts as success: the truncated body is returned.
    if (rc == CURLE_OK || (rc == CURLE_WRITE_ERROR && collector.full))
        return collector.data;
    return std::nullopt;
}

// Turns bytes into a whole percentage. Above the threshold both values are first cut to KiB: done
// 10240 of 40960 becomes 10 of 40, giving 25; done 750 of 1500 stays in bytes, giving 50. An
// unknown (-1) or zero length gives 0.
int percentDone(qint64 done, qint64 length)
{
    if (length > kKibProgressThreshold) {
        done /= 1024;
        length /= 1024;
    }
    if (length <= 0)
        return 0;
    return static_cast<int>(done * 100 / length);
}

// Only ASCII capitals in line are folded, so prefix must be written in lowercase; "Content-Length:
// 5" matches "content-length:".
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

// Leading space and tab are stripped, and trailing CR and LF too, because curl hands header lines
// over with their line end.
std::string_view trimmed(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty()
           && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
        s.remove_suffix(1);
    return s;
}

// "bytes first-last/total" or "bytes */total".
std::optional<ContentRange> parseContentRange(std::string_view value)
{
    // "Bytes " matches as well, since the check ignores case.
    if (!startsWithNoCase(value, "bytes "))
        return std::nullopt;
    // Skips the six characters of "bytes "; "bytes  100-199/1000" leaves "100-199/1000".
    value = trimmed(value.substr(6));
    const auto slash = value.find('/');
    if (slash == std::string_view::npos)
        return std::nullopt;
    // The whole text must be digits forming a non-negative number that fits; from_chars already
    // refuses a sign, a space or trailing text.
    auto number = [](std::string_view text, qint64 &out) {
        const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
        return ec == std::errc() && end == text.data() + text.size() && out >= 0;
    };
    ContentRange range;
    const std::string_view span = value.substr(0, slash);
    const std::string_view total = value.substr(slash + 1);
    // A "*" total leaves total at -1.
    if (total != "*" && !number(total, range.total))
        return std::nullopt;
    // The "*" form leaves first and last at -1. "bytes 100-199/1000" gives 100, 199, 1000; "bytes
    // 5-3/10" is refused because last is below first.
    if (span != "*") {
        const auto dash = span.find('-');
        if (dash == std::string_view::npos || !number(span.substr(0, dash), range.first)
            || !number(span.substr(dash + 1), range.last) || range.last < range.first) {
            return std::nullopt;
        }
    }
    return range;
}

// The answer of a streaming GET on its way to the sink.
struct Answer
{
    CURL *curl = nullptr;
    Sink *sink = nullptr;
    // The head being read: several heads arrive for 1xx answers and followed redirects.
    ResponseHead head;
    // A 3xx head counts as a followed redirect only with this set; a 304 without Location is a
    // final answer.
    bool hasLocation = false;
    // Once set, later empty lines (trailers of a chunked body) no longer end a head.
    bool responseSeen = false;
    bool stoppedBySink = false;
};

// The end of a head (its empty line) decides whether it is the final answer.
bool headEnded(Answer &a)
{
    // At the end of a head, curl reports that head's status.
    long status = 0;
    curl_easy_getinfo(a.curl, CURLINFO_RESPONSE_CODE, &status);
    const bool informational = status >= 100 && status < 200;
    const bool followed = status >= 300 && status < 400 && a.hasLocation;
    if (informational || followed)
        return true;
    a.responseSeen = true;
    a.head.status = status;
    // A false from the sink marks the answer as stopped, and the callers then return 0 to curl,
    // which ends the transfer.
    if (!a.sink->onResponse(a.head)) {
        a.stoppedBySink = true;
        return false;
    }
    return true;
}

// curl calls this once per head line: the status line, each header and the empty line; anything
// but bytes returned aborts the transfer.
size_t onHeader(char *data, size_t size, size_t count, void *user)
{
    auto &a = *static_cast<Answer *>(user);
    const size_t bytes = size * count;
    const std::string_view line(data, bytes);
    auto valueOf = [&line](std::string_view name) { return trimmed(line.substr(name.size())); };
    // A new status line starts a fresh head, so values from a redirect or 1xx head do not carry
    // over into the final one.
    if (startsWithNoCase(line, "http/")) {
        a.head = ResponseHead();
        a.hasLocation = false;
    } else if (startsWithNoCase(line, "content-length:")) {
        const std::string_view value = valueOf("content-length:");
        // "12abc" or "-5" leaves the length at -1, the same as no Content-Length at all.
        qint64 length = -1;
        const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), length);
        a.head.contentLength
            = ec == std::errc() && end == value.data() + value.size() && length >= 0 ? length : -1;
    } else if (startsWithNoCase(line, "content-range:")) {
        a.head.contentRange = parseContentRange(valueOf("content-range:"));
    } else if (startsWithNoCase(line, "etag:")) {
        const std::string_view value = valueOf("etag:");
        // Kept exactly as sent, quotes and any W/ prefix included, so it can later be sent back as
        // If-Range.
        a.head.etag = QByteArray(value.data(), qsizetype(value.size()));
    } else if (startsWithNoCase(line, "last-modified:")) {
        const std::string_view value = valueOf("last-modified:");
        a.head.lastModified = QByteArray(value.data(), qsizetype(value.size()));
    } else if (startsWithNoCase(line, "location:")) {
        // Only whether a Location is present matters; curl follows it itself.
        a.hasLocation = true;
    } else if (trimmed(line).empty() && !a.responseSeen) {
        // (Trailers after a chunked body end with an empty line too; the answer is known.)
        if (!headEnded(a))
            return 0;
    }
    return bytes;
}

// curl's write callback for get. If the final head was not yet handed over when body bytes arrive,
// it is handed over here first.
size_t onBody(char *data, size_t size, size_t count, void *user)
{
    auto &a = *static_cast<Answer *>(user);
    const size_t bytes = size * count;
    if (!a.responseSeen && !headEnded(a))
        return 0;
    // A false from the sink returns 0, which curl reports as a write error; get turns that into
    // Stopped because the flag is set.
    if (!a.sink->onData(data, bytes)) {
        a.stoppedBySink = true;
        return 0;
    }
    return bytes;
}

} // namespace

// Held under the mutex so that a concurrent transferLimits never copies a half-written value.
void setTransferLimits(const TransferLimits &limits)
{
    LimitsStore &store = limitsStore();
    const std::lock_guard lock(store.mutex);
    store.limits = limits;
}

TransferLimits transferLimits()
{
    LimitsStore &store = limitsStore();
    const std::lock_guard lock(store.mutex);
    // A copy is returned, so a caller's later change does not touch the store.
    return store.limits;
}

GetResult get(const QString &address, Sink &sink, const GetOptions &options)
{
    GetResult result;
    // A refused address ends as Failed with responseSeen false, and the sink is never called.
    const std::optional<QByteArray> url = webAddress(address);
    if (!url) {
        result.error = u"not an http or https address"_s;
        return result;
    }
    // Zero in the options keeps the process-wide values.
    TransferLimits limits = transferLimits();
    if (options.connectTimeout.count() > 0)
        limits.connectTimeout = options.connectTimeout;
    if (options.stallTime.count() > 0)
        limits.stallTime = options.stallTime;
    QList<QByteArray> headers = options.headers;
    // For example, rangeFrom 1000 sends "Range: bytes=1000-".
    if (options.rangeFrom >= 0) {
        // A plain header, not curl's own range option: the answer (206 or 200) is the
        // caller's to judge, never an error of the transfer.
        headers.append("Range: bytes=" + QByteArray::number(options.rangeFrom) + '-');
        if (!options.ifRange.isEmpty()) {
            // A line break would end the If-Range line and begin another header line.
            if (options.ifRange.contains('\r') || options.ifRange.contains('\n')) {
                result.error = u"a validator with a line break"_s;
                return result;
            }
            headers.append("If-Range: " + options.ifRange);
        }
    }
    // An empty agent becomes null, so no User-Agent line is sent.
    Request request(*url, options.agent.isEmpty() ? nullptr : options.agent.constData(), headers,
                    limits);
    if (!request.isValid()) {
        result.error = u"no transfer handle"_s;
        return result;
    }
    Answer answer;
    answer.curl = request.handle();
    answer.sink = &sink;
    request.set(CURLOPT_HEADERFUNCTION, &onHeader);
    request.set(CURLOPT_HEADERDATA, &answer);
    request.set(CURLOPT_WRITEFUNCTION, &onBody);
    request.set(CURLOPT_WRITEDATA, &answer);
    // Lets the progress watch call keepGoing, so the sink can stop even a transfer that is not
    // moving.
    request.setSink(&sink);

    const CURLcode rc = request.perform();
    // A head without a body (a 404 with nothing after it) ends without a body call.
    if (rc == CURLE_OK && !answer.responseSeen)
        headEnded(answer);
    // Taken from the answer, so it also covers the head delivered after the transfer ended.
    result.responseSeen = answer.responseSeen;
    // Both ways of stopping count: a false from onResponse or onData, and a false from keepGoing.
    // A 404 handed to a FileSink ends here as Stopped, because its onResponse fails.
    if (answer.stoppedBySink || request.stoppedBySink())
        result.end = TransferEnd::Stopped;
    else if (rc == CURLE_OK)
        result.end = TransferEnd::Complete;
    else
        result.error = request.errorText(rc);
    return result;
}

// The partial file defaults to the target's name plus ".part".
FileSink::FileSink(const QString &file, Options options)
    : m_target(file)
    , m_options(std::move(options))
    , m_part(m_options.partFile.isEmpty() ? file + u".part"_s : m_options.partFile)
{
    // Zero or a negative size falls back to 20480, so the piece arithmetic in onData never divides
    // by zero.
    if (m_options.pieceSize <= 0)
        m_options.pieceSize = kChunkSize;
    // The buffer holds exactly one piece: the bytes that do not yet fill a whole one.
    m_piece.resize(static_cast<std::size_t>(m_options.pieceSize));
}

FileSink::~FileSink()
{
    // A sink whose file was never opened, or that commit already closed, leaves the disk as it is,
    // including an earlier partial file.
    if (!m_part.isOpen())
        return;
    // Writing the held bytes makes the partial file hold written() bytes, the offset a later
    // resume asks for.
    if (m_options.keepPartial) {
        // The bytes held for the next piece belong to the file as well.
        if (m_fill > 0 && m_part.write(m_piece.data(), m_fill) != m_fill)
            qCDebug(lcPlatform) << "cannot write" << m_part.fileName() << m_part.errorString();
        m_part.close();
        return;
    }
    m_part.close();
    // Without keepPartial an unfinished download leaves no partial file behind.
    m_part.remove();
}

// Only the first failure is kept and logged; the result is always false, so callers can return it
// directly.
bool FileSink::fail(Failure failure)
{
    if (m_failure == Failure::None) {
        m_failure = failure;
        qCDebug(lcPlatform) << "download into" << m_target << "failed:" << int(failure);
    }
    return false;
}

bool FileSink::onResponse(const ResponseHead &head)
{
    // Any answer outside 2xx, such as 404 or 304, fails before a file is opened.
    if (head.status < 200 || head.status >= 300)
        return fail(Failure::Status);
    // A range continues the partial file only where it was asked to, and only with a known
    // end; anything else would splice bytes into the wrong place.
    const bool continues = head.status == 206;
    // Example: resumeFrom 1000 accepts "bytes 1000-4999/5000"; "bytes 1000-1999/5000" is refused
    // because it does not reach the end, and "bytes 0-4999/5000" because it starts elsewhere. An
    // unknown total is refused too.
    if (continues
        && (m_options.resumeFrom <= 0 || !head.contentRange
            || head.contentRange->first != m_options.resumeFrom || head.contentRange->total < 0
            || head.contentRange->last + 1 != head.contentRange->total)) {
        qCDebug(lcPlatform) << "a range that does not continue" << m_part.fileName();
        return fail(Failure::Range);
    }
    // For a 206 this is the length of the range, and it is still required.
    if (m_options.requireLength && head.contentLength < 0)
        return fail(Failure::NoLength);
    // For a 206 the whole file's size is kept: 5000 in the example above, while Content-Length
    // would say 4000.
    m_length = continues ? head.contentRange->total : head.contentLength;
    // Read here, so new limits apply to each new answer.
    const TransferLimits limits = transferLimits();
    m_cap = limits.bodyWithoutLengthCap;
    m_margin = limits.freeSpaceMargin;
    // Unbuffered: whole pieces go to the disk in one write straight from the network's buffer.
    const QIODevice::OpenMode mode = QIODevice::Unbuffered
        | (continues ? QIODevice::ReadWrite : QIODevice::WriteOnly | QIODevice::Truncate);
    // ReadWrite keeps the bytes already there; a 200 answer truncates, so a whole body that comes
    // instead of the asked range starts the file over.
    if (!m_part.open(mode)) {
        qCDebug(lcPlatform) << "cannot create" << m_part.fileName() << m_part.errorString();
        return fail(Failure::Create);
    }
    if (continues) {
        // Bytes past resumeFrom are cut off first: a 1500-byte partial resumed at 1000 becomes
        // 1000 bytes, and writing starts at its end.
        if (!m_part.resize(m_options.resumeFrom) || !m_part.seek(m_options.resumeFrom)) {
            qCDebug(lcPlatform) << "cannot continue" << m_part.fileName() << m_part.errorString();
            return fail(Failure::Write);
        }
        // The resumed bytes count as written, so onPiece and the length check in commit work on
        // whole-file numbers.
        m_written = m_options.resumeFrom;
    }
    return true;
}

bool FileSink::onData(const char *data, std::size_t size)
{
    // A cancel is seen on every chunk, not only when curl calls keepGoing.
    if (cancelled())
        return fail(Failure::Stopped);
    if (m_failure != Failure::None || !m_part.isOpen())
        return false;
    // Only a body without a known length is held to the cap and the free-space margin.
    if (m_length < 0 && !roomFor(static_cast<qint64>(size)))
        return false;
    const qint64 piece = m_options.pieceSize;
    auto left = static_cast<qint64>(size);
    // The held bytes are topped up first. Example: piece 20480 with 20000 held and a chunk of 1000
    // takes 480 to finish and write that piece; the remaining 520 bytes become the new held bytes.
    if (m_fill > 0) {
        const qint64 take = std::min(left, piece - m_fill);
        std::memcpy(m_piece.data() + m_fill, data, static_cast<std::size_t>(take));
        m_fill += take;
        data += take;
        left -= take;
        if (m_fill < piece)
            return true;
        m_fill = 0;
        if (!writePieces(m_piece.data(), piece))
            return false;
    }
    // The whole pieces go to the disk straight from curl's buffer, without a copy.
    const qint64 whole = left / piece * piece;
    if (whole > 0 && !writePieces(data, whole))
        return false;
    // Less than one piece is left, so it always fits in the buffer.
    std::memcpy(m_piece.data(), data + whole, static_cast<std::size_t>(left - whole));
    m_fill = left - whole;
    return true;
}

bool FileSink::keepGoing()
{
    // A cancel is turned into a Stopped failure; any earlier failure also stops the transfer.
    return cancelled() ? fail(Failure::Stopped) : m_failure == Failure::None;
}

// Whether size more bytes of a body without a length may go to the disk.
bool FileSink::roomFor(qint64 size)
{
    // Counts the bytes on disk, the held bytes and the chunk about to come.
    const qint64 total = m_written + m_fill + size;
    if (total > m_cap) {
        qCDebug(lcPlatform) << "a body without a length passed" << m_cap << "bytes";
        return fail(Failure::TooLong);
    }
    // The disk is asked only each time the total passes the next 4 MiB mark; m_nextSpaceCheck
    // starts at 0, so the first chunk always checks.
    if (total < m_nextSpaceCheck)
        return true;
    m_nextSpaceCheck = total + kFreeSpaceCheckInterval;
    struct statvfs disk = {};
    if (::fstatvfs(m_part.handle(), &disk) != 0) {
        qCDebug(lcPlatform) << "cannot read the free space of" << m_part.fileName();
        return true; // the write itself still fails on a full disk
    }
    // Blocks free for an ordinary user, times the fragment size, gives the usable bytes.
    const auto available = static_cast<unsigned long long>(disk.f_bavail) * disk.f_frsize;
    // A negative margin counts as 0, so only a full disk would trip it.
    if (available < static_cast<unsigned long long>(std::max<qint64>(m_margin, 0))) {
        qCDebug(lcPlatform) << "free space" << available << "under the margin" << m_margin;
        return fail(Failure::LowSpace);
    }
    return true;
}

// Writes size bytes that end whole pieces (the last may be short) and reports each piece.
bool FileSink::writePieces(const char *data, qint64 size)
{
    // One write for all the pieces; a short write fails the whole call before any piece is
    // reported.
    if (m_part.write(data, size) != size) {
        qCDebug(lcPlatform) << "cannot write" << m_part.fileName() << m_part.errorString();
        return fail(Failure::Write);
    }
    // Each piece is reported on its own: 61440 bytes at 20480 a piece give three reports, and a
    // 5000-byte last piece gives one.
    for (qint64 done = 0; done < size;) {
        const qint64 step = std::min(m_options.pieceSize, size - done);
        done += step;
        m_written += step;
        if (m_options.onPiece && !m_options.onPiece(m_written, m_length))
            return fail(Failure::Stopped);
    }
    return true;
}

bool FileSink::commit()
{
    if (m_failure != Failure::None || !m_part.isOpen())
        return false;
    // The held bytes go out as a short last piece, which onPiece reports too.
    if (m_fill > 0) {
        const qint64 rest = m_fill;
        m_fill = 0;
        if (!writePieces(m_piece.data(), rest))
            return false;
    }
    if (cancelled())
        return fail(Failure::Stopped);
    // For example, a length of 5000 with 4999 written fails as Short; an unknown length skips the
    // check.
    if (m_length >= 0 && m_written != m_length) {
        qCDebug(lcPlatform) << "download into" << m_target << "ended early:" << m_written << "of"
                            << m_length;
        return fail(Failure::Short);
    }
    // Closing first lets the check below see an error left by the close before the rename.
    m_part.close();
    // No sync to the disk: a download lost to a power cut is fetched again, and syncing an
    // archive costs seconds.
    if (m_part.error() != QFileDevice::NoError
        || std::rename(QFile::encodeName(m_part.fileName()).constData(),
                       QFile::encodeName(m_target).constData())
            != 0) {
        // Removing the partial file keeps the target as it was before this download.
        qCDebug(lcPlatform) << "cannot replace" << m_target;
        m_part.remove();
        return fail(Failure::Write);
    }
    return true;
}

// A FileSink that requires a Content-Length, fed by get with the no-cache headers; each written
// piece turns into a percentage for the caller.
bool downloadToFile(const QString &address, const QString &file, Hwnd progressWindow,
                    UINT progressMessage, const std::atomic<bool> *cancel,
                    std::atomic<int> *progressValue)
{
    FileSink::Options options;
    options.pieceSize = kChunkSize;
    options.requireLength = true;
    options.cancel = cancel;
    // Captures by reference; it runs only inside get below, while the parameters still exist.
    options.onPiece = [&](qint64 written, qint64 length) {
        const int percent = percentDone(written, length);
        if (progressValue)
            progressValue->store(percent);
        // A zero window or a message number of 0 or 1 sends nothing.
        if (progressWindow != 0 && progressMessage > 1)
            postMessage(progressWindow, progressMessage, 0, percent);
        return true;
    };
    FileSink sink(file, std::move(options));
    GetOptions request;
    request.agent = kDownloadAgent;
    request.headers = noCacheHeaders();
    // commit runs only after a Complete transfer; otherwise the sink's destructor removes the
    // partial file, and the target stays untouched.
    return get(address, sink, request).end == TransferEnd::Complete && sink.commit();
}

QString downloadText(const QString &address)
{
    // No size limit: the whole body is held in memory.
    const std::optional<QByteArray> body
        = fetch(address, kDownloadAgent, std::numeric_limits<qsizetype>::max());
    return body ? QString::fromUtf8(*body) : QString();
}

QString fetchSmallText(const QString &address)
{
    // A longer body still yields its first 2048 bytes, not a failure.
    const std::optional<QByteArray> body = fetch(address, kSmallTextAgent, kSmallTextLimit);
    return body ? QString::fromUtf8(*body) : QString();
}

QString fetchText(const QString &address, qsizetype limit, std::chrono::milliseconds total)
{
    const std::optional<QByteArray> body = fetch(address, kDownloadAgent, limit, total);
    return body ? QString::fromUtf8(*body) : QString();
}

PostResult post(const QString &address, const QByteArray &body, const QList<QByteArray> &headers,
                std::chrono::milliseconds timeout, HttpVersion version)
{
    PostResult result;
    const std::optional<QByteArray> url = webAddress(address);
    // A refused address gives ok false and status 0 without creating a handle.
    if (!url)
        return result;
    // One bad line refuses the whole request, since a line break would start another header.
    for (const QByteArray &line : headers) {
        if (line.contains('\r') || line.contains('\n')) {
            qCWarning(lcPlatform) << "refused header line with a line break" << line;
            return result;
        }
    }
    // No "Expect: 100-continue" round trip: servers that ignore it cost a second per event.
    Request request(*url, nullptr, QList<QByteArray>(headers) << "Expect:");
    if (!request.isValid())
        return result;
    // With no limit set, the whole answer is kept.
    Collector collector;
    request.set(CURLOPT_POST, 1L);
    request.set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    // curl reads the bytes from body during perform without copying them; body outlives the call
    // because it is the caller's.
    request.set(CURLOPT_POSTFIELDS, body.constData());
    request.set(CURLOPT_WRITEFUNCTION, &collect);
    request.set(CURLOPT_WRITEDATA, &collector);
    // Zero sets no total limit, leaving only the connect time-out and the stall checks.
    if (timeout.count() > 0)
        request.set(CURLOPT_TIMEOUT_MS, static_cast<long>(timeout.count()));
    if (version == HttpVersion::Http10)
        request.set(CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_0));
    const CURLcode rc = request.perform();
    // Read even after a failure; it is 0 when no answer arrived.
    result.status = request.status();
    // No FAILONERROR here, so the body of an error answer is kept as well.
    result.body = collector.data;
    // A 404 gives ok false with its body kept; redirects are followed, so the status is the final
    // answer's.
    result.ok = rc == CURLE_OK && result.status > 0 && result.status < 400;
    return result;
}

} // namespace platform::http
