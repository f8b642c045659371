#pragma once

// The endpoint of this process on the bus: the listening socket, the connections to and from peer
// processes, and the hand-over of calls from other threads. Lives on the GUI thread, which it
// never blocks on a peer: writes go through a bounded queue per connection, and a peer that
// passes a cap of buslimits_p.h loses its connection. Internal to the message layer.

#include "platform/msg/frame.h"
#include "platform/msg/unixsocket_p.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>

class QSocketNotifier;
class QTimer;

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

    void onListenReadable();
    void pauseAccepting();
    void resumeAccepting();
    void onWakeReadable();
    void addConnection(UniqueFd fd, std::int64_t peerPid, bool outgoing);
    void closeConnection(const ConnectionPtr &c, const char *why);
    int incomingConnectionsFrom(std::int64_t pid) const;
    // Reads and handles what has arrived, one chunk at a time, at most maxChunks of them.
    void readAndHandle(const ConnectionPtr &c, int maxChunks);
    void processFrames(const ConnectionPtr &c);
    void handleFrame(const ConnectionPtr &c, Frame &frame);
    // Closes the connections holding the most partial frames while their total passes its cap.
    void enforcePartialCap();
    enum class QueueResult { Queued, Closed, OverCap };
    // Writes what the socket takes now and queues the rest; never waits. A connection that is
    // closed, or whose queue would pass its cap (and which is closed for it), takes nothing.
    QueueResult queueBytes(const ConnectionPtr &c, QByteArray bytes);
    void flush(const ConnectionPtr &c);
    // At shutdown: gives queued frames a short time to leave.
    void flushBeforeClosing();
    void drainLocalCalls();
    // Waits until something arrives on (or can be written to) any connection and handles it.
    void pumpOnce();
    ConnectionPtr outgoingTo(std::int64_t pid, bool reconnect);

    UniqueFd m_listenFd;
    UniqueFd m_wakeFd;
    QString m_socketPath;
    QSocketNotifier *m_listenNotifier = nullptr;
    QSocketNotifier *m_wakeNotifier = nullptr;
    QTimer *m_acceptTimer = nullptr;
    std::chrono::steady_clock::time_point m_acceptResume;
    bool m_acceptPaused = false;
    bool m_acceptFailing = false;
    std::map<int, ConnectionPtr> m_connections;
    std::map<std::int64_t, ConnectionPtr> m_outgoing;

    std::mutex m_callMutex;
    std::condition_variable m_callDone;
    std::deque<LocalCall *> m_calls;
};

} // namespace platform::msg::detail
