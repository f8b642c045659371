/*
 * Parses the edition's numbered text table and serves its entries by id. The compiled-in table is
 * read from the resource once, on first use, and shared by every later loadString call; a missing
 * resource gives an empty table, so every lookup returns empty.
 */
#include "box/core/stringtable.h"

#include <QFile>
#include <QList>

using namespace Qt::StringLiterals;

namespace app {
namespace {

// The box reads entries into a buffer of 2048 characters, terminator included.
constexpr qsizetype kMaxEntryLength = 2047;

} // namespace

StringTable::StringTable(QHash<int, QString> entries)
    : m_entries(std::move(entries))
{
}

StringTable StringTable::fromText(QByteArrayView text)
{
    QHash<int, QString> entries;
    for (QByteArrayView line : text.toByteArray().split('\n')) {
        if (line.endsWith('\r'))
            line.chop(1);
        if (line.isEmpty() || line.startsWith('#'))
            continue;
        const qsizetype tab = line.indexOf('\t');
        // A tab at position 0 means an empty id, so that line is skipped like a line with no tab
        // at all.
        if (tab <= 0)
            continue;
        bool ok = false;
        const int id = line.first(tab).toInt(&ok);
        if (!ok || id < 0)
            continue;
        // Values are cut to 2047 UTF-16 code units: a 3000-unit value keeps its first 2047.
        entries.insert(id, QString::fromUtf8(line.sliced(tab + 1)).left(kMaxEntryLength));
    }
    return StringTable(std::move(entries));
}

const StringTable &StringTable::compiledIn()
{
    static const StringTable table = [] {
        QFile file(u":/box/strings.txt"_s);
        return file.open(QIODevice::ReadOnly) ? fromText(file.readAll()) : StringTable();
    }();
    return table;
}

QString StringTable::value(int id) const
{
    return m_entries.value(id);
}

QString loadString(int id)
{
    return StringTable::compiledIn().value(id);
}

} // namespace app
