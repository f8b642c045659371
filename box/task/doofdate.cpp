#include "box/task/doofdate.h"

#include "box/task/taskmessage.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcStore)

using namespace Qt::StringLiterals;

namespace json {

doofdate::doofdate(platform::Hwnd mainWindow, const QString &folder, const QString &boxVersion)
    : m_mainWindow(mainWindow)
    , m_store(folder, boxVersion)
{
    m_sink = [this](platform::Hwnd target, const QString &text) {
        base::SendTaskCommand(target, m_mainWindow, kTaskStoreAnswer, text);
    };
}

doofdate::~doofdate()
{
    stop();
}

void doofdate::setStatisticsHook(std::function<void(const QString &, const QString &)> hook)
{
    m_store.setStatisticsHook(std::move(hook));
}

void doofdate::queueRequest(const QString &request)
{
    {
        std::lock_guard lock(m_requestLock);
        m_requests.push_back(request);
    }
    m_queue.post(kStoreQueueGrew, 0, 0);
}

bool doofdate::stop(int ms)
{
    m_queue.post(platform::kWmDestroy, 0, 0);
    return Terminate(ms);
}

QString doofdate::requestText(platform::Hwnd asker, platform::UINT code, const QString &text)
{
    QJsonObject o;
    if (asker != 0)
        o.insert(u"hwnd"_s, double(asker));
    o.insert(u"message"_s, double(code));
    o.insert(u"res_str"_s, u' ' + text);
    return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
}

void doofdate::Run()
{
    m_store.load();
    m_store.convertUnversioned();
    platform::ThreadMessage msg;
    while (!StopRequested()) {
        m_queue.getMessage(&msg);
        if (msg.msg == platform::kWmDestroy || msg.msg == platform::kWmQuit)
            return;
        if (msg.msg == kStoreQueueGrew && !handleQueued())
            return;
    }
}

bool doofdate::handleQueued()
{
    for (;;) {
        QString request;
        {
            std::lock_guard lock(m_requestLock);
            if (m_requests.empty())
                return true;
            request = std::move(m_requests.front());
            m_requests.pop_front();
        }
        const QJsonObject o = QJsonDocument::fromJson(request.toUtf8()).object();
        const auto code = platform::UINT(o.value(u"message"_s).toDouble());
        if (code == kStoreEnd)
            return false;
        QString text = o.value(u"res_str"_s).toString();
        if (text.startsWith(u' '))
            text.remove(0, 1);
        const std::optional<StoreAnswer> answer = m_store.handle(code, text);
        const auto target = platform::Hwnd(o.value(u"hwnd"_s).toDouble());
        if (answer && target != 0)
            m_sink(target, QString::number(answer->code) + u'\n' + answer->text);
        else if (answer)
            qCDebug(lcStore) << "store answer" << answer->code << "has no window to go to";
    }
}

} // namespace json
