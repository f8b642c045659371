#pragma once

// HTTP requests of the box and the patcher. Only http and https addresses are fetched (redirects
// included); proxies come from the environment.

#include "platform/msg/msg.h"

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QString>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <vector>

namespace platform::http {

// A body without a Content-Length has no end that the server promised: a file sink writes it only
// up to this size, and only while the free space of its disk stays above the margin, so an
// endless body cannot fill the disk. Reaching either fails the download.
inline constexpr qint64 kBodyWithoutLengthCap = qint64(16) << 30;
inline constexpr qint64 kFreeSpaceMargin = qint64(512) << 20;

// How long a transfer may hang before it fails, so a dead server never blocks a caller forever,
// and how much of a body without a length it may write.
struct TransferLimits
{
    std::chrono::milliseconds connectTimeout {10000};
    // A transfer that moves less than one byte per second for this long is given up.
    std::chrono::seconds stallTime {30};
    qint64 bodyWithoutLengthCap = kBodyWithoutLengthCap;
    qint64 freeSpaceMargin = kFreeSpaceMargin;
};

// Applies to transfers started afterwards, on every thread.
void setTransferLimits(const TransferLimits &limits);
TransferLimits transferLimits();

// The range of a 206 answer ("Content-Range: bytes first-last/total"); total is -1 when the
// server does not know it ("*").
struct ContentRange
{
    qint64 first = -1;
    qint64 last = -1;
    qint64 total = -1;
};

// What the head of an answer tells a downloader: the status, the body's length, the part of
// the whole the body is, and the validators that name the version of the whole.
struct ResponseHead
{
    long status = 0;
    qint64 contentLength = -1; // -1: no Content-Length
    std::optional<ContentRange> contentRange;
    QByteArray etag;         // as sent, quotes and any W/ included; empty: none
    QByteArray lastModified; // as sent; empty: none
};

// Receives the answer of a streaming GET as it arrives: the head of the final answer (after
// redirects and 1xx answers), then the body in the pieces the network gives.
class Sink
{
public:
    virtual ~Sink() = default;
    // The final answer's head. False stops.
    virtual bool onResponse(const ResponseHead &head) = 0;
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

struct GetResult
{
    TransferEnd end = TransferEnd::Failed;
    bool responseSeen = false; // onResponse was called
    QString error;
};

struct GetOptions
{
    QByteArray agent; // empty: no User-Agent line
    QList<QByteArray> headers;
    // This request's own connect time-out and stall time instead of the transfer limits' (zero:
    // the transfer limits').
    std::chrono::milliseconds connectTimeout {0};
    std::chrono::seconds stallTime {0};
    // Asks for the body from this byte on ("Range: bytes=N-"; -1: the whole body). The answer
    // tells what came: 206 with its Content-Range, or 200 with the whole body.
    qint64 rangeFrom = -1;
    // Sent as If-Range with a range: the server sends the whole body instead when its version
    // no longer has this validator (a strong ETag or a Last-Modified date).
    QByteArray ifRange;
};

// GET address and hand the answer to sink. Statuses of 400 and above are answers too.
GetResult get(const QString &address, Sink &sink, const GetOptions &options = {});

// Writes a 2xx body into a file: under the file's name + ".part" (or the partial file the options
// name) while it arrives, renamed over the file by commit(), so an earlier file stays whole until
// the new one is. The partial file is removed when the sink ends without a commit, unless the
// options keep it for a later resume. A body without a Content-Length is held to the transfer
// limits' cap and free-space margin.
//
// With resumeFrom set the request asked for the rest of the partial file: a 206 whose range
// starts there appends to its first resumeFrom bytes; a 200 starts the file over.
class FileSink final : public Sink
{
public:
    struct Options
    {
        qint64 pieceSize = 20480;
        bool requireLength = false; // an answer without a Content-Length is refused
        // After each piece (the last may be short) is in the file: the bytes written so far and
        // the Content-Length (-1 when unknown). False stops.
        std::function<bool(qint64 written, qint64 length)> onPiece;
        const std::atomic<bool> *cancel = nullptr;
        QString partFile;         // empty: the file's name + ".part"
        bool keepPartial = false; // a transfer that ends early leaves what it wrote
        qint64 resumeFrom = 0;    // bytes of the partial file the request asked to continue
    };

    // Range: a 206 that does not continue the partial file where asked.
    enum class Failure {
        None,
        Status,
        NoLength,
        Create,
        Write,
        Stopped,
        Short,
        TooLong,
        LowSpace,
        Range
    };

    FileSink(const QString &file, Options options);
    ~FileSink() override;
    FileSink(const FileSink &) = delete;
    FileSink &operator=(const FileSink &) = delete;

    bool onResponse(const ResponseHead &head) override;
    bool onData(const char *data, std::size_t size) override;
    bool keepGoing() override;

    // After a complete transfer: the last piece, the length check and the rename. True when the
    // file now holds the whole body.
    bool commit();

    // Whether a transfer that ends early leaves the partial file (the options' keepPartial).
    void setKeepPartial(bool keep) { m_options.keepPartial = keep; }

    Failure failure() const { return m_failure; }
    // The bytes of the body in the file so far, a resumed part included.
    qint64 written() const { return m_written + m_fill; }
    // The length of the whole body (-1: unknown), also when the answer is a range of it.
    qint64 length() const { return m_length; }

private:
    bool fail(Failure failure);
    bool writePieces(const char *data, qint64 size);
    bool roomFor(qint64 size);
    bool cancelled() const { return m_options.cancel && m_options.cancel->load(); }

    QString m_target;
    Options m_options;
    QFile m_part;
    std::vector<char> m_piece;
    qint64 m_fill = 0;
    qint64 m_length = -1;
    qint64 m_written = 0;
    qint64 m_cap = kBodyWithoutLengthCap;
    qint64 m_margin = kFreeSpaceMargin;
    qint64 m_nextSpaceCheck = 0;
    Failure m_failure = Failure::None;
};

// Downloads address into file; the response must carry a Content-Length. After each 20480-byte
// chunk *progressValue (when given) is set to the percentage done, and progressMessage is posted
// to progressWindow with that percentage as lParam (when the window is not 0 and the message is
// above 1). Stops when *cancel becomes true. True only when the whole body arrived; otherwise
// any earlier file at that name is left as it was.
bool downloadToFile(const QString &address, const QString &file, Hwnd progressWindow,
                    UINT progressMessage, const std::atomic<bool> *cancel,
                    std::atomic<int> *progressValue);

// The body decoded as UTF-8; empty on any failure.
QString downloadText(const QString &address);

// At most the first limit bytes of the body, decoded as UTF-8, within total time; empty on
// failure.
QString fetchText(const QString &address, qsizetype limit, std::chrono::milliseconds total);

// At most the first 2048 bytes of the body, decoded as UTF-8; empty on failure.
QString fetchSmallText(const QString &address);

struct PostResult
{
    bool ok = false; // an answer came with a status below 400
    long status = 0; // 0 when no answer came
    QByteArray body;
};

// The protocol version a request asks for; some peers must be spoken to in HTTP/1.0.
enum class HttpVersion { Default, Http10 };

// POSTs body with the given header lines ("Name: value"; a "User-Agent" line sets the agent).
// timeout bounds the whole exchange; zero leaves only the transfer limits.
PostResult post(const QString &address, const QByteArray &body, const QList<QByteArray> &headers,
                std::chrono::milliseconds timeout, HttpVersion version = HttpVersion::Default);

} // namespace platform::http
