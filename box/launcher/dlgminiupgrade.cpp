/*
 * Shows an upgrade dialog whose browser page drives the upgrade. Page requests arrive as task
 * messages to CTaskUpgrade, which calls Cancel, StartDownload, AnswerChangeLog or SkipThisVersion.
 * Download progress, completion and failure come back as custom messages. Most endings go through
 * EndLater: a timer fires OnTimer, which calls RequestClose with a cancelled, failed or downloaded
 * code. CanClose stops the timers, the download and the browser.
 */
#include "box/launcher/dlgminiupgrade.h"

#include "box/browser/browsergame.h"
#include "box/browser/browserids.h"
#include "box/browser/browserinterface.h"
#include "box/browser/cefbrowser.h"
#include "box/core/appcontext.h"
#include "box/dlg/dlgbutton.h"
#include "box/dlg/dlgids.h"
#include "box/dlg/pageview.h"
#include "box/launcher/pingback.h"

#include "platform/msg/timers.h"
#include "platform/msg/windowops.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>

using namespace Qt::StringLiterals;

namespace dlg {

using namespace base;

namespace {

Q_LOGGING_CATEGORY(lcUpgradeDialog, "korvath.launcher.upgrade", QtInfoMsg)

constexpr int kTemplateMiniUpgrade = 264;
constexpr int kWidth = 480;
constexpr int kHeight = 340;
constexpr int kCaptionIcon = 314;
constexpr int kCloseImage = 339;
constexpr int kCloseFrameWidth = 11;
constexpr int kPageMargin = 2;
constexpr int kLangUpdating = 22;
// Timer ids double as end reasons in OnTimer.
constexpr WParam kTimerCancel = 1280;
constexpr WParam kTimerFailed = 1281;
constexpr WParam kTimerDownloaded = 1282;
constexpr unsigned kCancelDelayMs = 100;
constexpr unsigned kResultDelayMs = 200;
constexpr UINT kMsgRunUpgrade = 2133; // task 1099: with 1, show the answer's page again

void sendEvent(const QString &event)
{
    launcher::SendPingback(app::AppContext::instance().settings(), false, event, QString());
}

} // namespace

CDlgMiniUpgrade::CDlgMiniUpgrade(MiniUpgradeSetup setup, bool inProcess)
    : IDlgBase(kTemplateMiniUpgrade, kWidth, kHeight, kCaptionIcon, -1, kDialogOuterFrame,
               kDialogInnerFrame, 0, -1, kPngCaptionStrip, 0, 0)
    , m_setup(std::move(setup))
    , m_inProcess(inProcess)
{
    // A forced upgrade joins the stacking service; an optional one stays out of it.
    if (m_setup.forced)
        SetStackKey(1, 3);
    else
        SetNotStacked(true);
    SetTitle(LanguageText(kLangUpdating));
    if (inProcess)
        m_browser = std::make_unique<CBrowserGame>();
    else
        m_browser = std::make_unique<ICefBrowser>();
    // The task registry owns the dialog's task and releases it with the dialog.
    new task::CTaskUpgrade(*this);
}

CDlgMiniUpgrade::~CDlgMiniUpgrade()
{
    if (m_browser)
        m_browser->destroy();
}

void CDlgMiniUpgrade::InitControls()
{
    MakeBitmapButton(this, kIdClose, kCloseImage, kCloseFrameWidth, true, LanguageText(kLangExit));
    m_browser->create(this, hwnd(), false, true);
    if (!m_inProcess)
        m_browser->navigate(u"about:blank"_s, true);
    m_browser->navigate(m_setup.pageAddress, true);
    m_initialised = true;
    const launcher::UpgradeAnswer &answer = m_setup.answer;
    // The downloader is called only when it exists and the answer names the url, file, type and
    // md5; otherwise m_download stays empty and StartDownload ends as failed.
    if (m_setup.downloader && !answer.url.isEmpty() && !answer.file.isEmpty()
        && !answer.type.isEmpty() && !answer.md5.isEmpty())
        m_download = m_setup.downloader(hwnd());
}

void CDlgMiniUpgrade::PlaceBrowser()
{
    PlacePageView(*this, m_browser.get(), QMargins(kPageMargin, 0, kPageMargin, kPageMargin));
}

void CDlgMiniUpgrade::OnInitDone()
{
    PlaceBrowser();
}

void CDlgMiniUpgrade::OnSizeChanged(int)
{
    if (m_initialised)
        PlaceBrowser();
}

void CDlgMiniUpgrade::EndLater(WParam timer)
{
    // A cancel ends after 100 ms, a failure or finished download after 200 ms.
    platform::setTimer(hwnd(), timer, timer == kTimerCancel ? kCancelDelayMs : kResultDelayMs);
}

void CDlgMiniUpgrade::Cancel()
{
    if (m_download && m_downloading)
        m_download->Cancel();
    EndLater(kTimerCancel);
}

void CDlgMiniUpgrade::StartDownload()
{
    // A repeated start request while downloading does nothing.
    if (m_downloading)
        return;
    if (!m_download) {
        // The answer named no installer to verify: nothing to download.
        qCInfo(lcUpgradeDialog) << "upgrade started without a complete answer";
        EndLater(kTimerFailed);
        return;
    }
    m_downloading = true;
    // The box gives way to the download; the dialog alone shows its progress.
    if (m_setup.mainWindow != 0)
        platform::windowOps::show(m_setup.mainWindow, platform::kSwHide);
    if (m_setup.mainView != 0)
        platform::windowOps::show(m_setup.mainView, platform::kSwHide);
    showWindow(platform::kSwShow);
    // The page shows its progress bar before the first percentage can reach it.
    if (m_browser)
        m_browser->answerPage(u"BeginUpdate"_s, u"{}"_s);
    m_download->SetReceiver(hwnd());
    m_clock.start();
    m_download->StartDownload();
}

void CDlgMiniUpgrade::AnswerChangeLog()
{
    const QString callback = app::AppContext::instance().callState().changeLogCallback;
    if (callback.isEmpty() || !m_browser)
        return;
    // A forced upgrade starts itself on the page's first change-log request by posting the OK task
    // message. The flag keeps later requests from starting it again.
    if (m_setup.forced && !m_autoStarted) {
        m_autoStarted = true;
        platform::postMessage(hwnd(), base::taskMessage(browser_ids::kTaskUpdateOk), 0, 0);
    }
    // The page receives {"version":…,"log":…} from the answer, in compact JSON.
    const QJsonObject log {{u"version"_s, m_setup.answer.newVersion},
                           {u"log"_s, m_setup.answer.changeLog}};
    m_browser->answerPage(callback,
                          QString::fromUtf8(QJsonDocument(log).toJson(QJsonDocument::Compact)));
}

void CDlgMiniUpgrade::SkipThisVersion()
{
    sendEvent(u"uptateignore"_s);
    // A failure to store is only logged; the dialog still cancels the download and closes as
    // cancelled.
    if (!launcher::storeSkippedVersion(m_setup.boxIniPath, m_setup.answer.newVersion))
        qCWarning(lcUpgradeDialog) << "the skipped version could not be stored";
    if (m_download && m_downloading)
        m_download->Cancel();
    RequestClose(kEndCancelled);
}

void CDlgMiniUpgrade::OnCommand(int controlId, int)
{
    if (controlId == kIdClose)
        Cancel();
}

void CDlgMiniUpgrade::OnTimer(WParam id)
{
    if (id != kTimerCancel && id != kTimerFailed && id != kTimerDownloaded)
        return;
    platform::killTimer(hwnd(), id);
    // Maps the timer to its end code; kTimerCancel falls through to kEndCancelled.
    RequestClose(id == kTimerDownloaded   ? kEndDownloaded
                     : id == kTimerFailed ? kEndFailed
                                          : kEndCancelled);
}

LResult CDlgMiniUpgrade::OnCustomMessage(platform::UINT id, WParam wParam, LParam lParam)
{
    // id is the task id of the window message.
    switch (base::taskMessage(id)) {
    case launcher::kMsgUpgradeProgress:
        if (m_browser)
            m_browser->answerPage(u"UpdateProgreass"_s, QString::number(int(lParam)));
        // The caption adds the speed and the time left to what the page shows.
        if (m_download) {
            const app::TransferProgress &p = m_download->Progress();
            SetTitle(
                LanguageText(kLangUpdating) + u" · "_s
                + app::transferText(int(lParam), p.done.load(), p.total.load(), m_clock.elapsed()));
            update();
        }
        break;
    case launcher::kMsgUpgradeDownloaded:
        m_downloading = false;
        EndLater(kTimerDownloaded);
        break;
    case launcher::kMsgUpgradeFailed:
        m_downloading = false;
        EndLater(kTimerFailed);
        break;
    case kMsgRunUpgrade:
        // Navigates only when wParam is 1 and the answer has a url.
        if (wParam == 1 && m_browser && !m_setup.answer.url.isEmpty()) {
            m_browser->navigate(m_setup.answer.url, true);
            update();
        }
        break;
    default:
        break;
    }
    // Every id, handled or not, returns 1.
    return 1;
}

LResult CDlgMiniUpgrade::OnCopyData(WParam wParam, const QString &text, Hwnd)
{
    return PageViewCopyData(m_browser.get(), wParam, text);
}

bool CDlgMiniUpgrade::CanClose()
{
    // Kills all three end timers, so none can fire after the close.
    for (const WParam timer : {kTimerCancel, kTimerFailed, kTimerDownloaded})
        platform::killTimer(hwnd(), timer);
    if (m_download && m_downloading)
        m_download->Cancel();
    if (m_browser) {
        m_browser->destroy();
        // Reset here, so the destructor finds no browser left to destroy.
        m_browser.reset();
    }
    return true;
}

} // namespace dlg

namespace task {

CTaskUpgrade::CTaskUpgrade(dlg::CDlgMiniUpgrade &dialog)
    : ITaskMessage(&dialog, base::browser_ids::kTaskUpdateCancel,
                   base::browser_ids::kTaskSkipThisVersion)
    , m_dialog(dialog)
{
    // Claims task ids from kTaskUpdateCancel to kTaskSkipThisVersion for this dialog.
    RegisterTaskRanges(base::browser_ids::kTaskUpdateCancel,
                       base::browser_ids::kTaskSkipThisVersion, 0, 0);
}

std::int32_t CTaskUpgrade::OnTaskMessage(base::UINT id, base::WParam, base::LParam)
{
    switch (id) {
    case base::browser_ids::kTaskUpdateCancel:
        m_dialog.Cancel();
        break;
    case base::browser_ids::kTaskUpdateOk:
        m_dialog.StartDownload();
        break;
    case base::browser_ids::kTaskGetUpdateChangeLog:
        m_dialog.AnswerChangeLog();
        break;
    case base::browser_ids::kTaskSkipThisVersion:
        m_dialog.SkipThisVersion();
        break;
    default:
        break;
    }
    // Ids within the range that no case handles are still answered 1.
    return 1;
}

} // namespace task
