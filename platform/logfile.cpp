/*
 * Routes every Qt message of the process through handler, which masks secrets, appends a
 * timestamped line to a log file shared by the program's processes, then passes the masked text to
 * the previous handler or to standard error. All state sits in one process-wide State behind a
 * mutex. install must run first to set the path and open the descriptor; after that, each message
 * calls rotateIfDue before writing. Rotation across processes is serialised by flock on a
 * companion .lock file.
 */
#include "platform/logfile.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <cstdio>
#include <mutex>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace platform::logfile {
namespace {

struct State
{
    std::mutex mutex;
    QString path;
    Options options;
    int fd = -1;
    // The handler installed before ours, which receives each message after the file write.
    QtMessageHandler previous = nullptr;
};

State &state()
{
    static State s;
    return s;
}

const char *levelName(QtMsgType type)
{
    switch (type) {
    case QtDebugMsg:
        return "debug";
    case QtInfoMsg:
        return "info";
    case QtWarningMsg:
        return "warning";
    case QtCriticalMsg:
        return "critical";
    case QtFatalMsg:
        return "fatal";
    }
    return "?";
}

int openLog(const QString &path)
{
    // O_APPEND puts each write at the current end of the file, even while other processes append
    // to it.
    return ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC,
                  0600);
}

// Under the folder's lock: when the file at the path has reached the limit, shift the older
// files up and start a new one. Then make sure fd is the file at the path (another process may
// have rotated it).
void rotateIfDue(State &s)
{
    struct stat onDisk = {};
    const QByteArray path = QFile::encodeName(s.path);
    const bool exists = ::stat(path.constData(), &onDisk) == 0;
    // Fast path without the lock: the file is under the limit and fd is still the same inode and
    // device, which a rename by another process would change.
    if (exists && onDisk.st_size < s.options.limitBytes && s.fd >= 0) {
        struct stat open = {};
        if (::fstat(s.fd, &open) == 0 && open.st_ino == onDisk.st_ino
            && open.st_dev == onDisk.st_dev)
            return;
    }
    const int lock = ::open(QFile::encodeName(s.path + u".lock"_s).constData(),
                            O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (lock >= 0)
        ::flock(lock, LOCK_EX);
    struct stat now = {};
    // The size is read again under the lock, because another process may have rotated the file in
    // the meantime; in that case the file is only reopened.
    if (::stat(path.constData(), &now) == 0 && now.st_size >= s.options.limitBytes) {
        // With keep 3: .3 is removed, .2 becomes .3, .1 becomes .2, and the current file becomes
        // .1.
        for (int i = s.options.keep; i >= 1; --i) {
            const QString from = i == 1 ? s.path : s.path + u'.' + QString::number(i - 1);
            const QString to = s.path + u'.' + QString::number(i);
            if (i == s.options.keep)
                QFile::remove(to);
            if (QFile::exists(from))
                ::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData());
        }
        // With keep 0 there are no numbered copies, and the full file is simply deleted.
        if (s.options.keep < 1)
            QFile::remove(s.path);
    }
    if (s.fd >= 0)
        ::close(s.fd);
    // If this open fails, fd stays -1 and messages skip the file but are still forwarded.
    s.fd = openLog(s.path);
    if (lock >= 0) {
        ::flock(lock, LOCK_UN);
        ::close(lock);
    }
}

void handler(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    State &s = state();
    const QString text = redact(message);
    {
        std::lock_guard guard(s.mutex);
        rotateIfDue(s);
        if (s.fd >= 0) {
            const QByteArray line
                = QDateTime::currentDateTime().toString(u"yyyy-MM-dd HH:mm:ss.zzz"_s).toUtf8() + ' '
                + QByteArray::number(::getpid()) + ' ' + levelName(type) + ' '
                + (context.category ? context.category : "default") + ": " + text.toUtf8() + '\n';
            // One write per line: lines of several processes never interleave.
            [[maybe_unused]] const ssize_t n = ::write(s.fd, line.constData(), line.size());
        }
    }
    // Forwarding happens after the mutex is released, and it carries the masked text.
    if (s.previous)
        s.previous(type, context, text);
    else
        std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
}

} // namespace

QString folder()
{
    // A relative XDG_STATE_HOME is ignored, as the XDG base directory rules require.
    QString state = qEnvironmentVariable("XDG_STATE_HOME");
    if (state.isEmpty() || !QDir::isAbsolutePath(state))
        state = QDir::homePath() + u"/.local/state"_s;
    return state + u"/korvath"_s;
}

// "cookies: a=b; c=d" becomes "cookies: ***; c=d", since the value stops at the first separator.
QString redact(const QString &text)
{
    // A name that says secret, then "=" or ":" (quoted or not), then the value up to a separator.
    static const QRegularExpression secret(
        uR"(((?:token|pwd|password|passwd|secret|vlm_user|maintoken|cookies?)["']?\s*[=:]\s*["']?)([^&"'\s,;}]+))"_s,
        QRegularExpression::CaseInsensitiveOption);
    QString masked = text;
    masked.replace(secret, u"\\1***"_s);
    return masked;
}

bool install(const QString &name, const Options &options)
{
    const QString dir = folder();
    if (!QDir().mkpath(dir))
        return false;
    QFile::setPermissions(dir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    State &s = state();
    {
        std::lock_guard guard(s.mutex);
        s.path = dir + u'/' + name + u".log"_s;
        s.options = options;
        // A limit below 4096 is raised to it; for example, 100 becomes 4096.
        if (s.options.limitBytes < 4096)
            s.options.limitBytes = 4096;
        rotateIfDue(s);
        if (s.fd < 0)
            return false;
    }
    QtMessageHandler previous = qInstallMessageHandler(handler);
    // A repeated install gets our own handler back; keeping it as previous would make handler call
    // itself without end.
    if (previous != handler)
        s.previous = previous;
    return true;
}

} // namespace platform::logfile
