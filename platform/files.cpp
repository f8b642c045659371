/*
 * Does file-system work through open descriptors and the *at calls, so that symbolic links met on
 * the way are not followed: it empties and removes trees, adds execute bits only to ELF programs
 * or scripts for the running machine, reads bounded regular files, and reads birth times and free
 * space. FolderWriter holds its root open and walks each relative path part by part from a
 * duplicate of it, creating folders as it goes. It keeps the last parent folder open, so
 * consecutive files in one folder reuse that folder. One output file is open at a time: createFile
 * closes the previous one, write uses pwrite at explicit offsets, and discardFile unlinks the file
 * by name inside the cached folder.
 */
#include "platform/files.h"

#include "platform/folders.h"
#include "platform/log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <array>
#include <cerrno>
#include <clocale>
#include <cstring>
#include <mutex>
#include <optional>

#include <dirent.h>
#include <elf.h>
#include <fcntl.h>
#include <locale.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace platform {
namespace {

// O_NOFOLLOW with O_DIRECTORY makes openat fail with ELOOP or ENOTDIR when a link or a non-folder
// stands where a folder is expected; openFolderPath turns those errors into Refused.
constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
// These are requested modes; mkdirat and openat subtract the process umask, so 0755 stays 0755
// under umask 022 and becomes 0700 under umask 077.
constexpr mode_t kFolderMode = 0755;
constexpr mode_t kExecutableMode = 0755;
constexpr mode_t kPlainMode = 0644;

// Accepts -1, so descriptors that were never opened can be passed unconditionally; errors from
// close are dropped.
void closeQuietly(int fd)
{
    if (fd >= 0)
        ::close(fd);
}

// The nanoseconds are added before the conversion, so 5 s and 250000000 ns give 5.25 s after the
// epoch, truncated by duration_cast to the clock's resolution.
std::chrono::system_clock::time_point toTimePoint(std::int64_t seconds, std::uint32_t nanoseconds)
{
    return std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(
            std::chrono::seconds(seconds) + std::chrono::nanoseconds(nanoseconds)));
}

// name[2] is read only when name[1] is '.', so a one-character name is never read past its NUL.
bool isDotOrDotDot(const char *name)
{
    return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

// Empties the open folder fd; the caller removes the folder itself. True when nothing is left.
bool emptyFolder(int fd, const std::function<bool(const QString &)> &keepFile)
{
    // On success fdopendir takes over fd and closedir below closes it; on failure fd is still ours
    // and is closed here.
    DIR *dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return false;
    }
    // Becomes false for any entry that stays: one that cannot be stat'ed, a kept file, or a child
    // folder that is not fully removed.
    bool empty = true;
    while (const dirent *entry = ::readdir(dir)) {
        const char *name = entry->d_name;
        if (isDotOrDotDot(name))
            continue;
        struct stat st
        {
        };
        // AT_SYMLINK_NOFOLLOW reports a link as a link, so a link falls to the unlink branch and
        // its target is never touched.
        if (::fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
            empty = false;
            continue;
        }
        if (S_ISDIR(st.st_mode)) {
            // The child is opened relative to fd, so the recursion never resolves a path from the
            // top again.
            const int child = ::openat(fd, name, kFolderFlags);
            // A folder swapped for a link after the check fails to open here, and stays.
            if (child < 0 || !emptyFolder(child, keepFile)
                || ::unlinkat(fd, name, AT_REMOVEDIR) != 0) {
                empty = false;
            }
            continue;
        }
        // keepFile gets only the entry's own name, decoded from the file-system encoding, not its
        // path; links take this branch too and can be kept.
        if (keepFile && keepFile(QFile::decodeName(name))) {
            empty = false;
            continue;
        }
        if (::unlinkat(fd, name, 0) != 0) {
            qCDebug(lcPlatform) << "cannot remove" << name << std::strerror(errno);
            empty = false;
        }
    }
    ::closedir(dir);
    return empty;
}

// What tells an ELF file's machine: class and byte order from the identification, and the
// architecture field, still in the file's own byte order.
struct ElfMachine
{
    unsigned char elfClass = 0;
    unsigned char byteOrder = 0;
    std::array<unsigned char, 2> machine {};
    bool operator==(const ElfMachine &) const = default;
};

// Reads the start of the open file fd; nothing when it is no ELF file.
std::optional<ElfMachine> elfMachineOf(int fd)
{
    // Reads EI_NIDENT identification bytes, then two bytes of e_type and two of e_machine; pread
    // at offset 0 leaves the file position alone.
    std::array<unsigned char, EI_NIDENT + 4> head {};
    if (::pread(fd, head.data(), head.size(), 0) != static_cast<ssize_t>(head.size())
        || std::memcmp(head.data(), ELFMAG, SELFMAG) != 0) {
        return std::nullopt;
    }
    // e_machine follows the identification and the two bytes of e_type.
    return ElfMachine {head[EI_CLASS], head[EI_DATA], {head[EI_NIDENT + 2], head[EI_NIDENT + 3]}};
}

// The machine of the running program itself.
const std::optional<ElfMachine> &thisMachine()
{
    // Computed once on first use; when /proc/self/exe cannot be read it stays empty for the life
    // of the process, and then no ELF file matches.
    static const std::optional<ElfMachine> machine = [] {
        const int fd = ::open("/proc/self/exe", O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return std::optional<ElfMachine>();
        const std::optional<ElfMachine> read = elfMachineOf(fd);
        ::close(fd);
        return read;
    }();
    return machine;
}

// A '#!' script passes whatever interpreter it names. Any other file must be ELF with the running
// program's class, byte order and machine bytes exactly, so only scripts pass when the running
// program's own machine is unknown.
bool isProgramForThisMachine(int fd)
{
    char start[2] = {};
    if (::pread(fd, start, sizeof start, 0) == static_cast<ssize_t>(sizeof start) && start[0] == '#'
        && start[1] == '!') {
        return true;
    }
    const std::optional<ElfMachine> machine = elfMachineOf(fd);
    return machine && thisMachine() && *machine == *thisMachine();
}

} // namespace

bool makeProgramExecutable(const QString &path)
{
    const QByteArray p = QFile::encodeName(path);
    // O_NOFOLLOW makes opening a link fail, so the link is left unchanged; O_NONBLOCK keeps a FIFO
    // from blocking the open, and the S_ISREG check then refuses it.
    const int fd = ::open(p.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        qCDebug(lcPlatform) << "cannot open" << path << std::strerror(errno);
        return false;
    }
    struct stat st
    {
    };
    bool made = false;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && isProgramForThisMachine(fd)) {
        // Whoever may read the program may run it.
        const mode_t mode = (st.st_mode & 07777) | ((st.st_mode & 0444) >> 2);
        // Shifting each r bit right by two gives the x bit of the same class: 0640 becomes 0640 |
        // 0110 = 0750. When the mode is already right, no fchmod is made and the call still
        // succeeds; fchmod acts on the file that was checked, whatever the path names later.
        made = mode == (st.st_mode & 07777) || ::fchmod(fd, mode) == 0;
        if (!made)
            qCDebug(lcPlatform) << "cannot make" << path << "executable" << std::strerror(errno);
    } else {
        qCDebug(lcPlatform) << "not a program for this machine:" << path;
    }
    ::close(fd);
    return made;
}

SmallFile readSmallFile(const QString &path, std::int64_t limit)
{
    SmallFile result;
    // Non-blocking, so that opening a FIFO never waits for a writer.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        // A missing file is an expected case and is not logged; any other open error is a failure.
        result.status = errno == ENOENT ? SmallFile::Status::Absent : SmallFile::Status::Failed;
        if (result.status == SmallFile::Status::Failed)
            qCDebug(lcPlatform) << "cannot open" << path << std::strerror(errno);
        return result;
    }
    struct stat st
    {
    };
    // The size is checked before anything is read, so a file already larger than limit costs no
    // allocation.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > limit) {
        qCWarning(lcPlatform) << "refused to read" << path << "(not a regular file, or larger than"
                              << limit << "bytes)";
        ::close(fd);
        result.status = SmallFile::Status::Refused;
        return result;
    }
    // The size may still change while we read: never take more than the limit.
    result.contents.resize(qsizetype(std::min<std::int64_t>(st.st_size, limit)) + 1);
    // The buffer is one byte larger than the size fstat gave, so a read that fills it shows the
    // file may have grown.
    qsizetype have = 0;
    for (;;) {
        // With limit 10 and a file that was 4 bytes at fstat but 30 at read time, the buffer goes
        // 5, then min(11, 11) = 11; have reaches 11 > 10, the loop stops and the read is Refused.
        // The cap at limit + 1 is what lets one byte past the limit be seen.
        if (have == result.contents.size()) {
            if (have > limit)
                break;
            result.contents.resize(qsizetype(std::min<std::int64_t>(limit + 1, have * 2 + 1)));
        }
        const ssize_t n
            = ::read(fd, result.contents.data() + have, size_t(result.contents.size() - have));
        // An interrupted read is retried, not treated as an error.
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            qCDebug(lcPlatform) << "cannot read" << path << std::strerror(errno);
            ::close(fd);
            return {SmallFile::Status::Failed, {}};
        }
        if (n == 0)
            break;
        have += n;
    }
    ::close(fd);
    if (have > limit) {
        qCWarning(lcPlatform) << "refused to read" << path << "(grew past" << limit << "bytes)";
        return {SmallFile::Status::Refused, {}};
    }
    // Drops the spare byte and any unused space.
    result.contents.truncate(have);
    result.status = SmallFile::Status::Ok;
    return result;
}

std::optional<std::chrono::system_clock::time_point> fileBirthTime(const QString &path)
{
    const QByteArray p = QFile::encodeName(path);
    struct statx sx
    {
    };
    // Both times are requested; a file system without birth times leaves STATX_BTIME out of
    // stx_mask, so ctime is used. Any statx failure gives nothing, not only a missing path.
    if (::statx(AT_FDCWD, p.constData(), AT_SYMLINK_NOFOLLOW, STATX_BTIME | STATX_CTIME, &sx)
        != 0) {
        return std::nullopt;
    }
    if (sx.stx_mask & STATX_BTIME)
        return toTimePoint(sx.stx_btime.tv_sec, sx.stx_btime.tv_nsec);
    return toTimePoint(sx.stx_ctime.tv_sec, sx.stx_ctime.tv_nsec);
}

std::optional<std::int64_t> freeSpace(const QString &path)
{
    QString at = path;
    // For /a/b/c with only /a existing, the loop tries /a/b/c, /a/b, then /a. At "/" (or "." for a
    // bare relative name) the parent equals the path and the walk stops.
    while (!at.isEmpty() && !QFileInfo::exists(at)) {
        const QString parent = QFileInfo(at).path();
        if (parent == at)
            break;
        at = parent;
    }
    struct statvfs disk = {};
    if (at.isEmpty() || ::statvfs(QFile::encodeName(at).constData(), &disk) != 0) {
        qCDebug(lcPlatform) << "cannot read the free space of" << path << std::strerror(errno);
        return std::nullopt;
    }
    // f_bavail counts blocks free to unprivileged users; multiplied by the fragment size, 1000
    // blocks of 4096 bytes give 4096000.
    return static_cast<std::int64_t>(disk.f_bavail) * static_cast<std::int64_t>(disk.f_frsize);
}

void ignoreFileSizeSignal()
{
    static std::once_flag once;
    // call_once sets the disposition once even under concurrent first calls; a write past
    // RLIMIT_FSIZE then fails with EFBIG.
    std::call_once(once, [] { ::signal(SIGXFSZ, SIG_IGN); });
}

bool removeTree(const QString &folder, const std::function<bool(const QString &)> &keepFile)
{
    // Without a trailing slash, so that a link named as the folder is not resolved.
    const QString clean = QDir::cleanPath(folder);
    // cleanPath turns "//" or "/./" into "/", so those are refused as well.
    if (folder.isEmpty() || clean == u"/"_s) {
        qCWarning(lcPlatform) << "refused to remove" << folder;
        return false;
    }
    const QByteArray p = QFile::encodeName(clean);
    struct stat st
    {
    };
    // A path that does not exist counts as removed; any other lstat error is a failure.
    if (::lstat(p.constData(), &st) != 0)
        return errno == ENOENT;
    // A link in place of the folder goes by itself; a file there is not the folder to remove.
    if (S_ISLNK(st.st_mode))
        return ::unlink(p.constData()) == 0;
    if (!S_ISDIR(st.st_mode))
        return false;
    // O_NOFOLLOW refuses a folder that was swapped for a link after the lstat.
    const int fd = ::open(p.constData(), kFolderFlags);
    if (fd < 0)
        return false;
    // The result of emptyFolder is not needed: rmdir fails when anything stayed, and that decides
    // the return value.
    emptyFolder(fd, keepFile);
    return ::rmdir(p.constData()) == 0;
}

namespace {

// The system reads a name only up to a NUL byte: "..\0x" would be checked as a name of its own and
// then entered as "..".
bool isAcceptedPath(const QByteArray &relative)
{
    // Only empty, absolute and NUL-holding paths are caught here; ".." parts are refused while the
    // path is walked.
    return !relative.isEmpty() && !relative.startsWith('/') && !relative.contains('\0');
}

} // namespace

// On failure m_root stays -1, so isValid() is false and every later call refuses. The root is
// opened without O_NOFOLLOW; only paths beneath it are guarded.
FolderWriter::FolderWriter(const QString &root)
{
    if (root.isEmpty() || !folders::makePath(root))
        return;
    m_root = ::open(QFile::encodeName(root).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (m_root < 0)
        qCDebug(lcPlatform) << "cannot open folder" << root << std::strerror(errno);
}

// The open file goes first, then the cached folder that m_fileFolder refers to, then the root.
FolderWriter::~FolderWriter()
{
    closeFile();
    forgetCachedFolder();
    closeQuietly(m_root);
}

void FolderWriter::forgetCachedFolder()
{
    closeQuietly(m_cachedFolder);
    m_cachedFolder = -1;
    m_cachedPath.clear();
}

int FolderWriter::openFolderPath(const QByteArray &folder, Result *failure)
{
    // Uses a duplicate so the walk can close every step, including the first, without closing
    // m_root.
    int current = ::dup(m_root);
    if (current < 0) {
        *failure = Result::CannotCreate;
        return -1;
    }
    // Empty parts (from "a//b" or a trailing slash) and "." are skipped, so an empty folder path
    // returns a duplicate of the root.
    for (const QByteArray &part : folder.split('/')) {
        if (part.isEmpty() || part == ".")
            continue;
        // ".." is refused even where it would stay beneath the root.
        if (part == "..") {
            ::close(current);
            *failure = Result::Refused;
            return -1;
        }
        int next = ::openat(current, part.constData(), kFolderFlags);
        // Only a missing folder is created. EEXIST from a creation race is tolerated, and the
        // reopen uses the same flags, so a link created in between is still refused.
        if (next < 0 && errno == ENOENT) {
            if (::mkdirat(current, part.constData(), kFolderMode) != 0 && errno != EEXIST) {
                ::close(current);
                *failure = Result::CannotCreate;
                return -1;
            }
            next = ::openat(current, part.constData(), kFolderFlags);
        }
        ::close(current);
        if (next < 0) {
            // ELOOP or ENOTDIR: a link or a file stands where the folder must be.
            qCDebug(lcPlatform) << "cannot enter folder" << part << std::strerror(errno);
            *failure
                = (errno == ELOOP || errno == ENOTDIR) ? Result::Refused : Result::CannotCreate;
            return -1;
        }
        current = next;
    }
    return current;
}

int FolderWriter::parentFolder(const QByteArray &relative, QByteArray *leaf, Result *failure)
{
    if (!isAcceptedPath(relative)) {
        *failure = Result::Refused;
        return -1;
    }
    // "a/b/c.txt" gives folder "a/b" and leaf "c.txt"; "c.txt" has no slash (slash is -1), so the
    // folder is empty and the leaf is the whole path.
    const qsizetype slash = relative.lastIndexOf('/');
    const QByteArray folder = slash < 0 ? QByteArray() : relative.left(slash);
    *leaf = relative.mid(slash + 1);
    if (leaf->isEmpty() || *leaf == "." || *leaf == "..") {
        *failure = Result::Refused;
        return -1;
    }
    // The descriptor returned is owned by the cache; callers must not close it.
    if (m_cachedFolder >= 0 && folder == m_cachedPath)
        return m_cachedFolder;
    // The cache is dropped before the walk, so a failed walk leaves no cached folder.
    forgetCachedFolder();
    const int fd = openFolderPath(folder, failure);
    if (fd >= 0) {
        m_cachedFolder = fd;
        m_cachedPath = folder;
    }
    return fd;
}

FolderWriter::Result FolderWriter::makeFolder(const QByteArray &relative)
{
    if (!isValid())
        return Result::CannotCreate;
    if (!isAcceptedPath(relative))
        return Result::Refused;
    Result failure = Result::Ok;
    // This descriptor is closed at once and the cached folder is left as it is.
    const int fd = openFolderPath(relative, &failure);
    closeQuietly(fd);
    return fd >= 0 ? Result::Ok : failure;
}

FolderWriter::Result FolderWriter::createFile(const QByteArray &relative, bool executable)
{
    // Only one file is open at a time; the previous file's close result is dropped here.
    closeFile();
    if (!isValid())
        return Result::CannotCreate;
    QByteArray leaf;
    Result failure = Result::Ok;
    const int folder = parentFolder(relative, &leaf, &failure);
    if (folder < 0)
        return failure;
    // Always a new file rather than the old one truncated: whatever was there (a link, or a
    // second name of a file elsewhere) is not written through.
    const auto create = [&] {
        // With O_EXCL and O_NOFOLLOW, anything at the leaf, including a dangling link, gives
        // EEXIST instead of being opened.
        return ::openat(folder, leaf.constData(),
                        O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                        executable ? kExecutableMode : kPlainMode);
    };
    m_file = create();
    if (m_file < 0 && errno == EEXIST) {
        // With flags 0, unlinkat removes a file or a link but fails on a folder, so a folder in
        // the file's place gives CannotCreate. The retry happens once; an entry that reappears
        // meanwhile also fails.
        if (::unlinkat(folder, leaf.constData(), 0) != 0) {
            qCDebug(lcPlatform) << "cannot replace" << relative << std::strerror(errno);
            return Result::CannotCreate;
        }
        m_file = create();
    }
    if (m_file < 0) {
        qCDebug(lcPlatform) << "cannot create" << relative << std::strerror(errno);
        return Result::CannotCreate;
    }
    // m_fileFolder is the cached descriptor itself, not a duplicate.
    m_fileFolder = folder;
    m_fileName = leaf;
    return Result::Ok;
}

FolderWriter::Result FolderWriter::write(const void *data, std::size_t size, std::int64_t offset)
{
    if (m_file < 0)
        return Result::CannotWrite;
    const char *p = static_cast<const char *>(data);
    // Short writes continue from where they stopped: 10000 bytes written 4096 at a time go on with
    // 5904 bytes at offset + 4096.
    while (size > 0) {
        const ssize_t n = ::pwrite(m_file, p, size, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR)
            continue;
        // A zero-byte write is a failure, so the loop cannot spin forever.
        if (n <= 0) {
            qCDebug(lcPlatform) << "cannot write" << std::strerror(errno);
            return Result::CannotWrite;
        }
        p += n;
        size -= static_cast<std::size_t>(n);
        offset += n;
    }
    return Result::Ok;
}

FolderWriter::Result FolderWriter::closeFile()
{
    if (m_file < 0)
        return Result::Ok;
    const int rc = ::close(m_file);
    // Reset even when close fails, so the descriptor is never closed twice.
    m_file = -1;
    return rc == 0 ? Result::Ok : Result::CannotClose;
}

void FolderWriter::discardFile()
{
    // Does nothing after closeFile, which already reset m_file.
    if (m_file < 0)
        return;
    closeFile();
    // The cached folder is the file's folder until the next file is created.
    if (::unlinkat(m_fileFolder, m_fileName.constData(), 0) != 0)
        qCDebug(lcPlatform) << "cannot remove" << m_fileName << std::strerror(errno);
}

ScopedUtf8Locale::ScopedUtf8Locale()
{
    // Only LC_CTYPE is taken from C.UTF-8; uselocale changes the calling thread alone.
    locale_t utf8 = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    if (!utf8) {
        qCDebug(lcPlatform) << "no C.UTF-8 locale; names keep the process encoding";
        return;
    }
    m_locale = utf8;
    m_previous = ::uselocale(utf8);
}

ScopedUtf8Locale::~ScopedUtf8Locale()
{
    // When newlocale failed nothing was switched, so there is nothing to restore. The previous
    // locale is restored before freeing, because the thread may not free a locale it still uses.
    if (!m_locale)
        return;
    ::uselocale(static_cast<locale_t>(m_previous));
    ::freelocale(static_cast<locale_t>(m_locale));
}

} // namespace platform
