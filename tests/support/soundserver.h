#pragma once

// A private PulseAudio server with one null sink under a folder of the caller's; this process and
// the children it starts afterwards are pointed at it (PULSE_SERVER).

#include "tests/support/environment.h"

#include <QProcess>
#include <QString>

#include <map>
#include <memory>
#include <optional>

namespace testing_support {

class SoundServer final
{
public:
    // Starts the server with its sockets and state under folder.
    explicit SoundServer(const QString &folder);
    ~SoundServer();
    SoundServer(const SoundServer &) = delete;
    SoundServer &operator=(const SoundServer &) = delete;

    // Empty when the server runs; otherwise why it does not (the caller skips its test).
    QString failure() const { return m_failure; }

    // Mute state of every playback stream on the server, by the process id that plays it.
    static std::optional<std::map<qint64, bool>> muteStates();

private:
    std::unique_ptr<EnvironmentVariable> m_address;
    QProcess m_server;
    QString m_failure;
};

} // namespace testing_support
