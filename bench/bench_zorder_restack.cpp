// A re-stack across processes: the main window here, 11 tab views and 6 modal dialogs of the
// selected view in helper processes. Timed from the request to the stacking thread until the
// main window has the re-stack's report (2156), which the thread posts after the X server has
// acknowledged the last restack of the chain.
//
// Needs an X server (run under xvfb-run). Prints the median and 99th percentile in milliseconds.

#include "tests/box/ui/zordere2e.h"

#include <QApplication>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

using namespace testing_support;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kViews = 11;
constexpr int kDialogs = 6;
constexpr int kWarmUp = 20;
constexpr int kRuns = 500;

// Busy: a sleeping wait would add its own granularity to what is measured.
bool spinUntil(const std::function<bool()> &done)
{
    const auto end = Clock::now() + std::chrono::seconds(10);
    while (!done()) {
        if (Clock::now() > end)
            return false;
        QCoreApplication::processEvents();
    }
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        std::fprintf(stderr, "needs an X server: run under xvfb-run\n");
        return 1;
    }
    QApplication app(argc, argv);
    Sandbox sandbox;
    if (!sandbox.isValid() || !platform::msg::startBus())
        return 1;
    auto stacking = std::make_unique<zorder::zorderwnd>(zorder::makeRealWindowSystem());
    auto main = std::make_unique<TestMainWindow>(stacking.get());
    main->start();

    std::vector<std::unique_ptr<PeerWindow>> peers;
    for (int i = 0; i < kViews; ++i)
        peers.push_back(PeerWindow::view(main->hwnd()));
    main->hotView = peers.front()->hwnd();
    for (int i = 0; i < kDialogs; ++i)
        peers.push_back(PeerWindow::dialog(main->hwnd(), 3, 1));
    for (const auto &peer : peers) {
        const Hwnd hwnd = peer->hwnd();
        if (hwnd == 0 || !waitFor([&] { return main->count(2104, WParam(hwnd)) > 0; })) {
            std::fprintf(stderr, "a helper window did not register\n");
            return 1;
        }
    }
    if (!main->restack())
        return 1;

    std::vector<double> samples;
    for (int i = 0; i < kWarmUp + kRuns; ++i) {
        const std::size_t before = main->count(zorder::kMsgModalOpen);
        const auto start = Clock::now();
        stacking->post(zorder::kThreadRestack);
        if (!spinUntil([&] { return main->count(zorder::kMsgModalOpen) > before; })) {
            std::fprintf(stderr, "a re-stack did not report\n");
            return 1;
        }
        const std::chrono::duration<double, std::milli> took = Clock::now() - start;
        if (i >= kWarmUp)
            samples.push_back(took.count());
    }
    std::sort(samples.begin(), samples.end());
    const double median = samples[samples.size() / 2];
    const double p99 = samples[std::min(samples.size() - 1, samples.size() * 99 / 100)];
    std::printf("re-stack of 1 main window + %d views + %d dialogs across processes, %d runs\n",
                kViews, kDialogs, kRuns);
    std::printf("  median %.2f ms, p99 %.2f ms (goal: median < 5 ms, p99 < 16 ms)\n", median, p99);
    peers.clear();
    main.reset();
    stacking.reset();
    platform::msg::stopBus();
    return 0;
}
