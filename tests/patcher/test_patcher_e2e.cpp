// Whole runs of the Patcher program under X against the publisher stand-in: the start-up, the
// patch page and its StartGame call, the version check, the download from the two patch hosts
// with its questions, percentages and reports. Questions are answered through the program's
// test switch ($KORVATH_PATCHER_ANSWERS), which only a build with KORVATH_TEST_HOOKS has.

#include "patcher/installtexts.h"
#include "patcher/patchtexts.h"
#include "tests/patcher/scriptedpage.h"
#include "tests/support/printers.h"
#include "tests/support/sandbox.h"
#include "tests/support/standin.h"
#include "tests/support/testhooks.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QRect>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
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

// A patch page whose progress function records each value before it returns, so no value is
// lost when the program ends right after the download.
constexpr char kRecordingPage[] = R"(<!DOCTYPE html>
<html><head><meta charset="utf-8"></head><body><div hidden>htmlcheck</div>
<script>
function record(kind, item) {
  var r = new XMLHttpRequest();
  r.open('POST', '/_record/' + kind, false);
  r.setRequestHeader('Content-Type', 'application/json');
  r.send(JSON.stringify(item));
}
function progressvalue1(x) { record('progress', {value: String(x)}); }
document.addEventListener('keydown', function (e) { record('keys', {key: e.key}); });
// The patcher shows its window once the page passed its check; only then does it take the
// page's answers, so the page starts when it is shown.
function whenShown(f) {
  if (document.visibilityState === 'visible') { f(); return; }
  document.addEventListener('visibilitychange', function shown() {
    if (document.visibilityState !== 'visible') return;
    document.removeEventListener('visibilitychange', shown);
    f();
  });
}
window.addEventListener('load', function () {
  record('records', {event: 'load', visibility: document.visibilityState});
  whenShown(function () { START });
});
</script></body></html>
)";

QString page(const QString &startCall)
{
    return QString::fromUtf8(kRecordingPage).replace(u"START"_s, startCall);
}

QString startGameCall()
{
    return u"window.external.StartGame('%1');"_s.arg(QString::fromLatin1(kStartText));
}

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
        if (!env.contains(u"QTWEBENGINE_CHROMIUM_FLAGS"_s))
            env.insert(u"QTWEBENGINE_CHROMIUM_FLAGS"_s, u"--disable-gpu"_s);
        m_process = std::make_unique<QProcess>();
        m_process->setProcessEnvironment(env);
        m_process->setWorkingDirectory(m_sandbox.root());
        m_process->setProcessChannelMode(m_channelMode);
        m_process->start(QString::fromUtf8(PATCHER_PATH), arguments);
        ASSERT_TRUE(m_process->waitForStarted(10000));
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

    // The game client ran in its version folder with the page's arguments.
    QFile record(m_sandbox.path(u"game.json"_s));
    for (int i = 0; i < 100 && !record.exists(); ++i)
        QThread::msleep(100);
    ASSERT_TRUE(record.open(QIODevice::ReadOnly));
    const QJsonObject game = QJsonDocument::fromJson(record.readAll()).object();
    EXPECT_EQ(game[u"arguments"_s].toArray(), (QJsonArray {u"-screen"_s, u"1"_s}));
    EXPECT_EQ(QFileInfo(game[u"workingFolder"_s].toString()).canonicalFilePath(),
              QFileInfo(version).canonicalFilePath());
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

TEST_F(PatcherRun, StallAfterSomeBytesAsksAndRetriesOnTheOtherHost)
{
    ASSERT_TRUE(
        loadScenario({{u"1"_s, QJsonObject {{u"mode"_s, u"stall-after"_s}, {u"bytes"_s, 204800}}}},
                     page(startGameCall())));
    start(kToken, u"ok,cancel"_s);
    EXPECT_EQ(finish(), 0);

    const QStringList asked = questions();
    ASSERT_GE(asked.size(), 1);
    EXPECT_EQ(asked.first(), q(texts::kAskSlowDownload));
    EXPECT_EQ(requestedHosts(), (QList<int> {1, 2}));
    EXPECT_TRUE(downloadEntries().contains(q(texts::kLogCheckRestarted)));
    // The first attempt's partial file is gone; the second one's archive is whole.
    const QStringList files = archives();
    ASSERT_EQ(files.size(), 1);
    EXPECT_EQ(QFileInfo(installRoot() + u"/1.0.5/"_s + files.first()).size(), kArchiveSize);
}

TEST_F(PatcherRun, ServerThatNeverSendsAByteIsNotCalledSlow)
{
    ASSERT_TRUE(
        loadScenario({{u"1"_s, QJsonObject {{u"mode"_s, u"stall-after"_s}, {u"bytes"_s, 0}}}},
                     page(startGameCall())));
    start(kToken, u""_s);
    ASSERT_FALSE(m_standin.waitReceived(u"patch"_s, 1, 60000).isEmpty());
    // Longer than the 20 watchdog ticks that make a stalled download "slow".
    EXPECT_EQ(finish(25000), -1);
    EXPECT_TRUE(questions().isEmpty()) << questions().join(u'\n').toStdString();
    EXPECT_EQ(requestedHosts(), QList<int> {1});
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
