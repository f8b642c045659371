// The stacking service with real windows: the main window in this process, views and dialogs in
// helper processes on the message bus, the order read back from the X server.

#include "tests/box/ui/zordere2e.h"

using namespace testing_support;

namespace {

// A layer-3 dialog of one process waits while its view is not selected, then sits directly above
// that view of a second process, which sits directly above the main window of this one. Closing
// it ends the modal state a moment later.
TEST_F(StackingFixture, ModalDialogAboveItsViewAcrossProcesses)
{
    PeerWindow &owner = view();
    PeerWindow &other = view();
    main->hotView = owner.hwnd();
    PeerWindow &modal = dialog(3, 1);
    ASSERT_NE(modal.hwnd(), 0);

    // Another tab is selected: the owner view is told to hide and is disabled.
    main->hotView = other.hwnd();
    ASSERT_TRUE(main->restack());
    EXPECT_TRUE(waitFor([&] { return !platform::windowOps::isVisible(owner.hwnd()); }));
    EXPECT_FALSE(platform::windowOps::isEnabled(owner.hwnd()));
    EXPECT_EQ(main->count(zorder::kMsgModalOpen) > 0, true);
    EXPECT_EQ(stackedTopDown({main->hwnd(), other.hwnd()}),
              (std::vector<Hwnd> {other.hwnd(), main->hwnd()}));

    // Its tab is selected again.
    main->hotView = owner.hwnd();
    platform::windowOps::show(owner.hwnd(), platform::kSwShow);
    ASSERT_TRUE(main->restack());
    EXPECT_TRUE(waitFor([&] {
        return stackedDirectly({modal.hwnd(), owner.hwnd(), main->hwnd()});
    })) << "top down: "
        << ::testing::PrintToString(stackedTopDown(
               {modal.hwnd(), owner.hwnd(), other.hwnd(), main->hwnd(), main->task.Anchor()}));
    EXPECT_TRUE(platform::windowOps::isEnabled(modal.hwnd()));
    EXPECT_FALSE(platform::windowOps::isEnabled(owner.hwnd()));
    EXPECT_TRUE(waitFor([&] { return !main->childrenEnabled; }));

    // The same request again leaves the same order.
    ASSERT_TRUE(main->restack());
    EXPECT_TRUE(stackedDirectly({modal.hwnd(), owner.hwnd(), main->hwnd()}));

    // Closed: it unregisters and asks for a re-stack 350 ms later, which ends the modal state.
    const std::size_t none = main->count(zorder::kMsgModalNone);
    platform::postMessage(modal.hwnd(), zorder::kMsgCloseDialog, 0, 0);
    EXPECT_TRUE(waitFor([&] { return main->count(zorder::kMsgModalNone) > none; }));
    EXPECT_EQ(main->count(2105, WParam(modal.hwnd())), 1u);
    EXPECT_GE(main->count(zorder::kMsgDelayedTimer, 350), 1u);
    EXPECT_TRUE(waitFor([&] { return main->childrenEnabled; }));
    EXPECT_TRUE(waitFor([&] { return platform::windowOps::isEnabled(owner.hwnd()); }));
}

// Hiding the main window hides the selected view and its dialog with it; showing it brings them
// back.
TEST_F(StackingFixture, MainWindowHiddenHidesViewAndDialog)
{
    PeerWindow &selected = view();
    main->hotView = selected.hwnd();
    PeerWindow &modal = dialog(3, 1);
    ASSERT_TRUE(main->restack());
    ASSERT_TRUE(platform::windowOps::isVisible(modal.hwnd()));

    main->hide();
    ASSERT_TRUE(main->restack());
    EXPECT_TRUE(waitFor([&] { return !platform::windowOps::isVisible(selected.hwnd()); }));
    EXPECT_TRUE(waitFor([&] { return !platform::windowOps::isVisible(modal.hwnd()); }));

    main->show();
    ASSERT_TRUE(main->restack());
    EXPECT_TRUE(waitFor([&] { return platform::windowOps::isVisible(selected.hwnd()); }));
    EXPECT_TRUE(waitFor([&] { return platform::windowOps::isVisible(modal.hwnd()); }));
    EXPECT_TRUE(waitFor([&] {
        return stackedDirectly({modal.hwnd(), selected.hwnd(), main->hwnd()});
    }));
}

// A view whose process died without unregistering is reported once, and the modal dialog it
// owned no longer counts.
TEST_F(StackingFixture, KilledViewIsReported)
{
    PeerWindow &doomed = view();
    main->hotView = doomed.hwnd();
    PeerWindow &modal = dialog(3, 1);
    ASSERT_TRUE(main->restack());
    const Hwnd dead = doomed.hwnd();
    doomed.kill();
    main->hotView = 0;
    EXPECT_TRUE(waitFor([&] { return main->count(zorder::kMsgViewDead, WParam(dead)) > 0; }));
    EXPECT_TRUE(waitFor([&] { return main->count(zorder::kMsgViewRemoved, WParam(dead)) > 0; }));
    const std::size_t none = main->count(zorder::kMsgModalNone);
    ASSERT_TRUE(main->restack());
    EXPECT_GT(main->count(zorder::kMsgModalNone), none);
    EXPECT_EQ(main->count(zorder::kMsgViewDead, WParam(dead)), 1u);
    EXPECT_TRUE(platform::windowOps::exists(modal.hwnd()));
}

// Auxiliary windows (key 0xFFFF/0xFFFF) are closed together; a dialog registered twice is listed
// once; removing any dialog below layer 4 closes the layer-2 modal dialogs.
TEST_F(StackingFixture, CloseListDuplicatesAndLayer2)
{
    PeerWindow &first = view();
    PeerWindow &second = view();
    for (PeerWindow *aux : {&first, &second})
        platform::postMessage(main->hwnd(), 2104, WParam(aux->hwnd()), zorder::kCloseListKey);
    platform::postMessage(main->hwnd(), 2105, WParam(first.hwnd()), zorder::kCloseListKey);
    EXPECT_TRUE(waitFor([&] { return first.ended() && second.ended(); }));

    PeerWindow &modal = dialog(3, 1);
    platform::postMessage(main->hwnd(), 2104, WParam(modal.hwnd()), zorder::makeKey(3, 1));
    ASSERT_TRUE(main->restack());
    EXPECT_TRUE(main->task.ModalListOccupied());
    PeerWindow &secondary = dialog(2, 1);
    ASSERT_TRUE(main->restack());

    // One removal takes the twice-registered dialog off its list; being below layer 4 it also
    // closes the layer-2 dialog.
    const std::size_t none = main->count(zorder::kMsgModalNone);
    platform::postMessage(main->hwnd(), 2105, WParam(modal.hwnd()), zorder::makeKey(3, 1));
    ASSERT_TRUE(main->restack());
    EXPECT_GT(main->count(zorder::kMsgModalNone), none);
    EXPECT_TRUE(waitFor([&] { return !platform::windowOps::exists(secondary.hwnd()); }));
    EXPECT_TRUE(platform::windowOps::exists(modal.hwnd()));
    EXPECT_TRUE(waitFor([&] { return !main->task.ModalListOccupied(); }));
}

} // namespace
