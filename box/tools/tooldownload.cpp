/*
 * Fetches, runs and removes the companion tool's installer, and supplies the worker thread the
 * tools use. downloadInstaller checks the address first, streams the body into a file sink that
 * reports through percent and detail, and commits the file only after a complete transfer.
 * runInstaller then starts it with a 30-minute limit, and removeWhenDone deletes it afterwards.
 * ToolThread hands its body a stop check, and Pause lets that body wait in 100 ms steps while
 * still reacting to a stop.
 */
#include "box/tools/tooldownload.h"

#include "box/tools/toolslog.h"

#include "box/core/publisherhosts.h"
#include "box/core/webaddresses.h"
#include "box/task/clientedition.h"

#include "platform/http.h"
#include "platform/process.h"

#include <QFile>
#include <QRandomGenerator>

#include <algorithm>
#include <thread>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace tools {
namespace {

// A silent installer that has not finished in this time is taken as hung.
constexpr std::chrono::minutes kSetupTime {30};
constexpr int kRemoveAttempts = 10;
constexpr std::chrono::milliseconds kPollStep {100};

} // namespace

QString toolDownloadAddress()
{
    return u"http://"_s + app::webHost() + app::web::kToolDownloadPath.toString();
}

QString installerFile(const QString &boxFolder, int number)
{
    return boxFolder + u'/' + QString::number(number) + u".exe"_s;
}

int newInstallerNumber()
{
    // The upper bound is excluded, so numbers run from 100000 to 999999999, six to nine digits.
    return int(QRandomGenerator::global()->bounded(100000u, 1000000000u));
}

DownloadEnd downloadInstaller(const QString &address, const QString &file,
                              const std::atomic<bool> &cancel, std::atomic<int> &percent,
                              app::TransferProgress *detail)
{
    if (!task::isInstallerAddress(address)) {
        qCWarning(lcTools) << "refused to download the companion tool from" << address;
        return DownloadEnd::Refused;
    }
    percent = 0;
    platform::http::FileSink::Options options;
    options.cancel = &cancel;
    options.onPiece = [&percent, detail](qint64 written, qint64 length) {
        if (length > 0)
            percent = int(std::min<qint64>(100, written * 100 / length));
        if (detail)
            detail->update(written, length);
        return true;
    };
    bool complete = false;
    {
        // The sink removes its partial file unless it was committed.
        platform::http::FileSink sink(file, options);
        const platform::http::GetResult got = platform::http::get(address, sink);
        // Because && short-circuits, commit runs only after a complete transfer.
        complete = got.end == platform::http::TransferEnd::Complete && sink.commit();
        if (!complete)
            qCInfo(lcTools) << "the companion tool's download failed:" << got.error
                            << int(sink.failure());
    }
    if (!complete)
        return DownloadEnd::Failed;
    percent = 100;
    return DownloadEnd::Complete;
}

QStringList installerArguments(bool visible)
{
    if (visible)
        return {u"-silence"_s};
    return {u"-silence"_s, u"-nowindow"_s};
}

bool runInstaller(const QString &file, bool visible)
{
    QFile::setPermissions(file, QFile::permissions(file) | QFile::ExeOwner);
    const auto ran = platform::process::run(file, installerArguments(visible), kSetupTime);
    // A started installer counts as success whatever its exit code; the code is only logged.
    if (!ran) {
        qCWarning(lcTools) << "the companion tool's installer did not start:" << file;
        return false;
    }
    qCInfo(lcTools) << "the companion tool's installer ended with" << ran->exitCode;
    return true;
}

bool removeWhenDone(const QString &file, const std::function<bool()> &gone,
                    const std::function<bool(std::chrono::milliseconds)> &pause)
{
    while (!gone()) {
        if (!pause(1s))
            return !QFile::exists(file);
    }
    for (int attempt = 1; attempt <= kRemoveAttempts && QFile::exists(file); ++attempt) {
        if (QFile::remove(file))
            break;
        if (!pause(std::chrono::seconds(2 * attempt)))
            break;
    }
    return !QFile::exists(file);
}

ToolThread::ToolThread(Body body)
    : m_body(std::move(body))
{
}

ToolThread::~ToolThread()
{
    Terminate();
}

bool ToolThread::Pause(const std::function<bool()> &stopRequested,
                       std::chrono::milliseconds duration)
{
    const auto end = std::chrono::steady_clock::now() + duration;
    while (std::chrono::steady_clock::now() < end) {
        if (stopRequested())
            return false;
        // Sleeps at most 100 ms per step so a stop is seen quickly; a duration below that sleeps
        // once for the whole duration.
        std::this_thread::sleep_for(std::min(kPollStep, duration));
    }
    // A stop that arrives during the final step still yields false.
    return !stopRequested();
}

void ToolThread::Run()
{
    m_body([this] { return StopRequested(); });
}

} // namespace tools
