/*
 * Tests for the file-backed registry. Values are written with setString or setDword and read back
 * with queryString or queryDword, and keys are created, probed and deleted as a tree, each hive
 * kept in its own file at hivePath. Every test runs inside a testing_support::Sandbox, which the
 * fixture requires to be valid. Some tests write hive files directly to feed garbled, unreadable
 * or oversized content, and one forks two child writers to check that concurrent writes to one
 * hive lose nothing.
 */
#include "platform/registry.h"

#include "tests/platform/childprocess.h"
#include "tests/support/printers.h"
#include "tests/support/sandbox.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace platform::registry;

namespace {

class Registry : public ::testing::Test
{
protected:
    // A failed fatal assertion in SetUp skips the test body, so no registry call runs without a
    // valid sandbox.
    void SetUp() override { ASSERT_TRUE(m_sandbox.isValid()); }

    // Writes raw bytes as the hive file, bypassing the registry's own writer, so a test can feed
    // content the registry would never produce.
    static void writeHive(Hive hive, const QByteArray &contents)
    {
        const QString file = hivePath(hive);
        // The hive may not exist yet, so its folder is created first; the result is not checked,
        // because a failure shows up as the open below failing.
        QDir().mkpath(QFileInfo(file).absolutePath());
        QFile f(file);
        // A fatal assertion inside this helper returns only from the helper; the calling test goes
        // on.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(contents);
    }

    testing_support::Sandbox m_sandbox;
};

// One string value to store: the key path, the value name (empty for the key's default value) and
// its text.
struct TextCase
{
    QString key;
    QString name;
    QString text;
};

} // namespace

TEST_F(Registry, ValuesOfAnyTextReadBackWithTheirType)
{
    // The cases cover characters that a line-based text hive must keep as data: quotes, percent
    // signs, CR LF, backslashes, edge spaces, "=", ";", brackets, tab, an embedded NUL, a key name
    // with brackets and a line break, and non-ASCII text.
    const QList<TextCase> texts = {
        {u"Software\\Corvane"_s, u"channel"_s, u"vlm"_s},
        {u"Software\\Corvane"_s, u""_s, u"default value"_s},
        {u"Software\\Awkward"_s, u"quote\"name"_s, u"\"quoted\""_s},
        {u"Software\\Awkward"_s, u"%41 percent"_s, u"100%"_s},
        {u"Software\\Awkward"_s, u"line\r\nbreak"_s,
         u"x\r\n[Software\\Forged]\r\n\"a\"=sz:\"b\""_s},
        {u"Software\\Awkward"_s, u"back\\slash"_s, u"C:\\Program Files\\"_s},
        {u"Software\\Awkward"_s, u"  spaced  "_s, u"  spaced  "_s},
        {u"Software\\Awkward"_s, u"="_s, u"= ; [ ] \t"_s},
        {u"Software\\Awkward"_s, u"empty"_s, u""_s},
        {u"Software\\Awkward"_s, u"nul"_s, u"a"_s + QChar(u'\0') + u"b"_s},
        {u"Software\\Weird]Key[\r\n"_s, u"x"_s, u"y"_s},
        {u"Software\\Unicode 中文"_s, u"Türkçe"_s, u"🎮 ğüş"_s},
    };
    // All writes come before all reads, so each read also checks that later writes to the same key
    // kept the earlier values.
    for (const TextCase &c : texts)
        ASSERT_TRUE(setString(Hive::CurrentUser, c.key, c.name, c.text)) << c.name.toStdString();
    for (const TextCase &c : texts) {
        EXPECT_EQ(queryString(Hive::CurrentUser, c.key, c.name), c.text) << c.name.toStdString();
        // A string value never reads as a dword.
        EXPECT_EQ(queryDword(Hive::CurrentUser, c.key, c.name), std::nullopt);
    }
    // One text embeds a line "[Software\Forged]"; if line breaks were stored raw, it would turn
    // into a key of its own.
    EXPECT_FALSE(keyExists(Hive::CurrentUser, u"Software\\Forged"_s));

    // The values span the unsigned 32-bit range, from 0 through 0x7fffffff to 0xffffffff, so no
    // sign or width is lost on the way through the file.
    const QList<std::uint32_t> dwords = {0, 1, 7000, 10001, 0x7fffffff, 0xffffffff};
    for (const std::uint32_t value : dwords) {
        // For example "dword 7000".
        const QString name = u"dword %1"_s.arg(value);
        ASSERT_TRUE(setDword(Hive::CurrentUser, u"Software\\Corvane"_s, name, value));
        EXPECT_EQ(queryDword(Hive::CurrentUser, u"Software\\Corvane"_s, name), value);
        EXPECT_EQ(queryString(Hive::CurrentUser, u"Software\\Corvane"_s, name), std::nullopt);
    }

    // Names match without regard to case; a trailing backslash is ignored; a value may change type.
    EXPECT_EQ(queryString(Hive::CurrentUser, u"SOFTWARE\\corvane\\"_s, u"CHANNEL"_s), u"vlm"_s);
    // A differently cased key and name reach the same value, so this replaces the string "vlm"
    // with the dword 19.
    ASSERT_TRUE(setDword(Hive::CurrentUser, u"software\\CORVANE"_s, u"Channel"_s, 19));
    EXPECT_EQ(queryString(Hive::CurrentUser, u"Software\\Corvane"_s, u"channel"_s), std::nullopt);
    EXPECT_EQ(queryDword(Hive::CurrentUser, u"Software\\Corvane"_s, u"channel"_s), 19u);
    EXPECT_EQ(queryString(Hive::CurrentUser, u"Software\\Corvane"_s, u"absent"_s), std::nullopt);
    EXPECT_EQ(queryString(Hive::CurrentUser, u"Software\\Absent"_s, u"channel"_s), std::nullopt);

    // The hive stays readable for a person.
    QFile file(hivePath(Hive::CurrentUser));
    // The file is read directly, without the registry functions.
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The header is expected in the spelling of the first write, even though a later write used
    // "software\CORVANE", with LF line ends on both sides.
    EXPECT_TRUE(file.readAll().contains("\n[Software\\Corvane]\n"));
}

TEST_F(Registry, KeysFormATree)
{
    const QString feature = u"Software\\Microsoft\\Internet Explorer\\Main\\FeatureControl\\"
                            u"FEATURE_BROWSER_EMULATION"_s;
    EXPECT_FALSE(keyExists(Hive::LocalMachine, feature));
    // The second createKey on an existing key also succeeds.
    ASSERT_TRUE(createKey(Hive::LocalMachine, feature));
    ASSERT_TRUE(createKey(Hive::LocalMachine, feature));
    // section(u'\\', 0, -2) drops the last component, for example "A\B\C" becomes "A\B", then "A",
    // then "", which ends the loop; so every ancestor must exist.
    for (QString key = feature; !key.isEmpty(); key = key.section(u'\\', 0, -2))
        EXPECT_TRUE(keyExists(Hive::LocalMachine, key)) << key.toStdString();
    // The empty path names the hive's root, which always exists.
    EXPECT_TRUE(keyExists(Hive::LocalMachine, u""_s));
    // A prefix of a component name is not a key: matching is by whole components.
    EXPECT_FALSE(keyExists(Hive::LocalMachine, u"Software\\Micro"_s));

    ASSERT_TRUE(setString(Hive::LocalMachine, u"Software\\A\\B"_s, u"v"_s, u"1"_s));
    ASSERT_TRUE(setString(Hive::LocalMachine, u"Software\\AB"_s, u"v"_s, u"2"_s));
    // setString created the missing parent "Software\A" along the way.
    EXPECT_TRUE(keyExists(Hive::LocalMachine, u"Software\\A"_s));

    // Value names match without regard to case when deleting, too.
    EXPECT_TRUE(deleteValue(Hive::LocalMachine, u"Software\\AB"_s, u"V"_s));
    EXPECT_FALSE(deleteValue(Hive::LocalMachine, u"Software\\AB"_s, u"v"_s));
    EXPECT_FALSE(deleteValue(Hive::LocalMachine, u"Software\\Absent"_s, u"v"_s));
    // Removing the last value leaves the key itself in place.
    EXPECT_TRUE(keyExists(Hive::LocalMachine, u"Software\\AB"_s));

    ASSERT_TRUE(setString(Hive::LocalMachine, u"Software\\AB"_s, u"v"_s, u"2"_s));
    // deleteKey matches case-insensitively and removes the whole subtree below the key.
    EXPECT_TRUE(deleteKey(Hive::LocalMachine, u"software\\a"_s));
    EXPECT_FALSE(keyExists(Hive::LocalMachine, u"Software\\A"_s));
    EXPECT_FALSE(keyExists(Hive::LocalMachine, u"Software\\A\\B"_s));
    EXPECT_EQ(queryString(Hive::LocalMachine, u"Software\\A\\B"_s, u"v"_s), std::nullopt);
    // The sibling "Software\AB" shares the text prefix "Software\A" but survives, because deletion
    // follows components.
    EXPECT_EQ(queryString(Hive::LocalMachine, u"Software\\AB"_s, u"v"_s), u"2"_s);
    EXPECT_FALSE(deleteKey(Hive::LocalMachine, u"Software\\A"_s));
    // The root cannot be deleted.
    EXPECT_FALSE(deleteKey(Hive::LocalMachine, u""_s));
    EXPECT_TRUE(keyExists(Hive::LocalMachine, feature));

    // A leading backslash or an empty component makes a path invalid; such a path is neither
    // created nor written, and never exists.
    for (const QString &bad : {u"\\Software"_s, u"Software\\\\Corvane"_s}) {
        EXPECT_FALSE(createKey(Hive::LocalMachine, bad));
        EXPECT_FALSE(setString(Hive::LocalMachine, bad, u"v"_s, u"x"_s));
        EXPECT_FALSE(keyExists(Hive::LocalMachine, bad));
    }
}

TEST_F(Registry, HivesAreSeparateOwnerOnlyFiles)
{
    // The CurrentUser hive lives under XDG_CONFIG_HOME and the LocalMachine hive under
    // KORVATH_SYSTEM_ROOT.
    EXPECT_EQ(hivePath(Hive::CurrentUser),
              qEnvironmentVariable("XDG_CONFIG_HOME") + u"/korvath-registry/HKCU.reg"_s);
    EXPECT_EQ(hivePath(Hive::LocalMachine),
              qEnvironmentVariable("KORVATH_SYSTEM_ROOT") + u"/registry/HKLM.reg"_s);

    // A write to one hive is invisible in the other, in both directions.
    ASSERT_TRUE(setString(Hive::LocalMachine, u"Software\\Corvane"_s, u"channel"_s, u"hklm"_s));
    EXPECT_EQ(queryString(Hive::CurrentUser, u"Software\\Corvane"_s, u"channel"_s), std::nullopt);
    ASSERT_TRUE(setString(Hive::CurrentUser, u"Software\\Corvane"_s, u"channel"_s, u"hkcu"_s));
    EXPECT_EQ(queryString(Hive::LocalMachine, u"Software\\Corvane"_s, u"channel"_s), u"hklm"_s);

    // On Unix, Qt reports the owner's rights as both the Owner and the User flags, so this set
    // means read and write for the owner with no group or other bits.
    const auto ownerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser
        | QFileDevice::WriteUser;
    EXPECT_EQ(QFile::permissions(hivePath(Hive::CurrentUser)), ownerOnly);
    EXPECT_EQ(QFile::permissions(hivePath(Hive::LocalMachine)), ownerOnly);
}

TEST_F(Registry, GarbledHiveReadsWhatItCanAndNeverCrashes)
{
    // The garbled file mixes CRLF and LF lines and holds a value before any header, a bad percent
    // escape, unterminated quotes, missing data, an unknown type, a nine-digit dword, a non-hex
    // digit, names differing only in case, an unclosed header, a header with a leading backslash,
    // a second header for the same key in other case, and trailing non-UTF-8 bytes.
    writeHive(Hive::CurrentUser,
              "garbage line\n"
              "\"orphan\"=sz:\"a value before any key\"\n"
              "[Software\\Corvane]\r\n"
              "\"good\"=sz:\"kept\"\r\n"
              "\"bad escape\"=sz:\"%G1\"\n"
              "\"unterminated=sz:\"x\"\n"
              "\"cut\"=sz:\"no closing quote\n"
              "\"nodata\"=\n"
              "\"wrongtype\"=qword:1\n"
              "\"toolong\"=dword:123456789\n"
              "\"nothex\"=dword:12z\n"
              "\"hex\"=dword:0000002A\n"
              "\"dup\"=sz:\"first\"\n"
              "\"DUP\"=sz:\"second\"\n"
              "[Software\\Broken\n"
              "[\\Bad\\Path]\n"
              "\"under bad\"=sz:\"x\"\n"
              "[software\\corvane]\n"
              "\"merged\"=dword:1\n"
              "\xff\xfe\x01 binary\n");
    const QString key = u"Software\\Corvane"_s;
    // The line ended by CR LF is still read.
    EXPECT_EQ(queryString(Hive::CurrentUser, key, u"good"_s), u"kept"_s);
    // Dword data is hexadecimal: "0000002A" reads as 42.
    EXPECT_EQ(queryDword(Hive::CurrentUser, key, u"hex"_s), 42u);
    // Of two names differing only in case, the first line wins.
    EXPECT_EQ(queryString(Hive::CurrentUser, key, u"dup"_s), u"first"_s);
    // The second header names the same key in other case, so its value merges into
    // "Software\Corvane".
    EXPECT_EQ(queryDword(Hive::CurrentUser, key, u"merged"_s), 1u);
    // Each malformed line yields nothing, whether read as a string or as a dword.
    for (const QString &name : {u"bad escape"_s, u"unterminated"_s, u"cut"_s, u"nodata"_s,
                                u"wrongtype"_s, u"toolong"_s, u"nothex"_s}) {
        EXPECT_EQ(queryString(Hive::CurrentUser, key, name), std::nullopt) << name.toStdString();
        EXPECT_EQ(queryDword(Hive::CurrentUser, key, name), std::nullopt) << name.toStdString();
    }
    // A value line before any header belongs to no key, not even the root.
    EXPECT_EQ(queryString(Hive::CurrentUser, u""_s, u"orphan"_s), std::nullopt);
    EXPECT_FALSE(keyExists(Hive::CurrentUser, u"Software\\Broken"_s));
    // Neither the unclosed header nor the one with a leading backslash makes a key.
    EXPECT_FALSE(keyExists(Hive::CurrentUser, u"Bad"_s));
    // A write keeps what could be read.
    ASSERT_TRUE(setString(Hive::CurrentUser, key, u"new"_s, u"1"_s));
    // The rewrite after setString keeps every value the parse accepted.
    EXPECT_EQ(queryString(Hive::CurrentUser, key, u"good"_s), u"kept"_s);
    EXPECT_EQ(queryDword(Hive::CurrentUser, key, u"merged"_s), 1u);

    // Random bytes read as an empty hive and are replaced by the first write.
    QRandomGenerator random(7);
    // Seed 7 makes the noise the same on every run.
    QByteArray noise(4096, Qt::Uninitialized);
    for (char &b : noise)
        b = static_cast<char>(random.bounded(256));
    writeHive(Hive::LocalMachine, noise);
    EXPECT_FALSE(keyExists(Hive::LocalMachine, u"Software"_s));
    // The first write succeeds over the garbage and leaves a readable hive.
    ASSERT_TRUE(setDword(Hive::LocalMachine, key, u"n"_s, 5));
    EXPECT_EQ(queryDword(Hive::LocalMachine, key, u"n"_s), 5u);
}

TEST_F(Registry, UnreadableHiveReadsEmptyAndIsNeverOverwritten)
{
    // A folder where the hive should be cannot be read, even by root.
    ASSERT_TRUE(QDir().mkpath(hivePath(Hive::CurrentUser)));
    // A folder at the hive path reads as an empty hive.
    EXPECT_FALSE(keyExists(Hive::CurrentUser, u"Software"_s));
    EXPECT_EQ(queryString(Hive::CurrentUser, u"Software"_s, u"v"_s), std::nullopt);
    // Writes and createKey fail rather than replace the folder.
    EXPECT_FALSE(setString(Hive::CurrentUser, u"Software"_s, u"v"_s, u"x"_s));
    EXPECT_FALSE(createKey(Hive::CurrentUser, u"Software"_s));
    EXPECT_TRUE(QFileInfo(hivePath(Hive::CurrentUser)).isDir());

    // So does a hive far larger than any the box writes: it is not read into memory.
    writeHive(Hive::LocalMachine, QByteArray(5 * 1024 * 1024, '['));
    // 5 MiB of '[' reads as an empty hive, and the write fails.
    EXPECT_FALSE(keyExists(Hive::LocalMachine, u"Software"_s));
    EXPECT_FALSE(setString(Hive::LocalMachine, u"Software"_s, u"v"_s, u"x"_s));
    // The size is still 5 * 1024 * 1024 = 5242880 bytes, so the failed write left the file
    // untouched.
    EXPECT_EQ(QFileInfo(hivePath(Hive::LocalMachine)).size(), 5 * 1024 * 1024);
}

// Page processes write the feature keys at the same time; no process may lose another's values.
TEST_F(Registry, WritersInTwoProcessesKeepEachOthersValues)
{
    constexpr int kValues = 25;
    // writer(process) builds a closure that writes v0..v24 with values 0..24 under
    // Software\ProcessN and returns false at the first failed write.
    const auto writer = [](int process) {
        return [process] {
            for (int i = 0; i < kValues; ++i) {
                const QString key = u"Software\\Process%1"_s.arg(process);
                if (!setDword(Hive::CurrentUser, key, u"v%1"_s.arg(i),
                              static_cast<std::uint32_t>(i)))
                    return false;
            }
            return true;
        };
    };
    // Both children start before either is awaited, so their writes may interleave.
    const pid_t first = testing_support::forkChild(writer(1));
    const pid_t second = testing_support::forkChild(writer(2));
    ASSERT_GT(first, 0);
    ASSERT_GT(second, 0);
    EXPECT_TRUE(testing_support::childSucceeded(first));
    EXPECT_TRUE(testing_support::childSucceeded(second));
    // All 50 values must read back; a child that overwrote the hive from a stale read would make
    // some of the other child's values go missing.
    for (int process = 1; process <= 2; ++process) {
        for (int i = 0; i < kValues; ++i) {
            EXPECT_EQ(queryDword(Hive::CurrentUser, u"Software\\Process%1"_s.arg(process),
                                 u"v%1"_s.arg(i)),
                      static_cast<std::uint32_t>(i));
        }
    }
}
