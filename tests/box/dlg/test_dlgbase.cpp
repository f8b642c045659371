/*
 * Drives IDlgBase through TestDialog and small local subclasses, with a RecordingWindow installed
 * as the main window so every message a dialog sends or posts to it can be counted and ordered
 * afterwards. Before each test the fixture sets that window, a left-to-right layout and a quit
 * handler that records exit codes. After each test it clears all three, so a dialog from one test
 * never reaches another test's window. The tests cover the modal lifecycle and its stack messages,
 * skin shaping, refused closes, mirrored anchors, task routing, page-loading texts, edge resizing
 * and caption dragging.
 */
#include "tests/box/dlg/dlgtestsupport.h"
#include "tests/box/task/tasktestsupport.h"
#include "tests/platform/msg/testwindow.h"
#include "tests/support/printers.h"
#include "tests/support/sandbox.h"

#include "box/core/appcontext.h"
#include "box/dlg/dlgbase.h"

#include "platform/msg/windowops.h"

#include <QApplication>
#include <QMouseEvent>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>

using namespace Qt::StringLiterals;
using testing_support::RecordingWindow;
using testing_support::TestDialog;
using testing_support::waitFor;

namespace {

// 3 shifted into the upper 16 bits, 196608. The tests expect this as the lParam of both the stack
// registration and its removal for a default TestDialog.
constexpr platform::LParam kLayer3Key = 3 << 16;

class DlgBaseTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(sandbox.isValid());
        main.showWindow(platform::kSwShow);
        base::IDlgBase::SetMainWindow(main.hwnd());
        base::IDlgBase::SetRightToLeft(false);
        // Records each quit code the dialogs request, so a test can check how many quits a close
        // produced and with which code.
        base::IDlgBase::SetQuitHandler([this](int code) { quits.push_back(code); });
    }
    void TearDown() override
    {
        base::IDlgBase::SetMainWindow(0);
        // nullopt rather than false, so the next test starts from the unset state and not from an
        // explicit left-to-right choice.
        base::IDlgBase::SetRightToLeft(std::nullopt);
        base::IDlgBase::SetQuitHandler({});
    }

    // Keeps only the main window's recorded messages with one id, in arrival order, so tests can
    // count them and index into them.
    std::vector<RecordingWindow::Received> receivedByMain(platform::UINT msg) const
    {
        std::vector<RecordingWindow::Received> out;
        std::copy_if(main.received.begin(), main.received.end(), std::back_inserter(out),
                     [msg](const auto &r) { return r.msg == msg; });
        return out;
    }

    // Lets every message posted to the main window so far arrive.
    void settle() { ASSERT_TRUE(main.drain()); }

    testing_support::Sandbox sandbox;
    RecordingWindow main;
    // Exit codes passed to the quit handler, in call order. Empty means no dialog asked to quit.
    std::vector<int> quits;
};

TEST_F(DlgBaseTest, ModalStackedDialogRegistersThenEndsWithOneRemovalAndOneDelayedRestack)
{
    TestDialog dialog;
    RecordingWindow owner;
    dialog.SetOwnerToNotify(owner.hwnd());
    const platform::Hwnd hwnd = dialog.hwnd();
    // RunModal blocks in its own loop, so the close has to come from a timer. It fires every 20 ms
    // but posts only after init has run once and while the dialog has not ended, handing the loop
    // the result 5 to return.
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [&] {
        if (dialog.initDone == 1 && !dialog.IsEnded())
            platform::postMessage(hwnd, base::kMsgCloseWithResult, 5, 0);
    });
    closer.start(20);

    EXPECT_EQ(dialog.RunModal(0), 5);
    closer.stop();
    // The stack and timer messages are posted, so they are only recorded after the main window's
    // queue is drained.
    settle();

    // A default TestDialog ends up in the framed mode.
    EXPECT_EQ(dialog.DisplayModeValue(), base::IDlgBase::kModeFramed);
    const auto added = receivedByMain(base::kMsgStackAdd);
    ASSERT_EQ(added.size(), 1u);
    EXPECT_EQ(added[0].wParam, platform::WParam(hwnd));
    EXPECT_EQ(added[0].lParam, kLayer3Key);
    const auto removed = receivedByMain(base::kMsgStackRemove);
    ASSERT_EQ(removed.size(), 1u);
    EXPECT_EQ(removed[0].wParam, platform::WParam(hwnd));
    EXPECT_EQ(removed[0].lParam, kLayer3Key);
    const auto delayed = receivedByMain(base::kMsgDelayedTimer);
    ASSERT_EQ(delayed.size(), 1u);
    EXPECT_EQ(delayed[0].wParam, base::kRestackDelayOnClose);
    EXPECT_EQ(delayed[0].lParam, base::kRestackTimer);
    // Registration comes before the re-stack it asks for.
    const auto firstOf = [&](platform::UINT m) {
        return std::find_if(main.received.begin(), main.received.end(),
                            [m](const auto &r) { return r.msg == m; });
    };
    EXPECT_LT(firstOf(base::kMsgStackAdd), firstOf(base::kMsgRestack));
    // 2157 went to the dialog itself (no task took it, so the dialog saw it).
    EXPECT_NE(std::find(dialog.custom.begin(), dialog.custom.end(),
                        base::kMsgModalClosed - base::kMsgFirstRouted),
              dialog.custom.end());
    // Ending a modal dialog both hides it and destroys its window, so the handle is gone once
    // RunModal returns.
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_FALSE(platform::windowOps::exists(hwnd));
    EXPECT_TRUE(main.isWindowFocused()) << "the main window regains the focus";
    EXPECT_TRUE(quits.empty());
    // The owner learns which dialog ended and how.
    ASSERT_EQ(owner.received.size(), 1u);
    EXPECT_EQ(owner.received[0].msg, base::kMsgOwnedDialogClosed);
    // wParam carries the dialog object's address, not its window handle, and lParam carries the
    // result 5 from the close message.
    EXPECT_EQ(owner.received[0].wParam,
              platform::WParam(reinterpret_cast<std::uintptr_t>(&dialog)));
    EXPECT_EQ(owner.received[0].lParam, 5);
}

// A skin dialog takes the skin's size and its window is shaped by the skin's alpha channel.
TEST_F(DlgBaseTest, ASkinDialogTakesTheSkinsSizeAndShape)
{
    // An id picked for this test. OverridePngResource maps it to the image painted below, and the
    // override is removed right after creation.
    constexpr int kSkin = 90001;
    // Filled fully transparent, so only the ellipse is opaque. Its centre (60, 40) lies inside the
    // shape and the corner (2, 2) outside, which the mask checks rely on.
    QImage skin(120, 80, QImage::Format_ARGB32_Premultiplied);
    skin.fill(Qt::transparent);
    {
        QPainter painter(&skin);
        painter.setBrush(QColor(200, 30, 30));
        painter.setPen(Qt::NoPen);
        painter.drawEllipse(QRect(0, 0, 120, 80));
    }
    base::OverridePngResource(kSkin, skin);
    class SkinDialog final : public base::IDlgBase
    {
    public:
        // The ninth argument is the skin id. The test expects the 300 x 300 requested here to give
        // way to the skin's 120 x 80.
        SkinDialog()
            : IDlgBase(1, 300, 300, -1, -1, 0, 0, 0, kSkin, -1, 0, 0)
        {
        }

    protected:
        void InitControls() override { }
        void OnInitDone() override { }
        void OnSizeChanged(int) override { }
        bool CanClose() override { return true; }
        void OnCommand(int, int) override { }
        base::LResult OnCustomMessage(platform::UINT, base::WParam, base::LParam) override
        {
            return 0;
        }
        base::LResult OnCopyData(base::WParam, const QString &, base::Hwnd) override { return 0; }
    } dialog;
    ASSERT_NE(dialog.CreateModeless(0), 0);
    // The override is cleared once the dialog exists, so later lookups get the normal resource.
    // The checks below rely on the skin having been read during creation.
    base::OverridePngResource(kSkin, QImage());
    EXPECT_EQ(dialog.DisplayModeValue(), base::IDlgBase::kModeSkin);
    EXPECT_EQ(dialog.size(), QSize(120, 80));
    EXPECT_TRUE(dialog.testAttribute(Qt::WA_TranslucentBackground));
    EXPECT_TRUE(dialog.mask().contains(QPoint(60, 40)));
    EXPECT_FALSE(dialog.mask().contains(QPoint(2, 2)));
}

TEST_F(DlgBaseTest, RefusedCloseKeepsTheDialogAndItsLoopThenALaterCloseAsksAgain)
{
    TestDialog dialog;
    // CanClose refuses while allowClose is false. Not being stacked keeps the main window free of
    // stack registration, which is checked below.
    dialog.allowClose = false;
    dialog.SetNotStacked(true);
    const platform::Hwnd hwnd = dialog.CreateModeless(0);
    ASSERT_NE(hwnd, 0);
    ASSERT_TRUE(waitFor([&] { return dialog.initDone == 1; }, 5000));

    platform::postMessage(hwnd, platform::kWmClose, 0, 0);
    // canCloseAsked counts CanClose calls. Waiting for 1 proves the first WM_CLOSE was handled
    // before the test checks that nothing ended.
    ASSERT_TRUE(waitFor([&] { return dialog.canCloseAsked == 1; }, 5000));
    settle();
    EXPECT_FALSE(dialog.IsEnded());
    EXPECT_TRUE(platform::windowOps::exists(hwnd));
    EXPECT_TRUE(receivedByMain(base::kMsgDelayedTimer).empty());
    EXPECT_TRUE(quits.empty());
    // Not stacked: no registration at all.
    EXPECT_TRUE(receivedByMain(base::kMsgStackAdd).empty());

    dialog.allowClose = true;
    platform::postMessage(hwnd, platform::kWmClose, 0, 0);
    ASSERT_TRUE(waitFor([&] { return dialog.IsEnded(); }, 5000));
    // 2, not 1: the refused close left nothing latched, so the second WM_CLOSE asked CanClose
    // again.
    EXPECT_EQ(dialog.canCloseAsked, 2);
    EXPECT_FALSE(platform::windowOps::exists(hwnd));
    // A modeless dialog without stack-on-close leaves its registration alone; WM_CLOSE ends the
    // loop.
    settle();
    EXPECT_TRUE(receivedByMain(base::kMsgStackRemove).empty());
    EXPECT_EQ(receivedByMain(base::kMsgDelayedTimer).size(), 1u);
    EXPECT_EQ(quits, std::vector<int> {0});
}

// Expected x positions for one layout direction. The y positions and sizes are the same in both.
struct AnchorCase
{
    bool rightToLeft;
    int closeX; // control 1000 added at x -8, 11 wide
    int leftX;  // control 1101 added at x 40, 30 wide
};

class DlgAnchorTest
    : public DlgBaseTest
    , public ::testing::WithParamInterface<AnchorCase>
{
};

TEST_P(DlgAnchorTest, AnchorsMirrorAndKeepTheirDistanceFromTheBottomOnResize)
{
    const AnchorCase c = GetParam();
    base::IDlgBase::SetRightToLeft(c.rightToLeft);
    TestDialog dialog;
    ASSERT_NE(dialog.CreateModeless(0), 0);
    ASSERT_TRUE(waitFor([&] { return dialog.initDone == 1; }, 5000));
    ASSERT_TRUE(waitFor([&] { return dialog.GetDlgItem(1100)->isVisible(); }, 5000));
    // The framed look takes 4 pixels off the requested 312 x 168.
    ASSERT_EQ(dialog.size(), QSize(308, 164));

    EXPECT_EQ(dialog.GetDlgItem(base::kIdClose)->geometry(), QRect(c.closeX, 9, 11, 11));
    EXPECT_EQ(dialog.GetDlgItem(1101)->geometry(), QRect(c.leftX, 40, 30, 10));
    const QRect bottom = dialog.GetDlgItem(1100)->geometry();
    // bottom() is inclusive, hence the -1. Control 1100 ends 20 pixels above the dialog's lower
    // edge.
    EXPECT_EQ(dialog.height() - bottom.bottom() - 1, 20);

    dialog.resize(308, 264);
    // Growing the dialog by 100 moves 1100 down by exactly 100 while its gap stays 20, so it is
    // anchored to the bottom.
    EXPECT_EQ(dialog.GetDlgItem(1100)->geometry().top(), bottom.top() + 100);
    EXPECT_EQ(dialog.height() - dialog.GetDlgItem(1100)->geometry().bottom() - 1, 20);

    // A new entry is hidden until the next re-layout shows it (message 2303).
    dialog.AddAnchor(1101, 50, 50, 30, 10, 0xFFFFFFFFu);
    EXPECT_FALSE(dialog.GetDlgItem(1101)->isVisible());
    platform::postMessage(dialog.hwnd(), base::kMsgRelayout, 0, 0);
    EXPECT_TRUE(waitFor([&] { return dialog.GetDlgItem(1101)->isVisible(); }, 5000));
}

// Worked example: left-to-right puts the close button at 308 - 8 - 11 = 289, 8 from the right
// edge, and 1101 at 40. Right-to-left mirrors them to 8 and 308 - 40 - 30 = 238.
INSTANTIATE_TEST_SUITE_P(Layouts, DlgAnchorTest,
                         ::testing::Values(AnchorCase {false, 308 - 8 - 11, 40},
                                           AnchorCase {true, 8, 308 - 40 - 30}));

TEST_F(DlgBaseTest, TaskMessagesAndCopyDataReachTheTasksFirst)
{
    // Filled by the RecordingTask, one entry per message or command it takes.
    std::vector<testing_support::RecordingTask::Call> calls;
    TestDialog dialog;
    dialog.SetNotStacked(true);
    ASSERT_NE(dialog.CreateModeless(0), 0);
    // Message 2234 (task 1200) and command 1205 belong to a task of the dialog, which owns it.
    auto *task = new testing_support::RecordingTask(&dialog, 1200, 1210, &calls);
    task->RegisterTaskRanges(1200, 1200, 1205, 1205);

    // The task takes 1200 and returns its id. 1201 falls through to the dialog, which returns 1
    // and records it. So calls holds one entry and the dialog never saw 1200.
    EXPECT_EQ(platform::sendMessage(dialog.hwnd(), base::taskMessage(1200), 0, 0), 1200);
    EXPECT_EQ(platform::sendMessage(dialog.hwnd(), base::taskMessage(1201), 0, 0), 1);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].id, 1200u);
    EXPECT_EQ(calls[0].owner, &dialog);
    EXPECT_EQ(dialog.custom, std::vector<platform::UINT> {1201});

    RecordingWindow sender;
    // Command 1205 reaches both handlers. The task records it as a command with the text, the
    // dialog's OnCopyData still records the same text, and the send returns 77.
    EXPECT_EQ(platform::sendCopyData(dialog.hwnd(), sender.hwnd(), 1205, u"{\"a\":1}"_s), 77);
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_TRUE(calls[1].command);
    EXPECT_EQ(calls[1].text, u"{\"a\":1}"_s);
    EXPECT_EQ(dialog.copyData, std::vector<QString> {u"{\"a\":1}"_s});
}

TEST_F(DlgBaseTest, PageLoadingTextsAndTheHandleQuery)
{
    // The expected strings are read from the loaded tr_tr language rather than written out, so the
    // checks follow whatever that file holds.
    app::AppContext::instance().language().load(u"tr_tr"_s);
    TestDialog dialog;
    dialog.SetNotStacked(true);
    ASSERT_NE(dialog.CreateModeless(0), 0);
    const QString loading = app::AppContext::instance().language().text(base::kLangLoading);
    const QString failed = app::AppContext::instance().language().text(base::kLangPageFailed);
    ASSERT_FALSE(failed.isEmpty());

    platform::sendMessage(dialog.hwnd(), base::kMsgLoadBegin, 0, 0);
    EXPECT_EQ(dialog.BackgroundText(), loading);
    // lParam chooses the text: 0 shows the failure text and 1 goes back to the loading text.
    platform::sendMessage(dialog.hwnd(), base::kMsgLoadEnd, 0, 0);
    EXPECT_EQ(dialog.BackgroundText(), failed);
    platform::sendMessage(dialog.hwnd(), base::kMsgLoadEnd, 0, 1);
    EXPECT_EQ(dialog.BackgroundText(), loading);
    // 2076 also posts 1042 to the dialog itself.
    EXPECT_TRUE(waitFor(
        [&] {
            // Each of the two LoadEnd sends posts the self message once, so the count reaches 2.
            return std::count(dialog.custom.begin(), dialog.custom.end(),
                              base::kMsgLoadEndSelf - base::kMsgFirstRouted)
                == 2;
        },
        5000));

    // The query is answered to the main window, not to the sender, with the dialog's handle in
    // wParam.
    platform::postMessage(dialog.hwnd(), base::kMsgQueryHandle, 0, 0);
    ASSERT_TRUE(waitFor([&] { return !receivedByMain(base::kMsgDialogHandle).empty(); }, 5000));
    EXPECT_EQ(receivedByMain(base::kMsgDialogHandle)[0].wParam, platform::WParam(dialog.hwnd()));
}

// Dragging an edge resizes, but never below the set size + 4 × + 3; the dialog's own framed
// sizing (4 pixels off the set size) is not pushed back up.
TEST_F(DlgBaseTest, EdgeDragsStopAtTheMinimumTrackingSize)
{
    // Worked example: 300 x 200 is requested and framing takes 4 off each side, so own is 296 x
    // 196 and the minimum is 300 x 199.
    TestDialog dialog(300, 200);
    dialog.SetNotStacked(true);
    ASSERT_NE(dialog.CreateModeless(0), 0);
    dialog.show();
    const QSize own = dialog.size();
    const QSize minimum(own.width() + 4, own.height() + 3);
    // A bottom-right drag of (60, 40) gives 356 x 236. A drag of (-150, -150) would give 146 x 46
    // and stops at 300 x 199. A top-left drag keeps the bottom-right corner fixed, so the top-left
    // moves by (-4, -3) to hold 300 x 199.
    const struct
    {
        int hit;
        QPoint at;    // where the press lands, in the dialog
        QPoint by;    // how far the pointer moves
        QRect expect; // relative to the geometry before the drag
    } cases[] = {
        {base::kHtBottomRight,
         {own.width() - 2, own.height() - 2},
         {60, 40},
         {0, 0, own.width() + 60, own.height() + 40}},
        {base::kHtBottomRight,
         {own.width() - 2, own.height() - 2},
         {-150, -150},
         {0, 0, minimum.width(), minimum.height()}},
        {base::kHtTopLeft,
         {2, 2},
         {150, 150},
         {own.width() - minimum.width(), own.height() - minimum.height(), minimum.width(),
          minimum.height()}},
    };
    for (const auto &c : cases) {
        // Each case starts from the same geometry, so the expectations, taken relative to before,
        // do not depend on the previous drag.
        dialog.setGeometry(QRect(QPoint(200, 200), own));
        const QRect before = dialog.geometry();
        // The hit value is set on the dialog before the press, and each case expects the drag to
        // follow that edge.
        dialog.edgeHit = c.hit;
        const QPoint global = dialog.mapToGlobal(c.at);
        QMouseEvent press(QEvent::MouseButtonPress, c.at, global, Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        QApplication::sendEvent(&dialog, &press);
        QMouseEvent move(QEvent::MouseMove, c.at + c.by, global + c.by, Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&dialog, &move);
        QMouseEvent release(QEvent::MouseButtonRelease, c.at + c.by, global + c.by, Qt::LeftButton,
                            Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(&dialog, &release);
        EXPECT_EQ(dialog.geometry(), c.expect.translated(before.topLeft())) << c.hit;
    }
}

TEST_F(DlgBaseTest, ACaptionPressDragsTheDialogAndAClientPressDoesNot)
{
    TestDialog dialog;
    dialog.SetNotStacked(true);
    ASSERT_NE(dialog.CreateModeless(0), 0);
    dialog.show();
    dialog.move(100, 100);
    const auto drag = [&](QPoint at) {
        const QPoint global = dialog.mapToGlobal(at);
        QMouseEvent press(QEvent::MouseButtonPress, at, global, Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        QApplication::sendEvent(&dialog, &press);
        QMouseEvent move(QEvent::MouseMove, at + QPoint(30, 20), global + QPoint(30, 20),
                         Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&dialog, &move);
        QMouseEvent release(QEvent::MouseButtonRelease, at + QPoint(30, 20),
                            global + QPoint(30, 20), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(&dialog, &release);
    };
    // y 29 is still caption, so the drag moves the dialog by (30, 20) to (130, 120). y 30 is
    // client area, so the second drag leaves the dialog where it is.
    drag(QPoint(150, 29));
    EXPECT_EQ(dialog.pos(), QPoint(130, 120));
    drag(QPoint(150, 30));
    EXPECT_EQ(dialog.pos(), QPoint(130, 120));
    // Every press asks the main window to re-stack.
    settle();
    // Two presses give two re-stack requests, whether or not the press dragged the dialog.
    EXPECT_EQ(receivedByMain(base::kMsgRestack).size(), 2u);
}

} // namespace
