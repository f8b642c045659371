#pragma once

// The endpoint of this process on the bus: the listening socket, the connections to and from peer
// processes, and the hand-over of calls from other threads. Lives on the GUI thread. Internal to
// the message layer.

#include "platform/msg/frame.h"
#include "platform/msg/unixsocket_p.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>

class QSocketNotifier;

namespace platform::msg::detail {

// A message or window operation handed from another thread of this process to the GUI thread.
struct LocalCall
{
    bool isOp = false;
    Hwnd target = 0;
    UINT msg = 0;
    WParam wParam = 0;
    LParam lParam = 0;
    Hwnd sender = 0;
    bool copyData = false;
    QByteArray payload;
    QByteArray reply;
    LResult result = 0;
    bool done = false;
};

class Endpoint final : public QObject
{
public:
    Endpoint();
    ~Endpoint() override;

    bool start();
    void shutdown();
    bool running() const { return m_listenFd.isValid(); }

    // GUI thread: a frame to another process, answered (sendRemote) or not (postRemote).
    LResult sendRemote(const Frame &frame, QByteArray *replyPayload);
    bool postRemote(std::int64_t pid, const Frame &frame);

    // Any thread: a posted message for a window of this process, in posting order.
    void postLocal(Hwnd target, UINT msg, WParam w, LParam l);
    // Any thread other than the GUI thread: runs call there and waits for it.
    LResult callOnGuiThread(LocalCall *call);

    bool event(QEvent *e) override;

private:
    struct Connection;
    using ConnectionPtr = std::shared_ptr<Connection>;
    struct PendingReply
    {
        LResult result = 0;
        QByteArray payload;
    };

    void onListenReadable();
    void onWakeReadable();
    void onConnectionReadable(int fd);
    void addConnection(UniqueFd fd, std::int64_t peerPid, bool outgoing);
    void closeConnection(const ConnectionPtr &c, const char *why);
    // Reads what is available; false at end of stream or on error.
    bool readInto(const ConnectionPtr &c);
    void processFrames(const ConnectionPtr &c);
    void handleFrame(const ConnectionPtr &c, Frame &frame);
    void drainLocalCalls();
    // Blocks until something arrives on any connection and handles it.
    void pumpOnce();
    // Keeps peers moving while a write waits: reads without handling.
    bool bufferWhileFull(int fd);
    void processBuffered();
    ConnectionPtr outgoingTo(std::int64_t pid, bool reconnect);

    UniqueFd m_listenFd;
    UniqueFd m_wakeFd;
    QString m_socketPath;
    QSocketNotifier *m_listenNotifier = nullptr;
    QSocketNotifier *m_wakeNotifier = nullptr;
    std::map<int, ConnectionPtr> m_connections;
    std::map<std::int64_t, ConnectionPtr> m_outgoing;
    std::map<std::uint64_t, PendingReply> m_replies;
    bool m_processScheduled = false;

    std::mutex m_callMutex;
    std::condition_variable m_callDone;
    std::deque<LocalCall *> m_calls;
};

} // namespace platform::msg::detail
