/*
 * Wraps Unix stream socket descriptors. LocalListener binds a path and accepts connections, and
 * LocalSocket either connects to a path or is handed an accepted descriptor, then moves bytes in
 * blocking loops. Both ends ask the kernel for the peer's user id and drop peers whose id differs
 * from this process's. A LocalSocket alone owns its descriptor: a move hands it over and leaves -1
 * behind, and close or destruction releases it.
 */
#include "platform/localsocket.h"

#include "platform/log.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <utility>

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace platform {
namespace {

// The encoded path must fit sun_path with one byte to spare, because zeroing the whole struct
// first is what supplies the terminator; an empty path is refused as well.
bool fillAddress(const QString &path, sockaddr_un *address)
{
    const QByteArray p = QFile::encodeName(path);
    *address = {};
    address->sun_family = AF_UNIX;
    if (p.isEmpty() || static_cast<std::size_t>(p.size()) >= sizeof address->sun_path) {
        qCDebug(lcPlatform) << "socket path unusable:" << path;
        return false;
    }
    std::memcpy(address->sun_path, p.constData(), static_cast<std::size_t>(p.size()));
    return true;
}

// The kernel records the peer's credentials at connect time; a failed query counts as another
// user.
bool peerIsUs(int fd)
{
    ucred cred {};
    socklen_t len = sizeof cred;
    return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && cred.uid == ::getuid();
}

} // namespace

LocalSocket::~LocalSocket()
{
    close();
}

// The moved-from socket is left at -1, so its destructor closes nothing.
LocalSocket::LocalSocket(LocalSocket &&other) noexcept
    : m_fd(std::exchange(other.m_fd, -1))
{
}

LocalSocket &LocalSocket::operator=(LocalSocket &&other) noexcept
{
    // Without this guard, close() would release the very descriptor about to be taken over.
    if (this != &other) {
        close();
        m_fd = std::exchange(other.m_fd, -1);
    }
    return *this;
}

LocalSocket LocalSocket::connectTo(const QString &path)
{
    sockaddr_un address;
    if (!fillAddress(path, &address))
        return {};
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return {};
    int rc;
    // A connect interrupted by a signal is simply retried.
    do {
        rc = ::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address);
    } while (rc != 0 && errno == EINTR);
    // A refused connection and a listener of another user both end here, and the descriptor is
    // closed before returning.
    if (rc != 0 || !peerIsUs(fd)) {
        qCDebug(lcPlatform) << "cannot connect to" << path << std::strerror(errno);
        ::close(fd);
        return {};
    }
    return LocalSocket(fd);
}

// MSG_NOSIGNAL turns a write to a closed peer into a false return instead of a SIGPIPE. Each
// partial send advances p, and a size of 0 returns true without any call.
bool LocalSocket::writeAll(const void *data, std::size_t size)
{
    const char *p = static_cast<const char *>(data);
    while (size > 0 && m_fd >= 0) {
        const ssize_t n = ::send(m_fd, p, size, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return size == 0;
}

// A recv of 0 means the peer closed; bytes already stored in data are then not reported.
bool LocalSocket::readExact(void *data, std::size_t size)
{
    char *p = static_cast<char *>(data);
    while (size > 0 && m_fd >= 0) {
        const ssize_t n = ::recv(m_fd, p, size, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return size == 0;
}

// The descriptor stays open, so a thread blocked on it wakes up without its number being reused
// under it.
void LocalSocket::shutdown()
{
    if (m_fd >= 0)
        ::shutdown(m_fd, SHUT_RDWR);
}

void LocalSocket::close()
{
    if (m_fd >= 0)
        ::close(std::exchange(m_fd, -1));
}

// m_fd and m_path are set only by a successful listen, so only that socket file is removed here.
LocalListener::~LocalListener()
{
    if (m_fd >= 0) {
        ::close(m_fd);
        ::unlink(QFile::encodeName(m_path).constData());
    }
}

// A second listen on a listening object fails. The unlink clears a socket file left at the path,
// which bind would otherwise reject.
bool LocalListener::listen(const QString &path)
{
    sockaddr_un address;
    if (m_fd >= 0 || !fillAddress(path, &address))
        return false;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    ::unlink(address.sun_path);
    // Peers are checked on accept as well, so the moment before the chmod opens nothing.
    if (::bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0
        || ::chmod(address.sun_path, 0600) != 0 || ::listen(fd, 8) != 0) {
        qCDebug(lcPlatform) << "cannot listen at" << path << std::strerror(errno);
        ::close(fd);
        return false;
    }
    m_fd = fd;
    m_path = path;
    return true;
}

LocalSocket LocalListener::accept(std::chrono::milliseconds timeout)
{
    if (m_fd < 0)
        return {};
    // The deadline is fixed once, so retries share the timeout: with 500 ms and a refused peer at
    // 200 ms, the next poll waits about 300 ms.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() < 0)
            return {};
        pollfd p {m_fd, POLLIN, 0};
        const int ready = ::poll(&p, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return {};
        // A failed accept4, such as a peer that left between poll and accept, goes back to
        // polling.
        const int fd = ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        if (!peerIsUs(fd)) {
            qCWarning(lcPlatform) << "refused a peer of another user";
            ::close(fd);
            continue;
        }
        return LocalSocket(fd);
    }
}

} // namespace platform
