/*
 * Runs timers on the GUI thread with QTimer. Window timers are keyed by (handle, id) and deliver
 * WM_TIMER to the window's handleMessage; free timers take ids from a counter and call a function.
 * A call from another thread is run on the GUI thread through a blocking queued invocation on the
 * application object. Killing a timer stops it and defers its deletion, and killWindowTimers
 * removes every timer of one window.
 */
#include "platform/msg/timers.h"

#include "platform/msg/bus.h"
#include "platform/msg/messagewindow.h"
#include "platform/msg/registry_p.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QTimer>

#include <map>
#include <memory>
#include <utility>

namespace platform {
namespace {

// Timers live on the GUI thread; a call from another thread is carried there and waited for.
template <typename F>
auto onGuiThread(F f) -> decltype(f())
{
    if (msg::isGuiThread())
        return f();
    // Without an application there is no GUI thread to run f, so the default value, 0 or false, is
    // returned.
    decltype(f()) result {};
    QCoreApplication *app = QCoreApplication::instance();
    if (!app)
        return result;
    // BlockingQueuedConnection makes the caller wait until f has run, so the captured references
    // to result and f stay valid.
    QMetaObject::invokeMethod(
        app, [&] { result = f(); }, Qt::BlockingQueuedConnection);
    return result;
}

struct Timers
{
    // Ordered by handle first, so all timers of one window sit next to each other for
    // killWindowTimers.
    std::map<std::pair<Hwnd, TimerId>, std::unique_ptr<QTimer>> window;
    std::map<TimerId, std::unique_ptr<QTimer>> free;
    // Incremented before use, so the first free timer gets 0x7F01.
    TimerId nextFreeId = 0x7F00;
};

Timers &timers()
{
    static Timers t;
    return t;
}

// A timer may end itself from its own callback; it is deleted once its signal has returned.
void retire(std::unique_ptr<QTimer> timer)
{
    timer->stop();
    timer.release()->deleteLater();
}

} // namespace

TimerId setTimer(Hwnd hwnd, TimerId id, unsigned ms)
{
    return onGuiThread([=]() -> TimerId {
        if (!msg::detail::findWindow(hwnd) || !QCoreApplication::instance())
            return 0;
        // operator[] creates an empty slot for a new pair; an existing timer is only restarted and
        // keeps its single connection.
        auto &slot = timers().window[{hwnd, id}];
        if (!slot) {
            slot = std::make_unique<QTimer>();
            // The window is looked up again at every tick, so a timer whose window is gone
            // delivers nothing.
            QObject::connect(slot.get(), &QTimer::timeout, [hwnd, id] {
                if (MessageWindow *w = msg::detail::findWindow(hwnd))
                    w->handleMessage(kWmTimer, id, 0);
            });
        }
        slot->start(int(ms));
        return id;
    });
}

bool killTimer(Hwnd hwnd, TimerId id)
{
    return onGuiThread([=] {
        auto &all = timers().window;
        auto it = all.find({hwnd, id});
        if (it == all.end())
            return false;
        retire(std::move(it->second));
        all.erase(it);
        return true;
    });
}

TimerId setTimer(unsigned ms, std::function<void(TimerId)> fn)
{
    return onGuiThread([ms, fn = std::move(fn)]() mutable -> TimerId {
        if (!QCoreApplication::instance())
            return 0;
        Timers &t = timers();
        const TimerId id = ++t.nextFreeId;
        auto timer = std::make_unique<QTimer>();
        // fn gets its own id, so it can kill its timer from inside the callback; retire defers the
        // deletion for that case.
        QObject::connect(timer.get(), &QTimer::timeout, [id, fn] { fn(id); });
        timer->start(int(ms));
        t.free[id] = std::move(timer);
        return id;
    });
}

bool killTimer(TimerId id)
{
    return onGuiThread([=] {
        auto &all = timers().free;
        auto it = all.find(id);
        if (it == all.end())
            return false;
        retire(std::move(it->second));
        all.erase(it);
        return true;
    });
}

namespace msg::detail {

void killWindowTimers(Hwnd hwnd)
{
    // Unlike the public calls this does not move to the GUI thread; from another thread it does
    // nothing.
    if (!isGuiThread())
        return;
    auto &all = timers().window;
    // TimerId is unsigned, so lower_bound at id 0 lands on the first timer of hwnd.
    for (auto it = all.lower_bound({hwnd, 0}); it != all.end() && it->first.first == hwnd;) {
        retire(std::move(it->second));
        it = all.erase(it);
    }
}

} // namespace msg::detail
} // namespace platform
