/*
 * Picks where the game is installed by trying drives C to H in order. The first drive on which the
 * kGameCode folder and the version folder exist or can be made, and on which a probe file can be
 * written, is used. If no drive passes, the relative kGameCode folder is used instead.
 * firstStartFlag compares the install root's creation time with the current time to tell a fresh
 * install ("1") from an older one ("0").
 */
#include "patcher/installroot.h"

#include "patcher/patcherids.h"
#include "patcher/patchlog.h"
#include "patcher/patchstate.h"
#include "platform/files.h"
#include "platform/folders.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>

#include <array>
#include <chrono>

using namespace Qt::StringLiterals;

namespace patcher {
namespace {

Q_LOGGING_CATEGORY(lcInstall, "korvath.patcher.install", QtInfoMsg)

constexpr std::array<char, 6> kDriveLetters = {'C', 'D', 'E', 'F', 'G', 'H'};
constexpr char kDefaultVersion[] = "0.0.0";

QString toQ(const std::string &s)
{
    return QString::fromUtf8(s.data(), qsizetype(s.size()));
}

// Returns an empty string when the platform knows no root for the letter, and ChooseInstallRoot
// skips that drive; otherwise the root always ends in '/'.
std::string driveRoot(char letter)
{
    const QString root = platform::folders::driveRoot(QChar::fromLatin1(letter));
    return root.isEmpty() ? std::string() : root.toStdString() + '/';
}

// A folder that exists as a directory or can be made.
bool haveFolder(const std::string &path)
{
    const QFileInfo info(toQ(path));
    if (info.isDir())
        return true;
    // A path that already exists as something other than a directory, such as a plain file, is
    // refused rather than replaced.
    return !info.exists() && platform::folders::makePath(toQ(path));
}

// Writes and removes a file named after the time: proof that the folder takes files.
bool canWriteIn(const std::string &folder, const std::string &version)
{
    const QString probe = toQ(folder + '/' + timeTag(QDateTime::currentDateTime()) + ".txt");
    {
        QFile file(probe);
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            file.write(version.data(), qint64(version.size())); // write errors do not matter
    }
    // Success depends only on the file existing afterwards, not on the results of open or write.
    if (!QFileInfo::exists(probe))
        return false;
    QFile::remove(probe);
    return true;
}

} // namespace

std::string defaultInstallRoot()
{
    return driveRoot('C') + kGameCode + '/';
}

std::string ChooseInstallRoot(std::string &version)
{
    if (version.empty())
        version = kDefaultVersion;
    // The order matters: a later drive is used only when every earlier one fails the folder,
    // version-folder or write check.
    for (const char letter : kDriveLetters) {
        const std::string root = driveRoot(letter);
        if (root.empty())
            continue;
        const std::string gameFolder = root + kGameCode;
        if (!haveFolder(gameFolder))
            continue;
        const std::string versionFolder = gameFolder + '/' + version;
        if (!haveFolder(versionFolder))
            continue;
        if (canWriteIn(versionFolder, version))
            return gameFolder + '/';
        qCDebug(lcInstall) << "drive" << letter << "takes no files";
    }
    qCDebug(lcInstall) << "no drive can hold the game folder; using the current folder";
    return std::string(kGameCode) + '/';
}

std::string firstStartFlag(const std::string &installRoot, std::int64_t nowSeconds)
{
    const QString path = toQ(installRoot);
    if (!QFileInfo(path).isDir())
        return "1";
    const auto created = platform::fileBirthTime(path);
    // When the creation time cannot be read, the start counts as a first start.
    if (!created)
        return "1";
    const std::int64_t createdSeconds
        = std::chrono::duration_cast<std::chrono::seconds>(created->time_since_epoch()).count();
    // The comparison is strict, so an age exactly equal to kFirstStartAgeSeconds still gives "1",
    // and a root created in the future also gives "1".
    return nowSeconds - createdSeconds > kFirstStartAgeSeconds ? "0" : "1";
}

} // namespace patcher
