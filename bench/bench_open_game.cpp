// Opening a game as the player does it: the home page's open-game call until the new tab's page
// document is complete, against loading the same game address in the home tab's running page
// process. The home page polls the stand-in for the benchmark's signals; each opening names another
// server, so each one gets a tab (and a page process) of its own, which is closed before the next.
// Times are the pages' own clocks (performance.timeOrigin + now(), one system clock across the page
// processes); the stand-in's arrival stamps of the same records are printed beside them as a check.
// Needs an X display (run under xvfb-run).

#include "bench/benchstats.h"
#include "bench/boxstart.h"
#include "box/ui/uiids.h"
#include "platform/msg/msg.h"
#include "tests/support/boxsession.h"
#include "tests/support/webenginetest.h"

#include <QApplication>
#include <QJsonArray>
#include <QJsonObject>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

constexpr int kRounds = 20;
// Openings of each kind before the measured ones: the first tab's process start and the first
// load of the game page pay for cold caches.
constexpr int kWarmUp = 1;
constexpr int kLimitMs = 60000;
// A pause between openings so the closed tab's processes are gone and the home page idles.
constexpr int kSettleMs = 300;

// One page for the home tab and the game. The home tab (no n in its address, or a game loaded
// "here") polls for the next signal; on it, it stamps the start and opens the game in a new tab or
// goes to it itself. A game page stamps its load.
const QString kPage = uR"(<!doctype html><html><head><meta charset="utf-8"><title>Oyun</title>
<script>
var query = new URLSearchParams(location.search);
var n = Number(query.get('n') || 0);
function now() { return performance.timeOrigin + performance.now(); }
function record(kind, object) {
  // keepalive: the start of a load in the home tab must outlive the page it leaves.
  fetch('/_record/' + kind, {method: 'POST', body: JSON.stringify(object), keepalive: true});
}
function gameUrl(count) {
  return location.origin + '/client.game/1/template/game.php?bench=1&n=' + count;
}
function next(signals) {
  var go = signals.find(function (item) { return item.n === n + 1; });
  if (!go) { setTimeout(poll, 20); return; }
  n = go.n;
  record('start', {n: n, how: go.how, t: now()});
  if (go.how === 'here') { location.href = gameUrl(n) + '&here=1'; return; }
  window.external.WINIE_MainUserOpenGame(JSON.stringify({service_area: btoa('S' + n),
      url: btoa(gameUrl(n)), gameid: btoa('krvxtr'), server_sid: String(n), name: btoa('G')}));
  setTimeout(poll, 20);
}
function poll() {
  fetch('/_control/received?kind=go').then(function (r) { return r.json(); }).then(next,
      function () { setTimeout(poll, 20); });
}
window.addEventListener('load', function () {
  var game = location.pathname.indexOf('game.php') >= 0;
  if (game)
    record('bench', {n: n, t: now()});
  if (!game || query.get('here'))
    poll();
});
</script></head><body><h1>Oyun</h1></body></html>)"_s;

struct Samples
{
    std::vector<double> pageClock;
    std::vector<double> arrival;
};

// The record of kind for opening n; an empty object when it did not come.
QJsonObject recordOf(testing_support::PublisherStandin &standin, const QString &kind, int n)
{
    QJsonObject found;
    testing_support::waitUntil(
        [&] {
            for (const QJsonValue &item : standin.received(kind)) {
                if (item.toObject().value(u"n"_s).toInt() == n)
                    found = item.toObject();
            }
            return !found.isEmpty();
        },
        kLimitMs);
    return found;
}

void print(const char *what, const Samples &samples)
{
    std::printf("  %-34s median %7.1f ms, p99 %7.1f ms   (stand-in arrivals: median %7.1f, p99 "
                "%7.1f)\n",
                what, percentile(samples.pageClock, 0.5), percentile(samples.pageClock, 0.99),
                percentile(samples.arrival, 0.5), percentile(samples.arrival, 0.99));
}

} // namespace

int main(int argc, char **argv)
{
    testing_support::prepareWebEngine();
    QApplication application(argc, argv);
    testing_support::BoxSession box {QStringLiteral(KORVATH_PATH)};
    const platform::Hwnd main
        = bench::startBox(box, QJsonObject {{u"common_login"_s, kPage}, {u"game"_s, kPage}});
    if (main == 0)
        return 1;
    Samples inTab, inHome;
    int n = 0;
    for (int round = 0; round < kWarmUp + kRounds; ++round) {
        // The two ways take turns, so both see the same state of the machine.
        for (const bool newTab : {round % 2 == 0, round % 2 != 0}) {
            ++n;
            box.standin().record(
                u"go"_s, QJsonObject {{u"n"_s, n}, {u"how"_s, newTab ? u"tab"_s : u"here"_s}});
            const QJsonObject start = recordOf(box.standin(), u"start"_s, n);
            const QJsonObject loaded = recordOf(box.standin(), u"bench"_s, n);
            if (start.isEmpty() || loaded.isEmpty()) {
                std::fprintf(stderr, "opening %d (%s): the game page did not load\n", n,
                             newTab ? "new tab" : "home tab");
                return 1;
            }
            if (round >= kWarmUp) {
                Samples &samples = newTab ? inTab : inHome;
                samples.pageClock.push_back(loaded.value(u"t"_s).toDouble()
                                            - start.value(u"t"_s).toDouble());
                samples.arrival.push_back(loaded.value(u"receivedAt"_s).toDouble()
                                          - start.value(u"receivedAt"_s).toDouble());
            }
            if (newTab) {
                // Close the game's tab as its close box does and wait for its process to end.
                std::optional<testing_support::BoxSession::Page> game;
                testing_support::waitUntil(
                    [&] {
                        for (const auto &page : box.pages()) {
                            if (page.tabId != ui::kHomeTabId)
                                game = page;
                        }
                        return game.has_value();
                    },
                    kLimitMs);
                if (!game) {
                    std::fprintf(stderr, "opening %d: no page window for the new tab\n", n);
                    return 1;
                }
                platform::sendMessage(main, ui::msgOf(ui::kTaskSelectTab),
                                      platform::WParam(game->tabId), 1);
                if (!testing_support::waitUntil([&] { return box.pages().size() == 1; },
                                                kLimitMs)) {
                    std::fprintf(stderr, "opening %d: the game's tab did not close\n", n);
                    return 1;
                }
            }
            testing_support::waitUntil([] { return false; }, kSettleMs);
        }
    }
    std::printf("open a game, call -> page document complete, %d openings each (+%d warm-up)\n",
                kRounds, kWarmUp);
    print("in a new tab (open-game call):", inTab);
    print("in the running home tab:", inHome);
    const double tab = percentile(inTab.pageClock, 0.5);
    const double home = percentile(inHome.pageClock, 0.5);
    std::printf("  ratio new tab / home tab: median %.2f, p99 %.2f\n", home > 0 ? tab / home : 0.0,
                percentile(inHome.pageClock, 0.99) > 0
                    ? percentile(inTab.pageClock, 0.99) / percentile(inHome.pageClock, 0.99)
                    : 0.0);
    box.close();
    return 0;
}
