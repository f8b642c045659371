// Muting the box's sound: real playback streams of child processes on a private sound server with
// a null sink, read back through the server's own command-line client.

#include "platform/audio.h"

#include "platform/folders.h"
#include "tests/support/environment.h"
#include "tests/support/sandbox.h"
#include "tests/support/soundserver.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

using namespace Qt::StringLiterals;
namespace audio = platform::audio;

namespace {

// Guards against hangs only: a fresh sound server and its first streams may take a while.
bool waitUntil(const std::function<bool()> &done)
{
    for (int i = 0; i < 1000 && !done(); ++i)
        QThread::msleep(20);
    return done();
}

std::optional<std::map<qint64, bool>> muteStates()
{
    return testing_support::SoundServer::muteStates();
}

// A private sound server with one null sink in the sandbox; this process and its children are
// pointed at it. Skips the test when no server can start here.
class Muting : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_sandbox.isValid());
        m_server = std::make_unique<testing_support::SoundServer>(m_sandbox.path(u"pulse"_s));
        if (!m_server->failure().isEmpty())
            GTEST_SKIP() << m_server->failure().toStdString();
    }

    void TearDown() override
    {
        for (const auto &player : m_players) {
            player->kill();
            player->waitForFinished();
        }
        for (const qint64 pid : m_detached)
            ::kill(pid_t(pid), SIGKILL);
        m_server.reset();
    }

    // Starts program playing silence without end; its pid once its stream is on the server. A
    // detached player is no child of this process.
    qint64 play(const QString &program = u"pacat"_s, bool detached = false)
    {
        auto player = std::make_unique<QProcess>();
        player->setStandardInputFile(u"/dev/zero"_s);
        player->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        player->setProgram(program);
        player->setArguments({u"--raw"_s});
        qint64 pid = 0;
        if (detached) {
            if (!player->startDetached(&pid))
                return 0;
            m_detached.push_back(pid);
        } else {
            player->start();
            if (!player->waitForStarted())
                return 0;
            pid = player->processId();
            m_players.push_back(std::move(player));
        }
        return waitUntil(
                   [&] { return muteStates().value_or(std::map<qint64, bool> {}).count(pid); })
            ? pid
            : 0;
    }

    testing_support::Sandbox m_sandbox;
    std::unique_ptr<testing_support::SoundServer> m_server;
    std::vector<std::unique_ptr<QProcess>> m_players;
    std::vector<qint64> m_detached;
};

TEST_F(Muting, OnlyTheStreamsOfTheGivenProcesses)
{
    const qint64 first = play();
    const qint64 second = play();
    ASSERT_NE(first, 0);
    ASSERT_NE(second, 0);
    using States = std::map<qint64, bool>;

    EXPECT_EQ(audio::setStreamsMuted(true, {first}), 1);
    EXPECT_EQ(muteStates(), (States {{first, true}, {second, false}}));
    EXPECT_EQ(audio::setStreamsMuted(false, {first}), 1);
    EXPECT_EQ(muteStates(), (States {{first, false}, {second, false}}));

    // The program file's name matches whatever its case; a process id matches nothing here.
    EXPECT_EQ(audio::setStreamsMuted(true, {}, u"PaCat"_s), 2);
    EXPECT_EQ(muteStates(), (States {{first, true}, {second, true}}));
    EXPECT_EQ(audio::setStreamsMuted(false, {}, u"pacat"_s), 2);
    EXPECT_EQ(muteStates(), (States {{first, false}, {second, false}}));
    EXPECT_EQ(audio::setStreamsMuted(true, {}, u"pacat2"_s), 0);
}

// Another process of this program is one started under the same executable name (here a player
// behind a link named like this test program, not started by it), or one that this process
// started, whatever its name (the page engine's helper processes).
TEST_F(Muting, EveryProcessOfThisProgramAndWhatItStarted)
{
    const QString ours = m_sandbox.path(QFileInfo(platform::folders::executablePath()).fileName());
    ASSERT_TRUE(QFile::link(QStandardPaths::findExecutable(u"pacat"_s), ours));
    const qint64 sibling = play(ours, true);
    const qint64 helper = play();
    const qint64 stranger = play(u"pacat"_s, true);
    ASSERT_NE(sibling, 0);
    ASSERT_NE(helper, 0);
    ASSERT_NE(stranger, 0);
    using States = std::map<qint64, bool>;

    EXPECT_EQ(audio::setProgramMuted(true), 2);
    EXPECT_EQ(muteStates(), (States {{sibling, true}, {helper, true}, {stranger, false}}));
    EXPECT_EQ(audio::setProgramMuted(false), 2);
    EXPECT_EQ(muteStates(), (States {{sibling, false}, {helper, false}, {stranger, false}}));
}

TEST(MutingWithoutSoundServer, ChangesNothingAndStartsNoServer)
{
    // Where a sound server of this user would be, and where one started on demand would go.
    testing_support::Sandbox sandbox;
    EnvironmentVariable server("PULSE_SERVER", {}, true);
    EnvironmentVariable runtime("PULSE_RUNTIME_PATH", sandbox.path(u"pulse"_s));
    EnvironmentVariable userRuntime("XDG_RUNTIME_DIR", sandbox.path(u"run"_s));
    EXPECT_EQ(audio::setProgramMuted(true), std::nullopt);
    EXPECT_EQ(audio::setStreamsMuted(false, {1}), std::nullopt);
    EXPECT_FALSE(QFileInfo::exists(sandbox.path(u"pulse/native"_s)));
}

} // namespace
