/*
 * Implements an image button that picks a frame from a strip of equal-width images to match its
 * state, and tells its parent window of a click. SetImageList cuts the strip into m_frames,
 * SetImages maps each state to an index in it, and CurrentState and FrameForState choose what
 * paintEvent draws. Mouse, space-key, hide and enable events drive the shared m_pressed, m_hover
 * and m_captured flags. A finished click goes out through SendClicked as a synchronous WM_COMMAND
 * to the nearest enclosing message window. SetupBitmapButton loads a resource and wires all of
 * this up in one call.
 */
#include "box/control/custombitmapbutton.h"

#include "box/control/controllog.h"

#include "box/control/controlids.h"
#include "box/control/controlresources.h"
#include "platform/msg/messagewindow.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

namespace control {

// The style starts as auto-size so that the first SetupBitmapButton can size the button to one
// frame. Tab focus lets the space key push the button, and mouse tracking delivers moves without a
// held button so hover follows the cursor.
CCustomBitmapButton::CCustomBitmapButton(int controlId, QWidget *parent)
    : QWidget(parent)
    , m_controlId(controlId)
    , m_style(kStyleAutoSize)
{
    setFocusPolicy(Qt::TabFocus);
    setMouseTracking(true);
}

CCustomBitmapButton::~CCustomBitmapButton() = default;

int CCustomBitmapButton::SetImageList(const QImage &image, int frameWidth)
{
    // The list is cleared first, so a failing call leaves the button with no frames and nothing
    // drawn for any state.
    m_frames.clear();
    if (image.isNull() || frameWidth <= 0) {
        qCDebug(lcControl) << "button" << m_controlId << "got no image strip";
        return 0;
    }
    // Frames are cut in logical pixels, so a 2x strip keeps the 1x frame width.
    const QSize size = LogicalSize(image);
    // Integer division drops the remainder: a strip 100 logical pixels wide with frameWidth 30
    // gives 3 frames and ignores the last 10 columns. A strip narrower than one frame gives 0.
    const int count = size.width() / frameWidth;
    for (int i = 0; i < count; ++i)
        m_frames.push_back(LogicalCopy(image, QRect(i * frameWidth, 0, frameWidth, size.height())));
    return count;
}

void CCustomBitmapButton::SetImages(int normal, int pushed, int hover, int disabled)
{
    m_imageNormal = normal;
    m_imagePushed = pushed;
    m_imageHover = hover;
    m_imageDisabled = disabled;
    update();
}

bool CCustomBitmapButton::IsHoverMode() const
{
    return (m_style & kStyleHover) != 0;
}

void CCustomBitmapButton::SetText(const QString &text)
{
    m_text = text;
    update();
}

CCustomBitmapButton::State CCustomBitmapButton::CurrentState() const
{
    // Disabled takes precedence over pushed, and pushed over hover. Hover only counts when the
    // hover style bit is set.
    if (!isEnabled())
        return State::Disabled;
    if (m_pressed)
        return State::Pushed;
    if (m_hover && IsHoverMode())
        return State::Hover;
    return State::Normal;
}

const QImage *CCustomBitmapButton::FrameForState(State state) const
{
    // Each state falls back to the normal index when its own index is negative.
    int index = m_imageNormal;
    switch (state) {
    case State::Disabled:
        if (m_imageDisabled >= 0)
            index = m_imageDisabled;
        break;
    case State::Pushed:
        if (m_imagePushed >= 0)
            index = m_imagePushed;
        break;
    case State::Hover:
        if (m_imageHover >= 0)
            index = m_imageHover;
        break;
    case State::Normal:
        break;
    }
    // A state whose frame the strip lacks shows the normal frame.
    if (index < 0 || index >= int(m_frames.size()))
        index = m_imageNormal;
    // When the normal index is also out of range, nothing is drawn. Take SetupBitmapButton's
    // mapping (normal 0, pushed 2, hover 1) on a two-frame strip: pushed index 2 fails the first
    // check, so the pushed state shows frame 0.
    if (index < 0 || index >= int(m_frames.size()))
        return nullptr;
    return &m_frames[std::size_t(index)];
}

void CCustomBitmapButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    if (const QImage *frame = FrameForState(CurrentState()))
        painter.drawImage(0, 0, *frame);
    if (m_text.isEmpty())
        return;
    painter.setFont(TahomaFont(15));
    painter.setPen(Qt::white);
    // The text is cut with an ellipsis to the button's width and centred over the frame.
    const QString shown = painter.fontMetrics().elidedText(m_text, Qt::ElideRight, width());
    painter.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine, shown);
}

void CCustomBitmapButton::SetHover(bool hover)
{
    // Skipping unchanged values avoids a repaint and a cursor reset on every mouse move.
    if (m_hover == hover)
        return;
    m_hover = hover;
    // The cursor only changes in hover mode; otherwise it is left alone.
    if (IsHoverMode())
        setCursor(hover ? Qt::PointingHandCursor : Qt::ArrowCursor);
    update();
}

void CCustomBitmapButton::SetPressed(bool pressed)
{
    if (m_pressed == pressed)
        return;
    m_pressed = pressed;
    update();
}

void CCustomBitmapButton::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    // Qt grabs the mouse for the widget until the release: that is the capture.
    m_captured = true;
    SetPressed(true);
}

void CCustomBitmapButton::mouseMoveEvent(QMouseEvent *event)
{
    // While the grab lasts, moves arrive even outside the widget, so inside can be false here.
    const bool inside = rect().contains(event->position().toPoint());
    if (m_captured) {
        // Dragged off while held: the button pops up and the release there clicks nothing.
        SetPressed(inside);
        SetHover(inside);
        return;
    }
    SetHover(inside);
}

void CCustomBitmapButton::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || !m_captured)
        return;
    m_captured = false;
    // A mouse click needs three things: the hover style, the button still pressed (not dragged
    // off), and the release inside the widget.
    const bool click = m_pressed && IsHoverMode() && rect().contains(event->position().toPoint());
    SetPressed(false);
    // Last: the parent may destroy the button while it handles the command.
    if (click)
        SendClicked();
}

void CCustomBitmapButton::enterEvent(QEnterEvent *)
{
    SetHover(true);
}

void CCustomBitmapButton::leaveEvent(QEvent *)
{
    SetHover(false);
}

void CCustomBitmapButton::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Space && !event->isAutoRepeat()) {
        SetPressed(true);
        return;
    }
    QWidget::keyPressEvent(event);
}

void CCustomBitmapButton::keyReleaseEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Space && !event->isAutoRepeat()) {
        // A space release while the mouse holds the button clicks nothing; the mouse release
        // decides.
        const bool click = m_pressed && !m_captured;
        SetPressed(false);
        // A push button clicks on the space key's release, as with the mouse.
        if (click)
            SendClicked();
        return;
    }
    QWidget::keyReleaseEvent(event);
}

void CCustomBitmapButton::hideEvent(QHideEvent *event)
{
    // A hidden button loses the capture and the hover.
    m_captured = false;
    m_pressed = false;
    m_hover = false;
    QWidget::hideEvent(event);
}

void CCustomBitmapButton::changeEvent(QEvent *event)
{
    // Disabling in the middle of a press drops it, so a later release cannot click. Hover is kept.
    if (event->type() == QEvent::EnabledChange && !isEnabled()) {
        m_captured = false;
        m_pressed = false;
    }
    QWidget::changeEvent(event);
}

platform::Hwnd CCustomBitmapButton::ParentHwnd() const
{
    // Walks up through every ancestor, not only the direct parent, and uses the first that is a
    // message window.
    for (QWidget *w = parentWidget(); w; w = w->parentWidget()) {
        if (auto *window = dynamic_cast<platform::MessageWindow *>(w))
            return window->hwnd();
    }
    return 0;
}

void CCustomBitmapButton::SendClicked()
{
    const platform::Hwnd parent = ParentHwnd();
    if (parent == 0) {
        qCDebug(lcControl) << "button" << m_controlId << "has no parent window to notify";
        return;
    }
    // WM_COMMAND packing puts the control id in the low 16 bits and the notification code in the
    // high 16 bits.
    const auto wParam = WParam(unsigned(m_controlId) & 0xFFFF) | (WParam(kBnClicked) << 16);
    // The message is sent synchronously, so the parent's handler runs before this returns.
    platform::sendMessage(parent, kWmCommand, wParam, 0);
}

bool SetupBitmapButton(CCustomBitmapButton &button, int imageId, int frameWidth, bool shown,
                       const QString &tooltip)
{
    // The 2x drawing is chosen from the button's current device pixel ratio.
    const QImage image = LoadPng(imageId, button.devicePixelRatioF());
    const int frames = button.SetImageList(image, frameWidth);
    // Taking the control over sizes it to one frame while auto-size is still on.
    if (!button.IsSetUp()) {
        button.MarkSetUp();
        // m_setUp limits this resize to the first call for the button.
        if ((button.ExtendedStyle() & kStyleAutoSize) && frames > 0)
            button.resize(frameWidth, LogicalSize(image).height());
    }
    if (frames > 1)
        button.SetImages(0, 2, 1);
    else if (frames == 1)
        button.SetImages(0, 0, 0, 0);
    else
        button.SetImages(-1);
    // Replaces the whole style value with kStyleHover rather than adding the bit.
    button.SetExtendedStyle(kStyleHover);
    button.setToolTip(tooltip);
    button.setVisible(shown);
    // The result follows the image, not the frame count: an image narrower than frameWidth returns
    // true with no frames.
    return !image.isNull();
}

} // namespace control
