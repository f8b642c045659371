#pragma once

#include "box/dlg/dlgbase.h"

#include <QString>

#include <memory>

namespace base {
class IBrowserVirtrulBase;
}
namespace control {
class CCustomBitmapButton;
}

namespace dlg {

using base::Hwnd;

// The about dialog and the "no newer version" confirmation: the publisher's about page in a small
// framed dialog over the selected page window, which stays disabled while the dialog is open.
class CDlgAbout_and_VersionOk final : public base::IDlgBase
{
public:
    enum class Kind { About, VersionOk };

    CDlgAbout_and_VersionOk(Kind kind, const QString &address, bool inProcess);
    ~CDlgAbout_and_VersionOk() override;

    Kind DialogKind() const { return m_kind; }
    base::IBrowserVirtrulBase *Browser() const { return m_browser.get(); }

protected:
    void InitControls() override;
    void OnInitDone() override;
    void OnSizeChanged(int sizeType) override;
    void OnCommand(int controlId, int notificationCode) override;
    bool CanClose() override;
    base::LResult OnCustomMessage(platform::UINT id, base::WParam wParam,
                                  base::LParam lParam) override;
    base::LResult OnCopyData(base::WParam wParam, const QString &text, Hwnd sender) override;
    void OnTimer(base::WParam id) override;

private:
    void PlaceBrowser();
    void EnableParent(bool enable);

    Kind m_kind;
    QString m_address;
    bool m_inProcess;
    std::unique_ptr<base::IBrowserVirtrulBase> m_browser;
    bool m_parentDisabled = false;
    bool m_initialised = false;
};

// Opens the dialog over the page window parent (0: none) and shows it; nullptr when it could not
// be created. The dialog deletes itself when it ends.
CDlgAbout_and_VersionOk *OpenAboutDialog(CDlgAbout_and_VersionOk::Kind kind, Hwnd parent,
                                         const QString &address);

} // namespace dlg
