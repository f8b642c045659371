#pragma once

#include "box/task/taskmessage.h"

#include <QString>

#include <vector>

namespace testing_support {

// A task that records which of its handlers ran and answers with its id + answerOffset.
class RecordingTask final : public base::ITaskMessage
{
public:
    struct Call
    {
        bool command;
        base::UINT id;
        QString text;
        base::Hwnd sender;
        platform::MessageWindow *owner;
    };

    RecordingTask(platform::MessageWindow *owner, base::UINT firstSlot, base::UINT lastSlot,
                  std::vector<Call> *log)
        : ITaskMessage(owner, firstSlot, lastSlot)
        , m_log(log)
    {
    }

    std::int32_t OnTaskMessage(base::UINT id, base::WParam, base::LParam) override
    {
        m_log->push_back({false, id, QString(), 0, base::CurrentOwner()});
        return std::int32_t(id);
    }
    std::int32_t OnTaskCommand(base::UINT id, const QString &text, base::Hwnd sender) override
    {
        m_log->push_back({true, id, text, sender, base::CurrentOwner()});
        return std::int32_t(id) + 100000;
    }

private:
    std::vector<Call> *m_log;
};

// An owner window that routes task messages and copy data to its tasks, as the box's windows do.
class TaskOwner final : public platform::MessageWindow
{
public:
    platform::LResult handleMessage(platform::UINT msg, platform::WParam w,
                                    platform::LParam l) override
    {
        return base::RouteTaskInput(this, msg, w, l).value_or(0);
    }
    ~TaskOwner() override { base::ReleaseOwnerTasks(this); }
};

} // namespace testing_support
