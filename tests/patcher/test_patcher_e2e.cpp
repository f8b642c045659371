// Whole runs of the Patcher program under X against the publisher stand-in: the start-up, the
// patch page and its StartGame call, the version check, the download from the two patch hosts
// with its questions, percentages and reports, the extraction and the game's start. Questions
// are answered through the program's test switch ($KORVATH_PATCHER_ANSWERS); the watchdog and
// the close guard run on a clock the test moves ($KORVATH_PATCHER_CLOCK). Both switches exist only
// in a build with KORVATH_TEST_HOOKS.

#include "patcher/installtexts.h"
#include "patcher/patchtexts.h"
#include "platform/http.h"
#include "tests/patcher/archives.h"
#include "tests/patcher/scriptedpage.h"
#include "tests/support/httpfaults.h"
#include "tests/support/printers.h"
#include "tests/support/sandbox.h"
#include "tests/support/standin.h"
#include "tests/support/testhooks.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QRect>
#include <QSaveFile>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <set>

using namespace Qt::StringLiterals;
namespace texts = patcher::texts;

namespace {

constexpr int kRunMs = 120000;
constexpr qsizetype kArchiveSize = 1000000;
// Start parameters: game arguments, version, two hosts, report host and port, reports on,
// close guard off, player id.
constexpr char kStartText[] = "-screen 1|1.0.5|{patch1}|{patch2}|127.0.0.1|{port}|1|1|u42";

// A patch page that records each progress value and every key it gets, and starts when shown.
constexpr char kRecordingPage[] = R"(<!DOCTYPE html>
<html><head><meta charset="utf-8"></head><body><div hidden>htmlcheck</div>
<script>
HELPERS
document.addEventListener('keydown', function (e) { record('keys', {key: e.key}); });
window.addEventListener('load', function () {
  record('records', {event: 'load', visibility: document.visibilityState});
  whenShown(function () { START });
});
</script></body></html>
)";

QString page(const QString &startCall)
{
    return QString::fromUtf8(kRecordingPage)
        .replace(u"HELPERS"_s, testing_support::patchPageHelpers())
        .replace(u"START"_s, startCall);
}

QString startGameCall(const char *startText = kStartText)
{
    return u"window.external.StartGame('%1');"_s.arg(QString::fromLatin1(startText));
}

// After the start, the page makes one OnClose call for each "close" item the test records at the
// stand-in.
constexpr char kCloseOnRequest[] = R"(
var closes = 0;
setInterval(function () {
  var r = new XMLHttpRequest();
  r.open('GET', '/_control/received?kind=close', false);
  r.send();
  var n = JSON.parse(r.responseText).length;
  for (; closes < n; ++closes) window.external.OnClose();
}, 50);
)";

class PatcherRun : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            GTEST_SKIP() << "needs an X server (scripts/test runs these under Xvfb)";
        KORVATH_SKIP_WITHOUT_TEST_HOOKS();
        ASSERT_TRUE(m_standin.isRunning());
        m_hosts = m_standin.writeHostsIni(m_sandbox.path(u"hosts.ini"_s));
        ASSERT_FALSE(m_hosts.isEmpty());
        m_archives = m_sandbox.path(u"archives"_s);
        QDir().mkpath(m_archives + u"/1.0.5"_s);
        QByteArray body(kArchiveSize, Qt::Uninitialized);
        QRandomGenerator(11).fillRange(reinterpret_cast<quint32 *>(body.data()), body.size() / 4);
        m_archive = body;
        QFile file(m_archives + u"/1.0.5/PDNX.7z"_s);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(body);
    }

    void TearDown() override
    {
        if (m_process && m_process->state() != QProcess::NotRunning) {
            m_process->kill();
            m_process->waitForFinished(10000);
        }
    }

    QString installRoot() const { return m_sandbox.path(u"drive_c/PDNX"_s); }

    bool loadScenario(const QJsonObject &hosts, const QString &pageBody)
    {
        QJsonObject patch {{u"archives"_s, m_archives}, {u"chunk"_s, 10240}, {u"hosts"_s, hosts}};
        QJsonObject scenario {{u"patch"_s, patch}};
        if (!pageBody.isEmpty())
            scenario.insert(u"pages"_s, QJsonObject {{u"patcher_qtz"_s, pageBody}});
        return m_standin.loadScenario(scenario);
    }

    void start(const QStringList &arguments, const QString &answers)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(u"KORVATH_HOSTS"_s, m_hosts);
        env.insert(u"KORVATH_PATCHER_ANSWERS"_s, answers);
        env.insert(u"KORVATH_PATCHER_MSGBOX_RECORD"_s, m_sandbox.path(u"msgbox.txt"_s));
        env.insert(u"KORVATH_GAMECLIENT_RECORD"_s, m_sandbox.path(u"game.json"_s));
        if (m_testClock)
            env.insert(u"KORVATH_PATCHER_CLOCK"_s, clockFile());
        if (!m_logRules.isEmpty())
            env.insert(u"QT_LOGGING_RULES"_s, m_logRules);
        if (!env.contains(u"QTWEBENGINE_CHROMIUM_FLAGS"_s))
            env.insert(u"QTWEBENGINE_CHROMIUM_FLAGS"_s, u"--disable-gpu"_s);
        m_process = std::make_unique<QProcess>();
        m_process->setProcessEnvironment(env);
        m_process->setWorkingDirectory(m_sandbox.root());
        if (m_logRules.isEmpty())
            m_process->setProcessChannelMode(m_channelMode);
        else
            m_process->setStandardErrorFile(m_sandbox.path(u"stderr.txt"_s));
        m_process->start(QString::fromUtf8(PATCHER_PATH), arguments);
        ASSERT_TRUE(m_process->waitForStarted(10000));
    }

    QString clockFile() const { return m_sandbox.path(u"clock"_s); }

    // Moves the program's clock to seconds and waits until it ticked there.
    bool moveClockTo(int seconds) const
    {
        QSaveFile file(clockFile());
        if (!file.open(QIODevice::WriteOnly))
            return false;
        file.write(QByteArray::number(seconds));
        if (!file.commit())
            return false;
        const QByteArray want = QByteArray::number(seconds);
        for (int i = 0; i < 3000; ++i) {
            QFile now(clockFile() + u".now"_s);
            if (now.open(QIODevice::ReadOnly) && now.readAll() == want)
                return true;
            if (m_process->state() == QProcess::NotRunning)
                return false;
            QThread::msleep(10);
        }
        return false;
    }

    // Waits until the program's standard error (kept with m_logRules) holds text.
    bool waitForStderr(const QString &text) const
    {
        for (int i = 0; i < 3000; ++i) {
            QFile file(m_sandbox.path(u"stderr.txt"_s));
            if (file.open(QIODevice::ReadOnly) && QString::fromUtf8(file.readAll()).contains(text))
                return true;
            QThread::msleep(10);
        }
        return false;
    }

    // Waits until the log holds entry.
    bool waitForLogEntry(const QString &entry) const
    {
        for (int i = 0; i < 3000 && !logEntries().contains(entry); ++i)
            QThread::msleep(10);
        return logEntries().contains(entry);
    }

    // Waits until the page was given the progress value.
    bool waitForProgress(const QString &value) const
    {
        for (int n = 1; n < 200; ++n) {
            const QJsonArray values = m_standin.waitReceived(u"progress"_s, n);
            if (values.size() < n)
                return false;
            if (values[n - 1][u"value"_s].toString() == value)
                return true;
        }
        return false;
    }

    // Asks the page to call OnClose once more.
    bool askPageToClose() const
    {
        return platform::http::post(m_standin.baseUrl() + u"/_record/close"_s, "{}",
                                    {"Content-Type: application/json"}, std::chrono::seconds(10))
            .ok;
    }

    // The game client ran in the version folder with the page's arguments.
    void expectGameStarted() const
    {
        QFile record(m_sandbox.path(u"game.json"_s));
        for (int i = 0; i < 100 && !record.exists(); ++i)
            QThread::msleep(100);
        ASSERT_TRUE(record.open(QIODevice::ReadOnly));
        const QJsonObject game = QJsonDocument::fromJson(record.readAll()).object();
        EXPECT_EQ(game[u"arguments"_s].toArray(), (QJsonArray {u"-screen"_s, u"1"_s}));
        EXPECT_EQ(QFileInfo(game[u"workingFolder"_s].toString()).canonicalFilePath(),
                  QFileInfo(installRoot() + u"/1.0.5"_s).canonicalFilePath());
    }

    // Waits for the program to end on its own; its exit code, or -1.
    int finish(int ms = kRunMs)
    {
        if (!m_process->waitForFinished(ms))
            return -1;
        return m_process->exitStatus() == QProcess::NormalExit ? m_process->exitCode() : -1;
    }

    // The texts of the patch log's entries, in order.
    QStringList logEntries() const
    {
        QFile file(installRoot() + u"/PDNX_log.txt"_s);
        if (!file.open(QIODevice::ReadOnly))
            return {};
        QStringList entries;
        for (const QString &line : QString::fromUtf8(file.readAll()).split(u'\n')) {
            if (line.startsWith(u"---"_s))
                entries.append(line.mid(3));
        }
        return entries;
    }

    // The entries of the download itself (without the watchdog's byte counts).
    QStringList downloadEntries() const
    {
        QStringList entries = logEntries();
        entries.removeIf([](const QString &e) {
            return e.startsWith(QString::fromUtf8(texts::kLogWatchdogPrefix));
        });
        return entries;
    }

    // Every message box as "caption<TAB>text".
    QStringList boxes() const
    {
        QFile file(m_sandbox.path(u"msgbox.txt"_s));
        if (!file.open(QIODevice::ReadOnly))
            return {};
        QStringList lines = QString::fromUtf8(file.readAll()).split(u'\n');
        lines.removeAll(QString());
        return lines;
    }

    QStringList questions() const
    {
        QStringList texts;
        for (const QString &box : boxes())
            texts.append(box.section(u'\t', 1));
        return texts;
    }

    QList<int> requestedHosts() const
    {
        QList<int> hosts;
        for (const QJsonValue &request : m_standin.received(u"patch"_s))
            hosts.append(request[u"hostIndex"_s].toInt());
        return hosts;
    }

    QString patchUrl(int index) const { return m_standin.patchUrl(index); }

    // The archive files the download left in the version folder.
    QStringList archives() const
    {
        return QDir(installRoot() + u"/1.0.5"_s).entryList({u"PDNX_Game*"_s}, QDir::Files);
    }

    static QString q(const char *text) { return QString::fromUtf8(text); }

    // Runs the test's window tool; its output.
    static QString xdotool(const QStringList &arguments)
    {
        QProcess tool;
        tool.start(u"xdotool"_s, arguments);
        tool.waitForFinished(10000);
        return QString::fromUtf8(tool.readAllStandardOutput()).trimmed();
    }

    // The program's visible main window, once there is one.
    QString mainWindow() const
    {
        QString window;
        waitFor([&] {
            window
                = xdotool({u"search"_s, u"--all"_s, u"--onlyvisible"_s, u"--pid"_s,
                           QString::number(m_process->processId()), u"--name"_s, u"^Korvathtr$"_s});
            return !window.isEmpty();
        });
        return window.section(u'\n', 0, 0);
    }

    // The window's place and size on the screen, as the X server has them.
    static QRect geometryOf(const QString &window)
    {
        QRect rect;
        for (const QString &line :
             xdotool({u"getwindowgeometry"_s, u"--shell"_s, window}).split(u'\n')) {
            const int value = line.section(u'=', 1).toInt();
            if (line.startsWith(u"X="_s))
                rect.moveLeft(value);
            else if (line.startsWith(u"Y="_s))
                rect.moveTop(value);
            else if (line.startsWith(u"WIDTH="_s))
                rect.setWidth(value);
            else if (line.startsWith(u"HEIGHT="_s))
                rect.setHeight(value);
        }
        return rect;
    }

    // Polls done until it holds; guards against hangs only.
    static bool waitFor(const std::function<bool()> &done, int ms = 60000)
    {
        for (int waited = 0; !done(); waited += 50) {
            if (waited > ms)
                return false;
            QThread::msleep(50);
        }
        return true;
    }

    // Waits until the program's standard error (with m_channelMode SeparateChannels) holds text.
    bool waitForError(const QString &text, int ms = 60000)
    {
        return waitFor(
            [&] {
                m_process->waitForReadyRead(50);
                m_errors += QString::fromUtf8(m_process->readAllStandardError());
                return m_errors.contains(text);
            },
            ms);
    }

    testing_support::Sandbox m_sandbox;
    testing_support::PublisherStandin m_standin {2};
    QString m_hosts;
    QString m_archives;
    QByteArray m_archive;
    std::unique_ptr<QProcess> m_process;
    bool m_testClock = false;
    QString m_logRules;
    QProcess::ProcessChannelMode m_channelMode = QProcess::ForwardedErrorChannel;
    QString m_errors;
};

const QStringList kToken = {u"/token"_s, u"abc"_s, u"/sid"_s, u"12"_s};

} // namespace

TEST_F(PatcherRun, WithoutTokenEndsAfterTwoLogEntries)
{
    start({u"/sid"_s, u"12"_s}, u""_s);
    EXPECT_EQ(finish(), 0);
    EXPECT_EQ(logEntries(), (QStringList {u"Start1"_s, u"exeCmd:/sid 12"_s}));
    EXPECT_TRUE(m_standin.received(u"patchpage"_s).isEmpty());
}

TEST_F(PatcherRun, PageWithoutMarkerEndsTheProgram)
{
    ASSERT_TRUE(
        m_standin.loadScenario(QJsonObject {{u"patch"_s, QJsonObject {{u"htmlcheck"_s, false}}}}));
    start(kToken, u""_s);
    EXPECT_EQ(finish(), 0);
    EXPECT_EQ(questions(), QStringList {q(texts::kPageCheckFailed)});
}

// A faulty patch page ends the program with its page-check message (exit 0): a cut page is the
// browser's error page, and a page that never finishes is stopped after the page's load time
// (60 s), not left to keep a hidden program waiting. Only a whole page (an overlong one is cut
// at its length) shows the window.
TEST_F(PatcherRun, FaultyPatchPageEndsWithThePageCheckMessage)
{
    using testing_support::HttpFault;
    for (const HttpFault fault : testing_support::kHttpFaults) {
        SCOPED_TRACE(testing_support::httpFaultName(fault));
        ASSERT_TRUE(m_standin.reset());
        ASSERT_TRUE(m_standin.loadScenario(testing_support::withHttpFault(
            {{u"patch"_s, QJsonObject {{u"archives"_s, m_archives}}}}, u"/interface/qtz/"_s,
            fault)));
        QFile::remove(m_sandbox.path(u"msgbox.txt"_s));
        start(kToken, u""_s);
        if (fault == HttpFault::Overlong) {
            EXPECT_FALSE(mainWindow().isEmpty()) << "the window did not show";
            EXPECT_TRUE(questions().isEmpty());
            m_process->kill();
            m_process->waitForFinished(10000);
        } else {
            EXPECT_EQ(finish(), 0);
            EXPECT_EQ(questions(), QStringList {q(texts::kPageCheckFailed)});
        }
        EXPECT_EQ(m_standin.received(u"patchpage"_s).size(), 1);
    }
}

TEST_F(PatcherRun, InstalledVersionStartsTheGameWithoutARequest)
{
    const QString version = installRoot() + u"/1.0.5"_s;
    ASSERT_TRUE(QDir().mkpath(version + u"/PDNX_Data/Managed"_s));
    ASSERT_TRUE(QFile::copy(QString::fromUtf8(GAMECLIENT_PATH), version + u"/PDNX.exe"_s));
    QFile assembly(version + u"/PDNX_Data/Managed/Assembly-CSharp.dll"_s);
    ASSERT_TRUE(assembly.open(QIODevice::WriteOnly));
    assembly.close();
    ASSERT_TRUE(loadScenario({}, page(startGameCall())));

    start(kToken, u""_s);
    EXPECT_EQ(finish(), 0);
    EXPECT_TRUE(logEntries().contains(q(texts::kLogInstalled)));
    EXPECT_TRUE(m_standin.received(u"patch"_s).isEmpty());

    // The page got the command line as it was given.
    const QJsonArray pages = m_standin.received(u"patchpage"_s);
    ASSERT_EQ(pages.size(), 1);
    const QJsonObject params = pages[0][u"params"_s].toObject();
    EXPECT_EQ(params[u"dt"_s].toString(), u"/pf qtzgame /token abc /sid 12"_s);
    EXPECT_EQ(params[u"v"_s].toString(), u"2.3.7"_s);
    EXPECT_EQ(params[u"fst"_s].toString(), u"1"_s);

    expectGameStarted();
}

// The whole way: the page's StartGame, the download of a real archive, its extraction into the
// version folder and the game started there; the archive file is gone afterwards.
TEST_F(PatcherRun, DownloadedArchiveIsExtractedAndTheGameStarts)
{
    const QString game = m_sandbox.path(u"game"_s);
    ASSERT_TRUE(testing_support::makeGameFolder(game, QString::fromUtf8(GAMECLIENT_PATH)));
    ASSERT_TRUE(testing_support::makeArchive(m_archives + u"/1.0.5/PDNX.7z"_s, game));
    ASSERT_TRUE(loadScenario({}, page(startGameCall())));

    start(kToken, u""_s);
    EXPECT_EQ(finish(), 0);
    expectGameStarted();
    const QStringList entries = downloadEntries();
    const QStringList expected = {q(texts::kLogDownloadDone), q(texts::kLogInstallStarted),
                                  q(texts::kLogExtracted), q(texts::kLogLaunching)};
    const qsizetype first = entries.indexOf(expected.first());
    ASSERT_GE(first, 0) << entries.join(u'\n').toStdString();
    EXPECT_EQ(entries.mid(first, expected.size()), expected) << entries.join(u'\n').toStdString();
    const QString assembly = u"/PDNX_Data/Managed/Assembly-CSharp.dll"_s;
    EXPECT_EQ(testing_support::readFile(installRoot() + u"/1.0.5"_s + assembly),
              testing_support::readFile(game + assembly));
    EXPECT_TRUE(archives().isEmpty());
    EXPECT_EQ(requestedHosts(), QList<int> {1});
    EXPECT_TRUE(questions().isEmpty()) << questions().join(u'\n').toStdString();
}

TEST_F(PatcherRun, FirstHostNotFoundSecondHostServes)
{
    ASSERT_TRUE(
        loadScenario({{u"1"_s, QJsonObject {{u"mode"_s, u"404"_s}}}}, page(startGameCall())));
    start(kToken, u"cancel"_s); // the stand-in's archive is no 7z: the extraction question
    EXPECT_EQ(finish(), 0);

    const QStringList expected = {q(texts::kLogConnecting), q(texts::kLogConnected),
                                  q(texts::kLogStatusBad),  q(texts::kLogHost1Failed) + patchUrl(1),
                                  q(texts::kLogConnecting), q(texts::kLogConnected),
                                  q(texts::kLogStatusGood), q(texts::kLogDownloadDone)};
    const QStringList entries = downloadEntries();
    const qsizetype first = entries.indexOf(expected.first());
    ASSERT_GE(first, 0) << entries.join(u'\n').toStdString();
    EXPECT_EQ(entries.mid(first, expected.size()), expected) << entries.join(u'\n').toStdString();
    EXPECT_EQ(requestedHosts(), (QList<int> {1, 2}));

    const QStringList files = archives();
    ASSERT_EQ(files.size(), 1);
    QFile archive(installRoot() + u"/1.0.5/"_s + files.first());
    ASSERT_TRUE(archive.open(QIODevice::ReadOnly));
    EXPECT_EQ(archive.readAll(), m_archive);
}

TEST_F(PatcherRun, StallOfTwentyTicksAsksAndRetriesOnTheOtherHost)
{
    ASSERT_TRUE(
        loadScenario({{u"1"_s, QJsonObject {{u"mode"_s, u"stall-after"_s}, {u"bytes"_s, 204800}}}},
                     page(startGameCall())));
    m_testClock = true;
    start(kToken, u"ok,cancel"_s);
    // Every byte host 1 sends has arrived: the page got its 20 %.
    ASSERT_TRUE(waitForProgress(u"0.200000"_s));

    // The first tick sees the bytes; nineteen more without a new one are not yet slow.
    ASSERT_TRUE(moveClockTo(20));
    EXPECT_TRUE(questions().isEmpty()) << questions().join(u'\n').toStdString();
    ASSERT_TRUE(moveClockTo(21));
    EXPECT_EQ(finish(), 0);

    const QStringList asked = questions();
    ASSERT_GE(asked.size(), 1);
    EXPECT_EQ(asked.first(), q(texts::kAskSlowDownload));
    EXPECT_EQ(requestedHosts(), (QList<int> {1, 2}));
    EXPECT_TRUE(downloadEntries().contains(q(texts::kLogCheckRestarted)));
    // The archive the second host completed is whole.
    const QStringList files = archives();
    ASSERT_EQ(files.size(), 1);
    EXPECT_EQ(testing_support::readFile(installRoot() + u"/1.0.5/"_s + files.first()), m_archive);
}

TEST_F(PatcherRun, HostThatNeverSendsAByteIsNotCalledSlowAndFailsAfterAMinute)
{
    ASSERT_TRUE(
        loadScenario({{u"1"_s, QJsonObject {{u"mode"_s, u"stall-after"_s}, {u"bytes"_s, 0}}}},
                     page(startGameCall())));
    m_testClock = true;
    start(kToken, u""_s);
    ASSERT_FALSE(m_standin.waitReceived(u"patch"_s, 1, 60000).isEmpty());

    // Far more than the 20 ticks that make a download with some bytes slow.
    ASSERT_TRUE(moveClockTo(59));
    EXPECT_TRUE(questions().isEmpty()) << questions().join(u'\n').toStdString();
    EXPECT_EQ(requestedHosts(), QList<int> {1});

    // A minute of silence: host 1 failed, the archive comes from host 2 (no 7z: the extraction
    // question, answered with Cancel).
    ASSERT_TRUE(moveClockTo(60));
    EXPECT_EQ(finish(), 0);
    EXPECT_EQ(requestedHosts(), (QList<int> {1, 2}));
    const QStringList entries = downloadEntries();
    const qsizetype failed = entries.indexOf(q(texts::kLogHost1Failed) + patchUrl(1));
    ASSERT_GE(failed, 1) << entries.join(u'\n').toStdString();
    EXPECT_EQ(entries[failed - 1], q(texts::kLogTransferFailed));
    EXPECT_FALSE(questions().contains(q(texts::kAskSlowDownload)));
}

// The close command during a download is refused for two minutes after the check started.
TEST_F(PatcherRun, CloseDuringADownloadIsRefusedAt30SecondsAndTakenAt130)
{
    // Both hosts stay silent, so the download stays active and nothing is asked; the close
    // guard is on (start parameter 7 "0").
    const QJsonObject silent {{u"mode"_s, u"stall-after"_s}, {u"bytes"_s, 0}};
    ASSERT_TRUE(loadScenario(
        {{u"1"_s, silent}, {u"2"_s, silent}},
        page(startGameCall("-screen 1|1.0.5|{patch1}|{patch2}|127.0.0.1|{port}|1|0|u42")
             + QString::fromUtf8(kCloseOnRequest))));
    m_testClock = true;
    m_logRules = u"korvath.patcher.dialog.debug=true"_s;
    start(kToken, u""_s);
    ASSERT_TRUE(waitForLogEntry(q(texts::kLogConnecting)));

    ASSERT_TRUE(moveClockTo(30));
    ASSERT_TRUE(askPageToClose());
    ASSERT_TRUE(waitForStderr(u"close ignored"_s));
    EXPECT_EQ(m_process->state(), QProcess::Running);

    ASSERT_TRUE(moveClockTo(130));
    ASSERT_TRUE(askPageToClose());
    EXPECT_EQ(finish(), 0);
    EXPECT_TRUE(questions().isEmpty()) << questions().join(u'\n').toStdString();
}

TEST_F(PatcherRun, PercentagesOnceEachAndReportsOncePerProcess)
{
    ASSERT_TRUE(loadScenario({}, page(startGameCall())));
    // The archive is no 7z: OK to the extraction question downloads it once more, then Cancel.
    start(kToken, u"ok,cancel"_s);
    EXPECT_EQ(finish(), 0);

    QStringList expected;
    int last = -10000;
    for (qsizetype received = 0; received < kArchiveSize;) {
        received = std::min(kArchiveSize, received + 10240);
        const int percent = int(received * 100 / kArchiveSize);
        if (percent != last)
            expected.append(QString::number((last = percent) / 100.0, 'f', 6));
    }
    EXPECT_EQ(expected.first(), u"0.010000"_s);
    EXPECT_EQ(expected.last(), u"1.000000"_s);
    QStringList values;
    for (const QJsonValue &item : m_standin.received(u"progress"_s))
        values.append(item[u"value"_s].toString());
    EXPECT_EQ(values, expected + expected);

    QStringList codes;
    for (const QJsonValue &report : m_standin.received(u"reports"_s)) {
        const QString code = report[u"str"_s].toString();
        if (code != u"over"_s) {
            codes.append(code);
            EXPECT_EQ(report[u"uid"_s].toString(), u"u42"_s);
            EXPECT_EQ(report[u"exef"_s].toString(), u"2.3.7"_s);
        }
    }
    EXPECT_EQ(codes, (QStringList {u"20"_s, u"100"_s}));
    EXPECT_EQ(requestedHosts(), (QList<int> {1, 2}));
}

namespace {

// Two editions of the game's archive in the stand-in's folder: PDNX.7z and PDNX-b.7z, whose main
// assemblies differ. Returns the size of the first.
qint64 makeEditions(const QString &archives, const QString &work)
{
    const QString game = work + u"/a"_s;
    const QString other = work + u"/b"_s;
    if (!testing_support::makeGameFolder(game, QString::fromUtf8(GAMECLIENT_PATH))
        || !testing_support::makeGameFolder(other, QString::fromUtf8(GAMECLIENT_PATH))
        || !testing_support::writeFile(other + u"/PDNX_Data/Managed/Assembly-CSharp.dll"_s,
                                       testing_support::sampleBytes(150000, 9))
        || !testing_support::makeArchive(archives + u"/1.0.5/PDNX.7z"_s, game)
        || !testing_support::makeArchive(archives + u"/1.0.5/PDNX-b.7z"_s, other)) {
        return -1;
    }
    return QFileInfo(archives + u"/1.0.5/PDNX.7z"_s).size();
}

const QString kAssembly = u"/PDNX_Data/Managed/Assembly-CSharp.dll"_s;

} // namespace

// Host 1 drops the connection at 40 %; the check goes on to host 2, which continues the partial
// archive only when it serves the same edition and answers the range. Either way the game that
// starts is whole (its 7z CRCs held).
TEST_F(PatcherRun, DropAt40PercentTheOtherHostContinuesOnlyWhenSafe)
{
    const qint64 size = makeEditions(m_archives, m_sandbox.path(u"editions"_s));
    ASSERT_GT(size, 0);
    const qint64 dropAt = size * 2 / 5;
    struct Case
    {
        const char *name;
        QJsonObject host2;
        bool resumed;
        const char *edition;
    };
    const std::vector<Case> cases = {
        {"same archive on host 2", {}, true, "a"},
        {"the archive changed between the requests", {{u"file"_s, u"PDNX-b.7z"_s}}, false, "b"},
        {"host 2 ignores ranges", {{u"ranges"_s, false}}, false, "a"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(QDir(installRoot()).removeRecursively());
        QFile::remove(m_sandbox.path(u"game.json"_s));
        ASSERT_TRUE(m_standin.reset());
        ASSERT_TRUE(loadScenario(
            {{u"1"_s, QJsonObject {{u"mode"_s, u"reset-after"_s}, {u"bytes"_s, dropAt}}},
             {u"2"_s, c.host2}},
            page(startGameCall())));

        start(kToken, u""_s);
        EXPECT_EQ(finish(), 0);
        expectGameStarted();
        EXPECT_EQ(testing_support::readFile(installRoot() + u"/1.0.5"_s + kAssembly),
                  testing_support::readFile(m_sandbox.path(u"editions/"_s)
                                            + QString::fromLatin1(c.edition) + kAssembly));
        EXPECT_TRUE(questions().isEmpty()) << questions().join(u'\n').toStdString();

        const QJsonArray requests = m_standin.received(u"patch"_s);
        ASSERT_EQ(requests.size(), 2);
        EXPECT_EQ(requests[1][u"range"_s].toString(), u"bytes=%1-"_s.arg(dropAt));
        const QJsonArray answers = m_standin.received(u"requests"_s);
        QList<int> statuses;
        for (const QJsonValue &answer : answers) {
            if (answer[u"path"_s].toString().startsWith(u"/logintools/"_s))
                statuses.append(answer[u"status"_s].toInt());
        }
        EXPECT_EQ(statuses, (QList<int> {200, c.resumed ? 206 : 200}));
        EXPECT_EQ(logEntries().contains(q(texts::kLogResumedAt) + QString::number(dropAt)),
                  c.resumed);
    }
}

// The Patcher killed in the middle of a download, five times, each time further in: every next
// start of the same version continues the partial archive, which is never taken for a whole
// one, and the last start runs the game.
TEST_F(PatcherRun, KilledMidDownloadTheNextStartContinues)
{
    const qint64 size = makeEditions(m_archives, m_sandbox.path(u"editions"_s));
    ASSERT_GT(size, 0);
    const QString part = installRoot() + u"/1.0.5/PDNX.7z.part"_s;
    constexpr int kRounds = 5;
    QList<qint64> stalls;
    for (int round = 1; round <= kRounds; ++round) {
        SCOPED_TRACE(::testing::Message() << "round " << round);
        const qint64 previous = stalls.isEmpty() ? 0 : stalls.last();
        const qint64 stallAt = size * round / (kRounds + 1) / 10240 * 10240;
        ASSERT_GT(stallAt, previous);
        // The host stalls that many bytes into its answer, which starts where the last run ended.
        ASSERT_TRUE(loadScenario(
            {{u"1"_s,
              QJsonObject {{u"mode"_s, u"stall-after"_s}, {u"bytes"_s, stallAt - previous}}}},
            page(startGameCall())));
        m_testClock = true;
        start(kToken, u""_s);
        for (int i = 0; i < 3000 && QFileInfo(part).size() < stallAt; ++i)
            QThread::msleep(10);
        ASSERT_EQ(QFileInfo(part).size(), stallAt);
        m_process->kill();
        ASSERT_TRUE(m_process->waitForFinished(10000));
        EXPECT_TRUE(archives().isEmpty()) << "a partial archive was taken for a whole one";
        if (round > 1) {
            EXPECT_TRUE(logEntries().contains(q(texts::kLogResumedAt) + QString::number(previous)));
        }
        stalls << stallAt;
    }

    ASSERT_TRUE(loadScenario({}, page(startGameCall())));
    m_testClock = false;
    start(kToken, u""_s);
    EXPECT_EQ(finish(), 0);
    expectGameStarted();
    const QJsonArray requests = m_standin.received(u"patch"_s);
    ASSERT_EQ(requests.size(), kRounds + 1);
    for (int i = 1; i <= kRounds; ++i)
        EXPECT_EQ(requests[i][u"range"_s].toString(), u"bytes=%1-"_s.arg(stalls[i - 1]));
    EXPECT_TRUE(logEntries().contains(q(texts::kLogResumedAt) + QString::number(stalls.last())));
    EXPECT_FALSE(QFileInfo::exists(part));
}

// The Patcher killed while it extracts, at a different depth each round: the next start never
// takes the half-filled version folder for an installed game (its executable and main assembly
// are the first files out), downloads and extracts again, and the last start runs the whole game.
TEST_F(PatcherRun, KilledMidExtractionTheNextStartExtractsAgain)
{
    const QString game = m_sandbox.path(u"game"_s);
    ASSERT_TRUE(testing_support::makeGameFolder(game, QString::fromUtf8(GAMECLIENT_PATH)));
    // Game data after the main assembly in the archive's order keeps the extraction at work
    // after the files the installed check looks at are out.
    constexpr int kDataFiles = 20000;
    const auto dataFile
        = [](int i) { return u"/PDNX_Data/StreamingAssets/%1.bin"_s.arg(i, 5, 10, QChar(u'0')); };
    for (int i = 0; i < kDataFiles; ++i) {
        ASSERT_TRUE(
            testing_support::writeFile(game + dataFile(i), testing_support::sampleBytes(512, i)));
    }
    // Without filters the executable is not put in a block of its own at the end.
    ASSERT_TRUE(testing_support::makeArchive(m_archives + u"/1.0.5/PDNX.7z"_s, game,
                                             {u"-m0=lzma2"_s, u"-mf=off"_s}));
    ASSERT_TRUE(loadScenario({}, page(startGameCall())));
    const QString version = installRoot() + u"/1.0.5"_s;

    constexpr int kRounds = 5;
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE(::testing::Message() << "round " << round);
        QElapsedTimer since;
        since.start();
        start(kToken, u""_s);
        const QString depth = version + dataFile(round * kDataFiles / kRounds);
        const QString gameRecord = m_sandbox.path(u"game.json"_s);
        while (!QFileInfo::exists(depth) && !QFileInfo::exists(gameRecord)
               && m_process->state() != QProcess::NotRunning && since.elapsed() < kRunMs) {
            QThread::msleep(2);
        }
        ASSERT_FALSE(QFileInfo::exists(gameRecord))
            << "the half-extracted folder was taken for an installed game";
        ASSERT_EQ(m_process->state(), QProcess::Running) << "the patcher ended on its own";
        ASSERT_TRUE(QFileInfo::exists(depth));
        m_process->kill();
        ASSERT_TRUE(m_process->waitForFinished(10000));
        std::printf("[ figures  ] round %d killed %lld ms after the start, %d data files in\n",
                    round, static_cast<long long>(since.elapsed()),
                    round * kDataFiles / kRounds + 1);
        ASSERT_TRUE(QFileInfo::exists(version + u"/PDNX.exe"_s));
        ASSERT_TRUE(QFileInfo::exists(version + kAssembly));
        ASSERT_FALSE(QFileInfo::exists(version + dataFile(kDataFiles - 1)))
            << "the extraction was done before the kill";
    }

    start(kToken, u""_s);
    EXPECT_EQ(finish(), 0);
    expectGameStarted();
    EXPECT_FALSE(logEntries().contains(q(texts::kLogInstalled)));
    EXPECT_TRUE(logEntries().contains(q(texts::kLogExtracted)));
    EXPECT_EQ(m_standin.received(u"patch"_s).size(), kRounds + 1);
    for (const QString &file : {kAssembly, dataFile(kDataFiles - 1)})
        EXPECT_EQ(testing_support::readFile(version + file),
                  testing_support::readFile(game + file));
}

TEST_F(PatcherRun, EscapeAndEnterDoNothingAndAlertsCarryTheTitle)
{
    ASSERT_TRUE(loadScenario({}, page(u"alert('hello');"_s)));
    start(kToken, u""_s);
    ASSERT_FALSE(m_standin.waitReceived(u"records"_s, 1, 60000).isEmpty());
    // The window is shown once the page passed its check.
    QString window;
    for (int i = 0; i < 100 && window.isEmpty(); ++i) {
        QProcess search;
        search.start(
            u"xdotool"_s,
            {u"search"_s, u"--onlyvisible"_s, u"--pid"_s, QString::number(m_process->processId())});
        search.waitForFinished(5000);
        window = QString::fromUtf8(search.readAllStandardOutput()).split(u'\n').first().trimmed();
        if (window.isEmpty())
            QThread::msleep(100);
    }
    ASSERT_FALSE(window.isEmpty());
    QProcess::execute(u"xdotool"_s, {u"windowfocus"_s, u"--sync"_s, window});
    auto keysSeen = [this] {
        QStringList seen;
        for (const QJsonValue &k : m_standin.received(u"keys"_s))
            seen.append(k[u"key"_s].toString());
        return seen;
    };
    // First a plain key, until the page has the keyboard.
    for (int i = 0; i < 50 && keysSeen().isEmpty(); ++i) {
        QProcess::execute(u"xdotool"_s, {u"key"_s, u"a"_s});
        m_standin.waitReceived(u"keys"_s, 1, 200);
    }
    ASSERT_FALSE(keysSeen().isEmpty());
    // Escape and Enter never arrive; the "b" after them does. Under load more than one "a" may
    // still be on its way, so the page must see only "a"s, then the "b".
    QProcess::execute(u"xdotool"_s, {u"key"_s, u"Escape"_s, u"Return"_s, u"KP_Enter"_s, u"b"_s});
    QStringList seen;
    for (int i = 0; i < 100 && !seen.contains(u"b"_s); ++i) {
        m_standin.waitReceived(u"keys"_s, int(seen.size()) + 1, 200);
        seen = keysSeen();
    }
    ASSERT_FALSE(seen.isEmpty());
    EXPECT_EQ(seen.last(), u"b"_s) << seen.join(u' ').toStdString();
    EXPECT_EQ(seen.count(u"a"_s), seen.size() - 1) << seen.join(u' ').toStdString();
    EXPECT_EQ(m_process->state(), QProcess::Running);
    EXPECT_EQ(boxes(), QStringList {u"Korvathtr\thello"_s});
}

// The band under the top edge drags the window also where the page lies, and a press there
// never reaches the page; below it presses are the page's, which reaches under every edge of the
// window.
TEST_F(PatcherRun, TopBandDragsTheWindowAndThePageCoversIt)
{
    ASSERT_TRUE(loadScenario({}, testing_support::scriptedPatchPage({})));
    start(kToken, u""_s);
    const QJsonArray shown = m_standin.waitReceived(u"shown"_s, 1, 60000);
    ASSERT_EQ(shown.size(), 1);
    const QString window = mainWindow();
    ASSERT_FALSE(window.isEmpty());
    const QRect start = geometryOf(window);
    ASSERT_EQ(start.size(), QSize(434, 292));

    const int x = start.x() + 200;
    const int y = start.y() + 50;
    xdotool({u"mousemove"_s, u"--sync"_s, QString::number(x), QString::number(y), u"mousedown"_s,
             u"1"_s, u"mousemove"_s, QString::number(x + 30), QString::number(y + 20),
             u"mousemove"_s, QString::number(x + 60), QString::number(y + 40), u"mouseup"_s,
             u"1"_s});
    const QRect moved = start.translated(60, 40);
    EXPECT_TRUE(waitFor([&] { return geometryOf(window) == moved; }))
        << geometryOf(window).x() << "," << geometryOf(window).y();

    // Below the band. The page may miss a press that comes with the pointer's arrival, so the
    // click is repeated until the page has one.
    const QPoint below(200, 150);
    const QPoint screen = geometryOf(window).topLeft() + below;
    xdotool(
        {u"mousemove"_s, u"--sync"_s, QString::number(screen.x()), QString::number(screen.y())});
    QJsonArray pressed;
    for (int i = 0; i < 50 && pressed.isEmpty(); ++i) {
        xdotool({u"click"_s, u"1"_s});
        pressed = m_standin.waitReceived(u"pointer"_s, 1, 200);
    }
    ASSERT_FALSE(pressed.isEmpty());
    // Every press the page got is one of these clicks: the one in the band never arrived.
    for (const QJsonValue &press : m_standin.received(u"pointer"_s))
        EXPECT_EQ(press.toObject(), pressed[0].toObject());
    // Where the click landed in the page tells where the page lies.
    const QPoint pageOrigin
        = below - QPoint(pressed[0][u"x"_s].toInt(), pressed[0][u"y"_s].toInt());
    const QRect page(pageOrigin,
                     QSize(shown[0][u"width"_s].toInt(), shown[0][u"height"_s].toInt()));
    EXPECT_TRUE(page.contains(QRect(QPoint(0, 0), start.size())))
        << "page at " << page.x() << "," << page.y() << " size " << page.width() << "x"
        << page.height();
}

// A document of another origin than the game's web host, reached from the patch page, gets no
// answer from the bridge: it can neither start a download nor clear the cache.
TEST_F(PatcherRun, BridgeAnswersOnlyThePatchPage)
{
    const QString foreign = uR"(<!DOCTYPE html><html><head><meta charset="utf-8"></head><body>
<script>
window.addEventListener('load', function () {
  window.external.StartGame('%1');
  window.external.clearCache();
  fetch('/_record/foreign', {method: 'POST', headers: {'Content-Type': 'application/json'},
                             body: JSON.stringify({origin: location.origin})});
});
</script></body></html>)"_s.arg(QString::fromLatin1(kStartText));
    QJsonObject patch {{u"archives"_s, m_archives}};
    const QJsonObject scenario {
        {u"patch"_s, patch},
        {u"pages"_s,
         QJsonObject {
             {u"patcher_qtz"_s,
              testing_support::scriptedPatchPage(
                  u"location.href = '{patch1}/client.game/1/template/foreign.php';"_s)},
             {u"foreign"_s, foreign},
         }},
    };
    ASSERT_TRUE(m_standin.loadScenario(scenario));
    m_channelMode = QProcess::SeparateChannels;
    start(kToken, u"ok,ok"_s); // were the calls answered, the cache clean would be confirmed

    ASSERT_EQ(m_standin.waitReceived(u"foreign"_s, 1, 60000).size(), 1);
    // Calls are handled in their order: once the last is refused, so was the first.
    const QString origin = patchUrl(1);
    EXPECT_TRUE(waitForError(u"refused clearCache from "_s + origin)) << m_errors.toStdString();
    EXPECT_TRUE(m_errors.contains(u"refused StartGame from "_s + origin));
    EXPECT_TRUE(questions().isEmpty()) << questions().join(u'\n').toStdString();
    EXPECT_FALSE(logEntries().contains(q(texts::kLogStartClicked)));
    EXPECT_TRUE(m_standin.received(u"patch"_s).isEmpty());
    EXPECT_EQ(m_process->state(), QProcess::Running);
}

// The server choice goes away once the game check starts; a second StartGame is ignored.
TEST_F(PatcherRun, ServerChoiceClosesWhenTheCheckStartsAndASecondStartIsIgnored)
{
    // Host 1 never sends a byte: the check stays in its download.
    const QString second = QString::fromLatin1(kStartText).replace(u"1.0.5"_s, u"2.0.0"_s);
    ASSERT_TRUE(
        loadScenario({{u"1"_s, QJsonObject {{u"mode"_s, u"stall-after"_s}, {u"bytes"_s, 0}}}},
                     testing_support::scriptedPatchPage(uR"(
    window.external.selectserver();
    await signal(1);
    window.external.StartGame('%1');
    window.external.StartGame('%2');
    window.external.MoveWnd('1|1');)"_s.arg(QString::fromLatin1(kStartText), second))));
    start(kToken, u""_s);
    ASSERT_EQ(m_standin.waitReceived(u"shown"_s, 1, 60000).size(), 1);
    const QString window = mainWindow();
    ASSERT_FALSE(window.isEmpty());
    const QRect start = geometryOf(window);
    const auto serverChoice = [] {
        return xdotool({u"search"_s, u"--onlyvisible"_s, u"--name"_s,
                        QString::fromUtf8(texts::kServerChoiceCaption)});
    };
    ASSERT_TRUE(waitFor([&] { return !serverChoice().isEmpty(); }));

    ASSERT_TRUE(m_standin.record(u"go"_s));
    EXPECT_TRUE(waitFor([&] { return serverChoice().isEmpty(); }));
    // MoveWnd came after both starts: once the window moved, both were handled.
    ASSERT_TRUE(waitFor([&] { return geometryOf(window) == start.translated(1, 1); }));
    const QStringList entries = logEntries();
    EXPECT_EQ(entries.count(q(texts::kLogStartClicked)), 1);
    EXPECT_TRUE(entries.contains(q(texts::kLogPrepareCheck) + u"1.0.5"_s));
    EXPECT_FALSE(entries.contains(q(texts::kLogPrepareCheck) + u"2.0.0"_s));
    const QJsonArray requests = m_standin.waitReceived(u"patch"_s, 1);
    ASSERT_FALSE(requests.isEmpty());
    for (const QJsonValue &request : requests)
        EXPECT_EQ(request[u"version"_s].toString(), u"1.0.5"_s);
    EXPECT_EQ(m_process->state(), QProcess::Running);
}

// clearCache asks first; after OK it empties the install root (only the decoder stays) and both
// Unity caches, and the page sees the progress.
TEST_F(PatcherRun, ClearCacheFromThePageAfterTheQuestion)
{
    const QString cache = qEnvironmentVariable("XDG_CACHE_HOME");
    const QStringList removed = {
        installRoot() + u"/1.0.4/PDNX.exe"_s,
        installRoot() + u"/1.0.4/PDNX_Data/data.bin"_s,
        cache + u"Low/Unity/WebPlayer/Cache/a.bin"_s,
        cache + u"/Unity/WebPlayer/Cache/b.bin"_s,
    };
    const QStringList kept
        = {installRoot() + u"/7zdec.exe"_s, installRoot() + u"/1.0.4/7zdec.exe"_s};
    for (const QString &file : removed + kept) {
        ASSERT_TRUE(QDir().mkpath(QFileInfo(file).path()));
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    ASSERT_TRUE(
        loadScenario({}, testing_support::scriptedPatchPage(u"window.external.clearCache();"_s)));
    start(kToken, u"ok"_s);

    ASSERT_TRUE(waitFor([&] { return questions().size() == 2; }))
        << boxes().join(u'\n').toStdString();
    EXPECT_EQ(questions(), (QStringList {q(texts::kAskClearCache), q(texts::kCacheCleared)}));
    for (const QString &file : removed)
        EXPECT_FALSE(QFileInfo::exists(file)) << file.toStdString();
    for (const QString &file : kept)
        EXPECT_TRUE(QFileInfo::exists(file)) << file.toStdString();
    QStringList values;
    for (const QJsonValue &item : m_standin.waitReceived(u"progress"_s, 3))
        values.append(item[u"value"_s].toString());
    EXPECT_EQ(values, (QStringList {u"0.2"_s, u"0.8"_s, u"1"_s}));
    EXPECT_FALSE(logEntries().filter(q(texts::kLogCacheCleared)).isEmpty())
        << logEntries().join(u'\n').toStdString();
}
