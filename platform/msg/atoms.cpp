/*
 * Keeps one table of names and numbers for every process of the user, in the file "atoms" under
 * the runtime folder, with one line per entry: the number in hex, a space, then the name as
 * percent-encoded UTF-8. Each public call builds a LockedTable, which opens the file and blocks on
 * an exclusive flock until the table goes out of scope. It then reads the whole file and either
 * looks a name up without regard to case or appends a line numbered one past the highest number
 * seen. Because the read and the append happen under one lock, two processes that add the same
 * name while the lock is held get the same number.
 */
#include "platform/msg/atoms.h"

#include "platform/folders.h"
#include "platform/log.h"

#include <QByteArray>
#include <QFile>
#include <QList>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace platform {
namespace {

// Only numbers in this range are handed out or read back; a line whose number falls outside it is
// skipped by read.
constexpr std::uint32_t kFirstAtom = 0xC000;
constexpr std::uint32_t kLastAtom = 0xFFFF;
// Counted in UTF-16 units; a longer name makes addName return 0 without touching the file.
constexpr qsizetype kMaxName = 255;

struct Entry
{
    std::uint32_t number = 0;
    QString name;
};

// The table file under the runtime folder, held open with an exclusive lock while alive.
class LockedTable final
{
public:
    LockedTable()
    {
        const QString dir = folders::runtime();
        if (dir.isEmpty())
            return;
        const QByteArray path = QFile::encodeName(dir + u"/atoms"_s);
        // The file is created readable and writable only by its owner, and O_CLOEXEC keeps the
        // descriptor, with its lock, out of child processes.
        m_fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (m_fd < 0) {
            qCDebug(lcBus) << "atom table cannot be opened" << std::strerror(errno);
            return;
        }
        // The lock is retried only when a signal interrupts the wait; otherwise the call blocks
        // until every other holder has closed its descriptor.
        while (::flock(m_fd, LOCK_EX) != 0 && errno == EINTR) { }
    }
    ~LockedTable()
    {
        if (m_fd >= 0)
            ::close(m_fd); // drops the lock
    }
    LockedTable(const LockedTable &) = delete;
    LockedTable &operator=(const LockedTable &) = delete;

    bool isOpen() const { return m_fd >= 0; }

    // Reads from offset 0 wherever an earlier call left the file position, and keeps going until
    // end of file or an error other than EINTR. A line without a space after its first character,
    // with bad hex or with an out-of-range number is dropped, so a damaged file loses only those
    // lines.
    QList<Entry> read() const
    {
        QByteArray data;
        char buffer[4096];
        ::lseek(m_fd, 0, SEEK_SET);
        for (;;) {
            const ssize_t n = ::read(m_fd, buffer, sizeof(buffer));
            if (n > 0)
                data.append(buffer, n);
            else if (n == 0 || errno != EINTR)
                break;
        }
        QList<Entry> out;
        for (const QByteArray &line : data.split('\n')) {
            const qsizetype space = line.indexOf(' ');
            if (space <= 0)
                continue;
            bool ok = false;
            const std::uint32_t number = line.left(space).toUInt(&ok, 16);
            if (!ok || number < kFirstAtom || number > kLastAtom)
                continue;
            out.append(
                {number, QString::fromUtf8(QByteArray::fromPercentEncoding(line.mid(space + 1)))});
        }
        return out;
    }

    // Seeks to the end so the line goes after everything read saw. Number 0xC001 with name "Foo
    // Bar" becomes "c001 Foo%20Bar" and a newline; percent-encoding also keeps a newline inside a
    // name from splitting the entry. True only when one write took the whole line.
    bool append(const Entry &entry)
    {
        const QByteArray line = QByteArray::number(entry.number, 16) + ' '
            + entry.name.toUtf8().toPercentEncoding() + '\n';
        ::lseek(m_fd, 0, SEEK_END);
        return ::write(m_fd, line.constData(), std::size_t(line.size())) == line.size();
    }

private:
    int m_fd = -1;
};

// Returns the first match; the pointer points into entries and is valid only while that list
// lives.
const Entry *findName(const QList<Entry> &entries, const QString &name)
{
    for (const Entry &e : entries) {
        if (e.name.compare(name, Qt::CaseInsensitive) == 0)
            return &e;
    }
    return nullptr;
}

std::uint32_t addName(const QString &name)
{
    if (name.isEmpty() || name.size() > kMaxName)
        return 0;
    LockedTable table;
    if (!table.isOpen())
        return 0;
    const QList<Entry> entries = table.read();
    if (const Entry *e = findName(entries, name))
        return e->number;
    // The next number is one past the highest in use: entries 0xC000 and 0xC005 give 0xC006.
    std::uint32_t next = kFirstAtom;
    for (const Entry &e : entries)
        next = std::max(next, e.number + 1);
    // After 0x4000 entries the last number, 0xFFFF, is taken and every new name gets 0.
    if (next > kLastAtom) {
        qCWarning(lcBus) << "atom table is full";
        return 0;
    }
    return table.append({next, name}) ? next : 0;
}

} // namespace

UINT registerWindowMessage(const QString &name)
{
    return addName(name);
}

// The narrowing cannot lose bits, because addName returns 0 or a number no greater than 0xFFFF.
std::uint16_t globalAddAtom(const QString &name)
{
    return std::uint16_t(addName(name));
}

std::uint16_t globalFindAtom(const QString &name)
{
    LockedTable table;
    if (!table.isOpen())
        return 0;
    const QList<Entry> entries = table.read();
    const Entry *e = findName(entries, name);
    return e ? std::uint16_t(e->number) : 0;
}

// Atoms below 0xC000 never match, because read drops such lines.
QString globalGetAtomName(std::uint16_t atom)
{
    LockedTable table;
    if (!table.isOpen())
        return QString();
    for (const Entry &e : table.read()) {
        if (e.number == atom)
            return e.name;
    }
    return QString();
}

} // namespace platform
