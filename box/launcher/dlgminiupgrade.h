#pragma once

#include "box/dlg/dlgbase.h"
#include "box/launcher/upgrade.h"
#include "box/task/taskmessage.h"

#include <QElapsedTimer>
#include <QString>

#include <functional>
#include <memory>

namespace base {
class IBrowserVirtrulBase;
}

namespace dlg {

using base::Hwnd;

// What the upgrade dialog needs from the check and from the main window.
struct MiniUpgradeSetup
{
    launcher::UpgradeAnswer answer;
    // Kept above the game windows (stacking layer 1, level 3), and started by itself once the
    // page asks for the change log.
    bool forced = false;
    QString pageAddress;
    QString boxIniPath; // where a skipped version is remembered
    Hwnd mainWindow = 0;
    Hwnd mainView = 0;
    // The installer download, created once per process, reporting to the dialog given.
    std::function<launcher::LauncherUpgradeDo *(Hwnd dialog)> downloader;
};

// The upgrade offer: the update service's page with the change log, and the installer download
// behind its start button. Ends with 1 (installer downloaded and verified), 2 (cancelled or
// skipped) or 3 (download failed).
class CDlgMiniUpgrade final : public base::IDlgBase
{
public:
    enum EndCode { kEndDownloaded = 1, kEndCancelled = 2, kEndFailed = 3 };

    CDlgMiniUpgrade(MiniUpgradeSetup setup, bool inProcess);
    ~CDlgMiniUpgrade() override;

    base::IBrowserVirtrulBase *Browser() const { return m_browser.get(); }

    // The page's calls.
    void Cancel();
    void StartDownload();
    void AnswerChangeLog();
    void SkipThisVersion();

protected:
    void InitControls() override;
    void OnInitDone() override;
    void OnSizeChanged(int sizeType) override;
    void OnCommand(int controlId, int notificationCode) override;
    bool CanClose() override;
    base::LResult OnCustomMessage(platform::UINT id, base::WParam wParam,
                                  base::LParam lParam) override;
    base::LResult OnCopyData(base::WParam wParam, const QString &text, Hwnd sender) override;
    void OnTimer(base::WParam id) override;

private:
    void PlaceBrowser();
    void EndLater(base::WParam timer);

    MiniUpgradeSetup m_setup;
    bool m_inProcess;
    std::unique_ptr<base::IBrowserVirtrulBase> m_browser;
    launcher::LauncherUpgradeDo *m_download = nullptr;
    bool m_downloading = false;
    QElapsedTimer m_clock;
    bool m_autoStarted = false;
    bool m_initialised = false;
};

} // namespace dlg

namespace task {

// The upgrade page's calls (UpdateCancel, UpdateOk, WINIE_GetUpdateChangeLog,
// WINIE_SkipThisVersion) in the upgrade dialog.
class CTaskUpgrade final : public base::ITaskMessage
{
public:
    explicit CTaskUpgrade(dlg::CDlgMiniUpgrade &dialog);

    std::int32_t OnTaskMessage(base::UINT id, base::WParam wParam, base::LParam lParam) override;

private:
    dlg::CDlgMiniUpgrade &m_dialog;
};

} // namespace task
