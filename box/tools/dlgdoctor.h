#pragma once

#include "box/dlg/dlgbase.h"
#include "box/tools/repair.h"

#include <memory>

class QLabel;

namespace dlg {

using base::Hwnd;

// The repair dialog: says what the repair does, and its repair button empties the box's
// browser caches on a thread while the dialog animates the progress; cookies stay.
class CDlgDoctor final : public base::IDlgBase
{
public:
    explicit CDlgDoctor(tools::RepairFolders folders);
    ~CDlgDoctor() override;

    bool Repairing() const { return m_repairing; }

protected:
    void InitControls() override;
    void OnInitDone() override { }
    void OnSizeChanged(int) override { }
    bool CanClose() override;
    void OnCommand(int controlId, int notificationCode) override;
    base::LResult OnCustomMessage(platform::UINT id, base::WParam wParam,
                                  base::LParam lParam) override;
    base::LResult OnCopyData(base::WParam, const QString &, Hwnd) override { return 1; }
    void OnTimer(base::WParam id) override;
    void LayoutControls(int mode) override;

private:
    void StartRepair();
    void ShowStatus(const QString &text);

    tools::RepairFolders m_folders;
    std::unique_ptr<tools::RepairBrowser> m_repair;
    bool m_repairing = false;
    int m_step = 0;
    QLabel *m_status = nullptr;
};

} // namespace dlg
