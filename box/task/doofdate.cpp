/*
 * Runs the account store on one worker thread. queueRequest appends request texts to a deque under
 * a lock and posts a wake-up to the worker's thread queue. Run loads the store and then drains the
 * deque in arrival order, and each answer goes out through the sink to the window named in its
 * request. stop sets m_stopping, so answers still being made are dropped, then posts the destroy
 * message and joins the worker.
 */
#include "box/task/doofdate.h"

#include "box/task/taskmessage.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QThread>

Q_DECLARE_LOGGING_CATEGORY(lcStore)

using namespace Qt::StringLiterals;

namespace json {

doofdate::doofdate(platform::Hwnd mainWindow, const QString &folder, const QString &boxVersion)
    : m_mainWindow(mainWindow)
    , m_store(folder, boxVersion)
{
    // The lambda captures this and reads m_mainWindow at each send, so the worker object must
    // outlive any call of the default sink.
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
        // The lock covers only the deque; the post comes after it is released, so the woken worker
        // does not find the deque still held by this thread.
        std::lock_guard lock(m_requestLock);
        m_requests.push_back(request);
    }
    m_queue.post(kStoreQueueGrew, 0, 0);
}

bool doofdate::stop(int ms)
{
    // Set before the destroy message is posted, so a handleQueued still draining drops the answers
    // of the requests it finishes from now on.
    m_stopping = true;
    m_queue.post(platform::kWmDestroy, 0, 0);
    // Off the windows' thread, or with no application object, nothing here has to keep taking
    // calls, so Terminate waits for the worker within the given limit.
    if (QCoreApplication::instance() == nullptr
        || QThread::currentThread() != QCoreApplication::instance()->thread())
        return Terminate(ms);
    // An answer in flight waits for this (the windows') thread to take it: keep taking calls
    // while the worker finishes, or the two would wait for each other.
    QDeadlineTimer deadline(ms < 0 ? QDeadlineTimer::Forever : QDeadlineTimer(ms));
    while (!Wait(20)) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    }
    return Terminate(); // Run has returned: this only joins
}

QString doofdate::requestText(platform::Hwnd asker, platform::UINT code, const QString &text)
{
    QJsonObject o;
    // A zero asker leaves out "hwnd", so the answer to such a request is logged by handleQueued
    // and never sent; window and code both travel as JSON doubles.
    if (asker != 0)
        o.insert(u"hwnd"_s, double(asker));
    o.insert(u"message"_s, double(code));
    // handleQueued removes this one leading space again, so the text arrives unchanged while
    // "res_str" is never an empty string.
    o.insert(u"res_str"_s, u' ' + text);
    return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
}

void doofdate::Run()
{
    // The store is loaded and converted on the worker thread before the first message is taken, so
    // every request sees loaded data.
    m_store.load();
    m_store.convertUnversioned();
    platform::ThreadMessage msg;
    while (!StopRequested()) {
        m_queue.getMessage(&msg);
        if (msg.msg == platform::kWmDestroy || msg.msg == platform::kWmQuit)
            break;
        // One kStoreQueueGrew message drains the whole deque, so requests queued before the worker
        // woke are all handled by it; a false return ends the loop.
        if (msg.msg == kStoreQueueGrew && !handleQueued())
            break;
    }
    m_stopping = false; // a worker that ended may be started again
}

// Takes one request at a time under the lock and handles it outside the lock, so queueRequest can
// append meanwhile; a request with code kStoreEnd ends the worker and leaves any later requests in
// the deque.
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
        // A request that is not a JSON object parses to an empty object, which gives code 0, empty
        // text and target 0.
        const auto code = platform::UINT(o.value(u"message"_s).toDouble());
        if (code == kStoreEnd)
            return false;
        QString text = o.value(u"res_str"_s).toString();
        if (text.startsWith(u' '))
            text.remove(0, 1);
        const std::optional<StoreAnswer> answer = m_store.handle(code, text);
        const auto target = platform::Hwnd(o.value(u"hwnd"_s).toDouble());
        // While stopping, every answer is dropped with a log line; otherwise an answer whose
        // request named no window is only logged.
        if (m_stopping)
            qCDebug(lcStore) << "store worker ends: answer" << (answer ? answer->code : 0)
                             << "dropped";
        else if (answer && target != 0)
            m_sink(target, QString::number(answer->code) + u'\n' + answer->text);
        else if (answer)
            qCDebug(lcStore) << "store answer" << answer->code << "has no window to go to";
    }
}

} // namespace json
