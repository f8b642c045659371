#pragma once

#include "platform/msg/msg.h"

#include <QByteArray>
#include <QRect>
#include <QString>

#include <cstdint>
#include <vector>

// The process's endpoint on the bus: a Unix stream socket <runtime>/<pid>.sock that peers of the
// same user connect to. Windows of this process are reached through it.
namespace platform::msg {

// Starts the endpoint on the GUI thread (the thread of the QCoreApplication). Registering the
// first window starts it too. False when no private runtime folder or socket can be had.
bool startBus();
// Closes the endpoint and removes its socket; done at application exit as well.
void stopBus();
bool busRunning();

// The socket path of a process (which need not be running).
QString socketPath(std::int64_t pid);

// Processes of this user with a live endpoint, this one included when it runs one. Sockets of
// processes that no longer exist are removed on the way.
std::vector<std::int64_t> liveProcesses();

struct WindowInfo
{
    Hwnd hwnd = 0;
    bool topLevel = false;
    bool visible = false;
    QString text;
};
// The windows of a process (this one or another); empty when it cannot be reached.
std::vector<WindowInfo> listWindows(std::int64_t pid);

// True on the thread that owns the windows of this process.
bool isGuiThread();

// Window operations carried to the owner of a window (see windowops.h for the public face).
enum class WindowOp : UINT {
    Exists = 1,
    IsVisible,
    IsMinimized,
    IsEnabled,
    GetRect,
    GetText,
    Show,
    Enable,
    SetText,
    Destroy,
    Focus,
    NativeId,
    List = 100,
};
// Performs op on target in its owner's GUI thread; result as the op defines, reply payload in
// *out. 0 when the target cannot be reached.
LResult windowOperation(Hwnd target, WindowOp op, WParam wParam, const QByteArray &in,
                        QByteArray *out);

} // namespace platform::msg
