/*
 * Carries a login from the page that reports it to the main window. A page's login result lands in
 * the process's CPageCallState. LoginResult parses it and, depending on the command line and box
 * type, posts the completion message to the login window or the main window. CompleteMainLogin and
 * CompleteFreeUserLogin then save the account, move the page on and send the main window a login
 * command. MainAccountLogin turns that command into the shown player, a player-record request and
 * one named mutex per account name. Each handler finds its window by casting m_owner or
 * base::CurrentOwner() to IPageOwner or IMainOwner.
 */
#include "box/task/tasklogin.h"

#include "box/core/appcontext.h"
#include "box/core/appids.h"
#include "box/core/boxini.h"
#include "box/core/json.h"
#include "box/core/launcherlanguage.h"
#include "box/core/threadbase.h"
#include "box/core/webaddresses.h"
#include "box/task/accountids.h"
#include "box/task/accountstore.h"
#include "box/task/doofdate.h"
#include "box/task/taskowner.h"

#include "platform/http.h"
#include "platform/msg/windowops.h"
#include "platform/namedmutex.h"
#include "platform/sysinfo.h"
#include "platform/text.h"

#include <QFile>
#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcLogin, "korvath.login", QtInfoMsg)

using namespace Qt::StringLiterals;

namespace task {

// One hook set per process, created on first use. Its members start empty, so every caller in this
// file tests a hook before calling it.
TaskHooks &taskHooks()
{
    static TaskHooks hooks;
    return hooks;
}

namespace {

QString b64(const QString &text)
{
    return platform::text::base64EncodeText(text);
}

// Without the statistics hook the event is dropped silently.
void statistic(app::AppContext &context, const QString &event, const QString &params = QString())
{
    if (taskHooks().statistics)
        taskHooks().statistics(context, event, params);
}

// Posts the task id as its window message (id + kTaskMessageBase) without waiting for the handler;
// the bool is the platform post's result, not the handler's.
bool post(Hwnd window, UINT id, WParam w = 0, LParam l = 0)
{
    return platform::postMessage(window, base::taskMessage(id), w, l);
}

// The player service request: fire and forget, the process waits for it at exit.
class PlayerRecordRequest final : public base::thread_base
{
public:
    explicit PlayerRecordRequest(QString address)
        : m_address(std::move(address))
    {
    }

protected:
    void Run() override
    {
        // Only the answer's length is logged; its text is not used.
        const QString answer = platform::http::fetchSmallText(m_address);
        qCDebug(lcLogin) << "player service answered" << answer.size() << "characters";
    }

private:
    QString m_address;
};

} // namespace

void parseLoginResult(CPageCallState &calls, const QString &loginText)
{
    // Every slot is overwritten on each parse, so a key absent from loginText replaces an earlier
    // value with whatever get returns for it.
    const json::Document result = json::Document::parse(loginText);
    calls.username = result.get(u"username"_s);
    calls.pwd = result.get(u"pwd"_s);
    calls.type = result.get(u"type"_s);
    calls.remember = result.get(u"remember"_s);
    calls.automatic = result.get(u"automatic"_s);
    calls.serviceArea = result.get(u"service_area"_s);
    // The alternate service area restarts equal to the service area on every parse.
    calls.altServiceArea = calls.serviceArea;
    calls.discription = result.get(u"discription_"_s);
    calls.token = result.getDecoded(u"token"_s);
    calls.uid = result.get(u"uid"_s);
    calls.callback = result.get(u"callback"_s);
    // Only the exact decoded text "true" sets these flags; "1" or "True" leave them false.
    calls.closeFlag = result.getDecoded(u"isClose"_s) == u"true"_s;
    calls.freeUser = result.getDecoded(u"freeuser"_s) == u"true"_s;
}

QString bindingType()
{
    // The match in MainAccountLogin compares this Base64 text with the type exactly as the page
    // sent it.
    return b64(u"vlm_bangding"_s);
}

QString playerHomeAddress(app::AppContext &context, const QString &token, const QString &name)
{
    app::BoxSettings &settings = context.settings();
    // The %s placeholders are filled in order from the list. For page kind "main", the token is
    // appended as passed and the name is decoded from Base64 first. Other kinds put the token in
    // the query and ignore the name.
    if (settings.pageKind() == u"main"_s) {
        return settings.buildPageAddress(
                   u"/template/main.php?lg=%s&gameid=%s&account=%s"_s,
                   {settings.language(), settings.gameId(), settings.publisherCode()})
            + u"&token="_s + token + u"&name="_s + platform::text::base64DecodeText(name);
    }
    return settings.buildPageAddress(u"/template/game.php?lg=%s&gameid=%s&token=%s&ismain=%s"_s,
                                     {settings.language(), settings.gameId(), token, u"false"_s});
}

void SendSpecialToMain(app::AppContext &context, Hwnd asker, UINT code, const QString &text)
{
    const Hwnd main = context.commandLine().mainWindow();
    // Without a main window on the command line the request is logged and dropped, so the asker
    // gets no answer.
    if (main == 0) {
        qCDebug(lcLogin) << "no main window for store request" << code;
        return;
    }
    base::SendTaskCommand(main, asker, ids::kStoreRequest,
                          json::doofdate::requestText(asker, code, text));
}

void RequestPlayerRecord(app::AppContext &context, const QString &uid)
{
    // The player record is the notice service's answer: the notice client asks when there is one.
    if (taskHooks().requestNotice) {
        taskHooks().requestNotice(context, uid);
        return;
    }
    // Fallback: the player service address is fetched on a thread of its own and the answer is
    // only logged.
    app::BoxSettings &settings = context.settings();
    auto request = std::make_unique<PlayerRecordRequest>(
        app::web::playerServiceAddress(uid, settings.currentChannel(), settings.language(),
                                       settings.gameId(), platform::sysinfo::boxVersion()));
    // If Start fails, the unique_ptr destroys the request. On success it is released, so the
    // object outlives this call while its thread runs.
    if (request->Start(true))
        request.release();
}

// The task's slots run from kLoginResult to kSetPageKind; only ids in that span can be registered
// for it.
CTaskUserLogin::CTaskUserLogin(platform::MessageWindow *owner)
    : ITaskMessage(owner, ids::kLoginResult, ids::kSetPageKind)
    , m_owner(owner)
{
}

// Defined here, where NamedMutex is complete, because destroying m_inUse's unique_ptrs needs the
// full type; destruction releases every mutex this window took.
CTaskUserLogin::~CTaskUserLogin() = default;

std::int32_t CTaskUserLogin::OnTaskMessage(UINT id, WParam wParam, LParam)
{
    // Null when the owner is not a page window, as in the main window; every case that needs the
    // page then does nothing but still returns 1.
    IPageOwner *page = dynamic_cast<IPageOwner *>(m_owner);
    app::AppContext &context = app::AppContext::instance();
    CPageCallState &calls = context.callState();
    switch (id) {
    case ids::kLoginResult:
        return LoginResult();
    case ids::kLoginComplete:
        return CompleteMainLogin(wParam);
    case ids::kLoginFreeUser:
        return CompleteFreeUserLogin();
    case ids::kLoginAltDialog:
        if (page && page->DialogTemplate() == ids::kTemplateAltAdd) {
            // Add-account dialog: keeps the alternate name in Base64 as the new account's
            // description and finishes 500 ms later through the owner's timer.
            calls.newAltAccountDescription = b64(calls.altUsername);
            page->StartOwnerTimer(ids::kTimerLoginDone, 500);
        } else if (page && page->DialogTemplate() == ids::kTemplateAltManager) {
            // The alternate-account flow takes over in the page window that opened the dialog.
            platform::windowOps::show(m_owner->hwnd(), platform::kSwHide);
            post(page->OpenedOver(), ids::kXiaoLoggedIn, 1287);
            // A result whose "isClose" decoded to "true" also closes the manager dialog.
            if (calls.closeFlag)
                page->EndOwnerDialog(0);
        }
        return 1;
    case ids::kLoginOpenDialog:
        if (page)
            page->OpenLoginDialog(false);
        return 1;
    case ids::kLoginCloseDialog:
        if (page)
            page->StartOwnerTimer(ids::kTimerCloseLogin, ids::kCloseLoginMs);
        return 1;
    case ids::kLoginRedo:
        if (page)
            page->EnableBrowser(false);
        // wParam 16 is nonzero, so this repeated completion skips the ini write that
        // CompleteMainLogin makes only for wParam 0.
        post(m_owner->hwnd(), ids::kLoginComplete, 16);
        return 1;
    case ids::kLoginMenuBinding:
    case ids::kLoginButtonBinding: {
        // Hands uid and token to the main window. Its kLoginBindingToken handler stores them in
        // its call state and posts kLoginOpenRegistration to its current owner.
        json::Document binding;
        binding.set(u"uid"_s, calls.uid);
        binding.set(u"token"_s, calls.token);
        base::SendTaskCommand(context.commandLine().mainWindow(), m_owner->hwnd(),
                              ids::kLoginBindingToken, binding.serialize());
        // The button variant stops after its statistic. The menu variant also opens the main page
        // in a page process of its own, when that hook is set.
        if (id == ids::kLoginButtonBinding) {
            statistic(context, u"buttonbinding"_s);
            return 1;
        }
        statistic(context, u"menubinding"_s);
        app::BoxSettings &settings = context.settings();
        const QString address = settings.buildPageAddress(
            u"/template/main.php?lg=%s&gameid=%s&account=%s"_s,
            {settings.language(), settings.gameId(), settings.publisherCode()});
        if (taskHooks().openPageProcess)
            taskHooks().openPageProcess(context, address);
        return 1;
    }
    case ids::kLoginAccountInUse:
        if (page) {
            json::Document tip;
            tip.set(u"message"_s, context.language().text(ids::kLineAccountInUse), true);
            tip.setNumber(u"width"_s, 312);
            tip.setNumber(u"height"_s, 168);
            // The browser is disabled while the tip shows and enabled again once ShowMessageBox
            // returns; 312 by 168 is the size the description asks for.
            page->EnableBrowser(false);
            page->ShowMessageBox(tip.serialize());
            page->EnableBrowser(true);
        }
        return 1;
    case ids::kLoginOpenRegistration:
        if (page)
            page->OpenLoginDialog(true);
        return 1;
    // Ids without a case also answer 1, the same as handled ones.
    default:
        return 1;
    }
}

std::int32_t CTaskUserLogin::LoginResult()
{
    app::AppContext &context = app::AppContext::instance();
    CPageCallState &calls = context.callState();
    const app::CommandLine &commandLine = context.commandLine();
    // The login window recorded in the call state, not m_owner, receives the follow-up messages.
    const Hwnd loginWindow = calls.loginWindow;
    calls.loginSeen = true;
    // A login in an alternate-account process that already has a token relays the raw login text
    // without a tab id. The result is not parsed again, so the call state keeps the earlier login.
    if (!calls.token.isEmpty() && commandLine.hasSmallUser()) {
        base::SendTaskCommand(commandLine.mainWindow(), loginWindow, ids::kLoginAltAccount,
                              RelayText(false));
        // Counts down pending multi-open logins. From 3 it drops to 2 and the list stays open.
        // From 2 it drops to 1, is reset to 0, and the small list is told to close.
        --calls.multiOpenCount;
        if (calls.multiOpenCount <= 1) {
            calls.multiOpenCount = 0;
            post(loginWindow, ids::kSmallListClose);
        }
        return 1;
    }
    // Taken before parsing, since parseLoginResult overwrites the token.
    const bool firstLogin = calls.token.isEmpty();
    parseLoginResult(calls, calls.loginText);
    if (commandLine.hasSmallUser()) {
        // The login window's own handle rides along as wParam; the relay to the main window here
        // includes the tab id.
        post(loginWindow, ids::kLoginAltDialog, WParam(loginWindow));
        base::SendTaskCommand(commandLine.mainWindow(), loginWindow, ids::kLoginAltAccount,
                              RelayText(true));
    } else if (firstLogin) {
        // A first login in a login-game box completes in the login window. Other boxes close the
        // login dialog synchronously through sendMessage, and only then tell the main window of a
        // free-user login.
        if (context.settings().boxType() == app::kBoxTypeLoginGame) {
            post(loginWindow, ids::kLoginComplete);
        } else {
            if (base::CurrentOwner() != nullptr)
                platform::sendMessage(base::CurrentOwner()->hwnd(),
                                      base::taskMessage(ids::kLoginCloseDialog), 1, 0);
            post(commandLine.mainWindow(), ids::kLoginFreeUser);
        }
    } else {
        // A later login, made while a token was already set, goes through the free-user path in
        // the login window.
        post(loginWindow, ids::kLoginFreeUser);
    }
    return 1;
}

QString CTaskUserLogin::RelayText(bool withTabId) const
{
    app::AppContext &context = app::AppContext::instance();
    const app::CommandLine &commandLine = context.commandLine();
    json::Document relay;
    // The login text travels unparsed, together with the current game and this process's
    // message-info and game-name switches.
    relay.set(u"loginjs"_s, context.callState().loginText, true);
    relay.set(u"gameid"_s, context.callState().currentGameId, true);
    relay.set(u"msginfo"_s, commandLine.value(app::kSwMsgInfo), true);
    relay.set(u"gamename"_s, commandLine.value(app::kSwGameName), true);
    if (withTabId)
        relay.set(u"tabid"_s, commandLine.value(app::kSwTabId));
    return relay.serialize();
}

std::int32_t CTaskUserLogin::CompleteMainLogin(WParam wParam)
{
    IPageOwner *page = dynamic_cast<IPageOwner *>(m_owner);
    if (page == nullptr)
        return 1;
    app::AppContext &context = app::AppContext::instance();
    CPageCallState &calls = context.callState();
    app::BoxSettings &settings = context.settings();
    LoginFields &fields = page->Login();
    // Read before it is set, so only the first completion in this window can answer the page's
    // callback.
    const bool answeredBefore = fields.answered;
    fields.answered = true;
    fields.token = calls.token;
    if (settings.chromiumAvailable())
        page->ShowBrowser(true);

    json::Document account;
    account.set(u"type"_s, calls.type);
    account.set(u"username"_s, calls.username);
    account.set(u"pwd"_s, calls.pwd);
    account.set(u"remember"_s, calls.remember);
    account.set(u"automatic"_s, calls.automatic);
    // The account is handed to the main window's store before the page moves on.
    SendSpecialToMain(context, m_owner->hwnd(), json::kStoreSaveMainAccount, account.serialize());

    const int boxType = settings.boxType();
    // Login-game box, first answer, no navigation elsewhere, and a callback named by the page: the
    // page gets code "1", token and name through its callback and is not navigated.
    if (boxType == app::kBoxTypeLoginGame && !answeredBefore && !fields.navigatingElsewhere
        && !calls.callback.isEmpty()) {
        json::Document answer;
        answer.set(u"code"_s, u"1"_s, true);
        answer.set(u"token"_s, calls.token, true);
        answer.set(u"name"_s, calls.username);
        page->RunCall(calls.callback, answer.serialize());
    } else {
        // The ini write happens only for this box type with wParam 0: LoginResult posts 0, while
        // kLoginRedo posts 16.
        if (boxType == app::kBoxTypeTiyanVersion && wParam == 0)
            app::writeIni(settings.fixedBoxIniPath(), u"gameboxvertype", u"logingame"_s);
        const QString address = playerHomeAddress(context, calls.token, calls.username);
        // browserKind 1 loads the home page in this window's browser. Any other value keeps it as
        // target and has the main window show the game page.
        if (fields.browserKind == 1) {
            page->Navigate(address);
        } else {
            fields.navigatingElsewhere = false;
            fields.target = address;
            base::SendTaskCommand(context.commandLine().mainWindow(), m_owner->hwnd(),
                                  ids::kShowGamePage, address);
        }
    }

    // Only a process started with a main window reports the login there; afterwards the login JSON
    // file named on the command line is removed.
    if (context.commandLine().hasMainWindow()) {
        json::Document login;
        login.set(u"token"_s, calls.token);
        login.set(u"name"_s, calls.username);
        login.set(u"type"_s, calls.type);
        // The main window asks the player service about this player.
        login.set(u"uid"_s, calls.uid);
        base::SendTaskCommand(context.commandLine().mainWindow(), m_owner->hwnd(),
                              ids::kLoginMainAccount, login.serialize());
        const QString loginJson = context.commandLine().value(app::kSwLoginJson);
        if (!loginJson.isEmpty())
            QFile::remove(loginJson);
    }
    return 1;
}

std::int32_t CTaskUserLogin::CompleteFreeUserLogin()
{
    app::AppContext &context = app::AppContext::instance();
    CPageCallState &calls = context.callState();
    // The 10 ms timer goes to the current owner, the window whose dispatch is running, not to
    // m_owner.
    if (IPageOwner *page = dynamic_cast<IPageOwner *>(base::CurrentOwner()))
        page->StartOwnerTimer(ids::kTimerLoginDone, 10);
    // Only a free-user result reaches the main window, sent from the login window in the call
    // state. With no main window, SendTaskCommand sends nothing and returns 0.
    if (calls.freeUser) {
        json::Document login;
        login.set(u"token"_s, calls.token);
        login.set(u"name"_s, calls.username);
        login.set(u"type"_s, calls.type);
        login.set(u"uid"_s, calls.uid);
        base::SendTaskCommand(context.commandLine().mainWindow(), calls.loginWindow,
                              ids::kLoginFreeUserCommand, login.serialize());
        const QString loginJson = context.commandLine().value(app::kSwLoginJson);
        if (!loginJson.isEmpty())
            QFile::remove(loginJson);
    }
    return 1;
}

std::int32_t CTaskUserLogin::OnTaskCommand(UINT id, const QString &text, Hwnd sender)
{
    // Null outside the main window; the cases that need it then only return 1.
    IMainOwner *main = dynamic_cast<IMainOwner *>(m_owner);
    app::AppContext &context = app::AppContext::instance();
    switch (id) {
    case ids::kLoginMainAccount:
        return MainAccountLogin(text, false);
    case ids::kLoginFreeUserCommand:
        return MainAccountLogin(text, true);
    case ids::kLoginBindingToken: {
        const json::Document binding = json::Document::parse(text);
        // This process's call state takes the token and uid; the current owner is then asked to
        // open the registration page through kLoginOpenRegistration.
        context.callState().token = binding.get(u"token"_s);
        context.callState().uid = binding.get(u"uid"_s);
        if (base::CurrentOwner() != nullptr)
            post(base::CurrentOwner()->hwnd(), ids::kLoginOpenRegistration);
        return 1;
    }
    case ids::kOpenInTab:
        if (main)
            main->OpenRecordInTab(text);
        return 1;
    case ids::kShowGamePage:
        if (main)
            main->ShowGamePage(sender, text);
        return 1;
    case ids::kSetPageKind:
        // The page kind is stored in any window; only the main window refreshes its display.
        context.settings().setPageKind(text);
        if (main)
            main->RefreshPageKind();
        return 1;
    case ids::kLoginAltAccount:
        if (main)
            main->OpenAlternateLogin(text);
        return 1;
    default:
        qCDebug(lcLogin) << "login command" << id << "is not handled in this window";
        return 1;
    }
}

std::int32_t CTaskUserLogin::MainAccountLogin(const QString &text, bool freeUser)
{
    IMainOwner *main = dynamic_cast<IMainOwner *>(m_owner);
    if (main == nullptr)
        return 1;
    app::AppContext &context = app::AppContext::instance();
    const json::Document login = json::Document::parse(text);
    const QString token = login.get(u"token"_s);
    const QString name = login.get(u"name"_s);
    const QString type = login.get(u"type"_s);
    const int boxType = context.settings().boxType();
    // A hidden player display, or a binding login in a kBoxTypeTiyanVersion box, resets the
    // display and selects tab 1 before the new player is set.
    if (!main->PlayerShown() || (boxType == app::kBoxTypeTiyanVersion && type == bindingType())) {
        main->ResetPlayerDisplay();
        post(main->MainWindow().hwnd(), ids::kMainSelectTab, 1);
    } else if (boxType == app::kBoxTypeLoginGame && !main->PlayerShown()) {
        platform::sendMessage(main->MainWindow().hwnd(), base::taskMessage(ids::kMainReset), 0, 0);
    }
    // Every login command replaces the shown player and their home address.
    main->SetPlayer(token, name, type);
    main->SetPlayerHome(playerHomeAddress(context, token, name));
    // The pages send the player id in Base64.
    RequestPlayerRecord(context, platform::text::base64DecodeText(login.get(u"uid"_s)));
    // Deleting this account is refused while the mutex lives (the main window's life). The name
    // is the one the pages send, which is what a delete request names.
    if (!name.isEmpty() && m_inUse.count(name) == 0)
        m_inUse.emplace(name, platform::NamedMutex::create(u"MainUser_Player_"_s + name));
    qCInfo(lcLogin) << (freeUser ? "free-user" : "main-account") << "login in the main window";
    return 1;
}

} // namespace task
