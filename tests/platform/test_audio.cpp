// Muting the box's sound: real playback streams of child processes on a private sound server with
// a null sink, read back through the server's own command-line client.

#include "platform/audio.h"

#include "platform/folders.h"
#include "tests/support/environment.h"
#include "tests/support/sandbox.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>

#include <gtest/gtest.h>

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

// Mute state of every playback stream on the server, by the process id that plays it.
std::optional<std::map<qint64, bool>> muteStates()
{
    QProcess pactl;
    pactl.start(u"pactl"_s, {u"--format=json"_s, u"list"_s, u"sink-inputs"_s});
    if (!pactl.waitForFinished(10000) || pactl.exitCode() != 0)
        return std::nullopt;
    std::map<qint64, bool> states;
    const QJsonArray streams = QJsonDocument::fromJson(pactl.readAllStandardOutput()).array();
    for (const QJsonValue &stream : streams) {
        const QJsonObject object = stream.toObject();
        const qint64 pid
            = object[u"properties"_s][u"application.process.id"_s].toString().toLongLong();
        states[pid] = object[u"mute"_s].toBool();
    }
    return states;
}

// A private PulseAudio server with one null sink in the sandbox; this process and its children
// are pointed at it. Skips the test when no server can start here.
class Muting : public ::testing::Test
{
protected:
    void SetUp() override
    {
        for (const QString &tool : {u"pulseaudio"_s, u"pactl"_s, u"pacat"_s}) {
            if (QStandardPaths::findExecutable(tool).isEmpty())
                GTEST_SKIP() << "needs " << tool.toStdString() << " (scripts/setup installs it)";
        }
        ASSERT_TRUE(m_sandbox.isValid());
        const QString runtime = m_sandbox.path(u"pulse"_s);
        ASSERT_TRUE(QDir().mkpath(runtime));
        QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        const QString socket = runtime + u"/native"_s;
        m_serverAddress
            = std::make_unique<EnvironmentVariable>("PULSE_SERVER", u"unix:"_s + socket);

        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(u"XDG_RUNTIME_DIR"_s, runtime);
        environment.insert(u"PULSE_RUNTIME_PATH"_s, runtime);
        environment.insert(u"PULSE_STATE_PATH"_s, runtime + u"/state"_s);
        m_server.setProcessEnvironment(environment);
        m_server.setProcessChannelMode(QProcess::MergedChannels);
        m_server.start(u"pulseaudio"_s,
                       {u"-n"_s, u"--daemonize=no"_s, u"--exit-idle-time=-1"_s,
                        u"--use-pid-file=no"_s, u"--disable-shm=yes"_s, u"-L"_s,
                        u"module-null-sink"_s, u"-L"_s,
                        u"module-native-protocol-unix socket="_s + socket});
        if (!m_server.waitForStarted())
            GTEST_SKIP() << "the sound server did not start";
        const bool up = waitUntil(
            [&] { return m_server.state() != QProcess::Running || muteStates().has_value(); });
        if (!up || m_server.state() != QProcess::Running) {
            GTEST_SKIP() << "no sound server could start here: "
                         << m_server.readAll().toStdString();
        }
    }

    void TearDown() override
    {
        for (const auto &player : m_players) {
            player->kill();
            player->waitForFinished();
        }
        m_server.terminate();
        if (!m_server.waitForFinished(10000)) {
            m_server.kill();
            m_server.waitForFinished();
        }
    }

    // Starts program playing silence without end; its pid once its stream is on the server.
    qint64 play(const QString &program = u"pacat"_s)
    {
        auto player = std::make_unique<QProcess>();
        player->setStandardInputFile(u"/dev/zero"_s);
        player->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        player->start(program, {u"--raw"_s});
        if (!player->waitForStarted())
            return 0;
        const qint64 pid = player->processId();
        m_players.push_back(std::move(player));
        return waitUntil(
                   [&] { return muteStates().value_or(std::map<qint64, bool> {}).count(pid); })
            ? pid
            : 0;
    }

    testing_support::Sandbox m_sandbox;
    std::unique_ptr<EnvironmentVariable> m_serverAddress;
    QProcess m_server;
    std::vector<std::unique_ptr<QProcess>> m_players;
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

// Another process of this program is one started under the same executable name: here a player
// behind a link named like this test program.
TEST_F(Muting, EveryProcessOfThisProgram)
{
    const QString ours = m_sandbox.path(QFileInfo(platform::folders::executablePath()).fileName());
    ASSERT_TRUE(QFile::link(QStandardPaths::findExecutable(u"pacat"_s), ours));
    const qint64 sibling = play(ours);
    const qint64 stranger = play();
    ASSERT_NE(sibling, 0);
    ASSERT_NE(stranger, 0);
    using States = std::map<qint64, bool>;

    EXPECT_EQ(audio::setProgramMuted(true), 1);
    EXPECT_EQ(muteStates(), (States {{sibling, true}, {stranger, false}}));
    EXPECT_EQ(audio::setProgramMuted(false), 1);
    EXPECT_EQ(muteStates(), (States {{sibling, false}, {stranger, false}}));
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
