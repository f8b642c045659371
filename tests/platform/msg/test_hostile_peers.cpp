// The bus against hostile or stuck peers: raw sockets of this user that write hand-made frames to
// a bus_peer process, which must stay small, keep its GUI thread free and go on serving others.

#include "tests/platform/msg/peerprocess.h"
#include "tests/platform/msg/peerprotocol.h"
#include "tests/platform/msg/rawpeer.h"
#include "tests/platform/msg/testwindow.h"
#include "tests/support/printers.h"
#include "tests/support/sandbox.h"

#include "platform/msg/bus.h"
#include "platform/msg/frame.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

#include <csignal>
#include <unistd.h>

using namespace platform;
using namespace Qt::StringLiterals;
using testing_support::PeerProcess;
using testing_support::RawPeer;
using testing_support::RecordingWindow;
using testing_support::waitFor;

namespace {

constexpr qsizetype kMiB = 1024 * 1024;

class HostilePeer : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(sandbox.isValid()); }
    void TearDown() override { msg::stopBus(); }
    testing_support::Sandbox sandbox;
};

// The environment of a peer whose memory is measured: AddressSanitizer, where the tests run under
// it, would keep freed blocks in its quarantine.
QStringList measurable()
{
    return {u"ASAN_OPTIONS=%1:quarantine_size_mb=0"_s.arg(qEnvironmentVariable("ASAN_OPTIONS"))};
}

// A field of /proc/<pid>/status in KiB ("VmRSS", "VmHWM"); -1 when it cannot be read.
qint64 statusKiB(qint64 pid, const QByteArray &field)
{
    QFile file(u"/proc/%1/status"_s.arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : file.readAll().split('\n')) {
        if (line.startsWith(field + ':'))
            return line.mid(field.size() + 1).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

// User and system time of a process in milliseconds.
qint64 cpuMs(qint64 pid)
{
    QFile file(u"/proc/%1/stat"_s.arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray stat = file.readAll();
    // Fields after the command name in parentheses, from the third (state) on.
    const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    const qint64 ticks = fields.value(11).toLongLong() + fields.value(12).toLongLong();
    return ticks * 1000 / ::sysconf(_SC_CLK_TCK);
}

// How many times text appears in what the peer wrote to its standard error so far.
int logged(PeerProcess &peer, QByteArray &log, const char *text)
{
    log += peer.process().readAllStandardError();
    return int(log.count(text));
}

msg::Frame frameOf(msg::FrameKind kind, Hwnd target, UINT message, LParam l, std::uint64_t sequence,
                   qsizetype payloadSize)
{
    msg::Frame frame = RawPeer::sendFrame(target, message, 7, l, sequence);
    frame.kind = kind;
    frame.payload = QByteArray(payloadSize, 'p');
    return frame;
}

} // namespace

TEST_F(HostilePeer, HandledFramesAreLetGoWhenWritesEndInsideTheNextFrame)
{
    PeerProcess peer({}, measurable());
    ASSERT_TRUE(peer.started());
    RawPeer raw(peer.pid());
    ASSERT_TRUE(raw.connected());
    const qint64 before = statusKiB(peer.pid(), "VmHWM");

    // 400 posts of 1 MiB; every write ends 1000 bytes into the next frame.
    constexpr int kPosts = 400;
    constexpr qsizetype kCut = 1000;
    auto post = [&](int i) {
        return msg::encodeFrame(
            frameOf(msg::FrameKind::Post, peer.hwnd(), peer::kCount, i, 0, kMiB));
    };
    const QByteArray last = msg::encodeFrame(RawPeer::sendFrame(peer.hwnd(), peer::kAdd, 2, 3, 1));
    ASSERT_TRUE(raw.write(post(0).left(kCut)));
    for (int i = 0; i < kPosts; ++i) {
        const QByteArray next = i + 1 < kPosts ? post(i + 1) : last;
        ASSERT_TRUE(raw.write(post(i).mid(kCut) + next.left(kCut))) << "post " << i;
    }
    ASSERT_TRUE(raw.write(last.mid(kCut)));
    const auto reply = raw.readFrame();
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(reply->lParam, 5);
    EXPECT_TRUE(waitFor([&] { return sendMessage(peer.hwnd(), peer::kTotal, 0, 0) == kPosts; }));
    EXPECT_EQ(sendMessage(peer.hwnd(), peer::kOrderFaults, 0, 0), 0);

    const qint64 growth = statusKiB(peer.pid(), "VmHWM") - before;
    EXPECT_LT(growth, 64 * 1024) << "the peer's peak grew by " << growth << " KiB";
}

TEST_F(HostilePeer, RepliesNoCallWaitsForAreDroppedAndAnswerNoLaterSend)
{
    PeerProcess peer({}, measurable());
    ASSERT_TRUE(peer.started());
    RecordingWindow own;
    own.answerMessage = peer::kCalledBack;
    own.answer = 42;
    RawPeer raw(peer.pid());
    ASSERT_TRUE(raw.connected());
    const qint64 before = statusKiB(peer.pid(), "VmRSS");

    // Replies of 8 MiB for the peer's first sequence numbers, which its own sends will use.
    for (std::uint64_t sequence = 1; sequence <= 40; ++sequence) {
        ASSERT_TRUE(raw.write(msg::encodeFrame(
            frameOf(msg::FrameKind::Reply, peer.hwnd(), 0, 1000, sequence, 8 * kMiB))));
    }
    // Answered after every reply before it on the connection was handled.
    EXPECT_EQ(raw.send(peer.hwnd(), peer::kAdd, 2, 3), 5);
    const qint64 growth = statusKiB(peer.pid(), "VmRSS") - before;
    EXPECT_LT(growth, 128 * 1024) << "the peer kept " << growth << " KiB of stray replies";

    // The peer's send to our window is answered by our window, not by a planted reply.
    EXPECT_EQ(sendMessage(peer.hwnd(), peer::kCallBack, WParam(own.hwnd()), 0), 43);
}

TEST_F(HostilePeer, APeerThatNeverReadsIsClosedWhileOthersAreServed)
{
    PeerProcess peer({u"small"_s}); // 256 KiB of replies may wait for one connection
    ASSERT_TRUE(peer.started());
    RawPeer stuck(peer.pid());
    ASSERT_TRUE(stuck.connected());
    auto requests = [&](int first, int count) {
        QByteArray bytes;
        for (int i = first; i < first + count; ++i)
            bytes += msg::encodeFrame(RawPeer::sendFrame(peer.hwnd(), peer::kCount, 9, i, i + 1));
        return bytes;
    };

    // 4000 replies (208 kB) are more than a socket takes and less than the cap: the peer holds
    // some of them for a connection that never reads, and serves others meanwhile.
    constexpr int kFirst = 4000;
    ASSERT_TRUE(stuck.write(requests(0, kFirst)));
    ASSERT_TRUE(waitFor(
        [&] { return RawPeer(peer.pid()).send(peer.hwnd(), peer::kTotal, 0, 0) == kFirst; }));

    // More of them pass the cap, and the stuck connection is closed.
    bool closed = false;
    for (int i = kFirst; i < 100 * kFirst && !closed; i += kFirst)
        closed = !stuck.write(requests(i, kFirst));
    EXPECT_TRUE(closed);
    QByteArray log;
    EXPECT_TRUE(waitFor([&] { return logged(peer, log, "outgoing queue over its cap") > 0; }))
        << log.toStdString();
    EXPECT_EQ(RawPeer(peer.pid()).send(peer.hwnd(), peer::kOrderFaults, 0, 0), 0);
}

TEST_F(HostilePeer, ConnectionsOfOneProcessAreLimited)
{
    PeerProcess peer({u"small"_s}); // 8 connections per process
    ASSERT_TRUE(peer.started());
    std::vector<std::unique_ptr<RawPeer>> raws;
    for (int i = 0; i < 12; ++i)
        raws.push_back(std::make_unique<RawPeer>(peer.pid()));
    int served = 0;
    for (auto &raw : raws) {
        if (raw->send(peer.hwnd(), peer::kAdd, 1, 1) == 2)
            ++served;
    }
    EXPECT_EQ(served, 8);
    QByteArray log;
    EXPECT_TRUE(waitFor([&] { return logged(peer, log, "open already") >= 4; }));
    EXPECT_EQ(logged(peer, log, "open already"), 4) << log.toStdString();

    // Once they are gone the same process is served again.
    raws.clear();
    EXPECT_TRUE(
        waitFor([&] { return RawPeer(peer.pid()).send(peer.hwnd(), peer::kAdd, 1, 2) == 3; }));
}

TEST_F(HostilePeer, BytesHeldInPartialFramesAreCapped)
{
    // The small caps: 4 MiB held on one connection, 6 MiB over all of them.
    const struct
    {
        const char *name;
        int connections;
        qsizetype bytesEach;
        const char *reason;
    } cases[] = {
        {"one frame past the inbound cap", 1, 5 * kMiB, "inbound buffer over its cap"},
        {"three frames past the total", 3, 3 * kMiB,
         "partial frames of all connections over their cap"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        PeerProcess peer({u"small"_s});
        ASSERT_TRUE(peer.started());
        std::vector<std::unique_ptr<RawPeer>> raws;
        for (int i = 0; i < c.connections; ++i) {
            raws.push_back(std::make_unique<RawPeer>(peer.pid()));
            // A frame of 16 MiB (within the frame limit) that never arrives whole.
            const QByteArray frame = msg::encodeFrame(
                frameOf(msg::FrameKind::Send, peer.hwnd(), peer::kAdd, 0, 1, 16 * kMiB));
            raws.back()->write(frame.left(c.bytesEach));
        }
        EXPECT_TRUE(waitFor([&] {
            for (auto &raw : raws) {
                if (raw->closedByParticipant(0))
                    return true;
            }
            return false;
        }));
        QByteArray log;
        EXPECT_TRUE(waitFor([&] { return logged(peer, log, c.reason) > 0; })) << log.toStdString();
        EXPECT_EQ(RawPeer(peer.pid()).send(peer.hwnd(), peer::kAdd, 20, 22), 42);
    }
}

TEST_F(HostilePeer, AcceptingPausesWhileDescriptorsRunOut)
{
    PeerProcess peer({}, {u"QT_LOGGING_RULES=korvath.bus.debug=true"_s});
    ASSERT_TRUE(peer.started());
    const LResult hoarded = sendMessage(peer.hwnd(), peer::kHoardDescriptors, 0, 0);
    ASSERT_GT(hoarded, 0);
    // Waits in the peer's backlog: accepting it fails while the peer has no descriptor left.
    RawPeer waiting(peer.pid());
    ASSERT_TRUE(waiting.connected());
    ASSERT_TRUE(
        waiting.write(msg::encodeFrame(RawPeer::sendFrame(peer.hwnd(), peer::kAdd, 20, 22, 1))));

    QByteArray log;
    ASSERT_TRUE(waitFor([&] { return logged(peer, log, "out of file descriptors") >= 1; }))
        << log.toStdString();
    const qint64 cpuBefore = cpuMs(peer.pid());
    QElapsedTimer wall;
    wall.start();
    // It retries now and then without spinning. (Nothing is sent to it meanwhile: serving the
    // test's own requests would count as its work.)
    ASSERT_TRUE(waitFor([&] { return logged(peer, log, "out of file descriptors") >= 4; }))
        << log.toStdString();
    const qint64 cpu = cpuMs(peer.pid()) - cpuBefore;
    EXPECT_LT(cpu, wall.elapsed() / 2)
        << "the peer spun " << cpu << " ms of " << wall.elapsed() << " ms";
    // It serves the connections it has meanwhile.
    EXPECT_EQ(sendMessage(peer.hwnd(), peer::kAdd, 1, 1), 2);

    EXPECT_EQ(sendMessage(peer.hwnd(), peer::kFreeDescriptors, 0, 0), hoarded);
    const auto reply = waiting.readFrame();
    ASSERT_TRUE(reply.has_value()) << "the waiting connection was not served";
    EXPECT_EQ(reply->lParam, 42);
}

TEST_F(HostilePeer, PeersKilledHalfwayThroughAFrameLeaveNothingHeld)
{
    // The small caps: 6 MiB of partial frames over all connections. Five peers that each die
    // 3 MiB into a frame pass it together, unless what a dead peer left is let go.
    PeerProcess peer({u"small"_s}, measurable());
    ASSERT_TRUE(peer.started());
    constexpr int kRounds = 5;
    constexpr qsizetype kWritten = 3 * kMiB;
    qint64 slowest = 0;
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE(::testing::Message() << "round " << round);
        QProcess half;
        half.start(QStringLiteral(BUS_PEER_PATH),
                   {u"half"_s, QString::number(peer.pid()), QString::number(peer.hwnd()),
                    QString::number(kWritten)});
        // The write returns once the participant took all but what the socket holds.
        ASSERT_TRUE(waitFor([&] {
            half.waitForReadyRead(20);
            return half.canReadLine() || half.state() == QProcess::NotRunning;
        }));
        ASSERT_EQ(half.readLine().trimmed(), "written");
        ASSERT_EQ(::kill(pid_t(half.processId()), SIGKILL), 0);
        ASSERT_TRUE(half.state() == QProcess::NotRunning || half.waitForFinished(10000));
        EXPECT_EQ(half.exitStatus(), QProcess::CrashExit);

        QElapsedTimer answered;
        answered.start();
        EXPECT_EQ(sendMessage(peer.hwnd(), peer::kAdd, round, 100), round + 100);
        slowest = std::max(slowest, answered.elapsed());
    }
    QByteArray log;
    EXPECT_EQ(logged(peer, log, "over its cap") + logged(peer, log, "over their cap"), 0)
        << log.toStdString();
    std::printf("[ figures  ] %d peers killed %lld bytes into a frame; slowest send after a "
                "kill %lld ms; peer peak %lld KiB\n",
                kRounds, static_cast<long long>(kWritten), static_cast<long long>(slowest),
                static_cast<long long>(statusKiB(peer.pid(), "VmHWM")));
}

TEST_F(HostilePeer, AFloodOfPostsArrivesWholeWhileOthersAreAnswered)
{
    PeerProcess peer({}, measurable());
    ASSERT_TRUE(peer.started());
    const qint64 before = statusKiB(peer.pid(), "VmHWM");
    constexpr int kPosts = 100000;
    QProcess flooder;
    QElapsedTimer wall;
    wall.start();
    flooder.start(QStringLiteral(BUS_PEER_PATH),
                  {u"poster"_s, QString::number(peer.hwnd()), QString::number(kPosts), u"1"_s});
    ASSERT_TRUE(flooder.waitForStarted());

    // Another peer's sends go on being answered while the posts pour in.
    int sends = 0;
    qint64 slowest = 0;
    LResult total = 0;
    ASSERT_TRUE(waitFor(
        [&] {
            QElapsedTimer answered;
            answered.start();
            EXPECT_EQ(sendMessage(peer.hwnd(), peer::kAdd, sends, 1), sends + 1);
            slowest = std::max(slowest, answered.elapsed());
            ++sends;
            total = sendMessage(peer.hwnd(), peer::kTotal, 0, 0);
            return total == kPosts;
        },
        120000))
        << total << " of " << kPosts << " posts arrived";
    const qint64 elapsed = wall.elapsed();
    ASSERT_TRUE(flooder.state() == QProcess::NotRunning || flooder.waitForFinished(10000));
    EXPECT_EQ(flooder.exitCode(), 0) << "a post was refused";
    EXPECT_EQ(sendMessage(peer.hwnd(), peer::kOrderFaults, 0, 0), 0);

    const qint64 growth = statusKiB(peer.pid(), "VmHWM") - before;
    EXPECT_LT(growth, 64 * 1024) << "the peer's peak grew by " << growth << " KiB";
    std::printf("[ figures  ] %d posts in %lld ms; %d sends answered meanwhile, slowest %lld ms; "
                "peak grew by %lld KiB\n",
                kPosts, static_cast<long long>(elapsed), sends, static_cast<long long>(slowest),
                static_cast<long long>(growth));
}
