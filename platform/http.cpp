#include "platform/http.h"

#include "platform/log.h"

#include <QSaveFile>
#include <QUrl>

#include <algorithm>
#include <limits>
#include <mutex>
#include <optional>

#include <curl/curl.h>

using namespace Qt::StringLiterals;

namespace platform::http {
namespace {

// The user's no_proxy list with the loopback added.
const QByteArray &noProxyList()
{
    static const QByteArray list = [] {
        QByteArray l = qgetenv("no_proxy");
        if (l.isEmpty())
            l = qgetenv("NO_PROXY");
        if (!l.isEmpty())
            l += ',';
        return l + "127.0.0.1,localhost,::1";
    }();
    return list;
}

constexpr qsizetype kChunkSize = 20480;
constexpr qsizetype kSmallTextLimit = 2048;
// Above this length progress is counted in KiB.
constexpr qint64 kKibProgressThreshold = 2048;
// curl's 16 KiB default halves the throughput on fast links.
constexpr long kReceiveBufferSize = 128 * 1024;
constexpr long kMaxRedirects = 10;
constexpr char kWebProtocols[] = "http,https";
constexpr char kDownloadAgent[] = "MyOpen";
constexpr char kSmallTextAgent[] = "Testing";

struct LimitsStore
{
    std::mutex mutex;
    TransferLimits limits;
};

LimitsStore &limitsStore()
{
    static LimitsStore store;
    return store;
}

void initialiseCurl()
{
    static std::once_flag once;
    std::call_once(once, [] {
        if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK)
            qCDebug(lcPlatform) << "curl_global_init failed";
    });
}

bool hasControlCharacters(QStringView text)
{
    return std::any_of(text.begin(), text.end(), [](QChar c) {
        const char16_t u = c.unicode();
        return u < 0x20 || (u >= 0x7F && u <= 0x9F);
    });
}

// The encoded form of an http or https address; nothing for any other text.
std::optional<QByteArray> webAddress(const QString &address)
{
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
    return url.toEncoded();
}

QList<QByteArray> noCacheHeaders()
{
    return {"Accept: */*", "Pragma: no-cache", "Cache-Control: no-cache"};
}

// Watches a running transfer: ends it on cancel, and when nothing has moved for the stall time.
// curl's own low-speed check averages over several seconds, so after a burst it notices a dead
// server only long after the stall time; this one counts from the last byte.
struct Watch
{
    const std::atomic<bool> *cancel = nullptr;
    std::chrono::steady_clock::duration stallTime {};
    std::chrono::steady_clock::time_point lastMove;
    curl_off_t lastDown = 0;
    curl_off_t lastUp = 0;
    bool stalled = false;
};

int watchTransfer(void *user, curl_off_t, curl_off_t downloaded, curl_off_t, curl_off_t uploaded)
{
    auto *w = static_cast<Watch *>(user);
    if (w->cancel && w->cancel->load())
        return 1;
    const auto now = std::chrono::steady_clock::now();
    if (downloaded != w->lastDown || uploaded != w->lastUp) {
        w->lastDown = downloaded;
        w->lastUp = uploaded;
        w->lastMove = now;
        return 0;
    }
    w->stalled = now - w->lastMove >= w->stallTime;
    return w->stalled ? 1 : 0;
}

// One easy handle with the settings every transfer shares.
class Request final
{
public:
    Request(const QByteArray &address, const char *agent, const QList<QByteArray> &headers)
    {
        initialiseCurl();
        m_curl = curl_easy_init();
        if (!m_curl)
            return;
        for (const QByteArray &line : headers)
            m_headers = curl_slist_append(m_headers, line.constData());

        TransferLimits limits = transferLimits();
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
        m_watch.stallTime = limits.stallTime;
        set(CURLOPT_NOPROGRESS, 0L);
        set(CURLOPT_XFERINFOFUNCTION, &watchTransfer);
        set(CURLOPT_XFERINFODATA, &m_watch);
        if (agent)
            set(CURLOPT_USERAGENT, agent);
        if (m_headers)
            set(CURLOPT_HTTPHEADER, m_headers);
    }
    ~Request()
    {
        if (m_curl)
            curl_easy_cleanup(m_curl);
        curl_slist_free_all(m_headers);
    }
    Request(const Request &) = delete;
    Request &operator=(const Request &) = delete;

    bool isValid() const { return m_curl != nullptr; }
    CURL *handle() const { return m_curl; }
    void setCancel(const std::atomic<bool> *cancel) { m_watch.cancel = cancel; }

    template <typename T>
    void set(CURLoption option, T value)
    {
        curl_easy_setopt(m_curl, option, value);
    }

    CURLcode perform()
    {
        m_watch.lastMove = std::chrono::steady_clock::now();
        const CURLcode rc = curl_easy_perform(m_curl);
        if (m_watch.stalled)
            qCDebug(lcPlatform) << "transfer stalled";
        else if (rc != CURLE_OK)
            qCDebug(lcPlatform) << "transfer failed:" << curl_easy_strerror(rc) << m_error;
        return rc;
    }

    long status() const
    {
        long code = 0;
        curl_easy_getinfo(m_curl, CURLINFO_RESPONSE_CODE, &code);
        return code;
    }

    qint64 contentLength() const
    {
        curl_off_t length = -1;
        curl_easy_getinfo(m_curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
        return length;
    }

private:
    CURL *m_curl = nullptr;
    curl_slist *m_headers = nullptr;
    char m_error[CURL_ERROR_SIZE] = {};
    Watch m_watch;
};

// Collects a body in memory, up to limit bytes; reaching the limit ends the transfer.
struct Collector
{
    QByteArray data;
    qsizetype limit = std::numeric_limits<qsizetype>::max();
    bool full = false;
};

size_t collect(char *data, size_t size, size_t count, void *user)
{
    auto *c = static_cast<Collector *>(user);
    const auto total = static_cast<qsizetype>(size * count);
    const qsizetype room = c->limit - c->data.size();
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
std::optional<QByteArray> fetch(const QString &address, const char *agent, qsizetype limit)
{
    const std::optional<QByteArray> url = webAddress(address);
    if (!url)
        return std::nullopt;
    Request request(*url, agent, noCacheHeaders());
    if (!request.isValid())
        return std::nullopt;
    Collector collector;
    collector.limit = limit;
    request.set(CURLOPT_FAILONERROR, 1L);
    request.set(CURLOPT_WRITEFUNCTION, &collect);
    request.set(CURLOPT_WRITEDATA, &collector);
    const CURLcode rc = request.perform();
    if (rc == CURLE_OK || (rc == CURLE_WRITE_ERROR && collector.full))
        return collector.data;
    return std::nullopt;
}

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

struct Download
{
    CURL *curl = nullptr;
    QSaveFile *file = nullptr;
    QByteArray chunk;
    qint64 length = -1; // the Content-Length, once known
    qint64 written = 0;
    bool noLength = false;
    bool writeFailed = false;
    Hwnd window = 0;
    UINT message = 0;
    const std::atomic<bool> *cancel = nullptr;
    std::atomic<int> *progress = nullptr;

    bool cancelled() const { return cancel && cancel->load(); }

    bool flushChunk()
    {
        if (file->write(chunk) != chunk.size()) {
            writeFailed = true;
            qCDebug(lcPlatform) << "cannot write" << file->fileName() << file->errorString();
            return false;
        }
        written += chunk.size();
        chunk.resize(0);
        const int percent = percentDone(written, length);
        if (progress)
            progress->store(percent);
        if (window != 0 && message > 1)
            postMessage(window, message, 0, percent);
        return true;
    }
};

size_t writeChunks(char *data, size_t size, size_t count, void *user)
{
    auto *d = static_cast<Download *>(user);
    if (d->length < 0) {
        curl_off_t length = -1;
        curl_easy_getinfo(d->curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
        if (length < 0) {
            d->noLength = true;
            return 0;
        }
        d->length = length;
    }
    const size_t total = size * count;
    size_t offset = 0;
    while (offset < total) {
        if (d->cancelled())
            return 0;
        const auto take
            = std::min(total - offset, static_cast<size_t>(kChunkSize - d->chunk.size()));
        d->chunk.append(data + offset, static_cast<qsizetype>(take));
        offset += take;
        if (d->chunk.size() == kChunkSize && !d->flushChunk())
            return 0;
    }
    return total;
}

} // namespace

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
    return store.limits;
}

bool downloadToFile(const QString &address, const QString &file, Hwnd progressWindow,
                    UINT progressMessage, const std::atomic<bool> *cancel,
                    std::atomic<int> *progressValue)
{
    const std::optional<QByteArray> url = webAddress(address);
    if (!url)
        return false;
    // The body goes to a temporary file beside the target and replaces it only when complete, so
    // a broken or cancelled download never leaves half a file behind.
    QSaveFile out(file);
    if (!out.open(QIODevice::WriteOnly)) {
        qCDebug(lcPlatform) << "cannot create" << file << out.errorString();
        return false;
    }
    Request request(*url, kDownloadAgent, noCacheHeaders());
    if (!request.isValid())
        return false;

    Download d;
    d.curl = request.handle();
    d.file = &out;
    d.chunk.reserve(kChunkSize);
    d.window = progressWindow;
    d.message = progressMessage;
    d.cancel = cancel;
    d.progress = progressValue;
    request.set(CURLOPT_FAILONERROR, 1L);
    request.set(CURLOPT_WRITEFUNCTION, &writeChunks);
    request.set(CURLOPT_WRITEDATA, &d);
    request.setCancel(cancel);

    const CURLcode rc = request.perform();
    if (rc != CURLE_OK && !d.noLength)
        return false;
    if (d.length < 0 && !d.noLength)
        d.length = request.contentLength(); // an empty body never reached writeChunks
    if (d.length < 0) {
        qCDebug(lcPlatform) << "no Content-Length from" << address;
        return false;
    }
    if (!d.chunk.isEmpty() && !d.flushChunk())
        return false;
    if (d.cancelled() || d.written != d.length) {
        qCDebug(lcPlatform) << "download of" << address << "ended early:" << d.written << "of"
                            << d.length;
        return false;
    }
    if (!out.commit()) {
        qCDebug(lcPlatform) << "cannot replace" << file << out.errorString();
        return false;
    }
    return true;
}

QString downloadText(const QString &address)
{
    const std::optional<QByteArray> body
        = fetch(address, kDownloadAgent, std::numeric_limits<qsizetype>::max());
    return body ? QString::fromUtf8(*body) : QString();
}

QString fetchSmallText(const QString &address)
{
    const std::optional<QByteArray> body = fetch(address, kSmallTextAgent, kSmallTextLimit);
    return body ? QString::fromUtf8(*body) : QString();
}

PostResult post(const QString &address, const QByteArray &body, const QList<QByteArray> &headers,
                std::chrono::milliseconds timeout, HttpVersion version)
{
    PostResult result;
    const std::optional<QByteArray> url = webAddress(address);
    if (!url)
        return result;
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
    Collector collector;
    request.set(CURLOPT_POST, 1L);
    request.set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    request.set(CURLOPT_POSTFIELDS, body.constData());
    request.set(CURLOPT_WRITEFUNCTION, &collect);
    request.set(CURLOPT_WRITEDATA, &collector);
    if (timeout.count() > 0)
        request.set(CURLOPT_TIMEOUT_MS, static_cast<long>(timeout.count()));
    if (version == HttpVersion::Http10)
        request.set(CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_0));
    const CURLcode rc = request.perform();
    result.status = request.status();
    result.body = collector.data;
    result.ok = rc == CURLE_OK && result.status > 0 && result.status < 400;
    return result;
}

} // namespace platform::http
