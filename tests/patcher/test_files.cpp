/*
 * Tests the patcher's cleanup routines in a sandbox where drive_c/PDNX is the install root and an
 * outside folder holds a file that links inside point at. PurgeOldVersions gets a chosen current
 * time, so folder birth times decide which versions are old. DeleteTree is checked on links, a
 * kept file and paths that are missing or are links themselves. ClearCache is run through three
 * states: skipped during a download, stopped by a Cancel answer and carried out after Ok.
 */
#include "patcher/install.h"
#include "platform/files.h"
#include "platform/folders.h"

#include "tests/patcher/archives.h"
#include "tests/patcher/recordinghost.h"
#include "tests/support/printers.h"
#include "tests/support/sandbox.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using namespace Qt::StringLiterals;
using namespace testing_support;
using patcher::Answer;

namespace {

// Also true for a dangling link, because exists() follows the link and is false for one.
bool present(const QString &path)
{
    return QFileInfo(path).exists() || QFileInfo(path).isSymLink();
}

class PatcherFilesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_sandbox.isValid());
        m_root = m_sandbox.path(u"drive_c/PDNX"_s);
        m_outside = m_sandbox.path(u"outside"_s);
        ASSERT_TRUE(writeFile(m_outside + u"/precious.txt"_s, "keep me"));
        // The root is stored with a trailing slash, and ClearCache's final log line repeats it
        // exactly.
        m_host.state().installRoot = (m_root + u'/').toStdString();
    }

    // Something outside that a link inside points at; it must survive every clean.
    void expectOutsideIntact() const
    {
        EXPECT_EQ(readFile(m_outside + u"/precious.txt"_s), "keep me");
    }

    Sandbox m_sandbox;
    QString m_root;
    QString m_outside;
    RecordingHost m_host;
};

TEST_F(PatcherFilesTest, PurgeRemovesOldVersionsAndKeepsYoungCurrentAndKeptFiles)
{
    // 1.0.5 is the version just started; it is as old as 1.0.3 but named by the keep text.
    ASSERT_TRUE(writeFile(m_root + u"/1.0.5/PDNX.exe"_s, "game", true));
    ASSERT_TRUE(writeFile(m_root + u"/1.0.3/PDNX.exe"_s, "old game"));
    ASSERT_TRUE(writeFile(m_root + u"/1.0.3/PDNX_Data/Managed/Assembly-CSharp.dll"_s, "old"));
    ASSERT_TRUE(QFile::link(m_outside, m_root + u"/1.0.3/PDNX_Data/linked"_s));
    // The whole of 1.0.3 is older than 1.0.4, so a clock set just short of 15 days after 1.0.4
    // was made finds 1.0.3 old and 1.0.4 young.
    std::chrono::system_clock::time_point lastOld {};
    // lastOld ends as the latest birth time among 1.0.3 and its subfolders, so the whole old tree
    // is no younger than it.
    for (const QString &folder :
         {u"/1.0.3"_s, u"/1.0.3/PDNX_Data"_s, u"/1.0.3/PDNX_Data/Managed"_s}) {
        const auto born = platform::fileBirthTime(m_root + folder);
        ASSERT_TRUE(born);
        lastOld = std::max(lastOld, *born);
    }
    std::optional<std::chrono::system_clock::time_point> youngBirth;
    // Up to 100 tries, 10 ms apart, to get a 1.0.4 born strictly after lastOld, because coarse
    // file times can give both folders the same birth time.
    for (int attempt = 0; attempt < 100 && (!youngBirth || *youngBirth <= lastOld); ++attempt) {
        QDir(m_root + u"/1.0.4"_s).removeRecursively();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_TRUE(writeFile(m_root + u"/1.0.4/PDNX.exe"_s, "newer game"));
        youngBirth = platform::fileBirthTime(m_root + u"/1.0.4"_s);
    }
    ASSERT_TRUE(youngBirth && *youngBirth > lastOld);
    // These three names at the root must survive the purge, while stray.dat must not.
    for (const QString &name : {u"PDNX_log.txt"_s, u"microversion.txt"_s, u"7zdec.exe"_s})
        ASSERT_TRUE(writeFile(m_root + u'/' + name, name.toUtf8()));
    ASSERT_TRUE(writeFile(m_root + u"/stray.dat"_s, "gone"));

    // Passing the host's own installRoot means the single log line checked below begins with that
    // root.
    patcher::PurgeOldVersions(m_host, m_host.state().installRoot, "1.0.5",
                              *youngBirth + patcher::kPurgeAge - std::chrono::nanoseconds(1));

    EXPECT_FALSE(present(m_root + u"/1.0.3"_s));
    EXPECT_EQ(readFile(m_root + u"/1.0.4/PDNX.exe"_s), "newer game");
    EXPECT_EQ(readFile(m_root + u"/1.0.5/PDNX.exe"_s), "game");
    for (const QString &name : {u"PDNX_log.txt"_s, u"microversion.txt"_s, u"7zdec.exe"_s})
        EXPECT_TRUE(present(m_root + u'/' + name)) << name.toStdString();
    EXPECT_FALSE(present(m_root + u"/stray.dat"_s));
    expectOutsideIntact();
    const std::vector<std::string> log = m_host.log();
    ASSERT_EQ(log.size(), 1u);
    // rfind(prefix, 0) == 0 holds only when the line starts with the root followed by the wildcard
    // and arrow text.
    EXPECT_EQ(log[0].rfind((m_root + u"/*.*-->："_s).toStdString(), 0), 0u) << log[0];
}

TEST_F(PatcherFilesTest, DeleteTreeRemovesLinksButNotWhatTheyPointAt)
{
    const QString tree = m_root;
    // build() runs again after each clean and recreates the tree, a directory link and a file
    // link.
    const auto build = [&] {
        ASSERT_TRUE(writeFile(tree + u"/a/b/file.bin"_s, "x"));
        ASSERT_TRUE(writeFile(tree + u"/a/7zdec.exe"_s, "decoder"));
        ASSERT_TRUE(writeFile(tree + u"/top.txt"_s, "x"));
        QFile::link(m_outside, tree + u"/a/folderlink"_s);
        QFile::link(m_outside + u"/precious.txt"_s, tree + u"/filelink"_s);
    };

    build();
    // With true, everything except 7zdec.exe goes, the folder a that holds it stays, and the
    // result is false.
    EXPECT_FALSE(patcher::DeleteTree(tree.toStdString() + "/", true));
    EXPECT_TRUE(present(tree + u"/a/7zdec.exe"_s));
    // QDir::System also lists broken links, so a link left behind would show up here.
    EXPECT_EQ(QDir(tree).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System),
              QStringList {u"a"_s});
    EXPECT_EQ(
        QDir(tree + u"/a"_s).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System),
        QStringList {u"7zdec.exe"_s});
    expectOutsideIntact();

    build();
    EXPECT_TRUE(patcher::DeleteTree(tree.toStdString(), false));
    EXPECT_FALSE(present(tree));
    expectOutsideIntact();
    // A path that is already gone counts as success.
    EXPECT_TRUE(patcher::DeleteTree(tree.toStdString(), false)); // nothing there

    // The folder named is itself a link: the link goes, its target stays.
    ASSERT_TRUE(QFile::link(m_outside, tree));
    // The trailing slash must not make the call follow the link into its target.
    EXPECT_TRUE(patcher::DeleteTree(tree.toStdString() + "/", false));
    EXPECT_FALSE(present(tree));
    expectOutsideIntact();
}

TEST_F(PatcherFilesTest, ClearCache)
{
    // There are two cache folders: one next to localAppData, under its name with Low added, and
    // one inside it.
    const QString local = platform::folders::localAppData();
    const QString besideCache = local + u"Low/Unity/WebPlayer/Cache"_s;
    const QString insideCache = local + u"/Unity/WebPlayer/Cache"_s;
    const auto fill = [&] {
        ASSERT_TRUE(writeFile(m_root + u"/1.0.5/PDNX.exe"_s, "game"));
        ASSERT_TRUE(writeFile(m_root + u"/7zdec.exe"_s, "decoder"));
        ASSERT_TRUE(writeFile(besideCache + u"/data1"_s, "cached"));
        ASSERT_TRUE(writeFile(insideCache + u"/data2"_s, "cached"));
    };
    fill();

    // During a download nothing is asked and nothing goes.
    m_host.state().downloadActive = true;
    patcher::ClearCache(m_host);
    EXPECT_TRUE(m_host.m_questions.empty());
    m_host.state().downloadActive = false;

    // With Cancel, one question is asked and nothing is removed or shown as progress.
    m_host.m_answer = Answer::Cancel;
    patcher::ClearCache(m_host);
    EXPECT_EQ(m_host.m_questions.size(), 1u);
    EXPECT_TRUE(present(m_root + u"/1.0.5/PDNX.exe"_s));
    EXPECT_TRUE(present(besideCache + u"/data1"_s));
    EXPECT_TRUE(m_host.m_progress.empty());

    m_host.m_answer = Answer::Ok;
    patcher::ClearCache(m_host);
    EXPECT_EQ(m_host.m_questions.back(),
              "此操作会删除缓存，带来游戏资源的重复下载，请谨慎使用，是否继续？");
    EXPECT_FALSE(present(m_root + u"/1.0.5"_s));
    // The decoder at the root survives while the version folder is removed.
    EXPECT_TRUE(present(m_root + u"/7zdec.exe"_s));
    EXPECT_FALSE(present(besideCache));
    EXPECT_FALSE(present(insideCache));
    // Progress is shown at 20, 80 and 100, each with its fraction as the text and report false.
    const std::vector<RecordingHost::Progress> progress {
        {"0.2", 20, false}, {"0.8", 80, false}, {"1", 100, false}};
    EXPECT_EQ(m_host.m_progress, progress);
    EXPECT_EQ(m_host.log().back(), "清理完成目录：" + m_host.state().installRoot);
    // Exactly one message is shown to the user once clearing ends.
    EXPECT_EQ(m_host.m_informed, std::vector<std::string> {"清理完成！"});
}

} // namespace
