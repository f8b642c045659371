#pragma once

#include "platform/msg/msg.h"

#include <QString>

#include <functional>
#include <map>

namespace ui {

// What a tab's page process is started with, beyond its address.
struct TabStart
{
    int groupId = 0;
    bool smallUser = false;
    QString gameName;
    QString gameId;
    QString gameType;
    QString gameMessage;
    QString loginText;
    QString cookieFolder;
    QString extraCookies;
};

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
    TabStart start;
    // The game the tab plays: what finds the tab again for a record of the same game.
    QString gameId;
    QString account;
    QString server;
    QString token;
    QString kind; // "box", "small", or empty for other games and pages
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
    // The tab that plays this game for this account on this server, of this kind; -1 when none.
    int FindGame(const QString &gameId, const QString &account, const QString &server,
                 const QString &kind) const;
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
