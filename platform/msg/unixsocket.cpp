/*
 * Wraps the Linux socket calls under the bus. It creates the listening endpoint, and it accepts
 * and connects with checks that the peer runs as the same user. Single sends and receives retry on
 * EINTR, full writes use a caller-supplied wait, and an eventfd wakes the GUI thread. ioResult
 * folds every send and receive into Done, WouldBlock or Closed, so callers deal only with those
 * three. UniqueFd owns each descriptor and closes it when it is replaced or destroyed.
 */
#include "platform/msg/unixsocket_p.h"

#include "platform/log.h"
#include "platform/msg/bus.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <optional>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace platform::msg::detail {
namespace {

// Rejects an empty path or one that leaves no room for the terminating zero in sun_path; the
// memset supplies that zero.
bool fillAddress(const QString &path, sockaddr_un *addr)
{
    const QByteArray p = QFile::encodeName(path);
    if (p.isEmpty() || std::size_t(p.size()) >= sizeof(addr->sun_path))
        return false;
    std::memset(addr, 0, sizeof(*addr));
    addr->sun_family = AF_UNIX;
    std::memcpy(addr->sun_path, p.constData(), std::size_t(p.size()));
    return true;
}

// SO_PEERCRED gives the credentials of the process at the other end. peerPid is written even when
// the uid differs.
bool peerIsSameUser(int fd, std::int64_t *peerPid)
{
    ucred cred {};
    socklen_t len = sizeof(cred);
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0)
        return false;
    if (peerPid)
        *peerPid = cred.pid;
    return cred.uid == ::getuid();
}

// What one send or receive came to; nullopt when a signal interrupted it (try again).
std::optional<IoResult> ioResult(ssize_t n)
{
    // n > 0 is the byte count and 0 is an orderly end of stream. Any error other than EINTR and
    // EAGAIN counts as Closed.
    if (n > 0)
        return IoResult {IoStatus::Done, qsizetype(n)};
    if (n == 0)
        return IoResult {IoStatus::Closed, 0};
    if (errno == EINTR)
        return std::nullopt;
    if (errno == EAGAIN || errno == EWOULDBLOCK)
        return IoResult {IoStatus::WouldBlock, 0};
    return IoResult {IoStatus::Closed, 0};
}

} // namespace

void UniqueFd::reset(int fd)
{
    // Resetting to the descriptor already held keeps it open instead of closing it under the
    // caller.
    if (m_fd >= 0 && m_fd != fd)
        ::close(m_fd);
    m_fd = fd;
}

UniqueFd listenAt(const QString &path, const QString &temporary)
{
    sockaddr_un addr {};
    if (!fillAddress(temporary, &addr)) {
        qCWarning(lcBus) << "runtime folder path too long for a socket:" << temporary;
        return {};
    }
    // The listening socket is non-blocking, so acceptPeer returns with an invalid fd on EAGAIN
    // when no connection waits.
    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!fd.isValid())
        return {};
    ::unlink(addr.sun_path);
    // chmod runs before rename, so the public name only appears on a socket that is already
    // listening with mode 0600. On any failure the temporary name is removed, and the descriptor
    // closes with fd.
    if (::bind(fd.get(), reinterpret_cast<sockaddr *>(&addr), sizeof(addr)) != 0
        || ::listen(fd.get(), 128) != 0 || ::chmod(addr.sun_path, 0600) != 0
        || ::rename(addr.sun_path, QFile::encodeName(path).constData()) != 0) {
        qCWarning(lcBus) << "cannot open the endpoint" << path << std::strerror(errno);
        ::unlink(addr.sun_path);
        return {};
    }
    return fd;
}

AcceptedPeer acceptPeer(int listenFd)
{
    AcceptedPeer peer;
    for (;;) {
        // EINTR retries. Any other failure returns an invalid fd, and outOfDescriptors marks the
        // resource errors among them.
        peer.fd.reset(::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
        if (peer.fd.isValid())
            break;
        if (errno != EINTR) {
            peer.outOfDescriptors
                = errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM;
            return peer;
        }
    }
    // The fd is returned whatever the uid; sameUser leaves the decision to the caller.
    peer.sameUser = peerIsSameUser(peer.fd.get(), &peer.peerPid);
    return peer;
}

UniqueFd connectToProcess(std::int64_t pid, ConnectResult *result)
{
    sockaddr_un addr {};
    const QString path = socketPath(pid);
    // An empty socketPath, or a path too long for sun_path, is reported as NoProcess.
    if (path.isEmpty() || !fillAddress(path, &addr)) {
        *result = ConnectResult::NoProcess;
        return {};
    }
    // A blocking socket, so connect waits when the listener's backlog is full instead of failing
    // with EAGAIN.
    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd.isValid()) {
        *result = ConnectResult::Refused;
        return {};
    }
    if (::connect(fd.get(), reinterpret_cast<sockaddr *>(&addr), sizeof(addr)) != 0) {
        const int err = errno;
        // A refusal from a pid that no longer exists means the file was left behind; unlinking it
        // makes later connects fail with ENOENT. A live process's file is kept.
        if (err == ECONNREFUSED && processIsDead(pid)) {
            qCDebug(lcBus) << "removing stale socket of dead process" << pid;
            ::unlink(addr.sun_path);
        }
        *result = (err == ENOENT || err == ECONNREFUSED) ? ConnectResult::NoProcess
                                                         : ConnectResult::Refused;
        return {};
    }
    if (!peerIsSameUser(fd.get(), nullptr)) {
        qCWarning(lcBus) << "endpoint of process" << pid << "belongs to another user; refused";
        *result = ConnectResult::Refused;
        return {};
    }
    *result = ConnectResult::Connected;
    return fd;
}

bool processIsDead(std::int64_t pid)
{
    // Signal 0 only tests existence. EPERM, meaning the process exists under another user, counts
    // as alive, as does any pid of 0 or below.
    return pid > 0 && ::kill(pid_t(pid), 0) != 0 && errno == ESRCH;
}

void setNonBlocking(int fd, bool on)
{
    const int flags = ::fcntl(fd, F_GETFL);
    // When F_GETFL fails, the flags are left alone.
    if (flags >= 0)
        ::fcntl(fd, F_SETFL, on ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK));
}

IoResult sendSome(int fd, const char *data, qsizetype size)
{
    for (;;) {
        // MSG_DONTWAIT keeps this non-blocking even on the blocking sockets from connectToProcess.
        // MSG_NOSIGNAL turns a write to a closed peer into EPIPE, reported as Closed, instead of
        // SIGPIPE.
        if (const auto result
            = ioResult(::send(fd, data, std::size_t(size), MSG_NOSIGNAL | MSG_DONTWAIT)))
            return *result;
    }
}

IoResult receiveSome(int fd, char *data, qsizetype size, bool wait)
{
    for (;;) {
        // With wait true, recv blocks only on a socket without O_NONBLOCK; on a non-blocking one
        // it still returns WouldBlock.
        if (const auto result
            = ioResult(::recv(fd, data, std::size_t(size), wait ? 0 : MSG_DONTWAIT)))
            return *result;
    }
}

bool writeAll(int fd, const QByteArray &data, const std::function<bool(int)> &onFull)
{
    const char *p = data.constData();
    qsizetype left = data.size();
    // A partial send advances p and loops; WouldBlock hands control to onFull, then the send is
    // retried from the same position.
    while (left > 0) {
        const IoResult r = sendSome(fd, p, left);
        if (r.status == IoStatus::Closed)
            return false;
        if (r.status == IoStatus::WouldBlock) {
            if (!onFull(fd))
                return false;
            continue;
        }
        p += r.bytes;
        left -= r.bytes;
    }
    return true;
}

bool waitWritable(int fd)
{
    pollfd pfd {fd, POLLOUT, 0};
    // Timeout -1 waits indefinitely. POLLHUP alone still counts as writable here; the next send
    // then reports Closed.
    while (::poll(&pfd, 1, -1) < 0) {
        if (errno != EINTR)
            return false;
    }
    return (pfd.revents & (POLLERR | POLLNVAL)) == 0;
}

std::vector<bool> hungUp(const std::vector<int> &fds)
{
    std::vector<pollfd> polled;
    polled.reserve(fds.size());
    for (const int fd : fds)
        polled.push_back({fd, POLLRDHUP, 0});
    std::vector<bool> out(fds.size(), false);
    int ready = 0;
    // Timeout 0 makes this a check only. If poll fails, every entry stays false, so no connection
    // is dropped.
    while ((ready = ::poll(polled.data(), polled.size(), 0)) < 0) {
        if (errno != EINTR)
            return out;
    }
    // POLLRDHUP reports that the peer closed its writing side; POLLNVAL marks a descriptor that is
    // not open.
    for (std::size_t i = 0; ready > 0 && i < polled.size(); ++i)
        out[i] = (polled[i].revents & (POLLHUP | POLLRDHUP | POLLERR | POLLNVAL)) != 0;
    return out;
}

UniqueFd makeWakeFd()
{
    // The counter starts at 0 and the descriptor never blocks. Each signalWake adds 1, and one
    // clearWake reads the sum back to 0.
    return UniqueFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
}

void signalWake(int fd)
{
    const std::uint64_t one = 1;
    // A failed write, for example EAGAIN when the counter is full, is only logged.
    if (::write(fd, &one, sizeof(one)) < 0)
        qCDebug(lcBus) << "wake-up of the GUI thread failed" << std::strerror(errno);
}

void clearWake(int fd)
{
    std::uint64_t value = 0;
    // A read that finds the counter at 0 fails with EAGAIN and ends the loop; only EINTR retries.
    while (::read(fd, &value, sizeof(value)) < 0 && errno == EINTR) { }
}

} // namespace platform::msg::detail
