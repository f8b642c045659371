// The box's own memory on real processes: a forked child that holds touched memory, and a program
// that is not the box's.
#include "platform/memory.h"

#include "tests/platform/childprocess.h"

#include <QCoreApplication>
#include <QProcess>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include <unistd.h>

using namespace Qt::StringLiterals;
namespace memory = platform::memory;

namespace {

constexpr std::size_t kHeldBytes = std::size_t(64) << 20;

bool contains(const std::vector<std::int64_t> &pids, std::int64_t pid)
{
    return std::find(pids.begin(), pids.end(), pid) != pids.end();
}

// A child of this test (the same executable, so one of "ours") that holds touched memory until
// it is killed; it writes one byte once the memory is touched.
class HoldingChild
{
public:
    HoldingChild()
    {
        int fds[2];
        if (::pipe(fds) != 0)
            return;
        m_pid = testing_support::forkChild([&] {
            ::close(fds[0]);
            std::vector<char> held(kHeldBytes);
            std::memset(held.data(), 0x5a, held.size());
            const char ready = 1;
            if (::write(fds[1], &ready, 1) != 1)
                return false;
            for (;;)
                ::pause();
        });
        ::close(fds[1]);
        char ready = 0;
        m_ready = ::read(fds[0], &ready, 1) == 1;
        ::close(fds[0]);
    }
    ~HoldingChild()
    {
        if (m_pid > 0)
            testing_support::killChild(m_pid);
    }
    pid_t pid() const { return m_pid; }
    bool ready() const { return m_ready; }

private:
    pid_t m_pid = -1;
    bool m_ready = false;
};

TEST(OwnMemory, CountsTheBoxProcessesOnlyAndTrimsThemWithoutGrowing)
{
    HoldingChild child;
    ASSERT_TRUE(child.ready());
    // Another program started by this process: a child, but not one of the box's executables.
    QProcess other;
    other.start(u"sleep"_s, {u"30"_s});
    ASSERT_TRUE(other.waitForStarted());

    const QStringList ours {QCoreApplication::applicationFilePath()};
    const std::vector<std::int64_t> pids = memory::ownProcesses(::getpid(), ours);
    EXPECT_TRUE(contains(pids, ::getpid()));
    EXPECT_TRUE(contains(pids, child.pid()));
    EXPECT_FALSE(contains(pids, other.processId())) << "another program is never the box's";
    EXPECT_FALSE(contains(pids, 1));
    EXPECT_TRUE(memory::ownProcesses(::getpid(), {}).empty());

    // The child's touched memory shows in its share (proportional: it is its own alone).
    const auto before = memory::setSizeKiB(child.pid());
    ASSERT_TRUE(before);
    EXPECT_GE(*before, std::int64_t(kHeldBytes / 1024) * 9 / 10);
    EXPECT_GT(memory::totalKiB(), *before);

    // Trimming never adds memory; where the kernel has no swap to page out to, nothing moves and
    // the process still counts as handled (trimmed) or cleanly skipped.
    const memory::TrimResult trim = memory::pageOut({child.pid()});
    EXPECT_EQ(trim.trimmed + trim.skipped, 1);
    const auto after = memory::setSizeKiB(child.pid());
    ASSERT_TRUE(after);
    EXPECT_LE(*after, *before + 256);

    other.kill();
    other.waitForFinished();
}

TEST(OwnMemory, GoneProcessesAreSkipped)
{
    const pid_t gone = testing_support::forkChild([] { return true; });
    ASSERT_TRUE(testing_support::childSucceeded(gone));
    EXPECT_FALSE(memory::setSizeKiB(gone));
    const memory::TrimResult trim = memory::pageOut({gone});
    EXPECT_EQ(trim.trimmed, 0);
    EXPECT_EQ(trim.skipped, 1);
    EXPECT_EQ(memory::setSizeKiB(std::vector<std::int64_t> {gone}), 0);
}

} // namespace
