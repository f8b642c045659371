#pragma once

// The raw Unix stream sockets under the bus. Internal to the message layer.

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

namespace platform::msg::detail {

// Owns one file descriptor and closes it exactly once.
class UniqueFd final
{
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd)
        : m_fd(fd)
    {
    }
    ~UniqueFd() { reset(); }
    UniqueFd(UniqueFd &&other) noexcept
        : m_fd(other.release())
    {
    }
    UniqueFd &operator=(UniqueFd &&other) noexcept
    {
        if (this != &other)
            reset(other.release());
        return *this;
    }
    UniqueFd(const UniqueFd &) = delete;
    UniqueFd &operator=(const UniqueFd &) = delete;

    int get() const { return m_fd; }
    bool isValid() const { return m_fd >= 0; }
    int release() { return std::exchange(m_fd, -1); }
    void reset(int fd = -1);

private:
    int m_fd = -1;
};

// Listens (non-blocking) at path with mode 0600. Bound under temporary and renamed to path once
// listening, so a peer never finds the name on a socket that refuses it (and never takes it for a
// stale one).
UniqueFd listenAt(const QString &path, const QString &temporary);

struct AcceptedPeer
{
    UniqueFd fd;                   // non-blocking; invalid when nothing was accepted
    std::int64_t peerPid = 0;      // from the peer's credentials
    bool sameUser = false;         // the peer runs as our user
    bool outOfDescriptors = false; // nothing accepted for want of descriptors or memory
};
// Takes the next connection off a listening socket.
AcceptedPeer acceptPeer(int listenFd);

enum class ConnectResult { Connected, NoProcess, Refused };
// Connects (blocking) to the endpoint of pid. A socket left behind by a dead process is removed.
UniqueFd connectToProcess(std::int64_t pid, ConnectResult *result);

bool processIsDead(std::int64_t pid);
void setNonBlocking(int fd, bool on);

enum class IoStatus { Done, WouldBlock, Closed };
struct IoResult
{
    IoStatus status = IoStatus::Closed;
    qsizetype bytes = 0; // moved when status is Done
};
// One send without waiting (no SIGPIPE). Closed: the peer is gone or the socket failed.
IoResult sendSome(int fd, const char *data, qsizetype size);
// One receive; waits for data when wait is true. Closed: end of stream or an error.
IoResult receiveSome(int fd, char *data, qsizetype size, bool wait);

// Writes all of data. While the socket is full, onFull is called with the fd and must wait for
// room (and may keep other peers moving); false from it, or a failed send, gives false.
bool writeAll(int fd, const QByteArray &data, const std::function<bool(int)> &onFull);
// Waits in poll until fd can take more bytes; false when it failed.
bool waitWritable(int fd);
// Which of fds have been hung up by their peer (or failed), without waiting: true at their index.
std::vector<bool> hungUp(const std::vector<int> &fds);

// An eventfd to wake the GUI thread from other threads.
UniqueFd makeWakeFd();
void signalWake(int fd);
void clearWake(int fd);

} // namespace platform::msg::detail
