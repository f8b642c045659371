/*
 * Runs one tab's page window through a process-wide factory and keeps a worker thread blocked
 * until that window reports its end, so the worker lives exactly as long as the window. StartPage
 * makes the window first and hands it an end callback tied to the shared Life block. Only then
 * does Start launch Run, which waits on Life. The destructor marks Life ended and wakes Run before
 * Terminate, so the wait never outlasts the task.
 */
#include "box/launcher/pagetask.h"

#include <QLoggingCategory>

namespace launcher {
namespace {

Q_LOGGING_CATEGORY(lcPageTask, "korvath.pagetask", QtInfoMsg)

PageFactory &factory()
{
    // A function-local static is built on first use, whatever order the process's statics are set
    // up in.
    static PageFactory f;
    return f;
}

} // namespace

CPageTask::CPageTask(int tabId, bool ownCookieFolder, int kind)
    : m_life(std::make_shared<Life>())
{
    m_start.tabId = tabId;
    m_start.ownCookieFolder = ownCookieFolder;
    m_start.kind = kind;
}

CPageTask::~CPageTask()
{
    {
        std::lock_guard lock(m_life->mutex);
        m_life->ended = true;
    }
    m_life->changed.notify_all();
    Terminate();
}

void CPageTask::SetPageFactory(PageFactory f)
{
    factory() = std::move(f);
}

bool CPageTask::StartPage()
{
    if (!factory()) {
        qCWarning(lcPageTask) << "no page window can be made in this process";
        return false;
    }
    PageStart start = m_start;
    // The callback holds its own shared_ptr to Life rather than the task, so an end notice after
    // the task is gone touches only Life.
    start.ended = [life = m_life] {
        {
            std::lock_guard lock(life->mutex);
            life->ended = true;
        }
        life->changed.notify_all();
    };
    m_browser = factory()(start);
    if (!m_browser) {
        qCDebug(lcPageTask) << "page of tab" << m_start.tabId << "did not come up";
        return false;
    }
    if (!Start()) {
        qCWarning(lcPageTask) << "page of tab" << m_start.tabId << "cannot be counted as running";
        return false;
    }
    return true;
}

void CPageTask::Run()
{
    // The page itself runs on the GUI thread; this worker only stands for it in the registry.
    std::unique_lock lock(m_life->mutex);
    // The predicate catches an end notice that arrived before the wait began, and it also rides
    // out spurious wakeups.
    m_life->changed.wait(lock, [this] { return m_life->ended; });
}

} // namespace launcher
