#include "box/dlg/dlgpopupweb.h"

#include "box/dlg/dlglog.h"

#include "box/browser/browserbase.h"
#include "box/browser/browsergame.h"
#include "box/browser/browserinterface.h"
#include "box/browser/cefbrowser.h"
#include "box/control/custombitmapbutton.h"
#include "box/core/appcontext.h"
#include "box/dlg/dlgbutton.h"
#include "box/dlg/pageview.h"

#include "platform/msg/timers.h"
#include "platform/msg/windowops.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>

using namespace Qt::StringLiterals;

namespace dlg {

using namespace base;

namespace {

constexpr int kCloseFrameWidth = 11;
constexpr int kKeyEnter = Qt::Key_Return;
// How long the close button waits for the page to close its window.
constexpr unsigned kPageCloseWaitMs = 2000;

std::unique_ptr<IBrowserVirtrulBase> makeBrowser(bool inProcess, app::AppContext *context)
{
    std::unique_ptr<IBrowserVirtrulBase> browser;
    if (inProcess)
        browser = std::make_unique<CBrowserGame>();
    else
        browser = std::make_unique<ICefBrowser>();
    if (context)
        browser->setContext(context);
    return browser;
}

} // namespace

CDlgPopUpWeb::CDlgPopUpWeb(int width, int height, bool inProcess, app::AppContext *context)
    : IDlgBase(kTemplatePopUpWeb, width, height, -1, -1, kDialogOuterFrame, kDialogInnerFrame, 0,
               -1, kPngCaptionStrip, 0, 0)
    , m_browser(makeBrowser(inProcess, context))
    , m_inProcess(inProcess)
{
    // Not a window of the stacking service.
    SetStackKey(-1, -1);
    SetStackOnClose(false);
}

CDlgPopUpWeb::~CDlgPopUpWeb()
{
    qApp->removeEventFilter(this);
    ReleaseBrowser();
    ReleaseOwner();
}

void CDlgPopUpWeb::InitControls()
{
    m_closeButton = MakeBitmapButton(this, kIdClose, kPngCloseButton, kCloseFrameWidth, true,
                                     LanguageText(kLangExit));
    m_browser->create(this, hwnd(), false, true);
    // The Chromium browser is made on its first navigation; the page follows once it is.
    if (!m_inProcess)
        m_browser->navigate(u"about:blank"_s, true);
    if (!m_filledByEngine && !m_startAddress.isEmpty())
        m_browser->navigate(m_startAddress, true);
    if (m_ownerWindow != 0) {
        platform::windowOps::enable(m_ownerWindow, false);
        m_ownerDisabled = true;
    }
    // The thread's message filter: clicks re-stack the box, the engine takes its accelerators.
    qApp->installEventFilter(this);
    m_initialised = true;
}

void CDlgPopUpWeb::Present()
{
    CenterDialog();
    showWindow(platform::kSwShow);
}

void CDlgPopUpWeb::PlaceBrowser(bool shown)
{
    PlacePageView(*this, m_browser.get(), QMargins(2, 1, 2, 2), shown);
}

void CDlgPopUpWeb::OnInitDone()
{
    PlaceBrowser(false);
}

void CDlgPopUpWeb::OnSizeChanged(int)
{
    if (m_initialised)
        PlaceBrowser(true);
}

void CDlgPopUpWeb::OnLoadEnd(bool)
{
    if (m_browser && m_browser->windowHandle())
        m_browser->windowHandle()->show();
}

void CDlgPopUpWeb::OnCommand(int controlId, int)
{
    if (controlId != kIdClose)
        return;
    // The page's own close first, so that its unload handlers run. The dialog ends when the page
    // has closed its window (1092), or after a short wait when it does not (a page may refuse).
    // The in-process engine waits for the script in a nested loop where 1092 may already arrive:
    // the dialog never ends under the browser's feet.
    if (m_closing)
        return;
    m_closing = true;
    if (m_browser) {
        m_runningScript = true;
        const bool ran = m_browser->executeScript(u"window.close()"_s);
        m_runningScript = false;
        if (ran && !m_pageClosed) {
            platform::setTimer(hwnd(), kTimerPageCloseWait, kPageCloseWaitMs);
            return;
        }
    }
    RequestClose(kPopUpEndClosed);
}

void CDlgPopUpWeb::OnTimer(WParam id)
{
    if (id != kTimerPageCloseWait)
        return;
    platform::killTimer(hwnd(), kTimerPageCloseWait);
    RequestClose(kPopUpEndClosed);
}

LResult CDlgPopUpWeb::OnCustomMessage(platform::UINT id, WParam, LParam)
{
    // The close button's path ends the dialog as soon as its script call has returned.
    if (m_runningScript) {
        m_pageClosed = m_pageClosed || id == kTaskPopUpPageClosing;
        return 0;
    }
    if (id == kTaskPopUpEnd)
        RequestClose(kPopUpEndTask);
    else if (id == kTaskPopUpPageClosing)
        RequestClose(kPopUpEndClosed);
    return 0;
}

LResult CDlgPopUpWeb::OnCopyData(WParam wParam, const QString &text, Hwnd)
{
    return PageViewCopyData(m_browser.get(), wParam, text);
}

bool CDlgPopUpWeb::CanClose()
{
    platform::killTimer(hwnd(), kTimerPageCloseWait);
    qApp->removeEventFilter(this);
    ReleaseOwner();
    ReleaseBrowser();
    PostToMainWindow(kMsgDelayedTimer, kPopUpRestackDelay, kRestackTimer);
    // Ended dialogs delete themselves once the end protocol has run.
    deleteLater();
    return true;
}

void CDlgPopUpWeb::ReleaseOwner()
{
    if (!m_ownerDisabled)
        return;
    m_ownerDisabled = false;
    platform::windowOps::enable(m_ownerWindow, true);
}

void CDlgPopUpWeb::ReleaseBrowser()
{
    if (!m_browser)
        return;
    m_browser->destroy();
    m_browser.reset();
}

LResult CDlgPopUpWeb::handleMessage(platform::UINT msg, WParam wParam, LParam lParam)
{
    // A quit meant for the thread does not end the pop-up.
    if (msg == platform::kWmQuit)
        return 1;
    return IDlgBase::handleMessage(msg, wParam, lParam);
}

bool CDlgPopUpWeb::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    if (type != QEvent::MouseButtonPress && type != QEvent::KeyPress && type != QEvent::KeyRelease)
        return false;
    auto *widget = qobject_cast<QWidget *>(watched);
    if (!widget || (widget != this && !isAncestorOf(widget)))
        return false;
    if (type == QEvent::MouseButtonPress) {
        if (static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton)
            PostToMainWindow(kMsgRestack, WParam(hwnd()), 0);
        return false;
    }
    const auto *key = static_cast<QKeyEvent *>(event);
    if (m_browser && m_browser->translateKey(key))
        return key->key() != kKeyEnter && key->key() != Qt::Key_Enter;
    return false;
}

CDlgPopUpWeb *OpenPopUpWeb(Hwnd owner, int width, int height, const QString &address,
                           QObject *opener, QObject **result, app::AppContext *context)
{
    // Only the in-process engine hands over its page as the opener.
    const bool inProcess = opener != nullptr
        || !(context ? *context : app::AppContext::instance()).settings().chromiumAvailable();
    auto *dialog = new CDlgPopUpWeb(width, height, inProcess, context);
    dialog->SetStartAddress(address);
    // The in-process engine puts the requested page into the new browser itself (its opener
    // included).
    dialog->SetFilledByEngine(inProcess && result != nullptr);
    dialog->SetOwnerWindow(owner);
    dialog->SetStackOnClose(true);
    if (dialog->CreateModeless(owner) == 0) {
        qCDebug(lcDialog) << "pop-up web dialog for" << address.left(200) << "not opened";
        delete dialog;
        return nullptr;
    }
    if (result)
        *result = dialog->Browser() ? dialog->Browser()->dispatchObject() : nullptr;
    dialog->Present();
    return dialog;
}

void InstallPopUpHooks()
{
    browserHooks().openPopUp = [](IBrowserVirtrulBase &opener, const QString &address, int width,
                                  int height) -> IBrowserVirtrulBase * {
        const bool inProcess = dynamic_cast<IBrowserBase *>(&opener) != nullptr;
        QObject *page = nullptr;
        CDlgPopUpWeb *dialog = OpenPopUpWeb(opener.owner(), width, height, address,
                                            inProcess ? opener.dispatchObject() : nullptr,
                                            inProcess ? &page : nullptr, &opener.context());
        return dialog ? dialog->Browser() : nullptr;
    };
}

} // namespace dlg
