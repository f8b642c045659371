#pragma once

// File-system work that must not be led astray by symbolic links: the creation time of a file,
// removing a tree, and writing an archive's files beneath one folder.

#include <QByteArray>
#include <QString>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>

namespace platform {

// When path (a link itself, not its target) was created: the birth time where the file system
// keeps one, else the last status change. Nothing when path does not exist.
std::optional<std::chrono::system_clock::time_point> fileBirthTime(const QString &path);

// Bytes an unprivileged writer may still put on the disk that holds path (or its nearest
// existing parent folder). Nothing when that cannot be read.
std::optional<std::int64_t> freeSpace(const QString &path);

// Makes a write past the process's file-size limit fail with an error instead of ending the
// process by signal. Process-wide; calling it again does nothing more.
void ignoreFileSizeSignal();

// Makes the file at path executable (an x bit beside each r bit) when it is a program for this
// machine: an ELF file of this machine's class, byte order and architecture, or a "#!" script.
// Archives made on other systems carry no Unix modes. A link is not followed. True when path is
// such a program and executable afterwards; anything else is left as it is.
bool makeProgramExecutable(const QString &path);

// Removes folder with everything beneath it, except the files whose name keepFile accepts (their
// folders stay as well). A symbolic link is removed itself and never followed, also when folder
// is one. True when folder is gone afterwards, or never existed; false for a plain file there.
// An empty path and "/" are refused.
bool removeTree(const QString &folder,
                const std::function<bool(const QString &name)> &keepFile = {});

// The contents of a small file the program keeps its settings in. Only regular files are read
// (a FIFO, device or folder is refused without blocking), and only up to limit bytes: a larger
// file is refused rather than read into memory.
struct SmallFile
{
    enum class Status { Ok, Absent, Refused, Failed };
    Status status = Status::Absent;
    QByteArray contents;
};
inline constexpr std::int64_t kSettingsFileLimit = 4 * 1024 * 1024;
SmallFile readSmallFile(const QString &path, std::int64_t limit = kSettingsFileLimit);

// Creates folders and files beneath one root folder for an extraction. Relative paths are bytes
// with '/' between the parts. A path that is absolute, empty, has a ".." part or holds a NUL byte
// is refused, and no symbolic link on the way is followed: an existing link or file where a
// folder must be refuses the path, one where the file goes is replaced. One file is open at a
// time.
class FolderWriter final
{
public:
    enum class Result { Ok, Refused, CannotCreate, CannotWrite, CannotClose };

    // Creates root (and its parents) when missing.
    explicit FolderWriter(const QString &root);
    ~FolderWriter();
    FolderWriter(const FolderWriter &) = delete;
    FolderWriter &operator=(const FolderWriter &) = delete;

    bool isValid() const { return m_root >= 0; }

    Result makeFolder(const QByteArray &relative);
    // Replaces any file at relative; mode 0755 when executable, else 0644 (less the umask).
    Result createFile(const QByteArray &relative, bool executable);
    Result write(const void *data, std::size_t size, std::int64_t offset);
    Result closeFile();
    // Closes and removes the file being written.
    void discardFile();

private:
    // The open folder that holds relative's last part, walking and creating the parts before it.
    int parentFolder(const QByteArray &relative, QByteArray *leaf, Result *failure);
    int openFolderPath(const QByteArray &folder, Result *failure);
    void forgetCachedFolder();

    int m_root = -1;
    int m_file = -1;
    int m_fileFolder = -1; // the folder of the open file (the cached one) and its name there
    QByteArray m_fileName;
    // Entries of an archive come folder by folder, so the last folder stays open.
    QByteArray m_cachedPath;
    int m_cachedFolder = -1;
};

// Makes the narrow encoding of the calling thread UTF-8 while it lives, so that C libraries that
// convert names "to the current locale" hand out UTF-8, whatever locale the process runs in.
class ScopedUtf8Locale final
{
public:
    ScopedUtf8Locale();
    ~ScopedUtf8Locale();
    ScopedUtf8Locale(const ScopedUtf8Locale &) = delete;
    ScopedUtf8Locale &operator=(const ScopedUtf8Locale &) = delete;

private:
    void *m_locale = nullptr;
    void *m_previous = nullptr;
};

} // namespace platform
