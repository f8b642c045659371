#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <memory>
#include <optional>

namespace platform {

// A named mutex shared by the processes of one user: a lock file per name under
// "<runtime>/mutex/", held with a shared flock. The kernel drops the lock when the holder exits
// or dies, as Windows closes a dead process's mutex handles. Lock files are never deleted.
class NamedMutex final
{
public:
    // Opens (creating when needed) the named mutex and holds it; null when that is impossible.
    static std::unique_ptr<NamedMutex> create(const QString &name);
    // Holds the named mutex only when no process holds it yet (Windows' "already exists"); null
    // when it is held or cannot be made. Test and take are one step, so two processes never both
    // get it. The hold is this holder's alone: such a name is never opened with create().
    static std::unique_ptr<NamedMutex> createIfFree(const QString &name);
    // True while some process (this one included) holds the named mutex.
    static bool exists(const QString &name);

    ~NamedMutex();
    NamedMutex(const NamedMutex &) = delete;
    NamedMutex &operator=(const NamedMutex &) = delete;

    // Drops this holder's share; later calls do nothing.
    void release();
    QString name() const { return m_name; }

private:
    NamedMutex(const QString &name, int fd);

    QString m_name;
    int m_fd = -1;
};

// One read-modify-write of a file that several processes update (ini files, registry hives). An
// exclusive flock on "<file>.lock" is held for the life of the object, so concurrent updates are
// serialised instead of losing each other's changes.
class LockedFileUpdate final
{
public:
    // Blocks until the lock is held; isLocked() is false when the lock file cannot be made.
    explicit LockedFileUpdate(const QString &file);
    ~LockedFileUpdate();
    LockedFileUpdate(const LockedFileUpdate &) = delete;
    LockedFileUpdate &operator=(const LockedFileUpdate &) = delete;

    bool isLocked() const { return m_fd >= 0; }
    // The current contents: empty when the file is absent, nullopt when it cannot be read.
    std::optional<QByteArray> read() const;
    // Replaces the file atomically (temporary file + rename) with owner-only rights (0600).
    bool commit(QByteArrayView contents);

private:
    QString m_file;
    int m_fd = -1;
};

} // namespace platform
