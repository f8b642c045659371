/*
 * Runs the box's main window: a frame with a tab bar where each tab's page window lives in another
 * process, started through uiHooks().openPage and known only once it registers by message. m_tabs
 * keeps one PageRecord per tab: handles, address, title, game fields and start count. SelectTab,
 * SwitchPages and OnPosChanged keep the selected page over the client area by posting it
 * kTaskPlace, and the stacking task m_zorder keeps the windows in order. Around that sit the boss
 * key, screenshots, the upgrade check, the saved position and the exit statistics.
 */
#include "box/ui/dlgmainui.h"

#include "box/ui/desktopservices.h"
#include "box/ui/icondownload.h"
#include "box/ui/mainrules.h"
#include "box/ui/pageids.h"
#include "box/ui/taskmainui.h"
#include "box/ui/taskopengame.h"
#include "box/ui/uiids.h"
#include "box/ui/uilog.h"

#include "box/browser/browserinterface.h"
#include "box/control/controlids.h"
#include "box/control/custombitmapbutton.h"
#include "box/control/customtabbutton.h"
#include "box/control/menuh.h"
#include "box/core/appcontext.h"
#include "box/core/appids.h"
#include "box/core/boxini.h"
#include "box/core/json.h"
#include "box/core/publisherhosts.h"
#include "box/core/webaddresses.h"
#include "box/dlg/dlgabout.h"
#include "box/dlg/dlgmsgtip.h"
#include "box/dlg/dlgtips.h"
#include "box/dlg/resources.h"
#include "box/task/accountids.h"
#include "box/task/doofdate.h"
#include "box/task/opengamerecord.h"
#include "box/task/taskaccount.h"
#include "box/task/taskgame.h"
#include "box/task/taskpushmsg.h"

#include "platform/folders.h"
#include "platform/msg/timers.h"
#include "platform/msg/windowops.h"
#include "platform/namedmutex.h"
#include "platform/process.h"
#include "platform/sysinfo.h"
#include "platform/text.h"

#include <QApplication>
#include <QFile>

#include <QDateTime>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QSaveFile>
#include <QScreen>
#include <QTimer>
#include <algorithm>

using namespace Qt::StringLiterals;

namespace ui {
namespace {

using base::rgb;
using platform::Hwnd;
using platform::LParam;
using platform::WParam;

// Frame colour of the skinned (login-game) look; the framed look uses black and kFramedInner
// instead.
constexpr base::ColorRef kSkinFrame = rgb(81, 82, 89);
constexpr base::ColorRef kFramedInner = rgb(43, 41, 48);
// Size and top of the framed look's window buttons; each button's margin is its distance from the
// right edge (from the left in right-to-left layouts).
constexpr int kButtonWidth = 28;
constexpr int kButtonHeight = 23;
constexpr int kButtonTop = 2;
constexpr int kCloseMargin = 2;
constexpr int kMaximizeMargin = 32;
constexpr int kMinimizeMargin = 62;
// The separator strip is drawn from y 81 up to 84, so it is three pixels high, and the framed page
// area starts at its bottom.
constexpr int kSeparatorTop = 81;
constexpr int kSeparatorBottom = 84;
// When m_layoutMode equals this value, paintEvent leaves out the separator strip.
constexpr int kLayoutModeNoStrip = 32;
// The selected page is captured once a second, unless the window moved since the last tick.
constexpr unsigned kPageImagePeriodMs = 1000;
// While another program holds the boss key, the grab is retried every two seconds.
constexpr unsigned kHotKeyRetryMs = 2000;
constexpr unsigned kFullScreenPeriodMs = 2000;
constexpr unsigned kForeignLockPeriodMs = 1000;
// A login check held back by a modal dialog, a minimised window or a full-screen player is tried
// again a minute later.
constexpr unsigned kLoginCheckRetryMs = 60000;
constexpr int kTabLimitTipWidth = 312;
constexpr int kTabLimitTipHeight = 168;
// Delays in milliseconds for StartDelayedTimer, which passes its delay in the WParam.
constexpr WParam kBossRestackDelay = 500;
constexpr WParam kBossMoveDelay = 100;
constexpr WParam kTimedShowDelay = 200;
const QColor kMenuNormal(75, 75, 75);
const QColor kMenuHover(59, 59, 59);
const QColor kMenuPressed(59, 59, 59);
const QColor kFramedBackground(28, 28, 35);

constexpr int kScreenshotTipMs = 2500;
// Each tab's page is started at most this many times without registering before the tab is marked
// failed.
constexpr int kPageStartAttempts = 2;
constexpr int kLangPageFailed = 17;
constexpr int kLangLoading = 18;
// The box ini keys of the main window.
constexpr QStringView kKeyWindowPos = u"window_pos";
// Only the value "1" under this key puts the suggestions item in the settings menu.
constexpr QStringView kKeySuggestions = u"suggestions";
constexpr QStringView kKeyFullScreenPlayer = u"fullscreen_player";
// The title of the publisher's full-screen player that holds back the login check.
constexpr QStringView kDefaultFullScreenPlayer = u"Korvath Player";
// The suggestions page (web host).
constexpr QStringView kSuggestionsPath = u"/gamebox/suggest.php?lg=%s&gameid=%s";

// Anything other than "1", including an empty value, leaves suggestions off.
bool suggestionsEnabled(app::AppContext &context)
{
    return app::readIni(context.settings().boxIniPath(), kKeySuggestions) == u"1"_s;
}

// The window title the full-screen check looks for; an empty setting falls back to the default
// title.
QString fullScreenPlayerTitle(app::AppContext &context)
{
    const QString title = app::readIni(context.settings().boxIniPath(), kKeyFullScreenPlayer);
    return title.isEmpty() ? kDefaultFullScreenPlayer.toString() : title;
}

} // namespace

// One shared instance, made on first use. Any hook may be unset, so every caller checks it before
// calling.
UiHooks &uiHooks()
{
    static UiHooks hooks;
    return hooks;
}

// The base dialog takes the skin, its frame colours and its image only for the login-game box
// type. Every other type gets the framed look, and m_skinned records which look was chosen.
CDlgMainUI::CDlgMainUI(app::AppContext &context)
    : base::IDlgBase(
        kTemplateMain, kMainWidth, kMainHeight,
        context.settings().boxType() == app::kBoxTypeLoginGame ? -1 : 0, -1,
        context.settings().boxType() == app::kBoxTypeLoginGame ? kSkinFrame : rgb(0, 0, 0),
        context.settings().boxType() == app::kBoxTypeLoginGame ? kSkinFrame : kFramedInner, 0,
        context.settings().boxType() == app::kBoxTypeLoginGame ? kSkinMain : -1, -1, 0, 0)
    , m_context(context)
    , m_skinned(context.settings().boxType() == app::kBoxTypeLoginGame)
{
    SetStackKey(5, 0);
    SetNotStacked(false);
    SetAllowCaptionDoubleClick(true);
    // A plug-in process installs no tasks, so m_zorder stays null. PostToStacking and
    // ModalListOccupied then do nothing and answer false.
    if (context.commandLine().value(app::kSwType) != u"plugin"_s) {
        InstallMainTasks(*this);
        task::InstallAccountTasks(this, true);
        task::InstallGameTasks(this, true);
        task::InstallPushTask(this);
        m_zorder = new task::CTaskZorder(this, this);
    }
}

// The store worker runs its own thread and is stopped before its window goes away.
CDlgMainUI::~CDlgMainUI()
{
    qApp->removeEventFilter(this);
    if (m_storeWorker)
        m_storeWorker->stop();
}

// The window must exist first: SetMainWindow, the store worker and every message below address it
// by handle.
bool CDlgMainUI::Create()
{
    if (CreateModeless(0) == 0)
        return false;
    SetMainWindow(hwnd());
    m_storeWorker = std::make_unique<json::doofdate>(hwnd(), m_context.settings().boxFolder(),
                                                     platform::sysinfo::boxVersion());
    // invokeMethod with this as its context object hands the call to the window's thread, because
    // the worker calls from another thread.
    m_storeWorker->setStatisticsHook([this](const QString &event, const QString &params) {
        // The worker reports from its own thread; the report goes out from the window's.
        QMetaObject::invokeMethod(this, [this, event, params] { Statistic(event, params); });
    });
    m_storeWorker->Start();
    // The base dialog asks this query whether a modal dialog is open; without a stacking task the
    // answer is always false.
    SetModalListQuery([this] { return ModalListOccupied(); });
    if (!m_skinned) {
        // The framed look of dialogs gives up four pixels; the main window keeps its full size.
        resize(kMainWidth, kMainHeight);
        // The restore task is sent synchronously after centring, so a saved placement wins over
        // the centred default.
        CenterDialog();
        // The framed box opens where it was closed; the skin's place comes first.
        platform::sendMessage(hwnd(), msgOf(kTaskRestorePos), 0, 0);
    }
    SetTitle(m_context.settings().title());
    // A named mutex that marks a running main window; it is released in OnBeforeClose.
    m_windowMutex = platform::NamedMutex::create(app::kMutexMainUi.toString());
    // Taken after the open-game start (1261) looked for the boxes running before this one.
    InstanceMutex instance = acquireInstanceMutex();
    m_instanceNumber = instance.number;
    m_instanceMutex = std::move(instance.mutex);
    return true;
}

// While the show is held back, a request to show is only remembered. Hiding clears that wish, so a
// later release of the hold does not show the window.
void CDlgMainUI::setVisible(bool visible)
{
    if (visible && m_showHeld) {
        m_showWanted = true;
        return;
    }
    if (!visible)
        m_showWanted = false;
    base::IDlgBase::setVisible(visible);
}

// Releasing the hold shows the window once, but only if a show was asked for meanwhile. Example:
// setVisible(true) under the hold sets m_showWanted; HoldBackShow(false) then calls show(), which
// now reaches the base class.
void CDlgMainUI::HoldBackShow(bool hold)
{
    m_showHeld = hold;
    if (hold || !m_showWanted)
        return;
    m_showWanted = false;
    show();
    // The selected page window follows the main window onto the screen.
    platform::postMessage(hwnd(), platform::kWmSize, 0, 0);
}

// ---- start -------------------------------------------------------------------------------------

void CDlgMainUI::InitControls()
{
    // The stacking task starts before anything that posts restacks or opens pages.
    if (m_zorder)
        m_zorder->Startup();
    // Sent rather than posted, so the open-game start has finished before timers and hotkeys
    // begin.
    platform::sendMessage(hwnd(), kMsgOpenGameStart, 0, 0);
    platform::setTimer(hwnd(), kTimerPageImage, kPageImagePeriodMs);
    RegisterHotKey();
    platform::setTimer(hwnd(), kTimerFullScreen, kFullScreenPeriodMs);
    platform::postMessage(hwnd(), kMsgGuestStart, 0, 0);
    qApp->installEventFilter(this);

    // Only the framed look has real buttons; the skinned look's buttons are areas of its image,
    // found in HitTest and mouseReleaseEvent.
    if (!m_skinned) {
        auto makeButton = [this](int id, int image, const QString &tip) {
            auto *button = new control::CCustomBitmapButton(id, this);
            control::SetupBitmapButton(*button, image, kButtonWidth, true, tip);
            SetDlgItem(id, button);
            return button;
        };
        m_closeButton = makeButton(kCmdClose, kImageClose, QString());
        m_maximizeButton = makeButton(kCmdMaximize, kImageMaximize, LanguageText(kLangMaximize));
        m_minimizeButton = makeButton(kCmdMinimize, kImageMinimize, QString());
    }
    const app::BoxSettings &settings = m_context.settings();
    // Home-tab visits are counted only from zero; otherwise m_homeCounter keeps its initial value.
    // SelectTab only counts while the counter is zero or more, and OnBeforeClose only reports it
    // when above zero.
    if (settings.pageKind() == u"main"_s || settings.boxType() != app::kBoxTypeLoginGame)
        m_homeCounter = 0;
    // The home page's process takes the longest to come up: it starts now, not with the rest of
    // the after-init work 200 ms later.
    OpenHomeTab();
}

// Safe to call twice: InitControls and OnInitDone both call it, and the second call finds the tab
// bar already made.
void CDlgMainUI::OpenHomeTab()
{
    if (m_tabBar)
        return;
    m_tabBar = std::make_unique<CTabBar>(this, hwnd(), RightToLeft());
    m_tabBar->Layout(width());
    // The home tab is selected only when the bar accepted it (ids above zero); -1 means no tab was
    // added.
    const int home = AddTab(LanguageText(kLangHomeTab), HomeAddress(), 5, QString());
    if (home > 0)
        SelectTab(home, false);
}

void CDlgMainUI::OnInitDone()
{
    OpenHomeTab();
    platform::postMessage(hwnd(), kMsgOpenGameAfter, 0, 0);
    LayoutControls(1);
    // Maps the box type to the edition name sent as a statistic: login-game, trial
    // ("tiyanversion"), or anything else as "pushversion".
    const int type = m_context.settings().boxType();
    const QString edition = type == app::kBoxTypeLoginGame ? u"logingame"_s
        : type == app::kBoxTypeTiyanVersion                ? u"tiyanversion"_s
                                                           : u"pushversion"_s;
    Statistic(u"gameboxvertype"_s, u"{\"gameboxvertype\":\"%1\"}"_s.arg(edition));
}

// The main page takes language, game id and publisher code. The login page takes game id, language
// and two fixed words, in that order, for its template.
QString CDlgMainUI::HomeAddress() const
{
    app::BoxSettings &settings = m_context.settings();
    const QString language = m_context.language().code();
    QString address;
    if (settings.pageKind() == u"main"_s)
        address
            = settings.buildPageAddress(app::web::kMainPage.toString(),
                                        {language, settings.gameId(), settings.publisherCode()});
    else
        address = settings.buildPageAddress(app::web::kLoginPage.toString(),
                                            {settings.gameId(), language, u"home"_s, u"login"_s});
    // The trial box's home page also gets the call state's token, appended as one more query
    // parameter.
    if (settings.boxType() == app::kBoxTypeTiyanVersion)
        address += u"&token="_s + m_context.callState().token;
    return address;
}

// ---- tabs --------------------------------------------------------------------------------------

int CDlgMainUI::AddTab(const QString &title, const QString &address, int iconResource,
                       const QString &iconPath, const TabStart &start)
{
    // -1 when there is no tab bar or the bar refuses the tab; callers then post the tab-limit
    // task.
    if (!m_tabBar)
        return -1;
    const int id = m_tabBar->AddTab(title, iconResource, iconPath);
    if (id < 0)
        return -1;
    OpenPage(id, address, title, start);
    return id;
}

// Every start of a tab resets its record, so the handles stay 0 and the page area shows the
// loading text until the page registers. Each start also increments starts, which
// CheckRegistration compares with kPageStartAttempts.
void CDlgMainUI::OpenPage(int tabId, const QString &address, const QString &title,
                          const TabStart &start)
{
    PageRecord &record = m_tabs.Ensure(tabId);
    record.start = start;
    record.page = 0;
    record.browser = 0;
    record.title = title;
    record.url = address;
    record.failed = false;
    ++record.starts;
    // The first tab ever opened becomes the selected one when none is.
    if (m_tabs.Selected() < 0)
        m_tabs.SetSelected(tabId);
    PageOpen open {hwnd(), tabId, address, title, !m_skinned, m_playerName, m_playerToken, start};
    // A missing hook and a failed start are handled alike: the registration check below still runs
    // and starts the page again.
    if (!uiHooks().openPage || !uiHooks().openPage(open))
        qCWarning(lcUi) << "the page of tab" << tabId << "could not be started";
    // A page process that never registers (it could not start, or hangs before its window) is
    // started once more; after that the tab says that its page failed instead of waiting.
    QPointer<CDlgMainUI> self(this);
    // The QPointer lets the delayed check do nothing when the window was deleted before the wait
    // ends.
    QTimer::singleShot(m_registrationWaitMs, this, [self, tabId] {
        if (self)
            self->CheckRegistration(tabId);
    });
    update();
}

// The check stops when the page registered (record->page set), the tab was closed, or the window
// is closing. Example: after the first start starts is 1, below 2, so the page is started again;
// after that start it is 2, and the tab is marked failed.
void CDlgMainUI::CheckRegistration(int tabId)
{
    PageRecord *record = m_tabs.Record(tabId);
    if (!record || record->page != 0 || !m_tabBar || !m_tabBar->Has(tabId) || m_closed)
        return;
    if (record->starts < kPageStartAttempts) {
        qCWarning(lcUi) << "the page of tab" << tabId << "did not register; starting it again";
        OpenPage(tabId, record->url, record->title, record->start);
        return;
    }
    qCWarning(lcUi) << "the page of tab" << tabId << "did not register; giving up";
    // The failed flag switches PaintPageState from the loading text to the failure text.
    record->failed = true;
    update();
}

// The wanted tab is recorded first. While m_foreignLock is 0 nothing else happens, and
// ForeignWindowLock replays the selection once the value turns nonzero.
void CDlgMainUI::SelectTab(int tabId, bool closeFirst)
{
    if (!m_tabBar)
        return;
    m_pendingSelection = tabId;
    if (m_foreignLock == 0)
        return;
    // Taken before the change, so SwitchPages can put the old page away.
    const Hwnd oldPage = m_tabs.SelectedPage();
    // Closing removes the tab from the bar, closes its page process window and forgets its record.
    // The new selection is the bar's next tab if the closed one was selected, else the tab that
    // already was.
    if (closeFirst) {
        const bool wasSelected = m_tabBar->Selected() == tabId;
        const int next = m_tabBar->RemoveTab(tabId);
        if (next < 0)
            return;
        if (auto *record = m_tabs.Record(tabId)) {
            if (record->page != 0)
                platform::postMessage(record->page, platform::kWmClose, 0, 0);
            m_tabs.Erase(tabId);
        }
        m_pendingSelection = wasSelected ? next : m_tabBar->Selected();
        if (m_tabs.Empty())
            m_tabs.SetSelected(-1);
    }
    // A wanted tab that is no longer in the bar falls back to the home tab.
    const int selected = m_tabBar->Has(m_pendingSelection) ? m_pendingSelection : kHomeTabId;
    m_tabs.SetSelected(selected);
    // The unselected pages are hidden before the selected one is placed, so two pages never cover
    // the client area together.
    m_tabs.HideAllButSelected();
    m_tabBar->Select(selected);
    LayoutControls((m_tabBar->StateBits(selected) & kTabBit1) ? 2 : 1);
    const Hwnd newPage = m_tabs.SelectedPage();
    SwitchPages(oldPage, newPage);
    if (selected == kHomeTabId && m_homeCounter >= 0)
        ++m_homeCounter;
    // While the boss key hides the box, the stacking task keeps every window hidden after the
    // switch.
    if (m_bossHidden)
        PostToStacking(zorder::kThreadShowAll, 0, 0);
}

// The framed flag tells the page which placement to use: an inset inside the frame, or the skin's
// page area. The old page is told to hide (show 0), unless it is also the new one.
void CDlgMainUI::SwitchPages(Hwnd oldPage, Hwnd newPage)
{
    const WParam framed = m_skinned ? 0 : 1;
    if (oldPage != 0 && oldPage != newPage)
        platform::postMessage(oldPage, msgOf(page_ids::kTaskPlace), framed, 0);
    // The new page is shown only when the main window is visible and not boss-hidden; otherwise it
    // stays hidden until a later placement.
    if (newPage != 0 && isVisible() && !m_bossHidden) {
        platform::postMessage(newPage, msgOf(page_ids::kTaskPlace), framed, 1);
        if (auto *record = m_tabs.Record(m_tabs.Selected()))
            record->shown = true;
    }
    // Always followed by a restack, so the stacking task reorders whichever pages are now shown.
    platform::postMessage(hwnd(), base::kMsgRestack, 0, 0);
}

// A page of a tab that was closed meanwhile is ignored.
void CDlgMainUI::RegisterPage(Hwnd page, int tabId)
{
    if (!m_tabBar || !m_tabBar->Has(tabId))
        return;
    PageRecord &record = m_tabs.Ensure(tabId);
    record.page = page;
    // Its stacking registration follows from the page; one made here already lets the view check
    // find a page that dies before that (a second add of the same window is dropped).
    platform::postMessage(hwnd(), base::kMsgStackAdd, WParam(page), zorder::kViewKey);
    // A registered page starts its count afresh, and a failure shown earlier is cleared.
    record.starts = 0;
    record.failed = false;
    update();
    // Only the selected tab or the home tab asks for a reselection. It falls back to this tab
    // while nothing is selected, so the new page gets placed.
    if (tabId == m_tabs.Selected() || tabId == kHomeTabId)
        platform::postMessage(hwnd(), msgOf(kTaskSelectTab),
                              WParam(m_tabs.Selected() > 0 ? m_tabs.Selected() : tabId), 0);
    // The first page of the box is up: time for the one upgrade check of all box processes.
    if (!m_upgradeCheckAsked && uiHooks().startUpgradeCheck) {
        m_upgradeCheckAsked = true;
        uiHooks().startUpgradeCheck(hwnd());
    }
    // In the framed look every page, not only the new one, is told again that it sits inside the
    // frame.
    if (!m_skinned)
        m_tabs.PostToAll(msgOf(page_ids::kTaskMarkEmbedded), 0, 0);
    // The lParam repeats the message id; handleMessage only forgets the tips when it sees that
    // value, so the message with another lParam does nothing.
    platform::postMessage(hwnd(), kMsgForgetTipsAbove, 0, LParam(kMsgForgetTipsAbove));
}

// A browser of a tab without a record is dropped; records are made by OpenPage and RegisterPage.
void CDlgMainUI::RegisterBrowser(Hwnd browser, int tabId)
{
    if (auto *record = m_tabs.Record(tabId))
        record->browser = browser;
}

// Only a window that belongs to a tab still in the bar is restarted.
void CDlgMainUI::RestartPage(Hwnd deadPage)
{
    const int tabId = m_tabs.TabOf(deadPage);
    if (tabId < 0 || !m_tabBar || !m_tabBar->Has(tabId))
        return;
    // The record is copied before Erase. OpenPage makes a fresh record with starts at 1, and the
    // game fields, which OpenPage does not set, are copied back after it.
    const PageRecord old = *m_tabs.Record(tabId);
    m_tabs.Erase(tabId);
    qCInfo(lcUi) << "the page of tab" << tabId << "ended; starting it again";
    OpenPage(tabId, old.url, old.title, old.start);
    PageRecord &again = m_tabs.Ensure(tabId);
    again.gameId = old.gameId;
    again.account = old.account;
    again.server = old.server;
    again.token = old.token;
    again.kind = old.kind;
    // The current selection is posted again, so the restarted page gets placed once it registers.
    platform::postMessage(hwnd(), msgOf(kTaskSelectTab), WParam(m_tabs.Selected()), 0);
}

// The stacking task reports a page that left its stack; only a window that no longer exists is
// restarted.
void CDlgMainUI::ViewLeftStack(Hwnd page)
{
    const int tabId = m_tabs.TabOf(page);
    if (tabId >= 0 && !platform::windowOps::exists(page))
        RestartPage(page);
}

// Lists the titles of every tab except the last in the bar's order that has none of the home,
// kTabBit1 or kTabBit2 states. Each title is preceded by a comma: tabs A, B, C with no such states
// give ",A,B".
void CDlgMainUI::SendGameTabs(Hwnd target)
{
    if (!m_tabBar)
        return;
    QString list;
    const std::vector<int> ids = m_tabBar->Ids();
    for (std::size_t i = 0; i + 1 < ids.size(); ++i) {
        if ((m_tabBar->StateBits(ids[i]) & (control::kTabStateHome | kTabBit1 | kTabBit2)) == 0)
            list += u',' + m_tabBar->Title(ids[i]);
    }
    platform::sendCopyData(target, hwnd(), kCopyGameTabs, list);
}

// m_tabLimitArmed keeps a second warning from opening while one is pending.
void CDlgMainUI::TabLimitWarning()
{
    if (!m_tabLimitArmed)
        return;
    m_tabLimitArmed = false;
    const Hwnd owner = hwnd();
    // The tip re-arms the warning when it closes, whatever its answer.
    dlg::ShowTip(dlg::kTipModeConfirm, owner, nullptr, kTabLimitTipWidth, kTabLimitTipHeight, false,
                 dlg::TipTexts {LanguageText(kLangTabLimit), {}, {}}, 3, 0);
    platform::postMessage(owner, base::kMsgRearmTabLimit, 0, 0);
}

// The icon file is keyed by game id and tab id: game "123", tab 4 gives "123_4".
void CDlgMainUI::FetchTabIcon(int tabId, const QString &address)
{
    const QString key = m_context.settings().gameId() + u'_' + QString::number(tabId);
    auto *task = new CIconDownLoadTask(hwnd(), tabId,
                                       tabIconAddress(address, tabId == kHomeTabId, app::webHost()),
                                       tabIconFile(key));
    // A task that could not start is deleted here.
    if (!task->Start(true))
        delete task;
}

// The tab left of the selected one; with the first tab selected, index 0 selects that same tab
// again.
void CDlgMainUI::ShowPreviousTab()
{
    if (!m_tabBar || m_tabBar->Count() < 2)
        return;
    const int index = m_tabBar->IndexOf(m_tabBar->Selected());
    const int previous = m_tabBar->IdAt(index > 0 ? index - 1 : 0);
    if (previous > 0)
        SelectTab(previous, false);
}

// ---- main-window operations --------------------------------------------------------------------

void CDlgMainUI::PostToStacking(platform::UINT msg, WParam wParam, LParam lParam)
{
    // Without a stacking task, as in a plug-in process, stacking requests are dropped.
    if (m_zorder)
        m_zorder->PostToStacking(msg, wParam, lParam);
}

// The timer id travels in the lParam and the delay in milliseconds in the wParam; ids of zero or
// below are ignored. OnTimer kills these timers when they fire, so each fires once.
void CDlgMainUI::StartDelayedTimer(WParam delayMs, LParam timerId)
{
    if (timerId <= 0)
        return;
    platform::setTimer(hwnd(), platform::TimerId(timerId), unsigned(delayMs));
}

void CDlgMainUI::OnTimer(WParam id)
{
    // The periodic timers come first and return without being killed.
    switch (id) {
    case kTimerPageImage:
        // A move since the last tick skips this capture: OnMoveEnd sets the flag, and the tick
        // clears it.
        if (!m_movedSinceCheck)
            CapturePageImage();
        m_movedSinceCheck = false;
        return;
    case kTimerHotkeyRetry:
        RegisterHotKey();
        return;
    case kTimerFullScreen:
        CheckFullScreen();
        return;
    case kTimerForeignLock:
        // Polls the window that took the lock and gives input back once it is no longer visible.
        if (!platform::windowOps::isVisible(m_lockingWindow)) {
            setEnabled(true);
            platform::killTimer(hwnd(), kTimerForeignLock);
        }
        return;
    case kTimerPendingPage:
        m_currentPage = m_pendingSelection;
        return;
    case kTimerLoginCheck:
        // The login check waits until no modal dialog is open, the window is not minimised and no
        // full-screen player is in front.
        if (!ModalListOccupied() && !isMinimized() && !m_fullScreenActive) {
            platform::killTimer(hwnd(), kTimerLoginCheck);
            platform::postMessage(hwnd(), kMsgLoginCheck, 0, 0);
        } else {
            platform::setTimer(hwnd(), kTimerLoginCheck, kLoginCheckRetryMs);
        }
        return;
    default:
        break;
    }
    // The one-shot timers of message 2154.
    platform::killTimer(hwnd(), id);
    // Every timer below is one-shot.
    switch (id) {
    case task::kTimerRestack:
        // While the boss key hides the box, a restack would bring windows back, so the stacking
        // task hides everything again instead.
        if (m_bossHidden)
            PostToStacking(zorder::kThreadShowAll, 0, 0);
        else if (m_zorder)
            m_zorder->OnRestackTimer();
        break;
    case kTimerActivatePage:
        if (const Hwnd page = m_tabs.SelectedPage())
            platform::postMessage(page, kWmActivate, 1, 0);
        break;
    case task::kTimerTimedShow:
        platform::postMessage(hwnd(), msgOf(task::kTaskTimedShow), 0, 0);
        break;
    case task::kTimerHideTracked:
    case task::kTimerShowTracked:
        if (m_zorder)
            m_zorder->OnTrackedTimer(id == task::kTimerShowTracked);
        break;
    // Sends the main window's width and height to the selected page.
    case kTimerPageSize:
        if (const Hwnd page = m_tabs.SelectedPage())
            platform::postMessage(page, msgOf(1161), WParam(width()), LParam(height()));
        break;
    // Re-places the selected page as if the window had moved; used after the boss key shows the
    // box again.
    case kTimerMove:
        OnPosChanged(geometry());
        break;
    case kTimerClose:
        platform::postMessage(hwnd(), platform::kWmClose, 0, 0);
        break;
    default:
        break;
    }
}

// Grabs the screen area the selected page covers into m_pageImage. It returns false, keeping the
// old image, when the page has no rectangle or is hidden, when there is no screen, or on the
// offscreen platform.
bool CDlgMainUI::CapturePageImage()
{
    // The cached picture of the selected page stands in for it while the window moves.
    const Hwnd page = m_tabs.SelectedPage();
    const auto rect = platform::windowOps::rect(page);
    if (!rect || rect->isEmpty() || !platform::windowOps::isVisible(page))
        return false;
    QScreen *screen = QGuiApplication::primaryScreen();
    if (!screen || QGuiApplication::platformName() == u"offscreen"_s)
        return false;
    const QImage image
        = screen->grabWindow(0, rect->x(), rect->y(), rect->width(), rect->height()).toImage();
    if (image.isNull())
        return false;
    m_pageImage = image;
    return true;
}

void CDlgMainUI::Screenshot()
{
    // Captured before the modal check, so the cached image stays current even when no file is
    // written.
    const bool captured = CapturePageImage();
    if (m_modalOpen)
        return;
    const int selected = m_tabs.Selected();
    QString title = m_tabBar ? m_tabBar->Title(selected) : QString();
    // The home tab of the main page kind is named "homepage" in the file name instead of its tab
    // title.
    if (selected == kHomeTabId && m_context.settings().pageKind() == u"main"_s)
        title = u"homepage"_s;
    const QString path = screenshotPath(desktopFolder(), title, QDateTime::currentDateTime());
    // An older picture is no screenshot of what the page shows now. The file appears whole or
    // not at all.
    QSaveFile file(path);
    // The file is written only from this capture, at JPEG quality 100. QSaveFile leaves nothing
    // behind when commit is not reached.
    if (!captured || !file.open(QIODevice::WriteOnly) || !m_pageImage.save(&file, "JPEG", 100)
        || !file.commit())
        qCDebug(lcUi) << "no screenshot written to" << path;
    else
        qCDebug(lcUi) << "screenshot written to" << path;
    // The tip and the statistic follow whether or not the file was written.
    ShowScreenshotTip(LanguageText(kLangScreenshotTaken));
    Statistic(u"btscreenshot"_s);
}

void CDlgMainUI::ShowScreenshotTip(const QString &text)
{
    // The tip window is made on first use; the raw pointer owns it until OnBeforeClose deletes it.
    if (!m_screenshotTip) {
        // Made once and reused for every message.
        auto tip = std::make_unique<dlg::CDlgMsgTip>(dlg::CDlgMsgTip::Look {});
        if (!tip->Create()) {
            qCDebug(lcUi) << "no screenshot tip window";
            return;
        }
        m_screenshotTip = tip.release();
        // The tip learns the selected page and the main window once, when it is made.
        platform::postMessage(m_screenshotTip->hwnd(), dlg::kMsgTipReference,
                              WParam(m_tabs.SelectedPage()), LParam(hwnd()));
    }
    // A boss-hidden box shows no tip.
    if (!m_bossHidden)
        m_screenshotTip->Show(text);
}

void CDlgMainUI::ShowSpeedUpResult(int gainPercent)
{
    // "%d" becomes the gain and "%%" a single percent sign: "sped up %d%%" with 25 gives "sped up
    // 25%".
    QString text = LanguageText(kLangSpeedUpDone);
    text.replace(u"%d"_s, QString::number(gainPercent)).replace(u"%%"_s, u"%"_s);
    ShowScreenshotTip(text);
}

void CDlgMainUI::RunTool(int command)
{
    if (uiHooks().toolButton)
        uiHooks().toolButton(hwnd(), command);
}

// The registered message is broadcast, so every box process, this one included through
// handleMessage, hides (wParam 1) or shows (wParam 0) together.
void CDlgMainUI::ToggleBossKey()
{
    const bool hide = !m_bossHidden;
    platform::postMessage(platform::kHwndBroadcast, m_context.registeredMessages().questIndex,
                          hide ? 1 : 0, 0);
    Statistic(u"bosskey"_s);
}

// Hiding closes any open menu, remembers whether the window was maximised, hides the pages and
// lets the stacking task hide all windows. Without a stacking task the window only hides itself.
void CDlgMainUI::BossShowHide(bool hideAll)
{
    m_bossHidden = hideAll;
    if (hideAll) {
        if (auto *menu = control::menu::CMenuH::OpenMenu())
            menu->CloseMenu();
        m_maximisedAtBoss = isMaximized();
        m_tabs.HideAll();
        if (m_zorder)
            PostToStacking(zorder::kThreadShowAll, 0, m_maximisedAtBoss ? 1 : 0);
        else
            hide();
        if (m_screenshotTip)
            m_screenshotTip->hide();
        return;
    }
    // Showing again restores the remembered state, re-places the selected page, restacks after 500
    // ms and re-places once more after 100 ms.
    PostToStacking(zorder::kThreadShowAll, 1, m_maximisedAtBoss ? 1 : 0);
    StartDelayedTimer(kBossRestackDelay, LParam(task::kTimerRestack));
    if (m_maximisedAtBoss)
        showMaximized();
    else
        showNormal();
    if (const Hwnd page = m_tabs.SelectedPage())
        platform::postMessage(page, msgOf(page_ids::kTaskPlace), m_skinned ? 0 : 1, 1);
    StartDelayedTimer(kBossMoveDelay, LParam(kTimerMove));
    BringToFront();
}

void CDlgMainUI::ToggleMute()
{
    // The new state goes to every page; each page mutes its own engine and the box's processes.
    m_muted = !m_muted;
    m_tabs.PostToAll(msgOf(page_ids::kTaskMute), m_muted ? 1 : 0, 0);
}

// A repeated value is ignored. A value of 0 marks a foreign window holding the box: it is polled
// every second in OnTimer, which re-enables the window once it is hidden. Any other value ends the
// lock and replays the selection that SelectTab held back.
void CDlgMainUI::ForeignWindowLock(WParam value, Hwnd lockingWindow)
{
    if (value == m_foreignLock)
        return;
    m_foreignLock = value;
    if (value == 0) {
        m_lockingWindow = lockingWindow;
        platform::setTimer(hwnd(), kTimerForeignLock, kForeignLockPeriodMs);
        activateWindow();
    } else {
        m_lockingWindow = 0;
        SelectTab(m_pendingSelection, false);
    }
}

void CDlgMainUI::BringToFront()
{
    show();
    raise();
    activateWindow();
}

void CDlgMainUI::SavePosition()
{
    app::BoxSettings &settings = m_context.settings();
    // Looks for named mutexes with indices 0 to 99 and stops at the first one that exists; only
    // when none exists is the player marked as not running.
    bool playerRunning = false;
    for (int i = 0; i < 100 && !playerRunning; ++i)
        playerRunning = platform::NamedMutex::exists(QString::asprintf("Quenta_Player_%d", i));
    if (!playerRunning)
        app::writeIni(settings.boxIniPath(), app::kKeyPlayerRunning, u"false"_s);
    if (uiHooks().fetchServerTime)
        uiHooks().fetchServerTime(*this);
    // The skinned look keeps no window position.
    if (m_skinned)
        return;
    app::writeIni(settings.boxIniPath(), kKeyWindowPos,
                  placementSetting(isMaximized(), isMinimized(), geometry()));
}

// A centred start resizes to the default size; centring then maximising posts the maximise so it
// follows the centring.
void CDlgMainUI::RestorePosition()
{
    const WindowPlacement placement
        = placementFromSetting(app::readIni(m_context.settings().boxIniPath(), kKeyWindowPos));
    switch (placement.kind) {
    case WindowPlacement::Centre:
        resize(kMainWidth, kMainHeight);
        CenterDialog();
        break;
    case WindowPlacement::CentreThenMaximise:
        resize(kMainWidth, kMainHeight);
        CenterDialog();
        platform::postMessage(hwnd(), kWmSysCommand, kScMaximize, 0);
        break;
    case WindowPlacement::Rectangle: {
        // A rectangle that no screen shows any more (a monitor was removed) is not used.
        bool onScreen = false;
        for (const QScreen *screen : QGuiApplication::screens())
            onScreen = onScreen || screen->geometry().intersects(placement.rect);
        // With no screens at all, the saved rectangle is used as it is.
        if (!onScreen && !QGuiApplication::screens().isEmpty()) {
            resize(kMainWidth, kMainHeight);
            CenterDialog();
            break;
        }
        setGeometry(placement.rect);
        break;
    }
    }
}

// Switches a skinned box to the framed look at the default size and saved position. It puts back a
// missing home tab, titled by the page kind, then posts a size change so the selected page is
// placed in the frame.
void CDlgMainUI::Reset()
{
    ApplySkin(kMainWidth, kMainHeight, 0, -1, rgb(0, 0, 0), kFramedInner, 0, -1, -1, 0, kModeFramed,
              true);
    m_skinned = false;
    resize(kMainWidth, kMainHeight);
    platform::sendMessage(hwnd(), msgOf(kTaskRestorePos), 0, 0);
    if (m_tabBar && !m_tabBar->Has(kHomeTabId)) {
        const int line
            = m_context.settings().pageKind() == u"play"_s ? kLangHomeTab : kLangGameRunning;
        AddTab(LanguageText(line), HomeAddress(), 5, QString());
    }
    m_tabs.HideAllButSelected();
    platform::postMessage(hwnd(), platform::kWmSize, 0, 0);
}

void CDlgMainUI::OpenSuggestions()
{
    QString language = m_context.language().code();
    // Every "br" in the language code becomes "pt" for the suggestions page: "br" gives "pt".
    language.replace(u"br"_s, u"pt"_s);
    const QString address = u"http://"_s + app::webHost()
        + app::web::fillTemplate(kSuggestionsPath, {language, m_context.settings().gameId()});
    if (const Hwnd page = m_tabs.SelectedPage())
        platform::sendCopyData(page, hwnd(), kCopyOpenWeb, address);
}

void CDlgMainUI::OpenGamesList()
{
    platform::sendCopyData(hwnd(), hwnd(), kCopyGamesListUrl,
                           m_context.settings().buildPageAddress(
                               app::web::kGamePage.toString(),
                               {m_context.language().code(), m_context.settings().gameId()}));
}

std::vector<task::PlayingGame> CDlgMainUI::PlayingGames() const
{
    std::vector<task::PlayingGame> games;
    // One entry per page record, with a flag for the home tab.
    for (const auto &[tabId, record] : m_tabs.Pages())
        games.push_back({tabId == kHomeTabId, record.gameId, record.server});
    return games;
}

Hwnd CDlgMainUI::HomePageWindow() const
{
    return m_tabs.PageOf(kHomeTabId);
}

// The tips are only posted to, so the list is not changed while this loop runs.
void CDlgMainUI::MakeRoomForNotice()
{
    // Each tip closes itself and leaves the list as it goes.
    for (const Hwnd tip : m_tipsAbove)
        platform::postMessage(tip, base::kMsgCloseTip, 0, 0);
    PostToStacking(zorder::kThreadCloseLayer3, 0, 0);
    PostToStacking(zorder::kThreadCloseLayer2, 0, 0);
}

void CDlgMainUI::Statistic(const QString &event, const QString &params)
{
    // Without the browser's statistics hook, statistics are dropped.
    if (base::browserHooks().sendStatistics)
        base::browserHooks().sendStatistics(m_context, event, params);
}

bool CDlgMainUI::ModalListOccupied() const
{
    return m_zorder && m_zorder->ModalListOccupied();
}

void CDlgMainUI::RegisterHotKey()
{
    // The grab object is made once; later calls retry the same object.
    if (!m_hotKey)
        m_hotKey = std::make_unique<BossKeyGrab>();
    // On failure the retry timer runs every two seconds, and the first success stops it.
    m_hotKeyRegistered = m_hotKey->grab([this] { ToggleBossKey(); });
    if (m_hotKeyRegistered)
        platform::killTimer(hwnd(), kTimerHotkeyRetry);
    else
        platform::setTimer(hwnd(), kTimerHotkeyRetry, kHotKeyRetryMs);
}

void CDlgMainUI::CheckFullScreen()
{
    // The stored flag holds back the login check while the player is full screen.
    m_fullScreenActive = fullScreenActive(fullScreenPlayerTitle(m_context));
}

// ---- the stacking service's needs ------------------------------------------------------------

void CDlgMainUI::zorderAddTipAbove(Hwnd tip)
{
    // A tip is kept once, whatever number of times it is added.
    if (std::find(m_tipsAbove.begin(), m_tipsAbove.end(), tip) == m_tipsAbove.end())
        m_tipsAbove.push_back(tip);
}

void CDlgMainUI::zorderRemoveTipAbove(Hwnd tip)
{
    m_tipsAbove.erase(std::remove(m_tipsAbove.begin(), m_tipsAbove.end(), tip), m_tipsAbove.end());
}

void CDlgMainUI::zorderEnableChildren(bool enable)
{
    // The tab bar and the window buttons take no input while a modal dialog is open.
    for (QWidget *child : findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
        child->setEnabled(enable);
}

void CDlgMainUI::zorderKillTimer(platform::TimerId id)
{
    platform::killTimer(hwnd(), id);
}

// ---- layout and painting -----------------------------------------------------------------------

void CDlgMainUI::LayoutControls(int mode)
{
    // Only the framed look has buttons to place, and only after InitControls made them.
    if (m_skinned || !m_closeButton)
        return;
    const bool rtl = RightToLeft();
    auto place = [this, rtl](QWidget *button, int margin) {
        // Each button's x is measured from the right edge, or from the left in right-to-left
        // layouts: width 1000 gives close 970, maximise 940, minimise 910.
        const int x = rtl ? margin : width() - margin - kButtonWidth;
        button->setGeometry(x, kButtonTop, kButtonWidth, kButtonHeight);
        // Raised so the tab bar never covers the buttons.
        button->raise();
    };
    place(m_closeButton, kCloseMargin);
    place(m_maximizeButton, kMaximizeMargin);
    place(m_minimizeButton, kMinimizeMargin);
    UpdateMaximiseButton();
    Q_UNUSED(mode);
}

void CDlgMainUI::UpdateMaximiseButton()
{
    if (!m_maximizeButton)
        return;
    // Image and tooltip follow the current state: restore while maximised, maximise otherwise.
    const bool maximised = isMaximized();
    control::SetupBitmapButton(*m_maximizeButton, maximised ? kImageRestore : kImageMaximize,
                               kButtonWidth, true,
                               LanguageText(maximised ? kLangRestore : kLangMaximize));
}

void CDlgMainUI::paintEvent(QPaintEvent *event)
{
    // The skinned look paints through the base dialog and only adds the page-state text.
    if (m_skinned) {
        base::IDlgBase::paintEvent(event);
        QPainter painter(this);
        PaintPageState(painter);
        return;
    }
    QPainter painter(this);
    painter.fillRect(rect(), kFramedBackground);
    // The framed background is chosen by layout direction and stretched over the whole window.
    const QImage background = base::LoadPngResource(
        RightToLeft() ? kBackgroundMainRtl : kBackgroundMain, devicePixelRatioF());
    if (!background.isNull())
        painter.drawImage(rect(), background);
    if (m_layoutMode != kLayoutModeNoStrip) {
        const QImage strip = base::LoadPngResource(kImageSeparator, devicePixelRatioF());
        if (!strip.isNull())
            painter.drawImage(QRect(0, kSeparatorTop, width(), kSeparatorBottom - kSeparatorTop),
                              strip);
    }
    // The state text and the frame come last, so the frame is drawn over everything else.
    PaintPageState(painter);
    DrawFrame(painter);
}

// Where the selected page sits: in the framed look, inside a 2-pixel frame below the separator. A
// 1000 by 700 window gives (2, 84, 996, 614). The skinned look uses the page area from the
// settings.
QRect CDlgMainUI::PageArea() const
{
    if (!m_skinned)
        return QRect(2, kSeparatorBottom, width() - 4, height() - kSeparatorBottom - 2);
    const app::PageArea area = m_context.settings().pageArea();
    return QRect(area.x, area.y, area.width, area.height);
}

// Only while the selected tab has no registered page; without a selected record nothing is drawn.
void CDlgMainUI::PaintPageState(QPainter &painter)
{
    // Until the selected tab's page window covers it, the page area says what is going on.
    const PageRecord *record = m_tabs.Record(m_tabs.Selected());
    if (!record || record->page != 0)
        return;
    painter.setFont(base::TahomaFont(20, true));
    painter.setPen(QColor(208, 208, 208));
    painter.drawText(PageArea(), int(Qt::AlignCenter | Qt::TextWordWrap),
                     LanguageText(record->failed ? kLangPageFailed : kLangLoading));
}

int CDlgMainUI::HitTest(const QPoint &clientPos)
{
    // Skin button areas are half-open: the right and bottom edges lie outside.
    if (m_skinned) {
        // The skin's window buttons are areas of the image, not caption.
        const app::BoxRect close = m_context.settings().closeButtonArea();
        const app::BoxRect minimize = m_context.settings().minimizeButtonArea();
        auto inside = [&clientPos](const app::BoxRect &r) {
            return clientPos.x() >= r.left && clientPos.x() < r.right && clientPos.y() >= r.top
                && clientPos.y() < r.bottom;
        };
        if (inside(close) || inside(minimize))
            return base::kHtClient;
    }
    // Resizing edges are offered only in the framed look when not maximised; the login state and
    // m_captionLock also go into the result.
    return mainHitTest(clientPos, size(), !m_skinned && !isMaximized(), m_loggedIn,
                       m_captionLock > 0);
}

// ---- commands and menu -------------------------------------------------------------------------

void CDlgMainUI::OnCommand(int controlId, int)
{
    // The focus only: raising the main window here would put it over the selected page until
    // the next re-stack, and a screenshot taken meanwhile would show the main window instead.
    if (isVisible()) {
        activateWindow();
        setFocus(Qt::ActiveWindowFocusReason);
    }
    // Most buttons post their action, so it runs after the click handling has finished.
    switch (controlId) {
    case kCmdClose:
        platform::postMessage(hwnd(), platform::kWmClose, 0, 0);
        break;
    case kCmdMinimize:
        platform::postMessage(hwnd(), kWmSysCommand, kScMinimize, 0);
        break;
    case kCmdReload:
        if (const Hwnd page = m_tabs.SelectedPage())
            platform::postMessage(page, msgOf(page_ids::kTaskReload), 0, 0);
        break;
    case kCmdMaximize:
        // The size message follows the maximise or restore, so the selected page is placed for the
        // new size.
        platform::postMessage(hwnd(), kWmSysCommand, isMaximized() ? kScRestore : kScMaximize, 0);
        platform::postMessage(hwnd(), platform::kWmSize, 0, 0);
        break;
    case kCmdHistory:
        platform::postMessage(hwnd(), kMsgHistory, 0, 0);
        break;
    case kCmdMute:
        ToggleMute();
        Statistic(u"ButtonMuteClickTime"_s);
        break;
    case kCmdSettings:
        Statistic(u"buttonsetting"_s);
        OpenSettingsMenu();
        break;
    case kCmdScreenshot:
        platform::postMessage(hwnd(), msgOf(kTaskScreenshot), 0, 0);
        break;
    case kCmdMultiOpen:
        platform::postMessage(hwnd(), kMsgMultiOpen, 0, 0);
        break;
    case kCmdBinding:
        Statistic(u"buttonbinding"_s);
        break;
    case kCmdGamesList:
        platform::postMessage(hwnd(), msgOf(kTaskGamesList), 0, 0);
        Statistic(u"OpentSmallGameBt"_s);
        break;
    case kCmdServerList:
        platform::postMessage(hwnd(), kMsgServerList, 0, 0);
        break;
    case kCmdSpeedUp:
        Statistic(u"btspeedup"_s);
        RunTool(controlId);
        break;
    case kCmdDoctor:
        Statistic(u"btdoctor"_s);
        RunTool(controlId);
        break;
    case kCmdCleanUp:
        Statistic(u"btcleanup"_s);
        RunTool(controlId);
        break;
    case kCmdTestSpeed:
        Statistic(u"bttestspeed"_s);
        RunTool(controlId);
        break;
    case kMenuOfficialSite:
        if (const Hwnd page = m_tabs.SelectedPage())
            platform::sendCopyData(page, hwnd(), kCopyOpenWeb, m_context.settings().officialSite());
        break;
    case kMenuBossKey:
        ToggleBossKey();
        break;
    case kMenuSuggestions:
        platform::postMessage(hwnd(), msgOf(kTaskSuggestions), 0, 0);
        break;
    case kMenuCheckUpdate:
        Statistic(u"menucheckupdate"_s);
        // The upgrade check runs its dialog when a newer version is known; otherwise this box is
        // up to date.
        if (uiHooks().upgradeFound && uiHooks().upgradeFound())
            platform::postMessage(hwnd(), msgOf(kTaskRunUpgrade), 0, 0);
        else
            OpenAbout(dlg::CDlgAbout_and_VersionOk::Kind::VersionOk);
        break;
    case kMenuAbout:
        Statistic(u"menuabout"_s);
        OpenAbout(dlg::CDlgAbout_and_VersionOk::Kind::About);
        break;
    default:
        break;
    }
}

// ---- the logged-in player ----------------------------------------------------------------------

void CDlgMainUI::QueueStoreRequest(const QString &request)
{
    if (m_storeWorker)
        m_storeWorker->queueRequest(request);
}

void CDlgMainUI::ResetPlayerDisplay()
{
    // Closes the main notice and forgets the player; update() repaints without the player's name.
    platform::postMessage(hwnd(), msgOf(task::ids::kMainCloseNotice), 0, 0);
    m_playerToken.clear();
    m_playerName.clear();
    m_playerType.clear();
    update();
}

void CDlgMainUI::SetPlayer(const QString &token, const QString &name, const QString &type)
{
    // m_loggedIn changes what mainHitTest answers; nothing here sets it back to false.
    m_loggedIn = true;
    m_playerToken = token;
    m_playerName = name;
    m_playerType = type;
    qCInfo(lcUi) << "a player is logged in";
}

void CDlgMainUI::SetPlayerHome(const QString &address)
{
    // The home tab comes back here when it is restarted or reset.
    m_tabs.Ensure(kHomeTabId).url = address;
}

// The page's own tab is tried first, else the selected tab; with neither, nothing happens.
void CDlgMainUI::ShowGamePage(Hwnd page, const QString &address)
{
    // A login dialog's game page goes to the tab below it.
    int tabId = m_tabs.TabOf(page);
    if (tabId < 0)
        tabId = m_tabs.Selected();
    PageRecord *record = tabId < 0 ? nullptr : m_tabs.Record(tabId);
    if (record == nullptr)
        return;
    record->url = address;
    // The new address goes to the tab's page only when that page is not the one that asked.
    if (record->page != 0 && record->page != page)
        base::SendTaskCommand(record->page, hwnd(), page_ids::kTaskNewAddress, address);
    SelectTab(tabId, false);
}

void CDlgMainUI::OpenRecordInTab(const QString &text)
{
    const task::OpenGameRecord record = task::readOpenGameRecord(text);
    // A tab already showing this game, for this player, server and kind, is selected instead of
    // opening a second one.
    const int existing = m_tabs.FindGame(record.gameId, m_playerName, record.server, record.kind);
    if (existing >= 0) {
        platform::postMessage(hwnd(), msgOf(kTaskSelectTab), WParam(existing), 0);
        return;
    }
    QString title = record.title;
    // A main-account game says so in its title.
    if (record.mainAccount)
        title += u" ("_s + LanguageText(kLangMainAccount) + u')';
    QString iconPath;
    // Web games use the icon saved under the box folder's temp directory, if that file exists.
    if (record.type == u"web"_s)
        iconPath = m_context.settings().boxFolder() + u"/temp/"_s + m_context.settings().gameId()
            + u".ico"_s;
    TabStart start;
    start.groupId = record.groupId;
    start.gameName = record.gameName;
    start.gameId = record.gameId;
    start.gameType = record.gameType;
    start.gameMessage = record.gameMessage;
    start.loginText = record.loginText;
    start.cookieFolder = record.cookieFolder;
    start.extraCookies = record.extraCookies;
    const int tabId = AddTab(title, record.url, kIconRecordTab,
                             QFile::exists(iconPath) ? iconPath : QString(), start);
    if (tabId < 0) {
        platform::postMessage(hwnd(), msgOf(kTaskTabLimit), 0, 0);
        return;
    }
    // The game fields are set after AddTab, because OpenPage resets the record without them.
    PageRecord &tab = m_tabs.Ensure(tabId);
    tab.gameId = record.gameId;
    tab.account = m_playerName;
    tab.server = record.server;
    tab.kind = record.kind;
    tab.token = record.token;
}

void CDlgMainUI::OpenSmallGame(const QString &text, bool box)
{
    json::Document record = json::Document::parse(text);
    const QString kind = box ? u"box"_s : u"small"_s;
    const int existing = m_tabs.FindGame(record.getDecoded(u"gameid"_s), m_playerName,
                                         record.get(u"server_sid"_s), kind);
    // The tab already open gets the new address as a task command with an "isbox" flag, is
    // selected, and keeps the address in its record for a restart.
    if (existing >= 0) {
        json::Document again;
        again.set(u"isbox"_s, box ? u"true"_s : u"false"_s);
        again.set(u"url"_s, record.getDecoded(u"url"_s), true);
        if (const Hwnd page = m_tabs.PageOf(existing))
            base::SendTaskCommand(page, hwnd(), task::ids::kSmallGameAddress, again.serialize());
        platform::postMessage(hwnd(), msgOf(kTaskSelectTab), WParam(existing), 0);
        m_tabs.Ensure(existing).url = record.getDecoded(u"url"_s);
        return;
    }
    // A new small game gets its kind, a new group id and, when it names neither service area nor
    // name, the box's game name. It then opens like any record.
    record.set(u"type"_s, kind, true);
    record.setNumber(u"groupid"_s, NextGroupId());
    if (record.getDecoded(u"service_area"_s).isEmpty() && record.getDecoded(u"name"_s).isEmpty())
        record.set(u"name"_s, m_context.settings().gameName(), true);
    OpenRecordInTab(record.serialize());
}

void CDlgMainUI::SetTabTitle(int tabId, const QString &title)
{
    if (m_tabBar && m_tabBar->Has(tabId))
        m_tabBar->SetTitle(tabId, title);
    if (PageRecord *record = m_tabs.Record(tabId))
        record->title = title;
}

// Every alternate account gets a new group id and its own cookie folder: group id 7 gives
// "account_7".
TabStart CDlgMainUI::AlternateStart(const json::Document &kept, const QString &gameName,
                                    const QString &gameMessage, const QString &loginText)
{
    TabStart start;
    start.groupId = NextGroupId();
    start.smallUser = true;
    start.gameName = gameName;
    start.gameId = kept.get(u"gameid"_s);
    start.gameType = kept.get(u"gametype"_s);
    start.gameMessage = gameMessage;
    start.loginText = loginText;
    // Every account keeps its own cookies, so two accounts of one game play side by side.
    start.cookieFolder = u"account_"_s + QString::number(start.groupId);
    return start;
}

void CDlgMainUI::OpenAlternateTab()
{
    const json::Document kept = json::Document::parse(m_keptAlternateTab);
    json::Document message;
    message.set(u"language"_s, kept.get(u"language"_s), true);
    message.set(u"gameid"_s, kept.get(u"gameid"_s), true);
    message.set(u"server"_s, kept.get(u"server"_s), true);
    const TabStart start
        = AlternateStart(kept, kept.get(u"gamename"_s), message.serialize(), QString());
    // The tab is titled "name (server)" from the kept record.
    const QString title = kept.get(u"name"_s) + u" ("_s + kept.get(u"server"_s) + u')';
    if (AddTab(title, kept.get(u"url"_s), kIconRecordTab, QString(), start) < 0)
        platform::postMessage(hwnd(), msgOf(kTaskTabLimit), 0, 0);
}

void CDlgMainUI::OpenAlternateLogin(const QString &text)
{
    const json::Document relay = json::Document::parse(text);
    // The relay's login text goes on to the page still encoded; only the decoded copy is parsed
    // here.
    const QString loginText = relay.get(u"loginjs"_s); // still Base64, as the page process reads it
    const json::Document login = json::Document::parse(relay.getDecoded(u"loginjs"_s));
    const int existing = relay.get(u"tabid"_s).toInt();
    // A tab id of 1 or more means the login came from that tab. Its record keeps the login text
    // and the login's address, so the tab's next start logs in at once.
    if (existing >= 1) {
        // The login happened in an existing tab's process: its next start logs in at once.
        if (PageRecord *record = m_tabs.Record(existing)) {
            record->start.loginText = loginText;
            record->url = login.get(u"url"_s);
        }
        return;
    }
    const json::Document kept = json::Document::parse(m_keptAlternateTab);
    const QString gameName = relay.getDecoded(u"gamename"_s);
    // The tab says "main account" when the logged-in game name equals the player's name, else
    // "alternate account".
    const bool mainAccount = gameName == m_playerName;
    const QString title = gameName + u" ("_s
        + LanguageText(mainAccount ? kLangMainAccount : kLangAlternateAccount) + u')';
    const TabStart start
        = AlternateStart(kept, kept.get(u"name"_s), relay.getDecoded(u"msginfo"_s), loginText);
    const int tabId = AddTab(title, kept.get(u"url"_s), kIconRecordTab, QString(), start);
    if (tabId < 0) {
        platform::postMessage(hwnd(), msgOf(kTaskTabLimit), 0, 0);
        m_tabLimitArmed = false;
        return;
    }
    PageRecord &tab = m_tabs.Ensure(tabId);
    // The account name arrives Base64-encoded in the login record.
    tab.account = platform::text::base64DecodeText(login.get(u"username"_s));
    platform::postMessage(hwnd(), msgOf(kTaskSelectTab), WParam(tabId), 0);
}

void CDlgMainUI::SetTabGame(int tabId, const QString &gameId, const QString &user,
                            const QString &token, const QString &server)
{
    // A tab without a record keeps no game data.
    PageRecord *record = m_tabs.Record(tabId);
    if (record == nullptr)
        return;
    record->gameId = gameId;
    record->account = user;
    record->token = token;
    record->server = server;
}

std::optional<task::IMainOwner::HistoryGeometry> CDlgMainUI::HistoryButton() const
{
    const QWidget *button = GetDlgItem(kCmdHistory);
    if (button == nullptr)
        return std::nullopt;
    const QPoint left = button->mapToGlobal(QPoint(0, 0));
    // Right edge of the main window's frame (one past it), then the history button's left and
    // right in screen coordinates.
    return HistoryGeometry {frameGeometry().right() + 1, left.x(), left.x() + button->width()};
}

void CDlgMainUI::OfferUpgradeWhenReady(platform::WParam forced)
{
    constexpr int kTrialBox = 2;
    constexpr int kTrialTabs = 2;
    constexpr int kRetryLimit = 120;
    constexpr int kRetryMs = 1000;
    // The trial box opens its game tab first; the offer waits for it (two minutes at most).
    const PageRecord *second = m_tabs.Record(kTrialTabs);
    // The trial box is ready once the bar has at least two tabs and the window of tab 2's record
    // exists.
    const bool ready = m_tabBar && m_tabBar->Count() >= kTrialTabs && second
        && platform::windowOps::exists(second->page);
    // Retries once a second by posting the trial start task again, at most 120 times. After that,
    // or when ready, or for any other box type, the upgrade task runs.
    if (m_context.settings().boxType() == kTrialBox && m_upgradeRetries < kRetryLimit && !ready) {
        QTimer::singleShot(kRetryMs, this, [this, forced] {
            ++m_upgradeRetries;
            platform::postMessage(hwnd(), msgOf(kTaskTrialStart), forced, 0);
        });
        return;
    }
    platform::postMessage(hwnd(), msgOf(kTaskRunUpgrade), forced, 0);
}

void CDlgMainUI::RunUpgrade(bool forced)
{
    // Runs once at a time and never after the window started closing.
    if (!uiHooks().runUpgrade || m_upgradeRunning || m_closed)
        return;
    m_upgradeRunning = true;
    Statistic(u"UpdateTime"_s);
    const Hwnd view = m_tabs.SelectedPage();
    // The main window and the selected page take no input while the upgrade hook runs.
    enableWindow(false);
    if (view != 0)
        platform::windowOps::enable(view, false);
    const int result = uiHooks().runUpgrade(forced, hwnd(), view);
    enableWindow(true);
    if (view != 0)
        platform::windowOps::enable(view, true);
    m_upgradeRunning = false;
    // Result 1 means an upgrade is ready. The box hides everything, then closes itself after 500
    // ms and ends the other processes of the same program.
    if (result == 1) {
        // The installer runs when this process ends; the box and its other processes make way.
        constexpr int kCloseDelayMs = 500;
        PostToStacking(zorder::kThreadShowAll, 0, 0);
        hide();
        QTimer::singleShot(kCloseDelayMs, this, [this] {
            platform::postMessage(hwnd(), platform::kWmClose, 0, 0);
            const int ended = platform::process::terminateSameProgram();
            qCInfo(lcUi) << "upgrade downloaded; ended" << ended << "other box processes";
            Statistic(u"UpdateSuccessTime"_s);
        });
        return;
    }
    showWindow(platform::kSwShow);
    platform::postMessage(hwnd(), msgOf(kTaskSelectTab), WParam(m_tabs.Selected()), 0);
    // Result 2 counts as cancelled; any other result not 1 counts as failed.
    Statistic(result == 2 ? u"UpdateCancelTime"_s : u"UpdateFailureTime"_s);
}

void CDlgMainUI::OpenAbout(dlg::CDlgAbout_and_VersionOk::Kind kind)
{
    const QString address
        = app::web::aboutPageAddress(m_context.language().code(), platform::sysinfo::boxVersion(),
                                     m_context.settings().gameId());
    // The about dialog is tied to the selected page window.
    dlg::OpenAboutDialog(kind, m_tabs.SelectedPage(), address);
}

void CDlgMainUI::OpenSettingsMenu()
{
    auto *menu = new control::menu::CMenuH(true);
    menu->AddItem(kMenuOfficialSite, kMenuNormal, kMenuHover, kMenuPressed, 0,
                  LanguageText(kLangOfficialSite));
    menu->AddItem(kMenuBossKey, kMenuNormal, kMenuHover, kMenuPressed, 0,
                  LanguageText(kLangBossKey));
    // The suggestions item appears only when the box ini enables it.
    if (suggestionsEnabled(m_context))
        menu->AddItem(kMenuSuggestions, kMenuNormal, kMenuHover, kMenuPressed, 0,
                      LanguageText(kLangSuggestions));
    // The check-update item carries the new-version badge while an update is known.
    menu->AddItem(kMenuCheckUpdate, kMenuNormal, kMenuHover, kMenuPressed,
                  m_updateKnown ? kImageNewBadge : 0, LanguageText(kLangCheckUpdate));
    menu->AddItem(kMenuAbout, kMenuNormal, kMenuHover, kMenuPressed, 0, LanguageText(kLangAbout));
    // The menu opens just below the window buttons: at width 1000, left-to-right, it starts at
    // client x 778 and y 25.
    const QPoint at = mapToGlobal(
        QPoint(RightToLeft() ? kMinimizeMargin + kButtonWidth : width() - kMinimizeMargin - 160,
               kButtonTop + kButtonHeight));
    menu->ShowMenu(hwnd(), at.x(), at.y());
}

// ---- messages ----------------------------------------------------------------------------------

base::LResult CDlgMainUI::handleMessage(platform::UINT msg, WParam wParam, LParam lParam)
{
    const app::RegisteredMessages &registered = m_context.registeredMessages();
    // Registered message ids are compared only when registered (nonzero), so a 0 id never matches.
    if (registered.questIndex != 0 && msg == registered.questIndex) {
        BossShowHide(wParam == 1);
        return 0;
    }
    if (registered.openGame != 0 && msg == registered.openGame) {
        // The open-game request is posted on, so it is handled after this message returns.
        platform::postMessage(hwnd(), kMsgOpenGameRelay, wParam, lParam);
        return 0;
    }
    switch (msg) {
    case kMsgForgetTipsAbove:
        // Only a message whose lParam repeats its own id makes the tips close; they are sent the
        // close synchronously before the list is emptied.
        if (lParam == LParam(kMsgForgetTipsAbove)) {
            for (const Hwnd tip : m_tipsAbove)
                platform::sendMessage(tip, base::kMsgCloseDialog, 0, 0);
            m_tipsAbove.clear();
        }
        return 0;
    case kWmSysCommand:
        SystemCommand(int(wParam));
        return 0;
    case control::kMsgMenuParent:
        // Menus ask for their parent window; the answer is this window's handle.
        return base::LResult(hwnd());
    case page_ids::kMsgPageDisplaySuppressed:
        // Pages show unless the boss key hides the box. (No task takes this message, and the
        // answer every unhandled task message gets, 1, would keep every page hidden.)
        return m_bossHidden ? 1 : 0;
    case platform::kWmClose:
        // After CanClose ran, further close requests are swallowed.
        if (m_closed)
            return 0;
        break;
    default:
        break;
    }
    return base::IDlgBase::handleMessage(msg, wParam, lParam);
}

void CDlgMainUI::SystemCommand(int command)
{
    const bool occupied = ModalListOccupied();
    // The low four bits are masked off to find the command; callers set them to mark a double
    // click, and a modal dialog then refuses a restore.
    switch (command & 0xFFF0) {
    case kScMinimize:
        // Pages are hidden before minimising, so none stays on screen without the main window.
        if (occupied)
            return;
        platform::postMessage(hwnd(), base::kMsgRestack, 0, 0);
        m_tabs.HideAll();
        showMinimized();
        return;
    case kScMaximize:
        // Maximising is refused whenever a modal dialog is open, whatever the low bits.
        if (occupied && (command & 0xF) != 0)
            return;
        if (occupied)
            return;
        platform::postMessage(hwnd(), base::kMsgRestack, 0, 0);
        showMaximized();
        return;
    case kScRestore:
        // Restoring is refused only when a modal dialog is open and the low bits are set; the
        // button's restore, with no low bits, still goes through.
        if (occupied && (command & 0xF) != 0)
            return;
        platform::postMessage(hwnd(), base::kMsgRestack, 0, 0);
        showNormal();
        return;
    case kScClose:
        if (occupied)
            return;
        platform::postMessage(hwnd(), platform::kWmClose, 0, 0);
        return;
    default:
        return;
    }
}

// Task messages not taken by any task land here; the answer is 1.
base::LResult CDlgMainUI::OnCustomMessage(platform::UINT id, WParam wParam, LParam lParam)
{
    Q_UNUSED(wParam);
    Q_UNUSED(lParam);
    qCDebug(lcUi) << "main window: task message" << id << "not handled here";
    return 1;
}

base::LResult CDlgMainUI::OnCopyData(WParam wParam, const QString &text, Hwnd sender)
{
    // Only registered page windows are listened to; anything else gets 0.
    const int tabId = m_tabs.TabOf(sender);
    if (tabId < 0)
        return 0;
    if (wParam == page_ids::kCopyDataTitle) {
        if (auto *record = m_tabs.Record(tabId))
            record->title = text;
        // The home tab keeps its own title in the bar; only its record takes the page's title.
        if (m_tabBar && tabId != kHomeTabId)
            m_tabBar->SetTitle(tabId, text);
        return 1;
    }
    // The page's current address goes into its record, so a restart reopens where the page was.
    if (wParam == page_ids::kCopyDataAddress) {
        if (auto *record = m_tabs.Record(tabId))
            record->url = text;
        return 1;
    }
    return 0;
}

void CDlgMainUI::OnSizeChanged(int sizeType)
{
    if (m_tabBar)
        m_tabBar->Layout(width());
    LayoutControls(1);
    platform::postMessage(hwnd(), base::kMsgRestack, 0, 0);
    // A minimised window re-lays its controls and restacks but does not place the page.
    if (sizeType == int(base::kSizeMinimized))
        return;
    if (const Hwnd page = m_tabs.SelectedPage())
        platform::postMessage(page, msgOf(page_ids::kTaskPlace), m_skinned ? 0 : 1,
                              isVisible() && !m_bossHidden ? 1 : 0);
}

void CDlgMainUI::OnActivateChanged(bool active)
{
    // On activation a shown box with a page asks the stacking task to bring modal windows to the
    // top, then restacks.
    if (active && !m_bossHidden) {
        if (m_tabs.SelectedPage() != 0)
            PostToStacking(zorder::kThreadTopModal, 1, 0);
        platform::postMessage(hwnd(), base::kMsgRestack, 0, 0);
    }
    // While a modal dialog is open, it is raised again and a timed show follows after 200 ms.
    if (ModalListOccupied()) {
        PostToStacking(zorder::kThreadTopModal, 1, 0);
        StartDelayedTimer(kTimedShowDelay, LParam(task::kTimerTimedShow));
    }
}

void CDlgMainUI::OnMoveEnd()
{
    // Makes the next page-image tick skip its capture.
    m_movedSinceCheck = true;
}

void CDlgMainUI::OnMoving()
{
    OnPosChanged(geometry());
}

// The page is shown only while the main window is visible, not minimised and not boss-hidden;
// otherwise it is placed hidden.
void CDlgMainUI::OnPosChanged(const QRect &)
{
    // The page windows follow the main window.
    if (const Hwnd page = m_tabs.SelectedPage())
        platform::postMessage(page, msgOf(page_ids::kTaskPlace), m_skinned ? 0 : 1,
                              isVisible() && !isMinimized() && !m_bossHidden ? 1 : 0);
}

void CDlgMainUI::mouseReleaseEvent(QMouseEvent *event)
{
    base::IDlgBase::mouseReleaseEvent(event);
    if (event->button() != Qt::LeftButton)
        return;
    // A left click in the framed look only restacks; its buttons handle their own clicks.
    if (!m_skinned) {
        platform::postMessage(hwnd(), base::kMsgRestack, 0, 0);
        return;
    }
    const QPoint pos = event->position().toPoint();
    const app::BoxRect close = m_context.settings().closeButtonArea();
    const app::BoxRect minimize = m_context.settings().minimizeButtonArea();
    auto inside = [&pos](const app::BoxRect &r) {
        return pos.x() >= r.left && pos.x() < r.right && pos.y() >= r.top && pos.y() < r.bottom;
    };
    // The skin's minimise area hides the pages first, then asks for the minimise.
    if (inside(minimize)) {
        m_tabs.HideAll();
        platform::postMessage(hwnd(), kWmSysCommand, kScMinimize, 0);
        return;
    }
    if (inside(close)) {
        platform::postMessage(hwnd(), kWmSysCommand, kScClose, 0);
        return;
    }
    // A click elsewhere on the skin shows the selected page and asks it to come to the foreground.
    if (const Hwnd page = m_tabs.SelectedPage()) {
        platform::windowOps::show(page, platform::kSwShow);
        platform::postMessage(page, msgOf(kTaskForeground), 0, 0);
    }
}

void CDlgMainUI::mouseDoubleClickEvent(QMouseEvent *event)
{
    // Only a caption double click in the framed look is handled here; anything else goes to the
    // base dialog.
    const int hit = HitTest(event->position().toPoint());
    if (hit != base::kHtCaption || m_skinned) {
        base::IDlgBase::mouseDoubleClickEvent(event);
        return;
    }
    // A caption double click maximises or restores, unless a modal dialog holds the window.
    SystemCommand((isMaximized() ? kScRestore : kScMaximize) + 2);
}

bool CDlgMainUI::eventFilter(QObject *watched, QEvent *event)
{
    // A key is handled once: a repeat with the same timestamp and key goes straight to the base
    // dialog.
    if (event->type() == QEvent::KeyRelease) {
        const auto *key = static_cast<QKeyEvent *>(event);
        // An application filter sees a key once for every widget it travels up through.
        if (key->timestamp() == m_lastKeyTime && key->key() == m_lastKey)
            return base::IDlgBase::eventFilter(watched, event);
        m_lastKeyTime = key->timestamp();
        m_lastKey = key->key();
        // Print Screen posts the screenshot task; F5 focuses the window and reloads the selected
        // page.
        if (key->key() == Qt::Key_Print) {
            platform::postMessage(hwnd(), msgOf(kTaskScreenshot), 0, 0);
        } else if (key->key() == Qt::Key_F5) {
            focusWindow();
            if (const Hwnd page = m_tabs.SelectedPage())
                platform::postMessage(page, msgOf(page_ids::kTaskReload), 0, 0);
        }
    } else if (event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        // No system menu on Alt+Space.
        if (key->key() == Qt::Key_Space && (key->modifiers() & Qt::AltModifier))
            return true;
    } else if (event->type() == QEvent::MouseButtonDblClick && watched == this
               && ModalListOccupied()) {
        // A double click on the main window is swallowed while a modal dialog is open.
        return true;
    }
    return base::IDlgBase::eventFilter(watched, event);
}

// ---- exit --------------------------------------------------------------------------------------

bool CDlgMainUI::CanClose()
{
    // Runs once. m_closed also makes handleMessage swallow later close requests and stops
    // registration checks and upgrades.
    if (m_closed)
        return true;
    m_closed = true;
    m_tabs.HideAll();
    hide();
    // Releases the instance markers as the window begins to close.
    m_context.instanceMarkers().release();
    if (m_context.settings().string(app::kStrExitDownload) == u"1"_s)
        qCDebug(lcUi) << "the player page download at exit is not part of this box";
    return true;
}

void CDlgMainUI::OnBeforeClose()
{
    // Both mutexes go first, so a new box can start while this one shuts down.
    if (m_windowMutex) {
        m_windowMutex->release();
        m_windowMutex.reset();
    }
    m_instanceMutex.reset();
    // The position is saved synchronously before the pages close.
    platform::sendMessage(hwnd(), msgOf(kTaskSavePos), 0, 0);
    // Every page window is closed before the statistics are sent.
    m_tabs.CloseAll(false);
    app::AppContext &c = m_context;
    app::BoxSettings &settings = c.settings();
    const QString account = c.callState().username;
    Statistic(u"LogoutTime"_s,
              QString::asprintf("{\"LoginType\":\"%s\",\"AccountContent\":\"%s\",\"LogoutTime\":"
                                "\"%lld\",\"Lg\":\"%s\",\"version\":\"%s\",\"gameid\":\"%s\"}",
                                qUtf8Printable(c.callState().type), qUtf8Printable(account),
                                static_cast<long long>(QDateTime::currentSecsSinceEpoch()),
                                qUtf8Printable(c.language().code()),
                                qUtf8Printable(platform::sysinfo::boxVersion()),
                                qUtf8Printable(settings.gameId())));
    Statistic(u"maxtabnum"_s,
              QString::asprintf("{\"maxtabnum\":\"%d\"}", m_tabBar ? m_tabBar->MaxCount() : 0));
    if (m_homeCounter > 0)
        Statistic(u"swtogamelibrary"_s,
                  QString::asprintf("{\"swtogamelibrary\":\"%d\"}", m_homeCounter));
    // The boss-key grab and the periodic timers end before the stacking task shuts down.
    if (m_hotKey)
        m_hotKey->release();
    platform::killTimer(hwnd(), kTimerPageImage);
    platform::killTimer(hwnd(), kTimerFullScreen);
    if (m_zorder)
        m_zorder->Shutdown();
    // The tip made in ShowScreenshotTip is owned through this raw pointer and deleted here.
    if (m_screenshotTip) {
        delete m_screenshotTip;
        m_screenshotTip = nullptr;
    }
}

} // namespace ui
