/*
 * Keeps the process-wide table from handle to MessageWindow, plus the window state setters. A
 * MessageWindow registers itself on construction and gets a handle built from the pid, a random
 * generation chosen once per process and a cycling index. It leaves the table on destroyWindow or
 * destruction. One mutex guards the table, so lookups work from any thread. Registration starts
 * the bus directly on the GUI thread, or queues the start to the application's thread otherwise.
 */
#include "platform/msg/messagewindow.h"

#include "platform/log.h"
#include "platform/msg/bus.h"
#include "platform/msg/registry_p.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QRandomGenerator>

#include <map>
#include <mutex>

#include <unistd.h>

namespace platform::msg::detail {
namespace {

struct WindowTable
{
    std::mutex mutex;
    std::map<Hwnd, MessageWindow *> windows;
    // Next index to try, kept within 1..kHandleFieldMax.
    int nextIndex = 1;
    int generation = 0;
    // The pid the generation and table belong to; a mismatch means a new process or a fork.
    std::int64_t pid = 0;
};

WindowTable &table()
{
    // A function-local static, built on first use with thread-safe initialisation.
    static WindowTable t;
    return t;
}

} // namespace

int handleGeneration()
{
    WindowTable &t = table();
    std::lock_guard lock(t.mutex);
    // Chosen once per process (again after a fork), so a handle of a dead process does not name
    // a window of a later process with the same pid.
    if (t.pid != ::getpid()) {
        t.pid = ::getpid();
        // Bounded draws 1..kHandleFieldMax inclusive, so the generation is never 0; the windows of
        // the parent are dropped because their handles carry the old pid.
        t.generation = int(QRandomGenerator::global()->bounded(1, kHandleFieldMax + 1));
        t.windows.clear();
        t.nextIndex = 1;
    }
    return t.generation;
}

Hwnd registerWindow(MessageWindow *window)
{
    const int generation = handleGeneration();
    WindowTable &t = table();
    Hwnd hwnd = 0;
    {
        std::lock_guard lock(t.mutex);
        // Indexes go round before one is reused, so a stale handle rarely names a new window.
        for (int tries = 0; tries < kHandleFieldMax; ++tries) {
            const int index = t.nextIndex;
            t.nextIndex = index == kHandleFieldMax ? 1 : index + 1;
            const Hwnd candidate = makeHandle(t.pid, generation, index);
            if (t.windows.find(candidate) == t.windows.end()) {
                hwnd = candidate;
                t.windows[hwnd] = window;
                break;
            }
        }
    }
    if (hwnd == 0) {
        qCWarning(lcBus) << "no free window handle in this process";
        return 0;
    }
    if (isGuiThread())
        startBus();
    else if (QCoreApplication *app = QCoreApplication::instance())
        QMetaObject::invokeMethod(
            app, [] { startBus(); }, Qt::QueuedConnection);
    return hwnd;
}

void unregisterWindow(Hwnd hwnd, const MessageWindow *window)
{
    if (hwnd == 0)
        return;
    {
        WindowTable &t = table();
        std::lock_guard lock(t.mutex);
        auto it = t.windows.find(hwnd);
        // Removes the entry only while it still names this window, so a second call
        // (destroyWindow, then the destructor) changes nothing and timers are killed once.
        if (it == t.windows.end() || it->second != window)
            return;
        t.windows.erase(it);
    }
    killWindowTimers(hwnd);
}

MessageWindow *findWindow(Hwnd hwnd)
{
    WindowTable &t = table();
    std::lock_guard lock(t.mutex);
    auto it = t.windows.find(hwnd);
    return it == t.windows.end() ? nullptr : it->second;
}

std::vector<Hwnd> topLevelWindows()
{
    WindowTable &t = table();
    std::lock_guard lock(t.mutex);
    std::vector<Hwnd> out;
    for (const auto &[hwnd, window] : t.windows) {
        if (window->isTopLevel())
            out.push_back(hwnd);
    }
    return out;
}

std::vector<Hwnd> allWindows()
{
    WindowTable &t = table();
    std::lock_guard lock(t.mutex);
    std::vector<Hwnd> out;
    for (const auto &[hwnd, window] : t.windows)
        out.push_back(hwnd);
    return out;
}

} // namespace platform::msg::detail

namespace platform {

MessageWindow *MessageWindow::local(Hwnd hwnd)
{
    return msg::detail::findWindow(hwnd);
}

MessageWindow::MessageWindow(bool topLevel)
    : m_topLevel(topLevel)
{
    // Stays 0 when no handle was free.
    m_hwnd = msg::detail::registerWindow(this);
}

MessageWindow::~MessageWindow()
{
    unregisterWindow();
}

void MessageWindow::unregisterWindow()
{
    msg::detail::unregisterWindow(m_hwnd, this);
}

bool MessageWindow::showWindow(int showCode)
{
    // Returns the earlier visibility; hide leaves the minimized flag as it was, and codes not
    // listed only make the window visible.
    const bool wasVisible = m_visible;
    switch (showCode) {
    case kSwHide:
        m_visible = false;
        break;
    case kSwShowMinimized:
    case kSwMinimize:
        m_visible = true;
        m_minimized = true;
        break;
    case kSwShowNormal:
    case kSwShowMaximized:
    case kSwRestore:
        m_visible = true;
        m_minimized = false;
        break;
    default:
        m_visible = true;
        break;
    }
    return wasVisible;
}

bool MessageWindow::enableWindow(bool enable)
{
    // Returns whether the window was disabled before the change.
    const bool wasDisabled = !m_enabled;
    m_enabled = enable;
    return wasDisabled;
}

bool MessageWindow::setWindowText(const QString &text)
{
    m_text = text;
    return true;
}

bool MessageWindow::focusWindow()
{
    m_focused = true;
    return true;
}

bool MessageWindow::destroyWindow()
{
    // Only leaves the table; the object lives on, and its destructor's later unregister finds
    // nothing.
    unregisterWindow();
    return true;
}

} // namespace platform
