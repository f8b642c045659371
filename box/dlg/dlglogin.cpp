/*
 * A framed login dialog that hosts a browser showing the login or registration page.
 * OpenLoginDialog builds the page address, constructs the dialog, creates it over the page window,
 * sets the game icon and presents it. The base dialog then calls InitControls, which makes the
 * close button and the browser and starts navigation; OnInitDone places the browser hidden and
 * each OnLoadEnd shows it. The close button, the page's closing task and either login timer all
 * end the dialog with 0, and CanClose tears down the browser and schedules the object's own
 * deletion.
 */
#include "box/dlg/dlglogin.h"

#include "box/dlg/dlglog.h"

#include "box/browser/browsergame.h"
#include "box/browser/browserinterface.h"
#include "box/browser/cefbrowser.h"
#include "box/control/custombitmapbutton.h"
#include "box/core/appcontext.h"
#include "box/dlg/dlgbutton.h"
#include "box/task/accountids.h"
#include "box/task/taskaccount.h"
#include "box/task/tasklogin.h"

#include "platform/msg/timers.h"
#include "platform/text.h"

#include <QIcon>

using namespace Qt::StringLiterals;

namespace dlg {

using namespace base;

namespace {

constexpr int kLoginWidth = 380;
constexpr int kLoginHeight = 322;
constexpr int kCloseFrameWidth = 11;
// The page asked to close its window.
constexpr platform::UINT kTaskPageClosing = 1092;

} // namespace

// The in-process browser is used only when OpenLoginDialog finds the Chromium browser unavailable;
// each task object is handed to RegisterTaskRanges with its four task ids.
CDlgLogin::CDlgLogin(const QString &address, bool inProcess)
    : IDlgBase(task::ids::kTemplateLogin, kLoginWidth, kLoginHeight, -1, -1, kDialogOuterFrame,
               kDialogInnerFrame, 0, -1, kPngCaptionStrip, 0, 0)
    , m_address(address)
    , m_inProcess(inProcess)
{
    SetStackKey(3, 1);
    SetStackOnClose(true);
    SetTitle(LanguageText(task::ids::kLineLoginTitle));
    if (inProcess)
        m_browser = std::make_unique<CBrowserGame>();
    else
        m_browser = std::make_unique<ICefBrowser>();
    // The login dialog answers the login pages as a page window does (its browser kind is not
    // 1: the game page goes to the page window below it, through the main window).
    m_login.browserKind = 0;
    (new task::CTaskDlgSpacel(this))
        ->RegisterTaskRanges(task::ids::kShowMsgBox, task::ids::kStoreAnswers,
                             task::ids::kStoreRequest, task::ids::kStoreAnswer);
    (new task::CTaskUserLogin(this))
        ->RegisterTaskRanges(task::ids::kLoginResult, task::ids::kLoginOpenRegistration,
                             task::ids::kLoginMainAccount, task::ids::kSetPageKind);
    (new task::CTaskUserDataManager(this))
        ->RegisterTaskRanges(task::ids::kInitUserData, task::ids::kGetSmallListMessage, 0, 0);
}

// CanClose already destroys and releases the browser, so after a normal close this finds nothing
// to destroy.
CDlgLogin::~CDlgLogin()
{
    if (m_browser)
        m_browser->destroy();
}

app::AppContext &CDlgLogin::OwnerContext()
{
    return app::AppContext::instance();
}

int CDlgLogin::DialogTemplate() const
{
    return task::ids::kTemplateLogin;
}

void CDlgLogin::Present()
{
    CenterDialog();
    showWindow(platform::kSwShow);
}

// m_initialised is set last so that OnSizeChanged ignores sizes that arrive before the browser
// exists.
void CDlgLogin::InitControls()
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

// Fills the area below the caption, 2 pixels in from the left and right edges, with 1 pixel below
// the caption and 2 above the bottom. For example, a caption of 30 in a 380 by 322 dialog gives
// (2, 31, 376, 289). std::max keeps the size at zero when the dialog is smaller than these
// margins, and nothing happens while the browser has no window.
void CDlgLogin::PlaceBrowser(bool shown)
{
    QWidget *view = m_browser ? m_browser->windowHandle() : nullptr;
    if (!view)
        return;
    const int caption = CaptionHeight();
    view->setGeometry(2, caption + 1, std::max(0, width() - 4),
                      std::max(0, height() - caption - 3));
    view->setVisible(shown);
}

// The browser stays hidden until the first load ends, so the blank first page is not seen.
void CDlgLogin::OnInitDone()
{
    PlaceBrowser(false);
}

void CDlgLogin::OnSizeChanged(int)
{
    if (m_initialised)
        PlaceBrowser(true);
}

// The browser is shown whether or not the page loaded.
void CDlgLogin::OnLoadEnd(bool)
{
    PlaceBrowser(true);
}

void CDlgLogin::OnCommand(int controlId, int)
{
    if (controlId == kIdClose)
        RequestClose(0);
}

// Both login timers are stopped so that neither fires on a closing dialog, and the browser is
// destroyed before the widget goes. deleteLater makes the dialog own itself once opened, and every
// call allows the close.
bool CDlgLogin::CanClose()
{
    platform::killTimer(hwnd(), task::ids::kTimerCloseLogin);
    platform::killTimer(hwnd(), task::ids::kTimerLoginDone);
    if (m_browser) {
        m_browser->destroy();
        m_browser.reset();
    }
    deleteLater();
    return true;
}

// Every custom message except the page's closing task is answered with 0.
LResult CDlgLogin::OnCustomMessage(platform::UINT id, WParam, LParam)
{
    if (id == kTaskPageClosing)
        RequestClose(0);
    return 0;
}

// Only the Chromium browser receives these notifications; the in-process browser leaves the result
// at 0, and any 0 is turned into 1.
LResult CDlgLogin::OnCopyData(WParam wParam, const QString &text, Hwnd)
{
    LResult result = 0;
    if (auto *chromium = dynamic_cast<ICefBrowser *>(m_browser.get()))
        result = chromium->onNotification(platform::UINT(wParam), text);
    return result != 0 ? result : 1;
}

// Each login timer is killed on its first tick, so it closes the dialog only once.
void CDlgLogin::OnTimer(WParam id)
{
    if (id == task::ids::kTimerCloseLogin || id == task::ids::kTimerLoginDone) {
        platform::killTimer(hwnd(), platform::TimerId(id));
        RequestClose(0);
    }
}

void CDlgLogin::ShowBrowser(bool show)
{
    PlaceBrowser(show);
}

// The address carries the game id, the language, "home" and the view (register or login). On
// failure the dialog is deleted here and nullptr is returned, so callers only ever receive a
// created, shown dialog.
CDlgLogin *OpenLoginDialog(Hwnd pageWindow, bool registration)
{
    app::AppContext &context = app::AppContext::instance();
    app::BoxSettings &settings = context.settings();
    QString address
        = settings.buildPageAddress(u"/template/common_login.php?gameid=%s&lg=%s&page=%s&view=%s"_s,
                                    {settings.gameId(), settings.language(), u"home"_s,
                                     registration ? u"register"_s : u"login"_s});
    const CPageCallState &calls = context.callState();
    // Only a registration with a token present gets the token and the decoded uid appended.
    if (registration && !calls.token.isEmpty())
        address += u"&token="_s + calls.token + u"&uid="_s
            + platform::text::base64DecodeText(calls.uid);
    auto *dialog = new CDlgLogin(address, !settings.chromiumAvailable());
    if (dialog->CreateModeless(pageWindow) == 0) {
        qCDebug(lcDialog) << "login dialog not opened";
        delete dialog;
        return nullptr;
    }
    // The icon file is named after the current game id in the box folder; when it is missing or
    // unreadable, the default icon stays.
    const QIcon icon(settings.boxFolder() + u'/' + calls.currentGameId + u".ico"_s);
    if (!icon.isNull())
        dialog->setWindowIcon(icon);
    dialog->Present();
    return dialog;
}

} // namespace dlg
