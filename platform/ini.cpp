#include "platform/ini.h"

#include "platform/log.h"
#include "platform/namedmutex.h"

#include <QFile>
#include <QStringConverter>
#include <QStringList>

#include <optional>

using namespace Qt::StringLiterals;

namespace platform::ini {
namespace {

// The box reads into a 260-character buffer, one of which holds the terminator.
constexpr qsizetype kReadLimit = 259;

// We write UTF-8; a file with a UTF-16 byte-order mark (copied from Windows) is read as well.
QString decode(const QByteArray &bytes)
{
    const auto encoding = QStringConverter::encodingForData(bytes);
    QStringDecoder decoder(encoding.value_or(QStringConverter::Utf8));
    return decoder(bytes);
}

// The lines without their CR LF or LF ends (a final line end adds no empty line).
QStringList splitLines(const QString &text)
{
    QStringList lines = text.split(u'\n');
    if (lines.last().isEmpty())
        lines.removeLast();
    for (QString &line : lines) {
        if (line.endsWith(u'\r'))
            line.chop(1);
    }
    return lines;
}

// The trimmed name of a "[name]" header line; nullopt for any other line.
std::optional<QString> sectionName(const QString &line)
{
    const QStringView t = QStringView(line).trimmed();
    if (!t.startsWith(u'['))
        return std::nullopt;
    const qsizetype close = t.indexOf(u']');
    return t.sliced(1, (close < 0 ? t.size() : close) - 1).trimmed().toString();
}

struct Entry
{
    QStringView key;
    QStringView value;
};

// The key and raw value of a "key=value" line; nullopt for other lines.
std::optional<Entry> entryOf(const QString &line)
{
    const qsizetype eq = line.indexOf(u'=');
    if (eq < 0)
        return std::nullopt;
    const QStringView view(line);
    return Entry {view.first(eq).trimmed(), view.sliced(eq + 1).trimmed()};
}

bool isQuote(QChar c)
{
    return c == u'"' || c == u'\'';
}

bool hasMatchingQuotes(QStringView value)
{
    return value.size() >= 2 && isQuote(value.front()) && value.front() == value.back();
}

bool sameName(QStringView a, QStringView b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

bool hasBreakingCharacter(const QString &text)
{
    return text.contains(u'\r') || text.contains(u'\n') || text.contains(QChar(u'\0'));
}

// Quoted when the reader would otherwise trim it or strip its quotes, so it reads back as given.
QString storedValue(const QString &value)
{
    if (value != value.trimmed() || hasMatchingQuotes(value))
        return u'"' + value + u'"';
    return value;
}

} // namespace

QString read(const QString &file, const QString &key, const QString &section)
{
    const QString wantedKey = key.trimmed();
    const QString wantedSection = section.trimmed();
    if (wantedKey.isEmpty())
        return QString();
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly)) {
        if (f.exists())
            qCDebug(lcPlatform) << "ini: cannot read" << file << f.errorString();
        return QString();
    }
    const QStringList lines = splitLines(decode(f.readAll()));
    bool inSection = false;
    for (const QString &line : lines) {
        if (const auto name = sectionName(line)) {
            // Only the first section of that name is searched.
            if (inSection)
                break;
            inSection = sameName(*name, wantedSection);
            continue;
        }
        if (!inSection)
            continue;
        const auto entry = entryOf(line);
        if (!entry || !sameName(entry->key, wantedKey))
            continue;
        QStringView value = entry->value;
        if (hasMatchingQuotes(value))
            value = value.sliced(1, value.size() - 2);
        if (value.size() > kReadLimit) {
            value = value.first(kReadLimit);
            if (value.back().isHighSurrogate())
                value.chop(1);
        }
        return value.toString();
    }
    return QString();
}

WriteResult write(const QString &file, const QString &key, const QString &value,
                  const QString &section)
{
    // Each refused form would let the text forge another line, key or section.
    const QString k = key.trimmed();
    const QString s = section.trimmed();
    if (k.isEmpty() || hasBreakingCharacter(k) || k.contains(u'=') || k.startsWith(u'[')
        || s.isEmpty() || hasBreakingCharacter(s) || s.contains(u']')
        || hasBreakingCharacter(value)) {
        qCDebug(lcPlatform) << "ini: refused to write" << key << "in" << section << "of" << file;
        return WriteResult::BadText;
    }

    LockedFileUpdate update(file);
    const std::optional<QByteArray> old = update.isLocked() ? update.read() : std::nullopt;
    if (!old)
        return WriteResult::IoError;
    const QString text = decode(*old);
    const qsizetype firstBreak = text.indexOf(u'\n');
    const QString eol = firstBreak > 0 && text.at(firstBreak - 1) == u'\r' ? u"\r\n"_s : u"\n"_s;
    QStringList lines = splitLines(text);

    const QString newLine = k + u'=' + storedValue(value);
    qsizetype sectionLine = -1;
    qsizetype insertAt = -1;
    qsizetype keyLine = -1;
    for (qsizetype i = 0; i < lines.size() && keyLine < 0; ++i) {
        const QString &line = lines.at(i);
        if (const auto name = sectionName(line)) {
            if (sectionLine >= 0)
                break;
            if (sameName(*name, s)) {
                sectionLine = i;
                insertAt = i + 1;
            }
            continue;
        }
        if (sectionLine < 0)
            continue;
        // A new key follows the section's last line that is not blank.
        if (!line.trimmed().isEmpty())
            insertAt = i + 1;
        const auto entry = entryOf(line);
        if (entry && sameName(entry->key, k))
            keyLine = i;
    }
    if (keyLine >= 0) {
        lines[keyLine] = newLine;
    } else if (sectionLine >= 0) {
        lines.insert(insertAt, newLine);
    } else {
        lines.append(u'[' + s + u']');
        lines.append(newLine);
    }

    if (!update.commit((lines.join(eol) + eol).toUtf8())) {
        qCDebug(lcPlatform) << "ini: cannot write" << file;
        return WriteResult::IoError;
    }
    return WriteResult::Ok;
}

} // namespace platform::ini
