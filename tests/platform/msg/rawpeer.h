#pragma once

// A hand-made peer of the bus: a plain socket connected to a participant's endpoint that writes
// frames (or any bytes) as a test shapes them, as a hostile or broken process of our user could.

#include "platform/msg/bus.h"
#include "platform/msg/frame.h"

#include <QByteArray>
#include <QFile>

#include <cerrno>
#include <cstring>
#include <optional>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace testing_support {

class RawPeer final
{
public:
    // Connects to the endpoint of process pid.
    explicit RawPeer(qint64 pid)
    {
        const QByteArray path = QFile::encodeName(platform::msg::socketPath(pid));
        sockaddr_un addr {};
        addr.sun_family = AF_UNIX;
        if (path.isEmpty() || std::size_t(path.size()) >= sizeof(addr.sun_path))
            return;
        std::memcpy(addr.sun_path, path.constData(), std::size_t(path.size()));
        m_fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (m_fd >= 0 && ::connect(m_fd, reinterpret_cast<sockaddr *>(&addr), sizeof(addr)) != 0) {
            ::close(m_fd);
            m_fd = -1;
        }
    }
    ~RawPeer()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    RawPeer(const RawPeer &) = delete;
    RawPeer &operator=(const RawPeer &) = delete;

    bool connected() const { return m_fd >= 0; }
    int fd() const { return m_fd; }

    // Writes all of bytes, waiting while the participant does not read; false once it closed.
    bool write(const QByteArray &bytes)
    {
        const char *p = bytes.constData();
        qsizetype left = bytes.size();
        while (left > 0 && m_fd >= 0) {
            const ssize_t n = ::send(m_fd, p, std::size_t(left), MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return false;
            p += n;
            left -= n;
        }
        return left == 0;
    }

    // The next frame from the participant; nothing when it closed, or sent nothing in time.
    std::optional<platform::msg::Frame> readFrame(int timeoutMs = 10000)
    {
        for (;;) {
            qsizetype offset = 0;
            platform::msg::Frame frame;
            const char *why = nullptr;
            const auto r = platform::msg::takeFrame(m_in, &offset, &frame, &why);
            if (r == platform::msg::ParseResult::Complete) {
                m_in.remove(0, offset);
                return frame;
            }
            if (r == platform::msg::ParseResult::Bad || !waitReadable(timeoutMs))
                return std::nullopt;
            char buffer[64 * 1024];
            const ssize_t n = ::recv(m_fd, buffer, sizeof(buffer), 0);
            if (n <= 0)
                return std::nullopt;
            m_in.append(buffer, n);
        }
    }

    // True when the participant has closed the connection, waiting up to timeoutMs for it.
    // Whatever it still sends is dropped.
    bool closedByParticipant(int timeoutMs = 10000)
    {
        char buffer[64 * 1024];
        while (waitReadable(timeoutMs)) {
            const ssize_t n = ::recv(m_fd, buffer, sizeof(buffer), MSG_DONTWAIT);
            if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR))
                return true;
        }
        return false;
    }

    // Sends msg to target and waits for the reply with the same sequence: its result, or
    // nothing when the participant closed the connection or did not answer in time.
    std::optional<platform::LResult> send(platform::Hwnd target, platform::UINT msg,
                                          platform::WParam w, platform::LParam l)
    {
        const std::uint64_t sequence = ++m_sequence;
        if (!write(platform::msg::encodeFrame(sendFrame(target, msg, w, l, sequence))))
            return std::nullopt;
        while (const auto reply = readFrame()) {
            if (reply->kind == platform::msg::FrameKind::Reply && reply->sequence == sequence)
                return reply->lParam;
        }
        return std::nullopt;
    }

    static platform::msg::Frame sendFrame(platform::Hwnd target, platform::UINT msg,
                                          platform::WParam w, platform::LParam l,
                                          std::uint64_t sequence)
    {
        platform::msg::Frame frame;
        frame.kind = platform::msg::FrameKind::Send;
        frame.target = target;
        frame.msg = msg;
        frame.wParam = w;
        frame.lParam = l;
        frame.sequence = sequence;
        return frame;
    }

private:
    bool waitReadable(int timeoutMs)
    {
        pollfd p {m_fd, POLLIN, 0};
        for (;;) {
            const int ready = ::poll(&p, 1, timeoutMs);
            if (ready < 0 && errno == EINTR)
                continue;
            return ready > 0;
        }
    }

    int m_fd = -1;
    QByteArray m_in;
    std::uint64_t m_sequence = 0;
};

} // namespace testing_support
