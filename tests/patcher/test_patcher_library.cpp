// libPatcher.so as a host process loads it: by path with dlopen, every export looked up by its
// plain name, the hall link driven through them.

#include "platform/library.h"
#include "platform/localsocket.h"
#include "standins/hall/hallwire.h"

#include "tests/support/printers.h"
#include "tests/support/sandbox.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSet>

#include <gtest/gtest.h>

#include <chrono>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using standins::hall::Frame;

namespace {

// The seven functions a host calls, plus the PatcherMain entry. The first test requires the
// dynamic table to hold exactly this set; the second looks each one up by name.
constexpr const char *kExports[]
    = {"InitQQHallHelper",   "SendMsg", "SendMsgBuff", "IsConnected", "Disconnect",
       "RemoveEventHandler", "CleanUp", "PatcherMain"};

using InitFunction = int (*)(const char *);
using SendFunction = int (*)(const char *, int, int);
using SendBufferFunction = int (*)(int, const char *);
using QueryFunction = int (*)();
using CleanUpFunction = void (*)();

// An ASSERT failure inside this void helper only returns from the helper, so the calling test
// keeps running after a failed read.
void expectFrame(platform::LocalSocket &hall, Frame kind, const QByteArray &data)
{
    Frame got {};
    QByteArray bytes;
    ASSERT_TRUE(standins::hall::readFrame(hall, &got, &bytes));
    EXPECT_EQ(got, kind);
    EXPECT_EQ(bytes, data);
}

} // namespace

TEST(PatcherLibrary, ExportsOnlyItsSevenFunctionsAndTheEntry)
{
    QProcess nm;
    // --defined-only drops the imports. Only the symbols nm marks "T" (text section) are
    // collected.
    nm.start(u"nm"_s, {u"-D"_s, u"--defined-only"_s, QStringLiteral(PATCHER_LIBRARY_PATH)});
    ASSERT_TRUE(nm.waitForFinished(60000));
    QSet<QString> functions;
    for (const QString &line : QString::fromUtf8(nm.readAllStandardOutput()).split(u'\n')) {
        const QStringList fields = line.split(u' ', Qt::SkipEmptyParts);
        // Lines with any other field count, or another symbol type such as a weak or data symbol,
        // are skipped.
        if (fields.size() == 3 && fields[1] == u"T"_s)
            functions.insert(fields[2]);
    }
    QSet<QString> expected;
    for (const char *name : kExports)
        expected.insert(QString::fromLatin1(name));
    // The check compares sets, so one extra exported function fails it just as one missing
    // function does.
    EXPECT_EQ(functions, expected);
}

TEST(PatcherLibrary, HallLinkThroughTheLoadedModule)
{
    testing_support::Sandbox sandbox;
    ASSERT_TRUE(sandbox.isValid());
    const QString work = sandbox.path(u"work"_s);
    ASSERT_TRUE(QDir().mkpath(work + u"/log"_s));
    ASSERT_TRUE(QDir().mkpath(sandbox.path(u"drive_c"_s)));
    ASSERT_TRUE(
        QFile::copy(QStringLiteral(HALL_LIBRARY_PATH), work + u"/libQQGameProcMsgHelper.so"_s));
    const QString previousFolder = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(work));
    // The listener is bound before init runs, so the hall library's connect has an endpoint to
    // reach. Its path travels through the environment variable.
    platform::LocalListener listener;
    ASSERT_TRUE(listener.listen(sandbox.path(u"hall.sock"_s)));
    qputenv(standins::hall::kSocketVariable, sandbox.path(u"hall.sock"_s).toUtf8());

    // The module stays loaded, as in a host: the hall library it loaded keeps pointers into it.
    platform::Library *library
        = platform::Library::open(QStringLiteral(PATCHER_LIBRARY_PATH)).release();
    ASSERT_TRUE(library);
    for (const char *name : kExports)
        EXPECT_NE(library->symbol(name), nullptr) << name;
    const auto init = library->function<InitFunction>("InitQQHallHelper");
    const auto send = library->function<SendFunction>("SendMsg");
    const auto sendBuffer = library->function<SendBufferFunction>("SendMsgBuff");
    const auto isConnected = library->function<QueryFunction>("IsConnected");
    const auto disconnect = library->function<QueryFunction>("Disconnect");
    const auto removeHandler = library->function<QueryFunction>("RemoveEventHandler");
    const auto cleanUp = library->function<CleanUpFunction>("CleanUp");
    ASSERT_TRUE(init && send && sendBuffer && isConnected && disconnect && removeHandler
                && cleanUp);

    // Before InitQQHallHelper there is no link, and SendMsg answers 0.
    EXPECT_EQ(send("DezoDEziv", 9, 1), 0); // no link yet
    ASSERT_EQ(init("token=abc"), 1);
    // accept waits up to 10 s for the hall library to dial in.
    platform::LocalSocket hall = listener.accept(10s);
    ASSERT_TRUE(hall.isValid());
    // On connecting, the hall first sends an empty Initialise frame, then a Connect frame carrying
    // the init argument unchanged.
    expectFrame(hall, Frame::Initialise, {});
    expectFrame(hall, Frame::Connect, "token=abc");
    EXPECT_EQ(isConnected(), 1);

    // The explicit length of 17 is needed because the literal holds NUL bytes. It is 4 + 4 header
    // bytes, with 09 00 00 00 matching the text length 9, followed by the 9 text bytes.
    const QByteArray exitMessage("\x01\0\0\0\x09\0\0\0DezoDEziv", 17);
    EXPECT_GT(send("DezoDEziv", 9, 1), 0);
    expectFrame(hall, Frame::Message, exitMessage);
    // SendMsgBuff passes an already framed buffer through as the same Message frame and answers 1.
    EXPECT_EQ(sendBuffer(int(exitMessage.size()), exitMessage.constData()), 1);
    expectFrame(hall, Frame::Message, exitMessage);
    // RemoveEventHandler answers 0 and sends no frame; the next frame read is Disconnect.
    EXPECT_EQ(removeHandler(), 0);
    EXPECT_EQ(disconnect(), 0);
    expectFrame(hall, Frame::Disconnect, {});
    cleanUp();
    // After CleanUp, IsConnected reports no link.
    EXPECT_EQ(isConnected(), 0);

    qunsetenv(standins::hall::kSocketVariable);
    QDir::setCurrent(previousFolder);
}
