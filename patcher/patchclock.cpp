/*
 * SteadyClock reads seconds from std::chrono::steady_clock and ticks through a QTimer set to
 * kWatchdogIntervalMs. Its startTicks and stopTicks may be called from any thread, but they only
 * change the timer and m_tick on the clock's own thread. ManualClock keeps its seconds and tick
 * under one mutex and fires the tick only from advance, on the caller's thread.
 */
#include "patcher/patchclock.h"

#include "patcher/patcherids.h"

#include <QThread>

#include <chrono>

namespace patcher {

SteadyClock::SteadyClock()
{
    m_timer.setInterval(kWatchdogIntervalMs);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        // stopTicks clears the tick, so a timeout that arrives after that does nothing.
        if (m_tick)
            m_tick();
    });
}

std::int64_t SteadyClock::seconds() const
{
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void SteadyClock::onOwnThread(std::function<void()> fn)
{
    // From another thread fn is queued and this returns before fn runs, so a worker never waits
    // for the timer to start or stop.
    if (QThread::currentThread() == thread())
        fn();
    else
        QMetaObject::invokeMethod(this, std::move(fn), Qt::QueuedConnection);
}

void SteadyClock::startTicks(std::function<void()> tick)
{
    onOwnThread([this, tick = std::move(tick)] {
        m_tick = tick;
        m_timer.start();
    });
}

void SteadyClock::stopTicks()
{
    onOwnThread([this] {
        m_timer.stop();
        m_tick = nullptr;
    });
}

std::int64_t ManualClock::seconds() const
{
    const std::lock_guard lock(m_mutex);
    return m_seconds;
}

void ManualClock::startTicks(std::function<void()> tick)
{
    const std::lock_guard lock(m_mutex);
    m_tick = std::move(tick);
}

void ManualClock::stopTicks()
{
    const std::lock_guard lock(m_mutex);
    m_tick = nullptr;
}

bool ManualClock::ticking() const
{
    const std::lock_guard lock(m_mutex);
    return bool(m_tick);
}

void ManualClock::advance(std::int64_t seconds)
{
    for (std::int64_t i = 0; i < seconds; ++i) {
        // The tick is copied under the lock, so a stopTicks made during the call cannot destroy
        // the function while it runs; advance(3) from 0 ticks at 1, 2 and 3.
        std::function<void()> tick;
        {
            const std::lock_guard lock(m_mutex);
            ++m_seconds;
            tick = m_tick;
        }
        // Outside the lock: a tick may stop the ticks (the slow-download question does).
        if (tick)
            tick();
    }
}

} // namespace patcher
