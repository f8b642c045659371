// DownloadArchive against the publisher stand-in's patch host: the status rule, the log entries
// of each outcome, the file under its temporary name, and the percentages.

#include "patcher/gamecheck.h"
#include "patcher/patchtexts.h"
#include "tests/patcher/pipelinehost.h"
#include "tests/support/sandbox.h"
#include "tests/support/standin.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QRandomGenerator>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace patcher;

namespace {

constexpr qsizetype kBodySize = 1000000;

QByteArray makeArchive(const QString &archives)
{
    QByteArray body(kBodySize, Qt::Uninitialized);
    QRandomGenerator rng(7);
    rng.fillRange(reinterpret_cast<quint32 *>(body.data()), body.size() / 4);
    QDir().mkpath(archives + u"/1.0.5"_s);
    QFile file(archives + u"/1.0.5/PDNX.7z"_s);
    if (file.open(QIODevice::WriteOnly))
        file.write(body);
    return body;
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

TEST(DownloadArchive, OutcomesByHostBehaviour)
{
    testing_support::Sandbox sandbox;
    testing_support::PublisherStandin standin(1);
    ASSERT_TRUE(standin.isRunning());
    const QString archives = sandbox.path(u"archives"_s);
    const QByteArray body = makeArchive(archives);

    struct Case
    {
        const char *name;
        QJsonObject host;
        DownloadResult result;
        std::vector<std::string> log;
        bool percents;
    };
    const std::vector<Case> cases = {
        {"whole",
         {{u"mode"_s, u"ok"_s}},
         DownloadResult::Done,
         {texts::kLogConnecting, texts::kLogConnected, texts::kLogStatusGood},
         true},
        {"no length",
         {{u"mode"_s, u"no-length"_s}},
         DownloadResult::Done,
         {texts::kLogConnecting, texts::kLogConnected, texts::kLogStatusGood},
         false},
        {"not found",
         {{u"mode"_s, u"404"_s}},
         DownloadResult::Failed,
         {texts::kLogConnecting, texts::kLogConnected, texts::kLogStatusBad},
         false},
        {"reset",
         {{u"mode"_s, u"reset-after"_s}, {u"bytes"_s, 300000}},
         DownloadResult::Failed,
         {texts::kLogConnecting, texts::kLogConnected, texts::kLogStatusGood,
          texts::kLogTransferFailed},
         true},
    };
    int round = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QJsonObject patch {{u"archives"_s, archives},
                           {u"chunk"_s, 10240},
                           {u"hosts"_s, QJsonObject {{u"1"_s, c.host}}}};
        ASSERT_TRUE(standin.loadScenario(QJsonObject {{u"patch"_s, patch}}));
        testing_support::PipelineHost host;
        GameCheck check(host, {});
        const QString file = sandbox.path(u"drive_c/PDNX/1.0.5/PDNX_Game%1.dat"_s.arg(++round));
        const std::string url = standin.patchUrl(1).toStdString() + archivePathOnHost("1.0.5", "1");
        EXPECT_EQ(check.downloadArchive(url, file.toStdString(), check.currentGeneration()),
                  c.result);
        EXPECT_EQ(host.log(), c.log);
        EXPECT_FALSE(QFileInfo::exists(file + u".part"_s));
        if (c.result == DownloadResult::Done)
            EXPECT_EQ(readFile(file), body);
        else
            EXPECT_FALSE(QFileInfo::exists(file)); // never a half archive under its name
        const std::vector<int> percents = host.percents();
        EXPECT_EQ(!percents.empty(), c.percents);
        EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end()));
        if (c.result == DownloadResult::Done && c.percents) {
            EXPECT_EQ(percents.front(), 1);
            EXPECT_EQ(percents.back(), 100);
        }
    }
}

TEST(DownloadArchive, RefusedAndSupersededDownloadsLeaveNoFile)
{
    testing_support::Sandbox sandbox;
    testing_support::PublisherStandin standin(1);
    ASSERT_TRUE(standin.isRunning());
    const QString archives = sandbox.path(u"archives"_s);
    makeArchive(archives);
    ASSERT_TRUE(standin.loadScenario(
        QJsonObject {{u"patch"_s, QJsonObject {{u"archives"_s, archives}, {u"chunk"_s, 10240}}}}));
    const std::string path = archivePathOnHost("1.0.5", "1");
    const QString file = sandbox.path(u"drive_c/PDNX/1.0.5/PDNX_Game1.dat"_s);

    // A newer check took over: the old download stops without a word and keeps nothing.
    testing_support::PipelineHost host;
    GameCheck check(host, {});
    EXPECT_EQ(check.downloadArchive(standin.patchUrl(1).toStdString() + path, file.toStdString(),
                                    check.currentGeneration() + 1),
              DownloadResult::Superseded);
    EXPECT_FALSE(QFileInfo::exists(file));
    EXPECT_FALSE(QFileInfo::exists(file + u".part"_s));

    // Nobody listens: an internet-layer failure.
    testing_support::PipelineHost refused;
    GameCheck refusedCheck(refused, {});
    EXPECT_EQ(refusedCheck.downloadArchive("http://127.0.0.1:1" + path, file.toStdString(),
                                           refusedCheck.currentGeneration()),
              DownloadResult::Failed);
    EXPECT_EQ(refused.log(),
              (std::vector<std::string> {texts::kLogConnecting, texts::kLogTransferFailed}));
}
