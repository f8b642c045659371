#pragma once

#include <QMutex>

#include <chrono>
#include <memory>
#include <vector>

namespace base {
class thread_base;
}

namespace app {

// The process-wide list of page workers. A page process lives exactly as long as it holds a
// running worker.
class WorkerRegistry final
{
public:
    static WorkerRegistry &instance();

    WorkerRegistry() = default;
    ~WorkerRegistry();
    WorkerRegistry(const WorkerRegistry &) = delete;
    WorkerRegistry &operator=(const WorkerRegistry &) = delete;

    void add(std::unique_ptr<base::thread_base> worker);
    // Removes and destroys every worker that no longer runs; returns how many remain.
    int sweep();
    // Sweeps, then again every interval while running the event loop (page work runs on this
    // thread), until the registry is empty.
    void waitUntilEmpty(std::chrono::milliseconds interval);

private:
    QMutex m_mutex;
    std::vector<std::unique_ptr<base::thread_base>> m_workers;
};

} // namespace app
