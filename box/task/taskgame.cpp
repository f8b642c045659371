/*
 * Game tasks shared by page windows and the main window: applying a page's game message and
 * reporting the tab's game, the one-at-a-time server list, opening a game from the login list in a
 * tab or as a client edition, small games, and web tabs. Page-side handlers read the app context's
 * call state and send JSON text to the main window as task commands. Each class's OnTaskCommand
 * applies that text when its owner casts to IMainOwner. The main window's server-list flag is
 * cleared when a list opens, and it is restored through kServerListAllowed once the list fails,
 * closes or is applied.
 */
#include "box/task/taskgame.h"

#include "box/core/appcontext.h"
#include "box/core/appids.h"
#include "box/core/boxini.h"
#include "box/core/json.h"
#include "box/task/accountids.h"
#include "box/task/accountstore.h"
#include "box/task/clientedition.h"
#include "box/task/opengamerecord.h"
#include "box/task/tasklogin.h"
#include "box/task/taskowner.h"

#include "platform/sysinfo.h"

#include <QDir>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QUrl>

Q_LOGGING_CATEGORY(lcGames, "korvath.games", QtInfoMsg)

using namespace Qt::StringLiterals;

namespace task {
namespace {

app::AppContext &context()
{
    return app::AppContext::instance();
}

bool post(Hwnd window, UINT id, WParam w = 0, LParam l = 0)
{
    return platform::postMessage(window, base::taskMessage(id), w, l);
}

// Always taken from the command line; the owner window is not consulted.
Hwnd mainWindow()
{
    return context().commandLine().mainWindow();
}

// Records the game the page plays in the active account's game list, unless this is an
// alternate account's process (those keep no games).
void recordGame(platform::MessageWindow *asker)
{
    if (context().commandLine().hasSmallUser())
        return;
    json::Document request;
    request.set(u"Qufustr"_s, u' ' + context().callState().gameMessage);
    SendSpecialToMain(context(), asker->hwnd(), json::kStoreRecordGame, request.serialize());
}

} // namespace

QString loginCookie(const QString &address, const QString &token)
{
    const QUrl url(address);
    if (!url.isValid() || url.host().isEmpty())
        return QString();
    QString site = u"http://"_s + url.host();
    if (url.port() > 0)
        site += u':' + QString::number(url.port());
    return u"cookie="_s + site + u";vlm_user="_s + token;
}

// ---- CTaskSetGameMsg ----------------------------------------------------------------------------

CTaskSetGameMsg::CTaskSetGameMsg(platform::MessageWindow *owner)
    : ITaskMessage(owner, ids::kSetGameMsg, ids::kTabGame)
    , m_owner(owner)
{
}

// kGetGameServer answers the page's callback with the stored exeserver entries ("uid_<uid>:<sid>;"
// each), or an empty text when the ini has none.
std::int32_t CTaskSetGameMsg::OnTaskMessage(UINT id, WParam, LParam)
{
    IPageOwner *page = dynamic_cast<IPageOwner *>(m_owner);
    CPageCallState &calls = context().callState();
    if (id == ids::kGetGameServer) {
        if (page) {
            json::Document answer;
            answer.set(u"serverlist"_s,
                       app::readIni(context().settings().boxIniPath(), u"exeserver"), true);
            page->RunCall(calls.callback, answer.serialize());
        }
        return 1;
    }
    if (id != ids::kSetGameMsg)
        return 1;
    // Each part of the game message is optional, and only the parts present overwrite the call
    // state; an absent server keeps the previous service area.
    const GameMessage game = readGameMessage(calls.gameMessage);
    if (game.server)
        calls.serviceArea = *game.server;
    if (game.gameId)
        calls.currentGameId = *game.gameId;
    if (game.language)
        calls.currentLanguage = *game.language;
    if (page && game.url)
        page->SetAddress(*game.url);
    recordGame(m_owner);
    json::Document tab;
    // A missing or non-numeric tab id on the command line reports as 0.
    tab.setNumber(u"tabid"_s, context().commandLine().value(app::kSwTabId).toInt());
    tab.set(u"gameid"_s, calls.currentGameId);
    tab.set(u"username"_s, calls.username);
    tab.set(u"service_area"_s, calls.serviceArea);
    tab.set(u"token"_s, calls.token);
    base::SendTaskCommand(mainWindow(), m_owner->hwnd(), ids::kTabGame, tab.serialize());
    return 1;
}

// A report with an empty service_area changes nothing in the main window's tab, so a page that has
// no server yet leaves the tab as it was.
std::int32_t CTaskSetGameMsg::OnTaskCommand(UINT id, const QString &text, Hwnd)
{
    IMainOwner *main = dynamic_cast<IMainOwner *>(m_owner);
    if (id != ids::kTabGame || main == nullptr)
        return 1;
    const json::Document tab = json::Document::parse(text);
    if (!tab.get(u"service_area"_s).isEmpty())
        main->SetTabGame(tab.get(u"tabid"_s).toInt(), tab.get(u"gameid"_s), tab.get(u"username"_s),
                         tab.get(u"token"_s), tab.get(u"service_area"_s));
    return 1;
}

// ---- CTaskXuanFu --------------------------------------------------------------------------------

CTaskXuanFu::CTaskXuanFu(platform::MessageWindow *owner)
    : ITaskMessage(owner, ids::kServerListButton, ids::kServerListAllowed)
    , m_owner(owner)
{
}

// One server list at a time. The main window clears its flag and asks the selected page to open
// the list; the page reports failure or the closed list back through kServerListAllowed with
// wParam 0, which sets the flag again.
std::int32_t CTaskXuanFu::OnTaskMessage(UINT id, WParam wParam, LParam lParam)
{
    IPageOwner *page = dynamic_cast<IPageOwner *>(m_owner);
    IMainOwner *main = dynamic_cast<IMainOwner *>(m_owner);
    CPageCallState &calls = context().callState();
    switch (id) {
    case ids::kServerListButton:
        // One server list at a time: the flag comes back when the choice has been applied.
        if (main && main->ServerListAllowed()) {
            main->SetServerListAllowed(false);
            const Hwnd selected = main->SelectedPageWindow();
            if (selected == 0 || !post(selected, ids::kOpenServerList))
                main->SetServerListAllowed(true);
        }
        return 1;
    case ids::kOpenServerList: {
        if (page == nullptr)
            return 1;
        if (taskHooks().statistics)
            taskHooks().statistics(context(), u"ServerListButton"_s, QString());
        // The page's own login token wins; the shared call-state token is the fallback.
        const QString token = page->Login().token.isEmpty() ? calls.token : page->Login().token;
        const QString address = context().settings().buildPageAddress(
            u"/template/serverlist.php?token=%s&lg=%s&gameid=%s"_s,
            {token, calls.currentLanguage, calls.currentGameId});
        page->EnableBrowser(false);
        if (!page->OpenServerList(address)) {
            page->EnableBrowser(true);
            post(mainWindow(), ids::kServerListAllowed, 0);
        }
        return 1;
    }
    case ids::kServerChosen: {
        // The flag is released on every close, whether or not a server was chosen.
        post(mainWindow(), ids::kServerListAllowed, 0);
        if (page == nullptr)
            return 1;
        page->EnableBrowser(true);
        // Only lParam 1 means a server was chosen; any other result just re-enables the browser.
        if (lParam != 1)
            return 1;
        const QString address = calls.serverChoiceAddress;
        const QString token = page->Login().token.isEmpty() ? calls.token : page->Login().token;
        const QString cookie = loginCookie(address, token);
        if (!cookie.isEmpty())
            page->SetBrowserCookies(cookie);
        page->Navigate(address);
        // The service area becomes the chosen server's server_sid, or empty if the details lack
        // it.
        calls.serviceArea = json::Document::parse(calls.serverChoiceDetails).get(u"server_sid"_s);
        recordGame(m_owner);
        return 1;
    }
    case ids::kServerListAllowed:
        // wParam 0 allows the server list again; any other value blocks it.
        if (main)
            main->SetServerListAllowed(wParam == 0);
        return 1;
    default:
        return 1;
    }
}

// ---- CTaskOpenLoginGame -------------------------------------------------------------------------

CTaskOpenLoginGame::CTaskOpenLoginGame(platform::MessageWindow *owner)
    : ITaskMessage(owner, ids::kMainUserOpenGame, ids::kOpenGameCommand)
    , m_owner(owner)
{
}

// A record whose decoded playtype is "exe" starts the client edition in this window. Any other
// record is forwarded unchanged to the main window, but only when the command line names one;
// otherwise nothing happens.
std::int32_t CTaskOpenLoginGame::OnTaskMessage(UINT id, WParam, LParam)
{
    if (id != ids::kMainUserOpenGame)
        return 1;
    const QString argument = context().callState().openGameArgument;
    const json::Document record = json::Document::parse(argument);
    if (record.getDecoded(u"playtype"_s) == u"exe"_s) {
        OpenClientEdition(record.getDecoded(u"gameid"_s), record.getDecoded(u"url"_s));
        return 1;
    }
    if (context().commandLine().hasMainWindow())
        base::SendTaskCommand(mainWindow(), m_owner->hwnd(), ids::kOpenGameCommand, argument);
    return 1;
}

// Nothing starts when no paths can be derived or the folder cannot be made. An installed program
// is started at once. Otherwise only a page may download it, and only from an installer address,
// with the browser disabled for the download. The program starts only if the download returns 1
// and the file then exists.
void CTaskOpenLoginGame::OpenClientEdition(const QString &gameId, const QString &address)
{
    app::BoxSettings &settings = context().settings();
    const std::optional<ClientEditionPaths> paths
        = clientEditionPaths(settings.boxFolder(), gameId, address);
    if (!paths)
        return;
    if (!QDir().mkpath(paths->folder)) {
        qCWarning(lcGames) << "cannot make the client edition's folder" << paths->folder;
        return;
    }
    IPageOwner *page = dynamic_cast<IPageOwner *>(m_owner);
    ClientLaunch launch;
    launch.token = page && !page->Login().token.isEmpty() ? page->Login().token
                                                          : context().callState().token;
    launch.channel = settings.channel();
    launch.gameId = settings.gameId();
    launch.version = platform::sysinfo::boxVersion();
    launch.language = settings.language();
    const QStringList arguments = clientArguments(launch);
    if (QFileInfo::exists(paths->program)) {
        startClient(*paths, arguments);
        return;
    }
    if (page == nullptr)
        return;
    if (!isInstallerAddress(address)) {
        qCWarning(lcGames) << "refused to install a client edition from" << address;
        return;
    }
    page->EnableBrowser(false);
    const int result = page->RunClientDownload(address, installerFile(*paths));
    page->EnableBrowser(true);
    if (result == 1 && QFileInfo::exists(paths->program))
        startClient(*paths, arguments);
    else
        qCInfo(lcGames) << "the client edition was not installed; nothing started";
}

// The record is completed for a tab. msginfo carries the decoded language and game id and the raw
// server_sid, and the cookie is built from the decoded url and the player token. Each call takes a
// new group id. The record is then sent to this same window as kOpenInTab.
std::int32_t CTaskOpenLoginGame::OnTaskCommand(UINT id, const QString &text, Hwnd)
{
    IMainOwner *main = dynamic_cast<IMainOwner *>(m_owner);
    if (id != ids::kOpenGameCommand || main == nullptr)
        return 1;
    json::Document record = json::Document::parse(text);
    json::Document message;
    message.set(u"language"_s, record.getDecoded(u"language"_s), true);
    message.set(u"gameid"_s, record.getDecoded(u"gameid"_s), true);
    message.set(u"server"_s, record.get(u"server_sid"_s), true);
    record.set(u"msginfo"_s, message.serialize(), true);
    record.set(u"cookie"_s, loginCookie(record.getDecoded(u"url"_s), main->PlayerToken()), true);
    record.setNumber(u"groupid"_s, main->NextGroupId());
    record.set(u"token"_s, main->PlayerToken());
    base::SendTaskCommand(m_owner->hwnd(), m_owner->hwnd(), ids::kOpenInTab, record.serialize());
    return 1;
}

// ---- CTaskOpenSmallGame -------------------------------------------------------------------------

CTaskOpenSmallGame::CTaskOpenSmallGame(platform::MessageWindow *owner)
    : ITaskMessage(owner, ids::kOpenSmallGame, ids::kOpenSmallBoxCommand)
    , m_owner(owner)
{
}

// Small games and the small box go to the main window as separate commands, so its OnTaskCommand
// can tell them apart; the mini-games centre runs in the page with no argument.
std::int32_t CTaskOpenSmallGame::OnTaskMessage(UINT id, WParam, LParam)
{
    const QString argument = context().callState().openGameArgument;
    switch (id) {
    case ids::kOpenSmallGame:
        base::SendTaskCommand(mainWindow(), m_owner->hwnd(), ids::kOpenSmallGameCommand, argument);
        return 1;
    case ids::kOpenSmallBox:
        base::SendTaskCommand(mainWindow(), m_owner->hwnd(), ids::kOpenSmallBoxCommand, argument);
        return 1;
    case ids::kMiniGamesCenter:
        if (IPageOwner *page = dynamic_cast<IPageOwner *>(m_owner))
            page->RunCall(u"QLX.gamebox.openMiniGamesCenter"_s, std::nullopt);
        return 1;
    default:
        return 1;
    }
}

std::int32_t CTaskOpenSmallGame::OnTaskCommand(UINT id, const QString &text, Hwnd)
{
    if (IMainOwner *main = dynamic_cast<IMainOwner *>(m_owner))
        main->OpenSmallGame(text, id == ids::kOpenSmallBoxCommand);
    return 1;
}

// ---- CTaskOpenWeb -------------------------------------------------------------------------------

CTaskOpenWeb::CTaskOpenWeb(platform::MessageWindow *owner)
    : ITaskMessage(owner, ids::kOpenWeb, ids::kOpenWebAddress)
    , m_owner(owner)
{
}

std::int32_t CTaskOpenWeb::OnTaskMessage(UINT id, WParam, LParam)
{
    // The address arrives first through kOpenWebAddress; an empty address stops here.
    if (id != ids::kOpenWeb || m_address.isEmpty())
        return 1;
    // Only a framed main window takes tabs.
    const Hwnd main = mainWindow();
    if (platform::sendMessage(main, base::taskMessage(ids::kMainAcceptsTabs), 0, 0) == 0)
        return 1;
    // Tab ids below 1 mean the main window gave no tab.
    const int tabId = int(platform::sendMessage(main, base::taskMessage(ids::kMainNewTabId), 0, 0));
    if (tabId < 1)
        return 1;
    // The openPageHere hook may be unset or may fail; either way the main window gets no address.
    if (!taskHooks().openPageHere || !taskHooks().openPageHere(tabId, m_address)) {
        qCWarning(lcGames) << "no page window for tab" << tabId;
        return 1;
    }
    base::SendTaskCommand(main, m_owner->hwnd(), ids::kMainTabAddress, m_address);
    return 1;
}

// The address is kept and the work is deferred through a posted message, so the command returns
// before the synchronous messages to the main window are sent.
std::int32_t CTaskOpenWeb::OnTaskCommand(UINT id, const QString &text, Hwnd)
{
    if (id == ids::kOpenWebAddress) {
        m_address = text;
        post(m_owner->hwnd(), ids::kOpenWeb);
    }
    return 1;
}

// ---- registration -------------------------------------------------------------------------------

void InstallGameTasks(platform::MessageWindow *owner, bool mainWindow)
{
    // The registry owns the tasks; they go with their window.
    (new CTaskSetGameMsg(owner))
        ->RegisterTaskRanges(ids::kSetGameMsg, mainWindow ? ids::kSetGameMsg : ids::kGetGameServer,
                             ids::kTabGame, ids::kTabGame);
    (new CTaskXuanFu(owner))
        ->RegisterTaskRanges(ids::kServerListButton, ids::kServerListAllowed, 0, 0);
    (new CTaskOpenLoginGame(owner))
        ->RegisterTaskRanges(ids::kMainUserOpenGame, ids::kMainUserOpenGame, ids::kOpenGameCommand,
                             ids::kOpenGameCommand);
    (new CTaskOpenSmallGame(owner))
        ->RegisterTaskRanges(ids::kOpenSmallGame, ids::kOpenSmallBox, ids::kOpenSmallGameCommand,
                             ids::kOpenSmallBoxCommand);
}

} // namespace task
