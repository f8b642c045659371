/*
 * Builds the framed dialog that shows a single page address in an embedded browser, for both the
 * about page and the version confirmation. The constructor picks the geometry and look for the
 * kind and chooses an in-process or a Chromium-backed browser. InitControls creates that browser
 * and loads the address, and OnInitDone and later size changes place it. The close button, or a
 * page's close request routed through a short timer, ends in RequestClose; CanClose then tears the
 * browser down and schedules the dialog's deletion. m_parentDisabled keeps the parent's disable
 * and enable calls paired.
 */
#include "box/dlg/dlgabout.h"

#include "box/dlg/dlglog.h"

#include "box/browser/browsergame.h"
#include "box/browser/browserinterface.h"
#include "box/browser/cefbrowser.h"
#include "box/control/custombitmapbutton.h"
#include "box/core/appcontext.h"
#include "box/dlg/dlgbutton.h"
#include "box/dlg/pageview.h"

#include "platform/msg/timers.h"
#include "platform/msg/windowops.h"

using namespace Qt::StringLiterals;

namespace dlg {

using namespace base;

namespace {

constexpr int kTemplateAbout = 263;
constexpr int kAboutWidth = 390;
constexpr int kAboutHeight = 263;
constexpr int kVersionWidth = 370;
constexpr int kVersionHeight = 225;
constexpr int kAboutStrip = 307;
constexpr int kAboutClose = 297;
constexpr int kVersionIcon = 314;
constexpr int kVersionStrip = 310;
constexpr int kVersionClose = 339;
constexpr int kLangAbout = 74;
constexpr int kLangUpdating = 22;
constexpr int kCloseFrameWidth = 11;
constexpr int kPageMargin = 2;
constexpr int kEndPageClosed = 2;
constexpr UINT kTaskDialogClose = 1043; // the page's WINIE_DialogClose
constexpr UINT kTaskDisableParent = 1122;
constexpr UINT kTaskEnableParent = 1123;
constexpr UINT kMsgDisableParent = 2156;
constexpr WParam kTimerEnd = 1280;
constexpr unsigned kEndDelayMs = 100;
constexpr int kIdReload = 1004;
const ColorRef kAboutFrame = rgb(50, 50, 50);

} // namespace

// For Kind::About the dialog is 390 by 263 with a strip and no caption icon, so the base picks the
// framed look; VersionOk is 370 by 225 with a caption icon and the dialog's standard frame
// colours.
CDlgAbout_and_VersionOk::CDlgAbout_and_VersionOk(Kind kind, const QString &address, bool inProcess)
    : IDlgBase(kTemplateAbout, kind == Kind::About ? kAboutWidth : kVersionWidth,
               kind == Kind::About ? kAboutHeight : kVersionHeight,
               kind == Kind::About ? -1 : kVersionIcon, -1,
               kind == Kind::About ? kAboutFrame : kDialogOuterFrame,
               kind == Kind::About ? kAboutFrame : kDialogInnerFrame, 0, -1,
               kind == Kind::About ? kAboutStrip : kVersionStrip, 0, kind == Kind::About ? 1 : 0)
    , m_kind(kind)
    , m_address(address)
    , m_inProcess(inProcess)
{
    // Layer 3, level 1 become the stack key the base posts to the main window once init is done.
    SetStackKey(3, 1);
    SetStackOnClose(true);
    SetTitle(LanguageText(kind == Kind::About ? kLangAbout : kLangUpdating));
    if (inProcess)
        m_browser = std::make_unique<CBrowserGame>();
    else
        m_browser = std::make_unique<ICefBrowser>();
}

// Both steps repeat what CanClose does, for a dialog deleted without going through CanClose; after
// CanClose, m_browser is already null and EnableParent finds nothing to change.
CDlgAbout_and_VersionOk::~CDlgAbout_and_VersionOk()
{
    EnableParent(true);
    if (m_browser)
        m_browser->destroy();
}

void CDlgAbout_and_VersionOk::InitControls()
{
    MakeBitmapButton(this, kIdClose, m_kind == Kind::About ? kAboutClose : kVersionClose,
                     kCloseFrameWidth, true, LanguageText(kLangExit));
    m_browser->create(this, hwnd(), false, true);
    // The out-of-process browser first loads a blank page, then the real address.
    if (!m_inProcess)
        m_browser->navigate(u"about:blank"_s, true);
    m_browser->navigate(m_address, true);
    // From here on OnSizeChanged may place the browser; size events that arrive before the browser
    // is created are skipped.
    m_initialised = true;
    // The page window below stays disabled while the dialog is open.
    platform::postMessage(hwnd(), kMsgDisableParent, 0, 0);
}

void CDlgAbout_and_VersionOk::PlaceBrowser()
{
    PlacePageView(*this, m_browser.get(), QMargins(kPageMargin, 0, kPageMargin, kPageMargin));
}

void CDlgAbout_and_VersionOk::OnInitDone()
{
    PlaceBrowser();
}

void CDlgAbout_and_VersionOk::OnSizeChanged(int)
{
    if (m_initialised)
        PlaceBrowser();
}

// The guard makes repeated calls no-ops: disabling twice leaves m_parentDisabled true after the
// first call, so the second returns early and one enable call is enough to undo it. A dialog with
// no parent (0) never touches any window.
void CDlgAbout_and_VersionOk::EnableParent(bool enable)
{
    if (Parent() == 0 || m_parentDisabled == !enable)
        return;
    m_parentDisabled = !enable;
    platform::windowOps::enable(Parent(), enable);
}

void CDlgAbout_and_VersionOk::OnCommand(int controlId, int)
{
    // Close notifies the dialog itself that a modal ended, then asks the base to close with result
    // 2; reload loads the stored address again.
    if (controlId == kIdClose) {
        platform::sendMessage(hwnd(), kMsgModalClosed, 0, 0);
        RequestClose(kEndPageClosed);
    } else if (controlId == kIdReload && m_browser) {
        m_browser->navigate(m_address, true);
    }
}

void CDlgAbout_and_VersionOk::OnTimer(WParam id)
{
    if (id != kTimerEnd)
        return;
    platform::killTimer(hwnd(), kTimerEnd);
    RequestClose(kEndPageClosed);
}

LResult CDlgAbout_and_VersionOk::OnCustomMessage(platform::UINT id, WParam, LParam)
{
    switch (id) {
    case kTaskDialogClose:
        // The page's close request does not close the dialog at once: kTimerEnd fires after 100 ms
        // and OnTimer then requests the close. The ids compared here are offsets into the base's
        // routed message range, not raw message numbers.
        platform::setTimer(hwnd(), kTimerEnd, kEndDelayMs);
        break;
    case kTaskDisableParent:
        EnableParent(false);
        break;
    case kTaskEnableParent:
        EnableParent(true);
        break;
    default:
        break;
    }
    // Every routed message is reported as handled, whether or not it is one of these three.
    return 1;
}

LResult CDlgAbout_and_VersionOk::OnCopyData(WParam wParam, const QString &text, Hwnd)
{
    return PageViewCopyData(m_browser.get(), wParam, text);
}

bool CDlgAbout_and_VersionOk::CanClose()
{
    // A pending end timer is stopped, so it cannot request a second close after this one.
    platform::killTimer(hwnd(), kTimerEnd);
    EnableParent(true);
    if (m_browser) {
        m_browser->destroy();
        // Resetting after destroy keeps the destructor from destroying the browser a second time.
        m_browser.reset();
    }
    // The dialog deletes itself through the event loop; it always agrees to close.
    deleteLater();
    return true;
}

CDlgAbout_and_VersionOk *OpenAboutDialog(CDlgAbout_and_VersionOk::Kind kind, Hwnd parent,
                                         const QString &address)
{
    // The in-process browser is used only when the settings report that Chromium is not available.
    const bool inProcess = !app::AppContext::instance().settings().chromiumAvailable();
    auto *dialog = new CDlgAbout_and_VersionOk(kind, address, inProcess);
    if (dialog->CreateModeless(parent) == 0) {
        qCDebug(lcDialog) << "about dialog not opened";
        delete dialog;
        return nullptr;
    }
    dialog->showWindow(platform::kSwShow);
    return dialog;
}

} // namespace dlg
