#pragma once

#include "box/dlg/browserpageowner.h"
#include "box/dlg/dlgbase.h"

#include <QString>

#include <optional>

#include <functional>
#include <memory>

namespace app {
class AppContext;
}

namespace base {
class IBrowserVirtrulBase;
}

namespace ui {

using base::Hwnd;
using base::LParam;
using base::LResult;
using base::WParam;

class CBrowserWindow;

// The page window of one tab, in the page process: a separate top-level window that hosts the
// tab's browser and that the main window (named by --MAINWINDOW) places over its own client area
// and stacks in layer 4. It talks to the main window only by messages.
class CDlgMainPage final
    : public base::IDlgBase
    , public dlg::CBrowserPageOwner
{
public:
    struct Options
    {
        int tabId = 0;
        // The in-process engine, else the Chromium one.
        bool inProcess = true;
        // Empty: the command line's --URL, unless the opener's engine fills the page.
        QString address;
        // The page that asked for this tab (in-process engine: it fills the new page).
        base::IBrowserVirtrulBase *opener = nullptr;
        bool mainAccountPage = false;
        // Called once when the window object goes away.
        std::function<void()> ended;
        // nullptr: the process's context.
        app::AppContext *context = nullptr;
    };

    explicit CDlgMainPage(Options options);
    ~CDlgMainPage() override;

    // A started page window that deletes itself when it ends; nullptr when it did not start.
    static CDlgMainPage *Open(Options options);

    // Creates the window and its browser and registers with the main window; shows it when the
    // main window answered 0 to the start notice. False when the main window is gone or the
    // window could not be created (the caller then deletes the object).
    bool Start();

    base::IBrowserVirtrulBase *Browser() const { return m_browser.get(); }
    Hwnd BrowserWindow() const;
    Hwnd MainWindowHandle() const { return m_mainWindow; }
    int TabId() const { return m_options.tabId; }
    bool MainAccountPage() const { return m_options.mainAccountPage; }
    bool EmbeddedInFrame() const { return m_embeddedInFrame; }

    // The operations of task::CTaskPageOther.
    void SendCurrentAddress();
    void MarkEmbeddedInFrame() { m_embeddedInFrame = true; }
    void NavigateStored();
    void ShowPage(bool show);
    void PlaceOverMainWindow(bool framed, bool show);
    void OwnedDialogClosed(WParam dialog, LParam result);
    void Mute(bool mute);
    void ApplyTitle();
    void Reload(bool check);
    void ShowBehindMainWindow(WParam window, LParam height);

    LResult handleMessage(platform::UINT msg, WParam wParam, LParam lParam) override;

    // What the account tasks ask of the page window.
    platform::MessageWindow &OwnerWindow() override { return *this; }
    app::AppContext &OwnerContext() override { return context(); }
    task::LoginFields &Login() override { return m_login; }
    void ShowBrowser(bool show) override;
    void OpenLoginDialog(bool registration) override;
    bool OpenServerList(const QString &address) override;
    bool OpenAccountDialog(bool manager) override;
    int RunClientDownload(const QString &address, const QString &installerFile) override;

protected:
    base::IBrowserVirtrulBase *OwnerBrowser() const override { return m_browser.get(); }
    QString &OwnerAddress() override { return m_address; }
    const QString &OwnerAddress() const override { return m_address; }
    void InitControls() override;
    void OnInitDone() override;
    void OnSizeChanged(int sizeType) override;
    void OnPosChanged(const QRect &windowRect) override;
    void OnLoadEnd(bool success) override;
    void OnCommand(int controlId, int notificationCode) override;
    bool CanClose() override;
    LResult OnCustomMessage(platform::UINT id, WParam wParam, LParam lParam) override;
    LResult OnCopyData(WParam wParam, const QString &text, Hwnd sender) override;
    void OnTimer(WParam id) override;
    int HitTest(const QPoint &clientPos) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    app::AppContext &context() const;
    void PlaceBrowser();
    // A page process of an alternate account logs in with the login it was started with, or
    // loads the account list.
    void StartAlternateAccount();
    // The page asked to close its window (and, reopen, to start the box afresh).
    void CloseForPage(bool reopen);
    void ReleaseBrowser();
    // The main window has gone: the page ends without a word to anyone.
    void EndWithoutMainWindow();
    bool MainWindowGone() const;

    Options m_options;
    Hwnd m_mainWindow = 0;
    std::unique_ptr<base::IBrowserVirtrulBase> m_browser;
    std::unique_ptr<CBrowserWindow> m_browserWindow;
    QString m_address;
    bool m_pageLoaded = false;
    // Where the page was last placed over the main window; armed until a window manager is seen
    // to put it elsewhere once.
    std::optional<QRect> m_placement;
    bool m_placementArmed = false;
    bool m_embeddedInFrame = false;
    bool m_closedByPage = false;
    bool m_reloadCheckPending = false;
    bool m_addressUpdatePending = false;
    bool m_initialised = false;
    task::LoginFields m_login;
};

} // namespace ui
