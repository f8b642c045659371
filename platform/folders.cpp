/*
 * Resolves the program's folders on Linux from environment variables, the XDG base-directory rules
 * and fallbacks under the home folder. Every getter reads the environment again on each call, so
 * nothing is cached and a changed variable takes effect at once. Results pass through
 * QDir::cleanPath, and relative XDG values are ignored. runtime() also creates its folder with
 * mode 0700 and checks that it is a real folder owned by the current user. desktop() may run
 * xdg-user-dir, with a timeout.
 */
#include "platform/folders.h"

#include "platform/log.h"
#include "platform/process.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace platform::folders {
namespace {

// The desktop folder lookup is a small local program; one that hangs must not hold up a caller.
constexpr std::chrono::seconds kDesktopLookupTimeout {5};

// An unset variable reads as empty, so unset and empty are treated alike everywhere here.
QString env(const char *name)
{
    return qEnvironmentVariable(name);
}

QString home()
{
    const QString h = env("HOME");
    return h.isEmpty() ? QDir::homePath() : h;
}

QString clean(const QString &path)
{
    return QDir::cleanPath(path);
}

// With XDG_CONFIG_HOME unset or relative and HOME=/home/u, config() gives /home/u/.config.
QString xdg(const char *name, const QString &fallbackUnderHome)
{
    const QString v = env(name);
    // The XDG rules ignore relative paths.
    if (!v.isEmpty() && QDir::isAbsolutePath(v))
        return clean(v);
    return clean(home() + u'/' + fallbackUnderHome);
}

// True when path is a folder of ours that nobody else can enter; tightens the mode if needed.
bool isPrivateFolder(const QString &path)
{
    struct stat st
    {
    };
    const QByteArray p = QFile::encodeName(path);
    // lstat reports a link at path as a link, so a link is never taken as the folder.
    if (::lstat(p.constData(), &st) != 0)
        return false;
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::getuid())
        return false;
    // Group and other bits are cleared, so 0755 becomes 0700; when chmod fails the folder does not
    // count as private.
    if ((st.st_mode & 077) != 0 && ::chmod(p.constData(), 0700) != 0)
        return false;
    return true;
}

bool makePrivateFolder(const QString &path)
{
    const QByteArray p = QFile::encodeName(path);
    // An existing entry is accepted here, and isPrivateFolder then decides whether it may be used.
    if (::mkdir(p.constData(), 0700) != 0 && errno != EEXIST) {
        qCDebug(lcPlatform) << "cannot create runtime folder" << path << std::strerror(errno);
        return false;
    }
    if (!isPrivateFolder(path)) {
        qCWarning(lcPlatform) << "runtime folder is not private to this user:" << path;
        return false;
    }
    return true;
}

} // namespace

QString executablePath()
{
    // canonicalFilePath resolves the /proc link to the real path; it is empty when that cannot be
    // resolved.
    const QFileInfo exe(u"/proc/self/exe"_s);
    return exe.canonicalFilePath();
}

QString program()
{
    const QString v = env("KORVATH_PROGRAM_DIR");
    if (!v.isEmpty())
        return clean(v);
    return QFileInfo(executablePath()).absolutePath();
}

QString appData()
{
    return xdg("XDG_DATA_HOME", u".local/share"_s);
}

QString localAppData()
{
    return xdg("XDG_CACHE_HOME", u".cache"_s);
}

QString config()
{
    return xdg("XDG_CONFIG_HOME", u".config"_s);
}

QString desktop()
{
    const QString v = env("KORVATH_DESKTOP_DIR");
    if (!v.isEmpty())
        return clean(v);
    // The desktop's own tool knows the user's folder list and its rules; it may name a folder
    // that is not there.
    const std::optional<process::RunResult> asked
        = process::run(u"xdg-user-dir"_s, {u"DESKTOP"_s}, kDesktopLookupTimeout);
    // Only a clean exit naming an absolute, existing folder is used; any other answer falls
    // through to ~/Desktop.
    if (asked && asked->exitCode == 0) {
        const QString named = QString::fromLocal8Bit(asked->output).trimmed();
        if (QDir::isAbsolutePath(named) && QFileInfo(named).isDir())
            return clean(named);
    }
    const QString fallback = clean(home() + u"/Desktop"_s);
    if (QFileInfo(fallback).isDir())
        return fallback;
    qCDebug(lcPlatform) << "no desktop folder";
    return QString();
}

QString temp()
{
    const QString v = env("TMPDIR");
    if (!v.isEmpty() && QDir::isAbsolutePath(v))
        return clean(v);
    return u"/tmp"_s;
}

QString windows()
{
    const QString v = env("KORVATH_SYSTEM_ROOT");
    if (!v.isEmpty())
        return clean(v);
    return xdg("XDG_STATE_HOME", u".local/state"_s) + u"/korvath-system"_s;
}

QString driveRoot(QChar letter)
{
    const QChar want = letter.toUpper();
    const QString drives = env("KORVATH_DRIVES");
    // Without the variable, only C has a root.
    if (drives.isEmpty())
        return want == u'C' ? appData() + u"/Games"_s : QString();
    const QStringList entries = drives.split(u',', Qt::SkipEmptyParts);
    for (const QString &entry : entries) {
        const qsizetype eq = entry.indexOf(u'=');
        // Exactly one character must come before '=': " d=/x" has '=' at index 2 and is skipped,
        // while "d=/x" matches D.
        if (eq != 1)
            continue;
        if (entry.at(0).toUpper() == want) {
            const QString path = entry.mid(2).trimmed();
            // The first entry for the letter decides: a relative path there gives empty, and later
            // entries are not searched.
            return QDir::isAbsolutePath(path) ? clean(path) : QString();
        }
    }
    return QString();
}

QString runtime()
{
    const QString overridden = env("KORVATH_RUNTIME_DIR");
    if (!overridden.isEmpty()) {
        // The parents are made with ordinary modes; only the last folder is made private.
        if (!makePath(QFileInfo(clean(overridden)).absolutePath()))
            return QString();
        return makePrivateFolder(clean(overridden)) ? clean(overridden) : QString();
    }
    const QString xdgRuntime = env("XDG_RUNTIME_DIR");
    // The XDG runtime folder itself must be private to this user before a subfolder is made in it.
    if (!xdgRuntime.isEmpty() && QDir::isAbsolutePath(xdgRuntime) && isPrivateFolder(xdgRuntime)) {
        const QString path = clean(xdgRuntime) + u"/korvath"_s;
        if (makePrivateFolder(path))
            return path;
    }
    // makePrivateFolder rejects this folder when another user already owns it.
    const QString path = u"/tmp/korvath-%1"_s.arg(::getuid());
    return makePrivateFolder(path) ? path : QString();
}

bool makePath(const QString &path)
{
    if (path.isEmpty())
        return false;
    // mkpath also returns true when the folder already exists.
    return QDir().mkpath(path);
}

} // namespace platform::folders
