#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>

class QProcess;

namespace testing_support {

// Runs publisher-standin on free ports of 127.0.0.1 for the life of the object. Control calls are
// synchronous HTTP requests to the stand-in's control API (standins/publisher/README.md).
class PublisherStandin final
{
public:
    // Starts the stand-in and waits until it listens.
    PublisherStandin();
    // With patchPorts extra listeners that play patch hosts 1, 2, ...
    explicit PublisherStandin(int patchPorts);
    // root: the stand-in's folder of pages/, archives/ and static files.
    PublisherStandin(int patchPorts, const QString &root);
    // With more switches (e.g. "--demo").
    PublisherStandin(int patchPorts, const QString &root, const QStringList &arguments);
    // Stops it (SIGTERM, then kill).
    ~PublisherStandin();
    PublisherStandin(const PublisherStandin &) = delete;
    PublisherStandin &operator=(const PublisherStandin &) = delete;

    bool isRunning() const;
    quint16 port() const { return m_port; }
    // Patch host index (1, 2, ...); 0 when not started with that many patch ports.
    quint16 patchPort(int index) const;
    // "http://127.0.0.1:<port>"
    QString baseUrl() const;
    // "http://127.0.0.1:<patch port>"
    QString patchUrl(int index) const;

    // Writes a hosts.ini whose [hosts] section points every role at this stand-in; returns path,
    // or an empty text when it cannot be written. Tests then set KORVATH_HOSTS to it.
    QString writeHostsIni(const QString &path) const;
    // Replaces the scenario; false when the stand-in refuses it (it says why on stderr).
    bool loadScenario(const QJsonObject &scenario);
    // What arrived of kind ("statistics", "requests", "reports", "patch", "patchpage",
    // "progress", "records" or any /_record/<kind>), in arrival order.
    QJsonArray received(const QString &kind) const;
    // Waits, running the Qt event loop, until at least n items of kind arrived or ms passed;
    // returns what arrived.
    QJsonArray waitReceived(const QString &kind, int n, int ms = 20000) const;
    // Keeps item under kind, as a page's POST /_record/<kind> would: a test's signal to a page
    // that polls for it.
    bool record(const QString &kind, const QJsonObject &item = {});
    // Clears what was received and the scenario.
    bool reset();

private:
    std::unique_ptr<QProcess> m_process;
    quint16 m_port = 0;
    QList<quint16> m_patchPorts;
};

} // namespace testing_support
