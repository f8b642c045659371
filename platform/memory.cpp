#include "platform/memory.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>

#include <cerrno>
#include <map>
#include <set>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/uio.h>
#include <unistd.h>

Q_LOGGING_CATEGORY(lcMemory, "korvath.platform.memory", QtInfoMsg)

using namespace Qt::StringLiterals;

// Older C libraries lack the wrappers; the numbers are the same on every architecture since the
// table was unified.
#ifndef SYS_pidfd_open
#define SYS_pidfd_open 434
#endif
#ifndef SYS_process_madvise
#define SYS_process_madvise 440
#endif

namespace platform::memory {
namespace {

constexpr int kAdvisePageOut = 21; // MADV_PAGEOUT

QByteArray readProcFile(std::int64_t pid, const char *name)
{
    QFile file(u"/proc/%1/%2"_s.arg(pid).arg(QLatin1StringView(name)));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

// The parent in /proc/<pid>/stat: the field after the command, which may hold spaces and
// parentheses itself.
std::optional<std::int64_t> parentOf(std::int64_t pid)
{
    const QByteArray stat = readProcFile(pid, "stat");
    const qsizetype close = stat.lastIndexOf(')');
    if (close < 0)
        return std::nullopt;
    const QList<QByteArray> fields = stat.mid(close + 2).split(' ');
    if (fields.size() < 2)
        return std::nullopt;
    bool ok = false;
    const std::int64_t parent = fields.at(1).toLongLong(&ok);
    return ok ? std::optional(parent) : std::nullopt;
}

bool ownedByThisUser(std::int64_t pid)
{
    return QFileInfo(u"/proc/%1"_s.arg(pid)).ownerId() == ::getuid();
}

QString executableOf(std::int64_t pid)
{
    return QFileInfo(u"/proc/%1/exe"_s.arg(pid)).symLinkTarget();
}

std::optional<std::int64_t> kibField(const QByteArray &text, const QByteArray &name)
{
    for (const QByteArray &line : text.split('\n')) {
        if (!line.startsWith(name))
            continue;
        bool ok = false;
        const std::int64_t value
            = line.mid(name.size()).trimmed().split(' ').value(0).toLongLong(&ok);
        return ok ? std::optional(value) : std::nullopt;
    }
    return std::nullopt;
}

// The private mappings of pid: anonymous memory (the heap, the stack and mappings without a
// file) and private file mappings (program and library pages the kernel can read back). The
// kernel's own pages ([vdso] and the like) are left out.
std::vector<iovec> privateMappings(std::int64_t pid)
{
    std::vector<iovec> ranges;
    for (const QByteArray &line : readProcFile(pid, "maps").split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() < 5)
            continue;
        const QByteArray path = fields.size() > 5 ? fields.at(5) : QByteArray();
        const QByteArray mode = fields.at(1);
        if (mode.size() < 4 || mode.at(3) != 'p')
            continue;
        if (path.startsWith('[') && path != "[heap]" && path != "[stack]")
            continue;
        const QList<QByteArray> span = fields.at(0).split('-');
        bool okStart = false;
        bool okEnd = false;
        const quintptr start = span.value(0).toULongLong(&okStart, 16);
        const quintptr end = span.value(1).toULongLong(&okEnd, 16);
        if (okStart && okEnd && end > start)
            ranges.push_back({reinterpret_cast<void *>(start), std::size_t(end - start)});
    }
    return ranges;
}

// The answers that hold for the whole process: no right to advise it, no support in the kernel,
// or the process is gone.
bool processRefused(int error)
{
    return error == EPERM || error == ENOSYS || error == ESRCH || error == EACCES;
}

} // namespace

std::vector<std::int64_t> ownProcesses(std::int64_t root, const QStringList &executables)
{
    std::set<QString> ours;
    for (const QString &path : executables) {
        const QString canonical = QFileInfo(path).canonicalFilePath();
        if (!canonical.isEmpty())
            ours.insert(canonical);
    }
    std::map<std::int64_t, std::int64_t> parents;
    const QStringList entries = QDir(u"/proc"_s).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &entry : entries) {
        bool ok = false;
        const std::int64_t pid = entry.toLongLong(&ok);
        if (!ok)
            continue;
        if (const auto parent = parentOf(pid))
            parents[pid] = *parent;
    }
    auto descendsFromRoot = [&](std::int64_t pid) {
        for (int depth = 0; depth < 64 && pid > 1; ++depth) {
            if (pid == root)
                return true;
            const auto it = parents.find(pid);
            if (it == parents.end())
                return false;
            pid = it->second;
        }
        return pid == root;
    };
    std::vector<std::int64_t> result;
    for (const auto &[pid, parent] : parents) {
        (void)parent;
        if (!descendsFromRoot(pid) || !ownedByThisUser(pid))
            continue;
        if (ours.count(executableOf(pid)) != 0)
            result.push_back(pid);
    }
    return result;
}

std::int64_t totalKiB()
{
    QFile file(u"/proc/meminfo"_s);
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    return kibField(file.readAll(), "MemTotal:").value_or(0);
}

std::optional<std::int64_t> setSizeKiB(std::int64_t pid)
{
    if (const auto pss = kibField(readProcFile(pid, "smaps_rollup"), "Pss:"))
        return pss;
    return kibField(readProcFile(pid, "status"), "VmRSS:");
}

std::int64_t setSizeKiB(const std::vector<std::int64_t> &pids)
{
    std::int64_t sum = 0;
    for (const std::int64_t pid : pids)
        sum += setSizeKiB(pid).value_or(0);
    return sum;
}

TrimResult pageOut(const std::vector<std::int64_t> &pids)
{
    TrimResult result;
    for (const std::int64_t pid : pids) {
        const long fd = ::syscall(SYS_pidfd_open, pid_t(pid), 0u);
        if (fd < 0) {
            qCDebug(lcMemory) << "no pidfd for" << pid << errno;
            ++result.skipped;
            continue;
        }
        // One range a call: a range the kernel will not page out (locked, or gone since the
        // read) fails only itself, not the ranges after it.
        bool advised = false;
        for (const iovec &range : privateMappings(pid)) {
            if (::syscall(SYS_process_madvise, int(fd), &range, 1, kAdvisePageOut, 0u) >= 0) {
                advised = true;
                continue;
            }
            const int error = errno;
            if (processRefused(error)) {
                qCDebug(lcMemory) << "the kernel refused to page out" << pid << error;
                break;
            }
        }
        ::close(int(fd));
        advised ? ++result.trimmed : ++result.skipped;
    }
    return result;
}

} // namespace platform::memory
