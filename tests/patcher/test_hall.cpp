/*
 * Loads a helper library copied from HALL_LIBRARY_PATH, which connects to a socket this test
 * listens on, and checks the frames it sends and the log lines the exports write. SetUp makes a
 * folder three levels down current and passes the socket path through an environment variable.
 * connectHall() places the library, calls Init and consumes the Initialise and Connect frames, and
 * later expectFrame checks then follow the frame order. CleanUp() runs both before and after each
 * test. The last test starts game client windows and checks that a bring-to-front message focuses
 * the one with the game's title.
 */
#include "patcher/hallexports.h"
#include "patcher/hallinterface.h"
#include "patcher/patchtexts.h"
#include "platform/localsocket.h"
#include "standins/hall/hallwire.h"

#include "tests/patcher/archives.h"
#include "tests/support/printers.h"
#include "tests/support/sandbox.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>
#include <QtEndian>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using namespace testing_support;
using standins::hall::Frame;

namespace {

constexpr char kLibraryName[] = "libQQGameProcMsgHelper.so";

// Polls every 20 ms up to 500 times, about 10 s, then asks once more so the result reflects the
// final state.
bool waitUntil(const std::function<bool()> &done)
{
    for (int i = 0; i < 500 && !done(); ++i)
        QThread::msleep(20);
    return done();
}

// A message is a little-endian type, a little-endian payload length, then the payload; type 1 with
// 9 bytes gives 01 00 00 00 09 00 00 00 and the bytes, 17 in all.
QByteArray hallMessage(quint32 type, const QByteArray &payload)
{
    QByteArray message(8, '\0');
    qToLittleEndian<quint32>(type, message.data());
    qToLittleEndian<quint32>(quint32(payload.size()), message.data() + 4);
    return message + payload;
}

// A missing or empty file gives an empty list, and blank lines are dropped.
QStringList lines(const QString &path)
{
    const QByteArray text = readFile(path);
    return text.isEmpty() ? QStringList()
                          : QString::fromUtf8(text).split(u'\n', Qt::SkipEmptyParts);
}

// Plays the hall: the stand-in library connects to this test's socket. The test process works in
// a folder three levels down, so the library can be put in ".", ".." or "../..".
class HallTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_sandbox.isValid());
        // CleanUp also runs first, so a test that stopped halfway earlier leaves nothing connected
        // for this one.
        CleanUp(); // the exports' state is process-wide
        m_previousFolder = QDir::currentPath();
        m_work = m_sandbox.path(u"a/b/c"_s);
        ASSERT_TRUE(QDir().mkpath(m_work + u"/log"_s));
        ASSERT_TRUE(QDir().mkpath(m_sandbox.path(u"drive_c"_s)));
        // The send log is written under this folder, and the library search order works from it.
        ASSERT_TRUE(QDir::setCurrent(m_work));
        const QString socket = m_sandbox.path(u"hall.sock"_s);
        ASSERT_TRUE(m_listener.listen(socket));
        qputenv(standins::hall::kSocketVariable, socket.toUtf8());
    }
    void TearDown() override
    {
        CleanUp();
        QDir::setCurrent(m_previousFolder);
        qunsetenv(standins::hall::kSocketVariable);
    }

    QString libraryIn(const QString &folder) const
    {
        // cleanPath turns a/b/c/.. into a/b, so the copy lands in the folder named.
        return QDir::cleanPath(m_work + u'/' + folder) + u'/' + QString::fromLatin1(kLibraryName);
    }
    void placeLibrary(const QString &folder)
    {
        ASSERT_TRUE(QFile::copy(QStringLiteral(HALL_LIBRARY_PATH), libraryIn(folder)));
    }
    // Init with the library in the current folder, and the hall's end of the link.
    void connectHall()
    {
        placeLibrary(u"."_s);
        // Init returns 1 once the library is loaded and connected, and accept then takes that
        // connection.
        ASSERT_EQ(InitQQHallHelper("token=abc"), 1);
        m_hall = m_listener.accept(10s);
        ASSERT_TRUE(m_hall.isValid());
        // The library sends Initialise with no data, then Connect carrying the string given to
        // Init.
        expectFrame(Frame::Initialise, {});
        expectFrame(Frame::Connect, "token=abc");
    }
    void expectFrame(Frame kind, const QByteArray &data)
    {
        // Each call reads exactly one frame, so frames must be expected in the order they were
        // sent.
        Frame got {};
        QByteArray bytes;
        ASSERT_TRUE(standins::hall::readFrame(m_hall, &got, &bytes));
        EXPECT_EQ(got, kind);
        EXPECT_EQ(bytes, data);
    }
    QStringList hallLog() const { return lines(m_sandbox.path(u"drive_c/patcherinfo.log"_s)); }
    QStringList sendLog() const { return lines(m_work + u"/log/patcherinfo.log"_s); }

    Sandbox m_sandbox;
    QString m_previousFolder;
    QString m_work;
    platform::LocalListener m_listener;
    platform::LocalSocket m_hall;
};

TEST_F(HallTest, ExportsDoNothingBeforeInitAndAfterCleanUp)
{
    const QByteArray message = hallMessage(1, "DezoDEziv");
    const auto expectIdle = [&] {
        // Before Init and after CleanUp, every export returns 0 and writes nothing.
        EXPECT_EQ(SendMsg("DezoDEziv", 9, 1), 0);
        EXPECT_EQ(SendMsgBuff(int(message.size()), message.constData()), 0);
        EXPECT_EQ(IsConnected(), 0);
        EXPECT_EQ(Disconnect(), 0);
        EXPECT_EQ(RemoveEventHandler(), 0);
        CleanUp();
    };

    expectIdle();
    EXPECT_FALSE(QFileInfo::exists(m_sandbox.path(u"drive_c/patcherinfo.log"_s)));
    EXPECT_FALSE(QFileInfo::exists(m_work + u"/log/patcherinfo.log"_s));

    connectHall();
    CleanUp();
    // These lines come from a real connection, and the calls after CleanUp must add nothing to
    // them.
    const QStringList logged = hallLog();
    expectIdle();
    EXPECT_EQ(hallLog(), logged);
    EXPECT_TRUE(sendLog().isEmpty());
}

TEST_F(HallTest, InitLoadsTheFirstLibraryOfTheSearchOrder)
{
    // The empty string stands for no library anywhere, which must make Init return 0 and log
    // LoadLibFailed.
    for (const QString &folder : {u"."_s, u".."_s, u"../.."_s, QString()}) {
        SCOPED_TRACE(folder.toStdString());
        QFile::remove(m_sandbox.path(u"drive_c/patcherinfo.log"_s));
        // Every copy is removed first so that only the one placed in this round can be found.
        for (const QString &other : {u"."_s, u".."_s, u"../.."_s})
            QFile::remove(libraryIn(other));
        if (folder.isEmpty()) {
            EXPECT_EQ(InitQQHallHelper("token=abc"), 0);
            EXPECT_EQ(hallLog(), QStringList {u"LoadLibFailed"_s});
            continue;
        }
        placeLibrary(folder);

        EXPECT_EQ(InitQQHallHelper("token=abc"), 1);
        EXPECT_EQ(hallLog(), (QStringList {u"token=abc"_s, u"OnConnectSucc"_s, u"1"_s}));
        m_hall = m_listener.accept(10s);
        ASSERT_TRUE(m_hall.isValid());
        expectFrame(Frame::Initialise, {});
        expectFrame(Frame::Connect, "token=abc");
    }
}

TEST_F(HallTest, MessagesReachTheHallFramedAndCut)
{
    connectHall();
    EXPECT_EQ(IsConnected(), 1);

    // The exit routine's message: 17 bytes, type 1, length 9, the letters.
    const QByteArray exitMessage("\x01\0\0\0\x09\0\0\0DezoDEziv", 17);
    EXPECT_GT(SendMsg("DezoDEziv", 9, 1), 0);
    expectFrame(Frame::Message, exitMessage);
    EXPECT_EQ(sendLog(), QStringList {u"Send Msg Success!"_s});

    // A payload over the limit is cut to it, and the length says so.
    const QByteArray big = sampleBytes(70000, 3);
    EXPECT_GT(SendMsg(big.constData(), int(big.size()), 3), 0);
    expectFrame(Frame::Message, hallMessage(3, big.left(65536)));

    // A complete message goes as it is; the result is the length of the client's result, "0".
    EXPECT_EQ(SendMsgBuff(int(exitMessage.size()), exitMessage.constData()), 1);
    expectFrame(Frame::Message, exitMessage);

    EXPECT_EQ(RemoveEventHandler(), 0);
    // A second removal finds nothing registered and returns nonzero.
    EXPECT_NE(RemoveEventHandler(), 0); // no longer registered

    EXPECT_EQ(Disconnect(), 0);
    expectFrame(Frame::Disconnect, {});
    EXPECT_EQ(IsConnected(), 0);
    // After Disconnect, sending returns 0 again.
    EXPECT_EQ(SendMsg("DezoDEziv", 9, 1), 0);
}

TEST_F(HallTest, MessagesWithoutAWholeHeaderAreDropped)
{
    connectHall();
    const QByteArray bringToFront = hallMessage(patcher::hall::kTypeBringToFront, {});
    // Sizes 0, 3, 4 and 7 all fall short of the 8-byte header, so none of them names a type.
    for (const qsizetype size : {0, 3, 4, 7}) {
        const QByteArray cut = bringToFront.left(size);
        ASSERT_TRUE(standins::hall::writeFrame(m_hall, Frame::Deliver, cut.constData(),
                                               quint32(cut.size())));
    }
    // Messages are handled in order: once the last one is logged, the short ones were seen.
    const QByteArray last = hallMessage(7, "payload");
    ASSERT_TRUE(
        standins::hall::writeFrame(m_hall, Frame::Deliver, last.constData(), quint32(last.size())));
    ASSERT_TRUE(waitUntil([&] { return hallLog().contains(u"OnReceiveMsg:7"_s); }));
    EXPECT_EQ(hallLog().filter(u"OnReceiveMsg"_s), QStringList {u"OnReceiveMsg:7"_s});
}

// Owns the game client processes a test starts and kills each of them when it goes out of scope.
class GameWindows final
{
public:
    ~GameWindows()
    {
        for (const auto &process : m_processes) {
            process->kill();
            process->waitForFinished();
        }
    }
    bool open(const QString &title)
    {
        // Under load a client now and then fails to reach the server and ends at once; it is
        // started again.
        for (int attempt = 0; attempt < 3; ++attempt) {
            auto process = std::make_unique<QProcess>();
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            environment.insert(u"KORVATH_GAMECLIENT_TITLE"_s, title);
            // Each client gets its own record file, numbered by how many clients were started
            // before it.
            environment.insert(u"KORVATH_GAMECLIENT_RECORD"_s,
                               QDir::tempPath() + u"/gameclient-%1.json"_s.arg(m_processes.size()));
            process->setProcessEnvironment(environment);
            process->start(QStringLiteral(GAMECLIENT_PATH), {});
            if (!process->waitForStarted())
                return false;
            QProcess *started = process.get();
            m_processes.push_back(std::move(process));
            bool shown = false;
            bool ended = false;
            // Waits until a window with the title exists or the process has ended; an ended client
            // leads to another attempt, up to three in all.
            waitUntil([&] {
                shown = !xdotool({u"search"_s, u"--name"_s, title}).isEmpty();
                ended = !shown && started->waitForFinished(1);
                return shown || ended;
            });
            // If the client did not end, shown tells whether the window appeared before the wait
            // ran out.
            if (!ended)
                return shown;
        }
        return false;
    }
    // The test's own window tool, found before a test hides it from the patcher.
    static QString xdotool(const QStringList &arguments)
    {
        // The tool is looked up once and kept, before the test empties PATH, so later calls still
        // find it.
        static const QString tool = QStandardPaths::findExecutable(u"xdotool"_s);
        QProcess process;
        process.start(tool, arguments);
        process.waitForFinished(5000);
        return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
    }

private:
    std::vector<std::unique_ptr<QProcess>> m_processes;
};

TEST_F(HallTest, ReceivedMessagesAreLoggedAndType4BringsTheGameForward)
{
    connectHall();
    const auto deliver = [&](quint32 type) {
        const QByteArray message = hallMessage(type, "payload");
        ASSERT_TRUE(standins::hall::writeFrame(m_hall, Frame::Deliver, message.constData(),
                                               quint32(message.size())));
    };
    deliver(7);
    EXPECT_TRUE(waitUntil([&] { return hallLog().contains(u"OnReceiveMsg:7"_s); }));

    // Without a display or the window tool, only the logging check above is made.
    if (qEnvironmentVariableIsEmpty("DISPLAY")
        || QStandardPaths::findExecutable(u"xdotool"_s).isEmpty())
        GTEST_SKIP() << "no X display or no xdotool";
    const QString gameTitle = QString::fromUtf8(patcher::texts::kDisplayTitle) + u" 1.0.5"_s;
    GameWindows windows;
    ASSERT_TRUE(windows.open(gameTitle));
    ASSERT_TRUE(windows.open(u"Another game"_s));
    const QString other = GameWindows::xdotool({u"search"_s, u"--name"_s, u"Another game"_s});
    // Focus moves to the other window first so that bringing the game forward can be observed.
    GameWindows::xdotool({u"windowfocus"_s, u"--sync"_s, other});
    const auto focusedTitle = [] {
        return GameWindows::xdotool({u"getwindowfocus"_s, u"getwindowname"_s});
    };
    ASSERT_EQ(focusedTitle(), u"Another game"_s);

    // The patcher raises the window itself: no outside program is there to do it.
    const QByteArray path = qgetenv("PATH");
    const QString noPrograms = m_sandbox.path(u"no-programs"_s);
    ASSERT_TRUE(QDir().mkpath(noPrograms));
    // PATH points at an empty folder while the message is handled, so the patcher cannot start any
    // program to raise the window.
    qputenv("PATH", noPrograms.toUtf8());
    deliver(patcher::hall::kTypeBringToFront);
    const bool broughtForward = waitUntil([&] { return focusedTitle() == gameTitle; });
    // PATH is restored right after the wait, before any check can report.
    qputenv("PATH", path);

    EXPECT_TRUE(broughtForward) << focusedTitle().toStdString();
    EXPECT_TRUE(hallLog().contains(u"OnReceiveMsg:4"_s));
    // The game's title also appears in the hall log.
    EXPECT_TRUE(hallLog().contains(gameTitle));
}

} // namespace
