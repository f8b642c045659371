/*
 * Framed dialogs over a page window, each showing one publisher page whose template, size, title
 * and deletion policy come from a Kind. Each Open function builds the page address and a Kind,
 * constructs the dialog and passes it to open, which creates it modelessly, sets the game icon and
 * presents it, or deletes it and returns nullptr. The constructor registers the account tasks; the
 * add-account and account-manager dialogs get the alternate-account set, and every other kind gets
 * the plain user-data range. The close button, the page's closing task and the timers end the
 * dialog. The server list ends with 1 after its choice, and only dialogs whose Kind has
 * deleteOnClose set delete themselves in CanClose.
 */
#include "box/dlg/dlgpagehost.h"

#include "box/dlg/dlglog.h"

#include "box/browser/browsergame.h"
#include "box/browser/browserids.h"
#include "box/browser/browserinterface.h"
#include "box/browser/cefbrowser.h"
#include "box/control/custombitmapbutton.h"
#include "box/core/appcontext.h"
#include "box/core/launcherlanguage.h"
#include "box/dlg/dlgbutton.h"
#include "box/dlg/pageview.h"
#include "box/task/accountids.h"
#include "box/task/taskaccount.h"
#include "box/task/taskduokai.h"
#include "box/task/tasklogin.h"

#include "platform/msg/timers.h"
#include "platform/text.h"

#include <QIcon>

using namespace Qt::StringLiterals;

namespace dlg {

using namespace base;

namespace {

constexpr int kCloseFrameWidth = 11;
// The page asked to close its window.
constexpr platform::UINT kTaskPageClosing = 1092;
// The server-list page reported its choice; the dialog ends with 1 after a short wait.
constexpr unsigned kServerChosenMs = 500;
constexpr int kServerListWidth = 495;
constexpr int kServerListHeight = 310;
constexpr int kLoginWidth = 380;
constexpr int kLoginHeight = 322;
constexpr int kManagerWidth = 450;
constexpr int kManagerHeight = 310;

// The dialog's icon: the current game's icon in the box folder, when there is one.
void setGameIcon(QWidget &dialog, const QString &folder)
{
    // The login dialog looks in the box folder, and the account and server-list dialogs in its
    // temp subfolder.
    app::AppContext &context = app::AppContext::instance();
    const QIcon icon(folder + u'/' + context.callState().currentGameId + u".ico"_s);
    if (!icon.isNull())
        dialog.setWindowIcon(icon);
}

// Takes ownership: on creation failure it logs the template id, deletes the dialog and returns
// nullptr, so callers must drop their pointer then.
CDlgPageHost *open(CDlgPageHost *dialog, Hwnd pageWindow, const QString &iconFolder)
{
    if (dialog->CreateModeless(pageWindow) == 0) {
        qCDebug(lcDialog) << "page dialog" << dialog->DialogTemplate() << "not opened";
        delete dialog;
        return nullptr;
    }
    setGameIcon(*dialog, iconFolder);
    dialog->Present();
    return dialog;
}

} // namespace

// As with the login dialog, the in-process browser is used only when the Chromium browser is
// unavailable.
CDlgPageHost::CDlgPageHost(Kind kind, const QString &address, bool inProcess)
    : IDlgBase(kind.templateId, kind.width, kind.height, -1, -1, kDialogOuterFrame,
               kDialogInnerFrame, 0, -1, kPngCaptionStrip, 0, 0)
    , m_kind(std::move(kind))
    , m_address(address)
    , m_inProcess(inProcess)
{
    SetStackKey(3, 1);
    SetStackOnClose(true);
    SetTitle(m_kind.title);
    if (inProcess)
        m_browser = std::make_unique<CBrowserGame>();
    else
        m_browser = std::make_unique<ICefBrowser>();
    // A dialog's game page goes to the page window below it, through the main window.
    m_login.browserKind = 0;
    (new task::CTaskDlgSpacel(this))
        ->RegisterTaskRanges(task::ids::kShowMsgBox, task::ids::kStoreAnswers,
                             task::ids::kStoreRequest, task::ids::kStoreAnswer);
    (new task::CTaskUserLogin(this))
        ->RegisterTaskRanges(task::ids::kLoginResult, task::ids::kLoginOpenRegistration,
                             task::ids::kLoginMainAccount, task::ids::kSetPageKind);
    // Only the add-account and account-manager templates get the multi-open and local-data tasks,
    // plus the alternate-account range of the user-data manager.
    const bool accountDialog = m_kind.templateId == task::ids::kTemplateAltAdd
        || m_kind.templateId == task::ids::kTemplateAltManager;
    if (accountDialog) {
        (new task::CTaskUserDataManager(this))
            ->RegisterTaskRanges(task::ids::kXiaoInitData, task::ids::kGetRuningList,
                                 task::ids::kXiaoTab, task::ids::kRunningList);
        (new task::CTaskDuoKai(this))
            ->RegisterTaskRanges(task::ids::kMultiOpenButton, task::ids::kAddDialogEnded,
                                 task::ids::kAlternateTabText, task::ids::kAlternateTabText);
        (new task::CTaskLocalData(this))
            ->RegisterTaskRanges(task::ids::kLocalStorage, task::ids::kLocalAnswer,
                                 task::ids::kLocalMerge, task::ids::kLocalReadAnswer);
    } else {
        (new task::CTaskUserDataManager(this))
            ->RegisterTaskRanges(task::ids::kInitUserData, task::ids::kGetSmallListMessage, 0, 0);
    }
}

// Asks the main window to drop this window under its stack key, then hides it; the dialog object
// stays alive.
void CDlgPageHost::LeaveStacking()
{
    PostToMainWindow(kMsgStackRemove, WParam(hwnd()), StackKey());
    showWindow(platform::kSwHide);
}

// The browser is usually already released by CanClose; this covers dialogs deleted without
// closing.
CDlgPageHost::~CDlgPageHost()
{
    if (m_browser)
        m_browser->destroy();
}

app::AppContext &CDlgPageHost::OwnerContext()
{
    return app::AppContext::instance();
}

void CDlgPageHost::Present()
{
    CenterDialog();
    showWindow(platform::kSwShow);
}

// m_initialised is set last so size changes before the browser exists are ignored.
void CDlgPageHost::InitControls()
{
    MakeBitmapButton(this, kIdClose, kPngCloseButton, kCloseFrameWidth, true,
                     LanguageText(kLangExit));
    m_browser->create(this, hwnd(), true, true);
    // The Chromium browser is made on its first navigation; the page follows once it is.
    if (!m_inProcess)
        m_browser->navigate(u"about:blank"_s, true);
    m_browser->navigate(m_address, true);
    m_initialised = true;
}

// The page view helper places the browser with these margins inside the dialog and sets whether it
// is shown.
void CDlgPageHost::PlaceBrowser(bool shown)
{
    PlacePageView(*this, m_browser.get(), QMargins(2, 1, 2, 2), shown);
}

void CDlgPageHost::ShowBrowser(bool show)
{
    PlaceBrowser(show);
}

void CDlgPageHost::OnInitDone()
{
    PlaceBrowser(false);
}

void CDlgPageHost::OnSizeChanged(int)
{
    if (m_initialised)
        PlaceBrowser(true);
}

void CDlgPageHost::OnLoadEnd(bool)
{
    PlaceBrowser(true);
}

void CDlgPageHost::OnCommand(int controlId, int)
{
    if (controlId == kIdClose)
        RequestClose(0);
}

// The multi-open timer is stopped as well as both login timers. Dialogs whose Kind clears
// deleteOnClose are left for their page window to delete, and every call allows the close.
bool CDlgPageHost::CanClose()
{
    platform::killTimer(hwnd(), task::ids::kTimerCloseLogin);
    platform::killTimer(hwnd(), task::ids::kTimerLoginDone);
    platform::killTimer(hwnd(), task::ids::kTimerMultiOpen);
    if (m_browser) {
        m_browser->destroy();
        m_browser.reset();
    }
    if (m_kind.deleteOnClose)
        deleteLater();
    return true;
}

// In the server list only, the page's choice arms the login-done timer for 500 ms, and its tick
// ends the dialog with 1; other dialogs ignore that task.
LResult CDlgPageHost::OnCustomMessage(platform::UINT id, WParam, LParam)
{
    if (id == kTaskPageClosing)
        RequestClose(0);
    else if (id == browser_ids::kTaskLoginQufu
             && m_kind.templateId == task::ids::kTemplateServerList)
        platform::setTimer(hwnd(), task::ids::kTimerLoginDone, kServerChosenMs);
    return 0;
}

LResult CDlgPageHost::OnCopyData(WParam wParam, const QString &text, Hwnd)
{
    return PageViewCopyData(m_browser.get(), wParam, text);
}

// Results: a server list on login-done ends with 1; a server list on the close-login timer ends
// with 0; any login or account dialog ends with 0.
void CDlgPageHost::OnTimer(WParam id)
{
    if (id == task::ids::kTimerMultiOpen) {
        // A manager left open after multi-open ends itself.
        platform::killTimer(hwnd(), task::ids::kTimerMultiOpen);
        RequestClose(0);
        return;
    }
    if (id != task::ids::kTimerCloseLogin && id != task::ids::kTimerLoginDone)
        return;
    platform::killTimer(hwnd(), platform::TimerId(id));
    // The server list ends with its choice made; the login dialogs simply close.
    RequestClose(m_kind.templateId == task::ids::kTemplateServerList
                         && id == task::ids::kTimerLoginDone
                     ? 1
                     : 0);
}

// The same address as the stand-alone login dialog. The login title comes from the language lines,
// and the dialog deletes itself on close and notifies no owner.
CDlgPageHost *OpenLoginDialog(Hwnd pageWindow, bool registration)
{
    app::AppContext &context = app::AppContext::instance();
    app::BoxSettings &settings = context.settings();
    QString address
        = settings.buildPageAddress(u"/template/common_login.php?gameid=%s&lg=%s&page=%s&view=%s"_s,
                                    {settings.gameId(), settings.language(), u"home"_s,
                                     registration ? u"register"_s : u"login"_s});
    const CPageCallState &calls = context.callState();
    if (registration && !calls.token.isEmpty())
        address += u"&token="_s + calls.token + u"&uid="_s
            + platform::text::base64DecodeText(calls.uid);
    CDlgPageHost::Kind kind {task::ids::kTemplateLogin, kLoginWidth, kLoginHeight,
                             context.language().text(task::ids::kLineLoginTitle), true};
    return open(new CDlgPageHost(std::move(kind), address, !settings.chromiumAvailable()),
                pageWindow, settings.boxFolder());
}

// The manager loads the accounts page and the add dialog loads the login page with page "account".
// Both use the call state's current game and language, not the settings'. The sizes are 450 by 310
// for the manager and 380 by 322 for the add dialog.
CDlgPageHost *OpenAccountDialog(Hwnd pageWindow, bool manager)
{
    app::AppContext &context = app::AppContext::instance();
    app::BoxSettings &settings = context.settings();
    const CPageCallState &calls = context.callState();
    const QString address = manager
        ? settings.buildPageAddress(u"/template/accounts.php?gameid=%s&lg=%s&page=%s"_s,
                                    {calls.currentGameId, calls.currentLanguage, u"account"_s})
        : settings.buildPageAddress(
            u"/template/common_login.php?gameid=%s&lg=%s&page=%s&view=%s"_s,
            {calls.currentGameId, calls.currentLanguage, u"account"_s, u"login"_s});
    CDlgPageHost::Kind kind {manager ? task::ids::kTemplateAltManager : task::ids::kTemplateAltAdd,
                             manager ? kManagerWidth : kLoginWidth,
                             manager ? kManagerHeight : kLoginHeight, settings.title(), false};
    auto *dialog = new CDlgPageHost(std::move(kind), address, !settings.chromiumAvailable());
    // The page window goes on when it hears that the dialog has ended.
    dialog->SetOwnerToNotify(pageWindow);
    return open(dialog, pageWindow, settings.boxFolder() + u"/temp"_s);
}

// The caller supplies the page address. The dialog is 495 by 310, carries the settings title and
// does not delete itself on close.
CDlgPageHost *OpenServerListDialog(Hwnd pageWindow, const QString &address)
{
    app::BoxSettings &settings = app::AppContext::instance().settings();
    CDlgPageHost::Kind kind {task::ids::kTemplateServerList, kServerListWidth, kServerListHeight,
                             settings.title(), false};
    auto *dialog = new CDlgPageHost(std::move(kind), address, !settings.chromiumAvailable());
    // The page window applies the choice when it hears that the dialog has ended.
    dialog->SetOwnerToNotify(pageWindow);
    return open(dialog, pageWindow, settings.boxFolder() + u"/temp"_s);
}

} // namespace dlg
