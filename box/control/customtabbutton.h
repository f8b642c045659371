#pragma once

#include "box/control/controlids.h"
#include "box/control/custombitmapbutton.h"

#include <QBasicTimer>
#include <QImage>
#include <QRect>
#include <QString>

namespace control {

// One tab of the tab bar: background, icon, title and, on every tab but the home tab, a close
// box. A press selects the tab (unless it lands on the close box); a release on the close box
// closes it. Requests go to the owner window as 2146 (tab id, 0 select / 1 close).
class CCustomTabButton final : public CCustomBitmapButton
{
public:
    // iconPath: an image file shown at 16 x 16; empty for none.
    CCustomTabButton(int tabId, const QString &title, const QString &iconPath,
                     QWidget *parent = nullptr);
    ~CCustomTabButton() override;

    int TabId() const { return m_tabId; }
    void SetTabId(int tabId) { m_tabId = tabId; }
    QString Title() const { return m_title; }
    void SetTitle(const QString &title);

    // Replaces the icon with an image file; false (icon unchanged) when it is not an image.
    bool SetIconFile(const QString &path);
    void SetIconImage(const QImage &image);

    unsigned StateBits() const { return m_stateBits; }
    // Setting the home bit removes the close box.
    void SetStateBits(unsigned bits);
    bool IsHome() const { return (m_stateBits & kTabStateHome) != 0; }

    bool IsSelected() const { return m_selected; }
    void SetSelected(bool selected);

    bool HasCloseBox() const { return m_hasCloseBox; }
    bool IsCloseBoxHidden() const { return m_closeHidden; }
    void SetCloseBoxHidden(bool hidden);

    // The window that gets the tab's requests, and the main window told to re-stack.
    void SetOwner(platform::Hwnd owner) { m_owner = owner; }
    platform::Hwnd Owner() const { return m_owner; }
    void SetMainWindow(platform::Hwnd mainWindow) { m_mainWindow = mainWindow; }

    bool IsOverCloseBox() const { return m_overClose; }
    // Where the close box and the title go (mirrored with the right-to-left layout).
    QRect CloseBoxRect() const;
    QRect TitleRect() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void timerEvent(QTimerEvent *event) override;

private:
    bool CloseBoxShown() const { return m_hasCloseBox && !m_closeHidden; }
    QRect Mirrored(const QRect &r) const;
    void UpdateOverClose(const QPoint &pos);
    void StartHoverTimer();

    int m_tabId;
    QString m_title;
    QImage m_icon;
    unsigned m_stateBits = 0;
    bool m_selected = false;
    bool m_hasCloseBox = true;
    bool m_closeHidden = false;
    bool m_tabHover = false;
    bool m_tabPressed = false;
    bool m_overClose = false;
    platform::Hwnd m_owner = 0;
    platform::Hwnd m_mainWindow = 0;
    QImage m_background;
    QImage m_backgroundSelected;
    QImage m_closeStripSelected;
    QImage m_closeStrip;
    QBasicTimer m_hoverTimer;
};

} // namespace control
