#include "platform/ini.h"

#include "platform/files.h"
#include "platform/log.h"
#include "platform/namedmutex.h"

#include <QStringConverter>
#include <QStringList>

#include <optional>
#include <vector>

using namespace Qt::StringLiterals;

namespace platform::ini {
namespace {

// The box reads into a 260-character buffer, one of which holds the terminator.
constexpr qsizetype kReadLimit = 259;

// A line as it stands in the file: its bytes and the line end that follows them (CR LF, LF, a
// lone CR, or nothing for a last line without one). Lines the program does not change are
// written back exactly as they were read.
struct RawLine
{
    QByteArray body;
    QByteArray end;
};

struct Lines
{
    std::vector<RawLine> raw;
    QStringList text; // each line decoded, for matching
    bool utf8 = true; // false: a UTF-16/32 file (copied from Windows), rewritten as UTF-8
};

constexpr char kUtf8Mark[] = "\xEF\xBB\xBF";

Lines splitLines(const QByteArray &bytes)
{
    Lines lines;
    // A file with a UTF-16 or UTF-32 byte-order mark cannot be split by bytes: it is read as
    // text, and a write turns it into UTF-8 with LF ends.
    const auto encoding = QStringConverter::encodingForData(bytes);
    if (encoding && *encoding != QStringConverter::Utf8) {
        QStringDecoder decoder(*encoding);
        const QString text = decoder(bytes);
        lines.utf8 = false;
        qsizetype from = 0;
        while (from < text.size()) {
            qsizetype at = from;
            while (at < text.size() && text.at(at) != u'\r' && text.at(at) != u'\n')
                ++at;
            lines.text.append(text.sliced(from, at - from));
            lines.raw.push_back({lines.text.last().toUtf8(), QByteArray("\n")});
            if (at < text.size() && text.at(at) == u'\r' && at + 1 < text.size()
                && text.at(at + 1) == u'\n')
                ++at;
            from = at + 1;
        }
        return lines;
    }
    qsizetype from = 0;
    while (from < bytes.size()) {
        qsizetype at = from;
        while (at < bytes.size() && bytes.at(at) != '\r' && bytes.at(at) != '\n')
            ++at;
        RawLine line {bytes.sliced(from, at - from), {}};
        if (at < bytes.size()) {
            const bool crlf
                = bytes.at(at) == '\r' && at + 1 < bytes.size() && bytes.at(at + 1) == '\n';
            line.end = bytes.sliced(at, crlf ? 2 : 1);
            at += crlf ? 2 : 1;
        }
        QByteArrayView body = line.body;
        if (lines.raw.empty() && body.startsWith(kUtf8Mark))
            body = body.sliced(3);
        lines.text.append(QString::fromUtf8(body));
        lines.raw.push_back(std::move(line));
        from = at;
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

struct LineEntry
{
    QStringView key;
    QStringView value;
};

// The key and raw value of a "key=value" line; nullopt for other lines.
std::optional<LineEntry> entryOf(const QString &line)
{
    const qsizetype eq = line.indexOf(u'=');
    if (eq < 0)
        return std::nullopt;
    const QStringView view(line);
    return LineEntry {view.first(eq).trimmed(), view.sliced(eq + 1).trimmed()};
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
    const SmallFile f = readSmallFile(file);
    if (f.status != SmallFile::Status::Ok)
        return QString();
    const QStringList lines = splitLines(f.contents).text;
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

namespace {

bool refused(const QString &key, const QString &section, const QString &value)
{
    // Each refused form would let the text forge another line, key or section.
    return key.isEmpty() || hasBreakingCharacter(key) || key.contains(u'=') || key.startsWith(u'[')
        || section.isEmpty() || hasBreakingCharacter(section) || section.contains(u']')
        || hasBreakingCharacter(value);
}

// Sets key in section of the parsed lines; raw and text stay line for line alike.
void setEntry(Lines &parsed, const QByteArray &eol, const QString &k, const QString &s,
              const QString &value)
{
    const QString newText = k + u'=' + storedValue(value);
    const QByteArray newLine = newText.toUtf8();
    const QStringList &lines = parsed.text;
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
    std::vector<RawLine> &raw = parsed.raw;
    // A line that gains a successor needs a line end of its own.
    auto endLineBefore = [&](qsizetype at) {
        if (at > 0 && raw[std::size_t(at - 1)].end.isEmpty())
            raw[std::size_t(at - 1)].end = eol;
    };
    if (keyLine >= 0) {
        RawLine &line = raw[std::size_t(keyLine)];
        line.body = newLine;
        if (line.end.isEmpty())
            line.end = eol;
        parsed.text[keyLine] = newText;
    } else if (sectionLine >= 0) {
        endLineBefore(insertAt);
        raw.insert(raw.begin() + insertAt, RawLine {newLine, eol});
        parsed.text.insert(insertAt, newText);
    } else {
        endLineBefore(qsizetype(raw.size()));
        raw.push_back(RawLine {(u'[' + s + u']').toUtf8(), eol});
        raw.push_back(RawLine {newLine, eol});
        parsed.text.append(u'[' + s + u']');
        parsed.text.append(newText);
    }
}

} // namespace

WriteResult write(const QString &file, const QString &key, const QString &value,
                  const QString &section)
{
    return write(file, QList<Entry> {{key, value}}, section);
}

WriteResult write(const QString &file, const QList<Entry> &entries, const QString &section)
{
    const QString s = section.trimmed();
    for (const Entry &entry : entries) {
        if (refused(entry.key.trimmed(), s, entry.value)) {
            qCDebug(lcPlatform) << "ini: refused to write" << entry.key << "in" << section << "of"
                                << file;
            return WriteResult::BadText;
        }
    }

    LockedFileUpdate update(file);
    const std::optional<QByteArray> old = update.isLocked() ? update.read() : std::nullopt;
    if (!old)
        return WriteResult::IoError;
    Lines parsed = splitLines(*old);
    // New lines end the way the file's lines already do.
    QByteArray eol("\n");
    for (const RawLine &line : parsed.raw) {
        if (!line.end.isEmpty()) {
            eol = line.end;
            break;
        }
    }
    if (!parsed.utf8)
        eol = "\n";

    for (const Entry &entry : entries)
        setEntry(parsed, eol, entry.key.trimmed(), s, entry.value);
    QByteArray contents;
    for (const RawLine &line : parsed.raw)
        contents += line.body + line.end;

    if (!update.commit(contents)) {
        qCDebug(lcPlatform) << "ini: cannot write" << file;
        return WriteResult::IoError;
    }
    return WriteResult::Ok;
}

} // namespace platform::ini
