// The box's own cost of showing a page, against a bare Qt WebEngine program showing the same page,
// measured side by side in one run:
//   - start: process start -> the home page's document complete in its page process (the page
//     posts to the stand-in on load; the stand-in stamps the arrival);
//   - memory: PSS of the page process and its engine processes, against the bare program's.
// Needs an X display (run under xvfb-run).

#include "platform/msg/bus.h"
#include "tests/support/boxsession.h"
#include "tests/support/webenginetest.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <optional>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

// Five rounds give an odd count, so median() returns the exact middle sample, v[2] of the five.
constexpr int kRounds = 5;
// Upper bound for each wait on a loaded record or a shown page; when a wait runs out, the round
// fails and main returns 1.
constexpr int kLimitMs = 60000;
// Pause after both loads and before PSS is read, so memory is taken once both programs are past
// their load.
constexpr int kSettleMs = 3000;

// Served as common_login. On load it POSTs to /_record/loaded with its query string as who, and
// the standin keeps each POST as a "loaded" item carrying a receivedAt stamp; the bare program's
// address adds ?bare=1.
const QString kPage = uR"(<!doctype html><html><head><meta charset="utf-8"><title>Giriş</title>
<script>
window.addEventListener('load', function () {
  fetch('/_record/loaded', {method: 'POST', body: JSON.stringify({who: location.search})});
});
</script></head><body><h1>Korvath Games</h1><p>Hoş geldiniz.</p></body></html>)"_s;

// Returns the number on the Pss: line of smaps_rollup, so "Pss:   12345 kB" gives 12345; returns 0
// when the file cannot be opened or has no such line.
qint64 pssKb(qint64 pid)
{
    QFile file(u"/proc/%1/smaps_rollup"_s.arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : file.readAll().split('\n')) {
        if (line.startsWith("Pss:"))
            return line.mid(4).trimmed().split(' ').value(0).toLongLong();
    }
    return 0;
}

// The command name in parentheses may itself contain spaces, so parsing starts two bytes past the
// last ')', where the fields are the state and then the parent pid, hence value(1). Returns 0 when
// the file cannot be read or holds no ')'.
qint64 parentOf(qint64 pid)
{
    QFile file(u"/proc/%1/stat"_s.arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray stat = file.readAll();
    const qsizetype close = stat.lastIndexOf(')');
    return close < 0 ? 0 : stat.mid(close + 2).split(' ').value(1).toLongLong();
}

// PSS of a process and all its descendants.
qint64 treePssKb(qint64 root)
{
    // Passes repeat over a single /proc listing until one adds nothing, because a child can come
    // before its parent in the listing. Processes started after the listing was taken are not
    // counted.
    std::vector<qint64> tree {root};
    const QStringList all = QDir(u"/proc"_s).entryList(QDir::Dirs);
    for (bool grown = true; grown;) {
        grown = false;
        for (const QString &name : all) {
            bool ok = false;
            const qint64 pid = name.toLongLong(&ok);
            // Skips entries that are not numbers and pids already in the tree.
            if (!ok || std::find(tree.begin(), tree.end(), pid) != tree.end())
                continue;
            if (std::find(tree.begin(), tree.end(), parentOf(pid)) != tree.end()) {
                tree.push_back(pid);
                grown = true;
            }
        }
    }
    qint64 sum = 0;
    for (const qint64 pid : tree) {
        sum += pssKb(pid);
        // With KORVATH_BENCH_VERBOSE set, prints each process with its command line cut to 70
        // bytes; PSS is read a second time here, so the printed figure can differ from the one
        // summed.
        if (qEnvironmentVariableIsSet("KORVATH_BENCH_VERBOSE")) {
            QFile cmdline(u"/proc/%1/cmdline"_s.arg(pid));
            cmdline.open(QIODevice::ReadOnly);
            std::fprintf(stderr, "  pss %7lld kB  %lld %s\n", pssKb(pid), pid,
                         cmdline.readAll().replace('\0', ' ').left(70).constData());
        }
    }
    return sum;
}

// Waits for the n-th "loaded" record; its arrival time (ms since the epoch), or 0.
qint64 waitLoaded(testing_support::PublisherStandin &standin, int n)
{
    // The items count both programs' records of this round in arrival order, so the n-th one
    // belongs to whichever program started n-th.
    const QJsonArray items = standin.waitReceived(u"loaded"_s, n, kLimitMs);
    if (items.size() < n)
        return 0;
    return qint64(items.at(n - 1).toObject().value(u"receivedAt"_s).toDouble());
}

struct Sample
{
    double startMs = 0;
    qint64 pssKb = 0;
};

// Takes the vector by value so sorting leaves the caller's order alone. On an even count it
// returns the upper middle value, so four samples give v[2]; an empty vector gives 0.
double median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    testing_support::prepareWebEngine();
    QApplication application(argc, argv);
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        std::fprintf(stderr, "needs an X display\n");
        return 1;
    }
    std::vector<double> boxStart, bareStart, boxPss, barePss;
    for (int round = 0; round < kRounds; ++round) {
        testing_support::BoxSession box {QStringLiteral(KORVATH_PATH)};
        if (!box.ready()
            || !box.standin().loadScenario(
                QJsonObject {{u"pages"_s, QJsonObject {{u"common_login"_s, kPage}}}})) {
            std::fprintf(stderr, "the stand-in did not start\n");
            return 1;
        }
        // Shared by both lambdas; it restarts at 0 with each round's new BoxSession and its
        // standin.
        int loaded = 0;
        QProcess bare;
        bare.setProcessChannelMode(QProcess::ForwardedChannels);
        const QString address
            = box.standin().baseUrl() + u"/client.game/1/template/common_login.php?bare=1"_s;
        // Each program starts while the other one idles; the order alternates between rounds.
        std::optional<testing_support::BoxSession::Page> home;
        // Times from just before the box starts to the arrival of its load record, then waits for
        // the shown page, whose pid is needed for the PSS reading.
        auto runBox = [&] {
            const qint64 t0 = QDateTime::currentMSecsSinceEpoch();
            if (!box.start({u"--boxtype=pushversion"_s}))
                return false;
            const qint64 t1 = waitLoaded(box.standin(), ++loaded);
            home = box.waitPageShown(1, kLimitMs);
            if (t1 == 0 || !home)
                return false;
            boxStart.push_back(double(t1 - t0));
            return true;
        };
        auto runBare = [&] {
            const qint64 t0 = QDateTime::currentMSecsSinceEpoch();
            bare.start(QStringLiteral(BARE_PAGE_PATH), {address});
            const qint64 t1 = waitLoaded(box.standin(), ++loaded);
            if (t1 == 0)
                return false;
            bareStart.push_back(double(t1 - t0));
            return true;
        };
        // Even rounds start the box first, so with five rounds the box leads in three. Because &&
        // short-circuits, the second program never starts when the first fails.
        const bool ok = round % 2 == 0 ? runBox() && runBare() : runBare() && runBox();
        if (!ok) {
            std::fprintf(stderr, "round %d: a page did not load\n", round);
            bare.kill();
            bare.waitForFinished();
            return 1;
        }
        // Memory once both have settled after their load.
        testing_support::waitUntil([] { return false; }, kSettleMs);
        // The tree under each pid takes in the engine processes that descend from it.
        boxPss.push_back(double(treePssKb(home->pid)));
        barePss.push_back(double(treePssKb(bare.processId())));
        box.close();
        bare.terminate();
        // bare gets ten seconds to exit after terminate, then it is killed.
        if (!bare.waitForFinished(10000)) {
            bare.kill();
            bare.waitForFinished();
        }
    }
    const double bs = median(boxStart), rs = median(bareStart);
    const double bm = median(boxPss), rm = median(barePss);
    std::printf("box page vs bare Qt WebEngine program, %d rounds, medians\n", kRounds);
    // Prints a ratio of 0 when the bare median is 0; otherwise, for example, 1500 ms against 1000
    // ms gives 1.50.
    std::printf(
        "  start -> document complete: box %7.0f ms, bare %7.0f ms, ratio %.2f (goal <= 1.5)\n", bs,
        rs, rs > 0 ? bs / rs : 0.0);
    // PSS sums are in kB, so dividing by 1024 gives MiB.
    std::printf("  page process PSS (with its engine processes): box %7.1f MiB, bare %7.1f MiB, "
                "ratio %.2f (goal <= 1.2)\n",
                bm / 1024, rm / 1024, rm > 0 ? bm / rm : 0.0);
    return 0;
}
