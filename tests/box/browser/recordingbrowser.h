#pragma once

#include "box/browser/browserinterface.h"
#include "box/task/taskmessage.h"

#include <QStringList>

#include <memory>
#include <vector>

namespace testing_support {

// A browser without an engine: it registers the call table and records the scripts it is asked
// to run, so the bridge can be driven directly.
class RecordingBrowser final : public base::IBrowserVirtrulBase
{
public:
    bool create(QWidget *parent, platform::Hwnd owner, bool noScroll, bool) override
    {
        m_parent = parent;
        m_owner = owner;
        m_noScroll = noScroll;
        RegisterScriptCalls();
        return true;
    }
    void destroy() override { }
    QWidget *windowHandle() const override { return nullptr; }
    void goBack() override { }
    void refresh() override { }
    void navigate(const QString &, bool) override { }
    bool executeScript(const QString &script) override
    {
        scripts.append(script);
        return true;
    }

    QStringList scripts;
};

// A task that records what reaches it and answers each id with a fixed result.
class AnsweringTask final : public base::ITaskMessage
{
public:
    struct Call
    {
        base::UINT id;
        base::WParam w;
        base::LParam l;
        QString text; // the title of 1040, the message text of 1057
    };
    AnsweringTask(platform::MessageWindow *owner, std::int32_t answer, std::vector<Call> *log)
        : ITaskMessage(owner, 1034, base::kLastTaskId)
        , m_answer(answer)
        , m_log(log)
    {
        RegisterTaskRanges(1034, base::kLastTaskId, 1035, base::kLastTaskId);
    }
    std::int32_t OnTaskMessage(base::UINT id, base::WParam w, base::LParam l) override
    {
        QString text;
        if (id == 1040 && w != 0)
            text = *reinterpret_cast<const QString *>(w);
        if (id == 1057 && l != 0) {
            // The receiver owns the message text.
            std::unique_ptr<QString> message(reinterpret_cast<QString *>(l));
            text = *message;
        }
        m_log->push_back({id, w, l, text});
        return m_answer;
    }
    std::int32_t OnTaskCommand(base::UINT id, const QString &text, base::Hwnd) override
    {
        commands.push_back({id, text});
        return m_answer;
    }
    std::vector<std::pair<base::UINT, QString>> commands;
    std::int32_t answer() const { return m_answer; }
    void setAnswer(std::int32_t answer) { m_answer = answer; }

private:
    std::int32_t m_answer;
    std::vector<Call> *m_log;
};

} // namespace testing_support
