#pragma once

// A page process's side of the store channel, as the store benchmarks play it: a window that
// sends store requests (task command 1059) to a main window and takes the answers (task command
// 1060) that the main window's store worker sends back to it.

#include "box/task/doofdate.h"
#include "box/task/taskmessage.h"
#include "platform/msg/messagewindow.h"

#include <QEventLoop>
#include <QString>
#include <QTimer>

#include <utility>

namespace bench {

class StoreAsker final : public platform::MessageWindow
{
public:
    explicit StoreAsker(platform::Hwnd mainWindow)
        : m_main(mainWindow)
    {
    }

    platform::LResult handleMessage(platform::UINT msg, platform::WParam w,
                                    platform::LParam l) override
    {
        if (msg != platform::kWmCopyData || w != json::kTaskStoreAnswer)
            return 0;
        m_answer = platform::copyDataText(*reinterpret_cast<const platform::CopyDataStruct *>(l));
        if (m_waiting)
            m_waiting->quit();
        return 1;
    }

    // Sends request code with its text to the main window; false when the window did not take it.
    bool ask(platform::UINT code, const QString &text)
    {
        return base::SendTaskCommand(m_main, hwnd(), json::kTaskStoreRequest,
                                     json::doofdate::requestText(hwnd(), code, text))
            != 0;
    }

    // Waits for the next answer (it may have come while the request was sent); false after 10 s
    // without one.
    bool waitForAnswer(QString *answer)
    {
        if (m_answer.isNull()) {
            QEventLoop loop;
            QTimer::singleShot(10000, &loop, &QEventLoop::quit);
            m_waiting = &loop;
            loop.exec();
            m_waiting = nullptr;
        }
        *answer = std::exchange(m_answer, QString());
        return !answer->isNull();
    }

private:
    platform::Hwnd m_main;
    QString m_answer;
    QEventLoop *m_waiting = nullptr;
};

} // namespace bench
