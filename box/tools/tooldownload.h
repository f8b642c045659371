#pragma once

#include "box/core/transferprogress.h"

#include "box/core/threadbase.h"

#include <QString>
#include <QStringList>

#include <atomic>
#include <chrono>
#include <functional>

// The companion tool's installer: its download, its run and its removal afterwards.
namespace tools {

// The companion tool's installer address on the publisher's web host.
QString toolDownloadAddress();

// The installer file: the box folder + the installer number + ".exe".
QString installerFile(const QString &boxFolder, int number);

// A fresh installer number.
int newInstallerNumber();

enum class DownloadEnd {
    Complete, // the whole installer is in the file
    Refused,  // the address is no http or https address; nothing was fetched
    Failed,   // the download failed or was cancelled; no file is left behind
};

// Downloads address into file through a partial file that is renamed over file only when the
// whole body arrived. percent follows the progress (0-100); detail, when given, also the bytes.
// Runs on a worker thread.
DownloadEnd downloadInstaller(const QString &address, const QString &file,
                              const std::atomic<bool> &cancel, std::atomic<int> &percent,
                              app::TransferProgress *detail = nullptr);

// The installer's arguments: silent and without a window, or silent with its window.
QStringList installerArguments(bool visible);

// Makes the installer executable and runs it with its arguments (never through a shell) until
// it ends; false when it did not start.
bool runInstaller(const QString &file, bool visible);

// Deletes file once window is gone: polls gone() once a second, then tries to delete the file
// while it exists, at most 10 times with pauses of 2, 4, 6 ... 20 seconds between the attempts.
// pause(duration) waits and returns false when the caller wants to stop. True when the file is
// gone at the end.
bool removeWhenDone(const QString &file, const std::function<bool()> &gone,
                    const std::function<bool(std::chrono::milliseconds)> &pause);

// A worker running one function; the function polls the given stop check.
class ToolThread final : public base::thread_base
{
public:
    using Body = std::function<void(const std::function<bool()> &stopRequested)>;
    explicit ToolThread(Body body);
    ~ToolThread() override;

    // Waits up to duration unless stopRequested() turns true; false when it did.
    static bool Pause(const std::function<bool()> &stopRequested,
                      std::chrono::milliseconds duration);

protected:
    void Run() override;

private:
    Body m_body;
};

} // namespace tools
