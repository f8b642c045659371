// Helper process of bench_store_roundtrip: a page process that asks the main window's store
// worker, each request a task command 1059 built as the asking handlers build it, each answer
// the task command 1060 that comes back to this process's window.
//
//   store_asker MAIN query ROUNDS   request 1241 (the active main account) each round
//   store_asker MAIN save ROUNDS    request 1171 (two main accounts in turn, so each one is
//                                   replaced, made active and the store written), then 1241,
//                                   whose answer ends the round
//
// Prints "median_ms p99_ms" of the rounds, from the first send to the answer received.

#include "bench/benchstats.h"
#include "bench/storeasker.h"
#include "bench/storefixture.h"
#include "platform/msg/bus.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <cstdio>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

// Rounds before the measured ones: the worker reads the store when it starts.
constexpr int kWarmUp = 20;

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() < 4 || !platform::msg::startBus())
        return 2;
    const platform::Hwnd mainWindow = args[1].toLongLong();
    const bool save = args[2] == u"save"_s;
    const int rounds = args[3].toInt();

    bench::StoreAsker asker(mainWindow);
    std::vector<double> samples;
    for (int round = 0; round < kWarmUp + rounds; ++round) {
        QElapsedTimer timer;
        timer.start();
        if (save) {
            const QString account
                = bench::mainAccountRecord(1 + round % 2, u"pass of round %1"_s.arg(round));
            if (!asker.ask(json::kStoreSaveMainAccount, account))
                return 3;
        }
        QString answer;
        if (!asker.ask(json::kStoreActiveMainAccount, QString()) || !asker.waitForAnswer(&answer))
            return 3;
        if (round >= kWarmUp)
            samples.push_back(double(timer.nsecsElapsed()) / 1e6);
        if (!answer.startsWith(u"1241\n{\"type\""_s))
            return 4;
    }
    std::printf("%.3f %.3f\n", percentile(samples, 0.5), percentile(samples, 0.99));
    return 0;
}
