#pragma once

#include "box/task/taskmessage.h"

#include <QString>

#include <map>
#include <memory>

class CPageCallState;

namespace platform {
class NamedMutex;
}

namespace app {
class AppContext;
}

namespace task {

using base::Hwnd;
using base::LParam;
using base::UINT;
using base::WParam;

// Fills the login slots of the call state from the login result a page passed: "token",
// "isClose" and "freeuser" are read from Base64, the other values stay as sent.
void parseLoginResult(CPageCallState &calls, const QString &loginText);

// The account type of a login that binds a guest account to a registered one.
QString bindingType();

// The game page a logged-in player goes to: the main page for page kind "main", else the game
// page of the current game.
QString playerHomeAddress(app::AppContext &context, const QString &token, const QString &name);

// Hands a store request to the main window (the asker gets the answer as task command 1060).
void SendSpecialToMain(app::AppContext &context, Hwnd asker, UINT code, const QString &text);

// Asks the publisher's player service about the player on a worker thread of its own: through the
// notice client when the program has one (the answer is the player's notice), else unused.
void RequestPlayerRecord(app::AppContext &context, const QString &uid);

// The login: a result reported by a page, its completion in the page window and the main
// window's part (ids 1172-1183 messages, 1184-1190 commands).
class CTaskUserLogin final : public base::ITaskMessage
{
public:
    explicit CTaskUserLogin(platform::MessageWindow *owner);
    ~CTaskUserLogin() override;

    std::int32_t OnTaskMessage(UINT id, WParam wParam, LParam lParam) override;
    std::int32_t OnTaskCommand(UINT id, const QString &text, Hwnd sender) override;

private:
    std::int32_t LoginResult();
    std::int32_t CompleteMainLogin(WParam wParam);
    std::int32_t CompleteFreeUserLogin();
    std::int32_t MainAccountLogin(const QString &text, bool freeUser);
    QString RelayText(bool withTabId) const;

    platform::MessageWindow *m_owner;
    // The accounts logged in through this main window, by name.
    std::map<QString, std::unique_ptr<platform::NamedMutex>> m_inUse;
};

} // namespace task
