/*
 * Hands messages and window operations to windows of this process on the GUI thread. It resolves
 * each target handle through the window registry and calls the matching MessageWindow method. The
 * same functions serve direct calls from route, frames that the Endpoint reads from peers, and
 * LocalCalls that other threads hand to the GUI thread.
 */
#include "platform/msg/dispatch_p.h"

#include "platform/msg/messagewindow.h"
#include "platform/msg/registry_p.h"

#include <QDataStream>
#include <QIODevice>

namespace platform::msg::detail {
namespace {

// A handle that findWindow cannot resolve is still listed, with false flags and empty text, so the
// count written always matches the entries that follow.
QByteArray encodeWindowList()
{
    QByteArray out;
    QDataStream s(&out, QIODevice::WriteOnly);
    const std::vector<Hwnd> all = allWindows();
    s << quint32(all.size());
    for (Hwnd hwnd : all) {
        MessageWindow *w = findWindow(hwnd);
        s << qint64(hwnd) << bool(w && w->isTopLevel()) << bool(w && w->isWindowVisible())
          << (w ? w->windowText() : QString());
    }
    return out;
}

} // namespace

LResult deliverLocal(Hwnd target, UINT msg, WParam w, LParam l)
{
    MessageWindow *window = findWindow(target);
    if (!window)
        return 0;
    return window->handleMessage(msg, w, l);
}

LResult deliverCopyData(Hwnd target, Hwnd sender, WParam id, const QByteArray &payload)
{
    MessageWindow *window = findWindow(target);
    if (!window)
        return 0;
    // The record and lpData, which points into payload, last only for the handleMessage call, so a
    // handler that keeps the data must copy it. dwData carries the sender's handle.
    CopyDataStruct cds;
    cds.dwData = std::uint64_t(sender);
    cds.cbData = std::uint32_t(payload.size());
    // An empty payload gives a null lpData, which copyDataText reads as empty text.
    cds.lpData = payload.isEmpty() ? nullptr : payload.constData();
    return window->handleMessage(kWmCopyData, id, reinterpret_cast<LParam>(&cds));
}

void deliverPosted(Hwnd target, UINT msg, WParam w, LParam l)
{
    if (target != kHwndBroadcast) {
        deliverLocal(target, msg, w, l);
        return;
    }
    // A broadcast reaches only top-level windows; child windows get nothing.
    for (Hwnd hwnd : topLevelWindows())
        deliverLocal(hwnd, msg, w, l);
}

LResult performOp(Hwnd target, WindowOp op, WParam w, const QByteArray &in, QByteArray *out)
{
    // List needs no target window, so it is answered before the lookup; out must not be null here.
    if (op == WindowOp::List) {
        *out = encodeWindowList();
        return 1;
    }
    MessageWindow *window = findWindow(target);
    if (!window)
        return 0;
    switch (op) {
    case WindowOp::Exists:
        // Getting past the lookup is the answer.
        return 1;
    case WindowOp::IsVisible:
        return window->isWindowVisible();
    case WindowOp::IsMinimized:
        return window->isWindowMinimized();
    case WindowOp::IsEnabled:
        return window->isWindowEnabled();
    case WindowOp::GetRect: {
        // The rectangle goes out through QDataStream and is read back the same way by the asker.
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
    case WindowOp::NativeId:
        return LResult(window->nativeWindowId());
    case WindowOp::List:
        break;
    }
    // A number that names no WindowOp, which a peer may send, ends here with 0.
    return 0;
}

} // namespace platform::msg::detail
