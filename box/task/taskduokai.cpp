/*
 * Handles the multi-open and client-edition tasks in both page windows and the main window. Each
 * handler tells which window it runs in by casting the owner to IMainOwner or IPageOwner, and does
 * nothing where the cast fails. A page describes its tab as JSON and sends it to the main window
 * as a task command; the main window keeps that text and posts itself a message to open the
 * alternate tab. The client-edition start reads the page's login text from the call state, runs
 * Patcher with the token and server, and records the server in the box ini. It then hides the page
 * until a timer shows it again.
 */
#include "box/task/taskduokai.h"

#include "box/task/tasklogin.h"

#include "box/task/accountstore.h"

#include "box/core/appcontext.h"
#include "box/core/appids.h"
#include "box/core/boxini.h"
#include "box/core/json.h"
#include "box/task/accountids.h"
#include "box/task/taskowner.h"

#include "platform/folders.h"
#include "platform/process.h"

#include <QFileInfo>
#include <QLoggingCategory>
#include <QStringList>

// Messages of info level and above are shown by default; the debug lines below appear only when
// the category is enabled.
Q_LOGGING_CATEGORY(lcMultiOpen, "korvath.multiopen", QtInfoMsg)

using namespace Qt::StringLiterals;

namespace task {
namespace {

// The patch program of the client edition, beside the box's own program.
constexpr QStringView kPatcherProgram = u"Patcher";
// Entries this short name no account ("uid_" and a colon take five characters).
constexpr qsizetype kShortestAccountEntry = 6;

app::AppContext &context()
{
    return app::AppContext::instance();
}

// In the main window its own handle is used. Elsewhere the handle comes from the command line, so
// it is 0 or stale if the process was started without one.
Hwnd mainWindowOf(platform::MessageWindow *owner)
{
    if (dynamic_cast<IMainOwner *>(owner))
        return owner->hwnd();
    return context().commandLine().mainWindow();
}

// A failed post is only logged at debug level; callers carry on as if it had been delivered.
void post(Hwnd window, UINT id, WParam w = 0, LParam l = 0)
{
    if (!platform::postMessage(window, base::taskMessage(id), w, l))
        qCDebug(lcMultiOpen) << "task" << id << "not posted to" << window;
}

} // namespace

// Worked example: entries "uid_7:3;uid_12:5;", uid "7", sid "9" give the prefix "uid_7:". The
// first entry matches and becomes "uid_7:9", the second does not match and is kept, so the result
// is "uid_7:9;uid_12:5;". If several entries carry the same uid, each one is replaced.
QString recordExeServer(const QString &entries, const QString &uid, const QString &sid)
{
    const QString prefix = u"uid_"_s + uid + u':';
    const QString entry = prefix + sid;
    QString text;
    bool recorded = false;
    // Empty pieces, such as those from ";;" or a trailing ";", are dropped, so the output never
    // holds empty entries.
    for (const QStringView part : QStringView(entries).split(u';', Qt::SkipEmptyParts)) {
        // The uid is compared whole: one account's uid inside another's uid or server id does not
        // make that entry its own.
        if (part.size() >= kShortestAccountEntry && part.startsWith(prefix)) {
            text += entry;
            recorded = true;
        } else {
            text += part;
        }
        text += u';';
    }
    // No entry for this uid existed, so the new one goes at the end; an empty input becomes just
    // "uid_7:9;".
    if (!recorded)
        text += entry + u';';
    return text;
}

CTaskDuoKai::CTaskDuoKai(platform::MessageWindow *owner)
    : ITaskMessage(owner, ids::kFirstDuoKaiSlot, ids::kLastDuoKaiSlot)
    , m_owner(owner)
{
}

// Every id, handled or not, returns 1.
std::int32_t CTaskDuoKai::OnTaskMessage(UINT id, WParam wParam, LParam lParam)
{
    switch (id) {
    case ids::kHideForExeGame:
        HideForExeGame();
        break;
    case ids::kStartServerList:
        StartServerList();
        break;
    case ids::kStartExeGame:
        StartExeGame();
        break;
    case ids::kGetXiaoUrl:
        GetXiaoUrl();
        break;
    // The main window forwards the button to the selected page, which replies with its tab
    // description through SendAlternateTab.
    case ids::kMultiOpenButton:
        if (auto *main = dynamic_cast<IMainOwner *>(m_owner))
            post(main->SelectedPageWindow(), ids::kSendAlternateTab);
        break;
    case ids::kSendAlternateTab:
        SendAlternateTab();
        break;
    case ids::kOpenAlternateTab:
        if (auto *main = dynamic_cast<IMainOwner *>(m_owner))
            main->OpenAlternateTab();
        break;
    case ids::kSmallUserList:
        SmallUserList();
        break;
    // A nonzero wParam opens the manager dialog; zero opens the add-account dialog, which also
    // disables the browser.
    case ids::kAlternateCount:
        // No alternate account yet: straight to adding one.
        OpenAccountDialog(wParam != 0);
        break;
    case ids::kMultiOpenStart:
        StartMultiOpen();
        break;
    case ids::kEndSmallList:
        if (auto *page = dynamic_cast<IPageOwner *>(m_owner))
            page->EndOwnerDialog(1);
        break;
    case ids::kManagerEnded:
        // Leaving the manager with the add-account result moves straight on to the add dialog, so
        // the browser stays disabled until that dialog ends.
        if (lParam == ids::kResultAddAccount) {
            OpenAccountDialog(false);
        } else if (auto *page = dynamic_cast<IPageOwner *>(m_owner)) {
            page->EnableBrowser(true);
        }
        break;
    case ids::kAddDialogEnded:
        if (auto *page = dynamic_cast<IPageOwner *>(m_owner))
            page->EnableBrowser(true);
        // A login seen while the dialog was open is passed on by posting kXiaoLoggedIn to this
        // same window.
        if (context().callState().loginSeen)
            post(m_owner->hwnd(), ids::kXiaoLoggedIn);
        break;
    default:
        qCDebug(lcMultiOpen) << "multi-open task" << id << "is not handled in this window";
        break;
    }
    return 1;
}

// Posting kOpenAlternateTab defers the tab's opening until this command has returned and the text
// has been kept for OpenAlternateTab to read.
std::int32_t CTaskDuoKai::OnTaskCommand(UINT id, const QString &text, base::Hwnd)
{
    auto *main = dynamic_cast<IMainOwner *>(m_owner);
    if (id == ids::kAlternateTabText && main) {
        main->KeptAlternateTab() = text;
        post(m_owner->hwnd(), ids::kOpenAlternateTab);
    }
    return 1;
}

// Only page windows answer. The name is the command line's game name when one is given, otherwise
// the logged-in username. The main window's OnTaskCommand keeps the resulting JSON.
void CTaskDuoKai::SendAlternateTab()
{
    auto *page = dynamic_cast<IPageOwner *>(m_owner);
    if (page == nullptr)
        return;
    const CPageCallState &calls = context().callState();
    const app::CommandLine &commandLine = context().commandLine();
    json::Document tab;
    tab.set(u"url"_s, page->CurrentAddress());
    tab.set(u"name"_s,
            commandLine.hasGameName() ? commandLine.value(app::kSwGameName) : calls.username);
    tab.set(u"gameid"_s, calls.currentGameId);
    tab.set(u"language"_s, calls.currentLanguage);
    tab.set(u"server"_s, calls.serviceArea);
    base::SendTaskCommand(mainWindowOf(m_owner), m_owner->hwnd(), ids::kAlternateTabText,
                          tab.serialize());
}

// The statistics hook is optional and is skipped when unset. The page loads the small account list
// for the current language and game, and the main window's store is asked to count the alternate
// accounts.
void CTaskDuoKai::SmallUserList()
{
    app::AppContext &ctx = context();
    if (taskHooks().statistics)
        taskHooks().statistics(ctx, u"MultiAccountButton"_s, QString());
    const CPageCallState &calls = ctx.callState();
    if (auto *page = dynamic_cast<IPageOwner *>(m_owner))
        page->Navigate(
            ctx.settings().buildPageAddress(u"/template/small_load.php?lg=%s&gameid=%s"_s,
                                            {calls.currentLanguage, calls.currentGameId}));
    SendSpecialToMain(ctx, m_owner->hwnd(), json::kStoreCountAlternatesForAdd, QString());
}

void CTaskDuoKai::OpenAccountDialog(bool manager)
{
    auto *page = dynamic_cast<IPageOwner *>(m_owner);
    if (page == nullptr)
        return;
    // If the dialog fails to open, the browser is left enabled.
    if (!page->OpenAccountDialog(manager)) {
        qCDebug(lcMultiOpen) << "account dialog not opened";
        return;
    }
    // Only the add dialog disables the browser; kAddDialogEnded or kManagerEnded turns it back on.
    if (!manager)
        page->EnableBrowser(false);
}

void CTaskDuoKai::StartMultiOpen()
{
    // wParam 0 goes with the main window's server-list-allowed message.
    post(mainWindowOf(m_owner), ids::kMainServerListAllowed, 0);
    if (auto *page = dynamic_cast<IPageOwner *>(m_owner)) {
        // The manager steps aside while the accounts log in; it ends itself after a while.
        page->LeaveStacking();
        page->StartOwnerTimer(ids::kTimerMultiOpen, ids::kMultiOpenMs);
    }
}

void CTaskDuoKai::HideForExeGame()
{
    // In a window that is not a page only the hide happens; no timer brings it back.
    m_owner->showWindow(platform::kSwHide);
    if (auto *page = dynamic_cast<IPageOwner *>(m_owner))
        page->StartOwnerTimer(ids::kTimerExeGameShow, ids::kExeGameShowMs);
}

void CTaskDuoKai::StartServerList()
{
    const Hwnd main = mainWindowOf(m_owner);
    // This posts the main window a command as if its server-list button had been pressed, so the
    // main window's own button handling runs.
    if (!platform::postMessage(main, platform::kWmCommand, ids::kMainServerListButton, 0))
        qCDebug(lcMultiOpen) << "server-list button not pressed: no main window" << main;
}

void CTaskDuoKai::StartExeGame()
{
    app::AppContext &ctx = context();
    // The page sends every value as Base64 text.
    const json::Document call = json::Document::parse(ctx.callState().loginText);
    const QString token = call.getDecoded(u"token"_s);
    const QString sid = call.getDecoded(u"sid"_s);
    // Without both values Patcher is not started and no server is recorded, but the page is still
    // hidden below.
    if (token.isEmpty() || sid.isEmpty()) {
        qCDebug(lcMultiOpen) << "client edition not started: the page gave no token or server";
    } else {
        // Patcher must sit in the box's own program folder; a missing file is only logged.
        const QString patcher = platform::folders::program() + u'/' + kPatcherProgram.toString();
        if (!QFileInfo::exists(patcher)) {
            qCDebug(lcMultiOpen) << "client edition not started: no" << patcher;
        } else if (!platform::process::startProgram(patcher,
                                                    {u"/token"_s, token, u"/sid"_s, sid})) {
            qCWarning(lcMultiOpen) << "client edition not started:" << patcher << "did not run";
        }
        // The server is kept whether or not Patcher ran.
        const QString ini = ctx.settings().boxIniPath();
        app::writeIni(
            ini, app::kKeyExeServer,
            recordExeServer(app::readIni(ini, app::kKeyExeServer), call.getDecoded(u"uid"_s), sid));
    }
    // The page steps aside while the patcher starts and comes back after a moment (the main
    // window has no use for 1200: its own timer 7654 would close the box).
    m_owner->showWindow(platform::kSwHide);
    // The window is hidden at once, and the posted kHideForExeGame hides it again and, in a page,
    // starts the timer that shows it after kExeGameShowMs.
    post(m_owner->hwnd(), ids::kHideForExeGame);
}

// The page's alternate-account callback receives {"data": <url from the command line>}. The main
// window's server-list-allowed message is posted whether or not this is a page.
void CTaskDuoKai::GetXiaoUrl()
{
    if (auto *page = dynamic_cast<IPageOwner *>(m_owner)) {
        json::Document answer;
        answer.set(u"data"_s, context().commandLine().value(app::kSwUrl), true);
        page->RunCall(context().callState().altAccountCallback, answer.serialize());
    }
    post(mainWindowOf(m_owner), ids::kMainServerListAllowed);
}

} // namespace task
