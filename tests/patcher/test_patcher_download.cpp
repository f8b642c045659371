// DownloadArchive against the publisher stand-in's patch host: the status rule, the log entries
// of each outcome, the file under its temporary name, and the percentages. The game check against
// hosts that send an endless body without a length.

#include "patcher/extract.h"
#include "patcher/gamecheck.h"
#include "patcher/install.h"
#include "patcher/patcherids.h"
#include "patcher/patchtexts.h"
#include "platform/http.h"
#include "tests/patcher/archives.h"
#include "tests/patcher/pipelinehost.h"
#include "tests/support/httpfaults.h"
#include "tests/support/sandbox.h"
#include "tests/support/standin.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QRandomGenerator>

#include <gtest/gtest.h>
#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <thread>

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
        bool keepsPart; // a transfer that broke off leaves what it got for the next one
    };
    const std::vector<Case> cases = {
        {"whole",
         {{u"mode"_s, u"ok"_s}},
         DownloadResult::Done,
         {texts::kLogConnecting, texts::kLogConnected, texts::kLogStatusGood},
         true,
         false},
        {"no length",
         {{u"mode"_s, u"no-length"_s}},
         DownloadResult::Done,
         {texts::kLogConnecting, texts::kLogConnected, texts::kLogStatusGood},
         false,
         false},
        {"not found",
         {{u"mode"_s, u"404"_s}},
         DownloadResult::Failed,
         {texts::kLogConnecting, texts::kLogConnected, texts::kLogStatusBad},
         false,
         false},
        {"reset",
         {{u"mode"_s, u"reset-after"_s}, {u"bytes"_s, 300000}},
         DownloadResult::Failed,
         {texts::kLogConnecting, texts::kLogConnected, texts::kLogStatusGood,
          texts::kLogTransferFailed},
         true,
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
        const QString folder = sandbox.path(u"drive_c/PDNX/%1"_s.arg(++round));
        const QString file = folder + u"/PDNX_Game1.dat"_s;
        const std::string url = standin.patchUrl(1).toStdString() + archivePathOnHost("1.0.5", "1");
        EXPECT_EQ(check.downloadArchive(url, file.toStdString(), check.currentGeneration()),
                  c.result);
        EXPECT_EQ(host.log(), c.log);
        EXPECT_EQ(QFileInfo(folder + u"/PDNX.7z.part"_s).size(), c.keepsPart ? 300000 : 0);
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
    EXPECT_FALSE(QFileInfo::exists(sandbox.path(u"drive_c/PDNX/1.0.5/PDNX.7z.part"_s)));

    // Nobody listens: an internet-layer failure.
    testing_support::PipelineHost refused;
    GameCheck refusedCheck(refused, {});
    EXPECT_EQ(refusedCheck.downloadArchive("http://127.0.0.1:1" + path, file.toStdString(),
                                           refusedCheck.currentGeneration()),
              DownloadResult::Failed);
    EXPECT_EQ(refused.log(),
              (std::vector<std::string> {texts::kLogConnecting, texts::kLogTransferFailed}));
}

// A transfer that broke off at 40 % on host 1 and the retry on host 2: the retry continues the
// partial archive only while that is safe (same length and validator, a range from our end);
// otherwise it starts over and the partial bytes never meet another edition of the archive.
TEST(DownloadArchive, RetryContinuesThePartialArchiveOnlyWhenSafe)
{
    testing_support::Sandbox sandbox;
    testing_support::PublisherStandin standin(2);
    ASSERT_TRUE(standin.isRunning());
    const QString archives = sandbox.path(u"archives"_s);
    const QByteArray first = makeArchive(archives);
    QByteArray second(kBodySize, Qt::Uninitialized);
    QRandomGenerator(8).fillRange(reinterpret_cast<quint32 *>(second.data()), second.size() / 4);
    QFile edition(archives + u"/1.0.5/PDNX-b.7z"_s);
    ASSERT_TRUE(edition.open(QIODevice::WriteOnly));
    edition.write(second);
    edition.close();
    constexpr qint64 kDropAt = 400000;

    struct Case
    {
        const char *name;
        QJsonObject host2;
        bool resumed;
        QByteArray body;
    };
    const std::vector<Case> cases = {
        {"same archive on the other host", {}, true, first},
        {"the other host ignores ranges", {{u"ranges"_s, false}}, false, first},
        {"the archive changed", {{u"file"_s, u"PDNX-b.7z"_s}}, false, second},
    };
    int round = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(standin.reset());
        QJsonObject hosts {
            {u"1"_s, QJsonObject {{u"mode"_s, u"reset-after"_s}, {u"bytes"_s, kDropAt}}},
            {u"2"_s, c.host2}};
        ASSERT_TRUE(standin.loadScenario(QJsonObject {
            {u"patch"_s,
             QJsonObject {{u"archives"_s, archives}, {u"chunk"_s, 10240}, {u"hosts"_s, hosts}}}}));
        const QString folder = sandbox.path(u"drive_c/PDNX/resume%1"_s.arg(++round));
        const std::string file = (folder + u"/PDNX_Game1.dat"_s).toStdString();
        const std::string path = archivePathOnHost("1.0.5", "1");
        testing_support::PipelineHost host;
        GameCheck check(host, {});

        ASSERT_EQ(check.downloadArchive(standin.patchUrl(1).toStdString() + path, file,
                                        check.currentGeneration()),
                  DownloadResult::Failed);
        EXPECT_EQ(QFileInfo(folder + u"/PDNX.7z.part"_s).size(), kDropAt);
        const std::vector<int> before = host.percents();
        ASSERT_FALSE(before.empty());
        EXPECT_EQ(before.back(), 39); // percentages go by whole pieces of 10240 bytes
        host.clear();

        ASSERT_EQ(check.downloadArchive(standin.patchUrl(2).toStdString() + path, file,
                                        check.currentGeneration()),
                  DownloadResult::Done);
        EXPECT_EQ(readFile(QString::fromStdString(file)), c.body);
        EXPECT_TRUE(QDir(folder).entryList({u"PDNX.7z.part*"_s}, QDir::Files).isEmpty());

        // The retry asked for the rest, naming the first answer's version of the archive.
        const QJsonArray requests = standin.received(u"patch"_s);
        ASSERT_EQ(requests.size(), 2);
        EXPECT_EQ(requests[1][u"range"_s].toString(), u"bytes=400000-"_s);
        EXPECT_FALSE(requests[1][u"ifRange"_s].toString().isEmpty());
        const QJsonArray answers = standin.waitReceived(u"requests"_s, 2);
        ASSERT_EQ(answers.size(), 2);
        EXPECT_EQ(answers[1][u"status"_s].toInt(), c.resumed ? 206 : 200);
        EXPECT_EQ(answers[1][u"bytes"_s].toInteger(), c.resumed ? kBodySize - kDropAt : kBodySize);

        const std::vector<std::string> log = host.log();
        const std::string resumedAt = texts::kLogResumedAt + std::to_string(kDropAt);
        EXPECT_EQ(std::count(log.begin(), log.end(), resumedAt), c.resumed ? 1 : 0);
        // Percentages go on from where the first transfer left them, or start again.
        const std::vector<int> after = host.percents();
        ASSERT_FALSE(after.empty());
        EXPECT_EQ(after.front(), c.resumed ? 41 : 1);
        EXPECT_EQ(after.back(), 100);
        EXPECT_TRUE(std::is_sorted(after.begin(), after.end()));
    }
}

// The 7z CRCs have the last word on a continued archive: a partial archive whose bytes are not
// the server's (its record still matching) makes an archive that fails extraction, and as the
// part became that archive, the next download starts at byte 0 and extracts cleanly.
TEST(DownloadArchive, ASplicedArchiveFailsItsCheckAndTheNextDownloadStartsOver)
{
    testing_support::Sandbox sandbox;
    testing_support::PublisherStandin standin(1);
    ASSERT_TRUE(standin.isRunning());
    const QString archives = sandbox.path(u"archives"_s);
    ASSERT_TRUE(testing_support::makeGameFolder(sandbox.path(u"game"_s)));
    ASSERT_TRUE(
        testing_support::makeArchive(archives + u"/1.0.5/PDNX.7z"_s, sandbox.path(u"game"_s)));
    const qint64 size = QFileInfo(archives + u"/1.0.5/PDNX.7z"_s).size();
    auto serve = [&](const QJsonObject &plan) {
        return standin.loadScenario(QJsonObject {
            {u"patch"_s,
             QJsonObject {{u"archives"_s, archives}, {u"hosts"_s, QJsonObject {{u"1"_s, plan}}}}}});
    };
    const QString folder = sandbox.path(u"drive_c/PDNX/1.0.5"_s);
    const std::string url = standin.patchUrl(1).toStdString() + archivePathOnHost("1.0.5", "1");
    testing_support::PipelineHost host;
    GameCheck check(host, {});

    ASSERT_TRUE(serve({{u"mode"_s, u"reset-after"_s}, {u"bytes"_s, size * 2 / 5}}));
    ASSERT_EQ(
        check.downloadArchive(url, (folder + u"/A.dat"_s).toStdString(), check.currentGeneration()),
        DownloadResult::Failed);
    QFile part(folder + u"/PDNX.7z.part"_s);
    ASSERT_TRUE(part.open(QIODevice::ReadWrite));
    ASSERT_TRUE(part.seek(64));
    part.write(QByteArray(int(part.size() - 64), 'x'));
    part.close();

    ASSERT_TRUE(serve({}));
    ASSERT_EQ(
        check.downloadArchive(url, (folder + u"/A.dat"_s).toStdString(), check.currentGeneration()),
        DownloadResult::Done);
    EXPECT_NE(ExtractArchive((folder + u"/A.dat"_s).toStdString(),
                             sandbox.path(u"out_a"_s).toStdString()),
              kExtractOk);

    ASSERT_EQ(
        check.downloadArchive(url, (folder + u"/B.dat"_s).toStdString(), check.currentGeneration()),
        DownloadResult::Done);
    const QJsonArray requests = standin.received(u"patch"_s);
    ASSERT_EQ(requests.size(), 3);
    EXPECT_FALSE(requests[1][u"range"_s].toString().isEmpty());
    EXPECT_TRUE(requests[2][u"range"_s].toString().isEmpty());
    EXPECT_EQ(ExtractArchive((folder + u"/B.dat"_s).toStdString(),
                             sandbox.path(u"out_b"_s).toStdString()),
              kExtractOk);
}

// An endless body without a Content-Length fails the download at the cap like any broken
// transfer: nothing is left in the version folder and the check goes on to the other host.
TEST(GameCheck, EndlessBodyWithoutLengthFailsAndTheOtherHostIsTried)
{
    testing_support::Sandbox sandbox;
    // Host "one" sends a chunked body, host "two" one that the end of the connection delimits;
    // both go on far past the cap.
    constexpr std::size_t kEndlessBound = std::size_t(256) << 20;
    auto endless = [](std::size_t offset, httplib::DataSink &sink) {
        if (offset >= kEndlessBound) {
            sink.done();
            return true;
        }
        const std::string block(65536, 'x');
        return sink.write(block.data(), block.size());
    };
    std::mutex mutex;
    std::vector<std::string> requested;
    httplib::Server server;
    server.Get(R"(/(one|two)/logintools/.*)",
               [&](const httplib::Request &req, httplib::Response &res) {
                   {
                       const std::lock_guard lock(mutex);
                       requested.push_back(req.matches[1]);
                   }
                   if (req.matches[1] == "one")
                       res.set_chunked_content_provider("application/octet-stream", endless);
                   else
                       res.set_content_provider("application/octet-stream", endless);
               });
    const int port = server.bind_to_any_port("127.0.0.1");
    ASSERT_GT(port, 0);
    std::thread serverThread([&] { server.listen_after_bind(); });

    const platform::http::TransferLimits saved = platform::http::transferLimits();
    platform::http::TransferLimits limits = saved;
    limits.bodyWithoutLengthCap = 1 << 20;
    platform::http::setTransferLimits(limits);

    testing_support::PipelineHost host;
    const std::string base = "http://127.0.0.1:" + std::to_string(port);
    {
        patcher::PatchState &state = host.state();
        const std::lock_guard lock(state.mutex);
        state.installRoot = sandbox.path(u"drive_c/PDNX"_s).toStdString() + '/';
        state.startParameters[kParamVersion] = "1.0.5";
        state.startParameters[kParamHost1] = base + "/one";
        state.startParameters[kParamHost2] = base + "/two";
    }
    GameCheck check(host, {});
    check.startGameCheck();
    check.waitForWorkers();

    const std::vector<std::string> attempt = {texts::kLogConnecting, texts::kLogConnected,
                                              texts::kLogStatusGood, texts::kLogTransferFailed};
    std::vector<std::string> expected = {texts::kLogCheckStarted};
    expected.insert(expected.end(), attempt.begin(), attempt.end());
    expected.push_back(texts::kLogHost1Failed + base + "/one");
    expected.insert(expected.end(), attempt.begin(), attempt.end());
    expected.push_back(texts::kLogHost2Failed + base + "/two");
    EXPECT_EQ(host.log(), expected);
    EXPECT_EQ(host.questions(), std::vector<std::string> {texts::kAskDownloadFailed});
    EXPECT_EQ(host.m_exits, 1); // the set answer is Cancel
    EXPECT_TRUE(host.percents().empty());
    {
        const std::lock_guard lock(mutex);
        EXPECT_EQ(requested, (std::vector<std::string> {"one", "two"}));
    }
    EXPECT_EQ(QDir(sandbox.path(u"drive_c/PDNX/1.0.5"_s)).entryList(QDir::Files), QStringList());

    platform::http::setTransferLimits(saved);
    server.stop();
    serverThread.join();
}

// The game check against two patch hosts that both turn faulty: every fault ends in the
// patcher's own question about the failed download, never a hang (a silent host is given up
// after the watchdog's silent ticks), and no archive is left under its name; only a reset
// leaves a partial archive, with the record that lets the next check continue or drop it.
TEST(GameCheck, FaultyPatchHostsEndInTheDownloadQuestion)
{
    using testing_support::HttpFault;
    testing_support::Sandbox sandbox;
    testing_support::PublisherStandin standin(2);
    ASSERT_TRUE(standin.isRunning());
    const QString archives = sandbox.path(u"archives"_s);
    makeArchive(archives);
    int round = 0;
    for (const HttpFault fault : testing_support::kHttpFaults) {
        if (fault == HttpFault::Overlong || fault == HttpFault::Garbage)
            continue; // whole bodies: below
        SCOPED_TRACE(testing_support::httpFaultName(fault));
        ASSERT_TRUE(standin.loadScenario(testing_support::withHttpFault(
            {{u"patch"_s, QJsonObject {{u"archives"_s, archives}}}}, u"/logintools/"_s, fault)));
        testing_support::PipelineHost host;
        const QString root = sandbox.path(u"drive_c/%1"_s.arg(++round));
        {
            PatchState &state = host.state();
            const std::lock_guard lock(state.mutex);
            state.installRoot = root.toStdString() + '/';
            state.startParameters[kParamVersion] = "1.0.5";
            state.startParameters[kParamHost1] = standin.patchUrl(1).toStdString();
            state.startParameters[kParamHost2] = standin.patchUrl(2).toStdString();
        }
        GameCheck check(host, {});
        check.startGameCheck();
        // The watchdog's seconds pass as fast as the test ticks them, until the question.
        for (int tick = 0; tick < 3000 && host.questions().empty(); ++tick) {
            if (fault == HttpFault::Stall)
                host.clock().advance(1);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        check.waitForWorkers();
        EXPECT_EQ(host.questions(), std::vector<std::string> {texts::kAskDownloadFailed});
        EXPECT_EQ(host.m_exits, 1);
        const QDir folder(root + u"/1.0.5"_s);
        EXPECT_TRUE(folder.entryList({u"*.dat"_s}, QDir::Files).isEmpty());
        // Host 1 cut the archive at half; host 2 continued it and cut its range at half.
        const qint64 part = fault == HttpFault::Reset ? kBodySize / 2 + kBodySize / 4 : 0;
        EXPECT_EQ(QFileInfo(folder.filePath(u"PDNX.7z.part"_s)).size(), part);
        if (part > 0) {
            EXPECT_TRUE(folder.exists(u"PDNX.7z.part.validator"_s));
        }
    }

    // A body of its whole length is a whole download: an overlong one is cut at its length, and
    // noise is the archive's check's to refuse.
    for (const HttpFault fault : {HttpFault::Overlong, HttpFault::Garbage}) {
        SCOPED_TRACE(testing_support::httpFaultName(fault));
        ASSERT_TRUE(standin.loadScenario(testing_support::withHttpFault(
            {{u"patch"_s, QJsonObject {{u"archives"_s, archives}}}}, u"/logintools/"_s, fault)));
        testing_support::PipelineHost host;
        GameCheck check(host, {});
        const QString file = sandbox.path(u"drive_c/%1/PDNX_Game1.dat"_s.arg(++round));
        const std::string url = standin.patchUrl(1).toStdString() + archivePathOnHost("1.0.5", "1");
        EXPECT_EQ(check.downloadArchive(url, file.toStdString(), check.currentGeneration()),
                  DownloadResult::Done);
        const QByteArray got = readFile(file);
        if (fault == HttpFault::Overlong) {
            EXPECT_EQ(got, readFile(archives + u"/1.0.5/PDNX.7z"_s));
        } else {
            EXPECT_NE(ExtractArchive(file.toStdString(), sandbox.path(u"x"_s).toStdString()),
                      kExtractOk);
        }
    }
}

// The reports of a faulty report host end within the report's own 10-second limit, the host
// keeps each report, and the answer is what arrived whole (nothing for a cut, refused or
// redirected answer).
TEST(LoadReport, FaultyReportHostEndsEachReport)
{
    using testing_support::HttpFault;
    testing_support::PublisherStandin standin;
    ASSERT_TRUE(standin.isRunning());
    testing_support::PipelineHost host;
    PatchState &state = host.state();
    state.startParameters[kParamReportSwitch] = "1";
    state.startParameters[kParamReportHost] = "127.0.0.1";
    state.startParameters[kParamReportPort] = std::to_string(standin.port());
    int sent = 0;
    for (const HttpFault fault : testing_support::kHttpFaults) {
        SCOPED_TRACE(testing_support::httpFaultName(fault));
        ASSERT_TRUE(
            standin.loadScenario(testing_support::withHttpFault({}, u"/userloadexe"_s, fault)));
        const std::string answer = SendLoadReport(state, loadReportText("42", "over", 7));
        EXPECT_EQ(standin.received(u"reports"_s).size(), ++sent);
        if (fault == HttpFault::Overlong) {
            EXPECT_EQ(answer, "ok");
        } else if (fault != HttpFault::Garbage) {
            EXPECT_EQ(answer, "");
        }
    }
}
