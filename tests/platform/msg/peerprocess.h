/*
 * Starts the bus_peer helper in its "window" mode and reads back the handles it prints, so a test
 * can address that process's windows. The constructor blocks until the "registered" line has been
 * read, or until 10 s pass with no output; started() then tells whether a window handle arrived.
 * hwnd(), child() and registered() stay 0 for any line the peer never printed. The destructor
 * kills a peer that is still running, so a test need not send it WM_CLOSE.
 */
#pragma once

#include "platform/msg/msg.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <memory>

namespace testing_support {

// A bus_peer "window" process: started, its handles read from its first lines.
class PeerProcess final
{
public:
    // extraArgs follow "window"; environment adds NAME=value entries to ours.
    explicit PeerProcess(const QStringList &extraArgs = {}, const QStringList &environment = {})
    {
        m_process.setProgram(QStringLiteral(BUS_PEER_PATH));
        m_process.setArguments(QStringList {QStringLiteral("window")} + extraArgs);
        // Each entry is split at its first '=': the name is the text before it and the value is
        // everything after, so a value may itself contain '='. The process environment is replaced
        // only when extra entries are given.
        if (!environment.isEmpty()) {
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            for (const QString &entry : environment)
                env.insert(entry.section(u'=', 0, 0), entry.section(u'=', 1));
            m_process.setProcessEnvironment(env);
        }
        // With PEER_STDERR set, the peer's diagnostics go to our stderr; otherwise they stay in a
        // separate channel that is never read, and only stdout is parsed.
        m_process.setProcessChannelMode(qEnvironmentVariableIsSet("PEER_STDERR")
                                            ? QProcess::ForwardedErrorChannel
                                            : QProcess::SeparateChannels);
        m_process.start();
        if (!m_process.waitForStarted(10000))
            return;
        // The loop stops once registered is nonzero, since that is the last of the three lines the
        // peer prints. It also stops after 10 s without output or when the process ends.
        while (m_registered == 0 && m_process.waitForReadyRead(10000)) {
            while (m_process.canReadLine()) {
                const QList<QByteArray> parts = m_process.readLine().trimmed().split(' ');
                // Any line that is not exactly a key and one value is ignored.
                if (parts.size() != 2)
                    continue;
                if (parts[0] == "hwnd")
                    m_hwnd = parts[1].toLongLong();
                else if (parts[0] == "child")
                    m_child = parts[1].toLongLong();
                else if (parts[0] == "registered")
                    m_registered = parts[1].toUInt();
            }
        }
    }
    ~PeerProcess()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }

    // Only the top-level handle counts here, so child() or registered() can still be 0 when this
    // is true.
    bool started() const { return m_hwnd != 0; }
    platform::Hwnd hwnd() const { return m_hwnd; }
    platform::Hwnd child() const { return m_child; }
    platform::UINT registered() const { return m_registered; }
    qint64 pid() const { return m_process.processId(); }
    QProcess &process() { return m_process; }

private:
    QProcess m_process;
    platform::Hwnd m_hwnd = 0;
    platform::Hwnd m_child = 0;
    platform::UINT m_registered = 0;
};

} // namespace testing_support
