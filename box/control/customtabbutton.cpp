/*
 * Implements one tab of a tab bar on top of the image button. It draws its own background, icon,
 * title and close box instead of strip frames. Mouse events set the hover, pressed and over-close
 * flags, which paintEvent reads to pick the close box frame. A press posts a select request and a
 * release over the close box posts a close request, both asynchronously, to the owner window. A
 * repeating hover timer polls the cursor and clears hover once the cursor has left. Layout helpers
 * compute rectangles for left-to-right and pass them through Mirrored for right-to-left layouts.
 */
#include "box/control/customtabbutton.h"

#include "box/control/controllog.h"

#include "box/control/controlresources.h"

#include <QCursor>
#include <QMouseEvent>
#include <QPainter>
#include <QTimerEvent>

namespace control {

// Every tab passes kTabButtonControlId to the base, so tabs are told apart by m_tabId. The images
// are loaded at the device pixel ratio the widget has at construction.
CCustomTabButton::CCustomTabButton(int tabId, const QString &title, const QString &iconPath,
                                   QWidget *parent)
    : CCustomBitmapButton(kTabButtonControlId, parent)
    , m_tabId(tabId)
    , m_title(title)
    , m_background(LoadPng(kImageTabBackground, devicePixelRatioF()))
    , m_backgroundSelected(LoadPng(kImageTabBackgroundSelected, devicePixelRatioF()))
    , m_closeStripSelected(LoadPng(kImageTabCloseSelected, devicePixelRatioF()))
    , m_closeStrip(LoadPng(kImageTabClose, devicePixelRatioF()))
{
    // Tabs are chosen with the mouse only; the keyboard click of image buttons does not apply.
    setFocusPolicy(Qt::NoFocus);
    if (!iconPath.isEmpty())
        SetIconFile(iconPath);
}

CCustomTabButton::~CCustomTabButton() = default;

void CCustomTabButton::SetTitle(const QString &title)
{
    m_title = title;
    update();
}

bool CCustomTabButton::SetIconFile(const QString &path)
{
    QImage image(path);
    if (image.isNull()) {
        qCDebug(lcControl) << "tab icon is no image:" << path;
        return false;
    }
    SetIconImage(image);
    return true;
}

void CCustomTabButton::SetIconImage(const QImage &image)
{
    m_icon = image;
    update();
}

void CCustomTabButton::SetStateBits(unsigned bits)
{
    m_stateBits = bits;
    // The close box is recomputed only here, so until SetStateBits is first called every tab, home
    // included, keeps the default close box.
    m_hasCloseBox = !IsHome();
    update();
}

void CCustomTabButton::SetSelected(bool selected)
{
    m_selected = selected;
    update();
}

void CCustomTabButton::SetCloseBoxHidden(bool hidden)
{
    m_closeHidden = hidden;
    update();
}

QRect CCustomTabButton::Mirrored(const QRect &r) const
{
    if (layoutDirection() != Qt::RightToLeft)
        return r;
    // Reflects horizontally: with width 200, a rectangle at x 178 that is 16 wide becomes x 6.
    return QRect(width() - r.x() - r.width(), r.y(), r.width(), r.height());
}

QRect CCustomTabButton::CloseBoxRect() const
{
    // The box's left edge sits 22 pixels in from the right edge, and the box is centred
    // vertically.
    return Mirrored(
        QRect(width() - 22, (height() - kTabCloseBoxSize) / 2, kTabCloseBoxSize, kTabCloseBoxSize));
}

QRect CCustomTabButton::TitleRect() const
{
    // For height 30, top is 5 and the rectangle is 20 high. The 26 pixels on the left go to the
    // icon and 6 are kept on the right.
    const int top = (height() - 18) / 2 - 1;
    int w = width() - 26 - 6;
    if (CloseBoxShown())
        w -= kTabCloseBoxSize;
    return Mirrored(QRect(26, top, w, height() - 2 * top));
}

void CCustomTabButton::paintEvent(QPaintEvent *)
{
    // QWidget paints into a back buffer already: the double buffering comes for free.
    QPainter painter(this);
    // Smooth scaling matters because the background is stretched over the whole widget and the
    // icon to 16 by 16.
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QImage &background = m_selected ? m_backgroundSelected : m_background;
    if (!background.isNull())
        painter.drawImage(rect(), background);
    if (!m_icon.isNull())
        painter.drawImage(Mirrored(QRect(10, (height() - 16) / 2, 16, 16)), m_icon);

    const QRect title = TitleRect();
    painter.setFont(ArialFont(12));
    painter.setPen(QColor(245, 245, 245));
    const QString shown = painter.fontMetrics().elidedText(m_title, Qt::ElideRight, title.width());
    // Near alignment: the right end when reading right to left.
    const Qt::Alignment near = Qt::AlignAbsolute
        | (layoutDirection() == Qt::RightToLeft ? Qt::AlignRight : Qt::AlignLeft);
    painter.drawText(title, near | Qt::AlignVCenter | Qt::TextSingleLine, shown);

    if (!CloseBoxShown())
        return;
    const QImage &strip = m_selected ? m_closeStripSelected : m_closeStrip;
    if (strip.isNull())
        return;
    // The close strip frame is 0 normally, 1 with the cursor over the box, and 2 while the tab is
    // also pressed.
    const int frame = m_overClose ? (m_tabPressed ? 2 : 1) : 0;
    DrawImagePart(painter, CloseBoxRect().topLeft(), strip,
                  QRect(frame * kTabCloseBoxSize, 0, kTabCloseBoxSize, kTabCloseBoxSize));
}

void CCustomTabButton::UpdateOverClose(const QPoint &pos)
{
    // A hidden or absent close box never counts as under the cursor.
    m_overClose = CloseBoxShown() && CloseBoxRect().contains(pos);
}

void CCustomTabButton::StartHoverTimer()
{
    // Starting a running QBasicTimer restarts it.
    m_hoverTimer.start(kTabHoverTimerMs, this);
}

void CCustomTabButton::mouseMoveEvent(QMouseEvent *event)
{
    UpdateOverClose(event->position().toPoint());
    // Only the first move after hover was lost starts the timer; later moves just repaint.
    if (!m_tabHover) {
        m_tabHover = true;
        StartHoverTimer();
    }
    update();
}

void CCustomTabButton::enterEvent(QEnterEvent *event)
{
    UpdateOverClose(event->position().toPoint());
    if (!m_tabHover) {
        m_tabHover = true;
        StartHoverTimer();
    }
    update();
}

void CCustomTabButton::leaveEvent(QEvent *)
{
    m_tabHover = false;
    m_overClose = false;
    update();
}

void CCustomTabButton::timerEvent(QTimerEvent *event)
{
    if (event->timerId() != m_hoverTimer.timerId()) {
        CCustomBitmapButton::timerEvent(event);
        return;
    }
    // The timer keeps ticking while the cursor is inside and stops itself once the cursor is
    // outside.
    if (rect().contains(mapFromGlobal(QCursor::pos())))
        return;
    m_tabHover = false;
    m_overClose = false;
    m_hoverTimer.stop();
    update();
}

void CCustomTabButton::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    UpdateOverClose(event->position().toPoint());
    m_tabPressed = true;
    m_tabHover = true;
    // A press selects the tab unless it lands on a shown close box. m_tabHover is set so the
    // release is accepted.
    if (IsHome() || (m_hasCloseBox && !m_overClose))
        platform::postMessage(m_owner, kMsgTabRequest, WParam(m_tabId), kTabSelect);
    StartHoverTimer();
    update();
    // Whether or not the tab was selected, the main window is asked to schedule a re-stack after
    // kTabRestackDelayMs.
    platform::postMessage(m_mainWindow, kMsgDelayedTimer, kTabRestackDelayMs, kTimerRestack);
}

void CCustomTabButton::mouseReleaseEvent(QMouseEvent *event)
{
    // A release after hover was cleared, by a leave or by the timer, does nothing.
    if (event->button() != Qt::LeftButton || !m_tabHover)
        return;
    UpdateOverClose(event->position().toPoint());
    m_tabPressed = false;
    update();
    // Tabs close on release over the close box; the base class's capture and click handling is not
    // used.
    if (m_overClose)
        platform::postMessage(m_owner, kMsgTabRequest, WParam(m_tabId), kTabClose);
}

} // namespace control
