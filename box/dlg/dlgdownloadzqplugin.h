#pragma once

#include "box/core/threadbase.h"
#include "box/dlg/dlgbase.h"
#include "box/task/clientedition.h"

#include <QElapsedTimer>
#include <QString>

#include <atomic>

namespace dlg {

using base::Hwnd;

// Downloads a client edition's installer and runs it, off the window's thread.
class DownloadPluginTread final : public base::thread_base
{
public:
    DownloadPluginTread(const QString &address, const QString &file);
    ~DownloadPluginTread() override;

    void Cancel() { m_cancel = true; }
    bool Finished() const { return m_finished.load(); }
    task::InstallEnd End() const { return m_end.load(); }
    const task::InstallProgress &Progress() const { return m_progress; }

protected:
    void Run() override;

private:
    QString m_address;
    QString m_file;
    std::atomic<bool> m_cancel {false};
    std::atomic<bool> m_finished {false};
    std::atomic<task::InstallEnd> m_end {task::InstallEnd::DownloadFailed};
    task::InstallProgress m_progress;
};

// The client edition's download dialog: the installer's host as its title, the progress as its
// text and a cancel button. Ends with 1 when the installer ran, else 2.
class CDlgDownLoadZqPlugin final : public base::IDlgBase
{
public:
    CDlgDownLoadZqPlugin(const QString &address, const QString &installerFile);
    ~CDlgDownLoadZqPlugin() override;

protected:
    void InitControls() override;
    void OnInitDone() override { }
    void OnSizeChanged(int) override { }
    bool CanClose() override;
    void OnCommand(int controlId, int notificationCode) override;
    base::LResult OnCustomMessage(platform::UINT, base::WParam, base::LParam) override { return 1; }
    base::LResult OnCopyData(base::WParam, const QString &, Hwnd) override { return 1; }
    void OnTimer(base::WParam id) override;
    void LayoutControls(int mode) override;

private:
    void ShowProgress();

    DownloadPluginTread m_worker;
    bool m_cancelled = false;
    QElapsedTimer m_clock;
};

// Runs the download dialog modally over owner; its end code (1: the installer ran).
int RunClientDownload(Hwnd owner, const QString &address, const QString &installerFile);

// The installer's host as the dialog shows it (punycode, with the port when one is given).
QString InstallerHost(const QString &address);

} // namespace dlg
