// Any bytes as the LANGUAGE file: reading never fails and numbers its lines from 0; lines written
// as the file is made (UTF-16LE, byte-order mark, CR LF) read back as written, each with its
// first "\n" turned into a line break.
#include "box/core/launcherlanguage.h"

#include "tests/fuzz/fuzzsupport.h"

#include <QFile>
#include <QStringList>

using namespace Qt::StringLiterals;

namespace {

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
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
    const QString path = fuzz::scratch() + u"/LANGUAGE"_s;

    if (!writeFile(path, bytes))
        return 0;
    launcher::LauncherLanguage raw;
    raw.load(u"tr_tr"_s, path);
    FUZZ_CHECK(raw.code() == u"tr_tr"_s);
    FUZZ_CHECK(raw.lineCount() >= 1);
    FUZZ_CHECK(raw.text(-1).isEmpty() && raw.text(raw.lineCount()).isEmpty());
    for (int i = 0; i < raw.lineCount(); ++i)
        (void)raw.text(i);

    // The input's text lines, written the way the file is made.
    QStringList lines = QString::fromUtf8(bytes).split(u'\n');
    for (QString &line : lines)
        line.remove(u'\r');
    const QString all = lines.join(u"\r\n"_s);
    QByteArray file("\xFF\xFE", 2);
    file.append(reinterpret_cast<const char *>(all.utf16()), all.size() * 2);
    if (!writeFile(path, file))
        return 0;
    launcher::LauncherLanguage made;
    made.load(QString(), path);
    FUZZ_CHECK(made.code() == u"en_us"_s);
    FUZZ_CHECK(made.lineCount() == lines.size());
    for (int i = 0; i < lines.size(); ++i) {
        QString expected = lines.at(i);
        const qsizetype at = expected.indexOf(u"\\n"_s);
        if (at >= 0)
            expected.replace(at, 2, u"\r\n"_s);
        FUZZ_CHECK(made.text(i) == expected);
    }
    return 0;
}
