/*
 * Exercises platform::NamedMutex against the real filesystem and real processes. Each test runs in
 * a sandbox that must be valid, takes mutexes by name and checks exists() as holders release, are
 * destroyed or are killed. startHolder forks a child that takes the mutex and reports back through
 * a pipe, so the parent goes on only once the other process holds it. The tests also require that
 * any name maps to its own regular file under the runtime folder's "mutex" directory, and that a
 * program exec'd by a holder keeps no hold.
 */
#include "platform/namedmutex.h"

#include "platform/folders.h"
#include "tests/platform/childprocess.h"
#include "tests/support/printers.h"
#include "tests/support/sandbox.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <vector>

using namespace Qt::StringLiterals;
using platform::NamedMutex;

namespace {

class NamedMutexTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(m_sandbox.isValid()); }

    // A child process that creates the mutex and holds it until it is killed; -1 on failure.
    static pid_t startHolder(const QString &name)
    {
        // The pipe makes the parent wait until the child has tried to create the mutex; without
        // it, exists() could be checked before the child holds anything.
        int ready[2];
        if (::pipe(ready) != 0)
            return -1;
        const pid_t pid = testing_support::forkChild([&] {
            ::close(ready[0]);
            const auto mutex = NamedMutex::create(name);
            const char state = mutex ? '1' : '0';
            if (::write(ready[1], &state, 1) != 1 || !mutex)
                return false;
            for (;;)
                ::pause();
        });
        ::close(ready[1]);
        // State starts at '0', so a failed or short read counts as not held.
        char state = '0';
        const bool held = pid > 0 && ::read(ready[0], &state, 1) == 1 && state == '1';
        ::close(ready[0]);
        // A child that did not report holding is killed and -1 returned, so callers only get pids
        // of real holders.
        if (!held && pid > 0) {
            testing_support::killChild(pid);
            return -1;
        }
        return pid;
    }

    testing_support::Sandbox m_sandbox;
};

} // namespace

TEST_F(NamedMutexTest, HeldUntilEveryHolderReleases)
{
    const QString name = u"mutex_mainui_i_run_login"_s;
    EXPECT_FALSE(NamedMutex::exists(name));
    auto first = NamedMutex::create(name);
    ASSERT_TRUE(first);
    EXPECT_TRUE(NamedMutex::exists(name));
    // Testing does not take the mutex away.
    EXPECT_TRUE(NamedMutex::exists(name));
    auto second = NamedMutex::create(name);
    ASSERT_TRUE(second);

    // Releasing first a second time changes nothing visible: second still holds the name, so only
    // destroying second frees it.
    first->release();
    EXPECT_TRUE(NamedMutex::exists(name));
    first->release();
    EXPECT_TRUE(NamedMutex::exists(name));
    // Resetting the pointer frees the name, so destruction releases the mutex just as release()
    // does.
    second.reset();
    EXPECT_FALSE(NamedMutex::exists(name));

    // Names are case-sensitive, as Windows object names are.
    const auto again = NamedMutex::create(name);
    ASSERT_TRUE(again);
    EXPECT_FALSE(NamedMutex::exists(name.toUpper()));

    // An empty name gives no mutex and never exists.
    EXPECT_EQ(NamedMutex::create(QString()), nullptr);
    EXPECT_FALSE(NamedMutex::exists(QString()));
}

TEST_F(NamedMutexTest, AnyNameStaysInsideTheMutexFolder)
{
    // Separators, dot names, an embedded NUL and names past 255 UTF-8 bytes (300 'x', or 100 '中'
    // at 3 bytes each) must all still map to a file.
    const QStringList names = {
        u"/"_s,
        u"."_s,
        u".."_s,
        u"../../escape"_s,
        u"a/b"_s,
        u"a%2Fb"_s,
        u"MainUser_Player_çağrı"_s,
        u"nul"_s + QChar(u'\0') + u"inside"_s,
        QString(300, u'x'),
        QString(300, u'x') + u'y',
        QString(100, u'中'),
        u"~sha256-"_s + QString(64, u'0'),
    };
    std::vector<std::unique_ptr<NamedMutex>> held;
    for (const QString &name : names) {
        held.push_back(NamedMutex::create(name));
        ASSERT_TRUE(held.back()) << name.toStdString();
    }
    for (const QString &name : names)
        EXPECT_TRUE(NamedMutex::exists(name)) << name.toStdString();

    const QString runtime = platform::folders::runtime();
    // Nothing but the "mutex" folder may appear in the runtime folder, so no name escaped it.
    EXPECT_EQ(QDir(runtime).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
              QStringList({u"mutex"_s}));
    const QFileInfoList files
        = QDir(runtime + u"/mutex"_s)
              .entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    // One file per name shows that no two names collide, even the two 300-character names that
    // differ only at the end.
    EXPECT_EQ(files.size(), names.size());
    for (const QFileInfo &file : files) {
        EXPECT_TRUE(file.isFile()) << file.fileName().toStdString();
        EXPECT_LE(file.fileName().toUtf8().size(), 255);
    }
    // "../../escape" must not have created a file two levels up in the sandbox.
    EXPECT_FALSE(QFileInfo::exists(m_sandbox.path(u"escape"_s)));

    // Each name is its own mutex.
    for (qsizetype i = 0; i < names.size(); ++i) {
        // After releasing index i, exactly the names after i stay held; for i = 0 only names.at(0)
        // is free.
        held.at(i)->release();
        for (qsizetype j = 0; j < names.size(); ++j)
            EXPECT_EQ(NamedMutex::exists(names.at(j)), j > i) << i << " " << j;
    }
}

// The kernel drops a dead holder's lock, and holders in different processes each count.
TEST_F(NamedMutexTest, KilledHoldersRelease)
{
    const QString name = u"MainUser_Player_vlm"_s;
    const pid_t first = startHolder(name);
    const pid_t second = startHolder(name);
    ASSERT_GT(first, 0);
    ASSERT_GT(second, 0);
    EXPECT_TRUE(NamedMutex::exists(name));

    // The surviving holder in the second process keeps the name held.
    testing_support::killChild(first);
    EXPECT_TRUE(NamedMutex::exists(name));
    testing_support::killChild(second);
    EXPECT_FALSE(NamedMutex::exists(name));
}

// Taking a mutex only when it is free is one step: of two takers, one gets it; a holder in
// another process counts, and its death frees the name.
TEST_F(NamedMutexTest, TakenIfFreeByOneHolderOnly)
{
    const QString name = u"Quenta_Player_0"_s;
    auto first = NamedMutex::createIfFree(name);
    ASSERT_TRUE(first);
    EXPECT_TRUE(NamedMutex::exists(name));
    // A second taker in the same process is refused while first holds the name.
    EXPECT_EQ(NamedMutex::createIfFree(name), nullptr);
    first->release();
    EXPECT_FALSE(NamedMutex::exists(name));

    const pid_t holder = startHolder(name);
    ASSERT_GT(holder, 0);
    EXPECT_EQ(NamedMutex::createIfFree(name), nullptr);
    testing_support::killChild(holder);
    EXPECT_TRUE(NamedMutex::createIfFree(name));
}

TEST_F(NamedMutexTest, ProgramsStartedByAHolderDoNotInheritIt)
{
    const QString name = u"mutex_updata_i_run_login"_s;
    auto mutex = NamedMutex::create(name);
    ASSERT_TRUE(mutex);

    // The pipe closes in the child when exec succeeds, so the read below waits for the exec.
    int execed[2];
    // The write end is close-on-exec, so the child's copy closes at exec and the read returns 0
    // then.
    ASSERT_EQ(::pipe2(execed, O_CLOEXEC), 0);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::execl("/bin/sleep", "sleep", "30", static_cast<char *>(nullptr));
        ::_exit(127);
    }
    ASSERT_GT(pid, 0);
    ::close(execed[1]);
    char unused;
    EXPECT_EQ(::read(execed[0], &unused, 1), 0);
    ::close(execed[0]);
    int status = 0;
    // WNOHANG returning 0 shows the child is still running sleep rather than having exited with
    // 127.
    ASSERT_EQ(::waitpid(pid, &status, WNOHANG), 0) << "the child program did not start";

    // The name is freed while the child still runs, so the child held no inherited lock.
    mutex->release();
    EXPECT_FALSE(NamedMutex::exists(name));
    testing_support::killChild(pid);
}
