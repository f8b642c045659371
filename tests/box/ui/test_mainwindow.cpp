// The main window in this process, drawn offscreen, with the program's page launcher replaced by
// a recorder: what it does when a tab's page never registers.
#include "box/ui/dlgmainui.h"
#include "box/ui/uiids.h"

#include "box/core/appcontext.h"
#include "tests/support/boxsession.h"
#include "tests/support/sandbox.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using testing_support::waitUntil;

TEST(MainWindow, APageThatNeverRegistersIsStartedOnceMoreThenGivenUp)
{
    testing_support::Sandbox sandbox;
    std::vector<ui::PageOpen> opened;
    ui::uiHooks().openPage = [&opened](const ui::PageOpen &open) {
        opened.push_back(open);
        return true;
    };
    {
        ui::CDlgMainUI main(app::AppContext::instance());
        main.SetRegistrationWait(50);
        ASSERT_TRUE(main.Create());
        ASSERT_TRUE(waitUntil([&] { return opened.size() == 2; }))
            << "the home page's process started, then once more";
        EXPECT_EQ(opened[0].tabId, ui::kHomeTabId);
        EXPECT_EQ(opened[1].tabId, ui::kHomeTabId);
        EXPECT_EQ(opened[1].address, opened[0].address);
        EXPECT_EQ(opened[0].mainWindow, main.hwnd());
        ASSERT_TRUE(waitUntil([&] {
            const ui::PageRecord *record = main.Tabs().Record(ui::kHomeTabId);
            return record && record->failed;
        }));
        EXPECT_EQ(opened.size(), 2u) << "no third start";

        // A page that does register is the tab's page; a later restart starts afresh.
        main.RegisterPage(4242, ui::kHomeTabId);
        EXPECT_EQ(main.Tabs().PageOf(ui::kHomeTabId), 4242);
        EXPECT_FALSE(main.Tabs().Record(ui::kHomeTabId)->failed);
        main.RestartPage(4242);
        EXPECT_EQ(opened.size(), 3u);
        EXPECT_EQ(opened.back().address, opened[0].address);
    }
    ui::uiHooks().openPage = nullptr;
}

} // namespace
