// The patcher's archive download against `curl -o` of the same file from the same stand-in.
//
// Makes a 300 MB archive, serves it from publisher-standin's patch host on 127.0.0.1, and times
// GameCheck::downloadArchive (10,240-byte pieces, percentages, temporary name and rename) and
// the curl program fetching the same address into a file. Prints the best of five runs of each
// and the throughput ratio patcher / curl (goal: at least 0.8).
//
// Then the same archive from two hosts that drop every connection after a tenth of it, the
// check going from one host to the other as it does after a failure: prints the bytes the
// hosts sent over the whole download against the archive's size (goal: at most 1.1; when every
// retry began at byte 0 it was about 5.5).

#include "patcher/gamecheck.h"
#include "tests/patcher/pipelinehost.h"
#include "tests/support/sandbox.h"
#include "tests/support/standin.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>

#include <algorithm>
#include <cstdio>

using namespace Qt::StringLiterals;

namespace {

constexpr qint64 kArchiveBytes = 300LL * 1000 * 1000;
constexpr qint64 kBlock = 4 << 20;
constexpr int kRuns = 5;
constexpr int kDropsPerArchive = 10;
constexpr int kMostAttempts = 40;

bool makeArchive(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    QByteArray block(kBlock, Qt::Uninitialized);
    QRandomGenerator rng(300);
    for (qint64 written = 0; written < kArchiveBytes; written += block.size()) {
        rng.fillRange(reinterpret_cast<quint32 *>(block.data()), block.size() / 4);
        const qint64 size = std::min<qint64>(block.size(), kArchiveBytes - written);
        if (file.write(block.constData(), size) != size)
            return false;
    }
    return true;
}

double seconds(const QElapsedTimer &timer)
{
    return double(timer.nsecsElapsed()) / 1e9;
}

// The body bytes the patch hosts sent for archive requests.
qint64 archiveBytesSent(const testing_support::PublisherStandin &standin)
{
    qint64 bytes = 0;
    for (const QJsonValue &request : standin.received(u"requests"_s)) {
        if (request[u"path"_s].toString().startsWith(u"/logintools/"_s))
            bytes += request[u"bytes"_s].toInteger();
    }
    return bytes;
}

// Downloads the archive from hosts that drop every connection after a tenth of it, each retry
// on the other host; prints how many bytes that took. False when it never completed.
bool downloadThroughDrops(testing_support::PublisherStandin &standin, const QString &archives,
                          const QString &folder)
{
    const QJsonObject drop {{u"mode"_s, u"reset-after"_s},
                            {u"bytes"_s, kArchiveBytes / kDropsPerArchive}};
    if (!standin.reset()
        || !standin.loadScenario(QJsonObject {
            {u"patch"_s,
             QJsonObject {{u"archives"_s, archives},
                          {u"hosts"_s, QJsonObject {{u"1"_s, drop}, {u"2"_s, drop}}}}}})) {
        return false;
    }
    const std::string path = patcher::archivePathOnHost("1.0.5", "1");
    const std::string target = (folder + u"/PDNX_Game1.dat"_s).toStdString();
    testing_support::PipelineHost host;
    patcher::GameCheck check(host, {});
    int attempts = 0;
    for (auto result = patcher::DownloadResult::Failed;
         result != patcher::DownloadResult::Done && attempts < kMostAttempts; ++attempts) {
        const std::string url = standin.patchUrl(attempts % 2 + 1).toStdString() + path;
        result = check.downloadArchive(url, target, check.currentGeneration());
    }
    if (QFileInfo(QString::fromStdString(target)).size() != kArchiveBytes) {
        std::fprintf(stderr, "the download through dropped connections did not complete\n");
        return false;
    }
    standin.waitReceived(u"requests"_s, attempts);
    const qint64 sent = archiveBytesSent(standin);
    std::printf("connections dropped every %d %%: %d requests, %.0f MB sent for a %.0f MB archive: "
                "%.3f x the archive (goal <= 1.1)\n",
                100 / kDropsPerArchive, attempts, double(sent) / 1e6, double(kArchiveBytes) / 1e6,
                double(sent) / double(kArchiveBytes));
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    testing_support::Sandbox sandbox;
    const QString archives = sandbox.path(u"archives"_s);
    QDir().mkpath(archives + u"/1.0.5"_s);
    if (!makeArchive(archives + u"/1.0.5/PDNX.7z"_s)) {
        std::fprintf(stderr, "cannot write the archive\n");
        return 1;
    }
    testing_support::PublisherStandin standin(2);
    if (!standin.isRunning()
        || !standin.loadScenario(
            QJsonObject {{u"patch"_s, QJsonObject {{u"archives"_s, archives}}}})) {
        std::fprintf(stderr, "the stand-in does not run\n");
        return 1;
    }
    const std::string url
        = standin.patchUrl(1).toStdString() + patcher::archivePathOnHost("1.0.5", "1");
    const QString target = sandbox.path(u"download.dat"_s);

    double patcherBest = 1e9;
    double curlBest = 1e9;
    for (int run = 0; run < kRuns; ++run) {
        testing_support::PipelineHost host;
        patcher::GameCheck check(host, {});
        QFile::remove(target);
        QElapsedTimer timer;
        timer.start();
        const auto result
            = check.downloadArchive(url, target.toStdString(), check.currentGeneration());
        const double patcherTime = seconds(timer);
        if (result != patcher::DownloadResult::Done || QFileInfo(target).size() != kArchiveBytes) {
            std::fprintf(stderr, "the patcher's download failed\n");
            return 1;
        }
        patcherBest = std::min(patcherBest, patcherTime);

        QFile::remove(target);
        timer.restart();
        const int curl
            = QProcess::execute(u"curl"_s, {u"-s"_s, u"-o"_s, target, QString::fromStdString(url)});
        const double curlTime = seconds(timer);
        if (curl != 0 || QFileInfo(target).size() != kArchiveBytes) {
            std::fprintf(stderr, "curl failed (%d)\n", curl);
            return 1;
        }
        curlBest = std::min(curlBest, curlTime);
        std::printf("run %d: patcher %.3f s, curl %.3f s\n", run + 1, patcherTime, curlTime);
    }
    const double mb = double(kArchiveBytes) / 1e6;
    std::printf("patcher download of %.0f MB: %.0f MB/s (best of %d)\n", mb, mb / patcherBest,
                kRuns);
    std::printf("curl -o of the same file:   %.0f MB/s (best of %d)\n", mb / curlBest, kRuns);
    std::printf("throughput ratio patcher / curl: %.2f (goal >= 0.80)\n", curlBest / patcherBest);

    return downloadThroughDrops(standin, archives, sandbox.path(u"drops"_s)) ? 0 : 1;
}
