#pragma once

// The time the pipeline's guards run on: the download watchdog's ticks (the slow-download
// question, the silent-host limit) and the seconds of the close guard and the load reports. The
// program runs them on the steady clock and a one-second timer; tests move a manual clock.

#include <QObject>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <mutex>

namespace patcher {

class PatchClock
{
public:
    virtual ~PatchClock() = default;
    // Whole seconds on a clock that never goes back.
    virtual std::int64_t seconds() const = 0;
    // From any thread: tick is called once a second (on the clock's own thread) until
    // stopTicks(); a second start replaces the first.
    virtual void startTicks(std::function<void()> tick) = 0;
    virtual void stopTicks() = 0;
};

// The steady clock and a timer of the thread that creates it.
class SteadyClock final
    : public QObject
    , public PatchClock
{
public:
    SteadyClock();
    std::int64_t seconds() const override;
    void startTicks(std::function<void()> tick) override;
    void stopTicks() override;

private:
    void onOwnThread(std::function<void()> fn);

    QTimer m_timer;
    std::function<void()> m_tick; // own thread only
};

// A clock that moves only when told; the ticks run on the thread that moves it.
class ManualClock final : public PatchClock
{
public:
    explicit ManualClock(std::int64_t start = 0)
        : m_seconds(start)
    {
    }
    std::int64_t seconds() const override;
    void startTicks(std::function<void()> tick) override;
    void stopTicks() override;

    // Moves the clock on one second at a time, ticking after each while ticks run.
    void advance(std::int64_t seconds);
    bool ticking() const;

private:
    mutable std::mutex m_mutex;
    std::int64_t m_seconds;
    std::function<void()> m_tick;
};

} // namespace patcher
