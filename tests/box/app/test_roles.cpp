// Whole-process runs of Korvath in each role, with publisher-standin as the statistics collector.
#include "box/app/pagelauncher.h"
#include "box/core/appcontext.h"
#include "box/core/appids.h"
#include "box/core/stringtable.h"

#include "platform/folders.h"
#include "platform/ini.h"
#include "platform/msg/bus.h"
#include "platform/msg/msg.h"
#include "platform/registry.h"
#include "platform/sysinfo.h"
#include "tests/box/core/coretestsupport.h"
#include "tests/support/printers.h"
#include "tests/support/sandbox.h"
#include "tests/support/standin.h"
#include "tests/support/testhooks.h"

#include <QCoreApplication>
#include <QDate>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QStringList>
#include <QThread>

#include <gtest/gtest.h>

#include <functional>

using namespace Qt::StringLiterals;

namespace {

constexpr int kRunLimitMs = 60000; // guards against hangs only
// Written to the sandbox machine-id file in SetUp. Each box started here reads that file through
// KORVATH_MACHINE_ID_FILE.
const QString kMachineId = u"0123456789abcdef0123456789ABCDEF"_s;
// The uuid that document() puts into every expected event. The pingback tests compare whole bodies
// as text, so the box run in this environment must send this same value.
const QString kUuid = u"a01234567-89ab-cdef-0123-456789abcdefb"_s;

// Polls done every 20 ms on the calling thread and runs no event loop, so done must not rely on
// queued signals. It returns true as soon as done holds. It returns false once the sleeps add up
// to more than ms: with ms = 60000, done is checked about 3000 times.
bool waitUntil(const std::function<bool()> &done, int ms = kRunLimitMs)
{
    // done is checked before any sleep, so a condition that already holds returns at once.
    for (int waited = 0; !done(); waited += 20) {
        if (waited > ms)
            return false;
        QThread::msleep(20);
    }
    return true;
}

QString readText(const QString &path)
{
    QFile f(path);
    // A missing or unreadable file gives an empty string. The caller's split then yields no rows.
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// Undoes the escapes of the command-line dump (\\, \t, \r, \n).
QString unescape(const QString &text)
{
    // Copies text one character at a time and replaces each backslash pair with the character it
    // stands for.
    QString out;
    for (qsizetype i = 0; i < text.size(); ++i) {
        // A lone backslash at the very end has nothing after it, so it is copied unchanged.
        if (text[i] != u'\\' || i + 1 == text.size()) {
            out += text[i];
            continue;
        }
        // Consumes the escaped character. Only t, r and n map to control characters; any other
        // character stands for itself, so a doubled backslash becomes one.
        const QChar c = text[++i];
        out += c == u't' ? u'\t' : c == u'r' ? u'\r' : c == u'n' ? u'\n' : c;
    }
    return out;
}

// "%4d%02d%02d" of a date.
QString installDate(QDate d)
{
    // Gives eight digits for a four-digit year, because month and day are zero-padded: month 3 and
    // day 5 become "03" and "05". This must match the text the box writes under instoktime.
    return QString::asprintf("%4d%02d%02d", d.year(), d.month(), d.day());
}

class RolesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(sandbox.isValid());
        ASSERT_TRUE(standin.isRunning());
        // The roles that show pages create a GUI application; these runs need no screen, so
        // without a display they draw offscreen (the boxes started here inherit it).
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        hostsIni = standin.writeHostsIni(sandbox.path(u"hosts.ini"_s));
        ASSERT_FALSE(hostsIni.isEmpty());
        programDir = sandbox.path(u"program"_s);
        ASSERT_TRUE(QDir().mkpath(programDir));
        QFile id(sandbox.path(u"machine-id"_s));
        ASSERT_TRUE(id.open(QIODevice::WriteOnly));
        // The id is written as one Latin-1 line with a trailing newline.
        id.write(kMachineId.toLatin1() + '\n');
    }

    // Starts from this process's environment as it is at each call, then adds the four sandbox
    // paths. A variable set in this process before a run, such as QT_QPA_PLATFORM, therefore
    // reaches the child too.
    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(u"KORVATH_HOSTS"_s, hostsIni);
        env.insert(u"KORVATH_PROGRAM_DIR"_s, programDir);
        env.insert(u"KORVATH_MACHINE_ID_FILE"_s, sandbox.path(u"machine-id"_s));
        // The fake Chromium library writes its Init arguments to this file. Its presence or
        // absence tells whether a run took the Chromium role.
        env.insert(u"FAKE_CEF_INIT_OUT"_s, sandbox.path(u"cef-init.out"_s));
        return env;
    }

    // Runs Korvath to its end; its exit code, or -1 when it did not end normally.
    int runBox(const QStringList &args)
    {
        QProcess box;
        box.setProcessEnvironment(environment());
        // The child's output is forwarded to the test's own streams, so it appears in the log and
        // nothing has to be read to keep the child running.
        box.setProcessChannelMode(QProcess::ForwardedChannels);
        box.start(QStringLiteral(KORVATH_PATH), args);
        // Either wait failing means the box did not start or hung. It is killed and reaped, so no
        // box outlives the test.
        if (!box.waitForStarted(kRunLimitMs) || !box.waitForFinished(kRunLimitMs)) {
            box.kill();
            box.waitForFinished();
            return -1;
        }
        // A crash counts as -1. A test expecting 1 therefore fails both on a crash and on any
        // other exit code.
        return box.exitStatus() == QProcess::NormalExit ? box.exitCode() : -1;
    }

    // Runs the main role: waits for its main window, closes it as the user would, and returns
    // the exit code (-1 when it did not end normally or no main window came).
    int runMainBox(const QStringList &args)
    {
        // Same start as runBox, but the box is expected to stay running until its main window is
        // closed.
        QProcess box;
        box.setProcessEnvironment(environment());
        box.setProcessChannelMode(QProcess::ForwardedChannels);
        box.start(QStringLiteral(KORVATH_PATH), args);
        // Becomes true only after a close message was posted to a top-level window of this box
        // whose text equals the title string.
        bool closed = false;
        if (box.waitForStarted(kRunLimitMs)) {
            QDeadlineTimer deadline(kRunLimitMs);
            // Stops scanning once a close was posted, the limit has passed, or the box has ended
            // on its own. In the last two cases closed stays false and the run counts as -1.
            while (!closed && !deadline.hasExpired() && box.state() == QProcess::Running) {
                for (const auto &w : platform::msg::listWindows(box.processId())) {
                    // Only a top-level window titled with the loaded title string counts as the
                    // main window; other windows of the process are ignored.
                    if (w.topLevel && w.text == app::loadString(app::kStrTitle))
                        closed = platform::postMessage(w.hwnd, platform::kWmClose, 0, 0);
                }
                // Between scans it waits up to 50 ms on the process, which also lets QProcess
                // notice that the box ended by itself.
                if (!closed)
                    box.waitForFinished(50);
            }
        }
        // After the close is posted, the box gets the full limit again to exit.
        if (!closed || !box.waitForFinished(kRunLimitMs)) {
            box.kill();
            box.waitForFinished();
            return -1;
        }
        return box.exitStatus() == QProcess::NormalExit ? box.exitCode() : -1;
    }

    // Path of the per-title settings file: app data, then Marliven/Player, then the language
    // string, then the title string, then gamebox.ini. The tests read instoktime, player_path and
    // boxchannel from it.
    static QString boxIni()
    {
        return platform::folders::appData() + u"/Marliven/Player/"_s
            + app::loadString(app::kStrLanguage) + u'/' + app::loadString(app::kStrTitle)
            + u"/gamebox.ini"_s;
    }
    // The shared record file written by the main role. Several tests assert it is absent to show
    // that a run skipped the main start-up.
    static QString recordIni() { return platform::folders::windows() + u"/Temp/sdrecord.ini"_s; }

    // The event document the box sends, before lower-casing.
    static QString document(const QString &channel, const QString &event, const QString &params)
    {
        // The language string fills both "lg" inside the status object and "locale" in the outer
        // document.
        const QString lg = app::loadString(app::kStrLanguage);
        const QString version = platform::sysinfo::boxVersion();
        const QString status = u"{\"lg\":\"%1\",\"version\":\"%2\",\"gameid\":\"%3\"}"_s.arg(
            lg, version, app::loadString(app::kStrGameId));
        // The app id string is inserted without quotes, whereas the uuid and channel are quoted.
        const QString head = u"{\"channel\":\"%1\",\"appid\":%2,\"uuid\":\"%3\""_s.arg(
            channel, app::loadString(app::kStrAppId), kUuid);
        // Without params the keys run channel, appid, uuid, locale, version, status, event. With
        // params, event moves to right after uuid and params comes last. Bodies are compared as
        // whole texts, so this order must match the box's.
        if (params.isEmpty())
            return head
                + u",\"locale\":\"%1\",\"version\":\"%2\",\"status\":%3,\"event\":\"%4\"}"_s.arg(
                    lg, version, status, event);
        return head
            + u",\"event\":\"%1\",\"locale\":\"%2\",\"version\":\"%3\",\"status\":%4,\"params\":%5}"_s
                  .arg(event, lg, version, status, params);
    }

    testing_support::Sandbox sandbox;
    testing_support::PublisherStandin standin;
    QString hostsIni;
    QString programDir;
};

TEST_F(RolesTest, InstallPingbackSendsOneLowerCasedEventAndRecordsTheDate)
{
    // The date is taken both before and after the run, so a run that crosses midnight still
    // matches one of the two.
    const QDate before = QDate::currentDate();
    // One-shot roles exit with 1. The PINGBACKV value becomes the params of the InstOK event.
    EXPECT_EQ(runBox({u"--PINGBACK=InstOK"_s, u"--PINGBACKV={\"Step\":\"Done\",\"N\":1}"_s}), 1);
    const QDate after = QDate::currentDate();

    // ASSERT_EQ below requires exactly one statistics request, not merely at least one.
    const QJsonArray events = standin.waitReceived(u"statistics"_s, 1);
    ASSERT_EQ(events.size(), 1);
    const QJsonObject event = events.at(0).toObject();
    EXPECT_EQ(event.value(u"body"_s).toString(),
              document(u"vlm"_s, u"InstOK"_s, u"{\"Step\":\"Done\",\"N\":1}"_s).toLower());
    EXPECT_TRUE(event.value(u"contentType"_s).toString().contains(u"application/json"_s));
    EXPECT_EQ(event.value(u"userAgent"_s).toString(), u"VlmOpen"_s);
    EXPECT_EQ(event.value(u"httpVersion"_s).toString(), u"HTTP/1.0"_s);

    const QString date = platform::ini::read(boxIni(), u"instoktime"_s);
    // The read value is printed on failure, so a wrong format shows up in the log.
    EXPECT_TRUE(date == installDate(before) || date == installDate(after)) << date.toStdString();
    EXPECT_FALSE(QFile::exists(recordIni())) << "a one-shot writes no shared record";
}

TEST_F(RolesTest, UninstallPingbackEndsTheIntroductionPlayerAndRemovesThePin)
{
    // A copy of /bin/sleep named playmv.exe is placed in the program folder. The test expects the
    // uninstall run to end a process started from this path.
    const QString player = programDir + u"/playmv.exe"_s;
    ASSERT_TRUE(QFile::copy(u"/bin/sleep"_s, player));
    QProcess running;
    // 600 seconds keeps it running far longer than the box run, so it can only end because the box
    // ended it.
    running.start(player, {u"600"_s});
    ASSERT_TRUE(running.waitForStarted());
    const QString pin = platform::folders::appData() + u"/applications/"_s
        + QStringLiteral(KORVATH_PIN_FILE_NAME);
    ASSERT_TRUE(QDir().mkpath(QFileInfo(pin).path()));
    // An empty file is enough, since only its existence is checked before and after.
    QFile(pin).open(QIODevice::WriteOnly);
    ASSERT_TRUE(QFile::exists(pin));

    EXPECT_EQ(runBox({u"--PINGBACK=UnInst"_s}), 1);

    EXPECT_TRUE(running.waitForFinished(kRunLimitMs)) << "playmv.exe was ended";
    // CrashExit means the process was ended by a signal rather than returning by itself.
    EXPECT_EQ(running.exitStatus(), QProcess::CrashExit);
    EXPECT_FALSE(QFile::exists(pin));
    const QJsonArray events = standin.waitReceived(u"statistics"_s, 1);
    ASSERT_EQ(events.size(), 1);
    EXPECT_EQ(events.at(0).toObject().value(u"body"_s).toString(),
              document(u"vlm"_s, u"UnInst"_s, QString()).toLower());
    // The install date key is also expected to be set after an uninstall run.
    EXPECT_FALSE(platform::ini::read(boxIni(), u"instoktime"_s).isEmpty());
}

TEST_F(RolesTest, PingbackWithTheCollectorDownStillEndsAndRecordsTheDate)
{
    // Points statistics at port 1 on the loopback address, where the sending is expected to fail.
    // The run must still exit with 1 and record the date.
    ASSERT_EQ(platform::ini::write(hostsIni, u"statistics"_s, u"127.0.0.1:1"_s, u"hosts"_s),
              platform::ini::WriteResult::Ok);
    EXPECT_EQ(runBox({u"--PINGBACK=InstOK"_s}), 1);
    EXPECT_FALSE(platform::ini::read(boxIni(), u"instoktime"_s).isEmpty());
}

TEST_F(RolesTest, PathOneShotCreatesTheRecordFolderWithAnyValue)
{
    const QString folder = platform::folders::windows() + u"/Temp"_s;
    // Tried both as a bare switch and with a value; each form must produce the same result.
    for (const QString &arg : {u"--CREATEPATHREG"_s, u"--CREATEPATHREG=/opt/games/Korvath"_s}) {
        // The whole windows folder is removed before each run, so the Temp folder found afterwards
        // was created by that run.
        QDir(platform::folders::windows()).removeRecursively();
        EXPECT_EQ(runBox({arg}), 1);
        EXPECT_TRUE(QFileInfo(folder).isDir()) << arg.toStdString();
        // Only the folder is made, never the record file inside it.
        EXPECT_FALSE(QFile::exists(recordIni()));
    }
    // A path one-shot sends no statistics.
    EXPECT_TRUE(standin.received(u"statistics"_s).isEmpty());
}

TEST_F(RolesTest, MainProcessWritesTheSharedRecordAndSendsStart)
{
    // runMainBox closes the main window as a user would. 1 is the expected exit code after that
    // close.
    EXPECT_EQ(runMainBox({u"--channel=Ch7"_s}), 1);

    const QString record = recordIni();
    // Canonical paths make the comparison independent of symlinks and relative forms in what the
    // box recorded.
    const QString exe = QFileInfo(QStringLiteral(KORVATH_PATH)).canonicalFilePath();
    EXPECT_EQ(platform::ini::read(record, u"player_running"_s), u"true"_s);
    EXPECT_EQ(QFileInfo(platform::ini::read(record, u"player_path"_s)).canonicalFilePath(), exe);
    EXPECT_EQ(platform::ini::read(record, u"language"_s), app::loadString(app::kStrLanguage));
    EXPECT_EQ(platform::ini::read(record, u"gameid"_s), app::loadString(app::kStrGameId));
    EXPECT_EQ(platform::ini::read(record, u"version"_s), platform::sysinfo::boxVersion());
    // The --channel value is kept exactly as given, case included, in both the shared record and
    // the settings file.
    EXPECT_EQ(platform::ini::read(record, u"channel"_s), u"Ch7"_s);
    EXPECT_EQ(QFileInfo(platform::ini::read(boxIni(), u"player_path"_s)).canonicalFilePath(), exe);
    EXPECT_EQ(platform::ini::read(boxIni(), u"boxchannel"_s), u"Ch7"_s);

    // "start" comes first, sent on its own thread before the main window; the window's own events
    // (the edition, and the exit's) follow.
    const QJsonArray events = standin.waitReceived(u"statistics"_s, 1);
    // More events may follow from the window, so only the first is checked.
    ASSERT_GE(events.size(), 1);
    // The channel keeps its case when the document is built; the whole text is lower-cased only
    // afterwards, as in the body sent.
    EXPECT_EQ(events.at(0).toObject().value(u"body"_s).toString(),
              document(u"Ch7"_s, u"start"_s, QString()).toLower());
}

// A page process lives while its page window does; one whose main window is already gone ends
// at once.
TEST_F(RolesTest, PageSwitchWinsOverTheChromiumTypeAndBadValuesAreHarmless)
{
    // Makes the Chromium role possible for this run. The absent cef-init.out then shows that
    // --GAMEPAGE took the page role despite --type=renderer.
    ASSERT_TRUE(QFile::copy(QStringLiteral(FAKE_CEF_PATH), programDir + u"/libcefsimple.so"_s));
    // A handle of this process that names no window.
    const platform::Hwnd noWindow
        = platform::makeHandle(QCoreApplication::applicationPid(), 0, platform::kHandleFieldMax);
    // Malformed values: a TABID that is not valid base64, an empty base64 URL, a stray "==", a
    // lone "--", an empty argument, a language climbing parent folders, and a control character as
    // box type. The run must still exit with 1.
    EXPECT_EQ(runBox({u"--type=renderer"_s, u"--GAMEPAGE"_s, u"--TABID=base64_!!!"_s,
                      u"--MAINWINDOW="_s + QString::number(noWindow), u"--URL=base64_"_s, u"=="_s,
                      u"--"_s, u""_s, u"--lg=../../x"_s, u"--boxtype=\u0001"_s}),
              1);
    EXPECT_FALSE(QFile::exists(sandbox.path(u"cef-init.out"_s))) << "not the Chromium role";
    // The page role writes Internet Explorer feature-control values under the executable's file
    // name. The FEATURE_XSSFILTER value of 1 shows the page role ran its start-up.
    EXPECT_EQ(
        platform::registry::queryDword(
            platform::registry::Hive::CurrentUser,
            u"Software\\Microsoft\\Internet Explorer\\Main\\FeatureControl\\FEATURE_XSSFILTER"_s,
            QFileInfo(QStringLiteral(KORVATH_PATH)).fileName()),
        1u)
        << "the page role wrote the feature keys";
    // A page run writes no shared record and sends no statistics.
    EXPECT_FALSE(QFile::exists(recordIni()));
    EXPECT_TRUE(standin.received(u"statistics"_s).isEmpty());
}

TEST_F(RolesTest, ChromiumSubprocessCallsInitWhenTheLibraryIsThere)
{
    // With no libcefsimple.so in the program folder, the Chromium role exits with 1 before calling
    // Init, so cef-init.out stays absent.
    EXPECT_EQ(runBox({u"--type=gpu-process"_s}), 1) << "no library: returns";
    EXPECT_FALSE(QFile::exists(recordIni()));

    ASSERT_TRUE(QFile::copy(QStringLiteral(FAKE_CEF_PATH), programDir + u"/libcefsimple.so"_s));
    // --lang is passed along, but only the Init output is checked.
    EXPECT_EQ(runBox({u"--type=renderer"_s, u"--lang=tr"_s}), 1);
    QFile out(sandbox.path(u"cef-init.out"_s));
    ASSERT_TRUE(out.open(QIODevice::ReadOnly));
    const QByteArray bytes = out.readAll();
    ASSERT_FALSE(bytes.isEmpty());
    // The fake library writes one flag byte first; '1' means Init received a non-null instance
    // handle.
    EXPECT_EQ(bytes.at(0), '1') << "Init got the program's instance handle";
    // The remaining bytes are read as UTF-16 code units. Halving drops an odd trailing byte: 41
    // bytes give one flag byte and 20 code units.
    const QString cache = QString::fromUtf16(
        reinterpret_cast<const char16_t *>(bytes.constData() + 1), (bytes.size() - 1) / 2);
    // The cache folder is temp/cache beside gamebox.ini, so it depends on the same language and
    // title strings.
    EXPECT_EQ(cache, QFileInfo(boxIni()).path() + u"/temp/cache"_s);
    EXPECT_FALSE(QFile::exists(recordIni())) << "no other start-up step";
    EXPECT_TRUE(standin.received(u"statistics"_s).isEmpty());
}

// A rendered child line reaches a real page process unchanged, non-Latin names included.
TEST_F(RolesTest, ChildLineSurvivesRenderAndParseInARealChild)
{
    KORVATH_SKIP_WITHOUT_TEST_HOOKS(); // the child reports its switches through one
    const QString dump = sandbox.path(u"commandline.txt"_s);
    const EnvironmentVariable dumpVariable("KORVATH_DUMP_COMMANDLINE", dump);
    const EnvironmentVariable hostsVariable("KORVATH_HOSTS", hostsIni);
    app::AppContext context;
    context.settings().load();
    context.language().load(u"tr"_s);
    app::TabOpenRequest request;
    request.groupId = 3;
    request.tabId = 5;
    // A 90-character token makes the rendered line long.
    request.address = u"http://127.0.0.1:1/template/game.php?lg=tr&gameid=krvxtr&token="_s
        + QString(u'T').repeated(90);
    // The name mixes several scripts and a dash, so any lossy encoding between render and parse
    // would show.
    request.gameName = u"Gölge Savaşçıları — 影之战士 — Ωμέγα"_s;
    request.pageGameId = u"krvxtr"_s;
    request.gameType = u"main"_s;
    // The message holds a space and an escaped tab inside JSON, both of which must reach the child
    // unchanged.
    request.gameMessage = u"{\"server\":\"s 1\",\"note\":\"tab\\there\"}"_s;
    request.frame = true;
    // The owner carries a window number, a name with non-ASCII letters, and a token with '/', '+'
    // and '='.
    const app::PageOwner owner {987654321, u"Ayşe Öztürk"_s, u"t0k3n/+="_s};
    const QString line = app::renderPageCommandLine(context, owner, request);
    ASSERT_TRUE(app::startPageProcess(QStringLiteral(KORVATH_PATH), line, false));

    // The dump file appearing is the only sign that the child parsed its line.
    ASSERT_TRUE(waitUntil([&dump] { return QFile::exists(dump); }));
    QMap<QString, QString> seen;
    // Each row is an escaped name, a tab and an escaped value. SkipEmptyParts drops the empty
    // piece after the final newline.
    for (const QString &row : readText(dump).split(u'\n', Qt::SkipEmptyParts)) {
        const qsizetype tab = row.indexOf(u'\t');
        seen.insert(unescape(row.first(tab)), unescape(row.sliced(tab + 1)));
    }
    EXPECT_EQ(seen.value(u"--GAMENAME"_s), request.gameName);
    EXPECT_EQ(seen.value(u"--MAINUSER"_s), owner.mainUser);
    EXPECT_EQ(seen.value(u"--MAINTOKEN"_s), owner.mainToken);
    EXPECT_EQ(seen.value(u"--URL"_s), request.address);
    EXPECT_EQ(seen.value(u"--MSGINFO"_s), request.gameMessage);
    // Window and ids arrive as decimal texts of the numbers in the owner and the request.
    EXPECT_EQ(seen.value(u"--MAINWINDOW"_s), u"987654321"_s);
    EXPECT_EQ(seen.value(u"--TABID"_s), u"5"_s);
    EXPECT_EQ(seen.value(u"--GROUPID"_s), u"3"_s);
    EXPECT_EQ(seen.value(u"--LG"_s), u"tr"_s);
    EXPECT_TRUE(seen.contains(u"--GAMEPAGE"_s));
    EXPECT_TRUE(seen.contains(u"--FRAME"_s));
    // The request names no small user, so that switch must be absent.
    EXPECT_FALSE(seen.contains(u"--SMALLUSER"_s));

    // Let the page process finish with the sandbox before it goes away.
    const QString lastFeature
        = u"Software\\Microsoft\\Internet Explorer\\Main\\FeatureControl\\FEATURE_LAYOUT9_QUIRKS_EMULATION"_s;
    // Only the existence of the last feature value is checked, as a sign that the child has
    // finished writing before teardown removes the sandbox.
    EXPECT_TRUE(waitUntil([&] {
        return platform::registry::queryDword(platform::registry::Hive::CurrentUser, lastFeature,
                                              QFileInfo(QStringLiteral(KORVATH_PATH)).fileName())
            .has_value();
    }));
}

} // namespace
