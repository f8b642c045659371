/*
 * Implements zorder::WindowSystem in memory so stacking code can be tested without a display.
 * Opening a window makes it live and visible and puts it on top of one stacking vector, bottom
 * first; placeBelow, stackBelow and setTopmost reorder that vector, and isBelow reads it. Posted
 * and sent messages go into one log in call order, told apart by a flag, while enable calls
 * maintain a set of disabled windows. One mutex guards every field, so the code under test and the
 * test can call in from different threads; readers get copies. waitFor polls a condition while
 * pumping this thread's Qt events.
 */
#pragma once

#include "box/ui/zorder.h"

#include <QCoreApplication>

#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace testing_support {

// Windows as the stacking threads see them, kept in memory: which exist, their state, one
// stacking order (the bottom one first) that placements really change, and every message and
// change in the order it happened.
class FakeWindows final : public zorder::WindowSystem
{
public:
    struct Message
    {
        // Each Message records one post or send, with sent true only for send.
        zorder::Hwnd target;
        zorder::UINT msg;
        zorder::WParam wParam;
        zorder::LParam lParam;
        bool sent;
    };

    // A new window is live, visible, enabled (absent from the disabled set) and placed on top of
    // the stack.
    void open(zorder::Hwnd hwnd)
    {
        const std::lock_guard lock(m_mutex);
        m_live.insert(hwnd);
        m_visible.insert(hwnd);
        m_stack.push_back(hwnd);
    }
    // Only liveness and the stack position are dropped. The visible, minimized and disabled sets
    // keep their entries.
    void kill(zorder::Hwnd hwnd)
    {
        const std::lock_guard lock(m_mutex);
        m_live.erase(hwnd);
        m_stack.erase(std::remove(m_stack.begin(), m_stack.end(), hwnd), m_stack.end());
    }
    void setMinimized(zorder::Hwnd hwnd, bool on)
    {
        const std::lock_guard lock(m_mutex);
        if (on)
            m_minimized.insert(hwnd);
        else
            m_minimized.erase(hwnd);
    }
    std::vector<zorder::Hwnd> stack() const
    {
        const std::lock_guard lock(m_mutex);
        return m_stack;
    }
    std::vector<Message> messages() const
    {
        const std::lock_guard lock(m_mutex);
        return m_messages;
    }
    std::vector<Message> messagesTo(zorder::Hwnd target, zorder::UINT msg) const
    {
        // Filters a copy taken under the lock, so the lock is not held while filtering.
        std::vector<Message> found;
        for (const Message &m : messages()) {
            if (m.target == target && m.msg == msg)
                found.push_back(m);
        }
        return found;
    }
    void clearMessages()
    {
        const std::lock_guard lock(m_mutex);
        m_messages.clear();
    }
    // A window is enabled unless it was disabled, so windows never seen also count as enabled.
    bool enabled(zorder::Hwnd hwnd) const
    {
        const std::lock_guard lock(m_mutex);
        return !m_disabled.count(hwnd);
    }
    bool visible(zorder::Hwnd hwnd) const
    {
        const std::lock_guard lock(m_mutex);
        return m_visible.count(hwnd) != 0;
    }
    // Returns the flags passed to recordChildren, in call order.
    std::vector<bool> childrenEnabled() const
    {
        const std::lock_guard lock(m_mutex);
        return m_children;
    }
    void recordChildren(bool enable)
    {
        const std::lock_guard lock(m_mutex);
        m_children.push_back(enable);
    }

    bool exists(zorder::Hwnd hwnd) override
    {
        const std::lock_guard lock(m_mutex);
        return m_live.count(hwnd) != 0;
    }
    bool isVisible(zorder::Hwnd hwnd) override { return visible(hwnd); }
    bool isMinimized(zorder::Hwnd hwnd) override
    {
        const std::lock_guard lock(m_mutex);
        return m_minimized.count(hwnd) != 0;
    }
    // Show code 0 hides any window; any other code shows a window only if it is live.
    void show(zorder::Hwnd hwnd, int showCode) override
    {
        const std::lock_guard lock(m_mutex);
        if (showCode == 0)
            m_visible.erase(hwnd);
        else if (m_live.count(hwnd))
            m_visible.insert(hwnd);
    }
    void enable(zorder::Hwnd hwnd, bool enable) override
    {
        const std::lock_guard lock(m_mutex);
        if (enable)
            m_disabled.erase(hwnd);
        else
            m_disabled.insert(hwnd);
    }
    // Moves hwnd to just below insertAfter. For example, stack [a,b,c] with placeBelow(c,b):
    // erasing c gives [a,b], and inserting before b gives [a,c,b]. The call is ignored if either
    // window is not live or both are the same.
    void placeBelow(zorder::Hwnd hwnd, zorder::Hwnd insertAfter) override
    {
        const std::lock_guard lock(m_mutex);
        if (!m_live.count(hwnd) || !m_live.count(insertAfter) || hwnd == insertAfter)
            return;
        m_stack.erase(std::remove(m_stack.begin(), m_stack.end(), hwnd), m_stack.end());
        m_stack.insert(std::find(m_stack.begin(), m_stack.end(), insertAfter), hwnd);
    }
    void stackBelow(const std::vector<zorder::Hwnd> &windows, zorder::Hwnd topmost) override
    {
        // Chains the windows downward: the first goes below topmost, each next one below the one
        // before. With [x,y,t], stackBelow({x,y},t) gives [y,x,t].
        zorder::Hwnd above = topmost;
        for (const zorder::Hwnd hwnd : windows) {
            placeBelow(hwnd, above);
            above = hwnd;
        }
    }
    void setTopmost(zorder::Hwnd hwnd, bool on) override
    {
        // Without a window manager "topmost" only raises the window.
        const std::lock_guard lock(m_mutex);
        // Turning topmost off changes nothing. Turning it on moves a live window to the top of the
        // stack.
        if (!on || !m_live.count(hwnd))
            return;
        m_stack.erase(std::remove(m_stack.begin(), m_stack.end(), hwnd), m_stack.end());
        m_stack.push_back(hwnd);
    }
    bool isBelow(zorder::Hwnd window, zorder::Hwnd reference) override
    {
        const std::lock_guard lock(m_mutex);
        const auto lower = std::find(m_stack.begin(), m_stack.end(), window);
        const auto upper = std::find(m_stack.begin(), m_stack.end(), reference);
        // Reports false when either window is not on the stack.
        return lower != m_stack.end() && upper != m_stack.end() && lower < upper;
    }
    void post(zorder::Hwnd hwnd, zorder::UINT msg, zorder::WParam wParam,
              zorder::LParam lParam) override
    {
        const std::lock_guard lock(m_mutex);
        // Messages to window 0 are dropped from the log.
        if (hwnd != 0)
            m_messages.push_back({hwnd, msg, wParam, lParam, false});
    }
    void send(zorder::Hwnd hwnd, zorder::UINT msg, zorder::WParam wParam,
              zorder::LParam lParam) override
    {
        const std::lock_guard lock(m_mutex);
        if (hwnd != 0)
            m_messages.push_back({hwnd, msg, wParam, lParam, true});
    }
    // Runs the function at once on the caller's thread, so its effects are visible as soon as the
    // call returns.
    void callOnGuiThread(std::function<void()> fn) override { fn(); }

private:
    // Mutable so the const readers can lock it too.
    mutable std::mutex m_mutex;
    std::set<zorder::Hwnd> m_live;
    std::set<zorder::Hwnd> m_visible;
    std::set<zorder::Hwnd> m_minimized;
    std::set<zorder::Hwnd> m_disabled;
    std::vector<zorder::Hwnd> m_stack;
    std::vector<Message> m_messages;
    // The flags passed to recordChildren, kept in call order.
    std::vector<bool> m_children;
};

// Waits for a state while this thread's events (timers, the bus) keep running. The limit guards
// against hangs only.
inline bool waitFor(const std::function<bool()> &done,
                    std::chrono::milliseconds limit = std::chrono::seconds(10))
{
    const auto end = std::chrono::steady_clock::now() + limit;
    // The condition is checked before any waiting, so an already-met state returns true at once.
    // Once the deadline has passed it returns false.
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        // Runs events for up to 5 ms, then sleeps 1 ms, so timers and queued calls on this thread
        // can change the state being waited for.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

} // namespace testing_support
