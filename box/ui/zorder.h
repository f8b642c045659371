#pragma once

#include "box/core/threadbase.h"

#include "platform/msg/messagewindow.h"
#include "platform/msg/msg.h"
#include "platform/msg/threadqueue.h"
#include "platform/msg/timers.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

// The stacking service: every window of the box is a top-level window of its own, so this keeps
// the dialogs above the view they belong to, the views above the main window, and shows, hides,
// enables and disables them together. The table lives on a thread of its own; the main window's
// thread only posts to it.
namespace zorder {

using platform::Hwnd;
using platform::LParam;
using platform::UINT;
using platform::WParam;

constexpr int kLayers = 6;
constexpr int kLevels = 100;

// A registration key: (layer << 16) | level. Both halves 0xFFFF: an auxiliary window for the
// close list.
constexpr LParam kCloseListKey = 0xFFFFFFFF;
constexpr LParam kViewKey = 0x40000; // tab views: layer 4, level 0
constexpr int keyLayer(LParam key)
{
    return int(std::uint32_t(key) >> 16);
}
constexpr int keyLevel(LParam key)
{
    return int(std::uint32_t(key) & 0xFFFF);
}
constexpr LParam makeKey(int layer, int level)
{
    return LParam(std::uint32_t(layer) << 16 | std::uint32_t(level));
}

// Thread messages of the stacking thread.
constexpr UINT kThreadRemove = 1071;       // wParam window, lParam key
constexpr UINT kThreadRestack = 1072;      // (also the keep-above threads' tick)
constexpr UINT kThreadAdd = 1073;          // one queued add request each
constexpr UINT kThreadViewGone = 1102;     // wParam view
constexpr UINT kThreadViewCheck = 1139;    //
constexpr UINT kThreadTopModal = 1144;     // wParam 1 raise, 0 hide
constexpr UINT kThreadShowAll = 1145;      // wParam show, lParam maximise
constexpr UINT kThreadCloseLayer3 = 1146;  //
constexpr UINT kThreadCloseLayer2 = 1147;  //
constexpr UINT kThreadCloseListAdd = 1148; // wParam window
constexpr UINT kThreadCloseAll = 1149;     //

// Messages the service sends to windows.
constexpr UINT kMsgShowDialog = 1150;  // wParam non-zero shows
constexpr UINT kMsgCloseDialog = 1146; // sent: close as if the close button were pressed
constexpr UINT kMsgViewRemoved = 2136; // to the main window: wParam the view
constexpr UINT kMsgViewDead = 2155;    // to the main window: wParam the view
constexpr UINT kMsgModalOpen = 2156;
constexpr UINT kMsgModalNone = 2157;
constexpr UINT kMsgDelayedTimer = 2154; // wParam delay ms, lParam main-window timer id
constexpr WParam kTrackedTimerDelay = 200;
constexpr LParam kTimerTrackedHidden = 1122;
constexpr LParam kTimerTrackedShown = 1123;

// Periods of the thread-less timers (view check 10, keep-above 30 and 20).
constexpr unsigned kViewCheckMs = 1000;
constexpr unsigned kUpperTickMs = 100;
constexpr unsigned kTrackedTickMs = 500;

// What the stacking threads do to windows. The real one acts through the message layer and the X
// server; table tests give a recording one.
class WindowSystem
{
public:
    virtual ~WindowSystem() = default;
    virtual bool exists(Hwnd hwnd) = 0;
    virtual bool isVisible(Hwnd hwnd) = 0;
    virtual bool isMinimized(Hwnd hwnd) = 0;
    virtual void show(Hwnd hwnd, int showCode) = 0;
    virtual void enable(Hwnd hwnd, bool enable) = 0;
    virtual void placeBelow(Hwnd hwnd, Hwnd insertAfter) = 0;
    // Stacks windows (the topmost first) directly below one another, the first directly below
    // topmost (the anchor during a re-stack).
    virtual void stackBelow(const std::vector<Hwnd> &windows, Hwnd topmost) = 0;
    virtual void setTopmost(Hwnd hwnd, bool on) = 0;
    // Whether window lies somewhere below reference.
    virtual bool isBelow(Hwnd window, Hwnd reference) = 0;
    virtual void post(Hwnd hwnd, UINT msg, WParam wParam, LParam lParam) = 0;
    virtual void send(Hwnd hwnd, UINT msg, WParam wParam, LParam lParam) = 0;
    // Runs fn on the GUI thread without waiting for it.
    virtual void callOnGuiThread(std::function<void()> fn) = 0;
};
std::unique_ptr<WindowSystem> makeRealWindowSystem();

// A worker with a thread message queue: Run takes messages until WM_DESTROY or a stop request.
class QueueThread : public base::thread_base
{
public:
    std::uint64_t threadId() const { return m_queue.id(); }
    bool post(UINT msg, WParam wParam = 0, LParam lParam = 0);
    // Asks the loop to end and waits; the calling thread keeps serving the window operations the
    // loop may be waiting for meanwhile.
    void stop();

protected:
    // freshStart: each run drops what was posted before it began.
    QueueThread(WindowSystem &windows, bool freshStart)
        : m_windows(windows)
        , m_freshStart(freshStart)
    {
    }
    void Run() override;
    // One message; false ends the loop.
    virtual bool onMessage(const platform::ThreadMessage &message) = 0;
    WindowSystem &m_windows;

private:
    platform::ThreadQueue m_queue;
    bool m_freshStart;
};

// Keeps the upper window (a tip, the top dialog) directly above the base (the main window), and
// shows and hides it with the base.
class Window_UP_Z_ final : public QueueThread
{
public:
    explicit Window_UP_Z_(WindowSystem &windows);
    ~Window_UP_Z_() override;
    std::atomic<Hwnd> base {0};
    std::atomic<Hwnd> upper {0};

protected:
    bool onMessage(const platform::ThreadMessage &message) override;

private:
    bool m_hadUpper = false;
};

// Keeps the lower window (the main window) below the tracked window (the last layer-2 or layer-3
// dialog), enabling the tracked window when it had slipped under.
class Window_Z_ final : public QueueThread
{
public:
    explicit Window_Z_(WindowSystem &windows);
    ~Window_Z_() override;
    std::atomic<Hwnd> lower {0};
    std::atomic<Hwnd> tracked {0};

protected:
    bool onMessage(const platform::ThreadMessage &message) override;
};

// The stacking table and its thread; one for the process (instance()), or one of a test's own.
class zorderwnd final : public QueueThread
{
public:
    explicit zorderwnd(std::unique_ptr<WindowSystem> windows);
    ~zorderwnd() override;

    static zorderwnd &instance();

    // Where 2136, 2155, 2156, 2157 and 2154 go.
    void setMainWindow(Hwnd hwnd) { m_mainWindow = hwnd; }
    Hwnd mainWindow() const { return m_mainWindow; }
    // The first insertion point of every re-stack; the caller also adds it to list 0/0.
    void setAnchor(Hwnd hwnd) { m_anchor = hwnd; }
    Hwnd anchor() const { return m_anchor; }
    // Written by the main window's thread before each request; the last value wins.
    void setHotView(Hwnd hwnd) { m_hotView = hwnd; }
    Hwnd hotView() const { return m_hotView; }
    // Enables or disables the main window's children, on the main window's thread. Unset: nothing.
    void setChildrenHook(std::function<void(bool)> hook);

    // Queues an add request and posts its 1073.
    void postAdd(Hwnd window, int layer, int level, Hwnd owner);
    // Starts the stacking thread; GUI thread.
    bool startThread() { return IsRunning() || Start(); }
    // Sets the keep-above timers (GUI thread) and starts a keep-above thread on first use.
    void startKeepAboveTimers();
    void setUpper(Hwnd hwnd);
    void setTracked(Hwnd hwnd);
    void setBase(Hwnd hwnd);
    // Ends the keep-above thread of the upper window (1078 with 1, 1).
    void endUpper();
    Window_UP_Z_ &upperThread() { return m_upper; }
    Window_Z_ &trackedThread() { return m_tracked; }
    // Ends every thread and timer of the service; GUI thread.
    void shutdown();

    // Whether any of lists 3/1, 3/2, 3/3, 3/4 and 2/0 holds a window; any thread.
    bool modalListOccupied() const { return m_modalOccupied.load(); }
    // The tip windows (tasks 1075 and 1076); any thread.
    void addTip(Hwnd hwnd);
    void removeTip(Hwnd hwnd);
    std::vector<Hwnd> tips() const;

    // A copy of one list, for tests and diagnostics; only while the thread is idle or stopped.
    std::vector<Hwnd> listSnapshot(int layer, int level) const;
    std::vector<Hwnd> closeListSnapshot() const;
    bool mainHidden() const { return m_mainHidden; }

protected:
    bool onMessage(const platform::ThreadMessage &message) override;

private:
    struct AddRequest
    {
        Hwnd window = 0;
        int layer = 0;
        int level = 0;
        Hwnd owner = 0;
    };
    using List = std::vector<Hwnd>;

    void add(const AddRequest &request);
    void remove(Hwnd window, int layer, int level);
    void restack();
    void viewCheck();
    void viewGone(Hwnd view);
    void topModal(bool raise);
    void showAll(bool show, bool maximise);
    void closeModal(int layer);
    void closeAll();
    void placeChained(Hwnd window, Hwnd &insertAfter);
    // The windows a re-stack places below the anchor, the topmost first.
    std::vector<Hwnd> m_chain;
    void publishOccupancy();
    bool livePlaced(Hwnd hwnd);

    std::unique_ptr<WindowSystem> m_ownedWindows;
    std::array<std::array<List, kLevels>, kLayers> m_table;
    List m_closeList;
    bool m_mainHidden = false;
    bool m_stateChanged = false;
    bool m_disableNeeded = false;

    std::atomic<Hwnd> m_mainWindow {0};
    std::atomic<Hwnd> m_anchor {0};
    std::atomic<Hwnd> m_hotView {0};
    std::atomic<bool> m_modalOccupied {false};
    std::function<void(bool)> m_childrenHook;

    std::mutex m_addMutex;
    std::deque<AddRequest> m_pendingAdds;
    mutable std::mutex m_tipMutex;
    std::vector<Hwnd> m_tips;

    Window_UP_Z_ m_upper;
    Window_Z_ m_tracked;
    platform::TimerId m_upperTimer = 0;
    platform::TimerId m_trackedTimer = 0;
};

} // namespace zorder
