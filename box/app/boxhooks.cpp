/*
 * Wires the box's own behaviour into the hook tables that the browser, task and UI layers call, so
 * those layers reach page windows, page processes, pingbacks, notices and server-time fetches only
 * through these callbacks. InstallBoxHooks fills every table and sets the page factory that
 * CPageTask uses to build its window; InstallPageProcessHooks only sets a quit handler.
 * openPageWindow and openTab build pages in this process, while openPage and openPageProcess hand
 * a PageOwner and a TabOpenRequest to launchPageProcess.
 */
#include "box/app/boxhooks.h"

#include "box/app/pagelauncher.h"
#include "box/browser/browserbase.h"
#include "box/browser/browserinterface.h"
#include "box/core/appcontext.h"
#include "box/core/appids.h"
#include "box/core/webaddresses.h"
#include "box/core/workerregistry.h"
#include "box/dlg/dlgpopupweb.h"
#include "box/launcher/pagetask.h"
#include "box/launcher/pingback.h"
#include "box/push/msgpushthread.h"
#include "box/push/threadconectserver.h"
#include "box/task/taskowner.h"
#include "box/tools/taskzqdoctorspeed.h"
#include "box/ui/dlgmainpage.h"
#include "box/ui/dlgmainui.h"

#include "platform/sysinfo.h"

namespace app {
namespace {

// Returns the browser of a new CDlgMainPage built from start, or nullptr when Open gave no page.
base::IBrowserVirtrulBase *openPageWindow(const launcher::PageStart &start)
{
    ui::CDlgMainPage::Options options;
    options.tabId = start.tabId;
    // A new tab of an in-process page is filled by that page's engine, so it is one too.
    options.inProcess = start.opener ? dynamic_cast<base::IBrowserBase *>(start.opener) != nullptr
                                     : !AppContext::instance().settings().chromiumAvailable();
    options.address = start.address;
    options.opener = start.opener;
    options.mainAccountPage = start.mainAccountPage;
    options.ended = start.ended;
    ui::CDlgMainPage *page = ui::CDlgMainPage::Open(std::move(options));
    // Page windows get the tool tasks with false; the main window gets them with true through
    // installTools below.
    if (page)
        tools::InstallToolTasks(*page, false);
    return page ? page->Browser() : nullptr;
}

// window.open without features, with a main window that takes tabs: a page task of this
// process for the tab id the main window gave.
base::IBrowserVirtrulBase *openTab(base::IBrowserVirtrulBase &opener, int tabId,
                                   const QString &address)
{
    const CommandLine &cl = opener.context().commandLine();
    // The cookie-path switch comes from the opener's own command line, so the new tab follows its
    // opener's cookie setting.
    auto task = std::make_unique<launcher::CPageTask>(tabId, cl.has(kSwCefCookiePath), 1);
    task->SetAddress(address);
    task->SetOpener(&opener);
    const bool started = task->StartPage();
    // Browser() is read here because task is empty after the move into the registry.
    base::IBrowserVirtrulBase *browser = started ? task->Browser() : nullptr;
    // The registry takes the task even when StartPage failed, but the caller then gets nullptr.
    WorkerRegistry::instance().add(std::move(task));
    return browser;
}

} // namespace

void InstallBoxHooks()
{
    dlg::InstallPopUpHooks();
    base::BrowserHooks &hooks = base::browserHooks();
    hooks.sendStatistics = [](AppContext &context, const QString &event, const QString &params) {
        launcher::SendPingback(context.settings(), false, event, params);
    };
    hooks.openTab = openTab;
    // This copies hooks.sendStatistics, so it must come after that assignment, or the task layer
    // would hold an empty function.
    task::taskHooks().statistics = hooks.sendStatistics;
    // Same as openTab but with no opener and the process-wide context's command line; the caller
    // gets only whether the page started.
    task::taskHooks().openPageHere = [](int tabId, const QString &address) {
        const CommandLine &cl = AppContext::instance().commandLine();
        auto task = std::make_unique<launcher::CPageTask>(tabId, cl.has(kSwCefCookiePath), 1);
        task->SetAddress(address);
        const bool started = task->StartPage();
        WorkerRegistry::instance().add(std::move(task));
        return started;
    };
    task::taskHooks().openPageProcess = [](AppContext &context, const QString &address) {
        PageOwner owner;
        owner.window = context.commandLine().mainWindow();
        owner.mainUser = context.callState().username;
        owner.mainToken = context.callState().token;
        TabOpenRequest request;
        request.address = address;
        return launchPageProcess(context, owner, request);
    };
    task::taskHooks().requestNotice = [](AppContext &context, const QString &uid) {
        BoxSettings &settings = context.settings();
        // The login runs in the main window's process or reports to it from a page process.
        platform::Hwnd mainWindow = context.commandLine().mainWindow();
        // An empty command-line main window (0) means the login runs in the main window's own
        // process, so that window is used.
        if (mainWindow == 0)
            mainWindow = base::IDlgBase::MainWindow();
        // The player id is set on the pending notice before the connection thread is launched.
        context.pendingNotice().setPlayerId(uid);
        push::CThreadConectServer::Launch(
            web::playerServiceAddress(uid, settings.currentChannel(), settings.language(),
                                      settings.gameId(), platform::sysinfo::boxVersion()),
            mainWindow, push::CThreadConectServer::kModeNotice);
    };
    ui::uiHooks().showNotice
        = [](ui::CDlgMainUI &mainWindow) { push::ShowPendingNotice(mainWindow); };
    ui::uiHooks().fetchServerTime
        = [](ui::CDlgMainUI &mainWindow) { StartServerTimeFetch(mainWindow.hwnd()); };
    // From here on CPageTask::StartPage builds its window through openPageWindow.
    launcher::CPageTask::SetPageFactory(openPageWindow);
    ui::uiHooks().installTools
        = [](platform::MessageWindow &mainWindow) { tools::InstallToolTasks(mainWindow, true); };
    ui::uiHooks().toolButton = tools::OnToolButton;
    // Copies ui::PageOpen into the launch request field by field; the start's gameId goes to
    // pageGameId.
    ui::uiHooks().openPage = [](const ui::PageOpen &open) {
        AppContext &context = AppContext::instance();
        PageOwner owner;
        owner.window = open.mainWindow;
        owner.mainUser = open.mainUser;
        owner.mainToken = open.mainToken;
        TabOpenRequest request;
        request.tabId = open.tabId;
        request.address = open.address;
        request.frame = open.frame;
        request.groupId = open.start.groupId;
        request.smallUser = open.start.smallUser;
        request.gameName = open.start.gameName;
        request.pageGameId = open.start.gameId;
        request.gameType = open.start.gameType;
        request.gameMessage = open.start.gameMessage;
        request.loginText = open.start.loginText;
        request.cookieFolder = open.start.cookieFolder;
        request.extraCookies = open.start.extraCookies;
        return launchPageProcess(context, owner, request);
    };
}

// The time page's answer is reported to reportTo in the connection thread's time mode.
void StartServerTimeFetch(platform::Hwnd reportTo)
{
    push::CThreadConectServer::Launch(web::timePageAddress(), reportTo,
                                      push::CThreadConectServer::kModeTime);
}

void InstallPageProcessHooks()
{
    // The handler ignores its code and does nothing.
    base::IDlgBase::SetQuitHandler([](int) {});
}

} // namespace app
