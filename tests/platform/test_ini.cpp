/*
 * Exercises platform::ini reading and writing against real files inside a per-test sandbox. It
 * checks lookup rules, the 259-character read limit and byte-for-byte keeping of untouched lines.
 * It also checks that unsafe text and unusual files are refused, and that writers in two processes
 * both keep their keys. The Ini fixture checks the sandbox in SetUp and provides helpers to build
 * paths inside it, seed or read raw bytes, and test owner-only permissions. Each test seeds a file
 * with writeFile, calls read or write, then compares exact bytes with readFile or reads the value
 * back.
 */
#include "platform/ini.h"

#include "tests/platform/childprocess.h"
#include "tests/support/printers.h"
#include "tests/support/sandbox.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <cstdlib>

using namespace Qt::StringLiterals;
using platform::ini::WriteResult;

namespace {

// Fixture whose sandbox lasts one test; every path the tests touch is resolved through path()
// against that sandbox.
class Ini : public ::testing::Test
{
protected:
    // An ASSERT in SetUp aborts the test, so no test body runs against an invalid sandbox.
    void SetUp() override { ASSERT_TRUE(m_sandbox.isValid()); }

    QString path(const QString &relative) const { return m_sandbox.path(relative); }

    static void writeFile(const QString &file, const QByteArray &contents)
    {
        // Parent folders are made first so tests can seed nested paths; opening a file in a
        // missing folder would fail.
        QDir().mkpath(QFileInfo(file).absolutePath());
        QFile f(file);
        // An ASSERT inside a void helper only returns from the helper, so the calling test keeps
        // running with the file unwritten.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(contents);
    }

    static QByteArray readFile(const QString &file)
    {
        QFile f(file);
        // A missing or unreadable file yields an empty array, so a byte comparison fails rather
        // than crashing.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    static bool isOwnerOnly(const QString &file)
    {
        // Exact equality, so any group, other or execute bit makes this false; Qt reports the
        // current user's bits next to the owner's, hence both pairs.
        return QFile::permissions(file)
            == (QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser
                | QFileDevice::WriteUser);
    }

private:
    testing_support::Sandbox m_sandbox;
};

} // namespace

TEST_F(Ini, ReadsByTheProfileRules)
{
    const QString file = path(u"gamebox.ini"_s);
    writeFile(file,
              "\xEF\xBB\xBF; comment\r\n"
              "[other]\r\n"
              "key=other\r\n"
              "[Config]\r\n"
              "  Key  =  spaced value  \r\n"
              "quoted=\"  keep  \"\r\n"
              "single='x'\r\n"
              "half=\"x\r\n"
              "empty=\r\n"
              "novalue\r\n"
              "dup=first\r\n"
              "DUP=second\r\n"
              "eq=a=b\r\n"
              "unicode=T\xC3\xBCrk\xC3\xA7"
              "e \xE4\xB8\xAD\xE6\x96\x87\r\n"
              "[ config ]\r\n"
              "late=only the first section of a name is read\r\n"
              "[next]\r\n"
              "after=1");
    // Tuples are key, section and expected value. Key and section match ignoring case and outer
    // spaces, and one pair of matching quotes is stripped. The first of duplicate keys wins, and a
    // missing key or section reads as empty. 'late' sits under a second header with the same name,
    // which is never consulted.
    const QList<std::tuple<QString, QString, QString>> cases = {
        {u"key"_s, u"config"_s, u"spaced value"_s},
        {u"KEY"_s, u"CONFIG"_s, u"spaced value"_s},
        {u" key "_s, u" config "_s, u"spaced value"_s},
        {u"quoted"_s, u"config"_s, u"  keep  "_s},
        {u"single"_s, u"config"_s, u"x"_s},
        {u"half"_s, u"config"_s, u"\"x"_s},
        {u"empty"_s, u"config"_s, u""_s},
        {u"novalue"_s, u"config"_s, u""_s},
        {u"dup"_s, u"config"_s, u"first"_s},
        {u"eq"_s, u"config"_s, u"a=b"_s},
        {u"unicode"_s, u"config"_s, u"Türkçe 中文"_s},
        {u"late"_s, u"config"_s, u""_s},
        {u"key"_s, u"other"_s, u"other"_s},
        {u"after"_s, u"next"_s, u"1"_s},
        {u"key"_s, u"missing"_s, u""_s},
        {u"absent"_s, u"config"_s, u""_s},
    };
    for (const auto &[key, section, value] : cases)
        EXPECT_EQ(platform::ini::read(file, key, section), value) << key.toStdString();
    // With no section argument the lookup goes to [config].
    EXPECT_EQ(platform::ini::read(file, u"key"_s), u"spaced value"_s);
}

TEST_F(Ini, ReadsAtMost259CharactersAndNothingFromMissingFiles)
{
    const QString file = path(u"long.ini"_s);
    // 'game' is 258 letters plus one character stored as a pair, 260 units in all, so a limit of
    // 259 falls inside the pair.
    writeFile(file,
              "[config]\nlong=" + QByteArray(300, 'x') + "\ngame=" + QByteArray(258, 'y')
                  + "\xF0\x9F\x8E\xAE\n");
    // 300 stored characters come back as the first 259.
    EXPECT_EQ(platform::ini::read(file, u"long"_s), QString(259, u'x'));
    // A character pair cut by the limit is dropped whole.
    EXPECT_EQ(platform::ini::read(file, u"game"_s), QString(258, u'y'));

    // A missing parent folder and a directory named like an ini file both read as an empty
    // QString, the same as an absent key.
    EXPECT_EQ(platform::ini::read(path(u"absent/none.ini"_s), u"long"_s), QString());
    QDir().mkpath(path(u"folder.ini"_s));
    EXPECT_EQ(platform::ini::read(path(u"folder.ini"_s), u"long"_s), QString());
}

TEST_F(Ini, WritesInPlaceAndKeepsEveryOtherLine)
{
    const QString file = path(u"sdrecord.ini"_s);
    const QByteArray before = "; keep me\n"
                              "[config]\n"
                              "a=1\n"
                              "\n"
                              "b = 2\n"
                              "[other]\n"
                              "c=3\n";
    writeFile(file, before);
    // Opened before any write, so after the file is replaced this handle still reads the original
    // bytes.
    QFile reader(file);
    ASSERT_TRUE(reader.open(QIODevice::ReadOnly));

    // 'B' matches 'b = 2' ignoring case, and the whole line is rewritten as 'B=20'. 'd' is
    // appended at the end of [config], before [other]. 'new' is appended as a fresh section at the
    // end of the file.
    EXPECT_EQ(platform::ini::write(file, u"B"_s, u"20"_s), WriteResult::Ok);
    EXPECT_EQ(platform::ini::write(file, u"d"_s, u"4"_s), WriteResult::Ok);
    EXPECT_EQ(platform::ini::write(file, u"C"_s, u"33"_s, u"OTHER"_s), WriteResult::Ok);
    EXPECT_EQ(platform::ini::write(file, u"e"_s, u"5"_s, u"new"_s), WriteResult::Ok);
    EXPECT_EQ(readFile(file),
              "; keep me\n"
              "[config]\n"
              "a=1\n"
              "\n"
              "B=20\n"
              "d=4\n"
              "[other]\n"
              "C=33\n"
              "[new]\n"
              "e=5\n");
    // The file was replaced, not rewritten in place: a reader of the old file sees it whole.
    EXPECT_EQ(reader.readAll(), before);
    // The replacement is owner-only even though writeFile seeded the file with default
    // permissions.
    EXPECT_TRUE(isOwnerOnly(file));

    const QString crlf = path(u"crlf.ini"_s);
    // The appended line reuses this file's CRLF ending instead of LF.
    writeFile(crlf, "[config]\r\na=1\r\n");
    EXPECT_EQ(platform::ini::write(crlf, u"b"_s, u"2"_s), WriteResult::Ok);
    EXPECT_EQ(readFile(crlf), "[config]\r\na=1\r\nb=2\r\n");
}

// Several keys in one replacement come out exactly as the same keys written one by one, keys added
// in the same call included; one refused entry writes none of them.
TEST_F(Ini, SeveralKeysInOneReplacementAsOneByOne)
{
    const QByteArray before = "[config]\r\na=1\r\n[other]\r\nc=3\r\n";
    const QList<platform::ini::Entry> entries
        = {{u"A"_s, u"10"_s}, {u"new"_s, u" spaced "_s}, {u"later"_s, u"x"_s}, {u"new"_s, u"2"_s}};
    const QString single = path(u"single.ini"_s);
    const QString batch = path(u"batch.ini"_s);
    writeFile(single, before);
    writeFile(batch, before);
    for (const auto &entry : entries)
        ASSERT_EQ(platform::ini::write(single, entry.key, entry.value), WriteResult::Ok);
    ASSERT_EQ(platform::ini::write(batch, entries), WriteResult::Ok);
    EXPECT_EQ(readFile(batch), readFile(single));
    EXPECT_EQ(platform::ini::read(batch, u"new"_s), u"2"_s);
    EXPECT_TRUE(isOwnerOnly(batch));

    const QString fresh = path(u"fresh/record.ini"_s);
    // A missing file and folder are created, the section comes from the third argument, and LF
    // ends are used.
    ASSERT_EQ(platform::ini::write(fresh, entries, u"s"_s), WriteResult::Ok);
    EXPECT_EQ(readFile(fresh), "[s]\nA=10\nnew=2\nlater=x\n");

    // The first entry is valid, but the newline in the second makes the whole call BadText, so 'A'
    // still reads 10 below.
    EXPECT_EQ(platform::ini::write(batch, {{u"A"_s, u"11"_s}, {u"b"_s, u"x\n[forged]"_s}}),
              WriteResult::BadText);
    EXPECT_EQ(platform::ini::read(batch, u"A"_s), u"10"_s);
}

// Untouched lines are written back byte for byte, whatever their encoding and line ends; a lone CR
// ends a line like LF and CR LF do.
TEST_F(Ini, KeepsUntouchedLinesByteForByteAndKnowsEveryLineEnd)
{
    const struct
    {
        const char *name;
        QByteArray before;
        QByteArray after; // after writing a=9 and z=0 to [config]
    } cases[] = {
        {"invalid UTF-8 on other lines", "\x80\xFFjunk\n[config]\na=1\nx=\xC3\x28\n",
         "\x80\xFFjunk\n[config]\na=9\nx=\xC3\x28\nz=0\n"},
        {"CR only", "[config]\ra=1\rb=2\r", "[config]\ra=9\rb=2\rz=0\r"},
        {"mixed ends", "[config]\r\na=1\nb=2\r[x]\r\n", "[config]\r\na=9\nb=2\rz=0\r\n[x]\r\n"},
        {"no final end", "[config]\na=1", "[config]\na=9\nz=0\n"},
        {"UTF-8 mark", "\xEF\xBB\xBF[config]\na=1\n", "\xEF\xBB\xBF[config]\na=9\nz=0\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Case names contain spaces and become file names inside the sandbox.
        const QString file = path(QString::fromUtf8(c.name) + u".ini"_s);
        writeFile(file, c.before);
        EXPECT_EQ(platform::ini::read(file, u"a"_s), u"1"_s) << "the key is found";
        EXPECT_EQ(platform::ini::write(file, u"a"_s, u"9"_s), WriteResult::Ok);
        EXPECT_EQ(platform::ini::write(file, u"z"_s, u"0"_s), WriteResult::Ok);
        EXPECT_EQ(readFile(file), c.after);
    }
}

// Only regular files of a sane size are read; the rest read as empty and are never replaced.
TEST_F(Ini, RefusesFilesThatAreNoSmallRegularFiles)
{
    const QString big = path(u"big.ini"_s);
    // 13 bytes of real content ("[config]\na=1\n") followed by 5 MiB of padding, which pushes the
    // file over the size cap while a=1 would still be findable.
    writeFile(big, "[config]\na=1\n" + QByteArray(5 * 1024 * 1024, 'x'));
    const QString fifo = path(u"fifo.ini"_s);
    // Creates the FIFO with the system mkfifo tool; a nonzero exit stops the test.
    ASSERT_EQ(std::system(("mkfifo '" + fifo.toStdString() + "'").c_str()), 0);
    const QString device = path(u"zero.ini"_s);
    // A symlink to /dev/zero: the path looks like an .ini file but resolves to an endless
    // character device.
    ASSERT_TRUE(QFile::link(u"/dev/zero"_s, device));
    for (const QString &file : {big, fifo, device}) {
        SCOPED_TRACE(file.toStdString());
        EXPECT_EQ(platform::ini::read(file, u"a"_s), QString());
        EXPECT_EQ(platform::ini::write(file, u"a"_s, u"2"_s), WriteResult::IoError);
    }
    // 13 + 5 MiB: an unchanged size shows the refused write left the file alone.
    EXPECT_EQ(QFileInfo(big).size(), 5 * 1024 * 1024 + 13) << "never replaced";
}

TEST_F(Ini, CreatesTheFileAndReadsEveryValueBack)
{
    // Every folder on this deep path is missing, so write must create them all.
    const QString file = path(u"home/.local/share/Marliven/Player/tr/krvx/gamebox.ini"_s);
    const QStringList values = {
        u"true"_s,          u""_s,
        u"  padded  "_s,    u"\"quoted\""_s,
        u"'single'"_s,      u"\""_s,
        u"a=b;c"_s,         u"[not a section]"_s,
        u"Türkçe 中文 🎮"_s, u"C:\\Games\\"_s,
        QString(259, u'v'),
    };
    // Each value overwrites the same key and must read back unchanged, including quotes, padding,
    // separators, brackets, non-ASCII, a trailing backslash and exactly 259 characters.
    for (const QString &value : values) {
        ASSERT_EQ(platform::ini::write(file, u"value"_s, value), WriteResult::Ok);
        EXPECT_EQ(platform::ini::read(file, u"value"_s), value) << value.toStdString();
    }
    // Only the last value remains, under the default [config] section; 259 characters fit the read
    // limit exactly.
    EXPECT_EQ(readFile(file), "[config]\nvalue=" + QByteArray(259, 'v') + '\n');
    EXPECT_TRUE(isOwnerOnly(file));
}

TEST_F(Ini, RefusesTextThatWouldForgeOtherLines)
{
    const QString file = path(u"gamebox.ini"_s);
    const QString absent = path(u"never/created.ini"_s);
    const QByteArray before = "[config]\na=1\n";
    writeFile(file, before);
    // Each case puts a line break, a NUL, an '=' in the key, a '[' starting the key, a ']' in the
    // section, or an empty or blank name into one field. Any of these could end the line early or
    // change how it parses.
    const QList<std::tuple<QString, QString, QString>> cases = {
        {u"a\nb"_s, u"x"_s, u"config"_s},
        {u"a"_s, u"x\r\n[config]\r\nforged=1"_s, u"config"_s},
        {u"a"_s, u"x\ry"_s, u"config"_s},
        {u"a"_s, u"x"_s, u"config]\n[other"_s},
        {u"a"_s, u"x"_s, u"a]b"_s},
        {u"a=b"_s, u"x"_s, u"config"_s},
        {u"[x"_s, u"x"_s, u"config"_s},
        {u""_s, u"x"_s, u"config"_s},
        {u"  "_s, u"x"_s, u"config"_s},
        {u"a"_s, u"x"_s, u""_s},
        {u"a"_s, u"x"_s + QChar(u'\0') + u"y"_s, u"config"_s},
    };
    for (const auto &[key, value, section] : cases) {
        EXPECT_EQ(platform::ini::write(file, key, value, section), WriteResult::BadText)
            << key.toStdString() << " / " << value.toStdString();
        // The same text sent to a missing path must be refused before any folder is made, as the
        // checks below confirm.
        EXPECT_EQ(platform::ini::write(absent, key, value, section), WriteResult::BadText);
    }
    EXPECT_EQ(readFile(file), before);
    EXPECT_FALSE(QFileInfo::exists(absent));
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(absent).absolutePath()));
}

TEST_F(Ini, ReportsFilesThatCannotBeWritten)
{
    // A regular file used as a parent folder and, below, a directory at the target path both give
    // IoError rather than BadText.
    writeFile(path(u"plain"_s), "not a folder");
    EXPECT_EQ(platform::ini::write(path(u"plain/gamebox.ini"_s), u"a"_s, u"1"_s),
              WriteResult::IoError);
    QDir().mkpath(path(u"folder.ini"_s));
    EXPECT_EQ(platform::ini::write(path(u"folder.ini"_s), u"a"_s, u"1"_s), WriteResult::IoError);
}

// Every box writes the shared record file; writers in different processes must not lose keys.
TEST_F(Ini, WritersInTwoProcessesKeepEachOthersKeys)
{
    const QString file = path(u"system/Temp/sdrecord.ini"_s);
    constexpr int kKeys = 25;
    // Two forked children each write 25 distinct keys one call at a time. All 50 keys must read
    // back afterwards, which fails if either replacement was built from a copy taken before the
    // other's write landed.
    const auto writer = [&](int process) {
        // Captures file by reference; the child gets its own copy of the parent's memory at fork,
        // so the reference stays valid there.
        return [&file, process] {
            for (int i = 0; i < kKeys; ++i) {
                const QString key = u"p%1_%2"_s.arg(process).arg(i);
                // The first failed write ends the child with failure instead of carrying on.
                if (platform::ini::write(file, key, QString::number(i)) != WriteResult::Ok)
                    return false;
            }
            return true;
        };
    };
    const pid_t first = testing_support::forkChild(writer(1));
    const pid_t second = testing_support::forkChild(writer(2));
    // childSucceeded is only trusted once both pids are known to be above zero.
    ASSERT_GT(first, 0);
    ASSERT_GT(second, 0);
    EXPECT_TRUE(testing_support::childSucceeded(first));
    EXPECT_TRUE(testing_support::childSucceeded(second));
    for (int process = 1; process <= 2; ++process) {
        for (int i = 0; i < kKeys; ++i) {
            EXPECT_EQ(platform::ini::read(file, u"p%1_%2"_s.arg(process).arg(i)),
                      QString::number(i));
        }
    }
}
