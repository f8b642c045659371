#include "tests/support/standin.h"

#include "platform/http.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QJsonDocument>
#include <QProcess>
#include <QSaveFile>
#include <QTimer>
#include <QUrl>

using namespace Qt::StringLiterals;

namespace testing_support {
namespace {

// Limits both the process start and the wait for its port report.
constexpr int kStartTimeoutMs = 20000;
constexpr int kStopTimeoutMs = 5000;
constexpr std::chrono::milliseconds kControlTimeout {10000};
constexpr int kPollMs = 50;

} // namespace

// The shorter constructors delegate to the four-argument one; 0 patch ports and an empty root add
// no switch.
PublisherStandin::PublisherStandin()
    : PublisherStandin(0, QString())
{
}

PublisherStandin::PublisherStandin(int patchPorts)
    : PublisherStandin(patchPorts, QString())
{
}

PublisherStandin::PublisherStandin(int patchPorts, const QString &root)
    : PublisherStandin(patchPorts, root, {})
{
}

PublisherStandin::PublisherStandin(int patchPorts, const QString &root,
                                   const QStringList &arguments)
    : m_process(std::make_unique<QProcess>())
{
    QStringList args = QStringList {u"--port"_s, u"0"_s, u"--stdin-watch"_s} + arguments;
    if (patchPorts > 0)
        args << u"--patch-ports"_s << QString::number(patchPorts);
    if (!root.isEmpty())
        args << u"--root"_s << root;
    // The request log goes to the test's own stderr, where ctest keeps it with the failure.
    m_process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process->start(QStringLiteral(PUBLISHER_STANDIN_PATH), args);
    if (!m_process->waitForStarted(kStartTimeoutMs)) {
        qWarning("publisher-standin did not start: %s", qPrintable(m_process->errorString()));
        return;
    }
    // The deadline starts after the process started, so the whole constructor can take up to twice
    // kStartTimeoutMs.
    const QDeadlineTimer deadline(kStartTimeoutMs);
    while (!deadline.hasExpired() && m_process->state() == QProcess::Running) {
        while (m_process->canReadLine()) {
            // "patch-host <x> <port>" takes its port from the third word, appended in report order
            // so index 1 is the first; "listening 40123" sets m_port to 40123 and stops reading,
            // so patch-host lines after it are not seen.
            const QList<QByteArray> words = m_process->readLine().trimmed().split(' ');
            if (words.size() == 3 && words[0] == "patch-host")
                m_patchPorts.append(words[2].toUShort());
            if (words.size() == 2 && words[0] == "listening") {
                m_port = words[1].toUShort();
                return;
            }
        }
        // Blocks until more output or the deadline; if the process exits, the outer loop ends.
        m_process->waitForReadyRead(static_cast<int>(deadline.remainingTime()));
    }
    // m_port stays 0, so isRunning reports false.
    qWarning("publisher-standin did not report its port");
}

PublisherStandin::~PublisherStandin()
{
    if (m_process->state() == QProcess::NotRunning)
        return;
    m_process->terminate();
    if (!m_process->waitForFinished(kStopTimeoutMs)) {
        m_process->kill();
        m_process->waitForFinished(kStopTimeoutMs);
    }
}

bool PublisherStandin::isRunning() const
{
    return m_port != 0 && m_process->state() == QProcess::Running;
}

quint16 PublisherStandin::patchPort(int index) const
{
    // Indexes from 1: with two patch ports, index 2 gives m_patchPorts[1] and index 3 gives 0.
    return index >= 1 && index <= m_patchPorts.size() ? m_patchPorts[index - 1] : 0;
}

QString PublisherStandin::baseUrl() const
{
    return u"http://127.0.0.1:"_s + QString::number(m_port);
}

QString PublisherStandin::patchUrl(int index) const
{
    return u"http://127.0.0.1:"_s + QString::number(patchPort(index));
}

QString PublisherStandin::writeHostsIni(const QString &path) const
{
    // Five roles point at host and port; cookie gets the bare address and patcherweb the full base
    // URL.
    const QString host = u"127.0.0.1:"_s + QString::number(m_port);
    QString text = u"[hosts]\n"_s;
    for (const QString &role : {u"page"_s, u"web"_s, u"player"_s, u"update"_s, u"statistics"_s})
        text += role + u'=' + host + u'\n';
    text += u"cookie=127.0.0.1\npatcherweb="_s + baseUrl() + u'\n';

    // QSaveFile writes aside and replaces path only on commit, so a failed write leaves no partial
    // file.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return {};
    file.write(text.toUtf8());
    return file.commit() ? path : QString();
}

bool PublisherStandin::loadScenario(const QJsonObject &scenario)
{
    const auto result = platform::http::post(baseUrl() + u"/_control/scenario"_s,
                                             QJsonDocument(scenario).toJson(QJsonDocument::Compact),
                                             {"Content-Type: application/json"}, kControlTimeout);
    if (!result.ok)
        qWarning("publisher-standin refused the scenario: %s", result.body.constData());
    return result.ok;
}

QJsonArray PublisherStandin::received(const QString &kind) const
{
    // kind is percent-encoded, so "a b" is sent as "a%20b".
    const QString address = baseUrl() + u"/_control/received?kind="_s
        + QString::fromLatin1(QUrl::toPercentEncoding(kind));
    // A body that is not a JSON array yields an empty array.
    return QJsonDocument::fromJson(platform::http::downloadText(address).toUtf8()).array();
}

QJsonArray PublisherStandin::waitReceived(const QString &kind, int n, int ms) const
{
    const QDeadlineTimer deadline(ms);
    QJsonArray items = received(kind);
    // received runs at least once even when ms is 0; each round yields 50 ms to the event loop, so
    // work queued in this process keeps running while the test waits.
    while (items.size() < n && !deadline.hasExpired()) {
        QEventLoop loop;
        QTimer::singleShot(kPollMs, &loop, &QEventLoop::quit);
        loop.exec();
        items = received(kind);
    }
    return items;
}

bool PublisherStandin::record(const QString &kind, const QJsonObject &item)
{
    return platform::http::post(baseUrl() + u"/_record/"_s
                                    + QString::fromLatin1(QUrl::toPercentEncoding(kind)),
                                QJsonDocument(item).toJson(QJsonDocument::Compact),
                                {"Content-Type: application/json"}, kControlTimeout)
        .ok;
}

bool PublisherStandin::reset()
{
    // Posts an empty body with no content type.
    return platform::http::post(baseUrl() + u"/_control/reset"_s, QByteArray(), {}, kControlTimeout)
        .ok;
}

} // namespace testing_support
