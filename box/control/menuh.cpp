/*
 * Implements a pop-up menu as a frameless top-level window of fixed-height rows. AddItem builds
 * the rows and the width before ShowMenu. ShowMenu closes any other open menu, attaches this one
 * to its owner's window, shows and focuses it, and starts a timer that keeps it raised. The row
 * under the cursor is computed at paint time rather than stored. Releasing the menu's button posts
 * that row's command to the owner and closes the menu. CloseMenu is the one exit, reached from a
 * release or a loss of activation, and it deletes the object later; g_openMenu tracks which menu
 * is open.
 */
#include "box/control/menuh.h"

#include "box/control/controlids.h"
#include "box/control/controllog.h"
#include "box/control/controlresources.h"
#include "platform/msg/messagewindow.h"

#include <algorithm>

#include <QFontMetrics>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QTimerEvent>
#include <QWindow>

using namespace Qt::StringLiterals;

namespace control::menu {

namespace {

// One open menu per process.
QPointer<CMenuH> g_openMenu;

// The background fill shows as a one-pixel border around the rows; the other two are the text
// colours of inactive and active rows.
const QColor kBorder(107, 107, 107);
const QColor kTextNormal(178, 178, 178);
const QColor kTextActive(251, 248, 248);

} // namespace

// The window has no parent widget; CloseMenu schedules its deletion.
CMenuH::CMenuH(bool leftButton)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
    , m_menuWidth(kMenuMinWidth)
    , m_leftButton(leftButton)
{
    setMouseTracking(true);
    // Strong focus lets the menu take keyboard focus when ShowMenu calls setFocus.
    setFocusPolicy(Qt::StrongFocus);
}

CMenuH::~CMenuH()
{
    if (g_openMenu == this)
        g_openMenu = nullptr;
}

CMenuH *CMenuH::OpenMenu()
{
    return g_openMenu.data();
}

void CMenuH::AddItem(int commandId, const QColor &normal, const QColor &hover,
                     const QColor &pressed, int imageId, const QString &text)
{
    Item item {commandId, normal, hover, pressed, imageId, text, QImage()};
    if (imageId != 0)
        item.image = LoadPng(imageId, devicePixelRatioF());
    const int textWidth = QFontMetrics(TahomaFont(14)).horizontalAdvance(text);
    // The width only grows and is capped at kMenuMaxWidth; text wider than the row is elided when
    // painted.
    m_menuWidth = std::min(std::max(m_menuWidth, textWidth + kMenuTextMargin), kMenuMaxWidth);
    m_items.push_back(std::move(item));
}

void CMenuH::ShowMenu(platform::Hwnd owner, int x, int y)
{
    // Opening a menu closes any other open menu first, which also schedules that menu's deletion.
    if (g_openMenu && g_openMenu != this)
        g_openMenu->CloseMenu();
    m_owner = owner;
    // The menu belongs to the window its owner names: it stays above that window and goes with
    // it. A window of another process, or none, leaves the menu on its own.
    const auto parent = platform::Hwnd(platform::sendMessage(owner, kMsgMenuParent, 0, 0));
    auto *parentWidget = dynamic_cast<QWidget *>(platform::MessageWindow::local(parent));
    if (parentWidget) {
        // winId forces native windows for both, so windowHandle is non-null when the transient
        // parent is set.
        winId();
        parentWidget->window()->winId();
        windowHandle()->setTransientParent(parentWidget->window()->windowHandle());
    } else if (parent != 0) {
        qCDebug(lcControl) << "menu parent" << parent << "is no window of this process";
    }
    // Two extra pixels in each direction leave the one-pixel border around the rows, so three
    // items give a height of 3 * kMenuItemHeight + 2.
    setFixedSize(m_menuWidth + 2, int(m_items.size()) * kMenuItemHeight + 2);
    move(x, y);
    g_openMenu = this;
    show();
    KeepOnTop();
    activateWindow();
    setFocus(Qt::PopupFocusReason);
    // The timer re-raises the menu every kMenuTopmostTimerMs while it is open.
    m_topmostTimer.start(kMenuTopmostTimerMs, this);
}

void CMenuH::CloseMenu()
{
    // Once set, the flag turns any later call, including one made while hiding, into a no-op.
    if (m_closing)
        return;
    m_closing = true;
    if (g_openMenu == this)
        g_openMenu = nullptr;
    m_topmostTimer.stop();
    m_hoverTimer.stop();
    hide();
    // Items are dropped so that nothing is painted or chosen before deletion.
    m_items.clear();
    // Deletion is deferred because CloseMenu is called from the menu's own event handlers.
    deleteLater();
}

void CMenuH::KeepOnTop()
{
    // The offscreen platform has no stacking order to keep.
    if (QGuiApplication::platformName() != u"offscreen"_s)
        raise();
}

int CMenuH::RowAt(const QPoint &pos) const
{
    if (pos.x() < 0 || pos.x() > m_menuWidth || pos.y() < 0)
        return -1;
    // Rows are counted from y 0: y from 0 to kMenuItemHeight - 1 is row 0, and a y past the last
    // row gives -1.
    const int row = pos.y() / kMenuItemHeight;
    return row < int(m_items.size()) ? row : -1;
}

void CMenuH::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), kBorder);
    // The active row is read from the cursor at each paint, so a repaint is enough to move or
    // clear the highlight.
    const int active = underMouse() ? RowAt(mapFromGlobal(QCursor::pos())) : -1;
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    painter.setFont(TahomaFont(14));
    for (int i = 0; i < int(m_items.size()); ++i) {
        const Item &item = m_items[std::size_t(i)];
        const QRect strip(1, 1 + kMenuItemHeight * i, m_menuWidth, kMenuItemHeight);
        const bool isActive = i == active;
        painter.fillRect(strip,
                         isActive ? (m_buttonDown ? item.pressed : item.hover) : item.normal);
        if (!item.image.isNull()) {
            const QSize size = LogicalSize(item.image);
            // The image is centred in the kMenuTextLeft-wide column at the start of the row, which
            // is the right end for right-to-left.
            const int ix = (kMenuTextLeft - size.width()) / 2;
            const int iy = (kMenuItemHeight - size.height()) / 2;
            const int x = rtl ? strip.right() + 1 - ix - size.width() : strip.left() + ix;
            painter.drawImage(x, strip.top() + iy, item.image);
        }
        painter.setPen(isActive ? kTextActive : kTextNormal);
        QRect text = rtl
            ? QRect(strip.left(), strip.top(), strip.width() - kMenuTextLeft, kMenuItemHeight)
            : QRect(strip.left() + kMenuTextLeft, strip.top(), kMenuItemWidth - 5 - kMenuTextLeft,
                    kMenuItemHeight);
        const QString shown
            = painter.fontMetrics().elidedText(item.text, Qt::ElideRight, text.width());
        painter.setLayoutDirection(rtl ? Qt::RightToLeft : Qt::LeftToRight);
        painter.drawText(text,
                         Qt::AlignAbsolute | (rtl ? Qt::AlignRight : Qt::AlignLeft)
                             | Qt::AlignVCenter | Qt::TextSingleLine,
                         shown);
    }
}

void CMenuH::mouseMoveEvent(QMouseEvent *)
{
    // Each move restarts the poll, which repaints and stops once the cursor is outside the menu.
    m_hoverTimer.start(kMenuHoverTimerMs, this);
    update();
}

void CMenuH::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == MenuButton()) {
        m_buttonDown = true;
        update();
    }
}

void CMenuH::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != MenuButton() || m_closing)
        return;
    m_buttonDown = false;
    const QPoint pos = event->position().toPoint();
    // Clicks on the border columns, or off the rows (a release dragged outside), choose nothing.
    if (pos.x() > 0 && pos.x() < m_menuWidth) {
        const int row = RowAt(pos);
        if (row >= 0) {
            // The command is offset by kMenuCommandFlag and posted, so the owner handles it after
            // the menu has closed.
            const WParam command = WParam(m_items[std::size_t(row)].commandId) + kMenuCommandFlag;
            platform::postMessage(m_owner, kWmCommand, command, 0);
        }
    }
    // The menu closes on every release of its button, whether or not a row was chosen.
    CloseMenu();
}

void CMenuH::leaveEvent(QEvent *)
{
    update();
}

void CMenuH::timerEvent(QTimerEvent *event)
{
    if (event->timerId() == m_topmostTimer.timerId()) {
        KeepOnTop();
        return;
    }
    if (event->timerId() == m_hoverTimer.timerId()) {
        // While the cursor is inside, the timer keeps running; once it is outside, one repaint
        // clears the highlight and the poll stops.
        if (!rect().contains(mapFromGlobal(QCursor::pos()))) {
            m_hoverTimer.stop();
            update();
        }
        return;
    }
    QWidget::timerEvent(event);
}

void CMenuH::changeEvent(QEvent *event)
{
    // The user clicked elsewhere (or another window took the focus): end without a command.
    if (event->type() == QEvent::ActivationChange && isVisible() && !isActiveWindow())
        CloseMenu();
    QWidget::changeEvent(event);
}

} // namespace control::menu
