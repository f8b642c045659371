// The box's installer download against `curl -o` of the same file from the same stand-in.
//
// Serves a 100 MB installer from publisher-standin on 127.0.0.1 and times the box's transfer
// (platform::http::downloadToFile: partial file and rename, percentages), the whole
// launcher::downloadInstaller (the transfer, then the size and MD5 check and the executable bit)
// and the curl program fetching the same address into a file. Prints the best of five runs of
// each and the throughput ratio of the transfer to curl (goal: at least 0.8).

#include "box/launcher/upgrade.h"
#include "platform/http.h"
#include "tests/support/sandbox.h"
#include "tests/support/standin.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>

#include <algorithm>
#include <cstdio>

using namespace Qt::StringLiterals;

namespace {

constexpr qint64 kInstallerBytes = 100LL * 1000 * 1000;
constexpr qint64 kBlock = 4 << 20;
constexpr int kRuns = 5;

// Writes the installer and returns its MD5; empty when it could not be written.
QString makeInstaller(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return {};
    QCryptographicHash md5(QCryptographicHash::Md5);
    QByteArray block(kBlock, Qt::Uninitialized);
    QRandomGenerator rng(100);
    for (qint64 written = 0; written < kInstallerBytes; written += block.size()) {
        rng.fillRange(reinterpret_cast<quint32 *>(block.data()), block.size() / 4);
        const qint64 size = std::min<qint64>(block.size(), kInstallerBytes - written);
        if (file.write(block.constData(), size) != size)
            return {};
        md5.addData(QByteArrayView(block.constData(), size));
    }
    return QString::fromLatin1(md5.result().toHex());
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
    const QString root = sandbox.path(u"root"_s);
    QDir().mkpath(root);
    const QString md5 = makeInstaller(root + u"/setup.exe"_s);
    if (md5.isEmpty()) {
        std::fprintf(stderr, "cannot write the installer\n");
        return 1;
    }
    testing_support::PublisherStandin standin(0, root);
    if (!standin.isRunning()) {
        std::fprintf(stderr, "the stand-in does not run\n");
        return 1;
    }
    const QString url = standin.baseUrl() + u"/static/setup.exe"_s;
    const QString target = sandbox.path(u"Korvath_update.exe"_s);

    double transferBest = 1e9;
    double boxBest = 1e9;
    double curlBest = 1e9;
    for (int run = 0; run < kRuns; ++run) {
        QFile::remove(target);
        QElapsedTimer timer;
        timer.start();
        const bool fetched = platform::http::downloadToFile(url, target, 0, 0, nullptr, nullptr);
        const double transferTime = seconds(timer);
        if (!fetched || QFileInfo(target).size() != kInstallerBytes) {
            std::fprintf(stderr, "the box's transfer failed\n");
            return 1;
        }
        transferBest = std::min(transferBest, transferTime);

        QFile::remove(target);
        timer.restart();
        const bool ok = launcher::downloadInstaller(url, target, md5, 0, nullptr);
        const double boxTime = seconds(timer);
        if (!ok || QFileInfo(target).size() != kInstallerBytes) {
            std::fprintf(stderr, "the box's download failed\n");
            return 1;
        }
        boxBest = std::min(boxBest, boxTime);

        QFile::remove(target);
        timer.restart();
        const int rc = QProcess::execute(u"curl"_s, {u"-s"_s, u"-o"_s, target, url});
        const double curlTime = seconds(timer);
        if (rc != 0 || QFileInfo(target).size() != kInstallerBytes) {
            std::fprintf(stderr, "curl failed (%d)\n", rc);
            return 1;
        }
        curlBest = std::min(curlBest, curlTime);
    }
    const double mb = double(kInstallerBytes) / 1e6;
    std::printf("installer of %.0f MB, best of %d: curl -o %.3f s (%.0f MB/s); box transfer %.3f s "
                "(%.0f MB/s): %.2f x curl (goal >= 0.8); with the MD5 check %.3f s: %.2f x curl\n",
                mb, kRuns, curlBest, mb / curlBest, transferBest, mb / transferBest,
                curlBest / transferBest, boxBest, curlBest / boxBest);
    return 0;
}
