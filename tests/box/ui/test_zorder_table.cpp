// The stacking table and its thread against windows kept in memory: registration rules, the
// re-stack walk, dead views, the close lists and the keep-above threads. The real windows, X
// server and processes are the e2e tests' part.

#include "tests/box/ui/fakewindows.h"

#include "box/ui/zorder.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using testing_support::FakeWindows;
using testing_support::waitFor;
using zorder::Hwnd;

namespace {

constexpr Hwnd kAnchor = 100;
constexpr Hwnd kMain = 101;
constexpr Hwnd kView1 = 201;
constexpr Hwnd kView2 = 202;
constexpr Hwnd kDialog1 = 301;
constexpr Hwnd kDialog2 = 302;
constexpr Hwnd kDialog3 = 303;
constexpr Hwnd kOther = 999; // a window of another program, on top when the test starts

class StackingTable : public ::testing::Test
{
protected:
    StackingTable()
    {
        auto owned = std::make_unique<FakeWindows>();
        windows = owned.get();
        for (Hwnd hwnd : {kMain, kView1, kView2, kDialog1, kDialog2, kDialog3, kAnchor, kOther})
            windows->open(hwnd);
        stacking = std::make_unique<zorder::zorderwnd>(std::move(owned));
        stacking->setMainWindow(kMain);
        stacking->setAnchor(kAnchor);
        stacking->setChildrenHook([this](bool enable) { windows->recordChildren(enable); });
        stacking->postAdd(kAnchor, 0, 0, 0);
        stacking->postAdd(kMain, 5, 0, 0);
        stacking->startThread();
    }
    ~StackingTable() override { stacking->shutdown(); }

    // Everything posted before has been handled once a re-stack after it has reported.
    void restack()
    {
        const auto reports = [this] {
            return windows->messagesTo(kMain, zorder::kMsgModalOpen).size()
                + windows->messagesTo(kMain, zorder::kMsgModalNone).size();
        };
        const std::size_t before = reports();
        stacking->post(zorder::kThreadRestack);
        ASSERT_TRUE(waitFor([&] { return reports() > before; }));
    }
    // The order of the given windows in the fake's stack, the topmost first.
    std::vector<Hwnd> topDown(std::initializer_list<Hwnd> of) const
    {
        std::vector<Hwnd> order;
        const std::vector<Hwnd> stack = windows->stack();
        for (auto it = stack.rbegin(); it != stack.rend(); ++it) {
            if (std::find(of.begin(), of.end(), *it) != of.end())
                order.push_back(*it);
        }
        return order;
    }
    std::vector<zorder::WParam> shows(Hwnd hwnd) const
    {
        std::vector<zorder::WParam> values;
        for (const auto &m : windows->messagesTo(hwnd, zorder::kMsgShowDialog))
            values.push_back(m.wParam);
        return values;
    }

    FakeWindows *windows = nullptr;
    std::unique_ptr<zorder::zorderwnd> stacking;
};

TEST_F(StackingTable, AddKeepsPairsSinglesAndDropsWhatDoesNotFit)
{
    constexpr Hwnd kDead = 404;
    const struct
    {
        const char *name;
        Hwnd window;
        int layer;
        int level;
        Hwnd owner;
        int repeat;
        std::vector<Hwnd> listed;
    } cases[] = {
        {"modal pair with its view", kDialog1, 3, 1, kView1, 1, {kDialog1, kView1}},
        {"modal pair without a view", kDialog1, 2, 2, 0, 1, {kDialog1, 0}},
        {"registered twice, listed once", kDialog1, 3, 2, kView1, 2, {kDialog1, kView1}},
        {"level 0 alone", kDialog1, 3, 0, 0, 1, {kDialog1}},
        {"level 0 with an owner is dropped", kDialog1, 1, 0, kView1, 1, {}},
        {"a view", kView1, 4, 0, 0, 1, {kView1}},
        {"no window", 0, 3, 1, kView1, 1, {}},
        {"a dead window", kDead, 3, 3, kView1, 1, {}},
        {"outside the table", kDialog1, 6, 0, 0, 1, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        for (int i = 0; i < c.repeat; ++i)
            stacking->postAdd(c.window, c.layer, c.level, c.owner);
        restack();
        EXPECT_EQ(stacking->listSnapshot(c.layer, c.level), c.listed);
        stacking->post(zorder::kThreadRemove, zorder::WParam(c.window),
                       zorder::makeKey(c.layer, c.level));
        restack();
        EXPECT_TRUE(stacking->listSnapshot(c.layer, c.level).empty());
    }
}

TEST_F(StackingTable, RemoveTakesThePairAndIgnoresWhatIsNotListed)
{
    stacking->postAdd(kDialog1, 3, 1, kView1);
    stacking->postAdd(kDialog2, 3, 1, kView2);
    stacking->postAdd(kDialog3, 3, 0, 0);
    stacking->post(zorder::kThreadRemove, kDialog3, zorder::makeKey(3, 1)); // not in that list
    stacking->post(zorder::kThreadRemove, kDialog1, zorder::makeKey(3, 1));
    restack();
    EXPECT_EQ(stacking->listSnapshot(3, 1), (std::vector<Hwnd> {kDialog2, kView2}));
    EXPECT_EQ(stacking->listSnapshot(3, 0), (std::vector<Hwnd> {kDialog3}));
    EXPECT_TRUE(stacking->modalListOccupied());
    stacking->post(zorder::kThreadRemove, kDialog2, zorder::makeKey(3, 1));
    restack();
    EXPECT_FALSE(stacking->modalListOccupied());
    EXPECT_EQ(windows->messagesTo(kMain, zorder::kMsgModalNone).size(), 1u);
}

// A dialog waits hidden while its view is not the selected one, and comes up directly above the
// view when it is; the view and the main window's children are disabled meanwhile.
TEST_F(StackingTable, ModalDialogFollowsItsView)
{
    stacking->postAdd(kView1, 4, 0, 0);
    stacking->postAdd(kView2, 4, 0, 0);
    stacking->postAdd(kDialog1, 3, 1, kView1);
    stacking->setHotView(kView2);
    restack();
    EXPECT_EQ(shows(kView1), (std::vector<zorder::WParam> {0}));
    EXPECT_FALSE(windows->enabled(kView1));
    EXPECT_EQ(topDown({kAnchor, kView2, kMain, kOther}),
              (std::vector<Hwnd> {kAnchor, kView2, kMain, kOther}));
    EXPECT_EQ(windows->childrenEnabled().back(), true);
    EXPECT_EQ(windows->messagesTo(kMain, zorder::kMsgModalOpen).size(), 1u);

    stacking->setHotView(kView1);
    restack();
    EXPECT_EQ(topDown({kAnchor, kDialog1, kView1, kView2, kMain, kOther}),
              (std::vector<Hwnd> {kAnchor, kDialog1, kView1, kMain, kView2, kOther}));
    EXPECT_TRUE(windows->enabled(kDialog1));
    EXPECT_FALSE(windows->enabled(kView1));
    EXPECT_EQ(windows->childrenEnabled().back(), false);

    // Idempotent: the same order again.
    const std::vector<Hwnd> before = windows->stack();
    restack();
    EXPECT_EQ(windows->stack(), before);

    // A higher modal dialog over the same view goes below the first in the chain and makes the
    // first wait.
    stacking->postAdd(kDialog2, 3, 2, kView1);
    restack();
    EXPECT_EQ(topDown({kAnchor, kDialog1, kDialog2, kView1, kMain}),
              (std::vector<Hwnd> {kAnchor, kDialog1, kDialog2, kView1, kMain}));
    EXPECT_FALSE(windows->enabled(kDialog1));

    // Level 3 occupied: levels 1 and 2 are not placed.
    stacking->postAdd(kDialog3, 3, 3, kView1);
    windows->placeBelow(kDialog1, kMain);
    restack();
    EXPECT_EQ(topDown({kDialog1, kMain}), (std::vector<Hwnd> {kMain, kDialog1}));
}

TEST_F(StackingTable, HidingTheMainWindowHidesTheViewAndItsDialogsOnce)
{
    stacking->postAdd(kView1, 4, 0, 0);
    stacking->postAdd(kDialog1, 3, 1, kView1);
    stacking->setHotView(kView1);
    restack();
    windows->clearMessages();

    windows->setMinimized(kMain, true);
    restack();
    restack(); // no change of state: nothing more is posted
    EXPECT_EQ(shows(kView1), (std::vector<zorder::WParam> {0}));
    EXPECT_EQ(shows(kDialog1), (std::vector<zorder::WParam> {0}));
    EXPECT_TRUE(stacking->mainHidden());

    windows->setMinimized(kMain, false);
    restack();
    EXPECT_EQ(shows(kView1), (std::vector<zorder::WParam> {0, 1}));
    EXPECT_EQ(shows(kDialog1), (std::vector<zorder::WParam> {0, 1}));

    // Show or hide all: the main window, the hot view and the hot view's dialogs.
    stacking->post(zorder::kThreadShowAll, 0, 0);
    restack();
    EXPECT_FALSE(windows->visible(kMain));
    EXPECT_FALSE(windows->visible(kView1));
    EXPECT_EQ(shows(kDialog1).back(), 0u);
}

TEST_F(StackingTable, DeadViewIsReportedOnceAndItsDialogDropped)
{
    stacking->postAdd(kView1, 4, 0, 0);
    stacking->postAdd(kView2, 4, 0, 0);
    stacking->postAdd(kDialog1, 3, 1, kView2);
    stacking->postAdd(kDialog2, 3, 1, kView1);
    restack();
    windows->kill(kView2);
    stacking->post(zorder::kThreadViewCheck);
    restack();
    stacking->post(zorder::kThreadViewCheck);
    restack();
    EXPECT_EQ(windows->messagesTo(kMain, zorder::kMsgViewDead).size(), 1u);
    EXPECT_EQ(windows->messagesTo(kMain, zorder::kMsgViewDead).front().wParam,
              zorder::WParam(kView2));
    EXPECT_EQ(windows->messagesTo(kMain, zorder::kMsgViewRemoved).size(), 1u);
    EXPECT_EQ(stacking->listSnapshot(4, 0), (std::vector<Hwnd> {kView1}));
    EXPECT_EQ(stacking->listSnapshot(3, 1), (std::vector<Hwnd> {kDialog2, kView1}));
}

TEST_F(StackingTable, CloseListsAndModalClosing)
{
    constexpr Hwnd kTip = 501;
    constexpr Hwnd kGoneTip = 502;
    windows->open(kTip);
    for (Hwnd hwnd : {kTip, kGoneTip, kTip})
        stacking->post(zorder::kThreadCloseListAdd, zorder::WParam(hwnd));
    stacking->post(zorder::kThreadCloseAll);
    stacking->postAdd(kDialog1, 2, 1, kView1);
    stacking->postAdd(kDialog2, 2, 3, kView1);
    stacking->postAdd(kDialog3, 3, 1, 0);
    stacking->post(zorder::kThreadCloseLayer2);
    restack();
    EXPECT_EQ(windows->messagesTo(kTip, platform::kWmClose).size(), 1u);
    EXPECT_TRUE(windows->messagesTo(kGoneTip, platform::kWmClose).empty());
    EXPECT_TRUE(stacking->closeListSnapshot().empty());

    std::vector<Hwnd> closed;
    for (const auto &m : windows->messages()) {
        if (m.msg == zorder::kMsgCloseDialog && m.sent)
            closed.push_back(m.target);
    }
    // Level 3 first; the owners (the views) are never asked.
    EXPECT_EQ(closed, (std::vector<Hwnd> {kDialog2, kDialog1}));
    windows->clearMessages();
    stacking->post(zorder::kThreadCloseLayer3);
    restack();
    EXPECT_EQ(windows->messagesTo(kDialog3, zorder::kMsgCloseDialog).size(), 1u);
}

TEST_F(StackingTable, KeepAboveThreadsRestoreTheirPair)
{
    stacking->startKeepAboveTimers();
    // The tracked dialog slipped under the main window: it is enabled and the main window goes
    // below it.
    windows->enable(kDialog1, false);
    windows->placeBelow(kDialog1, kMain);
    stacking->setBase(kMain);
    stacking->setTracked(kDialog1);
    stacking->trackedThread().post(zorder::kThreadRestack);
    EXPECT_TRUE(waitFor([&] { return topDown({kDialog1, kMain}).front() == kDialog1; }));
    EXPECT_TRUE(windows->enabled(kDialog1));

    // The upper window comes back above the base, and hides with it.
    windows->placeBelow(kDialog2, kMain);
    stacking->setUpper(kDialog2);
    EXPECT_TRUE(waitFor([&] { return topDown({kDialog2, kMain}).front() == kDialog2; }));
    windows->show(kMain, 0);
    EXPECT_TRUE(waitFor([&] { return !windows->visible(kDialog2); }));

    // Without an upper window the thread has done its work and ends.
    stacking->upperThread().upper = 0;
    EXPECT_TRUE(waitFor([&] { return !stacking->upperThread().IsRunning(); }));
}

} // namespace
