/*
 * Builds frames for posts, sends, copy-data and window operations and routes each one by the
 * process encoded in its target handle. For a synchronous call, route picks one of three ways:
 * direct delivery when already on the GUI thread, a LocalCall handed to the GUI thread by
 * Endpoint::callOnGuiThread when the caller runs on another thread, or sendRemote or
 * sendFromThread when the target belongs to another process. One Endpoint, g_bus, is created
 * lazily by startBus under g_busMutex and deleted by a Qt post routine at application exit.
 * Sequence numbers come from one atomic counter shared by every thread, so each send of this
 * process carries its own.
 */
#include "platform/msg/bus.h"

#include "platform/folders.h"
#include "platform/log.h"
#include "platform/msg/dispatch_p.h"
#include "platform/msg/endpoint_p.h"
#include "platform/msg/frame.h"
#include "platform/msg/registry_p.h"
#include "platform/msg/threadclient_p.h"
#include "platform/msg/unixsocket_p.h"

#include <QCoreApplication>
#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QThread>

#include <atomic>
#include <cstring>
#include <mutex>

#include <unistd.h>

using namespace Qt::StringLiterals;

namespace platform::msg {
namespace {

using detail::Endpoint;

// Relaxed ordering still gives every caller a distinct value, and distinctness is all a sequence
// needs.
std::atomic<std::uint64_t> g_sequence {1};

std::uint64_t nextSequence()
{
    return g_sequence.fetch_add(1, std::memory_order_relaxed);
}

Endpoint *g_bus = nullptr;
std::mutex g_busMutex;

Endpoint *bus()
{
    return g_bus;
}

// Routes a synchronous call: direct on the GUI thread, handed over from other threads of this
// process, over the bus to other processes.
LResult route(const Frame &frame, const QByteArray *copyDataPayload, QByteArray *replyPayload)
{
    // A null handle yields 0 without anything being delivered.
    if (frame.target == 0)
        return 0;
    const bool local = processOfHandle(frame.target) == ::getpid();
    if (local) {
        // Delivery is direct on the GUI thread, and also when there is no running endpoint whose
        // wake descriptor could carry a handover.
        if (isGuiThread() || !bus() || !bus()->running()) {
            if (frame.kind == FrameKind::Op)
                return detail::performOp(frame.target, static_cast<WindowOp>(frame.msg),
                                         frame.wParam, frame.payload, replyPayload);
            // A non-null copyDataPayload marks WM_COPYDATA. The bytes come from it, not from
            // frame.payload, which sendCopyDataBytes leaves empty for a target in this process.
            if (copyDataPayload)
                return detail::deliverCopyData(frame.target, frame.sender, frame.wParam,
                                               *copyDataPayload);
            return detail::deliverLocal(frame.target, frame.msg, frame.wParam, frame.lParam);
        }
        // The call lives on this thread's stack. callOnGuiThread blocks until the GUI thread or
        // shutdown sets done, so the pointer stays valid for as long as the GUI thread holds it.
        detail::LocalCall call;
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
    // Only the GUI thread with a running endpoint sends through it. Any other thread, and the GUI
    // thread when no endpoint is running, goes through sendFromThread.
    if (isGuiThread() && bus() && bus()->running())
        return bus()->sendRemote(frame, replyPayload);
    return detail::sendFromThread(frame, replyPayload);
}

// For this process the message goes through postLocal as a Qt event, so it runs later on the GUI
// thread even when posted from that thread. Without an endpoint there is nothing to post to, and
// the result is false.
bool postTo(std::int64_t pid, const Frame &frame)
{
    if (pid == ::getpid()) {
        if (!bus())
            return false;
        bus()->postLocal(frame.target, frame.msg, frame.wParam, frame.lParam);
        return true;
    }
    if (isGuiThread() && bus() && bus()->running())
        return bus()->postRemote(pid, frame);
    return detail::postFromThread(pid, frame);
}

} // namespace

// -------------------------------------------------------------------------------------------------

bool isGuiThread()
{
    QCoreApplication *app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

// Only the GUI thread may create the endpoint. The post routine is registered once, together with
// the object, and deletes it at application exit. A repeated call returns start's answer, which is
// true when the endpoint is already listening.
bool startBus()
{
    if (!isGuiThread())
        return false;
    std::lock_guard lock(g_busMutex);
    if (!g_bus) {
        g_bus = new Endpoint;
        qAddPostRoutine([] {
            std::lock_guard l(g_busMutex);
            delete g_bus;
            g_bus = nullptr;
        });
    }
    return g_bus->start();
}

// Shuts the endpoint down but keeps the object, so a later startBus can open it again.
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

// For pid 4242 this is <runtime>/4242.sock; empty when there is no runtime folder.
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
    // QDir::System is needed because socket files are not regular files.
    const QStringList names = QDir(dir).entryList({u"*.sock"_s}, QDir::System | QDir::Files);
    for (const QString &name : names) {
        bool ok = false;
        // chopped(5) strips ".sock": "4242.sock" gives 4242, while names like "abc.sock" or
        // "0.sock" are skipped.
        const std::int64_t pid = name.chopped(5).toLongLong(&ok);
        if (!ok || pid <= 0)
            continue;
        // The socket of a dead process is deleted so that later calls do not list it again.
        if (detail::processIsDead(pid)) {
            qCDebug(lcBus) << "removing stale socket of dead process" << pid;
            QFile::remove(dir + u'/' + name);
            continue;
        }
        out.push_back(pid);
    }
    return out;
}

// The payload starts with a window count, followed for each window by its handle, top-level flag,
// visibility flag and text. A route result of 0 means the process could not be reached.
std::vector<WindowInfo> listWindows(std::int64_t pid)
{
    std::vector<WindowInfo> out;
    QByteArray payload;
    Frame frame;
    frame.kind = FrameKind::Op;
    frame.msg = UINT(WindowOp::List);
    // A handle with window 0 only names the process; performOp answers List without looking up a
    // window.
    frame.target = makeHandle(pid, 0, 0);
    frame.sequence = nextSequence();
    if (route(frame, nullptr, &payload) == 0)
        return out;
    QDataStream s(payload);
    quint32 count = 0;
    s >> count;
    // Reading stops at the first stream error, so a short payload yields the windows read up to
    // that point.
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
    // performOp writes into out for List, GetRect and GetText, so a scratch buffer stands in when
    // the caller wants no reply.
    return route(frame, nullptr, out ? out : &scratch);
}

} // namespace platform::msg

// -------------------------------------------------------------------------------------------------

namespace platform {

// For the broadcast handle, the message goes to this process and to every live process, and the
// result is true when any of them took it. Otherwise it goes to the process of the handle.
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
    // A target in this process fails at once when no such window is registered, whereas a remote
    // target is only checked by its receiver.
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

// The bytes travel in the frame only when the target is in another process; local delivery gets
// them through route's copyDataPayload.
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

// "ab" becomes six bytes: two code units and the zero.
LResult sendCopyData(Hwnd target, Hwnd sender, WParam id, const QString &text)
{
    // UTF-16 code units with the terminating zero, as the receiver expects.
    QByteArray bytes(reinterpret_cast<const char *>(text.utf16()), (text.size() + 1) * 2);
    return sendCopyDataBytes(target, sender, id, bytes);
}

// With cbData 5, units is 3: a six-byte zeroed buffer receives five bytes, so the high byte of the
// third unit stays zero.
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
    // end is negative only for an odd size whose last byte is not zero; then every unit is kept.
    text.truncate(end < 0 ? units : end);
    return text;
}

} // namespace platform
