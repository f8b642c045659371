#pragma once

#include "platform/msg/msg.h"

#include <QString>

#include <functional>
#include <map>

namespace ui {

// The page half of one tab as the main window knows it.
struct PageRecord
{
    platform::Hwnd page = 0;    // the page window (registered by the page)
    platform::Hwnd browser = 0; // the page's browser window
    QString title;
    QString url;
    QString iconAddress;
    bool shown = false;
    int starts = 0;      // page processes started for the tab without a registration
    bool failed = false; // no page registered after the last start
};

// The map from tab id to page record, and the selected tab (-1 when there is none).
class CTabContainer final
{
public:
    CTabContainer() = default;

    PageRecord *Record(int tabId);
    const PageRecord *Record(int tabId) const;
    PageRecord &Ensure(int tabId) { return m_pages[tabId]; }
    void Erase(int tabId) { m_pages.erase(tabId); }
    bool Empty() const { return m_pages.empty(); }
    std::size_t Size() const { return m_pages.size(); }
    const std::map<int, PageRecord> &Pages() const { return m_pages; }

    int Selected() const { return m_selected; }
    void SetSelected(int tabId) { m_selected = tabId; }

    platform::Hwnd PageOf(int tabId) const;
    // -1 when the window is no tab's page.
    int TabOf(platform::Hwnd page) const;
    platform::Hwnd SelectedPage() const { return PageOf(m_selected); }
    // The selected tab's page window, else that of the nearest lower-numbered tab that has one.
    platform::Hwnd HotView() const;

    void PostToAll(platform::UINT msg, platform::WParam wParam, platform::LParam lParam) const;
    // Tells every page but the selected one to hide (2189 with 0).
    void HideAllButSelected() const;
    void HideAll() const;
    // WM_CLOSE to every page (sent or posted) and forgets them; the home tab's page stays when
    // keepHome is set.
    void CloseAll(bool send, bool keepHome = false);

private:
    std::map<int, PageRecord> m_pages;
    int m_selected = -1;
};

} // namespace ui
