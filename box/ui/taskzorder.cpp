/*
 * Runs the main window's side of the window-stacking service. Task messages 1070-1080 and the
 * stacking timers arrive here and become calls on a zorderwnd object and thread messages to its
 * stacking thread, reading or updating main-window state through ZorderHost. Startup sets up the
 * anchor window, the view-check timer and the thread, and Shutdown takes them down. The destructor
 * calls Shutdown again, so the timer id and the anchor are reset to empty and a second call finds
 * neither left to free.
 */
#include "box/ui/taskzorder.h"

#include "box/ui/uilog.h"
#include "box/ui/zorderanchor.h"

#include "platform/msg/windowops.h"

namespace task {
namespace {

const void *asPointer(platform::Hwnd hwnd)
{
    return reinterpret_cast<const void *>(static_cast<std::intptr_t>(hwnd));
}

constexpr platform::UINT kMsgModalNone = zorder::kMsgModalNone;

} // namespace

// A null stacking argument selects zorderwnd::instance(), so m_stacking is never null afterwards.
CTaskZorder::CTaskZorder(platform::MessageWindow *owner, ui::ZorderHost *host,
                         zorder::zorderwnd *stacking)
    : ITaskMessage(owner, kTaskZorderFirst, kTaskZorderLast)
    , m_host(host)
    , m_stacking(stacking ? stacking : &zorder::zorderwnd::instance())
{
    RegisterTaskRanges(kTaskZorderFirst, kTaskZorderLast, 0, 0);
}

CTaskZorder::~CTaskZorder()
{
    Shutdown();
}

bool CTaskZorder::Startup()
{
    // The anchor is made once and entered as list 0/0 with no hot view; a repeated Startup reuses
    // it, while the main window and the children hook are set again each time.
    if (!m_anchor) {
        m_anchor = zorder::makeAnchorWindow();
        m_stacking->setAnchor(m_anchor->hwnd());
        m_stacking->postAdd(m_anchor->hwnd(), 0, 0, 0);
    }
    m_stacking->setMainWindow(m_host->zorderMainWindow());
    ui::ZorderHost *host = m_host;
    // The hook copies the host pointer rather than this; Shutdown clears it after the stacking
    // service has shut down.
    m_stacking->setChildrenHook([host](bool enable) { host->zorderEnableChildren(enable); });
    if (m_viewCheckTimer == 0) {
        zorder::zorderwnd *stacking = m_stacking;
        m_viewCheckTimer = platform::setTimer(zorder::kViewCheckMs, [stacking](platform::TimerId) {
            stacking->post(zorder::kThreadViewCheck);
        });
    }
    m_stacking->startKeepAboveTimers();
    // On failure the anchor and timers already set stay until Shutdown.
    if (!m_stacking->startThread()) {
        qCWarning(lcUi) << "the stacking thread could not start";
        return false;
    }
    return true;
}

void CTaskZorder::Shutdown()
{
    if (m_viewCheckTimer != 0)
        platform::killTimer(m_viewCheckTimer);
    m_viewCheckTimer = 0;
    m_stacking->shutdown();
    m_stacking->setChildrenHook({});
    m_anchor.reset();
}

platform::Hwnd CTaskZorder::Anchor() const
{
    return m_anchor ? m_anchor->hwnd() : 0;
}

void CTaskZorder::RefreshHotView()
{
    const platform::Hwnd hot = m_host->zorderHotView();
    // A view of another process is taken as the tab container has it: asking that process
    // whether it still lives would wait for its GUI thread, which is busy loading its page just
    // when it registers. The stacking thread checks every window it places, and the view check
    // purges a dead view within a second.
    const bool remote = hot != 0 && platform::MessageWindow::local(hot) == nullptr;
    // A local view is passed on only while its window exists, so a closed one leaves the previous
    // hot view in place.
    if (hot == 0 || remote || platform::windowOps::exists(hot))
        m_stacking->setHotView(hot);
}

bool CTaskZorder::PostToStacking(platform::UINT msg, platform::WParam wParam,
                                 platform::LParam lParam)
{
    return m_stacking->post(msg, wParam, lParam);
}

bool CTaskZorder::ModalListOccupied() const
{
    return m_stacking->modalListOccupied();
}

std::vector<platform::Hwnd> CTaskZorder::Tips() const
{
    return m_stacking->tips();
}

void CTaskZorder::OnRestackTimer()
{
    RefreshHotView();
    if (m_host->zorderBossHidden())
        PostToStacking(zorder::kThreadShowAll, 0, 0);
    else
        PostToStacking(zorder::kThreadRestack);
}

void CTaskZorder::OnTrackedTimer(bool show)
{
    const platform::Hwnd tracked = m_stacking->trackedThread().tracked.load();
    // A 0 handle does nothing; the handle is 0 when no window is tracked or after a layer-2 or
    // layer-3 removal cleared it.
    if (tracked != 0)
        platform::windowOps::show(tracked, show ? platform::kSwShow : platform::kSwHide);
}

std::int32_t CTaskZorder::OnTaskMessage(platform::UINT id, platform::WParam wParam,
                                        platform::LParam lParam)
{
    const auto window = platform::Hwnd(wParam);
    switch (id) {
    case kTaskStackAdd: {
        // The hot view is refreshed first so the one logged and passed with the window is current.
        // Example: layer 3 becomes the tracked window and is added with the hot view; layer 5
        // becomes the base and, like every layer from 4 up, is added with 0.
        RefreshHotView();
        const int layer = zorder::keyLayer(lParam);
        const int level = zorder::keyLevel(lParam);
        qCDebug(lcUi, "Z+ ADD,---->,il=%d,xl=%d,hot=%p,hwnd=%p", layer, level,
                asPointer(m_stacking->hotView()), asPointer(window));
        // The close-list key is a whole lParam value, so it is tested before any layer rule
        // applies.
        if (lParam == zorder::kCloseListKey) {
            PostToStacking(zorder::kThreadCloseListAdd, wParam);
            break;
        }
        if (layer == 5)
            m_stacking->setBase(window);
        if (layer == 2 || layer == 3)
            m_stacking->setTracked(window);
        m_stacking->postAdd(window, layer, level, layer < 4 ? m_stacking->hotView() : 0);
        break;
    }
    case kTaskStackRemove: {
        RefreshHotView();
        const int layer = zorder::keyLayer(lParam);
        const int level = zorder::keyLevel(lParam);
        qCDebug(lcUi, "Z+ DEL,------>,il=%d,xl=%d,hot=%p,hwnd=%p", layer, level,
                asPointer(m_stacking->hotView()), asPointer(window));
        if (lParam == zorder::kCloseListKey) {
            PostToStacking(zorder::kThreadCloseAll);
            break;
        }
        // Any layer-2 or layer-3 removal clears the tracked handle, so timers 1122 and 1123 then
        // find nothing to hide or show.
        if (layer == 2 || layer == 3)
            m_stacking->trackedThread().tracked = 0;
        PostToStacking(zorder::kThreadRemove, wParam, lParam);
        if (layer < 4)
            PostToStacking(zorder::kThreadCloseLayer2);
        break;
    }
    case kTaskRestack:
        OnRestackTimer();
        break;
    // The tag is always stored on the host; a nonzero lParam becomes the upper window, and tag
    // 1073 also adds lParam to the host's tips-above list.
    case kTaskSetUpper:
        m_host->zorderSetUpperTag(wParam);
        if (lParam != 0)
            m_stacking->setUpper(platform::Hwnd(lParam));
        if (wParam == kUpperTipTag)
            m_host->zorderAddTipAbove(platform::Hwnd(lParam));
        break;
    case kTaskClearUpper:
        m_stacking->upperThread().upper = 0;
        if (wParam == kUpperTipTag)
            m_host->zorderRemoveTipAbove(platform::Hwnd(lParam));
        break;
    case kTaskAddTip:
        m_stacking->addTip(window);
        PostToStacking(zorder::kThreadCloseListAdd, wParam);
        break;
    case kTaskRemoveTip:
        m_stacking->removeTip(window);
        PostToStacking(zorder::kThreadCloseListAdd, wParam);
        break;
    case kTaskSetTopDialog:
        if (window != 0) {
            m_stacking->setUpper(window);
            if (lParam == kTopDialogTag)
                m_host->zorderSetTopDialog(window);
        }
        break;
    case kTaskEndTopDialog:
        // Example: wParam 1 with lParam 1 ends the upper window; another nonzero wParam with
        // lParam 100 clears the host's top dialog; wParam 0 does nothing.
        if (wParam == 1 && lParam == 1)
            m_stacking->endUpper();
        else if (wParam != 0 && lParam == kTopDialogTag)
            m_host->zorderSetTopDialog(0);
        break;
    case kTaskEnableAll:
        m_host->zorderEnableChildren(true);
        platform::postMessage(m_host->zorderMainWindow(), kMsgModalNone, 0, 0);
        platform::postMessage(m_stacking->hotView(), kMsgModalNone, 0, 0);
        break;
    case kTaskTimedShow:
        // Stopping timer 1080 first makes the timed show run once per arming.
        m_host->zorderKillTimer(kTimerTimedShow);
        if (platform::windowOps::isVisible(m_host->zorderMainWindow())) {
            PostToStacking(zorder::kThreadTopModal, 1);
        } else {
            platform::windowOps::show(m_stacking->hotView(), platform::kSwShowMaximized);
            PostToStacking(zorder::kThreadTopModal, 0);
        }
        break;
    default:
        break;
    }
    return 1;
}

} // namespace task
