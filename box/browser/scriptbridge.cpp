/*
 * Turns calls from the page into work for the box. callTable maps each page-visible function name
 * to a call number and a handler. Most handlers copy the page's text argument into a slot of the
 * browser's shared CPageCallState and then post or send a task message to the owner window. The
 * task that receives the message reads the slot, so every slot is written before the message goes
 * out. The remaining helpers build script answers: they check a callback name, escape the answer
 * text, read arguments, split cookie definitions and decide which addresses may be opened.
 */
#include "box/browser/scriptbridge.h"

#include "box/browser/browserids.h"
#include "box/core/appcontext.h"
#include "box/core/appids.h"
#include "box/core/boxini.h"
#include "box/core/json.h"
#include "box/task/tasklogin.h"
#include "box/task/taskmessage.h"

#include "platform/msg/windowops.h"
#include "platform/namedmutex.h"
#include "platform/process.h"
#include "platform/text.h"

#include <QRegularExpression>
#include <QStringList>
#include <QUrl>

#include <algorithm>
#include <memory>

// Logs info and above by default; debug output needs the logging rules to enable it.
Q_LOGGING_CATEGORY(lcBrowser, "korvath.browser", QtInfoMsg)

using namespace Qt::StringLiterals;

namespace base::bridge {
namespace {

namespace ids = base::browser_ids;

CPageCallState &state(IBrowserVirtrulBase &browser)
{
    // Every handler of one browser shares this state; a later call of the same kind overwrites the
    // earlier values.
    return browser.context().callState();
}

void post(IBrowserVirtrulBase &browser, UINT id, WParam w = 0, LParam l = 0)
{
    // Posting does not wait for the receiver. A failed post is only logged, and the state already
    // stored stays as it is.
    if (!platform::postMessage(browser.owner(), base::taskMessage(id), w, l))
        qCDebug(lcBrowser) << "task" << id << "not posted to" << browser.owner();
}

// The "callback" member of a JSON argument; with bare, the whole text when there is none.
QString callbackOf(const QString &text, bool bare)
{
    // With bare, a page that passes just a name gets that name back. For example, "cbName" stays
    // "cbName", while {"callback":"cbName"} gives "cbName" either way.
    const json::Document document = json::Document::parse(text);
    if (bare && !document.has(u"callback"_s))
        return text;
    return document.get(u"callback"_s);
}

// Rows that store the callback name in a slot of the call state and post. Most share the common
// callback slot; calls whose answer may come after another page call have a slot of their own, so
// that a later call cannot redirect their answer.
template <UINT kTask, bool kBare, QString CPageCallState::*kSlot = &CPageCallState::callback>
void storeCallback(IBrowserVirtrulBase &browser, const ScriptArgs &args)
{
    // Without a text argument nothing is stored and no task is posted.
    const auto text = textArgument(args);
    if (!text)
        return;
    // kSlot picks the member to fill; the default is the shared callback slot.
    state(browser).*kSlot = callbackOf(*text, kBare);
    post(browser, kTask);
}

template <UINT kTask>
void postOnly(IBrowserVirtrulBase &browser, const ScriptArgs &)
{
    // The page's arguments are ignored; only the task message matters.
    post(browser, kTask);
}

template <UINT kTask>
void storeOpenGame(IBrowserVirtrulBase &browser, const ScriptArgs &args)
{
    const auto text = textArgument(args);
    if (!text)
        return;
    // The whole argument text is kept as it is, for the task to parse.
    state(browser).openGameArgument = *text;
    post(browser, kTask);
}

void initBoxType(IBrowserVirtrulBase &browser, const ScriptArgs &args)
{
    const auto word = textArgument(args);
    if (!word)
        return;
    // The comparison is exact: "Main" is a play page.
    browser.context().settings().setPageKind(*word == u"main"_s ? u"main"_s : u"play"_s);
    post(browser, ids::kTaskInitBoxType);
}

void delMainUser(IBrowserVirtrulBase &browser, const ScriptArgs &args)
{
    const auto text = textArgument(args);
    if (!text)
        return;
    app::AppContext &context = browser.context();
    state(browser).deleteAccountText = *text;
    const QString username = json::Document::parse(*text).get(u"username"_s);
    // When no mutex with the user's name exists, only the plain deletion task is posted. Otherwise
    // the in-use task follows, after a message box on tab 1.
    if (!platform::NamedMutex::exists(u"MainUser_Player_"_s + username)) {
        post(browser, ids::kTaskDelMainUser);
        return;
    }
    if (context.commandLine().value(app::kSwTabId) == u"1"_s) {
        json::Document message;
        message.set(u"message"_s, context.language().text(ids::kLineAccountInUse), true);
        // The receiver of 1057 owns the text, sent or posted; no window, no hand-over.
        auto buffer = std::make_unique<QString>(message.serialize());
        // sendMessage waits for the receiver. If the owner window is gone, the pointer is never
        // released, and the buffer is freed when this block ends.
        if (platform::windowOps::exists(browser.owner())) {
            platform::sendMessage(browser.owner(), base::taskMessage(ids::kTaskShowMsgBox), 0,
                                  reinterpret_cast<LParam>(buffer.release()));
        }
    }
    post(browser, ids::kTaskDelMainUserInUse);
}

void initFirstPlaygames(IBrowserVirtrulBase &browser, const ScriptArgs &args)
{
    const auto text = textArgument(args);
    if (!text)
        return;
    CPageCallState &calls = state(browser);
    // Only the first call after the flag is set is stored; later calls change nothing. No task is
    // posted here.
    if (!calls.firstGames)
        return;
    calls.firstGamesText = *text;
    calls.firstGames = false;
}

template <UINT kTask>
void storeExeGame(IBrowserVirtrulBase &browser, const ScriptArgs &args)
{
    const auto text = textArgument(args);
    if (!text)
        return;
    state(browser).loginText = *text;
    post(browser, kTask);
}

void mainUserOpenGameUrl(IBrowserVirtrulBase &, const ScriptArgs &args)
{
    // The address passes the web-address check in openInDefaultBrowser; whether it opened is not
    // reported back to the page.
    if (const auto address = textArgument(args))
        openInDefaultBrowser(*address);
}

void smallUserOpenGame(IBrowserVirtrulBase &browser, const ScriptArgs &args)
{
    // The argument must be a text but is not stored.
    if (textArgument(args))
        post(browser, ids::kTaskSmallUserOpenGame);
}

void loginQufu(IBrowserVirtrulBase &browser, const ScriptArgs &args)
{
    const auto first = textArgument(args, 0);
    const auto second = textArgument(args, 1);
    // Both texts are required; index 0 is the first argument the page wrote.
    if (!first || !second)
        return;
    state(browser).serverChoiceAddress = *first;
    state(browser).serverChoiceDetails = *second;
    post(browser, ids::kTaskLoginQufu);
}

void setGameMsg(IBrowserVirtrulBase &browser, const ScriptArgs &args)
{
    const auto text = textArgument(args);
    if (!text)
        return;
    state(browser).gameMessage = *text;
    post(browser, ids::kTaskSetGameMsg);
}

void setLoginTitle(IBrowserVirtrulBase &browser, const ScriptArgs &args)
{
    const auto title = textArgument(args);
    if (!title)
        return;
    // wParam points at the title for the duration of the send.
    const QString text = *title;
    platform::sendMessage(browser.owner(), base::taskMessage(ids::kTaskSetLoginTitle),
                          reinterpret_cast<WParam>(&text), 0);
}

void loginCliekMultyButton(IBrowserVirtrulBase &browser, const ScriptArgs &args)
{
    const auto text = textArgument(args);
    if (!text)
        return;
    // Pages send the count as a decimal text, some as the Base64 text of one.
    const QString value = json::Document::parse(*text).get(u"count"_s);
    // Only digits and '-' count as decimal, for example "12" or "-3". Any other character, or an
    // empty value, sends the text through base64DecodeText first.
    const bool decimal = !value.isEmpty() && std::all_of(value.begin(), value.end(), [](QChar c) {
        return c.isDigit() || c == u'-';
    });
    const std::int64_t count
        = platform::text::leadingNumber(decimal ? value : platform::text::base64DecodeText(value));
    // The 64-bit number is narrowed to 32 bits for the state.
    state(browser).multiOpenCount = static_cast<std::int32_t>(count);
    post(browser, ids::kTaskLoginCliekMultyButton);
}

void loginOK(IBrowserVirtrulBase &browser, const ScriptArgs &args)
{
    const auto text = textArgument(args);
    if (!text)
        return;
    app::AppContext &context = browser.context();
    // Records the window that finished the login, for the task that handles the result.
    state(browser).loginWindow = browser.owner();
    // The login task reads its record from this slot.
    state(browser).loginText = *text;
    const QString ini = context.settings().fixedBoxIniPath();
    // Box types 0, 2 and 3 each write their own gameboxvertype to the fixed ini; every other type
    // leaves the ini as it is.
    switch (context.settings().boxType()) {
    case 0:
        app::writeIni(ini, u"gameboxvertype", u"logingame"_s);
        break;
    case 2:
        app::writeIni(ini, u"gameboxvertype", u"tiyanversion"_s);
        break;
    case 3:
        app::writeIni(ini, u"gameboxvertype", u"pushversion"_s);
        break;
    default:
        break;
    }
    // Sent rather than posted, so the result task runs before this handler returns, with the ini
    // already written.
    platform::sendMessage(browser.owner(), base::taskMessage(ids::kTaskLoginResult), 0, 0);
}

void tiyanLoginOK(IBrowserVirtrulBase &browser, const ScriptArgs &)
{
    // Goes to the main window named on the command line, not to the owner. Arguments are ignored,
    // and a failed post is not logged.
    platform::postMessage(browser.context().commandLine().mainWindow(),
                          base::taskMessage(ids::kTaskTiyanLoginOK), 0, 0);
}

void pingBackWeb(IBrowserVirtrulBase &browser, const ScriptArgs &args)
{
    const auto text = textArgument(args);
    if (!text)
        return;
    const json::Document document = json::Document::parse(*text);
    const QString event = document.get(u"event"_s);
    // A page event without an event name is dropped.
    if (event.isEmpty())
        return;
    const BrowserHooks &hooks = browserHooks();
    // The statistics sender is optional; without it the event is only logged.
    if (hooks.sendStatistics)
        hooks.sendStatistics(browser.context(), event, document.getJson(u"params"_s));
    else
        qCDebug(lcBrowser) << "no statistics sender for page event" << event;
}

// Copies the alternate-account members; true when an argument was there.
bool storeAltAccount(IBrowserVirtrulBase &browser, const ScriptArgs &args)
{
    const auto text = textArgument(args);
    if (!text)
        return false;
    // All six members are overwritten from the same document, so no value from an earlier call
    // survives.
    const json::Document document = json::Document::parse(*text);
    CPageCallState &calls = state(browser);
    calls.altUsername = document.get(u"username"_s);
    calls.altPwd = document.get(u"pwd"_s);
    calls.altType = document.get(u"type"_s);
    calls.altServiceArea = document.get(u"service_area"_s);
    calls.discription = document.get(u"discription_"_s);
    calls.altAccountCallback = document.get(u"callback"_s);
    return true;
}

template <UINT kTask>
void altAccount(IBrowserVirtrulBase &browser, const ScriptArgs &args)
{
    if (storeAltAccount(browser, args))
        post(browser, kTask);
}

void xiaoChgDiscrition(IBrowserVirtrulBase &browser, const ScriptArgs &args)
{
    // The state is filled even when the callback is empty; only the task is skipped then.
    if (storeAltAccount(browser, args) && !state(browser).altAccountCallback.isEmpty())
        post(browser, ids::kTaskXiaoChg);
}

void getRuningList(IBrowserVirtrulBase &browser, const ScriptArgs &args)
{
    const auto text = textArgument(args);
    if (!text)
        return;
    state(browser).runningListCallback = callbackOf(*text, false);
    // The owner window travels in wParam, so the task knows which window to answer.
    post(browser, ids::kTaskGetRuningList, static_cast<WParam>(browser.owner()));
}

void getXiaoUrl(IBrowserVirtrulBase &browser, const ScriptArgs &args)
{
    const auto text = textArgument(args);
    if (!text)
        return;
    // The answer name goes to the alternate-account callback slot, the same one storeAltAccount
    // fills.
    state(browser).altAccountCallback = callbackOf(*text, false);
    post(browser, ids::kTaskGetXiaoUrl);
}

void xiaoChgQufu(IBrowserVirtrulBase &browser, const ScriptArgs &args)
{
    const auto text = textArgument(args);
    if (!text)
        return;
    const json::Document document = json::Document::parse(*text);
    // Only the username and service area change; the other alternate-account members keep their
    // earlier values.
    state(browser).altUsername = document.get(u"username"_s);
    state(browser).altServiceArea = document.get(u"service_area"_s);
    post(browser, ids::kTaskXiaoChgQufu);
}

void gameListDel(IBrowserVirtrulBase &browser, const ScriptArgs &args)
{
    const auto text = textArgument(args);
    if (!text)
        return;
    // The raw text is kept for the deletion task to parse.
    state(browser).gameListDeletion = *text;
    post(browser, ids::kTaskGameListDel);
}

void showMsgBox(IBrowserVirtrulBase &browser, const ScriptArgs &args)
{
    const auto text = textArgument(args);
    if (!text)
        return;
    const app::CommandLine &commandLine = browser.context().commandLine();
    // No message box is shown while the main window is minimized.
    if (commandLine.hasMainWindow() && platform::windowOps::isMinimized(commandLine.mainWindow()))
        return;
    // The receiver of 1057 owns and frees the buffer.
    auto buffer = std::make_unique<QString>(*text);
    // Ownership passes only when the post succeeds. On failure, unique_ptr frees the buffer, so
    // nothing leaks and nothing is freed twice.
    if (platform::postMessage(browser.owner(), base::taskMessage(ids::kTaskShowMsgBox), 0,
                              reinterpret_cast<LParam>(buffer.get())))
        buffer.release();
}

void localstorage(IBrowserVirtrulBase &browser, const ScriptArgs &args)
{
    const auto text = textArgument(args);
    if (!text)
        return;
    // The text is pushed onto the context's pending arguments rather than into a single slot, so
    // calls made before the task runs do not overwrite each other.
    browser.context().pendingArguments().push(*text);
    post(browser, ids::kTaskLocalstorage);
}

void updataTokenOfRemote(IBrowserVirtrulBase &browser, const ScriptArgs &args)
{
    const auto text = textArgument(args);
    if (!text)
        return;
    CPageCallState &calls = state(browser);
    // The raw text is stored before parsing, so the task has both the text and the fields
    // parseLoginResult fills.
    calls.loginText = *text;
    // The guest task adopts the token from the login record parsed here.
    task::parseLoginResult(calls, *text);
    post(browser, ids::kTaskUpdataTokenOfRemote);
}

const QRegularExpression &callbackPattern()
{
    // Compiled once. It matches dotted identifiers: "a.b_c$1" matches, while "a..b", "a[0]", "1a"
    // and "a()" do not, so no brackets, calls or spaces get through.
    static const QRegularExpression pattern(
        u"^[A-Za-z_$][A-Za-z0-9_$]*(\\.[A-Za-z_$][A-Za-z0-9_$]*)*$"_s);
    return pattern;
}

} // namespace

const std::vector<CallRow> &callTable()
{
    using namespace ids;
    // Built on first use and shared afterwards. "WINIE_LoginDialog" and "WINIE_LoginCommonClicked"
    // post the same task.
    static const std::vector<CallRow> table = {
        {u"WINIE_InitBoxType", kCallInitBoxType, initBoxType},
        {u"WINIE_DelMainUser", kCallDelMainUser, delMainUser},
        {u"WINIE_InitUserData", kCallInitUserData, storeCallback<kTaskInitUserData, false>},
        {u"WINIE_InitFirstPlaygames", kCallInitFirstPlaygames, initFirstPlaygames},
        {u"WINIE_StartServerList", kCallStartServerList, postOnly<kTaskStartServerList>},
        {u"WINIE_StartExeGame", kCallStartExeGame, storeExeGame<kTaskStartExeGame>},
        {u"WINIE_MainUserOpenGame", kCallMainUserOpenGame, storeOpenGame<kTaskMainUserOpenGame>},
        {u"WINIE_MainUserOpenGameUrl", kCallMainUserOpenGameUrl, mainUserOpenGameUrl},
        {u"WINIE_SmallUserOpenGame", kCallSmallUserOpenGame, smallUserOpenGame},
        {u"WINIE_LoginQufu", kCallLoginQufu, loginQufu},
        {u"WINIE_SetGameMsg", kCallSetGameMsg, setGameMsg},
        {u"WINIE_GetGameServer", kCallGetGameServer, storeCallback<kTaskGetGameServer, false>},
        {u"WINIE_SetLoginTitle", kCallSetLoginTitle, setLoginTitle},
        {u"WINIE_LoginCliekMultyButton", kCallLoginCliekMultyButton, loginCliekMultyButton},
        {u"WINIE_LoginOK", kCallLoginOK, loginOK},
        {u"WINIE_TiyanLoginOK", kCallTiyanLoginOK, tiyanLoginOK},
        {u"WINIE_LoginDialog", kCallLoginDialog, postOnly<kTaskLoginDialog>},
        {u"WINIE_SmallListDialogClose", kCallSmallListDialogClose,
         postOnly<kTaskSmallListDialogClose>},
        {u"WINIE_LoginDialogClose", kCallLoginDialogClose, postOnly<kTaskLoginDialogClose>},
        {u"WINIE_PingBackWeb", kCallPingBackWeb, pingBackWeb},
        {u"WINIE_XiaoDel", kCallXiaoDel, altAccount<kTaskXiaoDel>},
        {u"WINIE_XiaoChg", kCallXiaoChg, altAccount<kTaskXiaoChg>},
        {u"WINIE_XiaoAdd", kCallXiaoAdd, postOnly<kTaskXiaoAdd>},
        {u"WINIE_GetMainMessage", kCallGetMainMessage,
         storeCallback<kTaskGetMainMessage, true, &CPageCallState::mainMessageCallback>},
        {u"WINIE_GetSmallListMessage", kCallGetSmallListMessage,
         storeCallback<kTaskGetSmallListMessage, true, &CPageCallState::smallListCallback>},
        {u"WINIE_GetRuningList", kCallGetRuningList, getRuningList},
        {u"WINIE_GetXiaoUrl", kCallGetXiaoUrl, getXiaoUrl},
        {u"WINIE_XiaoInitData", kCallXiaoInitData, storeCallback<kTaskXiaoInitData, true>},
        {u"WINIE_XiaoChgQufu", kCallXiaoChgQufu, xiaoChgQufu},
        {u"WINIE_XiaoChgDiscrition", kCallXiaoChgDiscrition, xiaoChgDiscrition},
        {u"WINIE_GameListIni", kCallGameListIni,
         storeCallback<kTaskGameListIni, true, &CPageCallState::gameListCallback>},
        {u"WINIE_GameListDel", kCallGameListDel, gameListDel},
        {u"UpdateOk", kCallUpdateOk, postOnly<kTaskUpdateOk>},
        {u"WINIE_GetUpdateChangeLog", kCallGetUpdateChangeLog,
         storeCallback<kTaskGetUpdateChangeLog, true, &CPageCallState::changeLogCallback>},
        {u"UpdateCancel", kCallUpdateCancel, postOnly<kTaskUpdateCancel>},
        {u"WINIE_AboutMsgIni", kCallAboutMsgIni,
         storeCallback<kTaskAboutMsgIni, true, &CPageCallState::aboutCallback>},
        {u"WINIE_DialogClose", kCallDialogClose, postOnly<kTaskDialogClose>},
        {u"WINIE_SkipThisVersion", kCallSkipThisVersion, postOnly<kTaskSkipThisVersion>},
        {u"WINIE_ShowMsgBox", kCallShowMsgBox, showMsgBox},
        {u"WINIE_Localstorage", kCallLocalstorage, localstorage},
        {u"WINIE_OpenNewSmallGame", kCallOpenNewSmallGame, storeOpenGame<kTaskOpenNewSmallGame>},
        {u"WINIE_OpenSmallBox", kCallOpenSmallBox, storeOpenGame<kTaskOpenSmallBox>},
        {u"WINIE_GetPushMessageSet", kCallGetPushMessageSet,
         storeCallback<kTaskGetPushMessageSet, false>},
        {u"WINIE_MainUserOpenGame_MsgPush", kCallMainUserOpenGameMsgPush,
         storeOpenGame<kTaskMainUserOpenGameMsgPush>},
        {u"WINIE_CLOSEDLG", kCallCloseDlg, postOnly<kTaskCloseDlg>},
        {u"WINIE_PushMsg_Click", kCallPushMsgClick, postOnly<kTaskPushMsgClick>},
        {u"WINIE_LoginCommonClicked", kCallLoginCommonClicked, postOnly<kTaskLoginDialog>},
        {u"WINIE_OpenLogin", kCallOpenLogin, postOnly<kTaskOpenLogin>},
        {u"WINIE_ClosePage", kCallClosePage, postOnly<kTaskClosePage>},
        {u"WINIE_GetTokenOfRemote", kCallGetTokenOfRemote,
         storeCallback<kTaskGetTokenOfRemote, true, &CPageCallState::tokenOfRemoteCallback>},
        {u"WINIE_UpdataTokenOfRemote", kCallUpdataTokenOfRemote, updataTokenOfRemote},
    };
    return table;
}

bool isCallbackName(const QString &name)
{
    // Names longer than 256 characters are refused before the pattern runs.
    if (name.size() > 256 || !callbackPattern().match(name).hasMatch())
        return false;
    // Names that would run their argument as script.
    static const QStringList evaluating
        = {u"eval"_s,        u"Function"_s,   u"constructor"_s, u"setTimeout"_s,
           u"setInterval"_s, u"execScript"_s, u"setImmediate"_s};
    const QStringList parts = name.split(u'.');
    // Each dotted part is compared whole and with case: "window.eval" is refused, but "evaluate"
    // passes.
    for (const QString &part : parts) {
        if (evaluating.contains(part))
            return false;
    }
    return true;
}

QString escapeScriptText(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        // Each character is handled on its own, so escaping a backslash never touches an escape
        // added for another character. Line breaks, U+2028, U+2029 and NUL would end or break the
        // literal; the single quote would close it. Double quotes pass unchanged. For example,
        // it's becomes it\'s.
        switch (c.unicode()) {
        case u'\\':
            out += u"\\\\"_s;
            break;
        case u'\'':
            out += u"\\'"_s;
            break;
        case u'\n':
            out += u"\\n"_s;
            break;
        case u'\r':
            out += u"\\r"_s;
            break;
        case 0x2028:
            out += u"\\u2028"_s;
            break;
        case 0x2029:
            out += u"\\u2029"_s;
            break;
        case 0:
            out += u"\\x00"_s;
            break;
        default:
            out += c;
            break;
        }
    }
    return out;
}

std::optional<QString> formatAnswer(const QString &function, const QString &text)
{
    if (!isCallbackName(function)) {
        qCWarning(lcBrowser) << "refused to answer a callback that is no function name:"
                             << function.left(80);
        return std::nullopt;
    }
    // The answer is the name, then the escaped text in single quotes: "cb" with a'b gives
    // cb('a\'b').
    return function + u"('"_s + escapeScriptText(text) + u"')"_s;
}

std::optional<QString> textArgument(const ScriptArgs &args, int index)
{
    // The page's arguments are stored last-first, so with three arguments index 0 reads position 2
    // and index 1 reads position 1. A negative index, or one past the end, gives nullopt.
    const qsizetype position = args.size() - 1 - index;
    if (index < 0 || position < 0)
        return std::nullopt;
    const QVariant &value = args.at(position);
    // Only a real string variant counts; numbers and other types are not converted.
    if (value.typeId() != QMetaType::QString)
        return std::nullopt;
    return value.toString();
}

std::vector<CookieItem> parseCookieDefinition(const QString &definition)
{
    std::vector<CookieItem> items;
    const QStringList sections = definition.split(u"cookie="_s, Qt::SkipEmptyParts);
    for (const QString &section : sections) {
        const QStringList parts = section.split(u';');
        const QString address = parts.value(0).trimmed();
        if (address.isEmpty())
            continue;
        for (qsizetype i = 1; i < parts.size(); ++i) {
            const QString cookie = parts.at(i).trimmed();
            if (!cookie.isEmpty())
                items.push_back({address, cookie});
        }
    }
    return items;
}

bool isWebAddress(const QString &address)
{
    const QUrl url(address, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == u"http"_s || scheme == u"https"_s) && !url.host().isEmpty();
}

bool isNewWindowAddress(const QString &address)
{
    // "about:blank" must match exactly, with no other case or suffix.
    return isWebAddress(address) || address == u"about:blank"_s;
}

bool openInDefaultBrowser(const QString &address)
{
    // The check runs here, so every caller gets it, whatever it checked itself.
    if (!isWebAddress(address)) {
        qCWarning(lcBrowser) << "refused to open a non-web address:" << address.left(200);
        return false;
    }
    return platform::process::shellOpen(address, QString(), true);
}

} // namespace base::bridge
