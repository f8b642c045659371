#include "platform/msg/bus.h"

#include "platform/folders.h"
#include "platform/log.h"
#include "platform/msg/frame.h"
#include "platform/msg/messagewindow.h"
#include "platform/msg/registry_p.h"

#include <QCoreApplication>
#include <QDataStream>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QIODevice>
#include <QPointer>
#include <QRandomGenerator>
#include <QSocketNotifier>
#include <QThread>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace platform::msg {
namespace {

constexpr int kReadChunk = 256 * 1024;

std::atomic<std::uint64_t> g_sequence {1};

std::uint64_t nextSequence()
{
    return g_sequence.fetch_add(1, std::memory_order_relaxed);
}

// ---------------------------------------------------------------------------------------------
// Sockets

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

bool processIsDead(std::int64_t pid)
{
    return pid > 0 && ::kill(pid_t(pid), 0) != 0 && errno == ESRCH;
}

void setNonBlocking(int fd, bool on)
{
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0)
        ::fcntl(fd, F_SETFL, on ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK));
}

enum class ConnectResult { Connected, NoProcess, Refused };

// Connects to the endpoint of pid. A socket left behind by a dead process is removed.
int connectTo(std::int64_t pid, ConnectResult *result)
{
    sockaddr_un addr {};
    const QString path = socketPath(pid);
    if (path.isEmpty() || !fillAddress(path, &addr)) {
        *result = ConnectResult::NoProcess;
        return -1;
    }
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        *result = ConnectResult::Refused;
        return -1;
    }
    if (::connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof(addr)) != 0) {
        const int err = errno;
        ::close(fd);
        if (err == ECONNREFUSED && processIsDead(pid)) {
            qCDebug(lcBus) << "removing stale socket of dead process" << pid;
            ::unlink(addr.sun_path);
        }
        *result = (err == ENOENT || err == ECONNREFUSED) ? ConnectResult::NoProcess
                                                         : ConnectResult::Refused;
        return -1;
    }
    if (!peerIsSameUser(fd, nullptr)) {
        qCWarning(lcBus) << "endpoint of process" << pid << "belongs to another user; refused";
        ::close(fd);
        *result = ConnectResult::Refused;
        return -1;
    }
    *result = ConnectResult::Connected;
    return fd;
}

// Writes all of data to a blocking or non-blocking socket. While the socket is full, onFull is
// called with the fd so the caller can keep reading its own peers (two processes writing large
// frames to each other must not block each other).
template <typename OnFull>
bool writeAll(int fd, const QByteArray &data, OnFull onFull)
{
    const char *p = data.constData();
    qsizetype left = data.size();
    while (left > 0) {
        const ssize_t n = ::send(fd, p, std::size_t(left), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            p += n;
            left -= n;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (!onFull(fd))
                return false;
            continue;
        }
        return false;
    }
    return true;
}

bool waitWritable(int fd)
{
    pollfd pfd {fd, POLLOUT, 0};
    while (::poll(&pfd, 1, -1) < 0) {
        if (errno != EINTR)
            return false;
    }
    return (pfd.revents & (POLLERR | POLLNVAL)) == 0;
}

// ---------------------------------------------------------------------------------------------
// Events for the GUI thread

const QEvent::Type kPostedMessageEvent = static_cast<QEvent::Type>(QEvent::registerEventType());
const QEvent::Type kWakeEvent = static_cast<QEvent::Type>(QEvent::registerEventType());

class PostedMessageEvent final : public QEvent
{
public:
    PostedMessageEvent(Hwnd target, UINT msg, WParam w, LParam l)
        : QEvent(kPostedMessageEvent)
        , target(target)
        , msg(msg)
        , wParam(w)
        , lParam(l)
    {
    }
    Hwnd target;
    UINT msg;
    WParam wParam;
    LParam lParam;
};

// A message or operation handed from another thread of this process to the GUI thread.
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

// ---------------------------------------------------------------------------------------------
// Connections read by the GUI thread

struct Connection
{
    int fd = -1;
    std::int64_t peerPid = 0;
    bool outgoing = false;
    bool closed = false;
    QByteArray in;
    qsizetype offset = 0;
    QSocketNotifier *notifier = nullptr;
};

using ConnectionPtr = std::shared_ptr<Connection>;

struct PendingReply
{
    LResult result = 0;
    QByteArray payload;
};

class Bus;
Bus *g_bus = nullptr;
std::mutex g_busMutex;

class Bus final : public QObject
{
public:
    Bus() = default;
    ~Bus() override { shutdown(); }

    bool start();
    void shutdown();
    bool running() const { return m_listenFd >= 0; }

    // GUI thread.
    LResult sendRemote(const Frame &frame, QByteArray *replyPayload);
    bool postRemote(std::int64_t pid, const Frame &frame);

    // Any thread other than the GUI thread: run a call there and wait for it.
    LResult callOnGuiThread(LocalCall *call);

    bool event(QEvent *e) override;

private:
    void onListenReadable();
    void onWakeReadable();
    void onConnectionReadable(int fd);
    void addConnection(int fd, std::int64_t peerPid, bool outgoing);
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

    int m_listenFd = -1;
    int m_wakeFd = -1;
    QString m_socketPath;
    QSocketNotifier *m_listenNotifier = nullptr;
    QSocketNotifier *m_wakeNotifier = nullptr;
    std::map<int, ConnectionPtr> m_connections;
    std::map<std::int64_t, ConnectionPtr> m_outgoing;
    std::map<std::uint64_t, PendingReply> m_replies;
    bool m_processScheduled = false;

public:
    std::mutex m_callMutex;
    std::condition_variable m_callDone;
    std::deque<LocalCall *> m_calls;
};

// ---------------------------------------------------------------------------------------------
// Handling on the GUI thread

LResult deliverLocal(Hwnd target, UINT msg, WParam w, LParam l)
{
    MessageWindow *window = detail::findWindow(target);
    if (!window)
        return 0;
    return window->handleMessage(msg, w, l);
}

LResult deliverCopyData(Hwnd target, Hwnd sender, WParam id, const QByteArray &payload)
{
    MessageWindow *window = detail::findWindow(target);
    if (!window)
        return 0;
    CopyDataStruct cds;
    cds.dwData = std::uint64_t(sender);
    cds.cbData = std::uint32_t(payload.size());
    cds.lpData = payload.isEmpty() ? nullptr : payload.constData();
    return window->handleMessage(kWmCopyData, id, reinterpret_cast<LParam>(&cds));
}

void deliverPosted(Hwnd target, UINT msg, WParam w, LParam l)
{
    if (target != kHwndBroadcast) {
        deliverLocal(target, msg, w, l);
        return;
    }
    for (Hwnd hwnd : detail::topLevelWindows())
        deliverLocal(hwnd, msg, w, l);
}

QByteArray encodeWindowList()
{
    QByteArray out;
    QDataStream s(&out, QIODevice::WriteOnly);
    const std::vector<Hwnd> all = detail::allWindows();
    s << quint32(all.size());
    for (Hwnd hwnd : all) {
        MessageWindow *w = detail::findWindow(hwnd);
        s << qint64(hwnd) << bool(w && w->isTopLevel()) << bool(w && w->isWindowVisible())
          << (w ? w->windowText() : QString());
    }
    return out;
}

LResult performOp(Hwnd target, WindowOp op, WParam w, const QByteArray &in, QByteArray *out)
{
    if (op == WindowOp::List) {
        *out = encodeWindowList();
        return 1;
    }
    MessageWindow *window = detail::findWindow(target);
    if (!window)
        return 0;
    switch (op) {
    case WindowOp::Exists:
        return 1;
    case WindowOp::IsVisible:
        return window->isWindowVisible();
    case WindowOp::IsMinimized:
        return window->isWindowMinimized();
    case WindowOp::IsEnabled:
        return window->isWindowEnabled();
    case WindowOp::GetRect: {
        QDataStream s(out, QIODevice::WriteOnly);
        s << window->windowRect();
        return 1;
    }
    case WindowOp::GetText:
        *out = window->windowText().toUtf8();
        return 1;
    case WindowOp::Show:
        return window->showWindow(int(w));
    case WindowOp::Enable:
        return window->enableWindow(w != 0);
    case WindowOp::SetText:
        return window->setWindowText(QString::fromUtf8(in));
    case WindowOp::Destroy:
        return window->destroyWindow();
    case WindowOp::Focus:
        return window->focusWindow();
    case WindowOp::List:
        break;
    }
    return 0;
}

// ---------------------------------------------------------------------------------------------

bool Bus::start()
{
    if (m_listenFd >= 0)
        return true;
    const QString dir = folders::runtime();
    if (dir.isEmpty()) {
        qCWarning(lcBus) << "no private runtime folder; the bus is off";
        return false;
    }
    const std::int64_t pid = ::getpid();
    m_socketPath = dir + u"/%1.sock"_s.arg(pid);
    // Bound under a temporary name and renamed into place once listening, so a peer never finds
    // our name on a socket that refuses it (and never takes it for a stale one).
    const QString temporary
        = dir + u"/%1.%2.tmp"_s.arg(pid).arg(QRandomGenerator::global()->generate());
    sockaddr_un addr {};
    if (!fillAddress(temporary, &addr)) {
        qCWarning(lcBus) << "runtime folder path too long for a socket:" << dir;
        return false;
    }
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return false;
    ::unlink(addr.sun_path);
    if (::bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof(addr)) != 0 || ::listen(fd, 128) != 0
        || ::chmod(addr.sun_path, 0600) != 0
        || ::rename(addr.sun_path, QFile::encodeName(m_socketPath).constData()) != 0) {
        qCWarning(lcBus) << "cannot open the endpoint" << m_socketPath << std::strerror(errno);
        ::unlink(addr.sun_path);
        ::close(fd);
        return false;
    }
    m_listenFd = fd;
    m_listenNotifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    connect(m_listenNotifier, &QSocketNotifier::activated, this, [this] { onListenReadable(); });
    m_wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    m_wakeNotifier = new QSocketNotifier(m_wakeFd, QSocketNotifier::Read, this);
    connect(m_wakeNotifier, &QSocketNotifier::activated, this, [this] { onWakeReadable(); });
    qCDebug(lcBus) << "endpoint open at" << m_socketPath;
    return true;
}

void Bus::shutdown()
{
    if (m_listenFd < 0)
        return;
    ::unlink(QFile::encodeName(m_socketPath).constData());
    delete m_listenNotifier;
    m_listenNotifier = nullptr;
    ::close(m_listenFd);
    m_listenFd = -1;
    const auto connections = m_connections;
    for (const auto &[fd, c] : connections)
        closeConnection(c, nullptr);
    // Threads still waiting for the GUI thread get 0: it will not run their calls any more.
    {
        std::lock_guard lock(m_callMutex);
        for (LocalCall *call : m_calls)
            call->done = true;
        m_calls.clear();
    }
    m_callDone.notify_all();
    delete m_wakeNotifier;
    m_wakeNotifier = nullptr;
    ::close(m_wakeFd);
    m_wakeFd = -1;
}

void Bus::onListenReadable()
{
    for (;;) {
        const int fd = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        std::int64_t peerPid = 0;
        if (!peerIsSameUser(fd, &peerPid)) {
            qCWarning(lcBus) << "refused a connection from process" << peerPid << "of another user";
            ::close(fd);
            continue;
        }
        addConnection(fd, peerPid, false);
    }
}

void Bus::addConnection(int fd, std::int64_t peerPid, bool outgoing)
{
    auto c = std::make_shared<Connection>();
    c->fd = fd;
    c->peerPid = peerPid;
    c->outgoing = outgoing;
    c->notifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    connect(c->notifier, &QSocketNotifier::activated, this,
            [this, fd] { onConnectionReadable(fd); });
    m_connections[fd] = c;
    if (outgoing)
        m_outgoing[peerPid] = c;
}

void Bus::closeConnection(const ConnectionPtr &c, const char *why)
{
    if (c->closed)
        return;
    if (why)
        qCWarning(lcBus) << "closing connection with process" << c->peerPid << ":" << why;
    c->closed = true;
    if (c->notifier) {
        c->notifier->setEnabled(false);
        c->notifier->deleteLater();
        c->notifier = nullptr;
    }
    m_connections.erase(c->fd);
    if (c->outgoing) {
        auto it = m_outgoing.find(c->peerPid);
        if (it != m_outgoing.end() && it->second == c)
            m_outgoing.erase(it);
    }
    ::close(c->fd);
    c->fd = -1;
}

bool Bus::readInto(const ConnectionPtr &c)
{
    for (;;) {
        if (c->offset > 0 && c->offset == c->in.size()) {
            c->in.clear();
            c->offset = 0;
        }
        const qsizetype old = c->in.size();
        c->in.resize(old + kReadChunk);
        const ssize_t n = ::recv(c->fd, c->in.data() + old, kReadChunk, MSG_DONTWAIT);
        c->in.resize(old + (n > 0 ? n : 0));
        if (n > 0)
            continue;
        if (n == 0)
            return false;
        if (errno == EINTR)
            continue;
        return errno == EAGAIN || errno == EWOULDBLOCK;
    }
}

void Bus::onConnectionReadable(int fd)
{
    auto it = m_connections.find(fd);
    if (it == m_connections.end())
        return;
    ConnectionPtr c = it->second;
    const bool open = readInto(c);
    processFrames(c);
    if (!open)
        closeConnection(c, nullptr);
}

void Bus::processFrames(const ConnectionPtr &c)
{
    while (!c->closed) {
        Frame frame;
        const char *why = nullptr;
        const ParseResult r = takeFrame(c->in, &c->offset, &frame, &why);
        if (r == ParseResult::Incomplete)
            break;
        if (r == ParseResult::Bad) {
            closeConnection(c, why);
            break;
        }
        handleFrame(c, frame);
    }
    if (!c->closed && c->offset > 0 && c->offset == c->in.size()) {
        c->in.clear();
        c->offset = 0;
    }
}

void Bus::handleFrame(const ConnectionPtr &c, Frame &frame)
{
    switch (frame.kind) {
    case FrameKind::Post:
        // Through Qt's queue, so posts keep their order with posts read while a send waited.
        QCoreApplication::postEvent(
            this, new PostedMessageEvent(frame.target, frame.msg, frame.wParam, frame.lParam));
        return;
    case FrameKind::Reply:
        m_replies[frame.sequence] = PendingReply {frame.lParam, std::move(frame.payload)};
        return;
    case FrameKind::Send:
    case FrameKind::Op: {
        Frame reply;
        reply.kind = FrameKind::Reply;
        reply.sequence = frame.sequence;
        reply.target = frame.sender;
        if (frame.kind == FrameKind::Op)
            reply.lParam = performOp(frame.target, static_cast<WindowOp>(frame.msg), frame.wParam,
                                     frame.payload, &reply.payload);
        else if (frame.msg == kWmCopyData)
            reply.lParam = deliverCopyData(frame.target, frame.sender, frame.wParam, frame.payload);
        else
            reply.lParam = deliverLocal(frame.target, frame.msg, frame.wParam, frame.lParam);
        if (!c->closed) {
            const bool ok = writeAll(c->fd, encodeFrame(reply),
                                     [this](int fd) { return bufferWhileFull(fd); });
            if (!ok)
                closeConnection(c, nullptr);
        }
        return;
    }
    }
}

bool Bus::bufferWhileFull(int fd)
{
    std::vector<pollfd> fds;
    std::vector<ConnectionPtr> conns;
    fds.push_back({fd, POLLOUT, 0});
    for (const auto &[cfd, c] : m_connections) {
        if (cfd == fd)
            continue;
        fds.push_back({cfd, POLLIN, 0});
        conns.push_back(c);
    }
    while (::poll(fds.data(), fds.size(), -1) < 0) {
        if (errno != EINTR)
            return false;
    }
    bool readSome = false;
    for (std::size_t i = 1; i < fds.size(); ++i) {
        if (fds[i].revents & (POLLIN | POLLHUP)) {
            readInto(conns[i - 1]);
            readSome = true;
        }
    }
    if (readSome && !m_processScheduled) {
        m_processScheduled = true;
        QCoreApplication::postEvent(this, new QEvent(kWakeEvent));
    }
    return (fds[0].revents & (POLLERR | POLLNVAL)) == 0;
}

void Bus::processBuffered()
{
    m_processScheduled = false;
    const auto connections = m_connections;
    for (const auto &[fd, c] : connections)
        processFrames(c);
}

bool Bus::event(QEvent *e)
{
    if (e->type() == kPostedMessageEvent) {
        auto *m = static_cast<PostedMessageEvent *>(e);
        deliverPosted(m->target, m->msg, m->wParam, m->lParam);
        return true;
    }
    if (e->type() == kWakeEvent) {
        processBuffered();
        return true;
    }
    return QObject::event(e);
}

void Bus::onWakeReadable()
{
    std::uint64_t value = 0;
    while (::read(m_wakeFd, &value, sizeof(value)) < 0 && errno == EINTR) { }
    drainLocalCalls();
}

void Bus::drainLocalCalls()
{
    for (;;) {
        LocalCall *call = nullptr;
        {
            std::lock_guard lock(m_callMutex);
            if (m_calls.empty())
                return;
            call = m_calls.front();
            m_calls.pop_front();
        }
        LResult result = 0;
        QByteArray reply;
        if (call->isOp)
            result = performOp(call->target, static_cast<WindowOp>(call->msg), call->wParam,
                               call->payload, &reply);
        else if (call->copyData)
            result = deliverCopyData(call->target, call->sender, call->wParam, call->payload);
        else
            result = deliverLocal(call->target, call->msg, call->wParam, call->lParam);
        {
            std::lock_guard lock(m_callMutex);
            call->result = result;
            call->reply = std::move(reply);
            call->done = true;
        }
        m_callDone.notify_all();
    }
}

LResult Bus::callOnGuiThread(LocalCall *call)
{
    std::unique_lock lock(m_callMutex);
    if (m_wakeFd < 0)
        return 0;
    m_calls.push_back(call);
    const std::uint64_t one = 1;
    if (::write(m_wakeFd, &one, sizeof(one)) < 0)
        qCDebug(lcBus) << "wake-up of the GUI thread failed" << std::strerror(errno);
    m_callDone.wait(lock, [call] { return call->done; });
    return call->result;
}

void Bus::pumpOnce()
{
    std::vector<pollfd> fds;
    std::vector<ConnectionPtr> conns;
    fds.reserve(m_connections.size() + 2);
    fds.push_back({m_listenFd, POLLIN, 0});
    fds.push_back({m_wakeFd, POLLIN, 0});
    for (const auto &[fd, c] : m_connections) {
        fds.push_back({fd, POLLIN, 0});
        conns.push_back(c);
    }
    while (::poll(fds.data(), fds.size(), -1) < 0) {
        if (errno != EINTR)
            return;
    }
    if (fds[0].revents & POLLIN)
        onListenReadable();
    if (fds[1].revents & POLLIN)
        onWakeReadable();
    for (std::size_t i = 2; i < fds.size(); ++i) {
        if (fds[i].revents == 0)
            continue;
        const ConnectionPtr &c = conns[i - 2];
        if (c->closed)
            continue;
        const bool open = readInto(c);
        processFrames(c);
        if (!open)
            closeConnection(c, nullptr);
    }
}

ConnectionPtr Bus::outgoingTo(std::int64_t pid, bool reconnect)
{
    auto it = m_outgoing.find(pid);
    if (it != m_outgoing.end()) {
        if (!reconnect)
            return it->second;
        closeConnection(it->second, nullptr);
    }
    ConnectResult result;
    const int fd = connectTo(pid, &result);
    if (fd < 0)
        return nullptr;
    setNonBlocking(fd, true);
    addConnection(fd, pid, true);
    return m_outgoing[pid];
}

LResult Bus::sendRemote(const Frame &frame, QByteArray *replyPayload)
{
    const std::int64_t pid = processOfHandle(frame.target);
    const QByteArray bytes = encodeFrame(frame);
    ConnectionPtr c;
    // A connection kept from earlier may lead to a process that has ended since; one fresh try.
    for (int attempt = 0; attempt < 2; ++attempt) {
        c = outgoingTo(pid, attempt > 0);
        if (!c) {
            qCDebug(lcBus) << "process" << pid << "cannot be reached";
            return 0;
        }
        if (writeAll(c->fd, bytes, [this](int fd) { return bufferWhileFull(fd); }))
            break;
        closeConnection(c, nullptr);
        c = nullptr;
    }
    if (!c)
        return 0;
    for (;;) {
        auto it = m_replies.find(frame.sequence);
        if (it != m_replies.end()) {
            const LResult result = it->second.result;
            if (replyPayload)
                *replyPayload = std::move(it->second.payload);
            m_replies.erase(it);
            return result;
        }
        if (c->closed) {
            qCDebug(lcBus) << "process" << pid << "ended before it answered";
            return 0;
        }
        pumpOnce();
    }
}

bool Bus::postRemote(std::int64_t pid, const Frame &frame)
{
    const QByteArray bytes = encodeFrame(frame);
    for (int attempt = 0; attempt < 2; ++attempt) {
        ConnectionPtr c = outgoingTo(pid, attempt > 0);
        if (!c)
            return false;
        if (writeAll(c->fd, bytes, [this](int fd) { return bufferWhileFull(fd); }))
            return true;
        closeConnection(c, nullptr);
    }
    return false;
}

Bus *bus()
{
    return g_bus;
}

// ---------------------------------------------------------------------------------------------
// Connections of threads other than the GUI thread: one per peer process and thread, blocking,
// read only by their thread for its own replies.

struct ThreadConnections
{
    std::map<std::int64_t, int> fds;
    QByteArray in;
    ~ThreadConnections()
    {
        for (const auto &[pid, fd] : fds)
            ::close(fd);
    }
    int get(std::int64_t pid, bool reconnect)
    {
        auto it = fds.find(pid);
        if (it != fds.end()) {
            if (!reconnect)
                return it->second;
            ::close(it->second);
            fds.erase(it);
        }
        ConnectResult result;
        const int fd = connectTo(pid, &result);
        if (fd >= 0)
            fds[pid] = fd;
        return fd;
    }
    void drop(std::int64_t pid)
    {
        auto it = fds.find(pid);
        if (it != fds.end()) {
            ::close(it->second);
            fds.erase(it);
        }
    }
};

thread_local ThreadConnections t_connections;

bool threadWrite(std::int64_t pid, const QByteArray &bytes, int *usedFd)
{
    for (int attempt = 0; attempt < 2; ++attempt) {
        const int fd = t_connections.get(pid, attempt > 0);
        if (fd < 0)
            return false;
        if (writeAll(fd, bytes, [](int f) { return waitWritable(f); })) {
            *usedFd = fd;
            return true;
        }
        t_connections.drop(pid);
    }
    return false;
}

LResult threadSendRemote(const Frame &frame, QByteArray *replyPayload)
{
    const std::int64_t pid = processOfHandle(frame.target);
    int fd = -1;
    if (!threadWrite(pid, encodeFrame(frame), &fd))
        return 0;
    QByteArray &in = t_connections.in;
    in.clear();
    char buffer[64 * 1024];
    for (;;) {
        qsizetype offset = 0;
        Frame reply;
        const char *why = nullptr;
        const ParseResult r = takeFrame(in, &offset, &reply, &why);
        if (r == ParseResult::Complete) {
            in.remove(0, offset);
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
        const ssize_t n = ::recv(fd, buffer, sizeof(buffer), 0);
        if (n > 0) {
            in.append(buffer, n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        t_connections.drop(pid);
        return 0;
    }
}

// Routes a synchronous call: direct on the GUI thread, handed over from other threads of this
// process, over the bus to other processes.
LResult route(const Frame &frame, const QByteArray *copyDataPayload, QByteArray *replyPayload)
{
    if (frame.target == 0)
        return 0;
    const bool local = processOfHandle(frame.target) == ::getpid();
    if (local) {
        if (isGuiThread() || !bus() || !bus()->running()) {
            if (frame.kind == FrameKind::Op)
                return performOp(frame.target, static_cast<WindowOp>(frame.msg), frame.wParam,
                                 frame.payload, replyPayload);
            if (copyDataPayload)
                return deliverCopyData(frame.target, frame.sender, frame.wParam, *copyDataPayload);
            return deliverLocal(frame.target, frame.msg, frame.wParam, frame.lParam);
        }
        LocalCall call;
        call.isOp = frame.kind == FrameKind::Op;
        call.target = frame.target;
        call.msg = frame.msg;
        call.wParam = frame.wParam;
        call.lParam = frame.lParam;
        call.sender = frame.sender;
        call.copyData = copyDataPayload != nullptr;
        call.payload = copyDataPayload ? *copyDataPayload : frame.payload;
        const LResult result = bus()->callOnGuiThread(&call);
        if (replyPayload)
            *replyPayload = std::move(call.reply);
        return result;
    }
    if (isGuiThread() && bus() && bus()->running())
        return bus()->sendRemote(frame, replyPayload);
    return threadSendRemote(frame, replyPayload);
}

bool postTo(std::int64_t pid, const Frame &frame)
{
    if (pid == ::getpid()) {
        if (!bus())
            return false;
        QCoreApplication::postEvent(
            bus(), new PostedMessageEvent(frame.target, frame.msg, frame.wParam, frame.lParam));
        return true;
    }
    if (isGuiThread() && bus() && bus()->running())
        return bus()->postRemote(pid, frame);
    int fd = -1;
    return threadWrite(pid, encodeFrame(frame), &fd);
}

} // namespace

// -------------------------------------------------------------------------------------------------

bool isGuiThread()
{
    QCoreApplication *app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

bool startBus()
{
    if (!isGuiThread())
        return false;
    std::lock_guard lock(g_busMutex);
    if (!g_bus) {
        g_bus = new Bus;
        qAddPostRoutine([] {
            std::lock_guard l(g_busMutex);
            delete g_bus;
            g_bus = nullptr;
        });
    }
    return g_bus->start();
}

void stopBus()
{
    std::lock_guard lock(g_busMutex);
    if (g_bus)
        g_bus->shutdown();
}

bool busRunning()
{
    return g_bus && g_bus->running();
}

QString socketPath(std::int64_t pid)
{
    const QString dir = folders::runtime();
    if (dir.isEmpty())
        return QString();
    return dir + u"/%1.sock"_s.arg(pid);
}

std::vector<std::int64_t> liveProcesses()
{
    std::vector<std::int64_t> out;
    const QString dir = folders::runtime();
    if (dir.isEmpty())
        return out;
    const QStringList names = QDir(dir).entryList({u"*.sock"_s}, QDir::System | QDir::Files);
    for (const QString &name : names) {
        bool ok = false;
        const std::int64_t pid = name.chopped(5).toLongLong(&ok);
        if (!ok || pid <= 0)
            continue;
        if (processIsDead(pid)) {
            qCDebug(lcBus) << "removing stale socket of dead process" << pid;
            QFile::remove(dir + u'/' + name);
            continue;
        }
        out.push_back(pid);
    }
    return out;
}

std::vector<WindowInfo> listWindows(std::int64_t pid)
{
    std::vector<WindowInfo> out;
    QByteArray payload;
    Frame frame;
    frame.kind = FrameKind::Op;
    frame.msg = UINT(WindowOp::List);
    frame.target = pid << 24;
    frame.sequence = nextSequence();
    if (route(frame, nullptr, &payload) == 0)
        return out;
    QDataStream s(payload);
    quint32 count = 0;
    s >> count;
    for (quint32 i = 0; i < count && s.status() == QDataStream::Ok; ++i) {
        WindowInfo info;
        qint64 hwnd = 0;
        s >> hwnd >> info.topLevel >> info.visible >> info.text;
        info.hwnd = hwnd;
        if (s.status() == QDataStream::Ok)
            out.push_back(info);
    }
    return out;
}

LResult windowOperation(Hwnd target, WindowOp op, WParam wParam, const QByteArray &in,
                        QByteArray *out)
{
    Frame frame;
    frame.kind = FrameKind::Op;
    frame.msg = UINT(op);
    frame.target = target;
    frame.wParam = wParam;
    frame.payload = in;
    frame.sequence = nextSequence();
    QByteArray scratch;
    return route(frame, nullptr, out ? out : &scratch);
}

} // namespace platform::msg

// -------------------------------------------------------------------------------------------------

namespace platform {

bool postMessage(Hwnd target, UINT msg, WParam wParam, LParam lParam)
{
    using namespace platform::msg;
    if (target == 0)
        return false;
    Frame frame;
    frame.kind = FrameKind::Post;
    frame.target = target;
    frame.msg = msg;
    frame.wParam = wParam;
    frame.lParam = lParam;
    if (target == kHwndBroadcast) {
        bool any = false;
        if (bus())
            any = postTo(::getpid(), frame);
        for (std::int64_t pid : liveProcesses()) {
            if (pid != ::getpid())
                any = postTo(pid, frame) || any;
        }
        return any;
    }
    if (processOfHandle(target) == ::getpid() && !detail::findWindow(target))
        return false;
    return postTo(processOfHandle(target), frame);
}

LResult sendMessage(Hwnd target, UINT msg, WParam wParam, LParam lParam)
{
    using namespace platform::msg;
    Frame frame;
    frame.kind = FrameKind::Send;
    frame.target = target;
    frame.msg = msg;
    frame.wParam = wParam;
    frame.lParam = lParam;
    frame.sequence = nextSequence();
    return route(frame, nullptr, nullptr);
}

LResult sendCopyDataBytes(Hwnd target, Hwnd sender, WParam id, QByteArrayView bytes)
{
    using namespace platform::msg;
    Frame frame;
    frame.kind = FrameKind::Send;
    frame.target = target;
    frame.msg = kWmCopyData;
    frame.wParam = id;
    frame.sender = sender;
    frame.sequence = nextSequence();
    const QByteArray payload = bytes.toByteArray();
    if (processOfHandle(target) != ::getpid())
        frame.payload = payload;
    return route(frame, &payload, nullptr);
}

LResult sendCopyData(Hwnd target, Hwnd sender, WParam id, const QString &text)
{
    // UTF-16 code units with the terminating zero, as the receiver expects.
    QByteArray bytes(reinterpret_cast<const char *>(text.utf16()), (text.size() + 1) * 2);
    return sendCopyDataBytes(target, sender, id, bytes);
}

QString copyDataText(const CopyDataStruct &cds)
{
    if (!cds.lpData || cds.cbData == 0)
        return QString();
    // Copied into a zero-filled buffer two bytes longer and read up to the first zero, so a text
    // without its terminating zero (or of an odd size) is still read safely.
    const qsizetype units = qsizetype(cds.cbData) / 2 + 1;
    QString text(units, QChar(0));
    std::memcpy(text.data(), cds.lpData, cds.cbData);
    const qsizetype end = text.indexOf(QChar(0));
    text.truncate(end < 0 ? units : end);
    return text;
}

} // namespace platform
