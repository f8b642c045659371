/*
 * Stores registry hives as text files and serves the key and value calls from them. Every read
 * parses the whole file into a list of keys, each holding its values, and nothing is cached, so
 * each query sees what any process last wrote. Every change runs through update. It takes the
 * file's lock, parses the file, applies the change to the parsed list and writes the whole file
 * back through serialize, so a line that did not parse is lost on that write. Lookups are linear
 * scans comparing names without regard to case.
 */
#include "platform/registry.h"

#include "platform/files.h"
#include "platform/folders.h"
#include "platform/log.h"
#include "platform/namedmutex.h"

#include <QList>

#include <algorithm>

using namespace Qt::StringLiterals;

// File format, one entry a line, UTF-8:
//   ; comment
//   [Software\Corvane]
//   "name"=sz:"text"
//   "count"=dword:0000002a
// Key paths, names and texts are the UTF-8 bytes with "%XX" for '%', '"', '[', ']' and every
// control byte, so any text fits on its line and reads back unchanged. A line that does not
// parse is skipped (and dropped by the next write); a file that cannot be read is an empty hive.

namespace platform::registry {
namespace {

// The first line of every written hive; parse skips it as a comment, so it carries no data.
constexpr char kHeader[] = "; Korvath registry hive. Names and texts escape '%', '\"', '[', ']' "
                           "and control bytes as %XX.\n";

// One named value; isDword chooses whether text or dword holds it, and serialize writes only that
// field.
struct Value
{
    QString name;
    bool isDword = false;
    QString text;
    std::uint32_t dword = 0;
};

// Values keep the order they were added in, which is also the order they are written back.
struct Key
{
    QString path;
    QList<Value> values;
};

using Keys = QList<Key>;

bool sameName(const QString &a, const QString &b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// True for key itself and every key below it; everything is below the root.
bool isWithin(const QString &path, const QString &key)
{
    if (key.isEmpty())
        return true;
    // The backslash test keeps a sibling with a longer name out: for key "A\B", "A\B\C" is within
    // but "A\BC" is not.
    return sameName(path, key)
        || (path.size() > key.size() && path.at(key.size()) == u'\\'
            && path.startsWith(key, Qt::CaseInsensitive));
}

// The key path without its trailing backslashes; nullopt for a path with empty parts.
std::optional<QString> normalKey(const QString &key)
{
    QString path = key;
    while (path.endsWith(u'\\'))
        path.chop(1);
    // Once trailing backslashes are gone, a leading or doubled backslash means an empty part, so
    // "\A" and "A\\B" are refused, while "A\B\" becomes "A\B" and "\" becomes the root.
    if (path.startsWith(u'\\') || path.contains(u"\\\\"_s)) {
        qCDebug(lcPlatform) << "registry: malformed key path" << key;
        return std::nullopt;
    }
    return path;
}

QByteArray escape(const QString &text)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    const QByteArray utf8 = text.toUtf8();
    QByteArray out;
    out.reserve(utf8.size());
    for (const char c : utf8) {
        const auto byte = static_cast<unsigned char>(c);
        // Bytes are tested after UTF-8 encoding, so non-ASCII characters pass through as their raw
        // bytes; a newline (0x0A) is written as %0A and a quote as %22.
        if (byte < 0x20 || byte == 0x7f || c == '%' || c == '"' || c == '[' || c == ']') {
            out.append('%');
            out.append(kHex[byte >> 4]);
            out.append(kHex[byte & 15]);
        } else {
            out.append(c);
        }
    }
    return out;
}

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

std::optional<QString> unescape(QByteArrayView text)
{
    QByteArray utf8;
    utf8.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // A raw quote or bracket can never come from escape, so a slice holding one is refused
        // rather than read.
        if (c == '"' || c == '[' || c == ']')
            return std::nullopt;
        if (c != '%') {
            utf8.append(c);
            continue;
        }
        // Two more bytes must follow the '%' and both must be hex digits; a trailing "%4" or "%G1"
        // fails the whole text.
        const int high = i + 2 < text.size() ? hexDigit(text[i + 1]) : -1;
        const int low = high >= 0 ? hexDigit(text[i + 2]) : -1;
        if (low < 0)
            return std::nullopt;
        // Any byte value can come back, even one that breaks UTF-8, which fromUtf8 then turns into
        // replacement characters.
        utf8.append(static_cast<char>(high << 4 | low));
        i += 2;
    }
    return QString::fromUtf8(utf8);
}

std::optional<std::uint32_t> parseDword(QByteArrayView text)
{
    // At most 8 hex digits, so the value always fits in 32 bits; fewer are accepted, with "2a"
    // reading as 42.
    if (text.isEmpty() || text.size() > 8)
        return std::nullopt;
    std::uint32_t value = 0;
    for (const char c : text) {
        const int digit = hexDigit(c);
        if (digit < 0)
            return std::nullopt;
        value = value << 4 | static_cast<std::uint32_t>(digit);
    }
    return value;
}

// One value line: "name"=sz:"text" or "name"=dword:hex.
std::optional<Value> parseValue(QByteArrayView line)
{
    if (!line.startsWith('"'))
        return std::nullopt;
    // The first quote after the opening one ends the name; escape keeps raw quotes out of names,
    // so this split is unambiguous.
    const qsizetype close = line.indexOf('"', 1);
    if (close < 0)
        return std::nullopt;
    const auto name = unescape(line.sliced(1, close - 1));
    const QByteArrayView rest = line.sliced(close + 1);
    if (!name)
        return std::nullopt;
    Value value;
    value.name = *name;
    // A text value needs the 5-character =sz:" prefix and a closing quote; the size of at least 6
    // keeps the prefix's own quote from also counting as the closing one.
    if (rest.startsWith("=sz:\"") && rest.size() >= 6 && rest.endsWith('"')) {
        const auto text = unescape(rest.sliced(5, rest.size() - 6));
        if (!text)
            return std::nullopt;
        value.text = *text;
        return value;
    }
    if (rest.startsWith("=dword:")) {
        // Everything after "=dword:" must be the hex digits alone, so a trailing space or comment
        // fails the line.
        const auto dword = parseDword(rest.sliced(7));
        if (!dword)
            return std::nullopt;
        value.isDword = true;
        value.dword = *dword;
        return value;
    }
    return std::nullopt;
}

qsizetype findKey(const Keys &keys, const QString &path)
{
    for (qsizetype i = 0; i < keys.size(); ++i) {
        if (sameName(keys.at(i).path, path))
            return i;
    }
    return -1;
}

qsizetype findValue(const Key &key, const QString &name)
{
    for (qsizetype i = 0; i < key.values.size(); ++i) {
        if (sameName(key.values.at(i).name, name))
            return i;
    }
    return -1;
}

Keys parse(const QByteArray &contents)
{
    Keys keys;
    // Index of the key that the following value lines belong to; -1 before the first valid header,
    // so value lines there are counted as skipped.
    qsizetype current = -1;
    int skipped = 0;
    for (const QByteArray &entry : contents.split('\n')) {
        QByteArrayView line(entry);
        // Strips a carriage return so that files with CRLF line ends read the same.
        if (line.endsWith('\r'))
            line.chop(1);
        if (line.isEmpty() || line.startsWith(';'))
            continue;
        if (line.startsWith('[') && line.endsWith(']') && line.size() >= 2) {
            const auto raw = unescape(line.sliced(1, line.size() - 2));
            const auto path = raw ? normalKey(*raw) : std::nullopt;
            if (!path) {
                // The values under a key we cannot name are skipped with it.
                current = -1;
                ++skipped;
                continue;
            }
            // A key written twice is one key; its first values win.
            current = findKey(keys, *path);
            if (current < 0) {
                keys.append(Key {*path, {}});
                current = keys.size() - 1;
            }
            continue;
        }
        const auto value = current >= 0 ? parseValue(line) : std::nullopt;
        if (!value) {
            ++skipped;
            continue;
        }
        Key &key = keys[current];
        // The match is case-insensitive, so of "Name" and "NAME" under one key only the first is
        // kept.
        if (findValue(key, value->name) < 0)
            key.values.append(*value);
    }
    if (skipped > 0)
        qCDebug(lcPlatform) << "registry: skipped" << skipped << "lines that do not parse";
    return keys;
}

QByteArray serialize(const Keys &keys)
{
    QByteArray out(kHeader);
    for (const Key &key : keys) {
        // Every key gets its header even when it has no values, which is how a created empty key
        // and the parents made by ensureKey survive a write.
        out.append("\n[" + escape(key.path) + "]\n");
        for (const Value &value : key.values) {
            out.append('"' + escape(value.name) + "\"=");
            if (value.isDword)
                out.append("dword:" + QByteArray::number(value.dword, 16).rightJustified(8, '0'));
            else
                out.append("sz:\"" + escape(value.text) + '"');
            out.append('\n');
        }
    }
    return out;
}

// The index of the key, created after its missing parents.
qsizetype ensureKey(Keys &keys, const QString &path)
{
    qsizetype index = -1;
    qsizetype end = 0;
    do {
        // Each pass takes the prefix up to the next backslash, and the last pass takes the whole
        // path. For "A\B\C" it checks "A", "A\B" and then "A\B\C", appending any that is missing,
        // so parents precede children in the list.
        end = path.indexOf(u'\\', end + 1);
        const QString prefix = end < 0 ? path : path.left(end);
        index = findKey(keys, prefix);
        if (index < 0) {
            keys.append(Key {prefix, {}});
            index = keys.size() - 1;
        }
    } while (end >= 0);
    return index;
}

Keys load(Hive hive)
{
    const SmallFile f = readSmallFile(hivePath(hive));
    if (f.status != SmallFile::Status::Ok)
        return {};
    return parse(f.contents);
}

// Read-modify-write of the hive under its lock; change returns false to write nothing.
template <typename Change>
bool update(Hive hive, Change change)
{
    LockedFileUpdate file(hivePath(hive));
    // A hive that exists but cannot be read is never overwritten.
    const std::optional<QByteArray> old = file.isLocked() ? file.read() : std::nullopt;
    // Without the lock or without readable contents, the change never runs and nothing is written.
    if (!old)
        return false;
    Keys keys = parse(*old);
    // A change that finds nothing to do returns false, so the file is left untouched rather than
    // rewritten.
    if (!change(keys))
        return false;
    return file.commit(serialize(keys));
}

bool setValue(Hive hive, const QString &key, Value value)
{
    const auto path = normalKey(key);
    if (!path)
        return false;
    return update(hive, [&](Keys &keys) {
        Key &target = keys[ensureKey(keys, *path)];
        const qsizetype index = findValue(target, value.name);
        if (index < 0) {
            target.values.append(value);
        } else {
            // The name keeps the spelling it was created with, as in Windows.
            value.name = target.values.at(index).name;
            target.values[index] = value;
        }
        return true;
    });
}

// Reads the hive afresh without taking the lock; the returned copy keeps the name's stored
// spelling, not the caller's.
std::optional<Value> queryValue(Hive hive, const QString &key, const QString &name)
{
    const auto path = normalKey(key);
    if (!path)
        return std::nullopt;
    const Keys keys = load(hive);
    const qsizetype k = findKey(keys, *path);
    if (k < 0)
        return std::nullopt;
    const qsizetype v = findValue(keys.at(k), name);
    if (v < 0)
        return std::nullopt;
    return keys.at(k).values.at(v);
}

} // namespace

QString hivePath(Hive hive)
{
    switch (hive) {
    case Hive::CurrentUser:
        return folders::config() + u"/korvath-registry/HKCU.reg"_s;
    case Hive::LocalMachine:
        return folders::windows() + u"/registry/HKLM.reg"_s;
    }
    return QString();
}

bool createKey(Hive hive, const QString &key)
{
    const auto path = normalKey(key);
    if (!path)
        return false;
    // The root always exists, so nothing is read or written for it.
    if (path->isEmpty())
        return true;
    return update(hive, [&](Keys &keys) {
        ensureKey(keys, *path);
        return true;
    });
}

bool keyExists(Hive hive, const QString &key)
{
    const auto path = normalKey(key);
    if (!path)
        return false;
    if (path->isEmpty())
        return true;
    const Keys keys = load(hive);
    // A key counts as existing when it or any key below it is listed, so a file listing only "A\B"
    // still reports "A".
    return std::any_of(keys.cbegin(), keys.cend(),
                       [&](const Key &k) { return isWithin(k.path, *path); });
}

bool setString(Hive hive, const QString &key, const QString &name, const QString &value)
{
    Value v;
    v.name = name;
    v.text = value;
    return setValue(hive, key, v);
}

bool setDword(Hive hive, const QString &key, const QString &name, std::uint32_t value)
{
    Value v;
    v.name = name;
    v.isDword = true;
    v.dword = value;
    return setValue(hive, key, v);
}

std::optional<QString> queryString(Hive hive, const QString &key, const QString &name)
{
    const auto value = queryValue(hive, key, name);
    if (!value || value->isDword)
        return std::nullopt;
    return value->text;
}

std::optional<std::uint32_t> queryDword(Hive hive, const QString &key, const QString &name)
{
    const auto value = queryValue(hive, key, name);
    if (!value || !value->isDword)
        return std::nullopt;
    return value->dword;
}

bool deleteValue(Hive hive, const QString &key, const QString &name)
{
    const auto path = normalKey(key);
    if (!path)
        return false;
    return update(hive, [&](Keys &keys) {
        const qsizetype k = findKey(keys, *path);
        // A missing key or value makes the change return false, which leaves the file unwritten
        // and tells the caller there was nothing to delete.
        const qsizetype v = k < 0 ? -1 : findValue(keys.at(k), name);
        if (v < 0)
            return false;
        keys[k].values.removeAt(v);
        return true;
    });
}

bool deleteKey(Hive hive, const QString &key)
{
    const auto path = normalKey(key);
    // The empty path is the root, which isWithin would match for every key, so it is refused
    // before any lock is taken.
    if (!path || path->isEmpty())
        return false;
    return update(hive, [&](Keys &keys) {
        // Removes the key and everything below it in one pass; a count of zero means nothing
        // matched and the file is left unwritten.
        return keys.removeIf([&](const Key &k) { return isWithin(k.path, *path); }) > 0;
    });
}

} // namespace platform::registry
