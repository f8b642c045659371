#pragma once

#include "box/task/taskmessage.h"

#include <QString>

// Multi-open: alternate accounts playing side by side, and the client edition of a game started
// through Patcher with the account's token and server.
namespace task {

using base::LParam;
using base::UINT;
using base::WParam;

// The "exeserver" text with an account's last server recorded: the entry of uid becomes
// "uid_<uid>:<sid>", or one is appended when there is none; every entry ends with ";".
QString recordExeServer(const QString &entries, const QString &uid, const QString &sid);

// Handler slots 1197-1210: the multi-open button, the alternate-account dialogs and tabs, and
// the client edition's start.
class CTaskDuoKai final : public base::ITaskMessage
{
public:
    explicit CTaskDuoKai(platform::MessageWindow *owner);

    std::int32_t OnTaskMessage(UINT id, WParam wParam, LParam lParam) override;
    std::int32_t OnTaskCommand(UINT id, const QString &text, base::Hwnd sender) override;

private:
    void SendAlternateTab();
    void SmallUserList();
    void OpenAccountDialog(bool manager);
    void StartMultiOpen();
    void HideForExeGame();
    void StartServerList();
    void StartExeGame();
    void GetXiaoUrl();

    platform::MessageWindow *m_owner;
};

} // namespace task
