#pragma once

#include <QString>
#include <QStringList>

#include <atomic>
#include <optional>

// The client edition of a game: the program a page asks the box to start, or to install first.
// The page names the game and the program, so every name it gives is checked before it becomes
// part of a path, and nothing it gives ever reaches a shell.
namespace task {

// Whether name can stand as one file or folder name inside a folder of the box: not empty, not
// "." or "..", no "/" or "\\", no control character, and no leading "-" (a program would read
// it as a switch).
bool isSafeFileName(const QString &name);

// Where a game's client edition lives: its folder in the box folder and its program there.
struct ClientEditionPaths
{
    QString folder;
    QString program;
};

// The paths for the game id and the installer address the page gave (the program's file name
// is the part of the address after its first "="); nothing when either name is refused.
std::optional<ClientEditionPaths> clientEditionPaths(const QString &boxFolder,
                                                     const QString &gameId, const QString &address);

// The values the client program is started with.
struct ClientLaunch
{
    QString token;
    QString channel;
    QString gameId;
    QString version;
    QString language;
};

// The client program's arguments, one switch and its value in each.
QStringList clientArguments(const ClientLaunch &launch);

// Starts the installed client program in its folder; false when it did not start.
bool startClient(const ClientEditionPaths &paths, const QStringList &arguments);

// Whether the installer may be fetched from address: an http or https address with a host.
bool isInstallerAddress(const QString &address);

// Where the installer is kept while it runs.
QString installerFile(const ClientEditionPaths &paths);

// How far the installer's download and run have come, read by the download dialog.
struct InstallProgress
{
    std::atomic<int> percent {0};
    std::atomic<bool> settingUp {false};
    std::atomic<qint64> done {0};
    std::atomic<qint64> total {-1};
};

enum class InstallEnd {
    Installed,      // the installer downloaded whole and ran to its end
    Refused,        // the address is no http or https address
    DownloadFailed, // the download failed or was cancelled; nothing ran
    SetupFailed,    // the installer could not be started
};

// Downloads the installer at address into file (under a ".part" name until it is whole), then
// runs it with "/verysilent" and waits for it; the file is removed afterwards. Runs on a worker
// thread; cancel stops the download.
InstallEnd downloadAndInstall(const QString &address, const QString &file,
                              const std::atomic<bool> &cancel, InstallProgress &progress);

} // namespace task
