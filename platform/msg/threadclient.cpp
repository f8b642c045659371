/*
 * Gives a thread a blocking way to reach another process. A thread_local table keeps one socket
 * per peer process. threadWrite writes a frame over it, retrying once over a fresh connection when
 * the write fails. sendFromThread then reads that same socket until the reply carrying the
 * request's sequence arrives. Before a cached connection is handed out, connections whose peer has
 * hung up are closed. A malformed stream or a failed read drops the connection and yields 0.
 */
#include "platform/msg/threadclient_p.h"

#include "platform/log.h"
#include "platform/msg/unixsocket_p.h"

#include <iterator>
#include <map>
#include <vector>

namespace platform::msg::detail {
namespace {

// Per-thread state: the connection to each peer pid, and the bytes read but not yet parsed.
struct ThreadConnections
{
    std::map<std::int64_t, UniqueFd> fds;
    QByteArray in;

    // With reconnect false a cached descriptor is reused; with true any cached one is closed by
    // erasing its UniqueFd and a new connection is made. Returns -1 when connecting fails, leaving
    // no entry for pid; the ConnectResult is not looked at.
    int get(std::int64_t pid, bool reconnect)
    {
        dropHungUp();
        auto it = fds.find(pid);
        if (it != fds.end()) {
            if (!reconnect)
                return it->second.get();
            fds.erase(it);
        }
        ConnectResult result;
        UniqueFd fd = connectToProcess(pid, &result);
        if (!fd.isValid())
            return -1;
        // The map takes ownership, so the returned descriptor stays valid while the entry lives.
        return (fds[pid] = std::move(fd)).get();
    }
    void drop(std::int64_t pid) { fds.erase(pid); }
    // A thread reads its connections only while it waits for a reply, so the end of a process it
    // talked to goes unseen; without this each ended process would keep a descriptor for the
    // life of the thread.
    void dropHungUp()
    {
        std::vector<int> open;
        open.reserve(fds.size());
        for (const auto &[pid, fd] : fds)
            open.push_back(fd.get());
        // gone has one entry per element of open, in the map's order; the erase loop below walks
        // the map in that same order, so i pairs each entry with its own result.
        const std::vector<bool> gone = hungUp(open);
        std::size_t i = 0;
        for (auto it = fds.begin(); it != fds.end(); ++i)
            it = gone[i] ? fds.erase(it) : std::next(it);
    }
};

// thread_local, so each thread reads only its own sockets and its descriptors close when the
// thread exits.
thread_local ThreadConnections t_connections;

bool threadWrite(std::int64_t pid, const QByteArray &bytes, int *usedFd)
{
    // The first attempt may reuse a cached connection the peer has since closed; the second always
    // connects anew. A connect failure, or two failed writes, gives false.
    for (int attempt = 0; attempt < 2; ++attempt) {
        const int fd = t_connections.get(pid, attempt > 0);
        if (fd < 0)
            return false;
        // waitWritable blocks this thread in poll until the socket has room again.
        if (writeAll(fd, bytes, [](int f) { return waitWritable(f); })) {
            *usedFd = fd;
            return true;
        }
        t_connections.drop(pid);
    }
    return false;
}

} // namespace

LResult sendFromThread(const Frame &frame, QByteArray *replyPayload)
{
    const std::int64_t pid = processOfHandle(frame.target);
    int fd = -1;
    if (!threadWrite(pid, encodeFrame(frame), &fd))
        return 0;
    // Bytes left over from an earlier call are discarded before this request's reply is read.
    QByteArray &in = t_connections.in;
    in.clear();
    char buffer[64 * 1024];
    for (;;) {
        // Offset restarts at 0 on each pass because parsed bytes are removed from the front of in.
        qsizetype offset = 0;
        Frame reply;
        const char *why = nullptr;
        const ParseResult r = takeFrame(in, &offset, &reply, &why);
        if (r == ParseResult::Complete) {
            in.remove(0, offset);
            // Any other complete frame, of another kind or sequence, is removed and ignored.
            if (reply.kind == FrameKind::Reply && reply.sequence == frame.sequence) {
                if (replyPayload)
                    *replyPayload = std::move(reply.payload);
                return reply.lParam;
            }
            continue;
        }
        if (r == ParseResult::Bad) {
            qCWarning(lcBus) << "bad answer from process" << pid << ":" << why;
            t_connections.drop(pid);
            return 0;
        }
        // Blocks until more bytes arrive when only part of a frame is buffered; end of stream or
        // an error drops the connection and gives 0.
        const IoResult got = receiveSome(fd, buffer, sizeof(buffer), true);
        if (got.status == IoStatus::Done) {
            in.append(buffer, got.bytes);
            continue;
        }
        t_connections.drop(pid);
        return 0;
    }
}

bool postFromThread(std::int64_t pid, const Frame &frame)
{
    int fd = -1;
    return threadWrite(pid, encodeFrame(frame), &fd);
}

} // namespace platform::msg::detail
