// Any bytes as an ini file: reading never fails and gives at most 259 characters; a value written
// reads back as written, writing it again changes no byte, and every other key keeps the value
// it read before.
#include "platform/ini.h"

#include "tests/fuzz/fuzzsupport.h"

#include <QFile>
#include <QList>
#include <QStringList>

#include <utility>

using namespace Qt::StringLiterals;

namespace {

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Section and key names the file itself mentions, with the box's own section.
QList<std::pair<QString, QString>> namesIn(const QByteArray &bytes)
{
    QStringList sections {u"config"_s};
    QStringList keys;
    for (const QByteArray &line : bytes.split('\n')) {
        const QString text = QString::fromUtf8(line).trimmed();
        if (text.startsWith(u'[')) {
            sections << text.mid(1, text.indexOf(u']') - 1);
        } else if (text.contains(u'=')) {
            keys << text.left(text.indexOf(u'='));
        }
        if (sections.size() + keys.size() > 12)
            break;
    }
    QList<std::pair<QString, QString>> names;
    for (const QString &section : sections) {
        for (const QString &key : keys)
            names.append({section, key});
    }
    return names;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz::quiet();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray bytes = fuzz::bytesOf(data, size);
    const QString file = fuzz::scratch() + u"/box.ini"_s;
    {
        QFile f(file);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
            return 0;
    }

    const QList<std::pair<QString, QString>> names = namesIn(bytes);
    QStringList before;
    for (const auto &[section, key] : names) {
        before << platform::ini::read(file, key, section);
        FUZZ_CHECK(before.last().size() <= 259);
    }

    // The value: the file's first line without the characters a value cannot hold.
    QString value = QString::fromUtf8(bytes.left(bytes.indexOf('\n'))).left(200);
    value.remove(u'\r').remove(QChar(u'\0'));
    const QString written = u"FuzzWrittenKey"_s;
    const QString section = names.isEmpty() ? u"config"_s : names.last().first.trimmed();
    const platform::ini::WriteResult result = platform::ini::write(file, written, value, section);
    if (result == platform::ini::WriteResult::BadText) {
        FUZZ_CHECK(section.isEmpty() || section.contains(u']') || section.contains(u'\r')
                   || section.contains(QChar(u'\0')));
        return 0;
    }
    FUZZ_CHECK(result == platform::ini::WriteResult::Ok);
    FUZZ_CHECK(platform::ini::read(file, written, section) == value);
    const QByteArray once = readAll(file);
    FUZZ_CHECK(platform::ini::write(file, written, value, section)
               == platform::ini::WriteResult::Ok);
    FUZZ_CHECK(readAll(file) == once);

    for (qsizetype i = 0; i < names.size(); ++i) {
        const auto &[s, key] = names.at(i);
        if (key.trimmed().compare(written, Qt::CaseInsensitive) == 0)
            continue;
        FUZZ_CHECK(platform::ini::read(file, key, s) == before.at(i));
    }
    return 0;
}
