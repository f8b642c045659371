#pragma once

#include "box/dlg/browserpageowner.h"
#include "box/dlg/dlgbase.h"

#include <QString>

#include <memory>

namespace base {
class IBrowserVirtrulBase;
}

namespace dlg {

using base::Hwnd;

// The login dialog a page opens over its page window: the publisher's login (or registration)
// page in a framed dialog. The login task runs in it as in a page window; the dialog closes
// when its page asks for that or the login is done.
class CDlgLogin final
    : public base::IDlgBase
    , public CBrowserPageOwner
{
public:
    CDlgLogin(const QString &address, bool inProcess);
    ~CDlgLogin() override;

    base::IBrowserVirtrulBase *Browser() const { return m_browser.get(); }
    // Centres the dialog over its parent and shows it.
    void Present();

    // What the account tasks ask of the dialog.
    platform::MessageWindow &OwnerWindow() override { return *this; }
    app::AppContext &OwnerContext() override;
    task::LoginFields &Login() override { return m_login; }
    int DialogTemplate() const override;
    void ShowBrowser(bool show) override;
    void OpenLoginDialog(bool) override { }
    void EndOwnerDialog(int result) override { RequestClose(result); }

protected:
    base::IBrowserVirtrulBase *OwnerBrowser() const override { return m_browser.get(); }
    QString &OwnerAddress() override { return m_address; }
    const QString &OwnerAddress() const override { return m_address; }
    void InitControls() override;
    void OnInitDone() override;
    void OnSizeChanged(int sizeType) override;
    void OnLoadEnd(bool success) override;
    void OnCommand(int controlId, int notificationCode) override;
    bool CanClose() override;
    base::LResult OnCustomMessage(platform::UINT id, base::WParam wParam,
                                  base::LParam lParam) override;
    base::LResult OnCopyData(base::WParam wParam, const QString &text, Hwnd sender) override;
    void OnTimer(base::WParam id) override;

private:
    void PlaceBrowser(bool shown);

    std::unique_ptr<base::IBrowserVirtrulBase> m_browser;
    QString m_address;
    bool m_inProcess;
    bool m_initialised = false;
    task::LoginFields m_login;
};

// Opens the login dialog over a page window (registration: the registration page); nullptr when
// it could not be opened.
CDlgLogin *OpenLoginDialog(Hwnd pageWindow, bool registration);

} // namespace dlg
