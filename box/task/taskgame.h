#pragma once

#include "box/task/taskmessage.h"

#include <QString>

// The game tasks: the server choice, the game page's report of its game and server, and the
// opening of games in tabs.
namespace task {

using base::Hwnd;
using base::LParam;
using base::UINT;
using base::WParam;

// The cookie definition that logs the player with token in at the site of address
// ("cookie=http://<host>[:<port>];vlm_user=<token>"); empty when address names no host.
QString loginCookie(const QString &address, const QString &token);

// The game page's report of its game and server (1053-1055).
class CTaskSetGameMsg final : public base::ITaskMessage
{
public:
    explicit CTaskSetGameMsg(platform::MessageWindow *owner);

    std::int32_t OnTaskMessage(UINT id, WParam wParam, LParam lParam) override;
    std::int32_t OnTaskCommand(UINT id, const QString &text, Hwnd sender) override;

private:
    platform::MessageWindow *m_owner;
};

// The server-list dialog and the choice made in it (1193-1196).
class CTaskXuanFu final : public base::ITaskMessage
{
public:
    explicit CTaskXuanFu(platform::MessageWindow *owner);

    std::int32_t OnTaskMessage(UINT id, WParam wParam, LParam lParam) override;

private:
    platform::MessageWindow *m_owner;
};

// A main-account game from a page (1191 in the page window, 1192 in the main window).
class CTaskOpenLoginGame final : public base::ITaskMessage
{
public:
    explicit CTaskOpenLoginGame(platform::MessageWindow *owner);

    std::int32_t OnTaskMessage(UINT id, WParam wParam, LParam lParam) override;
    std::int32_t OnTaskCommand(UINT id, const QString &text, Hwnd sender) override;

private:
    // Starts the game's client program, installing it first when it is missing.
    void OpenClientEdition(const QString &gameId, const QString &address);

    platform::MessageWindow *m_owner;
};

// Small games and the small game box (1061-1065).
class CTaskOpenSmallGame final : public base::ITaskMessage
{
public:
    explicit CTaskOpenSmallGame(platform::MessageWindow *owner);

    std::int32_t OnTaskMessage(UINT id, WParam wParam, LParam lParam) override;
    std::int32_t OnTaskCommand(UINT id, const QString &text, Hwnd sender) override;

private:
    platform::MessageWindow *m_owner;
};

// A plain web page from a page or the main window's menu, in a new page window of this process
// (1218-1219).
class CTaskOpenWeb final : public base::ITaskMessage
{
public:
    explicit CTaskOpenWeb(platform::MessageWindow *owner);

    std::int32_t OnTaskMessage(UINT id, WParam wParam, LParam lParam) override;
    std::int32_t OnTaskCommand(UINT id, const QString &text, Hwnd sender) override;

private:
    platform::MessageWindow *m_owner;
    QString m_address;
};

// Registers the game tasks of a page window or of the main window.
void InstallGameTasks(platform::MessageWindow *owner, bool mainWindow);

} // namespace task
