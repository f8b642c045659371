// Tab switch as the user sees it: a click on a tab button of the real box until that tab's page
// window is mapped and above the other page, read from the X server. Two tabs, each with its own
// page window (the second started as the main window starts a tab's page process). Prints the
// median and the 99th percentile; the goal is a median under one frame (16 ms). Needs an X display.

#include "bench/benchstats.h"
#include "bench/boxstart.h"
#include "box/ui/tabbar.h"
#include "box/ui/uiids.h"
#include "platform/msg/windowops.h"
#include "platform/x11/windows.h"
#include "tests/support/boxsession.h"
#include "tests/support/webenginetest.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QJsonObject>
#include <QProcess>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

constexpr int kRounds = 60;

const QString kHome = uR"(<!doctype html><html><head><meta charset="utf-8"><title>Ana</title>
</head><body style="background:#233; height: 100vh"><h1>Ana sayfa</h1></body></html>)"_s;

int stackIndex(std::uint64_t xid)
{
    const auto order = platform::x11::stackingOrder();
    const auto it = std::find(order.begin(), order.end(), platform::x11::WindowId(xid));
    return it == order.end() ? -1 : int(it - order.begin());
}

} // namespace

int main(int argc, char **argv)
{
    testing_support::prepareWebEngine();
    QApplication application(argc, argv);
    testing_support::BoxSession box {QStringLiteral(KORVATH_PATH)};
    const platform::Hwnd main = bench::startBox(box, QJsonObject {{u"common_login"_s, kHome}});
    if (main == 0)
        return 1;
    const auto home = box.pageOfTab(ui::kHomeTabId);
    // A second tab with a page process of its own: the main window adds the tab (task 1090) and
    // the page process starts with the child command line it would get.
    QProcess secondPage;
    const auto tab = platform::sendMessage(main, ui::msgOf(ui::kTaskAddTab), 0, 0);
    if (tab > 0) {
        secondPage.setProcessChannelMode(QProcess::ForwardedChannels);
        secondPage.start(
            QStringLiteral(KORVATH_PATH),
            {u"--GAMEPAGE"_s, u"--TABID=%1"_s.arg(tab), u"--MAINWINDOW=%1"_s.arg(main),
             u"--boxtype=pushversion"_s,
             u"--URL="_s + box.standin().baseUrl() + u"/client.game/1/template/second.php"_s});
    }
    std::optional<testing_support::BoxSession::Page> second;
    testing_support::waitUntil([&] {
        for (const auto &page : box.pages()) {
            if (home && page.hwnd != home->hwnd)
                second = page;
        }
        return second.has_value() && platform::windowOps::nativeId(second->hwnd) != 0;
    });
    const auto mainRect = platform::windowOps::rect(main);
    if (main == 0 || !home || !second || !mainRect) {
        std::fprintf(stderr, "the box's two pages did not come up\n");
        return 1;
    }
    const std::vector<QRect> tabs = ui::tabRects(2, mainRect->width(), false);
    const std::uint64_t pages[2]
        = {platform::windowOps::nativeId(home->hwnd), platform::windowOps::nativeId(second->hwnd)};
    std::vector<double> samples;
    for (int round = 0; round < kRounds; ++round) {
        const int to = (round + 1) % 2;
        const QPoint at = mainRect->topLeft() + tabs[std::size_t(to)].center();
        QProcess::execute(
            u"xdotool"_s,
            {u"mousemove"_s, u"--sync"_s, QString::number(at.x()), QString::number(at.y())});
        // From the moment the click has left for the server.
        QProcess::execute(u"xdotool"_s, {u"click"_s, u"1"_s});
        QElapsedTimer clock;
        clock.start();
        bool shown = false;
        while (!shown && clock.elapsed() < 10000) {
            const int target = stackIndex(pages[to]);
            const int other = stackIndex(pages[1 - to]);
            shown = target >= 0 && target > other;
        }
        if (!shown) {
            std::fprintf(stderr, "round %d: the tab's page did not come to the top\n", round);
            return 1;
        }
        samples.push_back(double(clock.nsecsElapsed()) / 1e6);
        // Let the box settle before the next click (its re-stack follows the switch).
        testing_support::waitUntil([] { return false; }, 100);
    }
    std::printf("tab switch, click -> page window mapped and on top, %d switches\n", kRounds);
    std::printf("  median %.2f ms, p99 %.2f ms (goal: median under 16 ms)\n",
                percentile(samples, 0.5), percentile(samples, 0.99));
    box.close();
    secondPage.waitForFinished(10000);
    return 0;
}
