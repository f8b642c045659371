// The patcher's archive download against `curl -o` of the same file from the same stand-in.
//
// Makes a 300 MB archive, serves it from publisher-standin's patch host on 127.0.0.1, and times
// GameCheck::downloadArchive (10,240-byte pieces, percentages, temporary name and rename) and
// the curl program fetching the same address into a file. Prints the best of five runs of each
// and the throughput ratio patcher / curl (goal: at least 0.8).

#include "patcher/gamecheck.h"
#include "tests/patcher/pipelinehost.h"
#include "tests/support/sandbox.h"
#include "tests/support/standin.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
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
    testing_support::PublisherStandin standin(1);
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
    return 0;
}
