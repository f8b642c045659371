/*
 * Lays out and keeps the main window's row of tab buttons. tabRects computes every button's
 * rectangle from the tab count and the client width. CTabBar owns the CCustomTabButton widgets in
 * bar order and gives them ids from a counter that only grows. After each add or remove it places
 * all buttons again through Layout, which remembers the last width. The selection is held as a tab
 * id in m_selected, and the lookups by id go through IndexOf, a linear search.
 */
#include "box/ui/tabbar.h"

#include "box/ui/uiids.h"
#include "box/ui/uilog.h"

#include "box/control/controlids.h"
#include "box/control/customtabbutton.h"
#include "box/dlg/resources.h"

#include <QWidget>

#include <algorithm>

namespace ui {
namespace {

constexpr int kTabWidth = 150;
constexpr int kTabGap = 3;
constexpr int kBarLeft = 235;
constexpr int kBarReserved = 365;
constexpr int kTabTop = 9;
constexpr int kTabBottomWide = 40;
constexpr int kTabBottomShared = 39;

} // namespace

std::vector<QRect> tabRects(int count, int clientWidth, bool rightToLeft)
{
    std::vector<QRect> rects;
    if (count <= 0)
        return rects;
    // This is the width left for tabs once kBarReserved pixels of the client area are set aside.
    const int available = clientWidth - kBarReserved;
    // Example: clientWidth 1000 leaves 635. Four tabs need 600, which is under 635, so each is 150
    // wide at x = 235, 388, 541 and 694. Five tabs need 750, so they share the width instead: slot
    // 127, width 124. The gaps are not counted in this test.
    if (count * kTabWidth < available) {
        for (int i = 0; i < count; ++i)
            rects.push_back(QRect(
                QPoint(kBarLeft + i * (kTabWidth + kTabGap), kTabTop),
                QPoint(kBarLeft + i * (kTabWidth + kTabGap) + kTabWidth - 1, kTabBottomWide - 1)));
    } else {
        // std::max keeps the slot at 4 or more, so every tab stays at least 1 pixel wide even when
        // available is tiny or negative.
        const int slot = std::max(available / count, kTabGap + 1);
        for (int i = 0; i < count; ++i)
            rects.push_back(
                QRect(kBarLeft + i * slot, kTabTop, slot - kTabGap, kTabBottomShared - kTabTop));
    }
    // Mirroring uses x' = clientWidth - left - width; for example, 1000 - 235 - 150 gives 615.
    if (rightToLeft) {
        for (QRect &r : rects)
            r.moveLeft(clientWidth - r.left() - r.width());
    }
    return rects;
}

CTabBar::CTabBar(QWidget *parent, platform::Hwnd owner, bool rightToLeft)
    : m_parent(parent)
    , m_owner(owner)
    , m_rightToLeft(rightToLeft)
{
}

CTabBar::~CTabBar()
{
    // Buttons still in the bar are deleted directly here. Removed ones were already handed to
    // deleteLater and are no longer in m_buttons.
    for (control::CCustomTabButton *button : m_buttons)
        delete button;
}

int CTabBar::AddTab(const QString &title, int iconResource, const QString &iconPath)
{
    // The counter advances before any check, so a refused attempt still uses up an id.
    ++m_counter;
    if (Count() > kTabLimit) {
        qCDebug(lcUi) << "tab bar full; refused id" << m_counter;
        return -1;
    }
    // Exactly one of iconResource and iconPath must be given; both or neither is refused.
    if ((iconResource == 0 && iconPath.isEmpty()) || (iconResource != 0 && !iconPath.isEmpty())) {
        qCDebug(lcUi) << "tab" << m_counter << "refused: icon resource and file do not fit";
        return -1;
    }
    const int id = m_counter;
    auto *button = new control::CCustomTabButton(id, title, iconPath, m_parent);
    // This first geometry is temporary; the Layout call below replaces it.
    button->setGeometry(Count() * kTabWidth, kTabTop, kTabWidth, kTabBottomWide - kTabTop);
    button->SetOwner(m_owner);
    button->SetMainWindow(m_owner);
    if (iconResource != 0)
        button->SetIconImage(base::LoadPngResource(iconResource, button->devicePixelRatioF()));
    // The first button added becomes the home tab.
    if (m_buttons.empty())
        button->SetStateBits(control::kTabStateHome);
    button->setToolTip(title);
    m_buttons.push_back(button);
    button->show();
    // Before any Layout call m_clientWidth is 0, so the parent's width is used instead.
    Layout(m_clientWidth > 0 ? m_clientWidth : (m_parent ? m_parent->width() : 0));
    m_maxCount = std::max(m_maxCount, Count());
    return id;
}

int CTabBar::RemoveTab(int tabId)
{
    const int index = IndexOf(tabId);
    if (index < 0 || tabId == kHomeTabId)
        return -1;
    int next = m_selected;
    // The next id is chosen from the old order, before the erase. For example, with tabs [home, A,
    // B], removing A gives B; with [home, A], removing A gives home; removing B gives A. When the
    // selection is another existing tab, that selection is returned unchanged.
    if (m_selected == tabId || !Has(m_selected)) {
        if (index == 1)
            next = Count() >= 3 ? IdAt(2) : IdAt(0);
        else
            next = IdAt(index - 1);
    }
    control::CCustomTabButton *button = m_buttons[std::size_t(index)];
    m_buttons.erase(m_buttons.begin() + index);
    button->hide();
    // Deletion is deferred to the event loop, so the button is hidden at once.
    button->deleteLater();
    // m_selected changes only when the removed tab itself was selected. A stale selection is
    // reported through the return value but is not stored.
    if (m_selected == tabId)
        m_selected = next;
    Layout(m_clientWidth);
    return next;
}

int CTabBar::IdAt(int index) const
{
    if (index < 0 || index >= Count())
        return -1;
    return m_buttons[std::size_t(index)]->TabId();
}

int CTabBar::IndexOf(int tabId) const
{
    for (int i = 0; i < Count(); ++i) {
        if (m_buttons[std::size_t(i)]->TabId() == tabId)
            return i;
    }
    return -1;
}

control::CCustomTabButton *CTabBar::Button(int tabId) const
{
    const int index = IndexOf(tabId);
    return index < 0 ? nullptr : m_buttons[std::size_t(index)];
}

void CTabBar::Select(int tabId)
{
    // Unknown ids are stored too; in that case no button shows as selected.
    m_selected = tabId;
    for (control::CCustomTabButton *button : m_buttons)
        button->SetSelected(button->TabId() == tabId);
}

QString CTabBar::Title(int tabId) const
{
    const auto *button = Button(tabId);
    return button ? button->Title() : QString();
}

void CTabBar::SetTitle(int tabId, const QString &title)
{
    if (auto *button = Button(tabId)) {
        button->SetTitle(title);
        button->setToolTip(title);
    }
}

void CTabBar::SetSecondTitle(int tabId, const QString &title)
{
    // Ignored unless the bar uses the right-to-left layout.
    if (m_rightToLeft)
        SetTitle(tabId, title);
}

unsigned CTabBar::StateBits(int tabId) const
{
    const auto *button = Button(tabId);
    return button ? button->StateBits() : 0;
}

void CTabBar::SetStateBits(int tabId, unsigned bits)
{
    if (auto *button = Button(tabId))
        button->SetStateBits(bits);
}

bool CTabBar::SetIconFile(int tabId, const QString &path)
{
    auto *button = Button(tabId);
    return button && button->SetIconFile(path);
}

// Collects the id of every button in bar order, including the first (home) button.
std::vector<int> CTabBar::Ids() const
{
    std::vector<int> ids;
    for (const control::CCustomTabButton *button : m_buttons)
        ids.push_back(button->TabId());
    return ids;
}

void CTabBar::Layout(int clientWidth)
{
    m_clientWidth = clientWidth;
    const std::vector<QRect> rects = tabRects(Count(), clientWidth, m_rightToLeft);
    // rects has exactly Count() entries, so its indexes match m_buttons.
    for (std::size_t i = 0; i < rects.size(); ++i)
        m_buttons[i]->setGeometry(rects[i]);
}

} // namespace ui
