#include "platform/msg/endpoint_p.h"

#include "platform/folders.h"
#include "platform/log.h"
#include "platform/msg/dispatch_p.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFile>
#include <QRandomGenerator>
#include <QSocketNotifier>

#include <vector>

#include <poll.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace platform::msg::detail {
namespace {

constexpr int kReadChunk = 256 * 1024;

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

} // namespace

// A connection read by the GUI thread.
struct Endpoint::Connection
{
    UniqueFd fd;
    std::int64_t peerPid = 0;
    bool outgoing = false;
    bool closed = false;
    QByteArray in;
    qsizetype offset = 0;
    QSocketNotifier *notifier = nullptr;
};

Endpoint::Endpoint() = default;

Endpoint::~Endpoint()
{
    shutdown();
}

bool Endpoint::start()
{
    if (m_listenFd.isValid())
        return true;
    const QString dir = folders::runtime();
    if (dir.isEmpty()) {
        qCWarning(lcBus) << "no private runtime folder; the bus is off";
        return false;
    }
    const std::int64_t pid = ::getpid();
    m_socketPath = dir + u"/%1.sock"_s.arg(pid);
    const QString temporary
        = dir + u"/%1.%2.tmp"_s.arg(pid).arg(QRandomGenerator::global()->generate());
    m_listenFd = listenAt(m_socketPath, temporary);
    if (!m_listenFd.isValid())
        return false;
    m_listenNotifier = new QSocketNotifier(m_listenFd.get(), QSocketNotifier::Read, this);
    connect(m_listenNotifier, &QSocketNotifier::activated, this, [this] { onListenReadable(); });
    m_wakeFd = makeWakeFd();
    m_wakeNotifier = new QSocketNotifier(m_wakeFd.get(), QSocketNotifier::Read, this);
    connect(m_wakeNotifier, &QSocketNotifier::activated, this, [this] { onWakeReadable(); });
    qCDebug(lcBus) << "endpoint open at" << m_socketPath;
    return true;
}

void Endpoint::shutdown()
{
    if (!m_listenFd.isValid())
        return;
    ::unlink(QFile::encodeName(m_socketPath).constData());
    delete m_listenNotifier;
    m_listenNotifier = nullptr;
    m_listenFd.reset();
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
    m_wakeFd.reset();
}

void Endpoint::onListenReadable()
{
    for (;;) {
        AcceptedPeer peer = acceptPeer(m_listenFd.get());
        if (!peer.fd.isValid())
            return;
        if (!peer.sameUser) {
            qCWarning(lcBus) << "refused a connection from process" << peer.peerPid
                             << "of another user";
            continue;
        }
        addConnection(std::move(peer.fd), peer.peerPid, false);
    }
}

void Endpoint::addConnection(UniqueFd fd, std::int64_t peerPid, bool outgoing)
{
    auto c = std::make_shared<Connection>();
    const int raw = fd.get();
    c->fd = std::move(fd);
    c->peerPid = peerPid;
    c->outgoing = outgoing;
    c->notifier = new QSocketNotifier(raw, QSocketNotifier::Read, this);
    connect(c->notifier, &QSocketNotifier::activated, this,
            [this, raw] { onConnectionReadable(raw); });
    m_connections[raw] = c;
    if (outgoing)
        m_outgoing[peerPid] = c;
}

void Endpoint::closeConnection(const ConnectionPtr &c, const char *why)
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
    m_connections.erase(c->fd.get());
    if (c->outgoing) {
        auto it = m_outgoing.find(c->peerPid);
        if (it != m_outgoing.end() && it->second == c)
            m_outgoing.erase(it);
    }
    c->fd.reset();
}

bool Endpoint::readInto(const ConnectionPtr &c)
{
    for (;;) {
        if (c->offset > 0 && c->offset == c->in.size()) {
            c->in.clear();
            c->offset = 0;
        }
        const qsizetype old = c->in.size();
        c->in.resize(old + kReadChunk);
        const IoResult r = receiveSome(c->fd.get(), c->in.data() + old, kReadChunk, false);
        c->in.resize(old + r.bytes);
        if (r.status == IoStatus::Done)
            continue;
        return r.status == IoStatus::WouldBlock;
    }
}

void Endpoint::onConnectionReadable(int fd)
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

void Endpoint::processFrames(const ConnectionPtr &c)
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

void Endpoint::handleFrame(const ConnectionPtr &c, Frame &frame)
{
    switch (frame.kind) {
    case FrameKind::Post:
        // Through Qt's queue, so posts keep their order with posts read while a send waited.
        postLocal(frame.target, frame.msg, frame.wParam, frame.lParam);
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
            const bool ok = writeAll(c->fd.get(), encodeFrame(reply),
                                     [this](int fd) { return bufferWhileFull(fd); });
            if (!ok)
                closeConnection(c, nullptr);
        }
        return;
    }
    }
}

bool Endpoint::bufferWhileFull(int fd)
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

void Endpoint::processBuffered()
{
    m_processScheduled = false;
    const auto connections = m_connections;
    for (const auto &[fd, c] : connections)
        processFrames(c);
}

void Endpoint::postLocal(Hwnd target, UINT msg, WParam w, LParam l)
{
    QCoreApplication::postEvent(this, new PostedMessageEvent(target, msg, w, l));
}

bool Endpoint::event(QEvent *e)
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

void Endpoint::onWakeReadable()
{
    clearWake(m_wakeFd.get());
    drainLocalCalls();
}

void Endpoint::drainLocalCalls()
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

LResult Endpoint::callOnGuiThread(LocalCall *call)
{
    std::unique_lock lock(m_callMutex);
    if (!m_wakeFd.isValid())
        return 0;
    m_calls.push_back(call);
    signalWake(m_wakeFd.get());
    m_callDone.wait(lock, [call] { return call->done; });
    return call->result;
}

void Endpoint::pumpOnce()
{
    std::vector<pollfd> fds;
    std::vector<ConnectionPtr> conns;
    fds.reserve(m_connections.size() + 2);
    fds.push_back({m_listenFd.get(), POLLIN, 0});
    fds.push_back({m_wakeFd.get(), POLLIN, 0});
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

Endpoint::ConnectionPtr Endpoint::outgoingTo(std::int64_t pid, bool reconnect)
{
    auto it = m_outgoing.find(pid);
    if (it != m_outgoing.end()) {
        if (!reconnect)
            return it->second;
        closeConnection(it->second, nullptr);
    }
    ConnectResult result;
    UniqueFd fd = connectToProcess(pid, &result);
    if (!fd.isValid())
        return nullptr;
    setNonBlocking(fd.get(), true);
    addConnection(std::move(fd), pid, true);
    return m_outgoing[pid];
}

LResult Endpoint::sendRemote(const Frame &frame, QByteArray *replyPayload)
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
        if (writeAll(c->fd.get(), bytes, [this](int fd) { return bufferWhileFull(fd); }))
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

bool Endpoint::postRemote(std::int64_t pid, const Frame &frame)
{
    const QByteArray bytes = encodeFrame(frame);
    for (int attempt = 0; attempt < 2; ++attempt) {
        ConnectionPtr c = outgoingTo(pid, attempt > 0);
        if (!c)
            return false;
        if (writeAll(c->fd.get(), bytes, [this](int fd) { return bufferWhileFull(fd); }))
            return true;
        closeConnection(c, nullptr);
    }
    return false;
}

} // namespace platform::msg::detail
