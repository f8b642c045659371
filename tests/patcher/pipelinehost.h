/*
 * Collects what a patch pipeline reports through the IPatchHost calls so that download tests can
 * inspect it afterwards. Log lines, shown percentages and asked questions go into three vectors
 * guarded by one mutex, so the pipeline can write them from one thread while the test reads them
 * from another. log(), percents() and questions() return copies taken under that lock, and clear()
 * empties all three. requestExit() and startGameCheck() only increase counters, and stopWatchdog()
 * stops the ticks of the manual clock.
 */
#pragma once

// An IPatchHost without a window for the download tests: it keeps the log entries, the
// percentages and the questions, answers every question with a set answer and never exits.

#include "patcher/patchstate.h"

#include <mutex>
#include <string>
#include <vector>

namespace testing_support {

class PipelineHost final : public patcher::IPatchHost
{
public:
    patcher::PatchState &state() override { return m_state; }
    patcher::ManualClock &clock() override { return m_clock; }
    void writePatchLog(const std::string &text, bool) override
    {
        const std::lock_guard lock(m_mutex);
        m_log.push_back(text);
    }
    void requestExit() override { ++m_exits; }
    void showProgress(int percent) override
    {
        const std::lock_guard lock(m_mutex);
        m_percents.push_back(percent);
    }
    void updateProgress(const std::string &, int, bool) override { }
    patcher::Answer ask(const std::string &question) override
    {
        const std::lock_guard lock(m_mutex);
        m_questions.push_back(question);
        // The question is stored under the lock, but m_answer is a public field that is read
        // without it, so the test should set it before the pipeline starts asking.
        return m_answer;
    }
    void inform(const std::string &) override { }
    void stopWatchdog() override { m_clock.stopTicks(); }
    void startGameCheck() override { ++m_restarts; }

    std::vector<std::string> log() const
    {
        const std::lock_guard lock(m_mutex);
        return m_log;
    }
    std::vector<int> percents() const
    {
        const std::lock_guard lock(m_mutex);
        return m_percents;
    }
    std::vector<std::string> questions() const
    {
        const std::lock_guard lock(m_mutex);
        return m_questions;
    }
    void clear()
    {
        const std::lock_guard lock(m_mutex);
        m_log.clear();
        m_percents.clear();
        m_questions.clear();
    }

    // This value is returned by every ask(); set it to Ok to let the pipeline go ahead.
    patcher::Answer m_answer = patcher::Answer::Cancel;
    int m_exits = 0;
    int m_restarts = 0;

private:
    patcher::PatchState m_state;
    // This is the clock the pipeline gets from clock(); stopWatchdog() halts its ticks.
    patcher::ManualClock m_clock {1000};
    mutable std::mutex m_mutex;
    std::vector<std::string> m_log;
    std::vector<int> m_percents;
    std::vector<std::string> m_questions;
};

} // namespace testing_support
