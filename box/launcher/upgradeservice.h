#pragma once

#include "box/launcher/upgrade.h"

#include "platform/msg/msg.h"

#include <memory>
#include <mutex>

namespace app {
class AppContext;
}

namespace launcher {

// The box's self-upgrade in one process: the one check of all box processes, the upgrade dialog
// with its installer download, and the installer run when the process ends.
class UpgradeService final
{
public:
    UpgradeService() = default;
    ~UpgradeService();
    UpgradeService(const UpgradeService &) = delete;
    UpgradeService &operator=(const UpgradeService &) = delete;

    // Starts the check when this process claims "mutex_updata_i_run_login"; its result reaches
    // mainWindow as task 1098 (offer when ready), 1099 (show now) or 1100 (mark only), the first
    // parameter 1 when the dialog is forced. False when another process checks or this one did.
    bool StartCheck(app::AppContext &context, platform::Hwnd mainWindow);

    // The check found a newer version.
    bool Found() const;

    // Runs the upgrade dialog modally over view and returns its end code: 1 downloaded (the
    // installer then runs when the process ends), 2 cancelled or skipped, 3 failed; -1 when the
    // check has found nothing to offer.
    int RunDialog(bool forced, platform::Hwnd mainWindow, platform::Hwnd view);

    // True when a verified installer waits for the process end.
    bool InstallerArmed() const { return m_runInstaller; }
    // Starts the armed installer with "/S" in a session of its own, so it outlives the box.
    void RunInstallerIfArmed();

private:
    LauncherUpgradeDo *Downloader(platform::Hwnd dialog);

    UpgradeRequest m_request;
    std::unique_ptr<LauncherUpgrade> m_check;
    std::unique_ptr<LauncherUpgradeDo> m_download;
    bool m_runInstaller = false;
};

} // namespace launcher
