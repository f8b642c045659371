#pragma once

#include "box/task/taskowner.h"

namespace base {
class IBrowserVirtrulBase;
}

namespace dlg {

// The part of a page-hosting window that the account tasks reach through its browser: scripts,
// calls, address, cookies, the message box and the window's timers. The window names its browser
// and the address it last loaded.
class CBrowserPageOwner : public task::IPageOwner
{
public:
    bool RunScript(const QString &script) override;
    bool RunCall(const QString &function, const std::optional<QString> &argument) override;
    bool RunNumberCall(const QString &function, long long number) override;
    void Navigate(const QString &address) override;
    QString CurrentAddress() const override;
    void SetAddress(const QString &address) override { OwnerAddress() = address; }
    void SetBrowserCookies(const QString &definition) override;
    void EnableBrowser(bool enable) override;
    void SetPublisherCookie(const QString &name, const QString &value) override;
    void ShowMessageBox(const QString &description) override;
    void StartOwnerTimer(platform::UINT id, unsigned ms) override;

protected:
    virtual base::IBrowserVirtrulBase *OwnerBrowser() const = 0;
    // The address the window keeps for its page (set by Navigate).
    virtual QString &OwnerAddress() = 0;
    virtual const QString &OwnerAddress() const = 0;
};

// Shows a page's message box (its JSON description) over owner.
void ShowPageMessageBox(platform::Hwnd owner, const QString &description);

} // namespace dlg
