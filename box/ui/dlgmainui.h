#pragma once

#include "box/dlg/dlgabout.h"
#include "box/dlg/dlgbase.h"
#include "box/task/taskowner.h"
#include "box/ui/tabbar.h"
#include "box/ui/tabcontainer.h"
#include "box/ui/taskzorder.h"

#include <QImage>
#include <QPointer>
#include <QString>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace app {
class AppContext;
}
namespace control {
class CCustomBitmapButton;
}
namespace dlg {
class CDlgMsgTip;
}
namespace json {
class doofdate;
class Document;
} // namespace json
namespace platform {
class NamedMutex;
}

namespace ui {

// What the main window asks of the program to open a tab's page in a page process.
struct PageOpen
{
    platform::Hwnd mainWindow = 0;
    int tabId = 0;
    QString address;
    QString title;
    bool frame = false;
    // The logged-in player of the main window.
    QString mainUser;
    QString mainToken;
    TabStart start;
};

class CDlgMainUI;

// The program's services the main window reaches without including the program (filled at start
// by box/app).
struct UiHooks
{
    // Starts the page process of a tab; false when nothing started.
    std::function<bool(const PageOpen &open)> openPage;
    // The self-upgrade: starts the one check of all box processes (its result comes back as tasks
    // 1098-1100); whether it found a newer version; runs the upgrade dialog over view and returns
    // its end code (1 downloaded, 2 cancelled or skipped, 3 failed, -1 not shown).
    std::function<void(platform::Hwnd mainWindow)> startUpgradeCheck;
    std::function<bool()> upgradeFound;
    std::function<int(bool forced, platform::Hwnd mainWindow, platform::Hwnd view)> runUpgrade;
    // The machine tools (box/tools): registers their task on the main window, and runs a tool
    // button's command (kCmdSpeedUp, kCmdDoctor, kCmdCleanUp, kCmdTestSpeed).
    std::function<void(platform::MessageWindow &mainWindow)> installTools;
    std::function<void(platform::Hwnd mainWindow, int command)> toolButton;
    // Shows the pending notice (task 1119).
    std::function<void(CDlgMainUI &mainWindow)> showNotice;
    // Asks the time page for the server time (at exit).
    std::function<void(CDlgMainUI &mainWindow)> fetchServerTime;
};
UiHooks &uiHooks();

class BossKeyGrab;

// The box's top-level window: the tab bar, the selected tab's page window placed over it, the
// window buttons and the settings menu. It owns the main-process tasks.
class CDlgMainUI final
    : public base::IDlgBase
    , public ZorderHost
    , public task::IMainOwner
{
public:
    explicit CDlgMainUI(app::AppContext &context);
    ~CDlgMainUI() override;

    // Creates the window centred with the settings title; false when it could not be created.
    bool Create();
    bool IsSkinned() const { return m_skinned; }
    app::AppContext &Context() { return m_context; }
    CTabBar &TabBar() { return *m_tabBar; }
    CTabContainer &Tabs() { return m_tabs; }
    // A thread message to the stacking thread (nothing when the window has no stacking task).
    void PostToStacking(platform::UINT msg, platform::WParam wParam, platform::LParam lParam);

    // Tabs.
    // Adds a tab and opens its page; the new id, or -1 (the bar is full or the icon arguments do
    // not fit).
    int AddTab(const QString &title, const QString &address, int iconResource,
               const QString &iconPath, const TabStart &start = {});
    void SelectTab(int tabId, bool closeFirst);
    void RegisterPage(platform::Hwnd page, int tabId);
    void RegisterBrowser(platform::Hwnd browser, int tabId);
    void RestartPage(platform::Hwnd deadPage);
    void ViewLeftStack(platform::Hwnd page);
    void SendGameTabs(platform::Hwnd target);
    void TabLimitWarning();
    void RearmTabLimit() { m_tabLimitArmed = true; }
    void ShowPreviousTab();
    // How long a page may take to register before its process is started once more (and then
    // given up).
    void SetRegistrationWait(int ms) { m_registrationWaitMs = ms; }
    // Fetches the tab's icon from the address its page gave (empty: the game site's favicon).
    void FetchTabIcon(int tabId, const QString &address);
    platform::Hwnd HotView() const { return m_tabs.HotView(); }
    // The account store worker (store requests 1059 go to its queue); null before Create.
    json::doofdate *StoreWorker() const { return m_storeWorker.get(); }

    // Main-window operations.
    void StartDelayedTimer(platform::WParam delayMs, platform::LParam timerId);
    void Screenshot();
    void ToggleBossKey();
    void ToggleMute();
    bool BossHidden() const { return m_bossHidden; }
    bool Muted() const { return m_muted; }
    void SetModalOpen(bool open) { m_modalOpen = open; }
    bool ModalOpen() const { return m_modalOpen; }
    void LockCaption(int delta) { m_captionLock += delta; }
    void ForeignWindowLock(platform::WParam value, platform::Hwnd lockingWindow);
    void BringToFront();
    void SavePosition();
    void RestorePosition();
    void Reset();
    // Shows the memory speed-up's gain (percentage points) in the window's tip.
    void ShowSpeedUpResult(int gainPercent);
    void OpenSuggestions();
    void OpenGamesList();
    void SetGameLibrary(platform::WParam value) { m_gameLibrary = value; }
    int HomeTabCount() const { return m_homeCounter; }
    // The number of the instance mutex this window holds (-1: none).
    int InstanceNumber() const { return m_instanceNumber; }
    // While held, showing the window is put off until the hold ends.
    void HoldBackShow(bool hold);
    void setVisible(bool visible) override;
    bool LoggedIn() const { return m_loggedIn; }
    // The main window's list of tips shown above it (task 1073/1074 with tag 1073).
    std::vector<platform::Hwnd> &TipsAbove() { return m_tipsAbove; }
    void SetUpdateKnown(bool known) { m_updateKnown = known; }
    // Task 1098: the upgrade offer, held back in the trial box until its second tab is there.
    void OfferUpgradeWhenReady(platform::WParam forced);
    // Task 1099: the upgrade dialog and what its end asks of the box.
    void RunUpgrade(bool forced);
    void SetLoggedIn(bool on) { m_loggedIn = on; }

    base::LResult handleMessage(platform::UINT msg, base::WParam wParam,
                                base::LParam lParam) override;

    // What the account tasks ask of the main window.
    platform::MessageWindow &MainWindow() override { return *this; }
    app::AppContext &MainContext() override { return m_context; }
    void QueueStoreRequest(const QString &request) override;
    bool PlayerShown() const override { return m_loggedIn; }
    void ResetPlayerDisplay() override;
    void SetPlayer(const QString &token, const QString &name, const QString &type) override;
    QString PlayerToken() const override { return m_playerToken; }
    QString PlayerName() const override { return m_playerName; }
    void SetPlayerHome(const QString &address) override;
    void ShowGamePage(platform::Hwnd page, const QString &address) override;
    void OpenRecordInTab(const QString &record) override;
    void OpenSmallGame(const QString &record, bool box) override;
    // The tab group of the next record opened on a page's or another box's behalf.
    int NextGroupId() override { return m_groupCounter++; }
    void SetTabGame(int tabId, const QString &gameId, const QString &user, const QString &token,
                    const QString &server) override;
    void SetTabTitle(int tabId, const QString &title) override;
    void OpenAlternateLogin(const QString &relay) override;
    void OpenAlternateTab() override;
    QString &KeptAlternateTab() override { return m_keptAlternateTab; }
    bool ServerListAllowed() const override { return m_serverListAllowed; }
    void SetServerListAllowed(bool allowed) override { m_serverListAllowed = allowed; }
    void RefreshPageKind() override { update(); }
    std::map<QString, QString> &LocalData() override { return m_localData; }
    std::optional<HistoryGeometry> HistoryButton() const override;
    platform::Hwnd SelectedPageWindow() const override { return m_tabs.SelectedPage(); }
    std::vector<task::PlayingGame> PlayingGames() const override;
    platform::Hwnd HomePageWindow() const override;
    void MakeRoomForNotice() override;
    // Shows text in the fading screenshot tip over the main window (screenshots, speed-up
    // results).
    void ShowScreenshotTip(const QString &text);

    // What the stacking service asks of the main window.
    platform::Hwnd zorderMainWindow() const override { return hwnd(); }
    platform::Hwnd zorderHotView() const override { return m_tabs.HotView(); }
    bool zorderBossHidden() const override { return m_bossHidden; }
    void zorderSetUpperTag(platform::WParam tag) override { m_upperTag = tag; }
    void zorderAddTipAbove(platform::Hwnd tip) override;
    void zorderRemoveTipAbove(platform::Hwnd tip) override;
    void zorderSetTopDialog(platform::Hwnd dialog) override { m_topDialog = dialog; }
    void zorderEnableChildren(bool enable) override;
    void zorderKillTimer(platform::TimerId id) override;

protected:
    int HitTest(const QPoint &clientPos) override;
    void InitControls() override;
    void OnInitDone() override;
    void OnSizeChanged(int sizeType) override;
    bool CanClose() override;
    void OnBeforeClose() override;
    void OnActivateChanged(bool active) override;
    void OnMoveEnd() override;
    void OnMoving() override;
    void OnPosChanged(const QRect &windowRect) override;
    void OnCommand(int controlId, int notificationCode) override;
    base::LResult OnCustomMessage(platform::UINT id, base::WParam wParam,
                                  base::LParam lParam) override;
    base::LResult OnCopyData(base::WParam wParam, const QString &text,
                             platform::Hwnd sender) override;
    void LayoutControls(int mode) override;
    void OnTimer(base::WParam id) override;
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QString HomeAddress() const;
    // What an alternate account's tab is started with, from the kept alternate-account tab text.
    TabStart AlternateStart(const json::Document &kept, const QString &gameName,
                            const QString &gameMessage, const QString &loginText);
    void OpenHomeTab();
    void OpenPage(int tabId, const QString &address, const QString &title, const TabStart &start);
    void SwitchPages(platform::Hwnd oldPage, platform::Hwnd newPage);
    void UpdateMaximiseButton();
    void OpenSettingsMenu();
    void OpenAbout(dlg::CDlgAbout_and_VersionOk::Kind kind);
    void BossShowHide(bool hide);
    void CheckFullScreen();
    void RegisterHotKey();
    void Statistic(const QString &event, const QString &params = QString());
    void SystemCommand(int command);
    bool CapturePageImage();
    bool ModalListOccupied() const;
    void RunTool(int command);
    void CheckRegistration(int tabId);
    QRect PageArea() const;
    void PaintPageState(QPainter &painter);

    app::AppContext &m_context;
    bool m_skinned = false;
    std::unique_ptr<CTabBar> m_tabBar;
    CTabContainer m_tabs;
    control::CCustomBitmapButton *m_minimizeButton = nullptr;
    control::CCustomBitmapButton *m_maximizeButton = nullptr;
    control::CCustomBitmapButton *m_closeButton = nullptr;
    std::unique_ptr<platform::NamedMutex> m_windowMutex;
    std::unique_ptr<platform::NamedMutex> m_instanceMutex;
    int m_instanceNumber = -1;
    bool m_showHeld = false;
    bool m_showWanted = false;
    std::unique_ptr<json::doofdate> m_storeWorker;

    bool m_muted = false;
    bool m_bossHidden = false;
    bool m_modalOpen = false;
    bool m_fullScreenActive = false;
    bool m_maximisedAtBoss = false;
    bool m_movedSinceCheck = false;
    bool m_tabLimitArmed = true;
    bool m_hotKeyRegistered = false;
    bool m_loggedIn = false;
    bool m_closed = false;
    int m_captionLock = 0;
    int m_homeCounter = -1;
    int m_pendingSelection = 1;
    int m_currentPage = 1;
    platform::WParam m_foreignLock = 1;
    platform::Hwnd m_lockingWindow = 0;
    platform::WParam m_gameLibrary = 0;
    QImage m_pageImage;
    dlg::CDlgMsgTip *m_screenshotTip = nullptr;
    std::unique_ptr<BossKeyGrab> m_hotKey;
    bool m_updateKnown = false;
    bool m_upgradeCheckAsked = false;
    bool m_upgradeRunning = false;
    int m_upgradeRetries = 0;
    int m_layoutMode = 1;
    std::vector<platform::Hwnd> m_tipsAbove;
    task::CTaskZorder *m_zorder = nullptr; // a task of this window: the registry owns it
    platform::WParam m_upperTag = 0;
    platform::Hwnd m_topDialog = 0;
    int m_registrationWaitMs = 20000;
    quint64 m_lastKeyTime = 0;
    int m_lastKey = 0;
    QString m_playerToken;
    QString m_playerName;
    QString m_playerType;
    std::map<QString, QString> m_localData;
    int m_groupCounter = 0;
    bool m_serverListAllowed = true;
    QString m_keptAlternateTab;
};

} // namespace ui
