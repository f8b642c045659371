/*
 * Owns worker threads that are left to finish on their own, and destroys each one once it no
 * longer runs. sweep() drops the ended workers and returns how many still run; waitUntilEmpty()
 * keeps the Qt event loop turning, sweeping on a timer, until none is left.
 */
#include "box/core/workerregistry.h"

#include "box/core/threadbase.h"

#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <iterator>

namespace app {

WorkerRegistry &WorkerRegistry::instance()
{
    static WorkerRegistry registry;
    return registry;
}

WorkerRegistry::~WorkerRegistry() = default;

void WorkerRegistry::add(std::unique_ptr<base::thread_base> worker)
{
    if (!worker)
        return;
    QMutexLocker lock(&m_mutex);
    m_workers.push_back(std::move(worker));
}

int WorkerRegistry::sweep()
{
    std::vector<std::unique_ptr<base::thread_base>> ended;
    int remaining = 0;
    {
        QMutexLocker lock(&m_mutex);
        // partition moves the running workers to the front without keeping their order; the
        // returned iterator marks where the ended ones begin.
        auto running = std::partition(m_workers.begin(), m_workers.end(),
                                      [](const auto &w) { return w->IsRunning(); });
        std::move(running, m_workers.end(), std::back_inserter(ended));
        m_workers.erase(running, m_workers.end());
        remaining = static_cast<int>(m_workers.size());
    }
    // Destroyed outside the lock: a worker's destructor joins its thread.
    ended.clear();
    return remaining;
}

void WorkerRegistry::waitUntilEmpty(std::chrono::milliseconds interval)
{
    // With nothing running, return at once without starting a nested loop.
    if (sweep() == 0)
        return;
    QEventLoop loop;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, &loop, [this, &loop] {
        if (sweep() == 0)
            loop.quit();
    });
    timer.start(interval);
    // The nested loop goes on handling events and returns only when a sweep finds no worker left;
    // there is no time limit.
    loop.exec();
}

} // namespace app
