#pragma once

#include "box/core/threadbase.h"
#include "box/core/transferprogress.h"

#include "platform/msg/msg.h"
#include "platform/msg/threadqueue.h"

#include <QString>

#include <atomic>
#include <functional>
#include <mutex>
#include <optional>

namespace app {
class BoxSettings;
struct InstanceMarkers;
} // namespace app

namespace launcher {

// The update service's answer. Missing values are empty or false.
struct UpgradeAnswer
{
    QString url;  // the page the upgrade dialog shows
    QString file; // the new installer
    QString type;
    QString md5;
    QString newVersion;
    QString changeLog;
    bool flag = false;   // an upgrade exists
    bool update = false; // offer it right away
};

// The answer with every space outside its text values removed, cut to its first "{" and last
// "}"; nothing when it holds no such pair.
std::optional<QString> cleanUpgradeAnswer(const QString &text);

// The cleaned answer read as a JSON object; nothing when it is no object or names an address
// that is not http or https.
std::optional<UpgradeAnswer> parseUpgradeAnswer(const QString &text);

// The box ini values the check compares with.
struct UpgradeIniValues
{
    QString skipVersion; // "boxupdateskipversion"
    QString setVersion;  // "boxupdatesetversion"
};

UpgradeIniValues readUpgradeIni(const QString &boxIniPath);
// Remembers that the player skipped version, so the same answer offers nothing again.
bool storeSkippedVersion(const QString &boxIniPath, const QString &version);

enum class UpgradeAction {
    None,           // nothing to show
    ShowDialog,     // task 1099: the upgrade dialog at once
    OfferWhenReady, // task 1098: the dialog once the main window is ready
    MarkOnly,       // task 1100: the "new" mark of the main menu
};

struct UpgradeDecision
{
    UpgradeAction action = UpgradeAction::None;
    // The first parameter of the task: the dialog is forced (kept above the game windows).
    bool forced = false;
    UpgradeAnswer answer;
};

// What the answer asks the box to show, for this box version and type and these ini values.
UpgradeDecision decideUpgrade(const QString &answerText, const QString &boxVersion, int boxType,
                              const UpgradeIniValues &ini);

// "mutex_updata_i_run_login": true when this call took it for the process, so the caller runs the
// one check of all box processes; false when this or another process holds it already.
bool claimUpgradeCheck(app::InstanceMarkers &markers);

// What one check needs from the settings, taken on the caller's thread.
struct UpgradeRequest
{
    QString address; // the upgrade answer's address
    QString boxVersion;
    int boxType = 0;
    QString boxIniPath;
    QString installerPath; // a left-over installer here is deleted before the check
};

UpgradeRequest upgradeRequestFor(const app::BoxSettings &settings);
// The box folder + the settings title + "_update.exe".
QString upgradeInstallerPath(const app::BoxSettings &settings);

// The update check: fetches the answer on its own thread, decides, and hands the decision to
// the result hook on that thread. One per process.
class LauncherUpgrade final : public base::thread_base
{
public:
    using ResultHook = std::function<void(const UpgradeDecision &)>;

    LauncherUpgrade(UpgradeRequest request, ResultHook onResult);
    ~LauncherUpgrade() override;

    // Starts the check when this process claims the upgrade marker; true when it started.
    bool startOnce(app::InstanceMarkers &markers);

    // The last decision (action None until a check has ended).
    UpgradeDecision decision() const;

protected:
    void Run() override;

private:
    const UpgradeRequest m_request;
    const ResultHook m_onResult;
    mutable std::mutex m_mutex;
    UpgradeDecision m_decision;
};

// The installer download's thread messages and the messages it posts to the upgrade dialog.
constexpr platform::UINT kThreadStartDownload = 1135;
constexpr platform::UINT kThreadEndDownload = 1136;
constexpr platform::UINT kMsgUpgradeProgress = 2168;   // lParam: the percentage
constexpr platform::UINT kMsgUpgradeDownloaded = 2171; // the installer is there and verified
constexpr platform::UINT kMsgUpgradeFailed = 2172;

// A smaller installer is an error page or a cut transfer, not an installer.
constexpr qint64 kInstallerMinimumSize = 3072;

enum class InstallerCheck {
    Ok,
    Missing,
    TooSmall,
    Md5Mismatch, // also when the answer named no MD5: nothing unverified runs
};

// Whether the file at path is the installer the answer promised: at least 3072 bytes, with the
// MD5 (hexadecimal, either case) the answer gave.
InstallerCheck checkInstaller(const QString &path, const QString &md5);

// Downloads the installer to path (through a partial file renamed when complete; http and https
// only), posting kMsgUpgradeProgress with the percentage to progressWindow as it goes, then
// verifies it and makes it executable for its owner. True when a verified installer is at path;
// otherwise nothing is left there.
bool downloadInstaller(const QString &address, const QString &path, const QString &md5,
                       platform::Hwnd progressWindow, const std::atomic<bool> *cancel,
                       app::TransferProgress *detail = nullptr);

// The installer download: a thread with a message queue. kThreadStartDownload downloads once and
// reports kMsgUpgradeDownloaded or kMsgUpgradeFailed to the receiver, then the thread ends;
// kThreadEndDownload ends it too.
class LauncherUpgradeDo final : public base::thread_base
{
public:
    LauncherUpgradeDo(QString address, QString installerPath, QString md5, platform::Hwnd receiver);
    ~LauncherUpgradeDo() override;

    void SetReceiver(platform::Hwnd receiver) { m_receiver = receiver; }
    // The running download's bytes, for the window that shows it.
    const app::TransferProgress &Progress() const { return m_progress; }
    // Clears the cancel flag and asks the thread to download.
    void StartDownload();
    // Stops a running download (it then reports a failure) or ends the waiting thread.
    void Cancel();

protected:
    void Run() override;

private:
    const QString m_address;
    const QString m_installerPath;
    const QString m_md5;
    std::atomic<platform::Hwnd> m_receiver;
    std::atomic<bool> m_cancel {false};
    app::TransferProgress m_progress;
    platform::ThreadQueue m_queue;
};

} // namespace launcher
