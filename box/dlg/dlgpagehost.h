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

// A framed dialog over a page window that shows one of the publisher's pages (login, server
// list, the account dialogs). The account tasks run in it as in a page window; it closes when its
// page asks for that or its work is done.
class CDlgPageHost
    : public base::IDlgBase
    , public CBrowserPageOwner
{
public:
    struct Kind
    {
        int templateId = 0;
        int width = 0;
        int height = 0;
        QString title;
        // Ended dialogs delete themselves; otherwise the page window that owns them does.
        bool deleteOnClose = true;
    };
    CDlgPageHost(Kind kind, const QString &address, bool inProcess);
    ~CDlgPageHost() override;

    base::IBrowserVirtrulBase *Browser() const { return m_browser.get(); }
    // Centres the dialog over its parent and shows it.
    void Present();

    // What the account tasks ask of the dialog.
    platform::MessageWindow &OwnerWindow() override { return *this; }
    app::AppContext &OwnerContext() override;
    task::LoginFields &Login() override { return m_login; }
    int DialogTemplate() const override { return m_kind.templateId; }
    Hwnd OpenedOver() const override { return Parent(); }
    void ShowBrowser(bool show) override;
    void OpenLoginDialog(bool) override { }
    void EndOwnerDialog(int result) override { RequestClose(result); }
    void LeaveStacking() override;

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

    Kind m_kind;
    std::unique_ptr<base::IBrowserVirtrulBase> m_browser;
    QString m_address;
    bool m_inProcess;
    bool m_initialised = false;
    task::LoginFields m_login;
};

// Opens the login dialog over a page window (registration: the registration page); nullptr when
// it could not be opened.
CDlgPageHost *OpenLoginDialog(Hwnd pageWindow, bool registration);

// Opens the alternate-account manager or the add-account dialog over a page window; nullptr when
// it could not be opened. The page window releases it when it has ended.
CDlgPageHost *OpenAccountDialog(Hwnd pageWindow, bool manager);

// Opens the server-list dialog with its page over a page window; nullptr when it could not be
// opened. The page window releases it when it has ended.
CDlgPageHost *OpenServerListDialog(Hwnd pageWindow, const QString &address);

} // namespace dlg
