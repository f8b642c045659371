/*
 * Keeps each call the pipeline makes so that a test can compare it with what it expects. Log lines
 * go to a private vector behind a mutex and come back as a copy from log(). Progress updates,
 * questions and informed texts are added to public vectors without a lock. Counters record exits,
 * watchdog stops and game-check starts. ask() stores the question and returns whatever m_answer
 * holds at that moment.
 */
#pragma once

// An IPatchHost for the extraction, launch and cache tests: it records what the pipeline asks
// of the dialog and answers questions as told.

#include "patcher/patchstate.h"

#include <mutex>
#include <string>
#include <vector>

namespace testing_support {

class RecordingHost final : public patcher::IPatchHost
{
public:
    // Holds one updateProgress call; the defaulted == lets EXPECT_EQ compare a whole expected
    // sequence in one step.
    struct Progress
    {
        std::string text;
        int percent = 0;
        bool report = false;
        bool operator==(const Progress &) const = default;
    };

    patcher::PatchState &state() override { return m_state; }
    patcher::ManualClock &clock() override { return m_clock; }
    void writePatchLog(const std::string &text, bool) override
    {
        const std::lock_guard lock(m_mutex);
        m_log.push_back(text);
    }
    void requestExit() override { ++m_exits; }
    void showProgress(int) override { }
    void updateProgress(const std::string &text, int percent, bool report) override
    {
        // Unlike the log, this vector is appended without the lock, so read it only after no
        // pipeline thread can still call in.
        m_progress.push_back({text, percent, report});
    }
    patcher::Answer ask(const std::string &question) override
    {
        m_questions.push_back(question);
        return m_answer;
    }
    void inform(const std::string &text) override { m_informed.push_back(text); }
    void stopWatchdog() override { ++m_watchdogStops; }
    void startGameCheck() override { ++m_checkStarts; }

    std::vector<std::string> log() const
    {
        const std::lock_guard lock(m_mutex);
        return m_log;
    }

    patcher::Answer m_answer = patcher::Answer::Cancel;
    int m_exits = 0;
    int m_watchdogStops = 0;
    int m_checkStarts = 0;
    std::vector<Progress> m_progress;
    std::vector<std::string> m_questions;
    std::vector<std::string> m_informed;

private:
    patcher::PatchState m_state;
    patcher::ManualClock m_clock {1000};
    mutable std::mutex m_mutex;
    std::vector<std::string> m_log;
};

} // namespace testing_support
