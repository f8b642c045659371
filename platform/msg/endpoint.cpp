/*
 * Serves the bus on the GUI thread, both as the listener at <runtime>/<pid>.sock and as the client
 * that opens connections to other processes. Every accepted or outgoing socket becomes a
 * Connection keyed by its descriptor: takeFrame parses its inbound buffer, and flush drains its
 * outbound queue when the write notifier fires. Send and Op frames are delivered at once and
 * answered with a Reply on the same connection, Post frames go through Qt's event queue, and a
 * Reply fills the waiting slot of sendRemote. sendRemote runs pumpOnce, a poll over every
 * descriptor, until the reply arrives or the connection closes. Other threads queue LocalCalls
 * under m_callMutex and write to the wake descriptor, and drainLocalCalls runs those calls and
 * notifies m_callDone.
 */
#include "platform/msg/endpoint_p.h"

#include "platform/folders.h"
#include "platform/log.h"
#include "platform/msg/buslimits_p.h"
#include "platform/msg/dispatch_p.h"
#include "platform/msg/handover_p.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFile>
#include <QRandomGenerator>
#include <QSocketNotifier>
#include <QTimer>

#include <cerrno>
#include <chrono>
#include <optional>
#include <vector>

#include <poll.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace platform::msg::detail {
namespace {

// Reads handled per wake-up of one connection, so a fast peer cannot starve the others.
constexpr int kChunksPerWake = 4;
// Queued frames are joined into writes of about this size.
constexpr qsizetype kCoalesceBytes = 64 * 1024;
// How long frames still queued at shutdown may take to leave.
constexpr std::chrono::milliseconds kShutdownFlushTime {500};

// The event type is registered once at static initialisation; registerEventType picks a number no
// other event uses.
const QEvent::Type kPostedMessageEvent = static_cast<QEvent::Type>(QEvent::registerEventType());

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

// A function-local static, so setBusLimitsForTesting can replace the caps before the endpoint
// starts.
BusLimits &limits()
{
    static BusLimits l;
    return l;
}

} // namespace

const BusLimits &busLimits()
{
    return limits();
}

void setBusLimitsForTesting(const BusLimits &l)
{
    limits() = l;
}

// A connection served by the GUI thread.
struct Endpoint::Connection
{
    struct Reply
    {
        LResult result = 0;
        QByteArray payload;
    };

    UniqueFd fd;
    std::int64_t peerPid = 0;
    // True when this process opened the connection. Only such connections enter m_outgoing, and
    // only the others count toward the per-process connection cap.
    bool outgoing = false;
    // Set once. The object can outlive the close while sendRemote or a notifier lambda holds it,
    // so every path checks this flag before it uses fd.
    bool closed = false;
    // Bytes read; those before offset are handled frames, the rest a frame still arriving.
    QByteArray in;
    // takeFrame moves this past each complete frame; processFrames then drops those bytes and
    // resets it to 0.
    qsizetype offset = 0;
    // Frames waiting for room in the socket; the first is written up to outOffset.
    std::deque<QByteArray> out;
    qsizetype outOffset = 0;
    // Bytes in out not yet written, counting only the unwritten rest of the first entry; this is
    // what maxQueuedBytes is checked against.
    qsizetype queued = 0;
    // Sends of this process waiting for their reply on this connection, by sequence.
    std::map<std::uint64_t, std::optional<Reply>> waiting;
    QSocketNotifier *readNotifier = nullptr;
    QSocketNotifier *writeNotifier = nullptr;

    // After processFrames this is only the frame still arriving; it feeds both the per-connection
    // cap and the cap over all connections.
    qsizetype held() const { return in.size() - offset; }
};

Endpoint::Endpoint() = default;

Endpoint::~Endpoint()
{
    shutdown();
}

// Returns true when already listening, so repeated startBus calls do nothing more.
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
    // listenAt receives the final path together with a temporary one that holds the pid and a
    // random number, so concurrent starts do not share a temporary name.
    const QString temporary
        = dir + u"/%1.%2.tmp"_s.arg(pid).arg(QRandomGenerator::global()->generate());
    m_listenFd = listenAt(m_socketPath, temporary);
    if (!m_listenFd.isValid())
        return false;
    m_listenNotifier = new QSocketNotifier(m_listenFd.get(), QSocketNotifier::Read, this);
    connect(m_listenNotifier, &QSocketNotifier::activated, this, [this] { onListenReadable(); });
    m_acceptTimer = new QTimer(this);
    m_acceptTimer->setSingleShot(true);
    connect(m_acceptTimer, &QTimer::timeout, this, [this] { resumeAccepting(); });
    // The wake descriptor comes last; until it is valid, callOnGuiThread refuses calls with 0.
    m_wakeFd = makeWakeFd();
    m_wakeNotifier = new QSocketNotifier(m_wakeFd.get(), QSocketNotifier::Read, this);
    connect(m_wakeNotifier, &QSocketNotifier::activated, this, [this] { onWakeReadable(); });
    qCDebug(lcBus) << "endpoint open at" << m_socketPath;
    return true;
}

// Runs in a fixed order. The socket file is removed first, so no new peer finds it, and listening
// stops. Queued frames, replies among them, then get up to 500 ms to leave before every connection
// closes. Waiting threads are released last, together with the wake descriptor.
void Endpoint::shutdown()
{
    if (!m_listenFd.isValid())
        return;
    ::unlink(QFile::encodeName(m_socketPath).constData());
    delete m_listenNotifier;
    m_listenNotifier = nullptr;
    delete m_acceptTimer;
    m_acceptTimer = nullptr;
    m_acceptPaused = false;
    m_listenFd.reset();
    flushBeforeClosing();
    // The map is copied because closeConnection erases entries from m_connections during the loop.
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
    // Once the descriptor is reset, callOnGuiThread returns 0 at once without queuing anything.
    m_wakeFd.reset();
}

// Accepts until acceptPeer yields no descriptor. Running out of descriptors pauses accepting; any
// other case just ends this round.
void Endpoint::onListenReadable()
{
    while (!m_acceptPaused) {
        AcceptedPeer peer = acceptPeer(m_listenFd.get());
        if (!peer.fd.isValid()) {
            if (peer.outOfDescriptors)
                pauseAccepting();
            return;
        }
        if (m_acceptFailing) {
            m_acceptFailing = false;
            qCInfo(lcBus) << "accepting connections again";
        }
        // The refused peer's descriptor goes out of scope here, so the connection is dropped.
        if (!peer.sameUser) {
            qCWarning(lcBus) << "refused a connection from process" << peer.peerPid
                             << "of another user";
            continue;
        }
        const int most = busLimits().maxConnectionsPerProcess;
        // Only connections that peer opened to us count, not the one we opened to it.
        if (incomingConnectionsFrom(peer.peerPid) >= most) {
            qCWarning(lcBus) << "refused a connection from process" << peer.peerPid << ": it has"
                             << most << "open already";
            continue;
        }
        addConnection(std::move(peer.fd), peer.peerPid, false);
    }
}

void Endpoint::pauseAccepting()
{
    // The waiting connection stays readable: without a pause its notifier would fire at once
    // again and spin the GUI thread until a descriptor frees up.
    if (!m_acceptFailing)
        qCWarning(lcBus) << "out of file descriptors; new connections wait";
    else
        qCDebug(lcBus) << "still out of file descriptors; new connections wait";
    m_acceptFailing = true;
    m_acceptPaused = true;
    m_listenNotifier->setEnabled(false);
    // The timer ends the pause under Qt's event loop, and the deadline ends it inside pumpOnce.
    m_acceptResume = std::chrono::steady_clock::now() + busLimits().acceptRetryDelay;
    m_acceptTimer->start(busLimits().acceptRetryDelay);
}

void Endpoint::resumeAccepting()
{
    if (!m_acceptPaused)
        return;
    m_acceptPaused = false;
    m_acceptTimer->stop();
    m_listenNotifier->setEnabled(true);
}

int Endpoint::incomingConnectionsFrom(std::int64_t pid) const
{
    int count = 0;
    for (const auto &[fd, c] : m_connections) {
        if (!c->outgoing && c->peerPid == pid)
            ++count;
    }
    return count;
}

// The notifier lambdas hold a weak pointer, so a notifier that fires after the Connection has been
// freed does nothing.
void Endpoint::addConnection(UniqueFd fd, std::int64_t peerPid, bool outgoing)
{
    auto c = std::make_shared<Connection>();
    const int raw = fd.get();
    c->fd = std::move(fd);
    c->peerPid = peerPid;
    c->outgoing = outgoing;
    const std::weak_ptr<Connection> weak = c;
    c->readNotifier = new QSocketNotifier(raw, QSocketNotifier::Read, this);
    connect(c->readNotifier, &QSocketNotifier::activated, this, [this, weak] {
        if (const ConnectionPtr c = weak.lock())
            readAndHandle(c, kChunksPerWake);
    });
    c->writeNotifier = new QSocketNotifier(raw, QSocketNotifier::Write, this);
    // The write notifier starts off. queueBytes turns it on only when bytes remain, and flush
    // turns it off when the queue empties, so an idle writable socket does not wake the loop.
    c->writeNotifier->setEnabled(false);
    connect(c->writeNotifier, &QSocketNotifier::activated, this, [this, weak] {
        if (const ConnectionPtr c = weak.lock())
            flush(c);
    });
    m_connections[raw] = c;
    // A new outgoing connection replaces any earlier entry for the same process.
    if (outgoing)
        m_outgoing[peerPid] = c;
}

// A second call does nothing. why selects a warning; nullptr closes quietly, as for a peer that
// hung up.
void Endpoint::closeConnection(const ConnectionPtr &c, const char *why)
{
    if (c->closed)
        return;
    if (why)
        qCWarning(lcBus) << "closing connection with process" << c->peerPid << ":" << why;
    c->closed = true;
    for (QSocketNotifier *n : {c->readNotifier, c->writeNotifier}) {
        n->setEnabled(false);
        // deleteLater, because this can run from inside the notifier's own activated signal.
        n->deleteLater();
    }
    c->readNotifier = nullptr;
    c->writeNotifier = nullptr;
    // Erased before the reset, since the key is the descriptor number.
    m_connections.erase(c->fd.get());
    if (c->outgoing) {
        auto it = m_outgoing.find(c->peerPid);
        // The entry goes only when it still points at this connection, so a newer connection to
        // the same process stays registered.
        if (it != m_outgoing.end() && it->second == c)
            m_outgoing.erase(it);
    }
    c->fd.reset();
    // A send waiting on it may keep the object alive; the bytes go now.
    c->in = QByteArray();
    c->offset = 0;
    c->out.clear();
    c->queued = 0;
}

// Each round grows in by one chunk, reads into the tail and shrinks in to what arrived. At most
// maxChunks rounds run, so one busy peer cannot hold the GUI thread for long.
void Endpoint::readAndHandle(const ConnectionPtr &c, int maxChunks)
{
    for (int i = 0; i < maxChunks && !c->closed; ++i) {
        const qsizetype old = c->in.size();
        c->in.resize(old + kReadChunk);
        const IoResult r = receiveSome(c->fd.get(), c->in.data() + old, kReadChunk, false);
        c->in.resize(old + r.bytes);
        if (r.status == IoStatus::WouldBlock)
            break;
        if (r.status == IoStatus::Closed) {
            closeConnection(c, nullptr);
            break;
        }
        // Frames are parsed after every read, so held() counts only the frame still arriving when
        // the cap is checked.
        processFrames(c);
        // The cap is one header, one largest payload and one read, so a peer that goes past it
        // cannot be sending a valid frame.
        if (!c->closed && c->held() > busLimits().maxInboundBytes)
            closeConnection(c, "inbound buffer over its cap");
        // A short read emptied the socket; asking again would only say so. What comes later
        // wakes the notifier (or poll) again.
        if (r.bytes < kReadChunk)
            break;
    }
    enforcePartialCap();
}

// Handles every complete frame in the buffer. A Bad parse closes the connection, and why, set by
// takeFrame, names the cause in the warning.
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
            return;
        }
        handleFrame(c, frame);
    }
    if (c->closed || c->offset == 0)
        return;
    // Handled frames go at once; only a frame still arriving stays. A handler that waited for a
    // reply may have done this already (offsets are always read afresh).
    if (c->offset < c->in.size())
        c->in.remove(0, c->offset);
    else if (c->in.capacity() > 2 * kReadChunk)
        c->in = QByteArray();
    else
        c->in.resize(0);
    c->offset = 0;
}

// Closes the connection holding the most partial bytes, then counts again, until the total fits
// the cap. For example, with a cap of 10 and connections holding 7, 4 and 2 bytes, only the 7-byte
// one is closed. Closing removes a connection from m_connections, so each pass sees only those
// left.
void Endpoint::enforcePartialCap()
{
    const qsizetype cap = busLimits().maxPartialBytes;
    for (;;) {
        qsizetype total = 0;
        ConnectionPtr largest;
        for (const auto &[fd, c] : m_connections) {
            total += c->held();
            if (!largest || c->held() > largest->held())
                largest = c;
        }
        if (total <= cap || !largest)
            return;
        closeConnection(largest, "partial frames of all connections over their cap");
    }
}

// A Send or Op is delivered right here, while its connection is being read; its handler may itself
// send and so run pumpOnce before this returns.
void Endpoint::handleFrame(const ConnectionPtr &c, Frame &frame)
{
    switch (frame.kind) {
    case FrameKind::Post:
        // Through Qt's queue, so posts keep their order with posts read while a send waited.
        postLocal(frame.target, frame.msg, frame.wParam, frame.lParam);
        return;
    case FrameKind::Reply: {
        // Only the call that waits on this connection takes it: a reply nobody asked for would
        // stay in memory, or answer a later send in place of its real peer.
        auto it = c->waiting.find(frame.sequence);
        if (it == c->waiting.end() || it->second) {
            qCDebug(lcBus) << "dropped a reply from process" << c->peerPid
                           << "that no call waits for";
            return;
        }
        it->second = Connection::Reply {frame.lParam, std::move(frame.payload)};
        return;
    }
    case FrameKind::Send:
    case FrameKind::Op: {
        // The reply copies the sequence, so the peer finds it in its waiting map, and goes back on
        // the connection the request came in on.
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
        queueBytes(c, encodeFrame(reply));
        return;
    }
    }
}

// When the queue is empty, the frame is written at once and only its unwritten rest is queued, so
// one frame of any size fits. For a non-empty queue the cap applies: with 8 MiB allowed, 7 MiB
// waiting and a 2 MiB frame, the connection is closed and OverCap returned.
Endpoint::QueueResult Endpoint::queueBytes(const ConnectionPtr &c, QByteArray bytes)
{
    if (c->closed)
        return QueueResult::Closed;
    qsizetype written = 0;
    if (c->out.empty()) {
        // Usually the socket takes the whole frame and nothing is queued.
        const IoResult r = sendSome(c->fd.get(), bytes.constData(), bytes.size());
        if (r.status == IoStatus::Closed) {
            closeConnection(c, nullptr);
            return QueueResult::Closed;
        }
        written = r.bytes;
        if (written == bytes.size())
            return QueueResult::Queued;
        // The whole frame is queued below, with outOffset marking the bytes already sent.
        c->outOffset = written;
    } else if (c->queued + bytes.size() > busLimits().maxQueuedBytes) {
        closeConnection(c, "outgoing queue over its cap; the peer does not read");
        return QueueResult::OverCap;
    }
    c->queued += bytes.size() - written;
    // Small frames behind each other leave in one write.
    if (!c->out.empty() && c->out.back().size() < kCoalesceBytes)
        c->out.back().append(bytes);
    else
        c->out.push_back(std::move(bytes));
    c->writeNotifier->setEnabled(true);
    return QueueResult::Queued;
}

// Writes queued entries until the socket is full or the queue is empty, and advances outOffset and
// queued by what each write took.
void Endpoint::flush(const ConnectionPtr &c)
{
    while (!c->closed && !c->out.empty()) {
        const QByteArray &front = c->out.front();
        const IoResult r
            = sendSome(c->fd.get(), front.constData() + c->outOffset, front.size() - c->outOffset);
        if (r.status == IoStatus::WouldBlock)
            return;
        if (r.status == IoStatus::Closed) {
            closeConnection(c, nullptr);
            return;
        }
        c->outOffset += r.bytes;
        c->queued -= r.bytes;
        if (c->outOffset == front.size()) {
            c->out.pop_front();
            c->outOffset = 0;
        }
    }
    if (!c->closed)
        c->writeNotifier->setEnabled(false);
}

// Uses poll directly because the Qt event loop does not run during shutdown. Only connections with
// queued bytes are watched, and the loop ends when none remain or the deadline has passed.
void Endpoint::flushBeforeClosing()
{
    const auto deadline = std::chrono::steady_clock::now() + kShutdownFlushTime;
    for (;;) {
        std::vector<pollfd> fds;
        std::vector<ConnectionPtr> conns;
        for (const auto &[fd, c] : m_connections) {
            if (!c->out.empty()) {
                fds.push_back({fd, POLLOUT, 0});
                conns.push_back(c);
            }
        }
        // Rounding up keeps a remainder under 1 ms from ending the loop before the deadline.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (fds.empty() || left.count() <= 0)
            return;
        if (::poll(fds.data(), fds.size(), int(left.count())) < 0 && errno != EINTR)
            return;
        for (std::size_t i = 0; i < fds.size(); ++i) {
            // Any event, an error included, hands the connection to flush, which closes it when
            // the write reports the socket closed.
            if (fds[i].revents != 0)
                flush(conns[i]);
        }
    }
}

void Endpoint::postLocal(Hwnd target, UINT msg, WParam w, LParam l)
{
    auto *event = new PostedMessageEvent(target, msg, w, l);
    handOver(event);
    // Qt takes ownership of the event and deletes it after event() has run.
    QCoreApplication::postEvent(this, event);
}

bool Endpoint::event(QEvent *e)
{
    takeOver(e);
    if (e->type() == kPostedMessageEvent) {
        auto *m = static_cast<PostedMessageEvent *>(e);
        deliverPosted(m->target, m->msg, m->wParam, m->lParam);
        return true;
    }
    return QObject::event(e);
}

void Endpoint::onWakeReadable()
{
    // The wake is cleared before the queue is drained, so a call queued while draining raises a
    // fresh wake.
    clearWake(m_wakeFd.get());
    drainLocalCalls();
}

// Each call is taken under the lock and run without it, so a handler can itself post or queue
// calls. The result and done are written under the lock, then every waiter is woken, since each
// one waits for its own call's done.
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

// Only route calls this, and only from threads other than the GUI thread, which must be free to
// drain. The wait ends when drainLocalCalls or shutdown sets done.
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

// One poll round over the listener, the wake descriptor and every connection, serving whatever is
// ready. sendRemote runs it while it waits, so the GUI thread keeps answering peers, including the
// one it is waiting on.
void Endpoint::pumpOnce()
{
    // Qt's timers do not run in here, so a pause of accepting ends by the clock.
    int timeout = -1;
    if (m_acceptPaused) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(
            m_acceptResume - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            resumeAccepting();
        else
            timeout = int(left.count());
    }
    std::vector<pollfd> fds;
    std::vector<ConnectionPtr> conns;
    fds.reserve(m_connections.size() + 2);
    // poll skips a negative descriptor.
    fds.push_back({m_acceptPaused ? -1 : m_listenFd.get(), POLLIN, 0});
    fds.push_back({m_wakeFd.get(), POLLIN, 0});
    for (const auto &[fd, c] : m_connections) {
        // POLLOUT is asked for only when bytes are queued.
        fds.push_back({fd, short(c->out.empty() ? POLLIN : POLLIN | POLLOUT), 0});
        conns.push_back(c);
    }
    // With timeout -1 the poll blocks until some descriptor is ready.
    while (::poll(fds.data(), fds.size(), timeout) < 0) {
        if (errno != EINTR)
            return;
    }
    if (fds[0].revents & POLLIN)
        onListenReadable();
    if (fds[1].revents & POLLIN)
        onWakeReadable();
    for (std::size_t i = 2; i < fds.size(); ++i) {
        const short revents = fds[i].revents;
        // The first two slots are the listener and the wake descriptor, hence the shift by 2.
        const ConnectionPtr &c = conns[i - 2];
        // A connection closed earlier in this round, for example by the partial cap, is skipped.
        if (revents == 0 || c->closed)
            continue;
        if (revents & POLLOUT)
            flush(c);
        // Any event other than POLLOUT, hang-up and error included, leads to a read, which sees
        // the closed stream and closes the connection.
        if (revents & ~POLLOUT)
            readAndHandle(c, kChunksPerWake);
    }
}

// With reconnect set, the kept connection is closed first and a fresh one opened. Null when the
// process cannot be reached.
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
    // Non-blocking, so the GUI thread's reads and writes on this socket never wait.
    setNonBlocking(fd.get(), true);
    addConnection(std::move(fd), pid, true);
    return m_outgoing[pid];
}

// A second attempt is made only when queueing found the kept connection closed. An over-cap queue
// returns 0 at once, so a peer that does not read gets no fresh connection.
LResult Endpoint::sendRemote(const Frame &frame, QByteArray *replyPayload)
{
    const std::int64_t pid = processOfHandle(frame.target);
    const QByteArray bytes = encodeFrame(frame);
    ConnectionPtr c;
    // A connection kept from earlier may lead to a process that has ended since; one fresh try.
    for (int attempt = 0; attempt < 2 && !c; ++attempt) {
        c = outgoingTo(pid, attempt > 0);
        if (!c) {
            qCDebug(lcBus) << "process" << pid << "cannot be reached";
            return 0;
        }
        // The slot exists before the frame leaves, so handleFrame accepts the reply instead of
        // dropping it as unasked.
        c->waiting.emplace(frame.sequence, std::nullopt);
        const QueueResult queued = queueBytes(c, bytes);
        if (queued != QueueResult::Queued) {
            c->waiting.erase(frame.sequence);
            c = nullptr;
            if (queued == QueueResult::OverCap)
                return 0;
        }
    }
    if (!c)
        return 0;
    for (;;) {
        auto it = c->waiting.find(frame.sequence);
        // The slot is still there: closeConnection leaves waiting alone, and c keeps the closed
        // object alive.
        if (it->second) {
            const LResult result = it->second->result;
            if (replyPayload)
                *replyPayload = std::move(it->second->payload);
            c->waiting.erase(it);
            return result;
        }
        if (c->closed) {
            c->waiting.erase(it);
            qCDebug(lcBus) << "process" << pid << "ended before it answered";
            return 0;
        }
        // Blocks in poll until something arrives, and serves every connection meanwhile, including
        // sends from the peer being waited on.
        pumpOnce();
    }
}

bool Endpoint::postRemote(std::int64_t pid, const Frame &frame)
{
    const QByteArray bytes = encodeFrame(frame);
    // A fresh try only for a connection whose process has ended: a peer that does not read gets
    // no new connection to fill.
    for (int attempt = 0; attempt < 2; ++attempt) {
        const ConnectionPtr c = outgoingTo(pid, attempt > 0);
        if (!c)
            return false;
        const QueueResult queued = queueBytes(c, bytes);
        // Queued gives true and OverCap gives false without a new connection; only Closed tries
        // once more.
        if (queued != QueueResult::Closed)
            return queued == QueueResult::Queued;
    }
    return false;
}

} // namespace platform::msg::detail
