// A store request's round trip between processes: a page process (store_asker) sends store
// requests as task command 1059 to the main window of this process, whose handler queues them for
// the store worker (json::doofdate); the worker answers with task command 1060 to the asking
// window. Measured in the asking process from the send to the answer received, over 2000
// requests of 1241 (the active main account, no write) and of 1171 (a main account saved, the
// store of 1000 main accounts written) followed by the 1241 that answers it. No display needed.

#include "bench/storefixture.h"
#include "box/task/doofdate.h"
#include "box/task/taskmessage.h"
#include "platform/msg/bus.h"
#include "platform/msg/messagewindow.h"
#include "tests/support/sandbox.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QProcess>

#include <cstdio>

using namespace Qt::StringLiterals;

namespace {

constexpr int kAccounts = 1000;
constexpr int kRounds = 2000;
const QString kVersion = u"2.0.0.1"_s;

// The main window's handler of store requests, as the box's main window hands them on.
class StoreRequests final : public base::ITaskMessage
{
public:
    StoreRequests(platform::MessageWindow *owner, json::doofdate *worker)
        : ITaskMessage(owner, json::kTaskStoreRequest, json::kTaskStoreRequest)
        , m_worker(worker)
    {
        RegisterTaskRanges(json::kTaskStoreRequest, json::kTaskStoreRequest,
                           json::kTaskStoreRequest, json::kTaskStoreRequest);
    }
    std::int32_t OnTaskCommand(base::UINT, const QString &text, base::Hwnd) override
    {
        m_worker->queueRequest(text);
        return 1;
    }

private:
    json::doofdate *m_worker;
};

class MainWindow final : public platform::MessageWindow
{
public:
    platform::LResult handleMessage(platform::UINT msg, platform::WParam w,
                                    platform::LParam l) override
    {
        return base::RouteTaskInput(this, msg, w, l).value_or(0);
    }
    ~MainWindow() override { base::ReleaseOwnerTasks(this); }
};

// Runs the asking process to its end while this process serves its requests.
bool ask(platform::Hwnd mainWindow, const QString &mode, double *median, double *p99)
{
    QProcess asker;
    asker.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    asker.start(QStringLiteral(STORE_ASKER_PATH),
                {QString::number(mainWindow), mode, QString::number(kRounds)});
    QEventLoop loop;
    QObject::connect(&asker, &QProcess::finished, &loop, &QEventLoop::quit);
    if (!asker.waitForStarted(10000))
        return false;
    if (asker.state() != QProcess::NotRunning)
        loop.exec();
    const QList<QByteArray> figures = asker.readAllStandardOutput().trimmed().split(' ');
    if (asker.exitCode() != 0 || figures.size() != 2) {
        std::fprintf(stderr, "store_asker %s failed (exit %d)\n", qPrintable(mode),
                     asker.exitCode());
        return false;
    }
    *median = figures[0].toDouble();
    *p99 = figures[1].toDouble();
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    testing_support::Sandbox sandbox;
    const QString folder = sandbox.path(u"box"_s);
    QDir().mkpath(folder);
    QFile store(folder + u"/pro"_s);
    if (!store.open(QIODevice::WriteOnly) || !store.write(bench::storeFile(kAccounts, kVersion))) {
        std::fprintf(stderr, "cannot write the store\n");
        return 1;
    }
    store.close();

    int status = 0;
    {
        MainWindow mainWindow;
        json::doofdate worker(mainWindow.hwnd(), folder, kVersion);
        new StoreRequests(&mainWindow, &worker); // owned by the task registry
        if (!platform::msg::startBus() || !worker.Start()) {
            std::fprintf(stderr, "cannot start the bus or the store worker\n");
            return 1;
        }
        std::printf("store request round trip, page process -> main window -> store worker -> "
                    "page process, %d requests each, store of %d main accounts\n",
                    kRounds, kAccounts);
        double median = 0;
        double p99 = 0;
        if (ask(mainWindow.hwnd(), u"query"_s, &median, &p99))
            std::printf("  1241 (active main account):    median %.3f ms, p99 %.3f ms\n", median,
                        p99);
        else
            status = 1;
        if (ask(mainWindow.hwnd(), u"save"_s, &median, &p99))
            std::printf("  1171 + 1241 (save, then ask): median %.3f ms, p99 %.3f ms\n", median,
                        p99);
        else
            status = 1;
        worker.stop(10000);
    }
    base::ReleaseAllTasks();
    platform::msg::stopBus();
    return status;
}
