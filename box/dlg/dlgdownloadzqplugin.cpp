/*
 * Downloads and runs a client edition's installer while a modal dialog shows its progress. The
 * worker fills shared progress counters that the dialog reads on a 500 ms tick and turns into
 * background text. Once the worker has finished or stopped, a 100 ms end timer waits for it and
 * closes the dialog with 1 when the install succeeded, else 2. Cancelling only raises a flag, and
 * the dialog refuses to close until the worker is done.
 */
#include "box/dlg/dlgdownloadzqplugin.h"

#include "box/core/transferprogress.h"
#include "box/dlg/dlgbutton.h"
#include "box/dlg/dlglog.h"
#include "box/dlg/resources.h"

#include "platform/msg/timers.h"
#include "platform/msg/windowops.h"

#include <QUrl>

using namespace Qt::StringLiterals;

namespace dlg {

using namespace base;

namespace {

constexpr int kTemplateDownload = 249;
constexpr int kWidth = 312;
constexpr int kHeight = 168;
constexpr int kButtonFrameWidth = 64;
constexpr WParam kTimerTick = 1;
constexpr unsigned kTickMs = 500;
constexpr WParam kTimerEnd = 2;
constexpr unsigned kEndDelayMs = 100;
constexpr int kEndInstalled = 1;
constexpr int kEndNotInstalled = 2;

} // namespace

// ---- DownloadPluginTread ------------------------------------------------------------------------

DownloadPluginTread::DownloadPluginTread(const QString &address, const QString &file)
    : m_address(address)
    , m_file(file)
{
}

DownloadPluginTread::~DownloadPluginTread()
{
    // The cancel flag is raised before Terminate so that a download still in progress is asked to
    // stop.
    m_cancel = true;
    Terminate();
}

void DownloadPluginTread::Run()
{
    // The end value is stored before the finished flag, so a reader that sees Finished true also
    // reads the final End.
    m_end = task::downloadAndInstall(m_address, m_file, m_cancel, m_progress);
    m_finished = true;
}

// ---- CDlgDownLoadZqPlugin -----------------------------------------------------------------------

QString InstallerHost(const QString &address)
{
    const QUrl url(address);
    QString host = url.host(QUrl::FullyEncoded);
    // QUrl::port gives -1 when the address has no port, so ":port" is appended only when one is
    // given.
    if (url.port() > 0)
        host += u':' + QString::number(url.port());
    return host;
}

CDlgDownLoadZqPlugin::CDlgDownLoadZqPlugin(const QString &address, const QString &installerFile)
    : IDlgBase(kTemplateDownload, kWidth, kHeight, -1, -1, kDialogOuterFrame, kDialogInnerFrame, 0,
               -1, kPngCaptionStrip, 0, 1)
    , m_worker(address, installerFile)
{
    SetStackKey(3, 1);
    SetStackOnClose(true);
    // The player sees where the program comes from before anything of it runs.
    SetTitle(InstallerHost(address));
}

CDlgDownLoadZqPlugin::~CDlgDownLoadZqPlugin() = default;

void CDlgDownLoadZqPlugin::InitControls()
{
    MakeBitmapButton(this, kIdCancel, kPngTipCancel, kButtonFrameWidth, true, QString(),
                     LanguageText(kLangCancel));
    m_clock.start();
    ShowProgress();
    // On a failed start the end timer still fires and closes the dialog with 2, so the close does
    // not happen inside InitControls.
    if (!m_worker.Start()) {
        qCWarning(lcDialog) << "the installer download did not start";
        platform::setTimer(hwnd(), kTimerEnd, kEndDelayMs);
        return;
    }
    platform::setTimer(hwnd(), kTimerTick, kTickMs);
}

void CDlgDownLoadZqPlugin::ShowProgress()
{
    const task::InstallProgress &progress = m_worker.Progress();
    if (progress.settingUp)
        SetBackgroundText(u"Setup..."_s);
    else
        SetBackgroundText(u"Loading "_s
                          + app::transferText(progress.percent.load(), progress.done.load(),
                                              progress.total.load(), m_clock.elapsed()));
    // An installer that runs cannot be stopped halfway.
    if (QWidget *cancel = GetDlgItem(kIdCancel))
        cancel->setEnabled(!progress.settingUp && !m_cancelled);
    update();
}

void CDlgDownLoadZqPlugin::OnTimer(WParam id)
{
    if (id == kTimerTick) {
        ShowProgress();
        // A thread that stopped without setting the finished flag also ends the dialog, so a
        // failed worker does not leave the tick running forever.
        if (m_worker.Finished() || !m_worker.IsRunning()) {
            platform::killTimer(hwnd(), kTimerTick);
            platform::setTimer(hwnd(), kTimerEnd, kEndDelayMs);
        }
    } else if (id == kTimerEnd) {
        platform::killTimer(hwnd(), kTimerEnd);
        // Waiting for the thread guarantees that it has finished before its result is read. A
        // worker that never finished counts as not installed.
        m_worker.Wait();
        const bool installed = m_worker.Finished() && m_worker.End() == task::InstallEnd::Installed;
        RequestClose(installed ? kEndInstalled : kEndNotInstalled);
    }
}

void CDlgDownLoadZqPlugin::OnCommand(int controlId, int)
{
    if (controlId != kIdCancel && controlId != kIdClose)
        return;
    // A running installer cannot be cancelled, so both buttons are ignored during setup.
    if (m_worker.Progress().settingUp)
        return;
    // The worker notices at its next piece; the tick then ends the dialog.
    m_cancelled = true;
    m_worker.Cancel();
    ShowProgress();
}

bool CDlgDownLoadZqPlugin::CanClose()
{
    // The close is refused while the worker runs; the tick then sees the thread stop and closes
    // the dialog through the end timer.
    if (m_worker.IsRunning() && !m_worker.Finished()) {
        if (!m_worker.Progress().settingUp) {
            m_cancelled = true;
            m_worker.Cancel();
        }
        return false;
    }
    platform::killTimer(hwnd(), kTimerTick);
    platform::killTimer(hwnd(), kTimerEnd);
    // The parent is enabled again here, since the dialog's close does not wait for the modal run
    // to restore it.
    platform::windowOps::enable(Parent(), true);
    return true;
}

void CDlgDownLoadZqPlugin::LayoutControls(int mode)
{
    IDlgBase::LayoutControls(mode);
    AddAnchor(kIdCancel, 226, 126, 60, 30, kAnchorEveryMode);
}

int RunClientDownload(Hwnd owner, const QString &address, const QString &installerFile)
{
    CDlgDownLoadZqPlugin dialog(address, installerFile);
    const int result = dialog.RunModal(owner);
    // Every code other than 1 becomes 2, including the -1 returned when the dialog could not be
    // created.
    return result == kEndInstalled ? kEndInstalled : kEndNotInstalled;
}

} // namespace dlg
