#pragma once

#include "platform/msg/msg.h"

#include <QBasicTimer>
#include <QColor>
#include <QImage>
#include <QString>
#include <QWidget>

#include <vector>

namespace control::menu {

// The owner-drawn pop-up menu: rows of 25 pixels, each with a colour per state, an optional
// image and a text. Releasing the menu's mouse button over a row posts WM_COMMAND (command id +
// 0x10000) to the owner; the menu then closes, as it does when it loses the focus.
class CMenuH final : public QWidget
{
public:
    struct Item
    {
        int commandId;
        QColor normal;
        QColor hover;
        QColor pressed;
        int imageId;
        QString text;
        QImage image;
    };

    // leftButton: the menu answers the left button's release, else the right button's.
    explicit CMenuH(bool leftButton = true);
    ~CMenuH() override;

    // imageId 0: no image. Widens the menu to fit the text, between 148 and 300 pixels.
    void AddItem(int commandId, const QColor &normal, const QColor &hover, const QColor &pressed,
                 int imageId, const QString &text);
    // Shows the menu topmost at (x, y) in screen coordinates and makes it the open menu.
    void ShowMenu(platform::Hwnd owner, int x, int y);
    // Ends the menu without a command (the object is deleted later).
    void CloseMenu();

    int MenuWidth() const { return m_menuWidth; }
    const std::vector<Item> &Items() const { return m_items; }
    bool IsClosing() const { return m_closing; }

    // The menu shown in this process, if any.
    static CMenuH *OpenMenu();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void timerEvent(QTimerEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    Qt::MouseButton MenuButton() const { return m_leftButton ? Qt::LeftButton : Qt::RightButton; }
    // The row under a client point; -1 outside the item columns and rows.
    int RowAt(const QPoint &pos) const;
    void KeepOnTop();

    platform::Hwnd m_owner = 0;
    std::vector<Item> m_items;
    int m_menuWidth;
    bool m_leftButton;
    bool m_closing = false;
    bool m_buttonDown = false;
    QBasicTimer m_hoverTimer;
    QBasicTimer m_topmostTimer;
};

} // namespace control::menu
