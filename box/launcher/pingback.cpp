/*
 * Builds one statistics event as hand-assembled JSON text and posts it over HTTP/1.0 to the
 * collector host from the configuration. The constructor does all the building on the caller's
 * thread: it splits an optional port off the host, fills the document from the settings and passes
 * it through platform::text::toAnsi. Send only posts the finished body. SendPingback either posts
 * at once or starts the event as a self-deleting worker whose Run calls Send, and
 * WaitForPendingPingbacks lets process end wait for those workers.
 */
#include "box/launcher/pingback.h"

#include "box/core/appcontext.h"
#include "box/core/boxsettings.h"
#include "box/core/publisherhosts.h"
#include "box/core/webaddresses.h"
#include "platform/http.h"
#include "platform/sysinfo.h"
#include "platform/text.h"

#include <QLoggingCategory>

#include <chrono>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace launcher {
namespace {

Q_LOGGING_CATEGORY(lcPingback, "korvath.launcher", QtInfoMsg)

constexpr int kCollectorPort = 80;
// Long enough for a slow collector, short enough that a one-shot run never hangs on a dead one.
constexpr auto kSendTimeout = 5000ms;

// Event names come from pages and the command line: a quote or a control character in them must
// not break the document or add members to it.
QString jsonText(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        if (c == u'"' || c == u'\\') {
            out += u'\\';
            out += c;
        } else if (c.unicode() < 0x20) {
            out += u"\\u00"_s + QString::number(c.unicode(), 16).rightJustified(2, u'0');
        } else {
            out += c;
        }
    }
    return out;
}

} // namespace

QString pingbackDocument(const PingbackContext &context, const QString &uuid, const QString &event,
                         const QString &params)
{
    const QString status = u"{\"lg\":\""_s + jsonText(context.language) + u"\",\"version\":\""_s
        + jsonText(context.version) + u"\",\"gameid\":\""_s + jsonText(context.gameId) + u"\"}"_s;
    // appId and params go in without quotes or escaping, so each must already be a valid JSON
    // value.
    const QString head = u"{\"channel\":\""_s + jsonText(context.channel) + u"\",\"appid\":"_s
        + context.appId + u",\"uuid\":\""_s + jsonText(uuid) + u'"';
    QString document;
    // The two layouts differ in key order: with params, "event" follows "uuid" and "params" comes
    // last; without params, "event" is the final member.
    if (!params.isEmpty()) {
        document = head + u",\"event\":\""_s + jsonText(event) + u"\",\"locale\":\""_s
            + jsonText(context.language) + u"\",\"version\":\""_s + jsonText(context.version)
            + u"\",\"status\":"_s + status + u",\"params\":"_s + params + u'}';
    } else {
        document = head + u",\"locale\":\""_s + jsonText(context.language) + u"\",\"version\":\""_s
            + jsonText(context.version) + u"\",\"status\":"_s + status + u",\"event\":\""_s
            + jsonText(event) + u"\"}"_s;
    }
    // Lower-cases the whole text, keys and values alike, so an event "Launch" reaches the
    // collector as "launch".
    return document.toLower();
}

QString machineUuid()
{
    // A function-local static, so the machine id is read once, on the first call from any thread.
    static const QString uuid = platform::sysinfo::machineId();
    return uuid;
}

pingback::pingback(app::BoxSettings &settings, const QString &event, const QString &params,
                   bool synchronous)
    : m_path(app::web::kCollectorPath.toString())
    , m_port(kCollectorPort)
    , m_event(event)
    , m_params(params)
    , m_uuid(machineUuid())
    , m_synchronous(synchronous)
{
    // The collector is host[:port]; the port is 80 unless the configuration names another.
    const QString collector = app::statisticsHost();
    // For "host:8080" this gives host "host" and port 8080. With no colon, a leading colon, a
    // non-number or a port outside 1..65535, the whole text stays the host and the port stays 80.
    const qsizetype colon = collector.lastIndexOf(u':');
    bool portOk = false;
    const int port = colon > 0 ? collector.sliced(colon + 1).toInt(&portOk) : 0;
    if (portOk && port > 0 && port < 65536) {
        m_host = collector.first(colon);
        m_port = port;
    } else {
        m_host = collector;
    }
    const PingbackContext context {settings.channel(), settings.appId(), settings.language(),
                                   platform::sysinfo::boxVersion(), settings.gameId()};
    m_body = platform::text::toAnsi(pingbackDocument(context, m_uuid, m_event, m_params));
}

pingback::~pingback()
{
    Terminate();
}

QString pingback::collectorAddress() const
{
    return u"http://"_s + m_host + u':' + QString::number(m_port) + m_path;
}

bool pingback::Send()
{
    // With no host in the configuration nothing is posted, and the event counts as not delivered.
    if (m_host.isEmpty())
        return false;
    const auto result = platform::http::post(collectorAddress(), m_body,
                                             {QByteArrayLiteral("Content-Type:  application/json"),
                                              QByteArrayLiteral("User-Agent: VlmOpen")},
                                             kSendTimeout, platform::http::HttpVersion::Http10);
    if (!result.ok)
        qCDebug(lcPingback) << "event not delivered:" << m_event << result.status;
    return result.ok;
}

void pingback::Run()
{
    Send();
}

void SendPingback(app::BoxSettings &settings, bool synchronous, const QString &event,
                  const QString &params)
{
    auto item = std::make_unique<pingback>(settings, event, params, synchronous);
    if (synchronous) {
        item->Send();
        return;
    }
    // If the thread cannot start, item still owns the event and frees it on return. Otherwise
    // ownership passes to the running worker.
    if (item->Start(true))
        item.release(); // deletes itself when sent
}

void SendPingback(bool synchronous, const QString &event, const QString &params)
{
    SendPingback(app::AppContext::instance().settings(), synchronous, event, params);
}

bool WaitForPendingPingbacks(int ms)
{
    return base::thread_base::WaitForDetached(ms);
}

} // namespace launcher
