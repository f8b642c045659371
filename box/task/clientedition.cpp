/*
 * Builds the folder, program path and arguments for starting a game's client edition from the box
 * folder, and downloads and silently runs its installer. clientEditionPaths checks the game id and
 * the program name taken from the address, so neither can leave the game folder. startClient then
 * runs that program in its folder with the arguments from clientArguments. downloadAndInstall
 * writes the download to the given file, reports into a shared InstallProgress, runs the file,
 * then removes it.
 */
#include "box/task/clientedition.h"

#include "platform/http.h"
#include "platform/process.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QUrl>

#include <chrono>

Q_LOGGING_CATEGORY(lcClient, "korvath.games.client", QtInfoMsg)

using namespace Qt::StringLiterals;

namespace task {
namespace {

// A silent installer that has not finished in this time is taken as hung.
constexpr std::chrono::minutes kSetupTime {30};
const QString kInstallerName = u"setup.exe"_s;

// True for C0 controls (below 0x20) and for DEL through the C1 range (0x7F to 0x9F); other
// characters, non-ASCII letters included, pass.
bool hasControlCharacter(const QString &text)
{
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u < 0x20 || (u >= 0x7F && u <= 0x9F))
            return true;
    }
    return false;
}

} // namespace

// Refuses an empty name, "." and "..", any slash or backslash, a leading '-' that could read as an
// option, and control characters; "../x" fails on its '/'.
bool isSafeFileName(const QString &name)
{
    return !name.isEmpty() && name != u"."_s && name != u".."_s && !name.contains(u'/')
        && !name.contains(u'\\') && !name.startsWith(u'-') && !hasControlCharacter(name);
}

std::optional<ClientEditionPaths> clientEditionPaths(const QString &boxFolder,
                                                     const QString &gameId, const QString &address)
{
    if (!isSafeFileName(gameId)) {
        qCWarning(lcClient) << "refused a client edition with the game id" << gameId;
        return std::nullopt;
    }
    // The name is the text after the first '='; an address without '=' gives an empty name, which
    // is refused. "a?exe=client.exe" gives "client.exe".
    const qsizetype equals = address.indexOf(u'=');
    const QString name = equals < 0 ? QString() : address.mid(equals + 1);
    if (!isSafeFileName(name)) {
        qCWarning(lcClient) << "refused a client edition with the program name" << name;
        return std::nullopt;
    }
    ClientEditionPaths paths;
    paths.folder = boxFolder + u'/' + gameId;
    paths.program = paths.folder + u'/' + name;
    return paths;
}

QStringList clientArguments(const ClientLaunch &launch)
{
    return {u"--token="_s + launch.token, u"--channel="_s + launch.channel,
            u"--fromgame="_s + launch.gameId, u"--version="_s + launch.version,
            u"--lg="_s + launch.language};
}

bool startClient(const ClientEditionPaths &paths, const QStringList &arguments)
{
    std::int64_t pid = 0;
    if (!platform::process::startProgramInFolder(paths.program, arguments, paths.folder, &pid)) {
        qCWarning(lcClient) << "the client program did not start:" << paths.program;
        return false;
    }
    qCInfo(lcClient) << "started the client program" << paths.program << "as" << pid;
    return true;
}

bool isInstallerAddress(const QString &address)
{
    // Only a valid http or https address with a host passes; the scheme is compared in lower case.
    const QUrl url(address, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == u"http"_s || scheme == u"https"_s) && !url.host().isEmpty();
}

QString installerFile(const ClientEditionPaths &paths)
{
    return paths.folder + u'/' + kInstallerName;
}

InstallEnd downloadAndInstall(const QString &address, const QString &file,
                              const std::atomic<bool> &cancel, InstallProgress &progress)
{
    if (!isInstallerAddress(address)) {
        qCWarning(lcClient) << "refused to download an installer from" << address;
        return InstallEnd::Refused;
    }
    platform::http::FileSink::Options options;
    options.cancel = &cancel;
    // Percent stays at most 99 until the download is committed and is left unchanged while the
    // length is unknown (0 or less); 512 of 1024 bytes gives 50.
    options.onPiece = [&progress](qint64 written, qint64 length) {
        if (length > 0)
            progress.percent = int(std::min<qint64>(99, written * 100 / length));
        progress.done = written;
        progress.total = length;
        return true;
    };
    platform::http::FileSink sink(file, options);
    const platform::http::GetResult got = platform::http::get(address, sink);
    // The file is run only when the transfer completed and the sink committed it.
    if (got.end != platform::http::TransferEnd::Complete || !sink.commit()) {
        qCInfo(lcClient) << "the installer download ended early:" << got.error
                         << int(sink.failure());
        return InstallEnd::DownloadFailed;
    }
    progress.percent = 100;
    progress.settingUp = true;
    QFile::setPermissions(file, QFile::permissions(file) | QFile::ExeOwner);
    const auto ran = platform::process::run(file, {u"/verysilent"_s}, kSetupTime);
    // The installer is removed whether or not it started; any exit code counts as Installed.
    QFile::remove(file);
    if (!ran) {
        qCWarning(lcClient) << "the installer did not start";
        return InstallEnd::SetupFailed;
    }
    qCInfo(lcClient) << "the installer ended with" << ran->exitCode;
    return InstallEnd::Installed;
}

} // namespace task
