#pragma once

#include <QList>
#include <QString>

// Private-profile (ini) files, read and written by the rules the box relies on from Windows.
namespace platform::ini {

enum class WriteResult { Ok, BadText, IoError };

// The value of key in section: empty when the file, the section or the key is absent. At most
// 259 characters (the box reads into a 260-character buffer). Section and key names match
// without regard to case; white space around the name and the value is trimmed, and a value in
// matching double or single quotes loses them. The first matching section and key win.
QString read(const QString &file, const QString &key,
             const QString &section = QStringLiteral("config"));

// Sets key in section, creating the file and its folders. An existing key is replaced in place;
// a new key goes at the end of its section, a new section at the end of the file; every other
// line is kept. A key, value or section holding CR, LF or NUL, an empty key or section, a key
// holding "=" or starting with "[", or a section holding "]" is refused with BadText and nothing
// is written. A value that would lose outer white space or quotes when read is written quoted.
// The file is replaced atomically, owner-only (0600), in UTF-8.
WriteResult write(const QString &file, const QString &key, const QString &value,
                  const QString &section = QStringLiteral("config"));

struct Entry
{
    QString key;
    QString value;
};

// Sets several keys of one section, in order, as write() sets one, with a single replacement of
// the file. When any entry is refused nothing is written.
WriteResult write(const QString &file, const QList<Entry> &entries,
                  const QString &section = QStringLiteral("config"));

} // namespace platform::ini
