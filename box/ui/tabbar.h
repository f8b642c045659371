#pragma once

#include "platform/msg/msg.h"

#include <QRect>
#include <QString>

#include <vector>

class QWidget;

namespace control {
class CCustomTabButton;
}

namespace ui {

// State bits of a tab beyond the home bit: opaque flags the open-game tasks set.
constexpr unsigned kTabBit1 = 0x02;
constexpr unsigned kTabBit2 = 0x04;
constexpr unsigned kTabBit3 = 0x08;

// The rectangles of count tabs in a main window whose client area is clientWidth wide, in bar
// order; mirrored within the window with the right-to-left layout.
std::vector<QRect> tabRects(int count, int clientWidth, bool rightToLeft);

// The main window's tab bar: the tab buttons in order, the first one the home tab. Ids come from
// a counter that every add attempt advances, refused ones included, so an id is never reused.
class CTabBar final
{
public:
    // parent: the main window's widget (the buttons' parent); owner: where the buttons' requests
    // go (the main window).
    CTabBar(QWidget *parent, platform::Hwnd owner, bool rightToLeft);
    ~CTabBar();
    CTabBar(const CTabBar &) = delete;
    CTabBar &operator=(const CTabBar &) = delete;

    // Adds a tab with an icon resource (iconPath must then be empty) or an icon file (iconResource
    // 0, iconPath non-empty). Returns the new id, or -1 when the bar is full or the icon
    // arguments do not fit.
    int AddTab(const QString &title, int iconResource, const QString &iconPath);
    // Removes a tab; the home tab and unknown ids are not removed (-1). Returns the id to select
    // next: the tab before it, except that removing the second button selects the third when
    // there is one (else the home tab).
    int RemoveTab(int tabId);

    int Count() const { return int(m_buttons.size()); }
    bool Has(int tabId) const { return Button(tabId) != nullptr; }
    int IdAt(int index) const;
    int IndexOf(int tabId) const;
    int Selected() const { return m_selected; }
    void Select(int tabId);
    QString Title(int tabId) const;
    void SetTitle(int tabId, const QString &title);
    // The second title of the right-to-left layout (shown instead of the first when set).
    void SetSecondTitle(int tabId, const QString &title);
    unsigned StateBits(int tabId) const;
    void SetStateBits(int tabId, unsigned bits);
    bool SetIconFile(int tabId, const QString &path);
    int MaxCount() const { return m_maxCount; }
    // Every tab after the home tab, in bar order.
    std::vector<int> Ids() const;

    // Places the buttons for a main window clientWidth wide.
    void Layout(int clientWidth);
    control::CCustomTabButton *Button(int tabId) const;

private:
    QWidget *m_parent;
    platform::Hwnd m_owner;
    bool m_rightToLeft;
    std::vector<control::CCustomTabButton *> m_buttons;
    int m_counter = 0;
    int m_selected = 1;
    int m_maxCount = 0;
    int m_clientWidth = 0;
};

} // namespace ui
