/*
 * Runs one process's self-upgrade in three stages. StartCheck builds the request from the settings
 * and starts the check, whose result hook posts one of three messages to the main window.
 * RunDialog then opens the upgrade dialog on the finished check's answer and, through Downloader,
 * creates a single download thread when first asked. A download the dialog reports as done is
 * checked again and arms the installer; RunInstallerIfArmed checks it once more and starts it
 * detached. The dialog and download read the check's decision, so they need Found to be true
 * first.
 */
#include "box/launcher/upgradeservice.h"

#include "box/core/appcontext.h"
#include "box/core/boxsettings.h"
#include "box/core/webaddresses.h"
#include "box/launcher/dlgminiupgrade.h"

#include "platform/msg/msg.h"
#include "platform/process.h"
#include "platform/sysinfo.h"

#include <QFile>
#include <QLoggingCategory>

using namespace Qt::StringLiterals;

namespace launcher {
namespace {

Q_LOGGING_CATEGORY(lcUpgradeService, "korvath.launcher.upgrade", QtInfoMsg)

constexpr platform::UINT kMsgOfferWhenReady = 2132; // task 1098
constexpr platform::UINT kMsgShowNow = 2133;        // task 1099
constexpr platform::UINT kMsgMarkOnly = 2134;       // task 1100

} // namespace

// Ends the download thread before the check thread whose answer it was made from.
UpgradeService::~UpgradeService()
{
    m_download.reset();
    m_check.reset();
}

bool UpgradeService::StartCheck(app::AppContext &context, platform::Hwnd mainWindow)
{
    // One check per service: a second call is refused, even after the first check has ended.
    if (m_check)
        return false;
    m_request = upgradeRequestFor(context.settings());
    // The hook runs on the check's thread, so it only posts to the main window and touches no
    // service state; OfferWhenReady always carries 1 as its first parameter.
    m_check = std::make_unique<LauncherUpgrade>(m_request, [mainWindow](const UpgradeDecision &d) {
        switch (d.action) {
        case UpgradeAction::OfferWhenReady:
            platform::postMessage(mainWindow, kMsgOfferWhenReady, 1, 0);
            break;
        case UpgradeAction::ShowDialog:
            platform::postMessage(mainWindow, kMsgShowNow, d.forced ? 1 : 0, 0);
            break;
        case UpgradeAction::MarkOnly:
            platform::postMessage(mainWindow, kMsgMarkOnly, 0, 0);
            break;
        case UpgradeAction::None:
            break;
        }
    });
    // Another process holds the marker, or this one did: the unused check is dropped, so m_check
    // stays empty and a later StartCheck may try again.
    if (!m_check->startOnce(context.instanceMarkers())) {
        m_check.reset();
        return false;
    }
    qCInfo(lcUpgradeService) << "checking for a newer box version";
    return true;
}

bool UpgradeService::Found() const
{
    // The decision stays action None while the check runs, and the running test keeps an
    // unfinished check from counting.
    return m_check && !m_check->IsRunning() && m_check->decision().answer.flag;
}

LauncherUpgradeDo *UpgradeService::Downloader(platform::Hwnd dialog)
{
    // Made once and reused: a dialog opened again gets the same thread and only becomes its new
    // receiver. It is reached only from RunDialog after Found, so m_check holds an answer.
    if (!m_download) {
        const UpgradeAnswer answer = m_check->decision().answer;
        m_download = std::make_unique<LauncherUpgradeDo>(answer.file, m_request.installerPath,
                                                         answer.md5, dialog);
        // A thread that fails to start is discarded, and the dialog gets nullptr.
        if (!m_download->Start()) {
            m_download.reset();
            return nullptr;
        }
    }
    m_download->SetReceiver(dialog);
    return m_download.get();
}

int UpgradeService::RunDialog(bool forced, platform::Hwnd mainWindow, platform::Hwnd view)
{
    if (!Found())
        return -1;
    app::AppContext &context = app::AppContext::instance();
    app::BoxSettings &settings = context.settings();
    dlg::MiniUpgradeSetup setup;
    setup.answer = m_check->decision().answer;
    setup.forced = forced;
    // The answer's own page when it names one, else the service's upgrade page (with the skip
    // button unless the upgrade is required).
    setup.pageAddress = setup.answer.url.isEmpty()
        ? app::web::upgradePageAddress(settings.language(), m_request.boxVersion, settings.gameId(),
                                       setup.answer.type == u"1"_s ? u"0"_s : u"1"_s)
        : setup.answer.url;
    setup.boxIniPath = m_request.boxIniPath;
    setup.mainWindow = mainWindow;
    setup.mainView = view;
    setup.downloader = [this](platform::Hwnd dialog) { return Downloader(dialog); };
    dlg::CDlgMiniUpgrade dialog(std::move(setup), !settings.chromiumAvailable());
    const int result = dialog.RunModal(view);
    // A dialog that reports a download is checked against the file itself: a file that fails the
    // answer's MD5 or size check is deleted and reported as a failure instead of arming the
    // installer.
    if (result == dlg::CDlgMiniUpgrade::kEndDownloaded) {
        m_runInstaller = checkInstaller(m_request.installerPath, m_check->decision().answer.md5)
            == InstallerCheck::Ok;
        if (!m_runInstaller) {
            QFile::remove(m_request.installerPath);
            return dlg::CDlgMiniUpgrade::kEndFailed;
        }
    }
    return result;
}

void UpgradeService::RunInstallerIfArmed()
{
    if (!m_runInstaller)
        return;
    // Disarmed first, so a second call never starts the installer again, whatever the checks below
    // decide.
    m_runInstaller = false;
    // Checked once more: the file sat in the box folder while the box closed.
    if (checkInstaller(m_request.installerPath, m_check->decision().answer.md5)
        != InstallerCheck::Ok) {
        qCWarning(lcUpgradeService) << "the installer changed after its download; not run";
        QFile::remove(m_request.installerPath);
        return;
    }
    // Started detached with "/S", so the installer keeps running after the box process exits.
    if (!platform::process::startProgramDetached(m_request.installerPath, {u"/S"_s}))
        qCWarning(lcUpgradeService) << "the installer did not start";
    else
        qCInfo(lcUpgradeService) << "installer started";
}

} // namespace launcher
