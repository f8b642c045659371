#pragma once

// HTTP requests of the box and the patcher. Only http and https addresses are fetched (redirects
// included); proxies come from the environment.

#include "platform/msg/msg.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <atomic>
#include <chrono>

namespace platform::http {

// How long a transfer may hang before it fails, so a dead server never blocks a caller forever.
struct TransferLimits
{
    std::chrono::milliseconds connectTimeout {10000};
    // A transfer that moves less than one byte per second for this long is given up.
    std::chrono::seconds stallTime {30};
};

// Applies to transfers started afterwards, on every thread.
void setTransferLimits(const TransferLimits &limits);
TransferLimits transferLimits();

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

// At most the first 2048 bytes of the body, decoded as UTF-8; empty on failure.
QString fetchSmallText(const QString &address);

struct PostResult
{
    bool ok = false; // an answer came with a status below 400
    long status = 0; // 0 when no answer came
    QByteArray body;
};

// The protocol version a request asks for; some peers are specified to be spoken to in HTTP/1.0.
enum class HttpVersion { Default, Http10 };

// POSTs body with the given header lines ("Name: value"; a "User-Agent" line sets the agent).
// timeout bounds the whole exchange; zero leaves only the transfer limits.
PostResult post(const QString &address, const QByteArray &body, const QList<QByteArray> &headers,
                std::chrono::milliseconds timeout, HttpVersion version = HttpVersion::Default);

} // namespace platform::http
