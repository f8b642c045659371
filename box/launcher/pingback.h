#pragma once

#include "box/core/threadbase.h"

#include <QByteArray>
#include <QString>

namespace app {
class BoxSettings;
}

namespace launcher {

// What an event document tells about the box besides the event itself.
struct PingbackContext
{
    QString channel;
    QString appId;
    QString language;
    QString version;
    QString gameId;
};

// The event document (with "params" when params is not empty), all of it in lower case.
QString pingbackDocument(const PingbackContext &context, const QString &uuid, const QString &event,
                         const QString &params);

// The statistics machine id, computed once per process.
QString machineUuid();

// One statistics event: an HTTP POST of its document to the collector. Every failure is silent.
class pingback final : public base::thread_base
{
public:
    // The document is built here, on the caller's thread, from the settings as they stand.
    pingback(app::BoxSettings &settings, const QString &event, const QString &params,
             bool synchronous);
    ~pingback() override;

    // Posts the document; true when the collector answered without an error status.
    bool Send();

    QString event() const { return m_event; }
    bool synchronous() const { return m_synchronous; }
    QByteArray body() const { return m_body; }
    // "http://" + collector host + ":" + port + path.
    QString collectorAddress() const;

protected:
    void Run() override;

private:
    QString m_host;
    QString m_path;
    int m_port = 80;
    QString m_event;
    QString m_params;
    QString m_uuid;
    bool m_synchronous = true;
    QByteArray m_body;
};

// Sends one event: on the calling thread when synchronous, else on a thread of its own that
// deletes the event when done.
void SendPingback(app::BoxSettings &settings, bool synchronous, const QString &event,
                  const QString &params);
// The same with the settings of the process.
void SendPingback(bool synchronous, const QString &event, const QString &params);

// Gives events still on their way (and any other self-deleting worker) up to ms to finish, at
// process end; true when none is left.
bool WaitForPendingPingbacks(int ms);

} // namespace launcher
