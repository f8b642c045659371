/*
 * Shows one notice as a small pop-up that stays on top, does not take focus, and holds a browser.
 * The notice record's type picks either a picture layout with no header or a header with a close
 * button. Its stop_time starts a tick timer. InitControls loads the notice page, but only when it
 * is an http or https address. The close button, the countdown and a close message all go through
 * CloseNotice; CanClose then tears the window down once, guarded by m_closing. Statistics events
 * are sent for showing, for closing by hand and for closing by timer.
 */
#include "box/push/dlgmsgpush.h"

#include "box/push/pushlog.h"

#include "box/browser/browsergame.h"
#include "box/browser/browserinterface.h"
#include "box/browser/cefbrowser.h"
#include "box/control/controlresources.h"
#include "box/control/custombitmapbutton.h"
#include "box/core/appcontext.h"
#include "box/core/json.h"
#include "box/core/webaddresses.h"
#include "box/dlg/dlgbutton.h"
#include "box/dlg/pageview.h"
#include "box/dlg/resources.h"
#include "box/task/taskowner.h"

#include "platform/msg/timers.h"

#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QUrl>

#include <atomic>
#include <memory>

using namespace Qt::StringLiterals;

namespace push {

using namespace base;
using namespace task::push_ids;

namespace {

constexpr int kWidth = 320;
constexpr int kHeight = 200;
constexpr int kRightOffset = 350;
constexpr int kHeaderHeight = 30;
constexpr int kCornerSize = 10;
constexpr int kCloseSize = 11;
constexpr int kCloseRight = 19;
constexpr int kCloseTop = 9;
constexpr int kPngHeader = 310;
constexpr int kPngHeaderIcon = 314;
constexpr int kLangNotice = 89;
constexpr ColorRef kBackground = rgb(80, 83, 88);
constexpr WParam kTimerCountdown = 2;
constexpr int kDefaultTickMs = 1000;
constexpr int kTitleFontPx = 14;
constexpr int kTitleGrey = 208;
// What the notice page may ask besides the notice task: its message box, and the main window's
// list of game tabs (task 1114).
constexpr platform::UINT kTaskShowMessageBox = 1057;
constexpr platform::UINT kTaskAskGameTabs = 1243;
constexpr platform::UINT kTaskGameTabs = 1114;
// The pop-up's own template number (it has no dialog resource of its own).
constexpr int kTemplateMsgPush = 2153;
// Shared by every pop-up and read when a countdown starts, so a changed tick affects only pop-ups
// opened afterwards.
std::atomic<int> g_tickMs {kDefaultTickMs};

// Open passes true when the settings report Chromium unavailable, which selects CBrowserGame;
// otherwise ICefBrowser.
std::unique_ptr<IBrowserVirtrulBase> makeBrowser(bool inProcess)
{
    if (inProcess)
        return std::make_unique<CBrowserGame>();
    return std::make_unique<ICefBrowser>();
}

bool isWebAddress(const QString &address)
{
    const QUrl url(address, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == u"http"_s || scheme == u"https"_s);
}

} // namespace

CDlgMsgPush::CDlgMsgPush(const QString &record, const QString &token, bool inProcess)
    : IDlgBase(kTemplateMsgPush, kWidth, kHeight, -1, -1, kBackground, kBackground, 0, -1, -1, 0, 1)
    , m_record(record)
    , m_token(token)
    , m_inProcess(inProcess)
    , m_browser(makeBrowser(inProcess))
{
    const json::Document notice = json::Document::parse(record);
    m_type = notice.get(u"type"_s);
    m_taskId = notice.get(u"taskid"_s);
    // A missing or non-numeric stop_time reads as 0, which starts no countdown, so the pop-up
    // stays until it is closed.
    m_countdown = notice.get(u"stop_time"_s).toInt();
    // A picture notice is the picture alone: no header, no close button.
    m_header = m_type == u"pic"_s ? 0 : kHeaderHeight;
    SetCaptionHeight(m_header);
    SetCornerEllipse(kCornerSize, kCornerSize);
    // The pop-up keeps itself above everything; it is no window of the stacking service.
    SetStackKey(-1, -1);
    SetNotStacked(true);
    task::InstallPushTask(this);
}

CDlgMsgPush::~CDlgMsgPush()
{
    if (m_browser)
        m_browser->destroy();
}

void CDlgMsgPush::SetCountdownTickMs(int ms)
{
    // Zero or negative ticks fall back to 1000 ms.
    g_tickMs = ms > 0 ? ms : kDefaultTickMs;
}

QRect CDlgMsgPush::PlaceIn(const QRect &workArea)
{
    // For a 1920 x 1040 work area at the origin: x = 1570, y = 840, leaving 30 px between the 320
    // px pop-up and the right edge, with its bottom flush with the work area.
    return QRect(workArea.x() + workArea.width() - kRightOffset,
                 workArea.y() + workArea.height() - kHeight, kWidth, kHeight);
}

CDlgMsgPush *CDlgMsgPush::Open(const QString &record, const QString &token)
{
    app::AppContext &context = app::AppContext::instance();
    auto *popUp = new CDlgMsgPush(record, token, !context.settings().chromiumAvailable());
    // A result of 0 means no window exists, so the object is deleted here; nothing else holds it
    // yet.
    if (popUp->CreateModeless(0) == 0) {
        qCDebug(lcPush) << "the notice pop-up could not be created";
        delete popUp;
        return nullptr;
    }
    // Kept on top, but shown without taking focus from the window the player is using.
    popUp->setWindowFlag(Qt::WindowStaysOnTopHint, true);
    popUp->setAttribute(Qt::WA_ShowWithoutActivating);
    popUp->Place();
    popUp->showWindow(platform::kSwShowNormal);
    return popUp;
}

app::AppContext &CDlgMsgPush::OwnerContext()
{
    return app::AppContext::instance();
}

QString CDlgMsgPush::PageAddress() const
{
    // An html notice carries its own page address; any other type gets the notice page built from
    // the language, game id, token and type.
    if (m_type == u"html"_s)
        return json::Document::parse(m_record).get(u"url"_s);
    app::BoxSettings &settings = app::AppContext::instance().settings();
    return settings.buildPageAddress(app::web::kPushMessagePage.toString(),
                                     {settings.language(), settings.gameId(), m_token, m_type});
}

void CDlgMsgPush::InitControls()
{
    // Gives the main window this pop-up's handle as the first parameter.
    PostToMainWindow(taskMessage(kRecordPopUp), WParam(hwnd()), 0);
    SetTitle(LanguageText(kLangNotice));
    if (m_header > 0)
        MakeBitmapButton(this, kIdClose, kPngCloseButton, kCloseSize, true,
                         LanguageText(kLangExit));
    m_browser->create(this, hwnd(), true, true);
    // The Chromium browser is made on its first navigation; the page follows once it is.
    if (!m_inProcess)
        m_browser->navigate(u"about:blank"_s, true);
    const QString address = PageAddress();
    // m_address is set only for a loaded page, so OwnerAddress stays empty for a refused one.
    if (isWebAddress(address)) {
        m_address = address;
        m_browser->navigate(address, true);
    } else {
        // A notice names its own page; only a web page is loaded.
        qCWarning(lcPush) << "refused a notice page that is no web address:" << address.left(200);
    }
    // The timer runs only for a countdown; a notice with stop_time 0 never closes itself.
    if (m_countdown > 0)
        platform::setTimer(hwnd(), kTimerCountdown, unsigned(g_tickMs.load()));
    // Set last: OnSizeChanged ignores resizes that come before the controls and browser exist.
    m_initialised = true;
    Report(u"popup"_s);
}

void CDlgMsgPush::Place()
{
    QScreen *screen = QGuiApplication::primaryScreen();
    // The work area: under X the window manager's _NET_WORKAREA when it sets one, else the screen.
    if (screen)
        setGeometry(PlaceIn(screen->availableGeometry()));
    // The close button sits 19 px from the right edge and 9 px from the top, and is shown only
    // with a header.
    if (QWidget *close = GetDlgItem(kIdClose)) {
        close->setGeometry(width() - kCloseRight, kCloseTop, kCloseSize, kCloseSize);
        close->setVisible(m_header > 0);
    }
    if (QWidget *view = m_browser ? m_browser->windowHandle() : nullptr) {
        // With the 30 px header the view takes (1, 30, 318, 169), leaving a 1 px border; a picture
        // notice's view fills all 320 x 200.
        const int inset = m_header > 0 ? 1 : 0;
        view->setGeometry(inset, m_header, std::max(0, width() - 2 * inset),
                          std::max(0, height() - m_header - inset));
    }
}

void CDlgMsgPush::ShowBrowser(bool show)
{
    if (QWidget *view = m_browser ? m_browser->windowHandle() : nullptr)
        view->setVisible(show);
}

void CDlgMsgPush::OnInitDone()
{
    Place();
}

void CDlgMsgPush::OnSizeChanged(int)
{
    if (!m_initialised)
        return;
    Place();
    // Raised again after each resize, so it stays over the other windows.
    raise();
}

void CDlgMsgPush::OnLoadEnd(bool)
{
    // Shown whether or not the page loaded, since the success flag is ignored.
    ShowBrowser(true);
}

void CDlgMsgPush::Report(const QString &event)
{
    // Sent only when a statistics hook is installed; the body carries the notice's task id.
    if (task::taskHooks().statistics)
        task::taskHooks().statistics(app::AppContext::instance(), event,
                                     task::noticeEventBody(m_taskId));
}

void CDlgMsgPush::OnCommand(int controlId, int)
{
    // Clicks after closing has begun are ignored, so the close event is reported once.
    if (controlId != kIdClose || m_closing)
        return;
    Report(u"closepopup"_s);
    CloseNotice();
}

void CDlgMsgPush::CloseNotice()
{
    if (m_closing)
        return;
    RequestClose(0);
}

void CDlgMsgPush::OnTimer(WParam id)
{
    if (id != kTimerCountdown)
        return;
    // One decrement per tick, and the close comes on the tick that finds 0: stop_time 15 with 1000
    // ms ticks closes on the 16th tick, about 16 s after the start.
    if (m_countdown > 0) {
        --m_countdown;
        return;
    }
    platform::killTimer(hwnd(), kTimerCountdown);
    // A close already under way gets no second report.
    if (m_closing)
        return;
    Report(u"autoclosepopu"_s);
    CloseNotice();
}

bool CDlgMsgPush::CanClose()
{
    // A second close request is refused, so the teardown below runs once.
    if (m_closing)
        return false;
    m_closing = true;
    platform::killTimer(hwnd(), kTimerCountdown);
    app::PendingNotice &pending = app::AppContext::instance().pendingNotice();
    // The pending notice forgets this window only while it still points at it, so a newer pop-up's
    // entry is kept.
    if (pending.popUp() == hwnd())
        pending.setPopUp(0);
    if (m_browser) {
        // Destroyed and released here, so the destructor finds no browser and does not destroy it
        // again.
        m_browser->destroy();
        m_browser.reset();
    }
    // Deletion is left to the event loop, since this window is still in use during this call.
    deleteLater();
    return true;
}

LResult CDlgMsgPush::OnCustomMessage(platform::UINT id, WParam, LParam lParam)
{
    switch (id) {
    case kTaskShowMessageBox: {
        // The page's message box: the sender handed the text over; it is freed here.
        const std::unique_ptr<QString> text(reinterpret_cast<QString *>(lParam));
        if (text)
            ShowMessageBox(*text);
        return 1;
    }
    case kTaskAskGameTabs:
        // Forwards the request with this pop-up's handle, so the main window can send the game-tab
        // answer back here.
        PostToMainWindow(taskMessage(kTaskGameTabs), WParam(hwnd()), 0);
        return 1;
    default:
        qCDebug(lcPush) << "notice pop-up: task message" << id << "not handled here";
        return 0;
    }
}

LResult CDlgMsgPush::OnCopyData(WParam wParam, const QString &text, platform::Hwnd)
{
    return dlg::PageViewCopyData(m_browser.get(), wParam, text);
}

LResult CDlgMsgPush::handleMessage(platform::UINT msg, WParam wParam, LParam lParam)
{
    // Closing the pop-up never ends the main window's loop.
    if (msg == platform::kWmClose) {
        // A close message becomes the pop-up's own close and returns 0 without reaching the base
        // class.
        CloseNotice();
        return 0;
    }
    // A quit message is swallowed here and never reaches the base class.
    if (msg == platform::kWmQuit)
        return 1;
    return IDlgBase::handleMessage(msg, wParam, lParam);
}

void CDlgMsgPush::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // The same grey as kBackground.
    painter.fillRect(rect(), QColor(80, 83, 88));
    if (m_header <= 0)
        return;
    const QImage strip = LoadPngResource(kPngHeader, devicePixelRatioF());
    if (!strip.isNull()) {
        const QSize size = control::LogicalSize(strip);
        // A slice of the header strip, starting at x = 1 and at most 10 px wide, is stretched from
        // y = 1 across the width less a 1 px border on each side.
        painter.drawImage(QRect(1, 1, width() - 2, m_header - 1),
                          control::LogicalCopy(
                              strip, QRect(1, 0, std::min(10, size.width() - 1), size.height())));
    }
    const QImage icon = LoadPngResource(kPngHeaderIcon, devicePixelRatioF());
    int textLeft = 32;
    if (!icon.isNull()) {
        // The icon is centred vertically and set as far from the left as from the top; a 16 px
        // icon in the 30 px header sits at (7, 7).
        const int top = (m_header - control::LogicalSize(icon).height()) / 2;
        painter.drawImage(QPoint(std::max(0, top), std::max(0, top)), icon);
    }
    painter.setFont(TahomaFont(kTitleFontPx, true));
    painter.setPen(QColor(kTitleGrey, kTitleGrey, kTitleGrey));
    // The text starts at 32 px and is 168 px wide; the rectangle goes through Mirrored, and the
    // alignment follows RightToLeft().
    const QRect titleRect = Mirrored(QRect(textLeft, 8, 200 - textLeft, 42));
    // Long titles are cut with an ellipsis to fit the 168 px.
    const QString title
        = painter.fontMetrics().elidedText(Title(), Qt::ElideRight, titleRect.width());
    painter.drawText(titleRect, (RightToLeft() ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignTop,
                     title);
}

} // namespace push
