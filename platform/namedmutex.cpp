#include "platform/namedmutex.h"

#include "platform/files.h"
#include "platform/folders.h"
#include "platform/log.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace platform {
namespace {

// Keeps file names well below the 255-byte limit of Linux file systems.
constexpr qsizetype kMaxEncodedName = 200;

// The lock file name of a mutex name: its UTF-8 bytes percent-encoded, keeping only letters,
// digits, '-' and '_', so no name is a path ("/", ".", "..") or holds NUL; case is kept, as
// Windows object names are case-sensitive. When that passes 200 bytes the name is
// "~sha256-" + the hex SHA-256 of the UTF-8 name ('~' never appears in an encoded name).
QString lockFileName(const QString &name)
{
    const QByteArray utf8 = name.toUtf8();
    const QByteArray encoded = utf8.toPercentEncoding(QByteArray(), QByteArrayLiteral(".~"));
    if (encoded.size() <= kMaxEncodedName)
        return QString::fromLatin1(encoded);
    return u"~sha256-"_s
        + QString::fromLatin1(QCryptographicHash::hash(utf8, QCryptographicHash::Sha256).toHex());
}

QString mutexFolder()
{
    const QString runtime = folders::runtime();
    return runtime.isEmpty() ? QString() : runtime + u"/mutex"_s;
}

int openFile(const QString &path, int flags)
{
    const QByteArray native = QFile::encodeName(path);
    int fd;
    do {
        fd = ::open(native.constData(), flags | O_CLOEXEC, 0600);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

int lockFile(int fd, int operation)
{
    int rc;
    do {
        rc = ::flock(fd, operation);
    } while (rc != 0 && errno == EINTR);
    return rc;
}

// The lock file of name, opened for locking; -1 when there is none to open.
int openLockFile(const QString &name)
{
    if (name.isEmpty()) {
        qCDebug(lcPlatform) << "named mutex: an empty name names nothing";
        return -1;
    }
    const QString folder = mutexFolder();
    if (folder.isEmpty() || !folders::makePath(folder)) {
        qCDebug(lcPlatform) << "named mutex: no runtime folder for" << name;
        return -1;
    }
    const QString path = folder + u'/' + lockFileName(name);
    const int fd = openFile(path, O_RDWR | O_CREAT);
    if (fd < 0)
        qCDebug(lcPlatform) << "named mutex: cannot open" << path << std::strerror(errno);
    return fd;
}

} // namespace

std::unique_ptr<NamedMutex> NamedMutex::create(const QString &name)
{
    const int fd = openLockFile(name);
    if (fd < 0)
        return nullptr;
    // Shared, so that every process that creates the mutex holds it at the same time.
    if (lockFile(fd, LOCK_SH) != 0) {
        qCDebug(lcPlatform) << "named mutex: cannot lock" << name << std::strerror(errno);
        ::close(fd);
        return nullptr;
    }
    return std::unique_ptr<NamedMutex>(new NamedMutex(name, fd));
}

std::unique_ptr<NamedMutex> NamedMutex::createIfFree(const QString &name)
{
    const int fd = openLockFile(name);
    if (fd < 0)
        return nullptr;
    // Exclusive and kept so: a shared lock taken after a free test could be taken twice.
    if (lockFile(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno != EWOULDBLOCK)
            qCDebug(lcPlatform) << "named mutex: cannot lock" << name << std::strerror(errno);
        ::close(fd);
        return nullptr;
    }
    return std::unique_ptr<NamedMutex>(new NamedMutex(name, fd));
}

bool NamedMutex::exists(const QString &name)
{
    const QString folder = mutexFolder();
    if (name.isEmpty() || folder.isEmpty())
        return false;
    const QString path = folder + u'/' + lockFileName(name);
    const int fd = openFile(path, O_RDONLY);
    if (fd < 0) {
        if (errno != ENOENT)
            qCDebug(lcPlatform) << "named mutex: cannot open" << path << std::strerror(errno);
        return false;
    }
    // An exclusive lock is refused exactly while some holder keeps its lock. The test
    // lock, when granted, is dropped at once so it never blocks a creator for long.
    bool held = false;
    if (lockFile(fd, LOCK_EX | LOCK_NB) == 0) {
        lockFile(fd, LOCK_UN);
    } else if (errno == EWOULDBLOCK) {
        held = true;
    } else {
        qCDebug(lcPlatform) << "named mutex: cannot test" << path << std::strerror(errno);
    }
    ::close(fd);
    return held;
}

NamedMutex::NamedMutex(const QString &name, int fd)
    : m_name(name)
    , m_fd(fd)
{
}

NamedMutex::~NamedMutex()
{
    release();
}

void NamedMutex::release()
{
    if (m_fd < 0)
        return;
    // Closing the only descriptor of the open file drops its lock.
    ::close(m_fd);
    m_fd = -1;
}

LockedFileUpdate::LockedFileUpdate(const QString &file)
    : m_file(file)
{
    if (!folders::makePath(QFileInfo(file).absolutePath())) {
        qCDebug(lcPlatform) << "cannot create the folder of" << file;
        return;
    }
    const QString lockPath = file + u".lock"_s;
    m_fd = openFile(lockPath, O_RDWR | O_CREAT);
    if (m_fd < 0) {
        qCDebug(lcPlatform) << "cannot open" << lockPath << std::strerror(errno);
        return;
    }
    if (lockFile(m_fd, LOCK_EX) != 0) {
        qCDebug(lcPlatform) << "cannot lock" << lockPath << std::strerror(errno);
        ::close(m_fd);
        m_fd = -1;
    }
}

LockedFileUpdate::~LockedFileUpdate()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

std::optional<QByteArray> LockedFileUpdate::read() const
{
    const SmallFile f = readSmallFile(m_file);
    switch (f.status) {
    case SmallFile::Status::Ok:
        return f.contents;
    case SmallFile::Status::Absent:
        // A dangling link is not an absent file: writing would replace the link.
        if (!QFileInfo(m_file).isSymLink())
            return QByteArray();
        break;
    case SmallFile::Status::Refused:
    case SmallFile::Status::Failed:
        break;
    }
    // A file that exists but cannot be read is never overwritten.
    qCDebug(lcPlatform) << "cannot read" << m_file;
    return std::nullopt;
}

bool LockedFileUpdate::commit(QByteArrayView contents)
{
    QSaveFile f(m_file);
    if (!f.open(QIODevice::WriteOnly)) {
        qCDebug(lcPlatform) << "cannot write" << m_file << f.errorString();
        return false;
    }
    if (::fchmod(f.handle(), 0600) != 0
        || f.write(contents.data(), contents.size()) != contents.size() || !f.commit()) {
        qCDebug(lcPlatform) << "cannot write" << m_file << f.errorString();
        return false;
    }
    return true;
}

} // namespace platform
