/*
 * Drives patcher::ExtractArchive with 7z archives built in a sandbox and checks the files it
 * leaves in the version folder. Each test builds a source tree with the archive helpers, packs it
 * with the external 7zz tool, extracts into out() and compares contents, folders and the owner
 * execute bit with the source. Other cases damage or craft archives and expect particular result
 * codes. They also check that entries reaching outside the folder or through links are refused,
 * call the FolderWriter directly with names that hold a NUL byte, and extract ten thousand small
 * files.
 */
#include "patcher/extract.h"
#include "platform/files.h"

#include "tests/patcher/archives.h"
#include "tests/support/printers.h"
#include "tests/support/sandbox.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>

#include <gtest/gtest.h>

#include <functional>

using namespace Qt::StringLiterals;
using namespace testing_support;

namespace {

// toStdString gives UTF-8, so non-ASCII names reach the patcher's std::string interface intact.
std::string narrow(const QString &path)
{
    return path.toStdString();
}

// Only the owner's execute permission is tested; the group and other bits are not looked at.
bool isExecutable(const QString &path)
{
    return QFileInfo(path).permissions().testFlag(QFileDevice::ExeOwner);
}

class ExtractTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(m_sandbox.isValid()); }

    QString path(const QString &relative) const { return m_sandbox.path(relative); }
    // The version folder archives are extracted into.
    QString out() const { return path(u"drive_c/PDNX/1.0.5"_s); }
    // Returns the code unchanged, so tests compare it with the patcher::kExtract constants.
    int extract(const QString &archive) const
    {
        return patcher::ExtractArchive(narrow(archive), narrow(out()));
    }

    // An archive of one incompressible file, so that a changed byte lands in stored file data.
    QString randomArchive()
    {
        // 300000 bytes filled as 75000 32-bit words from a generator seeded with 7, so the archive
        // is the same on every run.
        QByteArray data(300000, '\0');
        QRandomGenerator generator(7);
        generator.fillRange(reinterpret_cast<quint32 *>(data.data()), data.size() / 4);
        EXPECT_TRUE(writeFile(path(u"random/PDNX.exe"_s), data, true));
        const QString archive = path(u"random.7z"_s);
        EXPECT_TRUE(makeArchive(archive, path(u"random"_s)));
        return archive;
    }

    Sandbox m_sandbox;
};

// Runs 7zz l -slt, which prints each entry's technical fields, including its Method, and returns
// that text.
QString methodsOf(const QString &archive)
{
    QProcess list;
    list.start(u"7zz"_s, {u"l"_s, u"-slt"_s, archive});
    list.waitForFinished();
    return QString::fromUtf8(list.readAllStandardOutput());
}

TEST_F(ExtractTest, WritesEntriesWithTheirFoldersContentAndExecutableBit)
{
    const QString src = path(u"src"_s);
    ASSERT_TRUE(makeGameFolder(src));
    const QString unicodeName = u"PDNX_Data/Türkçe 中文.txt"_s;
    ASSERT_TRUE(writeFile(src + u'/' + unicodeName, "名前"));
    ASSERT_TRUE(writeFile(src + u"/empty.txt"_s, {}));
    ASSERT_TRUE(QDir().mkpath(src + u"/Logs"_s));

    // Each case packs the same tree with different switches, and the listed method confirms the
    // archive really uses that coder before extraction is judged.
    const struct
    {
        const char *name;
        QStringList switches;
        QString method;
    } cases[] = {
        {"lzma2", {u"-m0=lzma2"_s}, u"LZMA2"_s},
        {"bcj", {u"-m0=lzma2"_s, u"-mf=BCJ"_s}, u"BCJ"_s},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString archive = path(QString::fromLatin1(c.name) + u".7z"_s);
        ASSERT_TRUE(makeArchive(archive, src, c.switches));
        ASSERT_TRUE(methodsOf(archive).contains(c.method));
        // The folder is cleared for each case so that files from the previous case cannot satisfy
        // the comparisons.
        QDir(out()).removeRecursively();
        // An older file of the same name is replaced.
        ASSERT_TRUE(writeFile(out() + u"/PDNX.exe"_s, "old"));

        EXPECT_EQ(extract(archive), patcher::kExtractOk);

        // Compares byte for byte with the source, including the non-ASCII name and the zero-length
        // file.
        for (const QString &file : {u"PDNX.exe"_s, u"PDNX_Data/Managed/Assembly-CSharp.dll"_s,
                                    unicodeName, u"empty.txt"_s}) {
            EXPECT_EQ(readFile(out() + u'/' + file), readFile(src + u'/' + file))
                << file.toStdString();
        }
        EXPECT_TRUE(QFileInfo(out() + u"/PDNX_Data/Managed"_s).isDir());
        // Logs was an empty folder in the source, so it appears only if folder entries are created
        // on their own, not just as parents of files.
        EXPECT_TRUE(QFileInfo(out() + u"/Logs"_s).isDir());
        // PDNX.exe keeps its execute bit and the DLL gets none, so the bit follows each entry
        // rather than one mode for all files.
        EXPECT_TRUE(isExecutable(out() + u"/PDNX.exe"_s));
        EXPECT_FALSE(isExecutable(out() + u"/PDNX_Data/Managed/Assembly-CSharp.dll"_s));
    }
}

TEST_F(ExtractTest, BadArchivesGiveTheirCodes)
{
    const QString good = randomArchive();
    const QByteArray bytes = readFile(good);
    // The archive must be over 100000 bytes so that offset 50032 below lies well inside the packed
    // data.
    ASSERT_GT(bytes.size(), 100000);
    const QString src = path(u"src"_s);
    ASSERT_TRUE(makeGameFolder(src));

    const struct
    {
        const char *name;
        std::function<QString()> make;
        int code;
    } cases[] = {
        {"missing file", [&] { return path(u"nothing.7z"_s); }, patcher::kExtractCannotOpenInput},
        {"corrupted data",
         [&] {
             QByteArray corrupted = bytes;
             // Flips bits of byte 32 + 50000 = 50032, past the 32-byte 7z start header and inside
             // the packed stream, so the headers still parse and only the data check fails.
             corrupted[32 + 50000] = char(corrupted[32 + 50000] ^ 0x55);
             writeFile(path(u"corrupted.7z"_s), corrupted);
             return path(u"corrupted.7z"_s);
         },
         patcher::kExtractCrc},
        {"truncated",
         [&] {
             // Keeps the first half; the 7z headers sit at the end, so they are gone and the
             // generic error code results.
             writeFile(path(u"truncated.7z"_s), bytes.left(bytes.size() / 2));
             return path(u"truncated.7z"_s);
         },
         patcher::kExtractOtherError},
        {"foreign",
         [&] {
             // 4000 bytes of 'x' carry no 7z signature at all.
             writeFile(path(u"foreign.7z"_s), QByteArray(4000, 'x'));
             return path(u"foreign.7z"_s);
         },
         patcher::kExtractOtherError},
        {"empty",
         [&] {
             writeFile(path(u"empty.7z"_s), {});
             return path(u"empty.7z"_s);
         },
         patcher::kExtractOtherError},
        {"unsupported method",
         [&] {
             // 7zz packs Deflate64 without trouble, but the patcher's extractor has to report it
             // as unsupported.
             makeArchive(path(u"deflate64.7z"_s), src, {u"-m0=Deflate64"_s});
             return path(u"deflate64.7z"_s);
         },
         patcher::kExtractUnsupported},
        {"encrypted",
         [&] {
             // -mhe=off leaves the names unencrypted so the archive opens, and the
             // password-protected data is then reported as unsupported.
             makeArchive(path(u"encrypted.7z"_s), src, {u"-pkey"_s, u"-mhe=off"_s});
             return path(u"encrypted.7z"_s);
         },
         patcher::kExtractUnsupported},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QDir(out()).removeRecursively();
        const QString archive = c.make();
        EXPECT_EQ(extract(archive), c.code);
        // A file that failed is not left behind for the installed test to find.
        EXPECT_FALSE(QFileInfo::exists(out() + u"/PDNX.exe"_s));
    }
}

TEST_F(ExtractTest, EntriesOutsideTheFolderAndLinksAreRefused)
{
    const QString outside = path(u"outside"_s);
    ASSERT_TRUE(QDir().mkpath(outside));
    const QString src = path(u"evil"_s);
    ASSERT_TRUE(writeFile(src + u"/a.txt"_s, "payload"));
    ASSERT_TRUE(QFile::link(outside, src + u"/link"_s));

    const struct
    {
        const char *name;
        // An empty entry means the link case; otherwise a.txt is added and then renamed in place
        // with 7zz rn, giving a stored name that a plain add would not produce.
        QString entry; // what a.txt is renamed to in the archive; empty: the link entry
        QString mustNotExist;
    } cases[] = {
        {"absolute", outside + u"/absolute.txt"_s, outside + u"/absolute.txt"_s},
        {"climbing", u"PDNX_Data/../../../../outside/climbed.txt"_s, outside + u"/climbed.txt"_s},
        {"link", {}, out() + u"/link"_s},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QDir(out()).removeRecursively();
        const QString archive = path(QString::fromLatin1(c.name) + u".7z"_s);
        if (c.entry.isEmpty()) {
            // -snl stores the link itself instead of the folder it points at.
            ASSERT_TRUE(run7z(src, {u"a"_s, u"-bso0"_s, u"-snl"_s, archive, u"link"_s}));
        } else {
            ASSERT_TRUE(run7z(src, {u"a"_s, u"-bso0"_s, archive, u"a.txt"_s}));
            ASSERT_TRUE(run7z(src, {u"rn"_s, u"-bso0"_s, archive, u"a.txt"_s, c.entry}));
        }

        // All three kinds of entry are refused with the same code, kExtractCannotOpenOutput.
        EXPECT_EQ(extract(archive), patcher::kExtractCannotOpenOutput);
        // isSymLink is checked as well because exists() follows a link and is false for a dangling
        // one.
        EXPECT_FALSE(QFileInfo(c.mustNotExist).exists() || QFileInfo(c.mustNotExist).isSymLink());
        // outside was created empty, so a file written through the link or by climbing would show
        // up here.
        EXPECT_TRUE(QDir(outside).isEmpty());
    }
}

TEST_F(ExtractTest, LinksAlreadyInTheFolderAreNotFollowed)
{
    const QString outside = path(u"outside"_s);
    ASSERT_TRUE(writeFile(outside + u"/victim.txt"_s, "untouched"));
    const QString src = path(u"src"_s);
    ASSERT_TRUE(makeGameFolder(src));
    const QString archive = path(u"game.7z"_s);
    ASSERT_TRUE(makeArchive(archive, src));

    // A link where a file goes is replaced by the file.
    ASSERT_TRUE(QDir().mkpath(out()));
    // PDNX.exe starts as a link to a file outside, so writing through it would change victim.txt.
    ASSERT_TRUE(QFile::link(outside + u"/victim.txt"_s, out() + u"/PDNX.exe"_s));
    EXPECT_EQ(extract(archive), patcher::kExtractOk);
    const QFileInfo exe(out() + u"/PDNX.exe"_s);
    EXPECT_FALSE(exe.isSymLink());
    EXPECT_EQ(readFile(exe.filePath()), readFile(src + u"/PDNX.exe"_s));

    // A link where a folder goes stops the extraction.
    QDir(out()).removeRecursively();
    ASSERT_TRUE(QDir().mkpath(out()));
    // PDNX_Data now points outside, and following it would put the game's files there.
    ASSERT_TRUE(QFile::link(outside, out() + u"/PDNX_Data"_s));
    EXPECT_EQ(extract(archive), patcher::kExtractCannotOpenOutput);

    EXPECT_EQ(readFile(outside + u"/victim.txt"_s), "untouched");
    EXPECT_EQ(QDir(outside).entryList(QDir::NoDotAndDotDot | QDir::AllEntries),
              QStringList {u"victim.txt"_s});
}

// The system reads a name only up to a NUL byte, so a part "..\0anything" is ".." to it.
TEST_F(ExtractTest, NamesWithANulByteAreRefusedByTheFolderWriter)
{
    // This is the parent of out(), so a climbing name would land here as a sibling of 1.0.5.
    const QString outside = path(u"drive_c/PDNX"_s);
    ASSERT_TRUE(QDir().mkpath(out()));
    using Result = platform::FolderWriter::Result;
    // A one-byte array holding zero; adding literals to it puts the NUL inside the name instead of
    // ending the name there.
    const QByteArray nul(1, '\0');
    const struct
    {
        const char *name;
        QByteArray relative;
        bool folder;
    } cases[] = {
        {"file under a climbing folder", ".." + nul + "x/climbed.txt", false},
        {"climbing file name", "PDNX_Data/.." + nul, false},
        {"climbing folder", ".." + nul + "/climbed", true},
        {"harmless part", "PDNX_Data" + nul + "y/file.txt", false},
    };
    // The writer is bound to out() and takes every name relative to it.
    platform::FolderWriter writer(out());
    ASSERT_TRUE(writer.isValid());
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Even the harmless part is refused, so any NUL in a name is rejected, not only one that
        // would climb.
        EXPECT_EQ(c.folder ? writer.makeFolder(c.relative) : writer.createFile(c.relative, false),
                  Result::Refused);
        // The writer is closed after each case, so a file opened by a wrongly accepted name is not
        // carried into the next case.
        writer.closeFile();
        EXPECT_EQ(QDir(outside).entryList(QDir::NoDotAndDotDot | QDir::AllEntries),
                  QStringList {u"1.0.5"_s});
        EXPECT_TRUE(QDir(out()).isEmpty());
    }
}

TEST_F(ExtractTest, TenThousandTinyFiles)
{
    // The files are spread over 20 folders of 500 each: file i goes to d(i/500), so file 1234
    // lands in d2/f1234.txt.
    constexpr int kFiles = 10000;
    constexpr int kPerFolder = 500;
    const QString src = path(u"tiny"_s);
    for (int i = 0; i < kFiles; ++i) {
        ASSERT_TRUE(writeFile(src + u"/d%1/f%2.txt"_s.arg(i / kPerFolder).arg(i),
                              "file " + QByteArray::number(i)));
    }
    const QString archive = path(u"tiny.7z"_s);
    ASSERT_TRUE(makeArchive(archive, src));

    EXPECT_EQ(extract(archive), patcher::kExtractOk);

    int found = 0;
    for (QDirIterator it(out(), QDir::Files, QDirIterator::Subdirectories); it.hasNext();) {
        const QString file = it.next();
        // completeBaseName of f1234.txt is f1234, and mid(1) drops the f, leaving the number that
        // the content must carry.
        const QString number = QFileInfo(file).completeBaseName().mid(1);
        EXPECT_EQ(readFile(file), "file " + number.toLatin1()) << file.toStdString();
        ++found;
    }
    // Only files are counted, so a missing or extra file shows up as a different total.
    EXPECT_EQ(found, kFiles);
}

} // namespace
