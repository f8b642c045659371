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
#include "bench/storefixture.h"
#include "box/task/doofdate.h"
#include "box/task/taskmessage.h"
#include "platform/msg/bus.h"
#include "platform/msg/messagewindow.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <utility>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

// Rounds before the measured ones: the worker reads the store when it starts.
constexpr int kWarmUp = 20;

class Asker final : public platform::MessageWindow
{
public:
    platform::LResult handleMessage(platform::UINT msg, platform::WParam w,
                                    platform::LParam l) override
    {
        if (msg != platform::kWmCopyData || w != json::kTaskStoreAnswer)
            return 0;
        m_answer = platform::copyDataText(*reinterpret_cast<const platform::CopyDataStruct *>(l));
        if (m_waiting)
            m_waiting->quit();
        return 1;
    }

    // Waits for the next answer (it may have come while the request was sent); false after 10 s
    // without one.
    bool waitForAnswer(QString *answer)
    {
        if (m_answer.isNull()) {
            QEventLoop loop;
            QTimer::singleShot(10000, &loop, &QEventLoop::quit);
            m_waiting = &loop;
            loop.exec();
            m_waiting = nullptr;
        }
        *answer = std::exchange(m_answer, QString());
        return !answer->isNull();
    }

private:
    QString m_answer;
    QEventLoop *m_waiting = nullptr;
};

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

    Asker asker;
    const auto ask = [&](platform::UINT code, const QString &text) {
        return base::SendTaskCommand(mainWindow, asker.hwnd(), json::kTaskStoreRequest,
                                     json::doofdate::requestText(asker.hwnd(), code, text))
            != 0;
    };
    std::vector<double> samples;
    for (int round = 0; round < kWarmUp + rounds; ++round) {
        QElapsedTimer timer;
        timer.start();
        if (save) {
            const QString account
                = uR"({"type":"dmxt","username":"%1","pwd":"%2","remember":"1","automatic":"0"})"_s
                      .arg(bench::storeUsername(1 + round % 2),
                           bench::b64(u"pass of round %1"_s.arg(round)));
            if (!ask(json::kStoreSaveMainAccount, account))
                return 3;
        }
        QString answer;
        if (!ask(json::kStoreActiveMainAccount, QString()) || !asker.waitForAnswer(&answer))
            return 3;
        if (round >= kWarmUp)
            samples.push_back(double(timer.nsecsElapsed()) / 1e6);
        if (!answer.startsWith(u"1241\n{\"type\""_s))
            return 4;
    }
    std::printf("%.3f %.3f\n", percentile(samples, 0.5), percentile(samples, 0.99));
    return 0;
}
