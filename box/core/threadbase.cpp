#include "box/core/threadbase.h"

#include <QLoggingCategory>

#include <chrono>
#include <system_error>

namespace base {
namespace {

Q_LOGGING_CATEGORY(lcThread, "korvath.thread", QtInfoMsg)

// Auto-delete workers still running. Never destroyed: a worker may finish while the process
// tears its statics down.
struct Detached
{
    std::mutex mutex;
    std::condition_variable idle;
    int count = 0;
};

Detached &detached()
{
    static Detached *const d = new Detached;
    return *d;
}

template <typename Predicate>
bool waitFor(std::condition_variable &cv, std::unique_lock<std::mutex> &lock, int ms,
             Predicate done)
{
    if (ms < 0) {
        cv.wait(lock, done);
        return true;
    }
    return cv.wait_for(lock, std::chrono::milliseconds(ms), done);
}

} // namespace

thread_base::thread_base() = default;

thread_base::~thread_base()
{
    m_stop = true;
    join();
}

bool thread_base::Start(bool autoDelete)
{
    {
        std::lock_guard lock(m_mutex);
        // A worker whose run has ended may run again; a running one is never cut off for a new
        // run (the caller stops it first with Terminate).
        if (m_started && (m_running || m_autoDelete))
            return false;
    }
    join();
    {
        std::lock_guard lock(m_mutex);
        m_stop = false;
        m_started = true;
        m_running = true;
        m_autoDelete = autoDelete;
    }
    if (autoDelete) {
        std::lock_guard lock(detached().mutex);
        ++detached().count;
    }
    try {
        if (autoDelete) {
            // Never stored: the worker may finish and delete this object at any moment now.
            std::thread(&thread_base::entry, this).detach();
            return true;
        }
        m_thread = std::thread(&thread_base::entry, this);
    } catch (const std::system_error &e) {
        qCWarning(lcThread) << "cannot start a worker thread:" << e.what();
        if (autoDelete) {
            std::lock_guard lock(detached().mutex);
            --detached().count;
        }
        std::lock_guard lock(m_mutex);
        m_running = false;
        m_autoDelete = false;
        return false;
    }
    return true;
}

void thread_base::entry(thread_base *self)
{
    self->Run();
    bool autoDelete = false;
    {
        std::lock_guard lock(self->m_mutex);
        self->m_running = false;
        autoDelete = self->m_autoDelete;
        // Notify under the lock: a waiter may destroy the object as soon as it sees the flag.
        self->m_finished.notify_all();
    }
    if (!autoDelete)
        return;
    delete self;
    Detached &d = detached();
    std::lock_guard lock(d.mutex);
    --d.count;
    d.idle.notify_all();
}

bool thread_base::Wait(int ms)
{
    if (m_thread.get_id() == std::this_thread::get_id())
        return false; // Run waiting for itself would never return
    {
        std::unique_lock lock(m_mutex);
        if (!waitFor(m_finished, lock, ms, [this] { return !m_running; }))
            return false;
    }
    join();
    return true;
}

bool thread_base::IsRunning() const
{
    std::lock_guard lock(m_mutex);
    return m_running;
}

bool thread_base::Terminate(int ms)
{
    m_stop = true;
    return Wait(ms);
}

void thread_base::join()
{
    std::lock_guard lock(m_joinMutex);
    if (m_thread.joinable() && m_thread.get_id() != std::this_thread::get_id())
        m_thread.join();
}

bool thread_base::WaitForDetached(int ms)
{
    Detached &d = detached();
    std::unique_lock lock(d.mutex);
    return waitFor(d.idle, lock, ms, [&d] { return d.count == 0; });
}

} // namespace base
