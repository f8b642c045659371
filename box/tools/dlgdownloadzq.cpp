/*
 * Downloads an installer from address into a numbered file in the box folder on a ToolThread,
 * while a 200 ms timer shows its progress. The thread and the dialog share atomics: percent, bytes
 * done and total, the ended and downloaded flags, and the cancel flag the download reads. Once the
 * download ends, the tick either closes the dialog as not installed or posts kTaskInstall to this
 * window, which reaches the tool task registered in the constructor. StartInstall runs the
 * installer on a second thread that posts kTaskInstallDone, and StartCleanUp removes the file once
 * a given window is gone.
 */
#include "box/tools/dlgdownloadzq.h"

#include "box/tools/taskzqdoctorspeed.h"
#include "box/tools/toolids.h"
#include "box/tools/toolslog.h"

#include "box/core/appcontext.h"
#include "box/dlg/dlgbutton.h"
#include "box/dlg/dlgdownloadzqplugin.h"
#include "box/dlg/dlgids.h"
#include "box/task/taskowner.h"

#include "platform/msg/timers.h"
#include "platform/msg/windowops.h"

#include <QFile>

using namespace Qt::StringLiterals;

namespace dlg {

using namespace base;

namespace {

constexpr int kTemplateDownload = 249;
constexpr int kWidth = 312;
constexpr int kHeight = 168;
constexpr int kButtonFrameWidth = 64;
constexpr WParam kTimerTick = 1;
constexpr unsigned kTickMs = 200;
constexpr int kEndInstalled = 1;
constexpr int kEndNotInstalled = 2;

// Handle of the most recently initialized dialog; 0 when none is open.
Hwnd g_current = 0;

} // namespace

CDlgDownLoadZq::CDlgDownLoadZq(int code, const QString &address, const QString &boxFolder)
    : IDlgBase(kTemplateDownload, kWidth, kHeight, -1, -1, kDialogOuterFrame, kDialogInnerFrame, 0,
               -1, kPngCaptionStrip, 0, 1)
    , m_code(code)
    , m_address(address)
    , m_number(tools::newInstallerNumber())
    , m_file(tools::installerFile(boxFolder, m_number))
{
    SetStackKey(3, 1);
    SetStackOnClose(true);
    // The player sees where the program comes from before anything of it runs.
    SetTitle(InstallerHost(address));
    (new task::CTaskZq_Doctor_Speed(this, task::CTaskZq_Doctor_Speed::Role::DownloadDialog))
        ->RegisterTaskRanges(tools::kFirstToolTask, tools::kLastToolTask, 0, 0);
}

CDlgDownLoadZq::~CDlgDownLoadZq()
{
    // Cancel is raised before the joins so the download stops at its next piece and its reset can
    // return.
    m_cancel = true;
    // The threads post to this window; they end before it does.
    m_download.reset();
    m_install.reset();
    m_cleanUp.reset();
    // The entry is cleared only if it is still this dialog's, so a later dialog keeps its own.
    if (g_current == hwnd())
        g_current = 0;
}

Hwnd CDlgDownLoadZq::Current()
{
    return g_current;
}

void CDlgDownLoadZq::Statistic(const QString &event)
{
    if (task::taskHooks().statistics)
        task::taskHooks().statistics(app::AppContext::instance(), event, QString());
}

void CDlgDownLoadZq::InitControls()
{
    // Set here, not in the constructor, because the window handle exists only now.
    g_current = hwnd();
    MakeBitmapButton(this, kIdCancel, kPngTipCancel, kButtonFrameWidth, true, QString(),
                     LanguageText(kLangCancel));
    Statistic(u"dwzq"_s);
    Statistic(u"ddown"_s);
    // The thread ends before the dialog's members do (the destructor joins it).
    m_download = std::make_unique<tools::ToolThread>([this](const auto &) {
        const tools::DownloadEnd end
            = tools::downloadInstaller(m_address, m_file, m_cancel, m_percent, &m_transfer);
        // m_downloaded is written before m_downloadEnded, so the tick that sees the end also sees
        // the result after Wait.
        m_downloaded = end == tools::DownloadEnd::Complete;
        m_downloadEnded = true;
    });
    m_clock.start();
    // A thread that fails to start counts as an ended, failed download; the next tick closes the
    // dialog as not installed.
    if (!m_download->Start())
        m_downloadEnded = true;
    ShowProgress();
    platform::setTimer(hwnd(), kTimerTick, kTickMs);
}

void CDlgDownLoadZq::ShowProgress()
{
    // While installing there is no byte count to show, and the cancel button is disabled.
    if (m_installing)
        SetBackgroundText(u"Setup..."_s);
    else
        SetBackgroundText(app::transferText(m_percent.load(), m_transfer.done.load(),
                                            m_transfer.total.load(), m_clock.elapsed()));
    if (QWidget *cancel = GetDlgItem(kIdCancel))
        cancel->setEnabled(!m_installing);
    update();
}

void CDlgDownLoadZq::OnTimer(WParam id)
{
    if (id != kTimerTick)
        return;
    ShowProgress();
    // Every tick refreshes the display; only a finished download with no install under way goes
    // on.
    if (m_installing || !m_downloadEnded.load())
        return;
    platform::killTimer(hwnd(), kTimerTick);
    if (m_download)
        m_download->Wait();
    if (!m_downloaded.load()) {
        Statistic(u"dwzqfalse"_s);
        m_finished = true;
        RequestClose(kEndNotInstalled);
        return;
    }
    Statistic(u"ddownsuccess"_s);
    // wParam carries this window's handle and lParam the installer number.
    platform::postMessage(hwnd(), base::taskMessage(tools::kTaskInstall), WParam(hwnd()),
                          LParam(m_number));
}

void CDlgDownLoadZq::BringBack(int code)
{
    m_code = code;
    show();
    raise();
}

void CDlgDownLoadZq::StartInstall(int number, bool visible)
{
    // A second call while an install runs is ignored.
    if (m_installing)
        return;
    m_number = number;
    m_installing = true;
    ShowProgress();
    const Hwnd self = hwnd();
    const QString file = m_file;
    // The thread captures the handle and a copy of the path rather than this, and posts only while
    // the window still exists.
    m_install = std::make_unique<tools::ToolThread>([self, file, visible](const auto &) {
        tools::runInstaller(file, visible);
        if (platform::windowOps::exists(self))
            platform::postMessage(self, base::taskMessage(tools::kTaskInstallDone), 0, 0);
    });
    if (!m_install->Start()) {
        m_installing = false;
        Finish();
    }
}

void CDlgDownLoadZq::StartCleanUp(Hwnd window, int number)
{
    m_number = number;
    // A clean-up already running keeps running, though the number is still updated.
    if (m_cleanUp && m_cleanUp->IsRunning())
        return;
    const QString file = m_file;
    m_cleanUp = std::make_unique<tools::ToolThread>([window, file](const auto &stopRequested) {
        tools::removeWhenDone(
            file, [window] { return !platform::windowOps::exists(window); },
            [&stopRequested](std::chrono::milliseconds pause) {
                return tools::ToolThread::Pause(stopRequested, pause);
            });
    });
    m_cleanUp->Start();
}

void CDlgDownLoadZq::Finish()
{
    // m_finished is what lets CanClose accept the close that follows.
    m_finished = true;
    m_installing = false;
    RequestClose(kEndInstalled);
}

void CDlgDownLoadZq::OnCommand(int controlId, int)
{
    if (controlId != kIdCancel && controlId != kIdClose)
        return;
    // Cancel is ignored during an install, which cannot be stopped.
    if (m_installing)
        return;
    m_cancel = true;
    // The download notices at its next piece; the tick then ends the dialog.
}

bool CDlgDownLoadZq::CanClose()
{
    // An unfinished close raises cancel and refuses; the download then ends as not complete, and
    // the tick closes the dialog with kEndNotInstalled.
    if (!m_finished) {
        if (!m_installing)
            m_cancel = true;
        return false;
    }
    platform::killTimer(hwnd(), kTimerTick);
    platform::windowOps::enable(Parent(), true);
    if (g_current == hwnd())
        g_current = 0;
    return true;
}

void CDlgDownLoadZq::LayoutControls(int mode)
{
    IDlgBase::LayoutControls(mode);
    // The cancel button's 60 by 30 box ends at x 286, 26 inside the 312-wide dialog.
    AddAnchor(kIdCancel, 226, 126, 60, 30, kAnchorEveryMode);
}

} // namespace dlg
