/*
 * Carries out the main window's posted tasks through handlers bound to CDlgMainUI.
 * InstallMainTasks creates each handler and registers it for its task-id ranges. When a task in a
 * range arrives, that handler's OnTaskMessage or OnTaskCommand calls into the main window. Some
 * handlers post a follow-up task instead of acting directly: adding a tab posts kTaskSelectTab,
 * and closing a tab posts a select carrying kTabClose. The handlers are created with new and are
 * not deleted in this code.
 */
#include "box/ui/taskmainui.h"

#include "box/ui/dlgmainui.h"
#include "box/ui/taskopengame.h"
#include "box/ui/uiids.h"
#include "box/ui/uilog.h"

#include "box/control/controlids.h"
#include "box/task/taskmessage.h"

#include "platform/msg/windowops.h"

#include <QByteArray>
#include <QImage>

#include <memory>

namespace task {

using base::LParam;
using base::UINT;
using base::WParam;
using platform::Hwnd;
using namespace ui;

// Adds empty tabs (a page's window.open fills them in its own process) and goes back a tab.
class CTaskTab final : public base::ITaskMessage
{
public:
    explicit CTaskTab(CDlgMainUI &mainWindow)
        : ITaskMessage(&mainWindow, kTaskShowPreviousTab, kTaskAddTab)
        , m_main(mainWindow)
    {
    }

    // kTaskShowPreviousTab goes back a tab; any other id in this handler's range adds a tab.
    std::int32_t OnTaskMessage(UINT id, WParam, LParam) override
    {
        if (id == kTaskShowPreviousTab) {
            m_main.ShowPreviousTab();
            return 1;
        }
        // Resource 5 with an empty path satisfies AddTab's rule of exactly one icon source. The
        // title stays empty until the page sets it.
        const int tabId = m_main.TabBar().AddTab(QString(), 5, QString());
        if (tabId < 0) {
            // A refused add is reported by posting kTaskTabLimit to the main window, and 0 is
            // returned.
            platform::postMessage(m_main.hwnd(), msgOf(kTaskTabLimit), 0, 0);
            return 0;
        }
        // Creates an empty record under the new id.
        m_main.Tabs().Ensure(tabId);
        const unsigned bits = m_main.TabBar().StateBits(tabId);
        // Clears bits 1 and 2, sets bit 3 and keeps the others. For example, 0x07 becomes (0x07 &
        // ~0x06) | 0x08, which is 0x09.
        m_main.TabBar().SetStateBits(tabId, (bits & ~(kTabBit1 | kTabBit2)) | kTabBit3);
        // The selection is posted rather than done inline, so it runs after this handler returns.
        platform::postMessage(m_main.hwnd(), msgOf(kTaskSelectTab), WParam(tabId), 0);
        return tabId;
    }

private:
    CDlgMainUI &m_main;
};

// The main window's miscellaneous operations.
class CTaskMainUIOther final : public base::ITaskMessage
{
public:
    explicit CTaskMainUIOther(CDlgMainUI &mainWindow)
        : ITaskMessage(&mainWindow, kTaskMainUiFirst, kTaskMainUiLast)
        , m_main(mainWindow)
    {
    }

    std::int32_t OnTaskMessage(UINT id, WParam w, LParam l) override
    {
        switch (id) {
        case kTaskSpeedUpResult:
            m_main.ShowSpeedUpResult(int(w));
            return 1;
        case kTaskTrialStart:
            m_main.OfferUpgradeWhenReady(w);
            return 1;
        case kTaskRunUpgrade:
            m_main.RunUpgrade(w == 1);
            return 1;
        case kTaskLayoutChanged:
            // The upgrade check's "new version" mark: the settings menu shows it from now on.
            m_main.SetUpdateKnown(true);
            platform::postMessage(m_main.hwnd(), base::kMsgRelayout, 0, 0);
            return 1;
        case kTaskIsFramed:
            // Answers 1 when the main window is not skinned, and 0 when it is.
            return m_main.IsSkinned() ? 0 : 1;
        case kTaskViewLeftStack:
            m_main.ViewLeftStack(Hwnd(w));
            return 1;
        case kTaskScreenshot:
            m_main.Screenshot();
            return 1;
        case kTaskForeground:
        case kTaskForeground2:
            m_main.BringToFront();
            return 1;
        case kTaskReset:
            m_main.Reset();
            return 1;
        case kTaskCloseWindow:
            // The window in wParam is closed only when lParam carries 1276; otherwise nothing
            // happens.
            if (l == 1276)
                platform::sendMessage(Hwnd(w), platform::kWmClose, 0, 0);
            return 1;
        case kTaskForeignLock:
            m_main.ForeignWindowLock(w, Hwnd(l));
            return 1;
        case kTaskGamesList:
            m_main.OpenGamesList();
            return 1;
        case kTaskRegisterPage:
            // Only the low 16 bits of lParam are taken as the tab id.
            m_main.RegisterPage(Hwnd(w), int(l & 0xFFFF));
            return 1;
        case kTaskRegisterBrowser:
            m_main.RegisterBrowser(Hwnd(w), int(l));
            return 1;
        case kTaskSelectTab:
            m_main.SelectTab(int(w), l == control::kTabClose);
            return 1;
        case kTaskCloseTab:
            // Closing is sent back through kTaskSelectTab with the kTabClose flag, which the
            // kTaskSelectTab case passes to SelectTab as its close argument.
            platform::postMessage(m_main.hwnd(), msgOf(kTaskSelectTab), w, control::kTabClose);
            return 1;
        case kTaskGameTabs:
            m_main.SendGameTabs(Hwnd(w));
            return 1;
        case kTaskIconReady: {
            // The path travels as a heap block of this process.
            std::unique_ptr<QByteArray> path(reinterpret_cast<QByteArray *>(std::uintptr_t(w)));
            // The file is decoded again here before the tab bar is given it; lParam carries the
            // tab id.
            if (path && !QImage(QString::fromLocal8Bit(*path)).isNull())
                m_main.TabBar().SetIconFile(int(l), QString::fromLocal8Bit(*path));
            return 1;
        }
        case kTaskTabLimit:
            m_main.TabLimitWarning();
            return 1;
        case kTaskRearmTabLimit:
            m_main.RearmTabLimit();
            return 1;
        case kTaskSuggestions:
            m_main.OpenSuggestions();
            return 1;
        case kTaskDelayedTimer:
            m_main.StartDelayedTimer(w, l);
            return 1;
        case kTaskRestartPage:
            m_main.RestartPage(Hwnd(w));
            return 1;
        case kTaskModalOpen:
            m_main.SetModalOpen(true);
            return 1;
        case kTaskModalClosed:
            m_main.SetModalOpen(false);
            return 1;
        case kTaskCaptionLock:
            // Locking passes +1 to LockCaption, and unlocking below passes -1.
            m_main.LockCaption(1);
            return 1;
        case kTaskCaptionUnlock:
            m_main.LockCaption(-1);
            return 1;
        case kTaskActivate:
            m_main.BringToFront();
            return 1;
        case kTaskCloseModals:
            // Modal dialogs are closed by posting to the stacking layer rather than by closing
            // them here.
            m_main.PostToStacking(zorder::kThreadCloseLayer3, 0, 0);
            return 1;
        case kTaskGameLibrary:
            m_main.SetGameLibrary(w);
            return 1;
        case kTaskShowNotice:
            // The hook is optional; when it is unset, nothing happens.
            if (uiHooks().showNotice)
                uiHooks().showNotice(m_main);
            return 1;
        default:
            // Anything else is finished by its owner.
            qCDebug(lcUi) << "main-window task" << id << "has nothing to do here yet";
            return 1;
        }
    }

    std::int32_t OnTaskCommand(UINT id, const QString &text, Hwnd sender) override
    {
        if (id == kTaskIconAddress) {
            // Only a sender registered as some tab's page is accepted; any other sender gets 0.
            const int tabId = m_main.Tabs().TabOf(sender);
            if (tabId < 0)
                return 0;
            // The address is stored on the tab's record before the icon fetch starts.
            m_main.Tabs().Ensure(tabId).iconAddress = text;
            m_main.FetchTabIcon(tabId, text);
            // When BossHidden reports true, the stacking layer is asked to show all windows again.
            if (m_main.BossHidden())
                m_main.PostToStacking(zorder::kThreadShowAll, 0, 0);
        }
        return 1;
    }

private:
    CDlgMainUI &m_main;
};

// Saves and restores the main window's position.
class CTaskSaveWindowPos final : public base::ITaskMessage
{
public:
    explicit CTaskSaveWindowPos(CDlgMainUI &mainWindow)
        : ITaskMessage(&mainWindow, kTaskSavePos, kTaskRestorePos)
        , m_main(mainWindow)
    {
    }

    std::int32_t OnTaskMessage(UINT id, WParam, LParam) override
    {
        // Every id in this range other than kTaskSavePos restores the position.
        if (id == kTaskSavePos)
            m_main.SavePosition();
        else
            m_main.RestorePosition();
        return 1;
    }

private:
    CDlgMainUI &m_main;
};

} // namespace task

namespace ui {

// Each RegisterTaskRanges call passes two ranges of first and last ids. CTaskMainUIOther gets
// kTaskMainUiFirst to kTaskNothing and kTaskIconAddress to kTaskMainUiLast.
void InstallMainTasks(CDlgMainUI &mainWindow)
{
    (new task::CTaskTab(mainWindow))->RegisterTaskRanges(kTaskShowPreviousTab, kTaskAddTab, 0, 0);
    (new task::CTaskMainUIOther(mainWindow))
        ->RegisterTaskRanges(kTaskMainUiFirst, kTaskNothing, kTaskIconAddress, kTaskMainUiLast);
    (new task::CTaskSaveWindowPos(mainWindow))
        ->RegisterTaskRanges(kTaskSavePos, kTaskRestorePos, 0, 0);
    (new task::CTaskZq_OpenGame(mainWindow))
        ->RegisterTaskRanges(kTaskOpenGameStart, kTaskOpenGameHandOver, kTaskOpenGameRecord,
                             kTaskOpenGameRecord);
    // The tools hook is optional and runs after the built-in handlers are registered.
    if (uiHooks().installTools)
        uiHooks().installTools(mainWindow);
}

} // namespace ui
