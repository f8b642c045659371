#pragma once

#include "box/dlg/dlgbase.h"

#include <QString>

#include <memory>

class QObject;

namespace app {
class AppContext;
}

namespace base {
class IBrowserVirtrulBase;
}

namespace control {
class CCustomBitmapButton;
}

namespace dlg {

using base::Hwnd;

// A page's separate window (window.open with features) when the main window takes no tabs: a
// framed dialog with a close button and one browser below the caption. The window it was opened
// from stays disabled while it is open.
class CDlgPopUpWeb final : public base::IDlgBase
{
public:
    // inProcess: the in-process engine, else the Chromium one. context: the browser's context
    // (nullptr: the process's).
    CDlgPopUpWeb(int width, int height, bool inProcess, app::AppContext *context = nullptr);
    ~CDlgPopUpWeb() override;

    base::IBrowserVirtrulBase *Browser() const { return m_browser.get(); }
    void SetStartAddress(const QString &address) { m_startAddress = address; }
    // The engine fills the browser itself (the in-process engine's new window): no navigation.
    void SetFilledByEngine(bool filled) { m_filledByEngine = filled; }
    void SetOwnerWindow(Hwnd owner) { m_ownerWindow = owner; }
    Hwnd OwnerWindow() const { return m_ownerWindow; }
    // Centres the dialog over its parent (or the screen) and shows it.
    void Present();

    base::LResult handleMessage(platform::UINT msg, base::WParam wParam,
                                base::LParam lParam) override;

protected:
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
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void PlaceBrowser(bool shown);
    void ReleaseOwner();
    void ReleaseBrowser();

    std::unique_ptr<base::IBrowserVirtrulBase> m_browser;
    bool m_inProcess;
    control::CCustomBitmapButton *m_closeButton = nullptr;
    Hwnd m_ownerWindow = 0;
    bool m_ownerDisabled = false;
    bool m_filledByEngine = false;
    bool m_initialised = false;
    bool m_runningScript = false;
    bool m_closing = false;
    bool m_pageClosed = false;
    QString m_startAddress;
};

// Opens the pop-up over owner (disabled while it is open) with the address. opener: the opening
// page's object (in-process engine only; its engine then fills the new browser, whose page object
// goes to *result when given). Returns the dialog (its browser is the new window), nullptr when
// no dialog could be created.
CDlgPopUpWeb *OpenPopUpWeb(Hwnd owner, int width, int height, const QString &address,
                           QObject *opener, QObject **result, app::AppContext *context = nullptr);

// Fills the browsers' pop-up hook of this process with OpenPopUpWeb.
void InstallPopUpHooks();

} // namespace dlg
