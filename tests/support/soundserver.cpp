/*
 * Starts a private PulseAudio server as a child process and points this process at it through
 * PULSE_SERVER for the object's life. muteStates asks whichever server PULSE_SERVER names, by
 * running pactl, for each playback stream's mute flag keyed by process id. The constructor checks
 * the tools, prepares the folder, launches the server with a null sink and a unix socket in that
 * folder, then uses muteStates as a readiness probe. Each failing step leaves a reason in
 * m_failure and returns early; the destructor stops whatever process did start.
 */
#include "tests/support/soundserver.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>
#include <QThread>

using namespace Qt::StringLiterals;

namespace testing_support {

// Returns nullopt when pactl does not finish within 10 s or exits nonzero, which the constructor
// reads as a server that does not answer yet.
std::optional<std::map<qint64, bool>> SoundServer::muteStates()
{
    QProcess pactl;
    pactl.start(u"pactl"_s, {u"--format=json"_s, u"list"_s, u"sink-inputs"_s});
    if (!pactl.waitForFinished(10000) || pactl.exitCode() != 0)
        return std::nullopt;
    std::map<qint64, bool> states;
    const QJsonArray streams = QJsonDocument::fromJson(pactl.readAllStandardOutput()).array();
    for (const QJsonValue &stream : streams) {
        const QJsonObject object = stream.toObject();
        // The process id arrives as a string property; a missing or non-numeric one converts to 0.
        const qint64 pid
            = object[u"properties"_s][u"application.process.id"_s].toString().toLongLong();
        // When one process plays several streams, the last one listed decides its entry.
        states[pid] = object[u"mute"_s].toBool();
    }
    return states;
}

SoundServer::SoundServer(const QString &folder)
{
    // Checked up front so a missing tool gives a plain reason rather than a failed start.
    for (const QString &tool : {u"pulseaudio"_s, u"pactl"_s, u"pacat"_s}) {
        if (QStandardPaths::findExecutable(tool).isEmpty()) {
            m_failure = u"needs "_s + tool + u" (scripts/setup installs it)"_s;
            return;
        }
    }
    if (!QDir().mkpath(folder)) {
        m_failure = u"cannot make "_s + folder;
        return;
    }
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QString socket = folder + u"/native"_s;
    // Set before the probes below, since their pactl inherits this process's environment.
    m_address = std::make_unique<EnvironmentVariable>("PULSE_SERVER", u"unix:"_s + socket);

    // Runtime files and state stay under folder, apart from the user's own.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"XDG_RUNTIME_DIR"_s, folder);
    environment.insert(u"PULSE_RUNTIME_PATH"_s, folder);
    environment.insert(u"PULSE_STATE_PATH"_s, folder + u"/state"_s);
    m_server.setProcessEnvironment(environment);
    m_server.setProcessChannelMode(QProcess::MergedChannels);
    // With -n only the two -L modules load: the null sink and the native protocol on the socket;
    // an idle time of -1 keeps the server up with no clients.
    m_server.start(u"pulseaudio"_s,
                   {u"-n"_s, u"--daemonize=no"_s, u"--exit-idle-time=-1"_s, u"--use-pid-file=no"_s,
                    u"--disable-shm=yes"_s, u"-L"_s, u"module-null-sink"_s, u"-L"_s,
                    u"module-native-protocol-unix socket="_s + socket});
    if (!m_server.waitForStarted()) {
        m_failure = u"the sound server did not start"_s;
        return;
    }
    // A fresh server takes a moment before it answers; this only guards against a hang.
    for (int i = 0; i < 500; ++i) {
        if (m_server.state() != QProcess::Running || muteStates().has_value())
            break;
        QThread::msleep(20);
    }
    // The server's merged output becomes the reason the caller skips with.
    if (m_server.state() != QProcess::Running || !muteStates().has_value())
        m_failure = u"no sound server could start here: "_s + QString::fromUtf8(m_server.readAll());
}

SoundServer::~SoundServer()
{
    // Nothing to stop when the constructor failed before starting the server.
    if (m_server.state() == QProcess::NotRunning)
        return;
    m_server.terminate();
    // Ten seconds after SIGTERM, then kill, so a hung server cannot outlive the test.
    if (!m_server.waitForFinished(10000)) {
        m_server.kill();
        m_server.waitForFinished();
    }
}

} // namespace testing_support
