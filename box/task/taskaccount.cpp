/*
 * Implements the account task handlers that each window of the box registers. Every CTask class
 * turns task messages and task commands into page calls, store requests or posts to other windows.
 * A window that owns the store worker queues its store requests directly; any other window sends
 * them to the main window, and answers come back as text that CTaskPageSpacel queues and
 * dispatches by code. Free functions provide the escaped key:value text that carries local data
 * between windows and the reversible scramble of the guest token kept in the ini file.
 * InstallAccountTasks creates and registers every handler for one window.
 */
#include "box/task/taskaccount.h"

#include "box/core/appcontext.h"
#include "box/core/appids.h"
#include "box/core/boxini.h"
#include "box/core/json.h"
#include "box/core/launcherlanguage.h"
#include "box/task/accountids.h"
#include "box/task/accountstore.h"
#include "box/task/doofdate.h"
#include "box/task/taskduokai.h"
#include "box/task/tasklogin.h"
#include "box/task/taskowner.h"

#include "platform/msg/windowops.h"
#include "platform/text.h"

#include <QLoggingCategory>

#include <memory>

Q_LOGGING_CATEGORY(lcAccounts, "korvath.accounts", QtInfoMsg)

using namespace Qt::StringLiterals;

namespace task {
namespace {

QString b64(const QString &text)
{
    return platform::text::base64EncodeText(text);
}

app::AppContext &context()
{
    return app::AppContext::instance();
}

CPageCallState &calls()
{
    return context().callState();
}

// Maps the task id through base::taskMessage before posting; w and l default to zero.
bool post(Hwnd window, UINT id, WParam w = 0, LParam l = 0)
{
    return platform::postMessage(window, base::taskMessage(id), w, l);
}

// dynamic_cast gives null when the window is no page owner, so callers test the result before
// using it.
IPageOwner *pageOf(platform::MessageWindow *owner)
{
    return dynamic_cast<IPageOwner *>(owner);
}

IMainOwner *mainOf(platform::MessageWindow *owner)
{
    return dynamic_cast<IMainOwner *>(owner);
}

// In a main owner the request is queued directly, with the asker's own window as the answer
// target; any other window passes code and text to SendSpecialToMain.
void storeRequest(platform::MessageWindow *asker, UINT code, const QString &text)
{
    if (IMainOwner *main = mainOf(asker)) {
        main->QueueStoreRequest(json::doofdate::requestText(asker->hwnd(), code, text));
        return;
    }
    SendSpecialToMain(context(), asker->hwnd(), code, text);
}

// The escapes of the local-data transfer text.
QString escapeEntry(const QString &text)
{
    // Each character is mapped once. ':' becomes "\c", so the first colon of a line always splits
    // key from value, and newlines are escaped because each entry takes one line. Example: "a:b"
    // becomes "a\cb".
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        switch (c.unicode()) {
        case u'\\':
            out += u"\\\\"_s;
            break;
        case u'\n':
            out += u"\\n"_s;
            break;
        case u'\r':
            out += u"\\r"_s;
            break;
        case u':':
            out += u"\\c"_s;
            break;
        default:
            out += c;
        }
    }
    return out;
}

QString unescapeEntry(QStringView text)
{
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        // A backslash at the very end is kept as it is. After a backslash, n, r and c map back to
        // newline, CR and colon, and any other character, a second backslash included, stands for
        // itself. Example: "a\cb" gives "a:b".
        if (text[i] != u'\\' || i + 1 == text.size()) {
            out += text[i];
            continue;
        }
        const QChar next = text[++i];
        out += next == u'n' ? QChar(u'\n')
            : next == u'r'  ? QChar(u'\r')
            : next == u'c'  ? QChar(u':')
                            : next;
    }
    return out;
}

// The shift of the guest token scramble at a position.
int shiftAt(qsizetype i)
{
    // Gives a shift from 1 to 23 that repeats every 23 positions: i = 0 gives 4, i = 1 gives 11,
    // and i = 2 gives 18.
    return int((i * 7 + 3) % 23) + 1;
}

} // namespace

QString localDataText(const std::map<QString, QString> &data)
{
    // std::map iterates in key order, so the same data always gives the same text, one escaped
    // key:value line per entry; an empty map gives an empty string.
    QString text;
    for (const auto &[key, value] : data)
        text += escapeEntry(key) + u':' + escapeEntry(value) + u'\n';
    return text;
}

void mergeLocalData(std::map<QString, QString> &data, const QString &text)
{
    // Empty lines and lines without a colon are skipped, and the first colon splits each line
    // because escaped colons contain none. A key that is already in data is overwritten, and other
    // keys are kept.
    for (const QStringView line : QStringView(text).split(u'\n', Qt::SkipEmptyParts)) {
        const qsizetype colon = line.indexOf(u':');
        if (colon < 0)
            continue;
        data[unescapeEntry(line.left(colon))] = unescapeEntry(line.mid(colon + 1));
    }
}

QString scrambleToken(const QString &token)
{
    // Reverses the UTF-8 bytes and adds each position's shift modulo 256; unscrambleToken undoes
    // these steps in the opposite order. Example: the first byte after reversing gets 4 added.
    QByteArray bytes = token.toUtf8();
    std::reverse(bytes.begin(), bytes.end());
    for (qsizetype i = 0; i < bytes.size(); ++i)
        bytes[i] = char(quint8(bytes[i]) + shiftAt(i));
    // Base64 keeps the text short: the ini file reads at most 259 characters of a value.
    return QString::fromLatin1(bytes.toBase64());
}

QString unscrambleToken(const QString &scrambled)
{
    // Text that is not valid Base64 gives an empty token, which the guest login treats as no saved
    // token.
    auto decoded = QByteArray::fromBase64Encoding(scrambled.toLatin1(),
                                                  QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return QString();
    QByteArray bytes = *decoded;
    // The shifts are subtracted at the same positions they were added at, because the bytes are
    // reversed back only afterwards.
    for (qsizetype i = 0; i < bytes.size(); ++i)
        bytes[i] = char(quint8(bytes[i]) - shiftAt(i));
    std::reverse(bytes.begin(), bytes.end());
    return QString::fromUtf8(bytes);
}

// ---- CTaskPageSpacel ----------------------------------------------------------------------------

CTaskPageSpacel::CTaskPageSpacel(platform::MessageWindow *owner)
    : ITaskMessage(owner, ids::kShowMsgBox, ids::kStoreAnswer)
    , m_owner(owner)
{
}

std::int32_t CTaskPageSpacel::OnTaskMessage(UINT id, WParam, LParam lParam)
{
    if (id == ids::kShowMsgBox) {
        // The sender handed the text over; it is freed here whatever happens.
        const std::unique_ptr<QString> text(reinterpret_cast<QString *>(lParam));
        if (IPageOwner *page = pageOf(m_owner); page && text)
            page->ShowMessageBox(*text);
        return 1;
    }
    // Answers are queued by OnTaskCommand and drained here in arrival order, so several answers
    // that came before one post are all handled by that one message. Each answer is
    // "<code>\n<text>": the number before the first newline picks the case, and an answer with no
    // newline is dispatched with empty text.
    if (id == ids::kStoreAnswers) {
        while (!m_answers.empty()) {
            const QString answer = m_answers.front();
            m_answers.pop_front();
            const qsizetype lineEnd = answer.indexOf(u'\n');
            const UINT code = UINT(platform::text::leadingNumber(answer.left(lineEnd)));
            Dispatch(code, lineEnd < 0 ? QString() : answer.mid(lineEnd + 1));
        }
    }
    return 1;
}

std::int32_t CTaskPageSpacel::OnTaskCommand(UINT id, const QString &text, Hwnd)
{
    // A store request that arrives as a task command is queued only when this window is a main
    // owner; anywhere else it is accepted and dropped.
    if (id == ids::kStoreRequest) {
        if (IMainOwner *main = mainOf(m_owner))
            main->QueueStoreRequest(text);
        return 1;
    }
    if (id == ids::kStoreAnswer) {
        // The answer is only queued here and handled from a posted message, so this command
        // returns without running page code.
        m_answers.push_back(text);
        post(m_owner->hwnd(), ids::kStoreAnswers);
    }
    return 1;
}

void CTaskPageSpacel::Dispatch(UINT code, const QString &answer)
{
    IPageOwner *page = pageOf(m_owner);
    CPageCallState &state = calls();
    // The answer's leading number is used by the count, delete and replace cases, which pass it on
    // as the WParam of a posted message.
    const WParam number = WParam(platform::text::leadingNumber(answer));
    switch (code) {
    case json::kStoreListRegistered:
        if (page)
            page->RunCall(state.callback, answer);
        break;
    case json::kStoreGameList:
        if (page)
            page->RunCall(state.gameListCallback, answer);
        break;
    case json::kStoreListAccounts:
        // The game name switch is taken before the page's callback runs, so a later kXiaoName
        // answers with it.
        state.username = context().commandLine().value(app::kSwGameName);
        if (page)
            page->RunCall(state.callback, answer);
        break;
    case json::kStoreCountAlternatesForAdd:
        post(m_owner->hwnd(), ids::kSmallUserCount, number);
        break;
    case json::kStoreCountAlternates:
        post(m_owner->hwnd(), ids::kDialogItemText, number);
        break;
    case json::kStoreActiveMainAccount:
        if (page)
            page->RunCall(state.mainMessageCallback, answer);
        break;
    case json::kStoreAlternateList:
        if (page)
            page->RunCall(state.smallListCallback, answer);
        break;
    case json::kStoreGameListChanged:
        if (page)
            page->RunCall(u"QLX.gamebox.initHistoryList"_s, std::nullopt);
        break;
    case json::kStoreDeleteAlternate:
        post(m_owner->hwnd(), ids::kXiaoDelAnswer, number);
        break;
    case json::kStoreReplaceAlternate:
        post(m_owner->hwnd(), ids::kXiaoChgAnswer, number);
        break;
    case json::kStoreDeleteMainAccount: {
        // "callback(1)" or "callback(0)": the page's own callback with the result.
        const bool deleted = answer.endsWith(u"(1)"_s);
        // Only answers ending in "(1)" or "(0)" run. chopped(3) removes that suffix and leaves the
        // callback name, and the result goes to it as a number. Example: "cb(1)" runs cb with 1.
        if (page && (deleted || answer.endsWith(u"(0)"_s)))
            page->RunNumberCall(answer.chopped(3), deleted ? 1 : 0);
        break;
    }
    default:
        qCDebug(lcAccounts) << "store answer" << code << "has no use here";
    }
}

// ---- CTaskUserDataManager -----------------------------------------------------------------------

CTaskUserDataManager::CTaskUserDataManager(platform::MessageWindow *owner)
    : ITaskMessage(owner, ids::kXiaoInitData, ids::kRunningList)
    , m_owner(owner)
{
}

std::int32_t CTaskUserDataManager::OnTaskMessage(UINT id, WParam wParam, LParam)
{
    IPageOwner *page = pageOf(m_owner);
    CPageCallState &state = calls();
    // Reports a yes or no result as a JSON "code" to the alternate account callback, picked by
    // wParam being non-zero; nothing runs when the callback name is empty.
    const auto codeAnswer = [&](const QString &yes, const QString &no) {
        if (page && !state.altAccountCallback.isEmpty()) {
            json::Document answer;
            answer.set(u"code"_s, wParam != 0 ? yes : no, true);
            page->RunCall(state.altAccountCallback, answer.serialize());
        }
    };
    // Builds an alternate account record from the alt fields of the call state; withOverwrite adds
    // the FUGAI flag.
    const auto alternate = [&](bool withOverwrite) {
        json::Document account;
        account.set(u"type"_s, state.altType);
        account.set(u"username"_s, state.altUsername);
        account.set(u"pwd"_s, state.altPwd);
        account.set(u"service_area"_s, state.altServiceArea);
        account.set(u"discription_"_s, state.discription);
        if (withOverwrite)
            account.set(u"FUGAI"_s, u"true"_s);
        return account.serialize();
    };
    switch (id) {
    case ids::kXiaoInitData: {
        state.username = context().commandLine().value(app::kSwGameName);
        QString address = page ? page->CurrentAddress() : QString();
        // The page address is cut at its first '&'; an '&' at position 0, or none at all, leaves
        // the address whole.
        const qsizetype amp = address.indexOf(u'&');
        if (amp > 0)
            address.truncate(amp);
        json::Document request;
        request.set(u"url"_s, address, true);
        request.set(u"service_area"_s, state.username, true);
        storeRequest(m_owner, json::kStoreListAccounts, request.serialize());
        return 1;
    }
    case ids::kXiaoName:
        if (page)
            page->RunCall(state.callback, state.username);
        return 1;
    case ids::kXiaoChgQufu: {
        json::Document request;
        request.set(u"service_area"_s, state.altServiceArea);
        request.set(u"username"_s, state.altUsername);
        storeRequest(m_owner, json::kStoreChangeAlternateServer, request.serialize());
        return 1;
    }
    case ids::kXiaoAdd:
        if (page)
            page->EndOwnerDialog(1226);
        return 1;
    // The delete request goes out and the dialog ends at once; the result arrives later as
    // kXiaoDelAnswer through the store answer path.
    case ids::kXiaoDel: {
        json::Document request;
        request.set(u"username"_s, state.altUsername);
        request.set(u"type"_s, state.altType);
        storeRequest(m_owner, json::kStoreDeleteAlternate, request.serialize());
        if (page)
            page->EndOwnerDialog(0);
        return 1;
    }
    // wParam here is the leading number of the store answer, posted by Dispatch.
    case ids::kXiaoDelAnswer:
        codeAnswer(u"true"_s, u"false"_s);
        return 1;
    case ids::kXiaoChg:
        storeRequest(m_owner, json::kStoreReplaceAlternate, alternate(true));
        return 1;
    case ids::kXiaoChgAnswer:
        codeAnswer(u"1"_s, u"0"_s);
        return 1;
    // Sends the page kind from the settings to the main window as task command kSetPageKind,
    // naming this window as the sender.
    case ids::kInitBoxType:
        base::SendTaskCommand(context().commandLine().mainWindow(), m_owner->hwnd(),
                              ids::kSetPageKind, context().settings().pageKind());
        return 1;
    case ids::kInitUserData:
        storeRequest(m_owner, json::kStoreListRegistered, QString());
        return 1;
    case ids::kDelMainUser:
        storeRequest(m_owner, json::kStoreDeleteMainAccount, state.deleteAccountText);
        return 1;
    case ids::kGetMainMessage:
    case ids::kGetSmallListMessage:
        // Only the login dialog asks the store for these.
        if (page && page->DialogTemplate() == ids::kTemplateLogin)
            storeRequest(m_owner,
                         id == ids::kGetMainMessage ? json::kStoreActiveMainAccount
                                                    : json::kStoreAlternateList,
                         QString());
        return 1;
    case ids::kGetRuningList:
        // The running list request goes on to the main window with wParam passed through
        // unchanged.
        post(context().commandLine().mainWindow(), ids::kMainGameTabs, WParam(wParam));
        return 1;
    case ids::kXiaoLoggedIn:
        AlternateLoggedIn();
        return 1;
    case ids::kXiaoLoadGame:
        // Posted by AlternateTab once the main window has set up the tab. The publisher cookie
        // gets the token, the page loads the small-account page for the current game, and with a
        // login JSON on the command line the window is hidden.
        if (page) {
            page->SetPublisherCookie(u"vlm_user"_s, state.token);
            app::BoxSettings &settings = context().settings();
            page->Navigate(settings.buildPageAddress(
                u"/template/small_load.php?lg=%s&gameid=%s&token=%s&ismain=%s"_s,
                {state.currentLanguage, state.currentGameId, state.token, u"false"_s}));
            if (context().commandLine().hasLoginJson())
                platform::windowOps::show(m_owner->hwnd(), platform::kSwHide);
        }
        return 1;
    default:
        qCDebug(lcAccounts) << "account task" << id << "is not handled in this window";
        return 1;
    }
}

void CTaskUserDataManager::AlternateLoggedIn()
{
    IPageOwner *page = pageOf(m_owner);
    CPageCallState &state = calls();
    const app::CommandLine &commandLine = context().commandLine();
    if (taskHooks().statistics)
        taskHooks().statistics(context(), u"smallaccountlogin"_s, QString());
    json::Document account;
    account.set(u"type"_s, state.type);
    account.set(u"username"_s, state.username);
    account.set(u"pwd"_s, state.pwd);
    account.set(u"service_area"_s, state.serviceArea);
    account.set(u"discription_"_s, state.newAltAccountDescription);
    account.set(u"FUGAI"_s, u"0"_s);
    storeRequest(m_owner, json::kStoreSaveAlternate, account.serialize());
    if (page)
        page->Login().token = state.token;
    json::Document tab;
    tab.setNumber(u"tabid"_s, commandLine.value(app::kSwTabId).toInt());
    tab.setNumber(u"hwnd"_s, double(m_owner->hwnd()));
    // The tab's game title is the game name switch when there is one, otherwise the username.
    tab.set(u"game"_s,
            commandLine.hasGameName() ? commandLine.value(app::kSwGameName) : state.username);
    tab.set(u"gameid"_s, state.currentGameId);
    tab.set(u"discription_"_s, state.discription);
    tab.set(u"username"_s, state.username);
    tab.set(u"token"_s, state.token);
    tab.set(u"service_area"_s, state.serviceArea);
    base::SendTaskCommand(commandLine.mainWindow(), m_owner->hwnd(), ids::kXiaoTab,
                          tab.serialize());
}

std::int32_t CTaskUserDataManager::OnTaskCommand(UINT id, const QString &text, Hwnd)
{
    if (id == ids::kXiaoTab) {
        AlternateTab(text);
        return 1;
    }
    IPageOwner *page = pageOf(m_owner);
    // Only kRunningList in a page owner goes on; every other id is accepted without effect.
    if (id != ids::kRunningList || page == nullptr)
        return 1;
    CPageCallState &state = calls();
    json::Document own;
    own.set(u"username"_s, state.username, true);
    own.set(u"gameid"_s, state.currentGameId, true);
    own.set(u"fullname"_s, QString());
    own.set(u"token"_s, context().commandLine().value(app::kSwMainToken), true);
    // text is appended directly after this window's own entry inside the brackets, with no
    // separator added here.
    page->RunCall(state.runningListCallback, u'[' + own.serialize() + text + u']');
    return 1;
}

void CTaskUserDataManager::AlternateTab(const QString &text)
{
    IMainOwner *main = mainOf(m_owner);
    // Only a main owner sets up tabs; in any other window the record is ignored.
    if (main == nullptr)
        return;
    const json::Document tab = json::Document::parse(text);
    const int tabId = tab.get(u"tabid"_s).toInt();
    const QString username = tab.get(u"username"_s);
    main->SetTabGame(tabId, tab.get(u"gameid"_s), username, tab.get(u"token"_s),
                     tab.get(u"service_area"_s));
    // The title's bracket shows the main account line when the tab's username is the player's, and
    // the tab's description otherwise. Example: game "G" with description "alt" gives "G (alt)".
    const QString bracket = username == main->PlayerName()
        ? context().language().text(ids::kLineMainAccount)
        : tab.get(u"discription_"_s);
    main->SetTabTitle(tabId, tab.get(u"game"_s) + u" ("_s + bracket + u')');
    // The "hwnd" number from the record tells which window loads the game.
    post(Hwnd(tab.get(u"hwnd"_s).toLongLong()), ids::kXiaoLoadGame);
}

// ---- CTaskGameList ------------------------------------------------------------------------------

CTaskGameList::CTaskGameList(platform::MessageWindow *owner)
    : ITaskMessage(owner, ids::kGameListIni, ids::kGameListDel)
    , m_owner(owner)
{
}

std::int32_t CTaskGameList::OnTaskMessage(UINT id, WParam, LParam)
{
    // The deletion request goes out only when the call state holds a deletion text.
    if (id == ids::kGameListIni)
        storeRequest(m_owner, json::kStoreGameList, QString());
    else if (id == ids::kGameListDel && !calls().gameListDeletion.isEmpty())
        storeRequest(m_owner, json::kStoreDeleteGame, calls().gameListDeletion);
    return 1;
}

// ---- CTaskHistoryAndSerch -----------------------------------------------------------------------

CTaskHistoryAndSerch::CTaskHistoryAndSerch(platform::MessageWindow *owner)
    : ITaskMessage(owner, ids::kHistoryButton, ids::kSearchText)
    , m_owner(owner)
{
}

int CTaskHistoryAndSerch::HistoryPosition(int mainRight, int buttonLeft, int buttonRight)
{
    // Gives the distance from the button's centre to the main window's right edge, rounded by
    // integer division: mainRight 1000, buttonLeft 900 and buttonRight 960 give 40 + 30 = 70.
    return (mainRight - buttonRight) + (buttonRight - buttonLeft) / 2;
}

std::int32_t CTaskHistoryAndSerch::OnTaskMessage(UINT id, WParam wParam, LParam)
{
    IPageOwner *page = pageOf(m_owner);
    switch (id) {
    case ids::kHistoryButton:
        if (IMainOwner *main = mainOf(m_owner)) {
            // Without button geometry from the main owner nothing is posted; with it, the position
            // goes to the selected page's window as kShowHistory.
            if (const auto geometry = main->HistoryButton()) {
                const int position = HistoryPosition(geometry->mainRight, geometry->buttonLeft,
                                                     geometry->buttonRight);
                post(main->SelectedPageWindow(), ids::kShowHistory, WParam(position));
            }
        }
        return 1;
    case ids::kShowHistory:
        if (page) {
            // The search overlay is hidden before the history shows at the posted position.
            page->RunCall(u"QLX.search.hide"_s, QString());
            page->RunNumberCall(u"QLX.history.obj.show"_s, static_cast<long long>(wParam));
        }
        return 1;
    case ids::kHideOverlays:
        // wParam 0 hides both overlays, 1 only the history and 2 only the search; any other value
        // hides nothing.
        if (page && (wParam == 0 || wParam == 1))
            page->RunCall(u"QLX.history.obj.hide"_s, QString());
        if (page && (wParam == 0 || wParam == 2))
            page->RunCall(u"QLX.search.hide"_s, QString());
        return 1;
    case ids::kShowSearch:
        if (page)
            page->RunCall(u"QLX.search.show"_s, m_searchText);
        return 1;
    default:
        return 1;
    }
}

std::int32_t CTaskHistoryAndSerch::OnTaskCommand(UINT id, const QString &text, Hwnd)
{
    if (id == ids::kSearchText) {
        // Only the latest search text is kept, and it is shown from a message posted to this
        // window, so the page call runs later.
        m_searchText = text;
        post(m_owner->hwnd(), ids::kShowSearch);
    }
    return 1;
}

// ---- CTaskLocalData -----------------------------------------------------------------------------

CTaskLocalData::CTaskLocalData(platform::MessageWindow *owner)
    : ITaskMessage(owner, ids::kLocalStorage, ids::kLocalReadAnswer)
    , m_owner(owner)
{
}

std::int32_t CTaskLocalData::OnTaskMessage(UINT id, WParam wParam, LParam)
{
    IPageOwner *page = pageOf(m_owner);
    switch (id) {
    // Reads the page's pending call arguments. "set" sends one escaped entry to the main window to
    // merge and runs the callback at once. "get" keeps the key and callback and asks the main
    // window for all its data, and any other action does nothing.
    case ids::kLocalStorage: {
        const json::Document call = json::Document::parse(context().pendingArguments().take());
        const QString key = call.getDecoded(u"key"_s);
        const QString action = call.getDecoded(u"action"_s);
        const QString callback = call.get(u"callback"_s);
        const Hwnd main = context().commandLine().mainWindow();
        if (action == u"set"_s) {
            base::SendTaskCommand(main, m_owner->hwnd(), ids::kLocalMerge,
                                  localDataText({{key, call.getDecoded(u"value"_s)}}));
            if (page && !callback.isEmpty())
                page->RunCall(callback, std::nullopt);
        } else if (action == u"get"_s) {
            m_key = key;
            m_callback = callback;
            // The asker's window goes in wParam, so the main window's kLocalRead knows where to
            // send its answer.
            post(main, ids::kLocalRead, WParam(m_owner->hwnd()));
        }
        return 1;
    }
    case ids::kLocalRead:
        if (IMainOwner *main = mainOf(m_owner)) {
            json::Document answer;
            // The main owner's whole local data is sent, not just one key; the asker picks its key
            // out on kLocalAnswer.
            answer.set(u"data"_s, localDataText(main->LocalData()), true);
            answer.setNumber(u"hwnd"_s, double(wParam));
            base::SendTaskCommand(Hwnd(wParam), m_owner->hwnd(), ids::kLocalReadAnswer,
                                  answer.serialize());
        }
        return 1;
    case ids::kLocalAnswer:
        if (page) {
            std::map<QString, QString> data;
            // The answer text is parsed into a fresh map and the kept key is looked up in it; a
            // missing key answers with empty data.
            mergeLocalData(data, m_answer);
            const auto it = data.find(m_key);
            json::Document answer;
            answer.set(u"data"_s, it == data.end() ? QString() : it->second, true);
            page->RunCall(m_callback, answer.serialize());
        }
        return 1;
    default:
        return 1;
    }
}

std::int32_t CTaskLocalData::OnTaskCommand(UINT id, const QString &text, Hwnd)
{
    if (id == ids::kLocalMerge) {
        // Merging into the main owner's map overwrites keys that are already there and keeps the
        // rest.
        if (IMainOwner *main = mainOf(m_owner))
            mergeLocalData(main->LocalData(), text);
    } else if (id == ids::kLocalReadAnswer) {
        // Only the latest answer is kept, and it is used from a posted message together with the
        // key and callback of the last "get".
        m_answer = json::Document::parse(text).getDecoded(u"data"_s);
        post(m_owner->hwnd(), ids::kLocalAnswer);
    }
    return 1;
}

// ---- CTaskYouKe ---------------------------------------------------------------------------------

CTaskYouKe::CTaskYouKe(platform::MessageWindow *owner)
    : ITaskMessage(owner, ids::kGuestToken, ids::kGuestLogin)
    , m_owner(owner)
{
}

std::int32_t CTaskYouKe::OnTaskMessage(UINT id, WParam, LParam)
{
    app::BoxSettings &settings = context().settings();
    const QString ini = settings.fixedBoxIniPath();
    // kGuestToken saves the guest uid and scrambled token to the fixed ini file, navigates to the
    // main page with the token, and posts kGuestLogin to the main window.
    if (id == ids::kGuestToken) {
        IPageOwner *page = pageOf(m_owner);
        CPageCallState &state = calls();
        // The saved token is unscrambled and compared first, so the ini file is written only when
        // the token changed.
        if (state.token != unscrambleToken(app::readIni(ini, u"nekot"))) {
            app::writeIni(ini, u"youkeuid", state.uid);
            app::writeIni(ini, u"nekot", scrambleToken(state.token));
        }
        const QString address
            = settings.buildPageAddress(
                  u"/template/main.php?lg=%s&gameid=%s&account=%s"_s,
                  {settings.language(), settings.gameId(), settings.publisherCode()})
            + u"&token="_s + state.token;
        if (page)
            page->Navigate(address);
        post(context().commandLine().mainWindow(), ids::kGuestLogin);
        if (page && settings.boxType() == app::kBoxTypeTiyanVersion
            && settings.pageKind() == u"play"_s)
            page->SetPublisherCookie(u"vlm_user"_s, state.token);
        return 1;
    }
    IMainOwner *main = mainOf(m_owner);
    // kGuestLogin runs only in a main owner of the trial box type, and only when the saved token
    // unscrambles to non-empty text.
    if (id != ids::kGuestLogin || main == nullptr
        || settings.boxType() != app::kBoxTypeTiyanVersion)
        return 1;
    const QString token = unscrambleToken(app::readIni(ini, u"nekot"));
    if (token.isEmpty())
        return 1;
    const QString guest = app::readIni(ini, u"youkeuid");
    // The saved guest becomes the player, and the record saved as main account has type youke with
    // the token as its password.
    main->SetPlayer(token, guest, b64(u"youke"_s));
    RequestPlayerRecord(context(), guest);
    json::Document record;
    record.set(u"type"_s, u"youke"_s, true);
    record.set(u"username"_s, guest, true);
    record.set(u"pwd"_s, token, true);
    record.set(u"remember"_s, u"false"_s, true);
    record.set(u"automatic"_s, u"false"_s, true);
    // requestText with asker 0 leaves out "hwnd", so the store worker sends no answer for this
    // save.
    main->QueueStoreRequest(
        json::doofdate::requestText(0, json::kStoreSaveMainAccount, record.serialize()));
    return 1;
}

// ---- registration -------------------------------------------------------------------------------

void InstallAccountTasks(platform::MessageWindow *owner, bool mainWindow)
{
    // The registry owns the tasks; they go with their window.
    (new CTaskPageSpacel(owner))
        ->RegisterTaskRanges(ids::kShowMsgBox, ids::kStoreAnswers, ids::kStoreRequest,
                             ids::kStoreAnswer);
    (new CTaskUserLogin(owner))
        ->RegisterTaskRanges(ids::kLoginResult, ids::kLoginOpenRegistration, ids::kLoginMainAccount,
                             ids::kSetPageKind);
    (new CTaskLocalData(owner))
        ->RegisterTaskRanges(ids::kLocalStorage, ids::kLocalAnswer, ids::kLocalMerge,
                             ids::kLocalReadAnswer);
    (new CTaskHistoryAndSerch(owner))
        ->RegisterTaskRanges(ids::kHistoryButton, ids::kShowSearch, ids::kSearchText,
                             ids::kSearchText);
    (new CTaskUserDataManager(owner))
        ->RegisterTaskRanges(ids::kXiaoInitData, ids::kDelMainUser, ids::kXiaoTab,
                             ids::kRunningList);
    (new CTaskYouKe(owner))->RegisterTaskRanges(ids::kGuestToken, ids::kGuestLogin, 0, 0);
    (new CTaskDuoKai(owner))
        ->RegisterTaskRanges(ids::kMultiOpenButton, ids::kAddDialogEnded, ids::kAlternateTabText,
                             ids::kAlternateTabText);
    // Only a window that is not the main window gets the game list handler.
    if (!mainWindow)
        (new CTaskGameList(owner))->RegisterTaskRanges(ids::kGameListIni, ids::kGameListDel, 0, 0);
}

} // namespace task
