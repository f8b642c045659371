/*
 * Keeps the box's top-level windows stacked and enabled by layer and level. Callers post numbered
 * messages to a service thread that owns a 6×100 table of window lists, and each handler either
 * edits the table or walks it and acts through a WindowSystem. Level-0 lists and layers 4–5 hold
 * single windows, while layers 0–3 at levels 1 and up hold (dialog, owner) pairs. A re-stack
 * gathers the windows to place into one chain, hands it to stackBelow in a single call, then sets
 * enabled states and posts state messages to the main window. Two keep-above threads, ticked by
 * timers, each repair one window's position against the base, and shutdown stops timers before
 * threads.
 */
#include "box/ui/zorder.h"

#include "box/ui/uilog.h"

#include "platform/msg/bus.h"
#include "platform/msg/windowops.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

#include <algorithm>
#include <chrono>

namespace zorder {
namespace {

// Bounds each wait in Run, so a stop request is noticed within 100 ms even when no message
// arrives.
constexpr auto kStopPoll = std::chrono::milliseconds(100);

// Turns a handle into a pointer only so that remove's log can print it with %p.
const void *asPointer(Hwnd hwnd)
{
    return reinterpret_cast<const void *>(static_cast<std::intptr_t>(hwnd));
}

// Forwards every operation to the platform layer. A failed placement or topmost change is logged
// at debug level and otherwise ignored, so a re-stack goes on with the remaining windows.
class RealWindowSystem final : public WindowSystem
{
public:
    bool exists(Hwnd hwnd) override { return platform::windowOps::exists(hwnd); }
    bool isVisible(Hwnd hwnd) override { return platform::windowOps::isVisible(hwnd); }
    bool isMinimized(Hwnd hwnd) override { return platform::windowOps::isMinimized(hwnd); }
    void show(Hwnd hwnd, int showCode) override { platform::windowOps::show(hwnd, showCode); }
    void enable(Hwnd hwnd, bool enable) override { platform::windowOps::enable(hwnd, enable); }
    void placeBelow(Hwnd hwnd, Hwnd insertAfter) override
    {
        if (!platform::windowOps::placeBelow(hwnd, insertAfter))
            qCDebug(lcUi) << "could not place" << hwnd << "below" << insertAfter;
    }
    void stackBelow(const std::vector<Hwnd> &windows, Hwnd topmost) override
    {
        if (!platform::windowOps::stackBelow(windows, topmost))
            qCDebug(lcUi) << "could not stack" << windows.size() << "windows below the anchor";
    }
    void setTopmost(Hwnd hwnd, bool on) override
    {
        if (!platform::windowOps::setTopmost(hwnd, on))
            qCDebug(lcUi) << "could not set topmost" << on << "on" << hwnd;
    }
    bool isBelow(Hwnd window, Hwnd reference) override
    {
        return platform::windowOps::isBelow(window, reference);
    }
    void post(Hwnd hwnd, UINT msg, WParam wParam, LParam lParam) override
    {
        platform::postMessage(hwnd, msg, wParam, lParam);
    }
    void send(Hwnd hwnd, UINT msg, WParam wParam, LParam lParam) override
    {
        platform::sendMessage(hwnd, msg, wParam, lParam);
    }
    void callOnGuiThread(std::function<void()> fn) override
    {
        QCoreApplication *app = QCoreApplication::instance();
        // With no application object, or when already on its thread, fn runs inline. Otherwise it
        // is queued to the application's thread and this call returns at once.
        if (!app || QThread::currentThread() == app->thread()) {
            fn();
            return;
        }
        QMetaObject::invokeMethod(app, std::move(fn), Qt::QueuedConnection);
    }
};

bool contains(const std::vector<Hwnd> &list, Hwnd hwnd)
{
    return std::find(list.begin(), list.end(), hwnd) != list.end();
}

// Whether hwnd is the owner of a pair in a list of pairs.
bool ownsPair(const std::vector<Hwnd> &list, Hwnd hwnd)
{
    // Pairs are stored as (window, owner), so owners sit at the odd indices 1, 3, 5, and so on.
    for (std::size_t i = 1; i < list.size(); i += 2) {
        if (list[i] == hwnd)
            return true;
    }
    return false;
}

bool inTable(int layer, int level)
{
    // Valid keys are layers 0–5 and levels 0–99. Any other pair is treated as an empty list or a
    // dropped request.
    return layer >= 0 && layer < kLayers && level >= 0 && level < kLevels;
}

} // namespace

std::unique_ptr<WindowSystem> makeRealWindowSystem()
{
    return std::make_unique<RealWindowSystem>();
}

// ---- QueueThread --------------------------------------------------------------------------------

bool QueueThread::post(UINT msg, WParam wParam, LParam lParam)
{
    // Posts to this worker's own queue by its id. The result reports only whether the post
    // succeeded, not whether the message was handled.
    return platform::postThreadMessage(m_queue.id(), msg, wParam, lParam);
}

void QueueThread::stop()
{
    // A worker that never started, or has already ended, needs no destroy message and no wait.
    if (!IsRunning())
        return;
    post(platform::kWmDestroy);
    // The loop may be waiting for a window operation of this thread's windows; keep serving them.
    const QCoreApplication *app = QCoreApplication::instance();
    // On the GUI thread the wait is split into 10 ms slices with event processing between them, so
    // queued GUI calls the worker depends on can still run. Off the GUI thread it waits with -1
    // and serves nothing.
    const bool gui = app && QThread::currentThread() == app->thread();
    while (!Wait(gui ? 10 : -1))
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

void QueueThread::Run()
{
    platform::ThreadMessage message;
    // Without this drain, a destroy message posted while the thread was down (for example by
    // endUpper) would end the new run as soon as it began.
    if (m_freshStart) {
        // What was posted while no loop ran (a late end request) is not for this run.
        while (m_queue.peekMessage(&message)) { }
    }
    while (!StopRequested()) {
        if (!m_queue.waitMessage(&message, kStopPoll))
            continue;
        // Destroy and quit both end the loop. An onMessage returning false ends it in the same
        // way.
        if (message.msg == platform::kWmDestroy || message.msg == platform::kWmQuit)
            break;
        if (!onMessage(message))
            break;
    }
}

// ---- keep-above threads -----------------------------------------------------------------------

Window_UP_Z_::Window_UP_Z_(WindowSystem &windows)
    : QueueThread(windows, true)
{
}

Window_UP_Z_::~Window_UP_Z_()
{
    stop();
}

bool Window_UP_Z_::onMessage(const platform::ThreadMessage &message)
{
    if (message.msg != kThreadRestack)
        return true;
    // Both handles are read once, so a concurrent setUpper or setBase cannot change them in the
    // middle of this tick.
    const Hwnd up = upper.load();
    const Hwnd below = base.load();
    if (up == 0) {
        // The window it kept up is gone: the thread has done its work.
        const bool keepRunning = !m_hadUpper;
        m_hadUpper = false;
        return keepRunning;
    }
    m_hadUpper = true;
    if (below == 0)
        return true;
    // A minimized base is left alone. Otherwise the upper window copies the base's visibility,
    // shown or hidden, on every tick.
    if (!m_windows.isMinimized(below)) {
        const int code = m_windows.isVisible(below) ? platform::kSwShow : platform::kSwHide;
        m_windows.show(below, code);
        m_windows.show(up, code);
    }
    // When the upper window has slipped under the base, the two placeBelow calls first put it
    // under the base and then put the base under it, leaving it directly above. The topmost toggle
    // follows.
    if (m_windows.isBelow(up, below)) {
        m_windows.placeBelow(up, below);
        m_windows.placeBelow(below, up);
        m_windows.setTopmost(up, true);
        m_windows.setTopmost(up, false);
    }
    return true;
}

Window_Z_::Window_Z_(WindowSystem &windows)
    : QueueThread(windows, true)
{
}

Window_Z_::~Window_Z_()
{
    stop();
}

bool Window_Z_::onMessage(const platform::ThreadMessage &message)
{
    if (message.msg != kThreadRestack)
        return true;
    const Hwnd low = lower.load();
    const Hwnd top = tracked.load();
    // Nothing is done until both the main window and a tracked dialog are known.
    if (low == 0 || top == 0)
        return true;
    // A tracked dialog found under the main window is enabled, and the main window is put back
    // beneath it.
    if (m_windows.isBelow(top, low)) {
        m_windows.enable(top, true);
        m_windows.placeBelow(low, top);
    }
    return true;
}

// ---- zorderwnd ----------------------------------------------------------------------------------

zorderwnd::zorderwnd(std::unique_ptr<WindowSystem> windows)
    : QueueThread(*windows, false)
    , m_ownedWindows(std::move(windows))
    , m_upper(*m_ownedWindows)
    , m_tracked(*m_ownedWindows)
{
}

zorderwnd::~zorderwnd()
{
    shutdown();
}

zorderwnd &zorderwnd::instance()
{
    // Built on first call, with the real window system, and shared by the whole process.
    static zorderwnd stacking(makeRealWindowSystem());
    return stacking;
}

void zorderwnd::setChildrenHook(std::function<void(bool)> hook)
{
    m_childrenHook = std::move(hook);
}

void zorderwnd::postAdd(Hwnd window, int layer, int level, Hwnd owner)
{
    {
        // The request is queued under the lock before its message is posted, so the thread never
        // sees the message before the request. A message that finds the queue empty is ignored.
        const std::lock_guard lock(m_addMutex);
        m_pendingAdds.push_back({window, layer, level, owner});
    }
    post(kThreadAdd);
}

void zorderwnd::startKeepAboveTimers()
{
    // A zero id means the timer is not set, so repeated calls create each timer only once.
    if (m_upperTimer == 0) {
        m_upperTimer = platform::setTimer(kUpperTickMs, [this](platform::TimerId) {
            // Ticks are only posted while that keep-above thread runs, so a stopped thread gets no
            // backlog of restack messages.
            if (m_upper.IsRunning())
                m_upper.post(kThreadRestack);
        });
    }
    if (m_trackedTimer == 0) {
        m_trackedTimer = platform::setTimer(kTrackedTickMs, [this](platform::TimerId) {
            if (m_tracked.IsRunning())
                m_tracked.post(kThreadRestack);
        });
    }
}

void zorderwnd::setUpper(Hwnd hwnd)
{
    m_upper.upper = hwnd;
    // Only a non-zero handle starts the thread. Setting 0 leaves a running thread to end itself on
    // its next tick.
    if (hwnd != 0 && !m_upper.IsRunning())
        m_upper.Start();
}

void zorderwnd::setTracked(Hwnd hwnd)
{
    m_tracked.tracked = hwnd;
    if (hwnd != 0 && !m_tracked.IsRunning())
        m_tracked.Start();
}

void zorderwnd::setBase(Hwnd hwnd)
{
    // One base serves both keep-above threads: it is the window the upper stays above and the
    // window kept below the tracked dialog.
    m_upper.base = hwnd;
    m_tracked.lower = hwnd;
}

void zorderwnd::endUpper()
{
    // If the thread is not running, this destroy message stays queued until the next Start drains
    // it.
    m_upper.post(platform::kWmDestroy);
    m_upper.upper = 0;
}

void zorderwnd::shutdown()
{
    // Timers are killed first, so no tick can post into a thread that is being stopped.
    if (m_upperTimer != 0)
        platform::killTimer(m_upperTimer);
    if (m_trackedTimer != 0)
        platform::killTimer(m_trackedTimer);
    m_upperTimer = m_trackedTimer = 0;
    m_upper.stop();
    m_tracked.stop();
    stop();
}

void zorderwnd::addTip(Hwnd hwnd)
{
    const std::lock_guard lock(m_tipMutex);
    m_tips.push_back(hwnd);
}

void zorderwnd::removeTip(Hwnd hwnd)
{
    const std::lock_guard lock(m_tipMutex);
    m_tips.erase(std::remove(m_tips.begin(), m_tips.end(), hwnd), m_tips.end());
}

std::vector<Hwnd> zorderwnd::tips() const
{
    const std::lock_guard lock(m_tipMutex);
    // Returns a copy taken under the lock, so callers may iterate it while other threads add or
    // remove tips.
    return m_tips;
}

std::vector<Hwnd> zorderwnd::listSnapshot(int layer, int level) const
{
    if (!inTable(layer, level))
        return {};
    return m_table[std::size_t(layer)][std::size_t(level)];
}

std::vector<Hwnd> zorderwnd::closeListSnapshot() const
{
    return m_closeList;
}

bool zorderwnd::onMessage(const platform::ThreadMessage &message)
{
    switch (message.msg) {
    case kThreadAdd: {
        AddRequest request;
        {
            const std::lock_guard lock(m_addMutex);
            // Each add message takes exactly one request, the oldest, in the order postAdd queued
            // them.
            if (m_pendingAdds.empty())
                break;
            request = m_pendingAdds.front();
            m_pendingAdds.pop_front();
        }
        add(request);
        break;
    }
    case kThreadRemove:
        remove(Hwnd(message.wParam), keyLayer(message.lParam), keyLevel(message.lParam));
        break;
    case kThreadRestack:
        restack();
        break;
    case kThreadViewGone:
        viewGone(Hwnd(message.wParam));
        break;
    case kThreadViewCheck:
        viewCheck();
        break;
    case kThreadTopModal:
        topModal(message.wParam != 0);
        break;
    case kThreadShowAll:
        showAll(message.wParam != 0, message.lParam != 0);
        break;
    case kThreadCloseLayer3:
        closeModal(3);
        break;
    case kThreadCloseLayer2:
        closeModal(2);
        break;
    case kThreadCloseListAdd:
        // A zero window and a window already in the close list are both ignored.
        if (message.wParam != 0 && !contains(m_closeList, Hwnd(message.wParam)))
            m_closeList.push_back(Hwnd(message.wParam));
        break;
    case kThreadCloseAll:
        closeAll();
        break;
    default:
        break;
    }
    // Runs after every message, including unknown ones, so modalListOccupied always reflects the
    // table as of the last handled message.
    publishOccupancy();
    return true;
}

void zorderwnd::add(const AddRequest &request)
{
    if (!inTable(request.layer, request.level)) {
        qCDebug(lcUi) << "add outside the table dropped" << request.layer << request.level;
        return;
    }
    if (request.window == 0 || !m_windows.exists(request.window)) {
        qCDebug(lcUi) << "add of no window dropped" << request.window;
        return;
    }
    List &list = m_table[std::size_t(request.layer)][std::size_t(request.level)];
    // A window already in the list is not added again, even under a different owner.
    if (contains(list, request.window))
        return; // registered twice under one key: listed once
    // Layers 0–3 at level 1 and up store two entries. For example, add(d, 3, 1, v) turns [d1, v1]
    // into [d1, v1, d, v].
    if (request.layer <= 3 && request.level >= 1) {
        list.push_back(request.window);
        list.push_back(request.owner);
    } else if (request.layer <= 3) {
        // Single-entry lists of layers 0–3 reject a request that names an owner. Layers 4 and 5
        // ignore the owner.
        if (request.owner != 0) {
            qCDebug(lcUi) << "single add with an owner dropped" << request.window;
            return;
        }
        list.push_back(request.window);
    } else {
        list.push_back(request.window);
    }
}

void zorderwnd::remove(Hwnd window, int layer, int level)
{
    qCDebug(lcUi, "remove %p,%d,%d", asPointer(window), layer, level);
    if (!inTable(layer, level))
        return;
    List &list = m_table[std::size_t(layer)][std::size_t(level)];
    const auto at = std::find(list.begin(), list.end(), window);
    if (at == list.end())
        return;
    // Only the lists of pairs hold an owner after the window.
    const bool pair = layer <= 3 && level >= 1 && at + 1 != list.end();
    // In a pair list, the window and the owner after it go together: removing d2 from [d1, v1, d2,
    // v2] leaves [d1, v1]. The end check stops an erase past the list's end.
    list.erase(at, pair ? at + 2 : at + 1);
}

bool zorderwnd::livePlaced(Hwnd hwnd)
{
    return hwnd != 0 && m_windows.exists(hwnd);
}

// Each placed window goes directly below the one placed before it, the first below the anchor.
// The chain is sent to the X server in one go when the walk is over: one round trip instead of
// one a window, and a window manager that stacks only at the top or bottom can still be asked.
void zorderwnd::placeChained(Hwnd window, Hwnd &insertAfter)
{
    m_windows.setTopmost(window, false);
    m_chain.push_back(window);
    insertAfter = window;
}

void zorderwnd::restack()
{
    // Anchor and hot view are read once, so the whole walk uses one value of each even if the main
    // thread changes them meanwhile.
    const Hwnd anchor = m_anchor.load();
    const Hwnd hot = m_hotView.load();
    Hwnd insertAfter = anchor;
    m_chain.clear();
    m_disableNeeded = false;
    // The anchor is made topmost for the walk and cleared again only after stackBelow has placed
    // the chain under it.
    m_windows.setTopmost(anchor, true);

    const List &mainList = m_table[5][0];
    const Hwnd main = mainList.empty() ? 0 : mainList.front();
    if (main != 0) {
        const bool hidden = m_windows.isMinimized(main) || !m_windows.isVisible(main);
        // m_stateChanged is true only on the re-stack where the main window's hidden state
        // flipped. Only then are dialogs and views told to show or hide.
        m_stateChanged = hidden != m_mainHidden;
        m_mainHidden = hidden;
    }
    const WParam shown = m_mainHidden ? 0 : 1;
    // Any dialog at level 3/3 stops the pair lists at 3/1 and 3/2 from being placed, enabled or
    // checked for the hot view.
    const bool layer3Free = m_table[3][3].empty();

    // The walk goes from layer 1 up to layer 5 and from level 0 up to level 99. The chain
    // therefore puts earlier layers higher, and the main window, in layer 5, ends lowest. Layer 0
    // is never walked.
    for (int layer = 1; layer < kLayers; ++layer) {
        for (int level = 0; level < kLevels; ++level) {
            const List list = m_table[std::size_t(layer)][std::size_t(level)];
            if (level == 0) {
                for (const Hwnd window : list) {
                    // Of the level-0 lists, only the hot view is placed, and only if it still
                    // exists. Every entry of layer 5 is placed without a liveness check.
                    if (window != 0 && window == hot && livePlaced(window)) {
                        placeChained(window, insertAfter);
                        if (m_stateChanged)
                            m_windows.post(window, kMsgShowDialog, shown, 0);
                    } else if (layer == 5) {
                        placeChained(window, insertAfter);
                    }
                }
                continue;
            }
            // Of all lists above level 0, only 3/1 and 3/2 go on to the pair handling below.
            if (layer != 3 || level > 2 || !layer3Free || list.empty())
                continue;
            // The i + 1 bound skips a trailing entry that has no owner.
            for (std::size_t i = 0; i + 1 < list.size(); i += 2) {
                const Hwnd dialog = list[i];
                const Hwnd owner = list[i + 1];
                if (owner == hot) {
                    if (!livePlaced(dialog))
                        continue;
                    m_windows.enable(dialog, true);
                    // The chain hangs below the anchor, so the dialog lands above the view that
                    // follows it.
                    placeChained(dialog, insertAfter);
                    if (m_stateChanged)
                        m_windows.post(dialog, kMsgShowDialog, shown, 0);
                } else if (owner != 0) {
                    m_windows.post(owner, kMsgShowDialog, 0, 0);
                    m_windows.enable(owner, false);
                }
            }
            // This runs after the 3/1 pass has enabled the hot view's level-1 dialogs, so the
            // disable here wins within the same re-stack.
            if (level == 2) {
                // A higher modal dialog over the view makes the level-1 dialogs of that view
                // wait for it.
                const List first = m_table[3][1];
                for (std::size_t i = 0; i + 1 < first.size(); i += 2) {
                    if (first[i + 1] != hot)
                        continue;
                    m_windows.enable(first[i], false);
                    if (m_stateChanged)
                        m_windows.post(first[i], kMsgShowDialog, shown, 0);
                }
            }
            // A hot view owning a dialog at 3/1 or 3/2 disables the main window's children and the
            // hot view below.
            if (ownsPair(list, hot))
                m_disableNeeded = true;
        }
    }
    // The chain is passed in one call, in walk order, with its first window directly under the
    // anchor.
    m_windows.stackBelow(m_chain, anchor);
    m_windows.setTopmost(anchor, false);

    if (main != 0) {
        const bool enable = !m_disableNeeded;
        if (m_childrenHook) {
            // The hook is captured by value, so the GUI-thread call uses this copy even if
            // setChildrenHook replaces it before the call runs.
            m_windows.callOnGuiThread([hook = m_childrenHook, enable] { hook(enable); });
        }
        if (hot != 0)
            m_windows.enable(hot, enable);
    }
    const bool modalOpen
        = !m_table[3][1].empty() || !m_table[3][2].empty() || !m_table[3][3].empty();
    // Posted on every re-stack. Only levels 1–3 of layer 3 count here, unlike publishOccupancy.
    m_windows.post(m_mainWindow, modalOpen ? kMsgModalOpen : kMsgModalNone, 0, 0);

    const Hwnd tracked = m_tracked.tracked.load();
    if (tracked != 0 && main != 0) {
        const bool trackedShown = m_windows.isVisible(tracked) && !m_windows.isMinimized(tracked);
        // The tracked window follows the main window's state. Each change also asks the main
        // window to start timer 1123 (shown) or 1122 (hidden) after 200 ms.
        if (!m_mainHidden && !trackedShown) {
            m_windows.show(tracked, platform::kSwShow);
            m_windows.post(m_mainWindow, kMsgDelayedTimer, kTrackedTimerDelay, kTimerTrackedShown);
        } else if (m_mainHidden && trackedShown) {
            m_windows.show(tracked, platform::kSwHide);
            m_windows.post(m_mainWindow, kMsgDelayedTimer, kTrackedTimerDelay, kTimerTrackedHidden);
        }
    }
}

void zorderwnd::viewCheck()
{
    for (const Hwnd view : m_table[4][0]) {
        if (view != 0 && !m_windows.exists(view)) {
            // The view-gone message is queued to this same thread, so the table is only edited
            // when that message is handled, after this walk has ended.
            post(kThreadViewGone, WParam(view), 0);
            m_windows.post(m_mainWindow, kMsgViewDead, WParam(view), 0);
            // One dead view is reported per check message; further dead views wait for later
            // checks.
            return; // one a tick
        }
    }
}

void zorderwnd::viewGone(Hwnd view)
{
    List &views = m_table[4][0];
    const auto at = std::find(views.begin(), views.end(), view);
    // The main window hears of a removal only if the view was actually listed at 4/0.
    if (at != views.end()) {
        views.erase(at);
        m_windows.post(m_mainWindow, kMsgViewRemoved, WParam(view), 0);
    }
    List &modal = m_table[3][1];
    // Only the first 3/1 pair owned by the view is erased: the dialog at i − 1 and the owner at i.
    for (std::size_t i = 1; i < modal.size(); i += 2) {
        if (modal[i] == view) {
            modal.erase(modal.begin() + std::ptrdiff_t(i) - 1,
                        modal.begin() + std::ptrdiff_t(i) + 1);
            break;
        }
    }
}

void zorderwnd::topModal(bool raise)
{
    // The highest level is tried first; a list with fewer than two entries has no pair and is
    // skipped.
    for (const int level : {3, 2, 1}) {
        const List &list = m_table[3][std::size_t(level)];
        if (list.size() < 2)
            continue;
        // The last dialog of the list (the entry before its owner).
        const Hwnd dialog = list[list.size() - 2];
        // A vanished dialog ends the call without trying lower levels.
        if (!m_windows.exists(dialog))
            return;
        if (raise) {
            m_windows.setTopmost(dialog, true);
            m_windows.setTopmost(dialog, false);
            // After the dialog, the main window's topmost state is toggled as well, when one is
            // listed.
            if (!m_table[5][0].empty()) {
                m_windows.setTopmost(m_table[5][0].front(), true);
                m_windows.setTopmost(m_table[5][0].front(), false);
            }
        } else {
            m_windows.show(dialog, platform::kSwHide);
        }
        return;
    }
}

void zorderwnd::showAll(bool show, bool maximise)
{
    const Hwnd hot = m_hotView.load();
    if (!m_table[5][0].empty()) {
        // Hidden when show is false. Otherwise shown maximized or normally, depending on maximise.
        const int code = !show ? platform::kSwHide
                               : (maximise ? platform::kSwShowMaximized : platform::kSwShow);
        m_windows.show(m_table[5][0].front(), code);
    }
    if (hot != 0)
        m_windows.show(hot, show ? platform::kSwShow : platform::kSwHide);
    for (const int level : {1, 2, 3}) {
        const List &list = m_table[3][std::size_t(level)];
        // Only the hot view's dialogs at 3/1 to 3/3 are told to show or hide; other views' dialogs
        // are left as they are.
        for (std::size_t i = 1; i < list.size(); i += 2) {
            if (list[i] == hot)
                m_windows.post(list[i - 1], kMsgShowDialog, show ? 1 : 0, 0);
        }
    }
}

void zorderwnd::closeModal(int layer)
{
    for (const int level : {3, 2, 1}) {
        // Closing dialogs unregister through the main window later; this walks what is listed now.
        const List list = m_table[std::size_t(layer)][std::size_t(level)];
        // Even indices hold the dialogs of these pair lists. The send waits for each dialog's
        // handler before moving on to the next.
        for (std::size_t i = 0; i < list.size(); i += 2)
            m_windows.send(list[i], kMsgCloseDialog, 0, 0);
    }
}

void zorderwnd::closeAll()
{
    const List list = std::move(m_closeList);
    // A moved-from vector is valid but unspecified, so clear makes the close list empty for later
    // adds.
    m_closeList.clear();
    for (const Hwnd window : list) {
        // Windows that no longer exist are skipped. The rest are posted a close and not waited on.
        if (m_windows.exists(window))
            m_windows.post(window, platform::kWmClose, 0, 0);
    }
}

void zorderwnd::publishOccupancy()
{
    // Counts 3/4 and 2/0 in addition to the three lists that restack checks for the modal-open
    // message.
    const bool occupied = !m_table[3][1].empty() || !m_table[3][2].empty() || !m_table[3][3].empty()
        || !m_table[3][4].empty() || !m_table[2][0].empty();
    m_modalOccupied = occupied;
}

} // namespace zorder
