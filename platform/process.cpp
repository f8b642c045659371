#include "platform/process.h"

#include "platform/cmdline.h"
#include "platform/log.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringList>
#include <QUrl>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <optional>
#include <system_error>
#include <thread>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

using namespace Qt::StringLiterals;

namespace platform::process {
namespace {

// The kernel keeps at most this many characters of a process name in /proc/<pid>/comm; a name of
// that length may have been cut.
constexpr qsizetype kCommLength = 15;
// What run keeps of a program's standard output.
constexpr qsizetype kRunOutputLimit = 1024 * 1024;

enum class Reap { Wait, Background };

void waitForExit(pid_t pid)
{
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) { }
}

// A child nobody waits for stays a zombie. A small detached thread waits for each one; unlike a
// double fork this keeps the child our own, so the id we hand out is the real process id and no
// other process can take that id while the child lives.
void reapInBackground(pid_t pid)
{
    try {
        std::thread([pid] { waitForExit(pid); }).detach();
    } catch (const std::system_error &e) {
        qCDebug(lcPlatform) << "no reaper thread for process" << pid << e.what();
    }
}

void finish(pid_t pid, Reap reap)
{
    if (reap == Reap::Wait)
        waitForExit(pid);
    else
        reapInBackground(pid);
}

// Starts file with the argument vector, never through a shell. A file without a slash is looked
// up on PATH when searchPath is set. The child starts in workingFolder when one is given, with
// its standard output on outputFd when that is not -1, and with the "NAME=value" entries of
// extraEnvironment over this process's environment. Returns the process id, or -1.
pid_t spawn(const QString &file, const QStringList &arguments, bool searchPath,
            const QString &workingFolder = {}, int outputFd = -1,
            const std::vector<QByteArray> &extraEnvironment = {}, bool newSession = false)
{
    if (file.isEmpty() || arguments.isEmpty())
        return -1;
    std::vector<QByteArray> bytes;
    bytes.reserve(arguments.size());
    for (const QString &argument : arguments) {
        // An argument cannot carry a zero; cutting it silently would run something else.
        if (argument.contains(QChar(u'\0'))) {
            qCWarning(lcPlatform) << "refused to start" << file << ": an argument holds a zero";
            return -1;
        }
        bytes.push_back(argument.toLocal8Bit());
    }
    std::vector<char *> argv;
    argv.reserve(bytes.size() + 1);
    for (QByteArray &b : bytes)
        argv.push_back(b.data());
    argv.push_back(nullptr);
    const QByteArray path = QFile::encodeName(file);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Our own descriptors are close-on-exec; closing everything above the standard three also
    // keeps one that a library opened carelessly from reaching the child.
    if (outputFd >= 0)
        posix_spawn_file_actions_adddup2(&actions, outputFd, STDOUT_FILENO);
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    const QByteArray folder = QFile::encodeName(workingFolder);
    if (!folder.isEmpty())
        posix_spawn_file_actions_addchdir_np(&actions, folder.constData());

    // The child starts with nothing blocked and default signal handling, whatever the calling
    // thread had: an ignored SIGPIPE, for one, would otherwise survive the exec.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none;
    sigset_t all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &all);
    short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    if (newSession)
        flags |= POSIX_SPAWN_SETSID;
    posix_spawnattr_setflags(&attr, flags);

    std::vector<char *> envp;
    if (!extraEnvironment.empty()) {
        for (char **entry = environ; *entry; ++entry) {
            const QByteArrayView current(*entry);
            const auto replaced = [&current](const QByteArray &extra) {
                const qsizetype eq = extra.indexOf('=');
                return current.startsWith(extra.first(eq + 1));
            };
            if (std::none_of(extraEnvironment.begin(), extraEnvironment.end(), replaced))
                envp.push_back(*entry);
        }
        for (const QByteArray &extra : extraEnvironment)
            envp.push_back(const_cast<char *>(extra.constData()));
        envp.push_back(nullptr);
    }
    char **const childEnvironment = envp.empty() ? environ : envp.data();

    pid_t pid = -1;
    const int rc = searchPath
        ? ::posix_spawnp(&pid, path.constData(), &actions, &attr, argv.data(), childEnvironment)
        : ::posix_spawn(&pid, path.constData(), &actions, &attr, argv.data(), childEnvironment);
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        qCDebug(lcPlatform) << "cannot start" << file << std::strerror(rc);
        return -1;
    }
    return pid;
}

// Whether child pid ended before deadline; it is not reaped.
bool waitForExitUntil(pid_t pid, std::chrono::steady_clock::time_point deadline)
{
    const int fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    if (fd < 0)
        return true; // no process descriptors: the caller's blocking wait has to do
    bool ended = false;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd p {fd, POLLIN, 0};
        const int ready = ::poll(&p, 1, static_cast<int>(std::max<std::int64_t>(left.count(), 0)));
        if (ready < 0 && errno == EINTR)
            continue;
        ended = ready > 0;
        break;
    }
    ::close(fd);
    return ended;
}

bool hasControlCharacters(const QString &text)
{
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u < 0x20 || (u >= 0x7F && u <= 0x9F))
            return true;
    }
    return false;
}

// The address in its encoded form when target is an http or https address with a host.
std::optional<QString> webAddress(const QString &target)
{
    const QUrl url(target, QUrl::TolerantMode);
    if (!url.isValid() || url.host().isEmpty())
        return std::nullopt;
    const QString scheme = url.scheme();
    if (scheme != u"http"_s && scheme != u"https"_s)
        return std::nullopt;
    return url.toString(QUrl::FullyEncoded);
}

bool looksLikeAddress(const QString &target)
{
    static const QRegularExpression scheme(u"^[A-Za-z][A-Za-z0-9+.-]*:"_s);
    return scheme.match(target).hasMatch();
}

bool isExecutableFile(const QString &path)
{
    const QByteArray p = QFile::encodeName(path);
    struct stat st
    {
    };
    return ::stat(p.constData(), &st) == 0 && S_ISREG(st.st_mode)
        && ::access(p.constData(), X_OK) == 0;
}

QString opener()
{
    const QString custom = qEnvironmentVariable("KORVATH_XDG_OPEN");
    return custom.isEmpty() ? u"xdg-open"_s : custom;
}

// The parameter text read as the arguments after a program, as the child's runtime reads them.
QStringList parameterList(const QString &parameters)
{
    // The first element of a command line follows the program rule; a stand-in program keeps
    // the parameters under the argument rules.
    return cmdline::split(u"p "_s + parameters).mid(1);
}

struct Opened
{
    pid_t pid = -1;
    QString refusal; // why nothing was run; empty when a start was tried
};

Opened openTarget(const QString &target, const QString &parameters, Reap reap,
                  const QString &workingFolder = {})
{
    Opened result;
    if (target.isEmpty()) {
        result.refusal = u"empty target"_s;
        return result;
    }
    if (hasControlCharacters(target)) {
        result.refusal = u"control characters in the target"_s;
        return result;
    }

    QStringList argv;
    QString file;
    bool searchPath = false;
    if (const std::optional<QString> address = webAddress(target)) {
        file = opener();
        argv = {file, *address};
        searchPath = true;
    } else if (const QFileInfo info(target); info.exists()) {
        // Absolute, so that a file named like an address or an option stays a file to the opener.
        const QString path = info.absoluteFilePath();
        if (isExecutableFile(path)) {
            file = path;
            argv = QStringList {path} + parameterList(parameters);
        } else {
            if (!parameters.isEmpty())
                qCDebug(lcPlatform) << "parameters for a document are not passed on:" << target;
            file = opener();
            argv = {file, path};
            searchPath = true;
        }
    } else {
        result.refusal = looksLikeAddress(target) ? u"only http and https addresses are opened"_s
                                                  : u"no such file"_s;
        return result;
    }

    result.pid = spawn(file, argv, searchPath, workingFolder);
    if (result.pid > 0)
        finish(result.pid, reap);
    return result;
}

// Reads a small /proc file whole; empty when it cannot be read.
QByteArray readProcFile(const QByteArray &path)
{
    QByteArray data;
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return data;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        data.append(buffer, n);
        if (data.size() > 65536)
            break;
    }
    ::close(fd);
    return data;
}

QString baseName(const QByteArray &path)
{
    return QString::fromLocal8Bit(path.mid(path.lastIndexOf('/') + 1));
}

bool sameName(const QString &a, const QString &b)
{
    return !a.isEmpty() && a.compare(b, Qt::CaseInsensitive) == 0;
}

// Whether process pid runs under exeName: the executable file, the name it was started by
// (argv[0]) or, for a script, the kernel's process name.
bool runsAs(pid_t pid, const QString &exeName)
{
    const QByteArray dir = "/proc/" + QByteArray::number(pid);
    const QByteArray cmdline = readProcFile(dir + "/cmdline");
    // Kernel threads and zombies have no command line; neither is a program to find.
    if (cmdline.isEmpty())
        return false;
    if (sameName(baseName(QByteArray(cmdline.constData())), exeName))
        return true;

    char target[4096];
    const ssize_t n = ::readlink((dir + "/exe").constData(), target, sizeof target);
    if (n > 0) {
        QByteArray exe(target, n);
        if (exe.endsWith(" (deleted)"))
            exe.chop(10);
        if (sameName(baseName(exe), exeName))
            return true;
    }

    const QString comm = QString::fromLocal8Bit(readProcFile(dir + "/comm")).trimmed();
    return comm.size() < kCommLength && sameName(comm, exeName);
}

bool ownedByUs(pid_t pid)
{
    const QByteArray status = readProcFile("/proc/" + QByteArray::number(pid) + "/status");
    for (const QByteArray &line : status.split('\n')) {
        if (line.startsWith("Uid:")) {
            const QList<QByteArray> fields = line.mid(4).simplified().split(' ');
            bool ok = false;
            const uint realUid = fields.value(0).toUInt(&ok);
            return ok && realUid == ::getuid();
        }
    }
    return false;
}

std::vector<pid_t> processIds()
{
    std::vector<pid_t> ids;
    DIR *proc = ::opendir("/proc");
    if (!proc) {
        qCDebug(lcPlatform) << "cannot list /proc" << std::strerror(errno);
        return ids;
    }
    while (const dirent *entry = ::readdir(proc)) {
        bool ok = false;
        const int pid = QByteArray(entry->d_name).toInt(&ok);
        if (ok && pid > 0)
            ids.push_back(pid);
    }
    ::closedir(proc);
    return ids;
}

} // namespace

std::int64_t startProcess(const QByteArray &program, const QByteArray &parameters, bool wait,
                          bool show)
{
    // X11 has no "start hidden" request that a program must honour; the flag is accepted as is.
    Q_UNUSED(show);
    const QString programText = QString::fromLocal8Bit(program);
    const QString parameterText = QString::fromLocal8Bit(parameters);
    const Reap reap = wait ? Reap::Wait : Reap::Background;

    const Opened opened = openTarget(programText, parameterText, reap);
    if (opened.pid > 0)
        return opened.pid;
    if (!opened.refusal.isEmpty())
        qCDebug(lcPlatform) << "shell open of" << programText << "refused:" << opened.refusal;

    // Direct path: the whole line split by the Windows rules, a bare program name looked up on
    // PATH. The child runs at our own priority; a real-time class would let a busy child starve
    // the whole desktop.
    const QString line = parameterText.isEmpty() ? programText : programText + u' ' + parameterText;
    const QStringList argv = cmdline::split(line);
    if (argv.isEmpty())
        return -1;
    const pid_t pid = spawn(argv.first(), argv, true);
    if (pid <= 0)
        return -1;
    finish(pid, reap);
    return pid;
}

bool shellOpen(const QString &target, const QString &parameters, bool show, std::int64_t *pid)
{
    Q_UNUSED(show); // as in startProcess
    const Opened opened = openTarget(target, parameters, Reap::Background);
    if (!opened.refusal.isEmpty())
        qCWarning(lcPlatform) << "refused to open" << target << ":" << opened.refusal;
    if (opened.pid <= 0)
        return false;
    if (pid)
        *pid = opened.pid;
    return true;
}

bool shellOpenIn(const QString &target, const QString &parameters, const QString &workingFolder,
                 bool show, std::int64_t *pid)
{
    Q_UNUSED(show); // as in startProcess
    if (workingFolder.isEmpty() || !QFileInfo(workingFolder).isDir()) {
        qCWarning(lcPlatform) << "refused to open" << target << ": no folder" << workingFolder;
        return false;
    }
    const Opened opened = openTarget(target, parameters, Reap::Background, workingFolder);
    if (!opened.refusal.isEmpty())
        qCWarning(lcPlatform) << "refused to open" << target << ":" << opened.refusal;
    if (opened.pid <= 0)
        return false;
    if (pid)
        *pid = opened.pid;
    return true;
}

bool startProgramIn(const QString &path, const QString &parameters, const QString &workingFolder,
                    std::int64_t *pid)
{
    if (workingFolder.isEmpty() || !QFileInfo(workingFolder).isDir()) {
        qCWarning(lcPlatform) << "refused to start" << path << ": no folder" << workingFolder;
        return false;
    }
    const QString program = QFileInfo(path).absoluteFilePath();
    if (path.isEmpty() || hasControlCharacters(path) || !isExecutableFile(program)) {
        qCWarning(lcPlatform) << "refused to start" << path << ": no executable file";
        return false;
    }
    const pid_t started
        = spawn(program, QStringList {program} + parameterList(parameters), false, workingFolder);
    if (started <= 0)
        return false;
    finish(started, Reap::Background);
    if (pid)
        *pid = started;
    return true;
}

bool startProgramWithEnvironment(const QString &path, const QString &parameters,
                                 const QList<std::pair<QString, QString>> &environment,
                                 std::int64_t *pid)
{
    const QString program = QFileInfo(path).absoluteFilePath();
    if (path.isEmpty() || hasControlCharacters(path) || !isExecutableFile(program)) {
        qCWarning(lcPlatform) << "refused to start" << path << ": no executable file";
        return false;
    }
    std::vector<QByteArray> extra;
    for (const auto &[name, value] : environment) {
        if (name.isEmpty() || name.contains(u'=') || name.contains(QChar(u'\0'))
            || value.contains(QChar(u'\0'))) {
            qCWarning(lcPlatform) << "refused to start" << path << ": bad environment entry";
            return false;
        }
        extra.push_back(name.toLocal8Bit() + '=' + value.toLocal8Bit());
    }
    const pid_t started
        = spawn(program, QStringList {program} + parameterList(parameters), false, {}, -1, extra);
    if (started <= 0)
        return false;
    finish(started, Reap::Background);
    if (pid)
        *pid = started;
    return true;
}

bool startProgram(const QString &path, const QStringList &arguments, std::int64_t *pid)
{
    return startProgramInFolder(path, arguments, QString(), pid);
}

bool startProgramInFolder(const QString &path, const QStringList &arguments,
                          const QString &workingFolder, std::int64_t *pid)
{
    if (!workingFolder.isEmpty() && !QFileInfo(workingFolder).isDir()) {
        qCWarning(lcPlatform) << "refused to start" << path << ": no folder" << workingFolder;
        return false;
    }
    const QString program = QFileInfo(path).absoluteFilePath();
    if (path.isEmpty() || hasControlCharacters(path) || !isExecutableFile(program)) {
        qCWarning(lcPlatform) << "refused to start" << path << ": no executable file";
        return false;
    }
    const pid_t started = spawn(program, QStringList {program} + arguments, false, workingFolder);
    if (started <= 0)
        return false;
    finish(started, Reap::Background);
    if (pid)
        *pid = started;
    return true;
}

bool startProgramDetached(const QString &path, const QStringList &arguments)
{
    const QString program = QFileInfo(path).absoluteFilePath();
    if (path.isEmpty() || hasControlCharacters(path) || !isExecutableFile(program)) {
        qCWarning(lcPlatform) << "refused to start" << path << ": no executable file";
        return false;
    }
    const pid_t started
        = spawn(program, QStringList {program} + arguments, false, {}, -1, {}, true);
    if (started <= 0)
        return false;
    finish(started, Reap::Background);
    return true;
}

std::optional<RunResult> run(const QString &program, const QStringList &arguments,
                             std::chrono::milliseconds timeout)
{
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0)
        return std::nullopt;
    const pid_t pid = spawn(program, QStringList {program} + arguments, true, {}, pipeFds[1]);
    ::close(pipeFds[1]);
    if (pid <= 0) {
        ::close(pipeFds[0]);
        return std::nullopt;
    }

    RunResult result;
    bool timedOut = false;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    char buffer[4096];
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            timedOut = true;
            break;
        }
        pollfd p {pipeFds[0], POLLIN, 0};
        const int ready = ::poll(&p, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0) {
            timedOut = ready == 0;
            break;
        }
        const ssize_t n = ::read(pipeFds[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        if (result.output.size() < kRunOutputLimit)
            result.output.append(buffer, n);
    }
    ::close(pipeFds[0]);

    // A program may close its output and still run on; it gets the rest of the time.
    if (!waitForExitUntil(pid, deadline)) {
        qCDebug(lcPlatform) << program << "ran too long; ended";
        ::kill(pid, SIGKILL);
        timedOut = true;
    }
    int status = 0;
    rusage usage {};
    while (::wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) { }
    result.peakMemoryKiB = usage.ru_maxrss;
    if (timedOut || !WIFEXITED(status))
        return result; // exitCode stays -1
    result.exitCode = WEXITSTATUS(status);
    return result;
}

std::vector<std::int64_t> findByName(const QString &exeName)
{
    std::vector<std::int64_t> found;
    if (exeName.isEmpty())
        return found;
    const pid_t self = ::getpid();
    for (const pid_t pid : processIds()) {
        if (pid != self && runsAs(pid, exeName))
            found.push_back(pid);
    }
    return found;
}

namespace {

// Kills pid with SIGKILL when it still passes check once pinned: a process descriptor holds the
// process, so an id reused between the check and the kill cannot take the signal. True when it
// was killed.
template <typename Check>
bool killPinned(pid_t pid, const Check &check)
{
    const int fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    if (fd < 0 && errno != ENOSYS)
        return false; // already gone
    bool killed = false;
    if (ownedByUs(pid) && check(pid)) {
        killed = fd >= 0 ? ::syscall(SYS_pidfd_send_signal, fd, SIGKILL, nullptr, 0) == 0
                         : ::kill(pid, SIGKILL) == 0;
        if (!killed)
            qCDebug(lcPlatform) << "cannot end process" << pid << std::strerror(errno);
    }
    if (fd >= 0)
        ::close(fd);
    return killed;
}

} // namespace

int terminateByName(const QString &exeName)
{
    int ended = 0;
    for (const std::int64_t id : findByName(exeName))
        ended
            += killPinned(static_cast<pid_t>(id), [&](pid_t pid) { return runsAs(pid, exeName); });
    return ended;
}

int terminateSameProgram(const QString &executable)
{
    struct stat own = {};
    const QByteArray path
        = executable.isEmpty() ? QByteArray("/proc/self/exe") : QFile::encodeName(executable);
    if (::stat(path.constData(), &own) != 0)
        return 0;
    // The same file, not the same name: another program called like ours is left alone.
    const auto sameFile = [&own](pid_t pid) {
        struct stat other = {};
        const QByteArray exe = "/proc/" + QByteArray::number(pid) + "/exe";
        return ::stat(exe.constData(), &other) == 0 && other.st_dev == own.st_dev
            && other.st_ino == own.st_ino;
    };
    const pid_t self = ::getpid();
    int ended = 0;
    for (const pid_t pid : processIds()) {
        if (pid != self)
            ended += killPinned(pid, sameFile);
    }
    return ended;
}

} // namespace platform::process
