// The bus between real processes: bus_peer processes and this test process talk through their
// endpoints in a sandboxed runtime folder.

#include "tests/platform/msg/peerprocess.h"
#include "tests/platform/msg/peerprotocol.h"
#include "tests/platform/msg/testwindow.h"
#include "tests/support/printers.h"
#include "tests/support/sandbox.h"

#include "platform/msg/atoms.h"
#include "platform/msg/bus.h"
#include "platform/msg/frame.h"
#include "platform/msg/windowops.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QtEndian>

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace platform;
using namespace Qt::StringLiterals;
using testing_support::PeerProcess;
using testing_support::RecordingWindow;
using testing_support::waitFor;

namespace {

// Fixture for every bus test: the sandbox holds the runtime folder the endpoints live in, and
// SetUp stops a test whose sandbox could not be made before any endpoint opens.
class Bus : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(sandbox.isValid()); }
    // The next test's endpoint opens in its own sandbox.
    void TearDown() override { msg::stopBus(); }
    testing_support::Sandbox sandbox;
};

// Opens a bare stream socket to the endpoint of process pid, outside the bus, so a test can write
// any bytes it likes; returns -1 when nothing listens there. SOCK_CLOEXEC keeps the descriptor out
// of processes started later.
int connectRaw(qint64 pid)
{
    const QByteArray path = QFile::encodeName(msg::socketPath(pid));
    sockaddr_un addr {};
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path.constData(), std::size_t(path.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (::connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof(addr)) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// True when the other end closes the connection (reads until end of stream or 10 s).
bool closedByPeer(int fd)
{
    // Without the 10 s receive timeout, a peer that keeps the connection open would block recv
    // forever; with it, recv fails with a timeout errno that is not ECONNRESET, so the result is
    // false. Bytes that do arrive are read and dropped.
    timeval tv {10, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
    char buffer[256];
    for (;;) {
        const ssize_t n = ::recv(fd, buffer, sizeof(buffer), 0);
        if (n == 0)
            return true;
        if (n < 0)
            return errno == ECONNRESET;
    }
}

// The sockets this process holds open.
int openSockets()
{
    // Counts entries of /proc/self/fd whose link names a socket ("socket:[inode]"). QDir::System
    // is in the filter because those links point at nothing on disk, and Qt lists such broken
    // links only under System.
    int count = 0;
    const QDir fds(u"/proc/self/fd"_s);
    for (const QString &fd : fds.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot))
        count += QFile::symLinkTarget(fds.filePath(fd)).contains(u"socket:["_s) ? 1 : 0;
    return count;
}

// A thread that lives through a test and runs the steps handed to it one at a time, as a worker
// thread of the box (the stacking thread) talks to other processes between long waits.
class WorkerThread final
{
public:
    WorkerThread()
        : m_thread([this] { loop(); })
    {
    }
    // Sets m_quit under the mutex so loop cannot miss it between its check and its wait, then
    // wakes the loop and joins it.
    ~WorkerThread()
    {
        {
            std::lock_guard lock(m_mutex);
            m_quit = true;
        }
        m_changed.notify_all();
        m_thread.join();
    }
    // Runs step on the thread and returns when it is done.
    void run(std::function<void()> step)
    {
        std::unique_lock lock(m_mutex);
        m_step = std::move(step);
        m_changed.notify_all();
        // The wait releases the mutex so loop can take it, and returns only once loop has cleared
        // m_step after the step returned.
        m_changed.wait(lock, [this] { return !m_step; });
    }

private:
    void loop()
    {
        std::unique_lock lock(m_mutex);
        for (;;) {
            m_changed.wait(lock, [this] { return m_quit || m_step; });
            if (m_quit)
                return;
            // The step runs with m_mutex held, so a step must not call run on the same worker, or
            // it would wait on itself.
            m_step();
            // Clearing m_step is the done signal that run waits for, and it keeps the next wake-up
            // from running the same step again.
            m_step = nullptr;
            m_changed.notify_all();
        }
    }
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::function<void()> m_step;
    bool m_quit = false;
    // Declared last so the mutex, condition variable and flags are built before the thread's loop
    // touches them.
    std::thread m_thread;
};

} // namespace

TEST_F(Bus, PostsOfThreeProcessesAllArriveInSenderOrder)
{
    constexpr int kEach = 10000;
    RecordingWindow sink;
    std::array<std::unique_ptr<QProcess>, 3> posters;
    // Each poster sends kEach kCount posts to sink, tagged with its number 1 to 3; the 120 s wait
    // allows for all 30000 to cross the process boundaries.
    for (std::size_t i = 0; i < posters.size(); ++i) {
        posters[i] = std::make_unique<QProcess>();
        posters[i]->start(QStringLiteral(BUS_PEER_PATH),
                          {u"poster"_s, QString::number(sink.hwnd()), QString::number(kEach),
                           QString::number(i + 1)});
    }
    ASSERT_TRUE(waitFor([&] { return sink.received.size() >= 3 * kEach; }, 120000))
        << sink.received.size();
    // next maps each sender tag to the lParam its next post must carry; a missing tag starts at 0,
    // so sender 2 must arrive as 0, 1, 2 and so on, however its posts interleave with those of
    // senders 1 and 3.
    std::map<WParam, LParam> next;
    for (const auto &r : sink.received) {
        ASSERT_EQ(r.msg, peer::kCount);
        ASSERT_EQ(r.lParam, next[r.wParam]) << "sender " << r.wParam;
        next[r.wParam] = r.lParam + 1;
    }
    // Three keys show every poster was heard, not just that the total count was reached.
    EXPECT_EQ(next.size(), 3u);
    for (auto &p : posters) {
        p->waitForFinished(10000);
        EXPECT_EQ(p->exitCode(), 0);
    }
}

TEST_F(Bus, SendAnswersWithTheHandlersResultAndCallbacksDoNotDeadlock)
{
    PeerProcess b;
    ASSERT_TRUE(b.started());
    RecordingWindow a;
    // The peer's kCallBack handler sends kCalledBack to the window in wParam; the expected 43 is
    // one more than a's answer of 42, so the nested send must have reached a.
    a.answerMessage = peer::kCalledBack;
    a.answer = 42;

    EXPECT_EQ(sendMessage(b.hwnd(), peer::kAdd, 40, 2), 42);
    // A -> B -> A: while A waits for B, B's send to A is served.
    EXPECT_EQ(sendMessage(b.hwnd(), peer::kCallBack, WParam(a.hwnd()), 0), 43);

    // The same from a worker thread, whose GUI thread serves the callback.
    std::atomic<LResult> add {-1};
    std::atomic<LResult> back {-1};
    // While the worker blocks in its sends, this thread stays in waitFor; joining first would
    // leave a's callback unserved on this thread, and the worker would never return.
    std::thread worker([&] {
        add = sendMessage(b.hwnd(), peer::kAdd, 1, 2);
        back = sendMessage(b.hwnd(), peer::kCallBack, WParam(a.hwnd()), 0);
    });
    ASSERT_TRUE(waitFor([&] { return back != -1; }));
    worker.join();
    EXPECT_EQ(add, 3);
    EXPECT_EQ(back, 43);

    // Another generation of a live process names no window.
    const Hwnd otherGeneration = b.hwnd() ^ (1 << 12);
    EXPECT_EQ(sendMessage(otherGeneration, peer::kAdd, 1, 1), 0);
}

TEST_F(Bus, DeadProcessesAnswerZeroAndTheirSocketsAreRemoved)
{
    PeerProcess killed;
    PeerProcess dying;
    ASSERT_TRUE(killed.started() && dying.started());
    const QString socket = msg::socketPath(killed.pid());
    ASSERT_TRUE(QFile::exists(socket));

    EXPECT_EQ(sendMessage(killed.hwnd(), peer::kAdd, 1, 1), 2);
    ::kill(pid_t(killed.pid()), SIGKILL);
    killed.process().waitForFinished(10000);
    EXPECT_TRUE(QFile::exists(socket)) << "SIGKILL leaves the socket behind";
    // The failed send, the refused post and exists all reach for the dead endpoint; after them the
    // file must be gone, so these attempts remove a stale socket.
    EXPECT_EQ(sendMessage(killed.hwnd(), peer::kAdd, 1, 1), 0);
    EXPECT_FALSE(postMessage(killed.hwnd(), peer::kAdd, 1, 1));
    EXPECT_FALSE(windowOps::exists(killed.hwnd()));
    EXPECT_FALSE(QFile::exists(socket)) << "the stale socket is cleaned up";

    // A process that dies while handling the send.
    EXPECT_EQ(sendMessage(dying.hwnd(), peer::kDie, 0, 0), 0);
    dying.process().waitForFinished(10000);
    const auto live = msg::liveProcesses();
    EXPECT_EQ(std::count(live.begin(), live.end(), dying.pid()), 0);
}

TEST_F(Bus, CopyDataArrivesWholeBothWays)
{
    PeerProcess b;
    ASSERT_TRUE(b.started());
    RecordingWindow a;
    // 512 Ki UTF-16 units make 1 MiB of text. The formula keeps every unit between 0x20 and
    // 0xD01F, below the surrogate range, so the string holds no unpaired surrogate that a
    // conversion could alter.
    QString big(512 * 1024, Qt::Uninitialized); // 1 MiB of UTF-16
    for (qsizetype i = 0; i < big.size(); ++i)
        big[i] = QChar(char16_t(0x20 + (i * 7919) % 0xD000));
    const QString texts[] = {QString(), u"Korvath ünicode 中文"_s, big};
    for (const QString &text : texts) {
        a.received.clear();
        // The peer echoes the text to our window from inside its handler, then answers cbData.
        EXPECT_EQ(sendCopyData(b.hwnd(), a.hwnd(), 1186, text), (text.size() + 1) * 2);
        ASSERT_EQ(a.received.size(), 1u);
        EXPECT_EQ(a.received[0].cbData, std::uint32_t((text.size() + 1) * 2));
        EXPECT_EQ(a.received[0].wParam, 1186u);
        // The echo names the peer's window as its sender in lParam.
        EXPECT_EQ(a.received[0].lParam, b.hwnd());
        EXPECT_TRUE(a.received[0].text == text) << "text of " << text.size() << " units differs";
    }
}

TEST_F(Bus, BroadcastReachesEveryTopLevelWindowAndNamesAgree)
{
    std::array<std::unique_ptr<PeerProcess>, 3> peers;
    for (auto &p : peers) {
        p = std::make_unique<PeerProcess>();
        ASSERT_TRUE(p->started());
    }
    RecordingWindow own;
    RecordingWindow ownChild(false);
    // Registering the same name here and in each peer must give the same number, so registered
    // names agree across processes.
    const UINT quest = registerWindowMessage(u"QUEST_INDEX_MSG"_s);
    for (auto &p : peers)
        EXPECT_EQ(p->registered(), quest);

    ASSERT_TRUE(postMessage(kHwndBroadcast, peer::kBroadcast, 0, 0));
    for (auto &p : peers) {
        // Posting to kHwndBroadcast returns before delivery, so the counts are polled. Each peer
        // must see the broadcast exactly once on its top-level window and not at all on its child.
        EXPECT_TRUE(waitFor([&] { return sendMessage(p->hwnd(), peer::kBroadcasts, 0, 0) == 1; }));
        EXPECT_EQ(sendMessage(p->hwnd(), peer::kChildBroadcasts, 0, 0), 0);
    }
    ASSERT_TRUE(waitFor([&] { return own.received.size() == 1; }));
    EXPECT_EQ(own.received[0].msg, peer::kBroadcast);
    // This process's own windows follow the same rule: the top-level window records the broadcast
    // once, and ownChild records nothing.
    EXPECT_TRUE(ownChild.received.empty());
}

TEST_F(Bus, WindowOperationsReachAnotherProcess)
{
    PeerProcess b;
    ASSERT_TRUE(b.started());
    EXPECT_TRUE(windowOps::exists(b.hwnd()));
    EXPECT_FALSE(windowOps::isVisible(b.hwnd()));
    windowOps::show(b.hwnd(), kSwShow);
    EXPECT_TRUE(windowOps::isVisible(b.hwnd()));
    EXPECT_TRUE(windowOps::focus(b.hwnd()));
    EXPECT_TRUE(windowOps::setText(b.hwnd(), u"Oyun kutusu"_s));
    EXPECT_EQ(windowOps::text(b.hwnd()), u"Oyun kutusu"_s);
    // The peer has a top-level window and one child; exactly one of the two listed windows is
    // top-level.
    const auto windows = msg::listWindows(b.pid());
    ASSERT_EQ(windows.size(), 2u);
    EXPECT_TRUE(windows[0].topLevel != windows[1].topLevel);
    // Destroying the child must leave the top-level window in place.
    EXPECT_TRUE(windowOps::destroy(b.child()));
    EXPECT_FALSE(windowOps::exists(b.child()));
    EXPECT_TRUE(windowOps::exists(b.hwnd()));
}

TEST_F(Bus, BadFramesCloseOnlyTheirConnection)
{
    PeerProcess b;
    ASSERT_TRUE(b.started());
    // Builds only a header: kFrameHeaderSize zero bytes with the little-endian length at offset 0
    // and the kind at offset 4.
    auto frameWith = [](std::uint32_t length, std::uint32_t kind) {
        QByteArray bytes(int(msg::kFrameHeaderSize), '\0');
        qToLittleEndian(length, bytes.data());
        qToLittleEndian(kind, bytes.data() + 4);
        return bytes;
    };
    const struct
    {
        const char *name;
        QByteArray bytes;
    } cases[] = {
        {"wrong length", frameWith(5, 1)},
        {"unknown kind", frameWith(msg::kFrameHeaderSize - 4, 9)},
        {"oversize", frameWith(0x7FFFFFFF, 2)},
    };
    // Each case uses a fresh raw connection that the peer must close; the oversize header is
    // refused with no payload behind it. The next bus send shows the process still serves others.
    for (const auto &c : cases) {
        const int fd = connectRaw(b.pid());
        ASSERT_GE(fd, 0);
        // MSG_NOSIGNAL turns a write to an already closed connection into an error instead of a
        // SIGPIPE that would end the test process.
        ASSERT_EQ(::send(fd, c.bytes.constData(), std::size_t(c.bytes.size()), MSG_NOSIGNAL),
                  c.bytes.size());
        EXPECT_TRUE(closedByPeer(fd)) << c.name;
        ::close(fd);
        EXPECT_EQ(sendMessage(b.hwnd(), peer::kAdd, 2, 3), 5)
            << "the peer goes on after " << c.name;
    }
    // Standard error is read only after the kill, so it holds everything the peer wrote for the
    // three cases.
    b.process().kill();
    b.process().waitForFinished(5000);
    const QByteArray log = b.process().readAllStandardError();
    EXPECT_TRUE(log.contains("closing connection")) << log.toStdString();
}

TEST_F(Bus, PeersOfAnotherUserAreRefused)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to become another user";
    const passwd *nobody = ::getpwnam("nobody");
    ASSERT_NE(nobody, nullptr);
    RecordingWindow a;
    const QByteArray socket = QFile::encodeName(msg::socketPath(::getpid()));
    // Let the other user reach the socket file, so the credentials check is what stops it.
    ::chmod(QFile::encodeName(sandbox.root()).constData(), 0755);
    ::chmod(QFile::encodeName(sandbox.path(u"run"_s)).constData(), 0755);
    ::chmod(socket.constData(), 0666);

    // The post frame is encoded before the fork, so the child only has to connect and write it.
    msg::Frame frame;
    frame.kind = msg::FrameKind::Post;
    frame.target = a.hwnd();
    frame.msg = kWmUser + 99;
    const QByteArray bytes = msg::encodeFrame(frame);

    // The child drops to nobody, connects, writes the post, and exits with 0 only if the bus
    // closes the connection; _exit skips the handlers and destructors its copy of this process
    // would otherwise run.
    const pid_t child = ::fork();
    if (child == 0) {
        // setgid comes before setuid because, after setuid, an unprivileged process can no longer
        // change its group.
        if (::setgid(nobody->pw_gid) != 0 || ::setuid(nobody->pw_uid) != 0)
            ::_exit(10);
        sockaddr_un addr {};
        addr.sun_family = AF_UNIX;
        std::memcpy(addr.sun_path, socket.constData(), std::size_t(socket.size()));
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        if (::connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof(addr)) != 0)
            ::_exit(11);
        (void)!::send(fd, bytes.constData(), std::size_t(bytes.size()), MSG_NOSIGNAL);
        ::_exit(closedByPeer(fd) ? 0 : 12);
    }
    int status = -1;
    // waitpid with WNOHANG inside waitFor polls for the child instead of blocking this thread.
    ASSERT_TRUE(waitFor([&] { return ::waitpid(child, &status, WNOHANG) == child; }));
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "10: no setuid, 11: no connect, 12: not closed";
    // A waitFor that never succeeds acts as a 100 ms pause, giving a post that slipped through
    // time to reach a before the check.
    waitFor([] { return false; }, 100);
    EXPECT_TRUE(a.received.empty()) << "the stranger's post was delivered";
}

TEST_F(Bus, CommandLineClientListsSendsAndPosts)
{
    PeerProcess b;
    ASSERT_TRUE(b.started());
    // Runs the client with args and returns its trimmed standard output after waiting up to 20 s.
    auto run = [](const QStringList &args) {
        QProcess p;
        p.start(QStringLiteral(KORVATH_MSG_PATH), args);
        p.waitForFinished(20000);
        return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
    };
    const QString list = run({u"list"_s});
    EXPECT_TRUE(list.contains(u"process %1"_s.arg(b.pid()))) << list.toStdString();
    EXPECT_TRUE(list.contains(QString::number(b.hwnd()))) << list.toStdString();
    // kAdd of 20 and 0x16 gives 42, so the client reads hexadecimal arguments as well as decimal
    // ones.
    EXPECT_EQ(run({u"send"_s, QString::number(b.hwnd()), QString::number(peer::kAdd), u"20"_s,
                   u"0x16"_s}),
              u"42"_s);
    // héllo is 5 UTF-16 units; with the terminator, at two bytes each, that makes 12, the cbData
    // the peer answers.
    EXPECT_EQ(run({u"copydata"_s, QString::number(b.hwnd()), u"7"_s, u"héllo"_s}), u"12"_s);
    EXPECT_EQ(run({u"register"_s, u"ZQOPENGAME"_s}),
              QString::number(registerWindowMessage(u"ZQOPENGAME"_s)));
    // A handle that is not a number must leave standard output empty.
    EXPECT_EQ(run({u"send"_s, u"notanumber"_s, u"1"_s}), QString());
}

TEST_F(Bus, AThreadLetsGoOfItsConnectionsToProcessesThatEnded)
{
    // A worker thread keeps a connection to each process it talked to; one to a process that has
    // ended must not stay open for the life of the thread (a box opens and closes many pages).
    PeerProcess live;
    ASSERT_TRUE(live.started());
    // The worker exists before the count is taken, so its own setup is in the baseline; every send
    // and post below comes from it.
    WorkerThread worker;
    const int before = openSockets();
    // Peers alternately end by kill, with no goodbye, and by a kWmClose posted from the worker
    // itself, so both kinds of end are covered.
    for (const bool killed : {false, true, false, true}) {
        PeerProcess gone;
        ASSERT_TRUE(gone.started());
        LResult sum = 0;
        // run blocks until the step returns, so the step may write sum and read gone by reference.
        worker.run([&] { sum = sendMessage(gone.hwnd(), peer::kAdd, 2, 3); });
        EXPECT_EQ(sum, 5);
        if (killed)
            gone.process().kill();
        else
            worker.run([&] { postMessage(gone.hwnd(), kWmClose, 0, 0); });
        ASSERT_TRUE(gone.process().waitForFinished(10000));
    }
    bool posted = false;
    worker.run([&] { posted = postMessage(live.hwnd(), peer::kCount, 1, 0); });
    EXPECT_TRUE(posted);
    // Four ended peers were contacted; if any connection to them were kept, the count would be
    // above before + 1.
    EXPECT_EQ(openSockets(), before + 1) << "only the connection to the live process is left";
}
