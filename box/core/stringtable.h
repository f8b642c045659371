#pragma once

#include <QByteArrayView>
#include <QHash>
#include <QString>

namespace app {

// The build data of one edition: numbered texts (the string table of the box).
class StringTable final
{
public:
    StringTable() = default;
    explicit StringTable(QHash<int, QString> entries);

    // Reads "id<TAB>value" lines (UTF-8, LF or CR LF). Blank lines, lines starting with "#" and
    // lines without a numeric id are skipped; a later id replaces an earlier one.
    static StringTable fromText(QByteArrayView text);
    // The table compiled into this build (the edition chosen at configure time).
    static const StringTable &compiledIn();

    // The entry, or an empty text when the table has none.
    QString value(int id) const;

private:
    QHash<int, QString> m_entries;
};

// An entry of the compiled-in table (empty when absent).
QString loadString(int id);

} // namespace app
