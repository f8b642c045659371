/*
 * Runs one HTTP fetch on a thread of its own and acts on the answer according to its mode. Launch
 * allocates the object and starts it, and deletes it at once when no thread can be started. Run
 * downloads the page and cuts it to its braces. It then either writes the answer's "time" value to
 * the settings file, or passes the text to KeepNotice. KeepNotice stores the text as the pending
 * notice, waits out the shared delay, and then tells the report window.
 */
#include "box/push/threadconectserver.h"

#include "box/push/noticerecord.h"
#include "box/push/pushlog.h"

#include "box/core/appcontext.h"
#include "box/core/boxini.h"
#include "box/core/json.h"
#include "box/task/taskmessage.h"
#include "box/task/taskpushmsg.h"

#include "platform/http.h"

#include <QCoreApplication>

#include <atomic>
#include <chrono>
#include <thread>

using namespace Qt::StringLiterals;

namespace push {

namespace {

constexpr QStringView kKeyLastExitTime = u"last_exit_time";
constexpr int kDefaultNoticeDelayMs = 3000;
constexpr auto kStopCheck = std::chrono::milliseconds(50);
// Shared by every fetch thread, hence atomic; KeepNotice reads it once, so a change only affects
// waits that begin afterwards.
std::atomic<int> g_noticeDelayMs {kDefaultNoticeDelayMs};

} // namespace

CThreadConectServer::CThreadConectServer(QString address, platform::Hwnd reportTo, Mode mode)
    : m_address(std::move(address))
    , m_reportTo(reportTo)
    , m_mode(mode)
{
}

CThreadConectServer::~CThreadConectServer()
{
    Terminate();
}

bool CThreadConectServer::Launch(const QString &address, platform::Hwnd reportTo, Mode mode)
{
    auto *fetch = new CThreadConectServer(address, reportTo, mode);
    if (fetch->Start(true))
        return true;
    qCWarning(lcPush) << "no thread for the fetch of" << address.left(200);
    delete fetch;
    return false;
}

void CThreadConectServer::SetNoticeDelayMs(int ms)
{
    // Negative delays are clamped to zero, so -5 becomes 0.
    g_noticeDelayMs = std::max(0, ms);
}

void CThreadConectServer::Run()
{
    // A failed fetch or an answer without braces leaves an empty text: no time, no notice.
    const QString answer = cutToBraces(platform::http::downloadText(m_address));
    if (m_mode == kModeNotice) {
        KeepNotice(answer);
        return;
    }
    const QString time = json::Document::parse(answer).get(u"time"_s);
    if (time.isEmpty()) {
        qCDebug(lcPush) << "the time page gave no time";
        return;
    }
    app::writeIni(app::AppContext::instance().settings().boxIniPath(), kKeyLastExitTime, time);
}

void CThreadConectServer::KeepNotice(const QString &answer)
{
    app::AppContext::instance().pendingNotice().setText(answer);
    // The main window shows the notice a little after the login's own pages.
    const auto until
        = std::chrono::steady_clock::now() + std::chrono::milliseconds(g_noticeDelayMs.load());
    // Sleeping in 50 ms steps lets a stop request end the wait within about one step, instead of
    // after the whole delay.
    while (!StopRequested() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(kStopCheck);
    if (StopRequested() || m_reportTo == 0)
        return;
    if (platform::processOfHandle(m_reportTo) != QCoreApplication::applicationPid()) {
        // The login ran in another box process: the answer travels with the request.
        base::SendTaskCommand(m_reportTo, 0, task::push_ids::kNoticeAnswer, answer);
        return;
    }
    // Same process: only the message id is posted, and the window reads the text from the pending
    // notice set above.
    platform::postMessage(m_reportTo, base::taskMessage(task::push_ids::kShowPendingNotice), 0, 0);
}

} // namespace push
