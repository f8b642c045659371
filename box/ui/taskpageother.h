#pragma once

#include "box/task/taskmessage.h"

namespace ui {
class CDlgMainPage;
}

namespace task {

// The page window's own operations (task ids 1152-1161): show, hide, place, mute, reload and
// the rest of the page window's small jobs.
class CTaskPageOther final : public base::ITaskMessage
{
public:
    explicit CTaskPageOther(ui::CDlgMainPage *page);

    std::int32_t OnTaskMessage(base::UINT id, base::WParam wParam, base::LParam lParam) override;

private:
    ui::CDlgMainPage *m_page;
};

// A new address for the page window from the main window (1268), loaded once it differs (1267).
class CTaskPageChgUrl final : public base::ITaskMessage
{
public:
    explicit CTaskPageChgUrl(ui::CDlgMainPage *page);

    std::int32_t OnTaskMessage(base::UINT id, base::WParam wParam, base::LParam lParam) override;
    std::int32_t OnTaskCommand(base::UINT id, const QString &text, base::Hwnd sender) override;

private:
    ui::CDlgMainPage *m_page;
    QString m_address;
};

} // namespace task
