#pragma once

// Game client windows on the X server for the tests of platform/x11: real programs (the game-client
// stand-in) showing top-level windows with the titles asked for.

#include "platform/x11/windows.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QStringList>
#include <QThread>

#include <functional>
#include <memory>
#include <vector>

namespace testing_support {

// The class the game client's windows have.
inline constexpr char16_t kGameClientClass[] = u"UnityWndClass";

// Guards against hangs only: a first program on a fresh X server may take a while to show.
inline bool waitUntilShown(const std::function<bool()> &done)
{
    for (int i = 0; i < 3000 && !done(); ++i)
        QThread::msleep(20);
    return done();
}

// Game client windows, for the life of the object.
class ClientWindows final
{
public:
    ClientWindows() = default;
    ClientWindows(const ClientWindows &) = delete;
    ClientWindows &operator=(const ClientWindows &) = delete;
    ~ClientWindows()
    {
        for (const auto &process : m_processes) {
            process->kill();
            process->waitForFinished();
        }
    }

    // A client window titled title (the client's arguments as given); 0 when none came.
    platform::x11::WindowId open(const QString &title, const QStringList &arguments = {})
    {
        using namespace Qt::StringLiterals;
        // Under load a client now and then fails to reach the server and ends at once; it is
        // started again.
        for (int attempt = 0; attempt < 3; ++attempt) {
            auto process = std::make_unique<QProcess>();
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            environment.insert(u"KORVATH_GAMECLIENT_TITLE"_s, title);
            environment.insert(
                u"KORVATH_GAMECLIENT_RECORD"_s,
                QDir::tempPath()
                    + u"/x11-client-%1-%2.json"_s.arg(QCoreApplication::applicationPid())
                          .arg(m_processes.size()));
            process->setProcessEnvironment(environment);
            process->setProcessChannelMode(QProcess::ForwardedChannels);
            process->start(QStringLiteral(GAMECLIENT_PATH), arguments);
            if (!process->waitForStarted())
                return 0;
            platform::x11::WindowId id = 0;
            bool ended = false;
            waitUntilShown([&] {
                id = platform::x11::findTopLevelWindow(title, QString::fromUtf16(kGameClientClass));
                ended = id == 0 && process->waitForFinished(1);
                return id != 0 || ended;
            });
            m_processes.push_back(std::move(process));
            if (!ended)
                return id;
        }
        return 0;
    }

private:
    std::vector<std::unique_ptr<QProcess>> m_processes;
};

} // namespace testing_support
