/*
 * Two tasks on the page window. CTaskPageOther hands each page task id to the matching
 * CDlgMainPage method and turns wParam and lParam into the flags those methods take.
 * CTaskPageChgUrl keeps the last address it was sent as a command, and navigates there when its
 * own posted load message comes back.
 */
#include "box/ui/taskpageother.h"

#include "box/ui/dlgmainpage.h"
#include "box/ui/pageids.h"

namespace task {

namespace ids = ui::page_ids;

CTaskPageOther::CTaskPageOther(ui::CDlgMainPage *page)
    : ITaskMessage(page, ids::kFirstPageTask, ids::kLastPageTask)
    , m_page(page)
{
    RegisterTaskRanges(ids::kFirstPageTask, ids::kLastPageTask, 0, 0);
}

std::int32_t CTaskPageOther::OnTaskMessage(base::UINT id, base::WParam wParam, base::LParam lParam)
{
    // Known ids return 0 and any other id returns 1.
    switch (id) {
    case ids::kTaskSendAddress:
        m_page->SendCurrentAddress();
        break;
    case ids::kTaskMarkEmbedded:
        m_page->MarkEmbeddedInFrame();
        break;
    case ids::kTaskNavigateStored:
        m_page->NavigateStored();
        break;
    // ShowPage gets true only when wParam equals kShowCode, and Reload gets true only for
    // kReloadCheck; PlaceOverMainWindow and Mute take any nonzero value as true.
    case ids::kTaskShowHide:
        m_page->ShowPage(wParam == ids::kShowCode);
        break;
    case ids::kTaskPlace:
        m_page->PlaceOverMainWindow(wParam != 0, lParam != 0);
        break;
    case ids::kTaskOwnedDialogClosed:
        m_page->OwnedDialogClosed(wParam, lParam);
        break;
    case ids::kTaskMute:
        m_page->Mute(wParam != 0);
        break;
    case ids::kTaskApplyTitle:
        m_page->ApplyTitle();
        break;
    case ids::kTaskReload:
        m_page->Reload(wParam == ids::kReloadCheck);
        break;
    case ids::kTaskShowBehindMain:
        m_page->ShowBehindMainWindow(wParam, lParam);
        break;
    default:
        return 1;
    }
    return 0;
}

CTaskPageChgUrl::CTaskPageChgUrl(ui::CDlgMainPage *page)
    : ITaskMessage(page, ids::kTaskLoadAddress, ids::kTaskNewAddress)
    , m_page(page)
{
    RegisterTaskRanges(ids::kTaskLoadAddress, ids::kTaskLoadAddress, ids::kTaskNewAddress,
                       ids::kTaskNewAddress);
}

std::int32_t CTaskPageChgUrl::OnTaskMessage(base::UINT id, base::WParam, base::LParam)
{
    if (id == ids::kTaskLoadAddress && !m_address.isEmpty())
        m_page->Navigate(m_address);
    return 1;
}

std::int32_t CTaskPageChgUrl::OnTaskCommand(base::UINT id, const QString &text, base::Hwnd)
{
    // An address equal to the stored one is dropped, and that includes a repeated empty one; a new
    // address is loaded later through the posted message, not within this command.
    if (id == ids::kTaskNewAddress && text != m_address) {
        m_address = text;
        platform::postMessage(m_page->hwnd(), base::taskMessage(ids::kTaskLoadAddress), 0, 0);
    }
    return 1;
}

} // namespace task
