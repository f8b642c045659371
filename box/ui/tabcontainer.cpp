/*
 * Provides lookups and bulk operations over the map from tab id to PageRecord. std::map orders by
 * id, so every loop visits tabs in increasing id order, and HotView walks the map backwards to
 * find the nearest lower id. The bulk operations post or send messages only to page windows that
 * are set, skipping records whose page is still 0.
 */
#include "box/ui/tabcontainer.h"

#include "box/ui/pageids.h"
#include "box/ui/uiids.h"

namespace ui {

PageRecord *CTabContainer::Record(int tabId)
{
    // find is used rather than operator[], so a lookup never creates a record; only Ensure does.
    const auto it = m_pages.find(tabId);
    return it == m_pages.end() ? nullptr : &it->second;
}

const PageRecord *CTabContainer::Record(int tabId) const
{
    const auto it = m_pages.find(tabId);
    return it == m_pages.end() ? nullptr : &it->second;
}

platform::Hwnd CTabContainer::PageOf(int tabId) const
{
    const PageRecord *record = Record(tabId);
    return record ? record->page : 0;
}

int CTabContainer::TabOf(platform::Hwnd page) const
{
    // A zero handle would otherwise match every record whose page has not registered yet.
    if (page == 0)
        return -1;
    for (const auto &[id, record] : m_pages) {
        if (record.page == page)
            return id;
    }
    return -1;
}

int CTabContainer::FindGame(const QString &gameId, const QString &account, const QString &server,
                            const QString &kind) const
{
    // An empty game id matches nothing, so a record without a game is never found.
    if (gameId.isEmpty())
        return -1;
    for (const auto &[tabId, record] : m_pages) {
        if (record.gameId == gameId && record.account == account && record.server == server
            && record.kind == kind)
            return tabId;
    }
    return -1;
}

platform::Hwnd CTabContainer::HotView() const
{
    if (const platform::Hwnd page = PageOf(m_selected))
        return page;
    // Example: with ids 1, 3 and 5, and tab 5 selected but without a page, this returns tab 3's
    // page if it has one, else tab 1's.
    for (auto it = m_pages.rbegin(); it != m_pages.rend(); ++it) {
        if (it->first < m_selected && it->second.page != 0)
            return it->second.page;
    }
    return 0;
}

void CTabContainer::PostToAll(platform::UINT msg, platform::WParam wParam,
                              platform::LParam lParam) const
{
    for (const auto &[id, record] : m_pages) {
        if (record.page != 0)
            platform::postMessage(record.page, msg, wParam, lParam);
    }
}

void CTabContainer::HideAllButSelected() const
{
    for (const auto &[id, record] : m_pages) {
        // wParam 0 means hide; only the show code 5 shows a page.
        if (record.page != 0 && id != m_selected)
            platform::postMessage(record.page, msgOf(page_ids::kTaskShowHide), 0, 0);
    }
}

void CTabContainer::HideAll() const
{
    PostToAll(msgOf(page_ids::kTaskShowHide), 0, 0);
}

void CTabContainer::CloseAll(bool send, bool keepHome)
{
    // erase returns the next iterator, so records can be removed during the walk.
    for (auto it = m_pages.begin(); it != m_pages.end();) {
        if (keepHome && it->first == kHomeTabId) {
            ++it;
            continue;
        }
        if (it->second.page != 0) {
            // Sending waits for each page to handle WM_CLOSE before the next one; posting returns
            // at once.
            if (send)
                platform::sendMessage(it->second.page, platform::kWmClose, 0, 0);
            else
                platform::postMessage(it->second.page, platform::kWmClose, 0, 0);
        }
        it = m_pages.erase(it);
    }
    // The selection is reset only when no record is left.
    if (m_pages.empty())
        m_selected = -1;
}

} // namespace ui
