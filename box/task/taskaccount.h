#pragma once

#include "box/task/taskmessage.h"

#include <QString>

#include <deque>
#include <map>

// The account tasks around the store: the store channel of every window, the account lists of
// the pages, the game list, the history and search overlays, the pages' local data and the guest
// account.
namespace task {

using base::Hwnd;
using base::LParam;
using base::UINT;
using base::WParam;

// The local data as the main window and the page windows pass it: one "key:value" line per entry.
// Backslashes, line ends and colons inside keys and values are escaped, so every entry comes back
// exactly as it went.
QString localDataText(const std::map<QString, QString> &data);
void mergeLocalData(std::map<QString, QString> &data, const QString &text);

// The guest token as the ini file keeps it, and back (an empty text stays empty; a text that is
// no scrambled token reads as empty).
QString scrambleToken(const QString &token);
QString unscrambleToken(const QString &scrambled);

// The store channel (1057-1060): a message box, the store requests of the main window and the
// answers of every window.
class CTaskPageSpacel : public base::ITaskMessage
{
public:
    explicit CTaskPageSpacel(platform::MessageWindow *owner);

    std::int32_t OnTaskMessage(UINT id, WParam wParam, LParam lParam) override;
    std::int32_t OnTaskCommand(UINT id, const QString &text, Hwnd sender) override;

protected:
    // Acts on one store answer by its code.
    void Dispatch(UINT code, const QString &answer);

    platform::MessageWindow *m_owner;
    std::deque<QString> m_answers;
};

// The store channel of a dialog: only the answers (its requests go to the main window).
class CTaskDlgSpacel final : public CTaskPageSpacel
{
public:
    using CTaskPageSpacel::CTaskPageSpacel;
};

// The account lists of the pages (1227-1245).
class CTaskUserDataManager final : public base::ITaskMessage
{
public:
    explicit CTaskUserDataManager(platform::MessageWindow *owner);

    std::int32_t OnTaskMessage(UINT id, WParam wParam, LParam lParam) override;
    std::int32_t OnTaskCommand(UINT id, const QString &text, Hwnd sender) override;

private:
    // 1236 in an alternate account's page window: keep the account, tell the main window.
    void AlternateLoggedIn();
    // 1244 in the main window: title the alternate account's tab and let its page load the game.
    void AlternateTab(const QString &text);

    platform::MessageWindow *m_owner;
};

// The played-games list of the page (1256-1257).
class CTaskGameList final : public base::ITaskMessage
{
public:
    explicit CTaskGameList(platform::MessageWindow *owner);

    std::int32_t OnTaskMessage(UINT id, WParam wParam, LParam lParam) override;

private:
    platform::MessageWindow *m_owner;
};

// The history and search overlays of the game page (1162-1167).
class CTaskHistoryAndSerch final : public base::ITaskMessage
{
public:
    explicit CTaskHistoryAndSerch(platform::MessageWindow *owner);

    std::int32_t OnTaskMessage(UINT id, WParam wParam, LParam lParam) override;
    std::int32_t OnTaskCommand(UINT id, const QString &text, Hwnd sender) override;

    // The overlay position: from the button's centre to the main window's right edge.
    static int HistoryPosition(int mainRight, int buttonLeft, int buttonRight);

private:
    platform::MessageWindow *m_owner;
    QString m_searchText;
};

// The pages' local data (1213-1217): kept by the main window, read and written by every page.
class CTaskLocalData final : public base::ITaskMessage
{
public:
    explicit CTaskLocalData(platform::MessageWindow *owner);

    std::int32_t OnTaskMessage(UINT id, WParam wParam, LParam lParam) override;
    std::int32_t OnTaskCommand(UINT id, const QString &text, Hwnd sender) override;

private:
    platform::MessageWindow *m_owner;
    // The read waiting for the main window's answer.
    QString m_key;
    QString m_callback;
    QString m_answer;
};

// The guest account (1259-1260).
class CTaskYouKe final : public base::ITaskMessage
{
public:
    explicit CTaskYouKe(platform::MessageWindow *owner);

    std::int32_t OnTaskMessage(UINT id, WParam wParam, LParam lParam) override;

private:
    platform::MessageWindow *m_owner;
};

// Registers the account tasks of a page window or of the main window.
void InstallAccountTasks(platform::MessageWindow *owner, bool mainWindow);

} // namespace task
