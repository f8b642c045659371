#pragma once

// A plain local stream socket (a Unix socket at a path) for small helpers that speak their own
// protocol, with blocking reads and writes. Peers of another user are refused on both ends.

#include <QString>

#include <chrono>
#include <cstddef>

namespace platform {

class LocalSocket final
{
public:
    LocalSocket() = default;
    ~LocalSocket();
    LocalSocket(LocalSocket &&other) noexcept;
    LocalSocket &operator=(LocalSocket &&other) noexcept;
    LocalSocket(const LocalSocket &) = delete;
    LocalSocket &operator=(const LocalSocket &) = delete;

    // Connects to the socket at path; an invalid socket when that fails.
    static LocalSocket connectTo(const QString &path);

    bool isValid() const { return m_fd >= 0; }
    // Writes all of data; false when the peer is gone.
    bool writeAll(const void *data, std::size_t size);
    // Reads exactly size bytes, blocking; false at the end of the stream or on an error.
    bool readExact(void *data, std::size_t size);
    // Ends both directions: a read blocked in another thread returns false.
    void shutdown();
    void close();

private:
    explicit LocalSocket(int fd)
        : m_fd(fd)
    {
    }
    friend class LocalListener;

    int m_fd = -1;
};

class LocalListener final
{
public:
    LocalListener() = default;
    ~LocalListener();
    LocalListener(const LocalListener &) = delete;
    LocalListener &operator=(const LocalListener &) = delete;

    // Listens at path (mode 0600), replacing a socket file left there.
    bool listen(const QString &path);
    // The next peer of this user, or an invalid socket after timeout.
    LocalSocket accept(std::chrono::milliseconds timeout);

private:
    int m_fd = -1;
    QString m_path;
};

} // namespace platform
