#pragma once

#include "box/core/threadbase.h"

#include <QString>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

class QObject;

namespace base {
class IBrowserVirtrulBase;
}

namespace launcher {

// What the page window of one tab is made from.
struct PageStart
{
    int tabId = 0;
    // The page keeps its Chromium cookies in a folder of its own (--CEFCOOKIEPATH).
    bool ownCookieFolder = false;
    int kind = 1;
    // The main account's game page (a tab other than the home tab).
    bool mainAccountPage = false;
    // The address to show; empty: the engine fills the page itself (a page's new window) or the
    // command line's --URL is used.
    QString address;
    // The page that asked for this tab (its engine then fills the new page); nullptr otherwise.
    base::IBrowserVirtrulBase *opener = nullptr;
    // Called once when the page window has gone.
    std::function<void()> ended;
};

// Creates the page window on the GUI thread; returns its browser, nullptr when no window came
// up (ended is then never called).
using PageFactory = std::function<base::IBrowserVirtrulBase *(const PageStart &start)>;

// One tab's page in this process. The page window runs on the GUI thread; the task counts as a
// running worker of the registry for as long as that window lives, so the process lives with it.
class CPageTask final : public base::thread_base
{
public:
    CPageTask(int tabId, bool ownCookieFolder, int kind);
    ~CPageTask() override;

    // The window layer fills this at start-up; without it no page can start.
    static void SetPageFactory(PageFactory factory);

    void SetMainAccountPage(bool on) { m_start.mainAccountPage = on; }
    void SetAddress(const QString &address) { m_start.address = address; }
    void SetOpener(base::IBrowserVirtrulBase *opener) { m_start.opener = opener; }

    // Creates the page window (GUI thread) and starts counting as running. False when no window
    // came up; the task then ends at the registry's next sweep.
    bool StartPage();
    // The page's browser while its window lives; nullptr otherwise.
    base::IBrowserVirtrulBase *Browser() const { return m_browser; }
    int TabId() const { return m_start.tabId; }

protected:
    void Run() override;

private:
    // Shared with the page window's end notice, which may come after this task has gone.
    struct Life
    {
        std::mutex mutex;
        std::condition_variable changed;
        bool ended = false;
    };

    PageStart m_start;
    std::shared_ptr<Life> m_life;
    base::IBrowserVirtrulBase *m_browser = nullptr;
};

} // namespace launcher
