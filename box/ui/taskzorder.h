#pragma once

#include "box/task/taskmessage.h"
#include "box/ui/zorder.h"

#include "platform/msg/messagewindow.h"
#include "platform/msg/timers.h"

#include <memory>

namespace ui {

// What the stacking task needs of the main window. The main window implements it and hands
// itself to task::CTaskZorder.
class ZorderHost
{
public:
    virtual ~ZorderHost() = default;
    // The main window's own handle.
    virtual platform::Hwnd zorderMainWindow() const = 0;
    // The selected tab's page window, or the nearest lower tab's that has one; 0 when none.
    virtual platform::Hwnd zorderHotView() const = 0;
    // Hidden by the boss key: re-stack requests hide everything again.
    virtual bool zorderBossHidden() const = 0;
    // The tag of task 1073 (the "upper window" value the main window keeps).
    virtual void zorderSetUpperTag(platform::WParam tag) = 0;
    // The main window's list of tips shown above it.
    virtual void zorderAddTipAbove(platform::Hwnd tip) = 0;
    virtual void zorderRemoveTipAbove(platform::Hwnd tip) = 0;
    // The main window's top dialog; 0 clears it.
    virtual void zorderSetTopDialog(platform::Hwnd dialog) = 0;
    // Enables or disables every child window of the main window (a modal dialog is open).
    virtual void zorderEnableChildren(bool enable) = 0;
    // Stops main-window timer 1080 (the timed show).
    virtual void zorderKillTimer(platform::TimerId id) = 0;
};

} // namespace ui

namespace task {

constexpr platform::UINT kTaskZorderFirst = 1070;
constexpr platform::UINT kTaskZorderLast = 1080;
constexpr platform::UINT kTaskStackAdd = 1070;
constexpr platform::UINT kTaskStackRemove = 1071;
constexpr platform::UINT kTaskRestack = 1072;
constexpr platform::UINT kTaskSetUpper = 1073;
constexpr platform::UINT kTaskClearUpper = 1074;
constexpr platform::UINT kTaskAddTip = 1075;
constexpr platform::UINT kTaskRemoveTip = 1076;
constexpr platform::UINT kTaskSetTopDialog = 1077;
constexpr platform::UINT kTaskEndTopDialog = 1078;
constexpr platform::UINT kTaskEnableAll = 1079;
constexpr platform::UINT kTaskTimedShow = 1080;

constexpr platform::WParam kUpperTipTag = 1073;
constexpr platform::LParam kTopDialogTag = 100;
// Main-window timer ids whose work is the stacking service's (set by 2154).
constexpr platform::TimerId kTimerRestack = 1072;
constexpr platform::TimerId kTimerHideTracked = 1122;
constexpr platform::TimerId kTimerShowTracked = 1123;
constexpr platform::TimerId kTimerTimedShow = 1080;

// The stacking service's task on the main window: task ids 1070 to 1080 (messages 2104 to 2114).
// Every handler returns 1. Runs on the main window's thread and only posts to the stacking thread.
class CTaskZorder final : public base::ITaskMessage
{
public:
    // owner: the main window's message window; host: the same window's stacking needs. Both
    // outlive the task. stacking defaults to the process's service.
    CTaskZorder(platform::MessageWindow *owner, ui::ZorderHost *host,
                zorder::zorderwnd *stacking = nullptr);
    ~CTaskZorder() override;

    // Main-window construction: creates the anchor window (list 0/0), sets the view-check timer,
    // starts the stacking thread. False when the thread could not start.
    bool Startup();
    // Ends the threads and timers and closes the anchor; before the main window goes.
    void Shutdown();

    std::int32_t OnTaskMessage(platform::UINT id, platform::WParam wParam,
                               platform::LParam lParam) override;

    // Work of the main window's one-shot timers.
    // 1072: refresh the hot view, then re-stack (or, boss-hidden, hide everything again).
    void OnRestackTimer();
    // 1122 hides, 1123 shows the tracked window (the last layer-2 or layer-3 dialog).
    void OnTrackedTimer(bool show);

    // A thread message to the stacking thread (1144, 1145, ... as the main window needs them).
    bool PostToStacking(platform::UINT msg, platform::WParam wParam = 0,
                        platform::LParam lParam = 0);
    // Lists 3/1, 3/2, 3/3, 3/4 or 2/0 hold a window; for IDlgBase::SetModalListQuery.
    bool ModalListOccupied() const;
    // The tip windows (tasks 1075 and 1076).
    std::vector<platform::Hwnd> Tips() const;
    zorder::zorderwnd &Stacking() const { return *m_stacking; }
    platform::Hwnd Anchor() const;

private:
    void RefreshHotView();

    ui::ZorderHost *m_host;
    zorder::zorderwnd *m_stacking;
    std::unique_ptr<platform::MessageWindow> m_anchor;
    platform::TimerId m_viewCheckTimer = 0;
};

} // namespace task
