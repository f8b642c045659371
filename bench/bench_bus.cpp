// Cross-process send round trip of the bus against a bare SOCK_STREAM ping-pong that moves the
// same bytes between the same kind of processes, and cross-process post throughput.
//
// Prints the median and 99th percentile of each round trip and the ratio bus / bare.

#include "tests/platform/msg/peerprocess.h"
#include "tests/platform/msg/peerprotocol.h"
#include "tests/support/sandbox.h"

#include "platform/msg/frame.h"
#include "platform/msg/messagewindow.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace platform;

namespace {

using Clock = std::chrono::steady_clock;

struct Percentiles
{
    double median = 0;
    double p99 = 0;
};

Percentiles percentiles(std::vector<double> samples)
{
    if (samples.empty())
        return {};
    std::sort(samples.begin(), samples.end());
    return {samples[samples.size() / 2],
            samples[std::min(samples.size() - 1, samples.size() * 99 / 100)]};
}

Percentiles g_bus;
Percentiles g_bare;
int g_bareFd = -1;
pid_t g_bareChild = -1;
testing_support::PeerProcess *g_peer = nullptr;

// The sizes a send and its reply occupy on the wire.
const std::size_t kRequestBytes = msg::kFrameHeaderSize;
const std::size_t kReplyBytes = msg::kFrameHeaderSize;

bool readExactly(int fd, char *buffer, std::size_t n)
{
    std::size_t got = 0;
    while (got < n) {
        const ssize_t r = ::read(fd, buffer + got, n - got);
        if (r <= 0)
            return false;
        got += std::size_t(r);
    }
    return true;
}

// Forked before any thread exists: answers each request with a reply of the same size, as a peer
// process would, over a plain stream socket.
void startBarePeer()
{
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0)
        return;
    g_bareChild = ::fork();
    if (g_bareChild == 0) {
        ::close(fds[0]);
        std::vector<char> buffer(kRequestBytes);
        while (readExactly(fds[1], buffer.data(), kRequestBytes)) {
            if (::write(fds[1], buffer.data(), kReplyBytes) != ssize_t(kReplyBytes))
                break;
        }
        ::_exit(0);
    }
    ::close(fds[1]);
    g_bareFd = fds[0];
}

void BM_BareSocketPingPong(benchmark::State &state)
{
    std::vector<char> buffer(std::max(kRequestBytes, kReplyBytes), 'x');
    std::vector<double> samples;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        if (::write(g_bareFd, buffer.data(), kRequestBytes) != ssize_t(kRequestBytes)
            || !readExactly(g_bareFd, buffer.data(), kReplyBytes)) {
            state.SkipWithError("bare peer gone");
            break;
        }
        samples.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
    }
    g_bare = percentiles(samples);
    state.counters["median_us"] = g_bare.median;
    state.counters["p99_us"] = g_bare.p99;
}
BENCHMARK(BM_BareSocketPingPong)->Iterations(20000);

void BM_BusSendRoundTrip(benchmark::State &state)
{
    std::vector<double> samples;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        const LResult r = sendMessage(g_peer->hwnd(), peer::kAdd, 1, 2);
        samples.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
        if (r != 3) {
            state.SkipWithError("peer did not answer");
            break;
        }
    }
    g_bus = percentiles(samples);
    state.counters["median_us"] = g_bus.median;
    state.counters["p99_us"] = g_bus.p99;
}
BENCHMARK(BM_BusSendRoundTrip)->Iterations(20000);

void BM_BusPostThroughput(benchmark::State &state)
{
    const int batch = 10000;
    LResult expected = sendMessage(g_peer->hwnd(), peer::kTotal, 0, 0);
    for (auto _ : state) {
        for (int i = 0; i < batch; ++i)
            postMessage(g_peer->hwnd(), peer::kCount, 1000, 0);
        expected += batch;
        // The peer has handled every post once its count says so.
        while (sendMessage(g_peer->hwnd(), peer::kTotal, 0, 0) < expected) { }
    }
    state.SetItemsProcessed(state.iterations() * batch);
}
BENCHMARK(BM_BusPostThroughput)->Unit(benchmark::kMillisecond)->MinTime(2.0);

class Anchor final : public MessageWindow
{
public:
    LResult handleMessage(UINT, WParam, LParam) override { return 0; }
};

} // namespace

int main(int argc, char **argv)
{
    startBarePeer();
    QCoreApplication app(argc, argv);
    testing_support::Sandbox sandbox;
    Anchor anchor; // this process takes part in the bus as a box process does
    testing_support::PeerProcess peerProcess;
    if (!peerProcess.started() || g_bareFd < 0) {
        std::fprintf(stderr, "cannot start the peers\n");
        return 1;
    }
    g_peer = &peerProcess;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    ::close(g_bareFd);
    ::waitpid(g_bareChild, nullptr, 0);
    if (g_bare.median > 0) {
        std::printf("\nsend round trip: bus median %.1f us, p99 %.1f us; bare median %.1f us, "
                    "p99 %.1f us\n",
                    g_bus.median, g_bus.p99, g_bare.median, g_bare.p99);
        std::printf("ratio bus/bare median: %.2f (goal <= 1.5); bus p99/median: %.2f (goal <= 3)\n",
                    g_bus.median / g_bare.median, g_bus.p99 / g_bus.median);
    }
    return 0;
}
