/*
 * Tests app::WorkerRegistry, which takes ownership of started workers. sweep reports how many it
 * still holds. waitUntilEmpty keeps serving the calling thread's events while it waits, and the
 * worker that ended is destroyed by then.
 */
#include "box/core/workerregistry.h"

#include "box/core/threadbase.h"

#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

using namespace std::chrono_literals;

namespace {

class HeldWorker final : public base::thread_base
{
public:
    HeldWorker(std::shared_ptr<std::atomic<bool>> release, std::shared_ptr<std::atomic<bool>> gone)
        : m_release(std::move(release))
        , m_gone(std::move(gone))
    {
    }
    ~HeldWorker() override
    {
        // Joins first, so gone becomes true only after the thread has ended.
        Terminate();
        *m_gone = true;
    }

protected:
    void Run() override
    {
        // Ends on release or on the stop request raised by Terminate in the destructor.
        while (!*m_release && !StopRequested())
            std::this_thread::sleep_for(1ms);
    }

private:
    std::shared_ptr<std::atomic<bool>> m_release;
    std::shared_ptr<std::atomic<bool>> m_gone;
};

TEST(WorkerRegistry, WaitLastsWhileAWorkerRunsAndKeepsTheEventLoopTurning)
{
    app::WorkerRegistry registry;
    registry.waitUntilEmpty(10ms); // empty: returns at once

    auto release = std::make_shared<std::atomic<bool>>(false);
    auto gone = std::make_shared<std::atomic<bool>>(false);
    auto worker = std::make_unique<HeldWorker>(release, gone);
    ASSERT_TRUE(worker->Start());
    registry.add(std::move(worker));
    EXPECT_EQ(registry.sweep(), 1);

    // Work of this thread (page tasks run here) still runs during the wait.
    QTimer::singleShot(0, [release] { *release = true; });
    registry.waitUntilEmpty(10ms);
    EXPECT_TRUE(*release);
    EXPECT_TRUE(*gone) << "the ended worker was destroyed";
    EXPECT_EQ(registry.sweep(), 0);
}

} // namespace
