/*
 * A fading text tip window. Create makes it hidden and translucent, and SetReference fixes once
 * the window it centres over. Show resets the opacity to full, lays the tip out, puts it on top
 * and starts the fade timer. Each timer tick lowers the opacity through NextOpacity until it drops
 * below 10; the tip then hides, stops the timer and asks the main window to re-stack. Close
 * requests only hide the window, and paintEvent draws a background picture scaled to the text with
 * the text filled in the Look colour.
 */
#include "box/dlg/dlgmsgtip.h"

#include "box/dlg/resources.h"

#include "platform/msg/timers.h"
#include "platform/msg/windowops.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>

using namespace Qt::StringLiterals;

namespace dlg {

using namespace base;

namespace {

constexpr int kMinWidth = 500;
constexpr int kHeight = 100;
constexpr int kPngBackground = 329;
// Opacity runs on a 0 to 255 scale and is divided by kFull for the window's real opacity.
constexpr double kFull = 255;
constexpr double kGone = 10;
// Above this the tip is still "readable": it fades slowly, then quickly.
constexpr double kSlowFadeFloor = 223;
// With the defaults, about 40 slow ticks take 255 down to 223, then about 43 fast ticks take it
// below 10; at 30 ms per tick the tip fades in about 2.5 seconds.
constexpr double kSlowStep = 0.8;
constexpr double kFastStep = 5;
// The background picture is 1.3 times the text width and 2.2 times the text height, centred in the
// window.
constexpr double kBackgroundWidth = 1.3;
constexpr double kBackgroundHeight = 2.2;
constexpr int kTemplateMsgTip = 1143;

} // namespace

// The tip is kept out of stacking and is shown without taking the focus from the active window.
CDlgMsgTip::CDlgMsgTip(Look look)
    : IDlgBase(kTemplateMsgTip, kMinWidth, kHeight, -1, -1, 0, 0, 0, -1, -1, 0, 0)
    , m_look(look)
{
    SetNotStacked(true);
    SetStackKey(-1, -1);
    SetTitle(u"ScreenShot"_s);
    setWindowTitle(u"ScreenShot"_s);
    setAttribute(Qt::WA_ShowWithoutActivating);
}

// Created without a parent. The translucent attribute is set after creation, and the tip stays
// hidden until Show.
bool CDlgMsgTip::Create()
{
    if (CreateModeless(0) == 0)
        return false;
    // The tip is its text on the background picture: the rest of the window is see-through.
    setAttribute(Qt::WA_TranslucentBackground);
    hide();
    return true;
}

CDlgMsgTip::~CDlgMsgTip()
{
    platform::killTimer(hwnd(), kTimerTipFade);
}

// Values strictly above 223 step by 0.8 and the rest by 5: 223.5 gives 222.7, while 223 gives 218.
double CDlgMsgTip::NextOpacity(double opacity)
{
    return opacity - (opacity > kSlowFadeFloor ? kSlowStep : kFastStep);
}

// The first call wins even when it passes 0, which leaves the tip uncentred for good.
void CDlgMsgTip::SetReference(Hwnd window)
{
    if (m_referenceSet)
        return;
    m_referenceSet = true;
    m_reference = window;
}

// The width never shrinks: it is the largest of 500, the last width and the background width. For
// example, text 420 pixels wide gives 546, and a later shorter text keeps 546. The tip is moved
// only when a reference is set and its rectangle can be read.
void CDlgMsgTip::Layout()
{
    QFont font = TahomaFont(m_look.fontPixels);
    const QFontMetrics metrics(font);
    m_textSize = QSize(metrics.horizontalAdvance(m_text), metrics.height());
    const int backgroundWidth = int(m_textSize.width() * kBackgroundWidth);
    m_width = std::max({kMinWidth, m_width, backgroundWidth});
    resize(m_width, kHeight);
    const std::optional<QRect> reference
        = m_reference != 0 ? platform::windowOps::rect(m_reference) : std::nullopt;
    if (reference)
        move(reference->x() + (reference->width() - m_width) / 2,
             reference->y() + (reference->height() - kHeight) / 2);
}

// Empty text keeps the previous text. The opacity goes back to full even in the middle of a fade.
void CDlgMsgTip::Show(const QString &text)
{
    if (!text.isEmpty())
        m_text = text;
    m_opacity = kFull;
    Layout();
    setWindowFlag(Qt::WindowStaysOnTopHint, true);
    setWindowOpacity(1.0);
    platform::setTimer(hwnd(), kTimerTipFade, unsigned(m_look.periodMs));
    show();
    raise();
    update();
}

void CDlgMsgTip::OnTimer(WParam id)
{
    if (id == kTimerTipFade)
        Tick();
}

// The opacity is tested before it is stepped, so the tip hides on the tick after it has dropped
// below 10, and only then asks the main window to re-stack.
void CDlgMsgTip::Tick()
{
    if (m_opacity < kGone) {
        platform::killTimer(hwnd(), kTimerTipFade);
        setWindowFlag(Qt::WindowStaysOnTopHint, false);
        hide();
        PostToMainWindow(kMsgRestack, 0, 0);
        return;
    }
    m_opacity = NextOpacity(m_opacity);
    setWindowOpacity(std::max(0.0, m_opacity) / kFull);
    update();
}

bool CDlgMsgTip::CanClose()
{
    platform::killTimer(hwnd(), kTimerTipFade);
    return true;
}

// A hide or close only stops the fade and hides the tip; the window itself stays alive.
LResult CDlgMsgTip::handleMessage(platform::UINT msg, WParam wParam, LParam lParam)
{
    switch (msg) {
    case kMsgTipReference:
        SetReference(Hwnd(lParam));
        return 0;
    case kMsgTipHide:
        platform::killTimer(hwnd(), kTimerTipFade);
        hide();
        return 0;
    case platform::kWmClose:
        // The tip lives as long as its main window; a close only hides it.
        platform::killTimer(hwnd(), kTimerTipFade);
        hide();
        return 0;
    default:
        return IDlgBase::handleMessage(msg, wParam, lParam);
    }
}

// Source composition first clears every pixel to transparent, so only the picture and the text are
// seen over the desktop.
void CDlgMsgTip::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillRect(rect(), Qt::transparent);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.setRenderHint(QPainter::Antialiasing);
    const QSize background(int(m_textSize.width() * kBackgroundWidth),
                           int(m_textSize.height() * kBackgroundHeight));
    const QRect backgroundRect(
        QPoint((width() - background.width()) / 2, (height() - background.height()) / 2),
        background);
    const QImage image = LoadPngResource(kPngBackground, devicePixelRatioF());
    if (!image.isNull())
        painter.drawImage(backgroundRect, image);
    const QFont font = TahomaFont(m_look.fontPixels);
    const QFontMetrics metrics(font);
    QPainterPath path;
    // addText takes a baseline, so the ascent is added to the vertically centred line top.
    const QPointF origin((width() - m_textSize.width()) / 2.0,
                         (height() - metrics.height()) / 2.0 + metrics.ascent());
    path.addText(origin, font, m_text);
    // The colour is read as ARGB: for example, 0x80FF0000 gives red 255, green 0, blue 0 and alpha
    // 128.
    const std::uint32_t c = m_look.colour;
    painter.fillPath(
        path, QColor(int(c >> 16 & 0xFF), int(c >> 8 & 0xFF), int(c & 0xFF), int(c >> 24 & 0xFF)));
}

} // namespace dlg
