// The stacking service under a window manager, which stacks the frames and must be asked to
// restack. The program brings its own X server with openbox on it, so no other test on a shared
// display sees a window manager come and go.

#include "tests/box/ui/zordere2e.h"
#include "tests/support/windowmanager.h"

using namespace testing_support;

namespace {

class StackingUnderWindowManager : public StackingFixture
{
protected:
    void SetUp() override
    {
        if (!underWindowManager())
            GTEST_SKIP() << windowManagerSkipReason().toStdString();
        StackingFixture::SetUp();
    }
};

TEST_F(StackingUnderWindowManager, ModalDialogAboveItsViewAboveTheMainWindow)
{
    PeerWindow &owner = view();
    PeerWindow &other = view();
    main->hotView = owner.hwnd();
    PeerWindow &modal = dialog(3, 1);
    ASSERT_NE(modal.hwnd(), 0);

    main->hotView = other.hwnd();
    ASSERT_TRUE(main->restack());
    EXPECT_TRUE(waitFor([&] {
        return stackedTopDown({main->hwnd(), other.hwnd()})
            == std::vector<Hwnd> {other.hwnd(), main->hwnd()};
    }));

    main->hotView = owner.hwnd();
    // As a tab switch does: the view is shown, and once the manager has it on screen again the
    // re-stack follows.
    platform::windowOps::show(owner.hwnd(), platform::kSwShow);
    ASSERT_TRUE(waitFor([&] { return stackedTopDown({owner.hwnd()}).size() == 1; }));
    ASSERT_TRUE(main->restack());
    // The manager keeps the anchor (a tool window of the main window's process) above the main
    // window; the windows one sees lie in order, the dialog directly on its view.
    EXPECT_TRUE(waitFor([&] {
        return stackedTopDown({modal.hwnd(), owner.hwnd(), other.hwnd(), main->hwnd()})
            == std::vector<Hwnd> {modal.hwnd(), owner.hwnd(), main->hwnd(), other.hwnd()};
    })) << "top down: "
        << ::testing::PrintToString(stackedTopDown(
               {modal.hwnd(), owner.hwnd(), other.hwnd(), main->hwnd(), main->task.Anchor()}));
    EXPECT_TRUE(stackedDirectly({modal.hwnd(), owner.hwnd()}));
}

} // namespace

namespace testing_support {

WindowManagerSetup windowManagerSetup()
{
    return {};
}

} // namespace testing_support
