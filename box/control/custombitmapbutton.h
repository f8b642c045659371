#pragma once

#include "platform/msg/msg.h"

#include <QImage>
#include <QString>
#include <QWidget>

#include <vector>

namespace control {

// An image button: one image per state cut from a PNG strip, hover tracking, and WM_COMMAND
// (control id, BN_CLICKED) to the parent window on a click.
class CCustomBitmapButton : public QWidget
{
public:
    enum class State { Normal, Pushed, Hover, Disabled };

    explicit CCustomBitmapButton(int controlId, QWidget *parent = nullptr);
    ~CCustomBitmapButton() override;

    int ControlId() const { return m_controlId; }

    // Cuts the image into frames frameWidth wide (replacing any previous list); an empty list
    // when the image is null or narrower than one frame. Returns the frame count.
    int SetImageList(const QImage &image, int frameWidth);
    int FrameCount() const { return int(m_frames.size()); }
    // Frame index per state; -1 for the disabled state means "use the normal frame".
    void SetImages(int normal, int pushed = -1, int hover = -1, int disabled = -1);

    unsigned ExtendedStyle() const { return m_style; }
    void SetExtendedStyle(unsigned style) { m_style = style; }
    bool IsHoverMode() const;

    void SetText(const QString &text);
    QString Text() const { return m_text; }

    bool IsPressed() const { return m_pressed; }
    bool IsHovering() const { return m_hover; }
    // The state the next paint draws.
    State CurrentState() const;

    // Whether SetupBitmapButton has taken the control over once.
    bool IsSetUp() const { return m_setUp; }
    void MarkSetUp() { m_setUp = true; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void changeEvent(QEvent *event) override;

    const QImage *FrameForState(State state) const;
    void SetHover(bool hover);
    void SetPressed(bool pressed);
    // The handle of the nearest enclosing message window; 0 when there is none.
    platform::Hwnd ParentHwnd() const;
    void SendClicked();

private:
    int m_controlId;
    std::vector<QImage> m_frames;
    int m_imageNormal = -1;
    int m_imagePushed = -1;
    int m_imageHover = -1;
    int m_imageDisabled = -1;
    unsigned m_style;
    bool m_pressed = false;
    bool m_hover = false;
    bool m_captured = false;
    bool m_setUp = false;
    QString m_text;
};

// Takes a button over with the PNG resource imageId cut into frames frameWidth wide. More than
// one frame: normal 0, hover 1, pushed 2; one frame serves every state. Sets the hover style and
// the tooltip, and shows or hides the button. A missing image leaves the button without images
// (only its text is drawn). Returns whether the image was found.
bool SetupBitmapButton(CCustomBitmapButton &button, int imageId, int frameWidth, bool shown,
                       const QString &tooltip);

} // namespace control
