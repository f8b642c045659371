#pragma once

#include "box/core/threadbase.h"
#include "box/task/accountstore.h"
#include "platform/msg/threadqueue.h"

#include <QString>

#include <atomic>
#include <deque>
#include <functional>
#include <mutex>

namespace json {

// The thread message that tells the store worker its request queue has grown.
constexpr platform::UINT kStoreQueueGrew = 1056;
// Task commands of the store: a request to the main window, an answer to the asking window.
constexpr platform::UINT kTaskStoreRequest = 1059;
constexpr platform::UINT kTaskStoreAnswer = 1060;

// The store worker of the main window: the one thread that reads and writes the account store.
// Requests (the texts of task command 1059) are handled in arrival order; answers go back to the
// asking window as task command 1060 with the text "<code>\n<answer>".
class doofdate final : public base::thread_base
{
public:
    // mainWindow: the sender of the answers; folder and boxVersion as for CAccountStore.
    doofdate(platform::Hwnd mainWindow, const QString &folder, const QString &boxVersion);
    ~doofdate() override;

    // How answers leave the worker; by default SendTaskCommand(target, mainWindow, 1060, text).
    // Set before Start.
    using AnswerSink = std::function<void(platform::Hwnd target, const QString &text)>;
    void setAnswerSink(AnswerSink sink) { m_sink = std::move(sink); }
    // Set before Start.
    void setStatisticsHook(std::function<void(const QString &event, const QString &json)> hook);

    // Appends a store request and wakes the worker (any thread).
    void queueRequest(const QString &request);
    // Asks the worker to end and joins it; true when it has ended. Answers not yet sent are
    // dropped. On the windows' thread it keeps taking calls while it waits.
    bool stop(int ms = -1);

    // The store request text as the asking handlers build it.
    static QString requestText(platform::Hwnd asker, platform::UINT code, const QString &text);

protected:
    void Run() override;

private:
    // False when the worker is to end.
    bool handleQueued();

    platform::Hwnd m_mainWindow;
    CAccountStore m_store;
    platform::ThreadQueue m_queue;
    std::mutex m_requestLock;
    std::deque<QString> m_requests;
    AnswerSink m_sink;
    std::atomic<bool> m_stopping {false};
};

} // namespace json
