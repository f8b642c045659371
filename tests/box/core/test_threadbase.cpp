/*
 * Tests base::thread_base, whose subclasses override Run and are driven through Start, Wait,
 * IsRunning and Terminate. Terminate raises a stop request that Run polls with StopRequested, and
 * then joins the thread. A worker can be started again once its run has ended. Start(true) makes
 * the worker delete itself after Run, and WaitForDetached waits for all such workers.
 */
#include "box/core/threadbase.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

namespace {

constexpr int kLimitMs = 20000; // guards against hangs only

// Runs until released or asked to stop; records how it ended.
class GateWorker final : public base::thread_base
{
public:
    // Joining here stops a still-running Run before the atomic fields it reads are destroyed.
    ~GateWorker() override { Terminate(); }

    std::atomic<bool> release {false};
    std::atomic<bool> sawStop {false};
    // Set on entry to Run, so a test can wait until the thread really runs; release ends Run
    // normally, and sawStop marks a return through the stop request.
    std::atomic<bool> started {false};

protected:
    void Run() override
    {
        started = true;
        while (!release) {
            if (StopRequested()) {
                sawStop = true;
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
};

// Tells through a flag that outlives it when it has been deleted.
class SelfDeletingWorker final : public base::thread_base
{
public:
    explicit SelfDeletingWorker(std::shared_ptr<std::atomic<int>> state)
        : m_state(std::move(state))
    {
    }
    // The destructor adds 10 and Run adds 1, so each worker that ran once and was deleted once
    // adds 11. The shared counter outlives every worker.
    ~SelfDeletingWorker() override { m_state->fetch_add(10); }

protected:
    void Run() override { m_state->fetch_add(1); }

private:
    std::shared_ptr<std::atomic<int>> m_state;
};

TEST(ThreadBase, WaitAndIsRunningFollowTheThreadUntilRunReturns)
{
    GateWorker worker;
    EXPECT_FALSE(worker.IsRunning());
    // Wait(0) returns at once and reports success when there is no thread.
    EXPECT_TRUE(worker.Wait(0)) << "a worker that never started has nothing to wait for";

    ASSERT_TRUE(worker.Start());
    EXPECT_FALSE(worker.Start()) << "a running worker is not started over";
    EXPECT_TRUE(worker.IsRunning());
    EXPECT_FALSE(worker.Wait(10)) << "still held at the gate";

    worker.release = true;
    EXPECT_TRUE(worker.Wait(kLimitMs));
    EXPECT_FALSE(worker.IsRunning());
    EXPECT_FALSE(worker.sawStop);

    // An ended worker runs again, without the stop request of its last run.
    worker.release = false;
    worker.started = false;
    ASSERT_TRUE(worker.Start());
    EXPECT_TRUE(worker.IsRunning());
    EXPECT_TRUE(worker.Terminate(kLimitMs));
    EXPECT_TRUE(worker.sawStop);
    worker.sawStop = false;
    ASSERT_TRUE(worker.Start());
    // Waiting for started makes the Wait(10) below test the new run, not a thread that has not yet
    // entered Run.
    while (!worker.started)
        std::this_thread::yield();
    EXPECT_FALSE(worker.Wait(10)) << "the new run does not see the old stop request";
    EXPECT_FALSE(worker.sawStop);
    worker.release = true;
    EXPECT_TRUE(worker.Wait(kLimitMs));
}

TEST(ThreadBase, TerminateAsksRunToStopAndJoins)
{
    GateWorker worker;
    ASSERT_TRUE(worker.Start());
    while (!worker.started)
        std::this_thread::yield();
    EXPECT_TRUE(worker.Terminate(kLimitMs));
    EXPECT_TRUE(worker.sawStop) << "Run returned by itself on the stop request";
    EXPECT_FALSE(worker.IsRunning());
}

TEST(ThreadBase, AutoDeleteWorkerDeletesItselfAndIsWaitedForAtExit)
{
    constexpr int kWorkers = 8;
    auto state = std::make_shared<std::atomic<int>>(0);
    for (int i = 0; i < kWorkers; ++i) {
        auto *worker = new SelfDeletingWorker(state);
        ASSERT_TRUE(worker->Start(true));
    }
    // The test never deletes these workers itself; success means all 8 finished and were deleted
    // within the limit, so the counter holds 8 × 11 = 88.
    EXPECT_TRUE(base::thread_base::WaitForDetached(kLimitMs));
    EXPECT_EQ(state->load(), kWorkers * 11) << "every worker ran once and was deleted once";
}

} // namespace
