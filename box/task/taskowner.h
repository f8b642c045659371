#pragma once

#include "platform/msg/messagewindow.h"

#include <QString>

#include <functional>
#include <map>
#include <optional>
#include <vector>

namespace app {
class AppContext;
}

// What the account tasks need of the windows that register them. The tasks sit below the
// browsers and windows, so the windows answer through these interfaces; a task reaches its
// window through base::CurrentOwner().
namespace task {

using platform::Hwnd;
using platform::UINT;

// The login fields every page-hosting window keeps.
struct LoginFields
{
    bool answered = false;
    QString token;
    bool navigatingElsewhere = false;
    // 1: the window navigates its own browser; otherwise the main window shows the game page.
    int browserKind = 1;
    QString target;
};

// A window that hosts a page: a tab's page window, the login dialog, the account dialogs.
class IPageOwner
{
public:
    virtual ~IPageOwner() = default;

    virtual platform::MessageWindow &OwnerWindow() = 0;
    virtual app::AppContext &OwnerContext() = 0;
    virtual LoginFields &Login() = 0;
    // The dialog template of a dialog owner; 0 for a page window.
    virtual int DialogTemplate() const { return 0; }
    // The page window a dialog owner was opened over; 0 for a page window.
    virtual Hwnd OpenedOver() const { return 0; }

    // Runs script in the page.
    virtual bool RunScript(const QString &script) = 0;
    // Runs function('argument') with the argument as a quoted script string, or function() when
    // there is none; a name that is no plain function path is refused.
    virtual bool RunCall(const QString &function, const std::optional<QString> &argument) = 0;
    // Runs function(number).
    virtual bool RunNumberCall(const QString &function, long long number) = 0;
    virtual void Navigate(const QString &address) = 0;
    virtual QString CurrentAddress() const = 0;
    // Keeps address as the window's address without loading it.
    virtual void SetAddress(const QString &address) { (void)address; }
    virtual void ShowBrowser(bool show) = 0;
    virtual void EnableBrowser(bool enable) = 0;
    // Sets a cookie of the publisher's web domain in the page's browser.
    virtual void SetPublisherCookie(const QString &name, const QString &value) = 0;
    // The message box of the page (its JSON description).
    virtual void ShowMessageBox(const QString &description) = 0;
    // Opens the login dialog over this window (registration: the binding page instead).
    virtual void OpenLoginDialog(bool registration) = 0;
    // Opens the alternate-account manager (or the add-account dialog) over this window; false when
    // it could not be opened.
    virtual bool OpenAccountDialog(bool manager)
    {
        (void)manager;
        return false;
    }
    // Takes the window out of the stacking service and hides it (a manager during multi-open).
    virtual void LeaveStacking() { }
    // Opens the server-list dialog over this window; false when it could not be opened.
    virtual bool OpenServerList(const QString &address)
    {
        (void)address;
        return false;
    }
    // Shows the client edition's download dialog over this window: it downloads the installer
    // at address into installerFile and runs it. Returns 1 when the installer ran, else 2 (0: no
    // dialog here).
    virtual int RunClientDownload(const QString &address, const QString &installerFile)
    {
        (void)address, (void)installerFile;
        return 0;
    }
    // Hands a cookie definition text ("cookie=<address>;name=value;...") to the page's browser.
    virtual void SetBrowserCookies(const QString &definition) { (void)definition; }
    virtual void StartOwnerTimer(UINT id, unsigned ms) = 0;
    virtual void EndOwnerDialog(int result) { (void)result; }
};

// A game the main window is playing in a tab, as the notice's already-playing test reads it.
struct PlayingGame
{
    bool homeTab = false;
    QString gameId;
    QString server;
};

// The main window.
class IMainOwner
{
public:
    virtual ~IMainOwner() = default;

    virtual platform::MessageWindow &MainWindow() = 0;
    virtual app::AppContext &MainContext() = 0;

    // Hands a store request to the store worker.
    virtual void QueueStoreRequest(const QString &request) = 0;

    // The logged-in player.
    virtual bool PlayerShown() const = 0;
    virtual void ResetPlayerDisplay() = 0;
    virtual void SetPlayer(const QString &token, const QString &name, const QString &type) = 0;
    virtual QString PlayerToken() const = 0;
    virtual void SetPlayerHome(const QString &address) = 0;
    // Shows the page window of a game page after a login (its browser loads address).
    virtual void ShowGamePage(Hwnd page, const QString &address) = 0;
    // Opens an open-game record in a tab: the tab that already shows it is selected, else a new
    // tab starts its page process.
    virtual void OpenRecordInTab(const QString &record) = 0;
    // Opens a small game record (box: the small game box) in its tab or a new one.
    virtual void OpenSmallGame(const QString &record, bool box)
    {
        (void)record;
        (void)box;
    }
    // The next value of the tab group counter.
    virtual int NextGroupId() { return 0; }
    // The logged-in player's account name.
    virtual QString PlayerName() const { return QString(); }
    // Gives a tab its game, player and server.
    virtual void SetTabGame(int tabId, const QString &gameId, const QString &user,
                            const QString &token, const QString &server)
    {
        (void)tabId, (void)gameId, (void)user, (void)token, (void)server;
    }
    // Titles a tab.
    virtual void SetTabTitle(int tabId, const QString &title) { (void)tabId, (void)title; }
    // Opens a tab for the alternate-account tab text kept last (the multi-open button's work).
    virtual void OpenAlternateTab() { }
    // Opens a tab for an alternate account that logged in (the relay text of its login process).
    virtual void OpenAlternateLogin(const QString &relay) { (void)relay; }
    // The last alternate-account tab text a page sent (what a new alternate tab opens).
    virtual QString &KeptAlternateTab() = 0;
    // The server-list button's flag.
    virtual bool ServerListAllowed() const { return true; }
    virtual void SetServerListAllowed(bool allowed) { (void)allowed; }
    // The page kind changed ("main" or "play").
    virtual void RefreshPageKind() = 0;

    // The pages' local data, for the life of the main process.
    virtual std::map<QString, QString> &LocalData() = 0;

    // The history button's and the main window's screen rectangles' right edges and the button's
    // width, and the selected tab's page window.
    struct HistoryGeometry
    {
        int mainRight = 0;
        int buttonLeft = 0;
        int buttonRight = 0;
    };
    virtual std::optional<HistoryGeometry> HistoryButton() const = 0;
    virtual Hwnd SelectedPageWindow() const = 0;

    // The games of the tabs, home tab included (marked).
    virtual std::vector<PlayingGame> PlayingGames() const { return {}; }
    // The home tab's page window; 0 when it has none.
    virtual Hwnd HomePageWindow() const { return 0; }
    // Makes room for what a notice opens: the tips above the window close, the stacking service
    // closes the modal dialogs.
    virtual void MakeRoomForNotice() { }
};

} // namespace task

namespace task {

// The program's services the account tasks reach without including the program (filled at start
// by box/app).
struct TaskHooks
{
    // Reports a statistics event with its JSON parameters.
    std::function<void(app::AppContext &context, const QString &event, const QString &params)>
        statistics;
    // Opens an address in a page process of its own.
    std::function<bool(app::AppContext &context, const QString &address)> openPageProcess;
    // Opens an address in a new page window of this process, for the tab id the main window
    // gave; false when none could be opened.
    std::function<bool(int tabId, const QString &address)> openPageHere;
    // Asks the notice service about the player uid (after a login); the answer goes to the main
    // window. Unset: the player record is asked without a notice.
    std::function<void(app::AppContext &context, const QString &uid)> requestNotice;
};
TaskHooks &taskHooks();

} // namespace task
