#include "box/ui/dlgmainpage.h"

#include "box/ui/desktopservices.h"

#include "box/browser/browserbase.h"
#include "box/browser/browsergame.h"
#include "box/browser/browserids.h"
#include "box/browser/browserinterface.h"
#include "box/browser/cefbrowser.h"
#include "box/browser/scriptbridge.h"
#include "box/core/appcontext.h"
#include "box/core/appids.h"
#include "box/core/json.h"
#include "box/core/publisherhosts.h"
#include "box/dlg/dlgdownloadzqplugin.h"
#include "box/dlg/dlgpagehost.h"
#include "box/task/accountids.h"
#include "box/task/taskaccount.h"
#include "box/task/taskgame.h"
#include "box/task/tasklogin.h"
#include "box/ui/pageids.h"
#include "box/ui/taskpageother.h"
#include "box/ui/uilog.h"

#include "platform/msg/timers.h"
#include "platform/msg/windowops.h"
#include "platform/process.h"
#include "platform/text.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointer>
#include <QTimer>

using namespace Qt::StringLiterals;

namespace ui {

namespace ids = page_ids;

namespace {

} // namespace

// The page's browser as a window of the message layer, so the main window can show, hide and
// measure it by handle like the page window itself.
class CBrowserWindow final : public platform::MessageWindow
{
public:
    explicit CBrowserWindow(base::IBrowserVirtrulBase *browser)
        : MessageWindow(false)
        , m_browser(browser)
    {
    }

    LResult handleMessage(platform::UINT, WParam, LParam) override { return 0; }
    bool isWindowVisible() const override { return view() && view()->isVisible(); }
    QRect windowRect() const override
    {
        QWidget *v = view();
        return v ? QRect(v->mapToGlobal(QPoint(0, 0)), v->size()) : QRect();
    }
    bool showWindow(int showCode) override
    {
        QWidget *v = view();
        const bool wasVisible = v && v->isVisible();
        if (v)
            v->setVisible(showCode != platform::kSwHide);
        return wasVisible;
    }
    bool destroyWindow() override
    {
        unregisterWindow();
        return true;
    }

private:
    QWidget *view() const { return m_browser ? m_browser->windowHandle() : nullptr; }
    base::IBrowserVirtrulBase *m_browser;
};

CDlgMainPage::CDlgMainPage(Options options)
    : IDlgBase(ids::kTemplateMainPage, 0, 0, -1, -1, base::kDialogOuterFrame,
               base::kDialogInnerFrame, 0, -1, -1, 0, 0)
    , m_options(std::move(options))
{
    const app::PageArea area = context().settings().pageArea();
    resize(area.width, area.height);
    SetStackKey(ids::kStackLayer, ids::kStackLevel);
    // Unregistered from layer 4 whenever it ends, by itself or by the main window.
    SetStackOnClose(true);
    new task::CTaskPageOther(this); // the owner's tasks go with it (ReleaseOwnerTasks)
    new task::CTaskPageChgUrl(this);
    if (context().commandLine().value(app::kSwType) != u"plugin"_s) {
        task::InstallAccountTasks(this, false);
        task::InstallGameTasks(this, false);
    }
    if (m_options.inProcess)
        m_browser = std::make_unique<base::CBrowserGame>();
    else
        m_browser = std::make_unique<base::ICefBrowser>();
    if (m_options.context)
        m_browser->setContext(m_options.context);
    m_address = m_options.address.isEmpty() && !m_options.opener
        ? context().commandLine().value(app::kSwUrl)
        : m_options.address;
}

CDlgMainPage::~CDlgMainPage()
{
    qApp->removeEventFilter(this);
    ReleaseBrowser();
    if (m_options.ended)
        m_options.ended();
}

CDlgMainPage *CDlgMainPage::Open(Options options)
{
    auto *page = new CDlgMainPage(std::move(options));
    if (!page->Start()) {
        delete page;
        return nullptr;
    }
    return page;
}

app::AppContext &CDlgMainPage::context() const
{
    return m_options.context ? *m_options.context : app::AppContext::instance();
}

Hwnd CDlgMainPage::BrowserWindow() const
{
    return m_browserWindow ? m_browserWindow->hwnd() : 0;
}

bool CDlgMainPage::MainWindowGone() const
{
    return m_mainWindow != 0 && !platform::windowOps::exists(m_mainWindow);
}

bool CDlgMainPage::Start()
{
    m_mainWindow = context().commandLine().mainWindow();
    if (MainWindowGone()) {
        qCDebug(lcUi) << "page of tab" << m_options.tabId << "not started: its main window is gone";
        return false;
    }
    if (m_mainWindow != 0)
        SetMainWindow(m_mainWindow);
    // A running box answers 1 (its tab container shows the page when the tab is selected).
    const LResult startAnswer
        = m_mainWindow != 0 ? platform::sendMessage(m_mainWindow, ids::kMsgPageStarting, 0, 0) : 0;
    const QString gameName = context().commandLine().value(app::kSwGameName);
    SetTitle(gameName.isEmpty() ? context().settings().title() : gameName);
    if (CreateModeless(0) == 0)
        return false;
    platform::postMessage(m_mainWindow, ids::kMsgRegisterPage, WParam(hwnd()),
                          LParam(m_options.tabId));
    platform::postMessage(m_mainWindow, ids::kMsgRegisterBrowser, WParam(BrowserWindow()),
                          LParam(m_options.tabId));
    if (m_mainWindow != 0)
        platform::setTimer(hwnd(), ids::kTimerMainWindowWatch, ids::kMainWindowWatchMs);
    if (startAnswer == 0)
        showWindow(platform::kSwShow);
    StartAlternateAccount();
    return true;
}

void CDlgMainPage::StartAlternateAccount()
{
    app::AppContext &app = context();
    const app::CommandLine &commandLine = app.commandLine();
    if (commandLine.hasMsgInfo()) {
        // The game this page plays, as its tab was opened with it.
        const json::Document game = json::Document::parse(commandLine.value(app::kSwMsgInfo));
        CPageCallState &calls = app.callState();
        calls.currentGameId = game.getDecoded(u"gameid"_s);
        calls.currentLanguage = game.getDecoded(u"language"_s);
        calls.serviceArea = game.getDecoded(u"server"_s);
    }
    if (!commandLine.hasSmallUser())
        return;
    if (commandLine.hasLoginJson()) {
        // The relay kept the login text in Base64 once more than the switch's own encoding.
        CPageCallState &calls = app.callState();
        calls.loginText = platform::text::base64DecodeText(commandLine.value(app::kSwLoginJson));
        task::parseLoginResult(calls, calls.loginText);
        platform::postMessage(hwnd(), base::taskMessage(task::ids::kXiaoLoggedIn), 0, 0);
    } else {
        platform::postMessage(hwnd(), base::taskMessage(task::ids::kSmallUserOpenGame), 0, 0);
    }
}

void CDlgMainPage::InitControls()
{
    m_browser->create(this, hwnd(), false, true);
    m_browserWindow = std::make_unique<CBrowserWindow>(m_browser.get());
    const app::CommandLine &cl = context().commandLine();
    // The page's cookies reach the in-process engine's store before its first load; the
    // Chromium engine replays them itself once its browser exists.
    if (m_options.inProcess && cl.hasCookies())
        m_browser->setCookies(cl.value(app::kSwCookies));
    // The Chromium browser is made on its first navigation; the page follows once it is.
    if (!m_options.inProcess)
        m_browser->navigate(u"about:blank"_s, true);
    if (!m_options.opener && !m_address.isEmpty())
        m_browser->navigate(m_address, true);
    // The thread's message filter: clicks re-stack the box, Print Screen takes a screenshot.
    qApp->installEventFilter(this);
    m_initialised = true;
    PlaceBrowser();
}

void CDlgMainPage::OnInitDone()
{
    PlaceBrowser();
}

void CDlgMainPage::PlaceBrowser()
{
    if (QWidget *view = m_browser ? m_browser->windowHandle() : nullptr)
        view->setGeometry(0, 0, width(), height());
}

void CDlgMainPage::ShowBrowser(bool show)
{
    if (QWidget *view = m_browser ? m_browser->windowHandle() : nullptr)
        view->setVisible(show);
}

void CDlgMainPage::OnSizeChanged(int)
{
    if (m_initialised)
        PlaceBrowser();
}

int CDlgMainPage::HitTest(const QPoint &)
{
    // The page is no caption: the main window moves it.
    return base::kHtClient;
}

void CDlgMainPage::OnLoadEnd(bool)
{
    m_pageLoaded = true;
    m_reloadCheckPending = false;
    if (m_addressUpdatePending)
        SendCurrentAddress();
}

void CDlgMainPage::OnCommand(int, int) { }

LResult CDlgMainPage::handleMessage(platform::UINT msg, WParam wParam, LParam lParam)
{
    switch (msg) {
    case platform::kWmQuit:
        // A quit meant for the thread does not end the page.
        return 1;
    case platform::kWmSize:
        // Only the browser follows a size change; whether the page shows is the main
        // window's call (2189, 2190).
        OnSizeChanged(int(wParam));
        return 0;
    default:
        break;
    }
    return IDlgBase::handleMessage(msg, wParam, lParam);
}

LResult CDlgMainPage::OnCustomMessage(platform::UINT id, WParam, LParam)
{
    if (id == ids::kTaskPageClosing && !IsEnded()) {
        m_closedByPage = true;
        RequestClose(0);
    } else if (id == base::browser_ids::kTaskGetTokenOfRemote) {
        RunCall(context().callState().tokenOfRemoteCallback, u"TOKEN"_s);
    } else if (id == base::browser_ids::kTaskOpenLogin) {
        CloseForPage(true);
    } else if (id == base::browser_ids::kTaskClosePage) {
        CloseForPage(false);
    }
    return 0;
}

void CDlgMainPage::CloseForPage(bool reopen)
{
    if (IsEnded())
        return;
    m_closedByPage = true;
    RequestClose(0);
    if (reopen) {
        // The box starts afresh with its login page.
        platform::process::startProcess(QCoreApplication::applicationFilePath().toLocal8Bit(), {},
                                        false, true);
    }
}

// ---- what the account tasks ask of the page window ---------------------------------------------

void CDlgMainPage::OpenLoginDialog(bool registration)
{
    dlg::OpenLoginDialog(hwnd(), registration);
}

bool CDlgMainPage::OpenAccountDialog(bool manager)
{
    return dlg::OpenAccountDialog(hwnd(), manager) != nullptr;
}

bool CDlgMainPage::OpenServerList(const QString &address)
{
    return dlg::OpenServerListDialog(hwnd(), address) != nullptr;
}

int CDlgMainPage::RunClientDownload(const QString &address, const QString &installerFile)
{
    return dlg::RunClientDownload(hwnd(), address, installerFile);
}

LResult CDlgMainPage::OnCopyData(WParam wParam, const QString &text, Hwnd)
{
    if (wParam == task::ids::kSmallGameAddress) {
        // The main window shows this small game's tab again, at the address it was asked for.
        const QString address = json::Document::parse(text).getDecoded(u"url"_s);
        if (!address.isEmpty())
            Navigate(address);
        return 1;
    }
    LResult result = 0;
    if (auto *chromium = dynamic_cast<base::ICefBrowser *>(m_browser.get()))
        result = chromium->onNotification(platform::UINT(wParam), text);
    return result != 0 ? result : 1;
}

void CDlgMainPage::OnTimer(WParam id)
{
    switch (id) {
    case ids::kTimerMainWindowWatch:
        if (MainWindowGone())
            EndWithoutMainWindow();
        return;
    case ids::kTimerReloadCheck:
        platform::killTimer(hwnd(), ids::kTimerReloadCheck);
        // The reloaded page has not come back in time (a page may swallow a reload): once
        // more.
        if (m_reloadCheckPending && m_browser) {
            m_reloadCheckPending = false;
            m_browser->refresh();
        }
        return;
    case ids::kTimerShowBehindMain:
        platform::killTimer(hwnd(), ids::kTimerShowBehindMain);
        PlaceBrowser();
        ShowBrowser(true);
        return;
    case task::ids::kTimerExeGameShow:
        // Hidden while the client edition started; the page is back as the main window allows.
        platform::killTimer(hwnd(), task::ids::kTimerExeGameShow);
        ShowPage(true);
        return;
    case task::ids::kTimerCloseLogin:
    case task::ids::kTimerLoginDone:
        // A page window stays when a login in it is done; only login dialogs close.
        platform::killTimer(hwnd(), platform::TimerId(id));
        return;
    default:
        return;
    }
}

bool CDlgMainPage::CanClose()
{
    platform::killTimer(hwnd(), ids::kTimerMainWindowWatch);
    platform::killTimer(hwnd(), ids::kTimerReloadCheck);
    platform::killTimer(hwnd(), ids::kTimerShowBehindMain);
    qApp->removeEventFilter(this);
    if (m_closedByPage) {
        PostToMainWindow(ids::kMsgShowPrevious, 0, 0);
        PostToMainWindow(base::kMsgRestack, WParam(hwnd()), 0);
    }
    ReleaseBrowser();
    // Ended windows delete themselves once the end protocol has run.
    deleteLater();
    return true;
}

void CDlgMainPage::ReleaseBrowser()
{
    if (m_browserWindow) {
        m_browserWindow->destroyWindow();
        m_browserWindow.reset();
    }
    if (!m_browser)
        return;
    m_browser->destroy();
    m_browser.reset();
}

void CDlgMainPage::EndWithoutMainWindow()
{
    if (IsEnded())
        return;
    qCDebug(lcUi) << "page of tab" << m_options.tabId << "ends: its main window is gone";
    platform::killTimer(hwnd(), ids::kTimerMainWindowWatch);
    qApp->removeEventFilter(this);
    SetMainWindow(0);
    ReleaseBrowser();
    destroyWindow();
    deleteLater();
}

bool CDlgMainPage::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    if (type != QEvent::MouseButtonPress && type != QEvent::KeyRelease)
        return false;
    auto *widget = qobject_cast<QWidget *>(watched);
    if (!widget || (widget != this && !isAncestorOf(widget)) || IsEnded())
        return false;
    if (type == QEvent::KeyRelease) {
        if (static_cast<QKeyEvent *>(event)->key() == Qt::Key_Print)
            PostToMainWindow(ids::kMsgScreenshot, 0, 0);
        return false;
    }
    const auto *mouse = static_cast<QMouseEvent *>(event);
    if (mouse->button() == Qt::LeftButton || mouse->button() == Qt::RightButton) {
        PostToMainWindow(base::kMsgRestack, WParam(hwnd()), 0);
        const int x = mapFromGlobal(mouse->globalPosition().toPoint()).x();
        if (x >= width() - ids::kRightEdgeBand)
            platform::postMessage(hwnd(), ids::kMsgRightEdgeClick, 0, 0);
    } else {
        PostToMainWindow(ids::kMsgActivateMain, 0, 0);
    }
    return false;
}

// ---- task::CTaskPageOther -----------------------------------------------------------------

void CDlgMainPage::SendCurrentAddress()
{
    // A title often arrives before the page has loaded: the update goes out once it has.
    m_addressUpdatePending = !m_pageLoaded;
    if (!m_pageLoaded || !m_browser || m_mainWindow == 0
        || !platform::windowOps::exists(m_mainWindow))
        return;
    platform::sendCopyData(m_mainWindow, hwnd(), ids::kCopyDataAddress,
                           m_browser->currentAddress());
    // The tab shows the page's title.
    if (!m_browser->title().isEmpty())
        platform::sendCopyData(m_mainWindow, hwnd(), ids::kCopyDataTitle, m_browser->title());
}

void CDlgMainPage::NavigateStored()
{
    if (m_browser && !m_address.isEmpty())
        m_browser->navigate(m_address, true);
}

void CDlgMainPage::ShowPage(bool show)
{
    const bool mainVisible = m_mainWindow == 0 || platform::windowOps::isVisible(m_mainWindow);
    if (show && mainVisible) {
        m_placementArmed = true;
        showWindow(platform::kSwShow);
        ShowBrowser(true);
    } else {
        ShowBrowser(false);
        showWindow(platform::kSwHide);
    }
}

void CDlgMainPage::PlaceOverMainWindow(bool framed, bool show)
{
    const std::optional<QRect> main = platform::windowOps::rect(m_mainWindow);
    const bool suppressed = show && m_mainWindow != 0
        && platform::sendMessage(m_mainWindow, ids::kMsgPageDisplaySuppressed, 0, 0) != 0;
    if (!show || suppressed || !main) {
        ShowBrowser(false);
        showWindow(platform::kSwHide);
        return;
    }
    QRect target;
    if (framed) {
        target = QRect(main->left() + ids::kFramedInsetSide, main->top() + ids::kFramedInsetTop,
                       main->width() - 2 * ids::kFramedInsetSide,
                       main->height() - ids::kFramedInsetTop - ids::kFramedInsetSide);
    } else {
        const app::PageArea area = context().settings().pageArea();
        target = QRect(main->left() + area.x, main->top() + area.y, area.width, area.height);
    }
    setGeometry(target);
    m_placement = target;
    m_placementArmed = true;
    // Brought to the top of the normal windows, where the stacking service takes it over.
    showWindow(platform::kSwShow);
    raise();
    ShowBrowser(true);
    PlaceBrowser();
}

// A window manager may place a window it maps by its own rules (an empty corner) instead of where
// the page asked to be; the page then asks once more, and the manager honours a mapped window's
// request. Once per placement or showing, so it never contends with the manager.
void CDlgMainPage::OnPosChanged(const QRect &windowRect)
{
    if (!m_placement || !m_placementArmed || !isVisible()
        || windowRect.topLeft() == m_placement->topLeft())
        return;
    m_placementArmed = false;
    const QRect target = *m_placement;
    QTimer::singleShot(0, this, [this, target] { setGeometry(target); });
}

void CDlgMainPage::OwnedDialogClosed(WParam dialog, LParam result)
{
    // The dialog is taken only while it is still one of this process's windows.
    base::IDlgBase *closed = nullptr;
    for (QWidget *window : QApplication::topLevelWidgets()) {
        if (WParam(reinterpret_cast<std::uintptr_t>(window)) == dialog) {
            closed = dynamic_cast<base::IDlgBase *>(window);
            break;
        }
    }
    if (!closed)
        return;
    platform::UINT answer = 0;
    bool release = false;
    switch (closed->TemplateId()) {
    case ids::kTemplateMultiOpen:
        answer = ids::kMsgMultiOpenClosed;
        release = true;
        break;
    case ids::kTemplateMultiOpenList:
        answer = ids::kMsgMultiOpenListClosed;
        release = true;
        break;
    case ids::kTemplateLogin:
        answer = ids::kMsgLoginClosed;
        break;
    case ids::kTemplateServerList:
        answer = ids::kMsgServerListClosed;
        release = true;
        break;
    default:
        return;
    }
    platform::postMessage(hwnd(), answer, dialog, result);
    if (release)
        closed->deleteLater();
}

void CDlgMainPage::Mute(bool mute)
{
    // The engine's own mute covers the page; the sound server's per-process mute covers every
    // stream of the box's processes, plug-ins included.
    if (m_browser)
        m_browser->setMute(mute);
    muteBoxProcesses(mute);
}

void CDlgMainPage::ApplyTitle()
{
    if (m_browser && !m_browser->title().isEmpty())
        SetTitle(m_browser->title());
}

void CDlgMainPage::Reload(bool check)
{
    if (!m_browser)
        return;
    m_pageLoaded = false;
    m_browser->refresh();
    if (check) {
        m_reloadCheckPending = true;
        platform::setTimer(hwnd(), ids::kTimerReloadCheck, ids::kReloadCheckMs);
    }
}

void CDlgMainPage::ShowBehindMainWindow(WParam window, LParam)
{
    if (window != WParam(hwnd())) {
        ShowBrowser(false);
        showWindow(platform::kSwHide);
        return;
    }
    showWindow(platform::kSwRestore);
    lower();
    PostToMainWindow(ids::kMsgSelectTab, WParam(m_options.tabId), 1);
    platform::postMessage(hwnd(), platform::kWmSize, base::kSizeRestored, 0);
    platform::setTimer(hwnd(), ids::kTimerShowBehindMain, ids::kShowBehindMainMs);
}

} // namespace ui
