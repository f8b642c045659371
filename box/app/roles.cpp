#include "box/app/roles.h"

#include "box/app/boxhooks.h"
#include "box/app/iefeatures.h"
#include "box/app/taskbarpin.h"
#include "box/app/testhooks.h"
#include "box/browser/cefbrowser.h"
#include "box/core/appcontext.h"
#include "box/core/appids.h"
#include "box/core/applog.h"
#include "box/core/boxini.h"
#include "box/core/workerregistry.h"
#include "box/launcher/pagetask.h"
#include "box/launcher/pingback.h"
#include "box/launcher/upgradeservice.h"
#include "box/task/taskmessage.h"
#include "box/ui/dlgmainui.h"
#include "platform/folders.h"
#include "platform/ini.h"
#include "platform/library.h"
#include "platform/process.h"
#include "platform/sysinfo.h"
#include "platform/text.h"

#include <QApplication>
#include <QDate>
#include <QFileInfo>

#include <chrono>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace app {
namespace {

// The box ends with this code in every role.
constexpr int kExitCode = 1;
// The page process looks at its workers this often.
constexpr auto kWorkerSweepInterval = 2000ms;
// Events still on their way get this long before the process ends.
constexpr int kPendingEventsWaitMs = 8000;

bool isChromiumSubprocessType(const QString &type)
{
    return type == kCefTypeRenderer || type == kCefTypeGpu || type == kCefTypePlugin;
}

// Installer and uninstaller: one statistics event, then the install date.
void runPingbackOneShot(AppContext &context)
{
    CommandLine &cl = context.commandLine();
    BoxSettings &settings = context.settings();
    const QString event = cl.value(kSwPingback);
    const QString params = cl.hasPingbackV() ? cl.value(kSwPingbackV) : QString();
    launcher::SendPingback(settings, true, event, params);
    if (event == kEventUninstall) {
        platform::process::terminateByName(kIntroPlayer.toString());
        removeTaskbarPin();
    }
    const QDate today = QDate::currentDate();
    writeIni(settings.boxIniPath(), kKeyInstOkTime,
             QString::asprintf("%4d%02d%02d", today.year(), today.month(), today.day()));
}

// Installer: the folder of the shared record.
void runPathOneShot(AppContext &context)
{
    const QString folder = QFileInfo(BoxSettings::recordIniPath()).path();
    if (!platform::folders::makePath(folder))
        qCDebug(lcApp) << "cannot create" << folder;
    // The desktop keeps no association cache that a running box could refresh.
    if (context.settings().notifyShell())
        qCDebug(lcApp) << "file associations changed";
}

// A sub-process of the Chromium runtime: the wrapper library runs it.
void runChromiumSubprocess()
{
    base::ICefBrowser::RunSubprocess(platform::programHandle());
}

void runPageProcessBody(AppContext &context)
{
    const CommandLine &cl = context.commandLine();
    const int tabId = cl.tabId();
    auto task = std::make_unique<launcher::CPageTask>(tabId, cl.has(kSwCefCookiePath), 1);
    if (tabId != 1 && cl.value(kSwGameType) == kGameTypeMain)
        task->SetMainAccountPage(true);
    // A page that does not come up leaves the registry at the first sweep: the process ends.
    task->StartPage();
    // The feature keys are written while the page loads: nothing in this process reads them, and
    // the page is what the user waits for.
    writeIeFeatures(QFileInfo(platform::folders::executablePath()).fileName());
    WorkerRegistry &registry = WorkerRegistry::instance();
    registry.add(std::move(task));
    // The page windows run in this event loop; the process lives while one of them does.
    registry.waitUntilEmpty(kWorkerSweepInterval);
}

void runPageProcess(AppContext &context)
{
    InstallPageProcessHooks();
    // --COOKIES goes to the in-process engine's cookie store when the page window sets up its
    // browser.
    runPageProcessBody(context);
}

void writeSharedRecord(AppContext &context)
{
    BoxSettings &settings = context.settings();
    const QString record = BoxSettings::recordIniPath();
    const QString exe = platform::folders::executablePath();
    // One replacement of the file instead of one per key: each is synced to the disk, and the
    // home page's process waits for this.
    const auto result
        = platform::ini::write(record,
                               {{kKeyPlayerRunning.toString(), u"true"_s},
                                {kKeyPlayerPath.toString(), exe},
                                {kKeyLanguage.toString(), settings.language()},
                                {kKeyGameId.toString(), settings.gameId()},
                                {kKeyVersion.toString(), platform::sysinfo::boxVersion()},
                                {kKeyChannel.toString(), settings.channel()}});
    if (result != platform::ini::WriteResult::Ok)
        qCDebug(lcApp) << "ini write dropped:" << record;
    writeIni(settings.boxIniPath(), kKeyPlayerPath, exe);
}

void startIntroductionPlayer()
{
    const QString player = platform::folders::program() + u'/' + kIntroPlayer.toString();
    if (!QFileInfo::exists(player))
        return;
    platform::process::startProcess(platform::text::toAnsi(player), QByteArray(), false, true);
}

void runIntroduction(AppContext &context)
{
    BoxSettings &settings = context.settings();
    if (!settings.playIntroduction())
        return;
    const QString ini = settings.fixedBoxIniPath();
    const QString version = platform::sysinfo::boxVersion();
    if (readIni(ini, kKeyFirstWmv) != version) {
        writeIni(ini, kKeyFirstWmv, version);
        startIntroductionPlayer();
    } else if (context.commandLine().has(kSwFromSetup)) {
        startIntroductionPlayer();
    }
}

void runMainProcessBody(AppContext &context)
{
    InstanceMarkers &markers = context.instanceMarkers();
    // A second main process opens the same marker and runs on its own.
    markers.mainUi = platform::NamedMutex::create(kMutexMainUi.toString());
    launcher::UpgradeService upgrade;
    ui::UiHooks &hooks = ui::uiHooks();
    hooks.startUpgradeCheck = [&upgrade, &context](platform::Hwnd mainWindow) {
        upgrade.StartCheck(context, mainWindow);
    };
    hooks.upgradeFound = [&upgrade] { return upgrade.Found(); };
    hooks.runUpgrade = [&upgrade](bool forced, platform::Hwnd mainWindow, platform::Hwnd view) {
        return upgrade.RunDialog(forced, mainWindow, view);
    };
    {
        ui::CDlgMainUI mainWindow(context);
        if (mainWindow.Create()) {
            mainWindow.show();
            // Ends when the main window closes (its close ends the loop).
            QApplication::exec();
        } else {
            qCWarning(lcApp) << "the main window could not be created";
        }
    }
    hooks.startUpgradeCheck = nullptr;
    hooks.upgradeFound = nullptr;
    hooks.runUpgrade = nullptr;
    markers.release();
    // A downloaded upgrade replaces this program: its installer starts as the box ends.
    upgrade.RunInstallerIfArmed();
}

void runMainProcess(AppContext &context)
{
    writeSharedRecord(context);
    runIntroduction(context);
    launcher::SendPingback(context.settings(), false, kEventStart.toString(), QString());
    StartServerTimeFetch(0);
    runMainProcessBody(context);
}

void shutDown()
{
    if (!launcher::WaitForPendingPingbacks(kPendingEventsWaitMs))
        qCDebug(lcApp) << "statistics events still pending at exit";
    if (base::ICefBrowser::libraryLoaded())
        base::ICefBrowser::ShutdownLibrary();
    base::ReleaseAllTasks();
}

// The roles past the one-shots and the Chromium sub-process show windows and pages.
bool isWindowRole(const CommandLine &cl)
{
    return !cl.hasPingback() && !cl.hasCreatePathReg()
        && (cl.switches().isEmpty() || cl.hasGamePage()
            || !isChromiumSubprocessType(cl.value(kSwType)));
}

} // namespace

bool roleShowsWindows(const QStringList &arguments)
{
    CommandLine cl;
    cl.parse(arguments);
    return isWindowRole(cl);
}

int runBox(AppContext &context, const QStringList &arguments)
{
    context.registeredMessages().registerAll();
    BoxSettings &settings = context.settings();
    CommandLine &cl = context.commandLine();
    settings.load();
    cl.parse(arguments, [&settings](const QString &name, const QString &value) {
        settings.applySwitch(name, value);
    });
    settings.finishCommandLine();
    dumpCommandLine(cl);
    applyTestSwitches();
    context.language().load(cl.hasLg() ? cl.value(kSwLg) : settings.language());

    if (cl.hasPingback()) {
        runPingbackOneShot(context);
        return kExitCode;
    }
    if (cl.hasCreatePathReg()) {
        runPathOneShot(context);
        return kExitCode;
    }
    if (!cl.switches().isEmpty() && !cl.hasGamePage()
        && isChromiumSubprocessType(cl.value(kSwType))) {
        runChromiumSubprocess();
        return kExitCode;
    }
    InstallBoxHooks();
    if (cl.hasGamePage())
        runPageProcess(context);
    else
        runMainProcess(context);
    shutDown();
    return kExitCode;
}

} // namespace app
