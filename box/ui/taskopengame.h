#pragma once

#include "box/task/taskmessage.h"

#include <QString>

#include <memory>

class QTimer;

namespace platform {
class NamedMutex;
}

namespace ui {

class CDlgMainUI;

// Every main window holds one instance mutex "Quenta_Player_<n>", n from 0 to 99; n is its
// instance number.
struct InstanceMutex
{
    int number = -1;
    std::unique_ptr<platform::NamedMutex> mutex;
};
constexpr int kInstanceCount = 100;
QString instanceMutexName(int number);
// Takes the lowest number no main window holds (number -1 and no mutex when all are held).
InstanceMutex acquireInstanceMutex();
// The lowest number whose mutex is held, or -1 when no main window runs.
int firstRunningInstance();

} // namespace ui

namespace task {

using base::Hwnd;
using base::LParam;
using base::UINT;
using base::WParam;

// The open-game hand-over: a box started with --OPENGAME while another box runs asks the running
// box (by the broadcast "ZQOPENGAME") to open its game in a tab and then closes; alone, it opens
// the game itself.
class CTaskZq_OpenGame final : public base::ITaskMessage
{
public:
    explicit CTaskZq_OpenGame(ui::CDlgMainUI &mainWindow);
    ~CTaskZq_OpenGame() override;

    std::int32_t OnTaskMessage(UINT id, WParam wParam, LParam lParam) override;
    std::int32_t OnTaskCommand(UINT id, const QString &text, Hwnd sender) override;

private:
    void Broadcast(int runningInstance);
    void HandOver(Hwnd runningBox);
    void Stay();
    void OpenHandedRecord(const QString &text);

    ui::CDlgMainUI &m_main;
    // Runs while this box waits, hidden, for the running box's answer.
    std::unique_ptr<QTimer> m_answerWait;
};

} // namespace task
