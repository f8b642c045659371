#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace base {

// The base of every worker thread of the box. A worker owns its thread; it is stopped by request
// (Run polls StopRequested) and join, never killed.
//
// A derived class whose object may be destroyed while Run still runs must call Terminate() in its
// own destructor: the base destructor runs after the derived members are gone.
class thread_base
{
public:
    thread_base();
    virtual ~thread_base();
    thread_base(const thread_base &) = delete;
    thread_base &operator=(const thread_base &) = delete;

    // Runs Run() on a new thread. With autoDelete the object deletes itself when Run returns and
    // the caller must not touch it after a successful Start (fire and forget). A worker whose
    // run has ended may be started again. False while it runs (Terminate it first) or when no
    // thread could be made; the caller then still owns it.
    bool Start(bool autoDelete = false);

    // Waits up to ms (negative: without limit) for Run to return; true when it has returned or
    // the thread never started. Not for auto-delete objects.
    bool Wait(int ms = -1);
    bool IsRunning() const;

    // Asks Run to stop and waits up to ms for it; true when it has stopped.
    bool Terminate(int ms = -1);

    // Waits up to ms for every auto-delete worker of the process to finish, so the process can
    // end without cutting one off; true when none runs any more.
    static bool WaitForDetached(int ms);

protected:
    virtual void Run() = 0;
    bool StopRequested() const { return m_stop.load(); }

private:
    static void entry(thread_base *self);
    void join();

    std::thread m_thread;
    std::atomic<bool> m_stop {false};
    mutable std::mutex m_mutex;
    std::condition_variable m_finished;
    std::mutex m_joinMutex;
    bool m_started = false;
    bool m_running = false;
    bool m_autoDelete = false;
};

} // namespace base
