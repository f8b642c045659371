/*
 * Exercises dlg::ShowTip, which blocks until the tip closes, by polling from a timer for the tip
 * on screen and acting on it from inside ShowTip's loop. The fixture loads the tr_tr texts, shows
 * the owner window and points IDlgBase at a RecordingWindow as the main window, so the messages a
 * tip sends over its life can be checked afterwards. The tests cover the one-tip limit, hidden
 * owners, page tips answering a callback, remembered check tips and the order of the main-window
 * messages.
 */
#include "tests/box/dlg/dlgtestsupport.h"
#include "tests/platform/msg/testwindow.h"
#include "tests/support/printers.h"
#include "tests/support/sandbox.h"

#include "box/control/custombitmapbutton.h"
#include "box/core/appcontext.h"
#include "box/core/boxini.h"
#include "box/dlg/dlgtips.h"

#include "platform/msg/windowops.h"

#include <QApplication>
#include <QCheckBox>
#include <QMouseEvent>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

using namespace Qt::StringLiterals;
using testing_support::RecordingWindow;
using testing_support::waitFor;

namespace {

// The size requested for every tip in this file.
constexpr int kWidth = 312;
constexpr int kHeight = 168;

// The tip dialog showing now, once its buttons are laid out.
dlg::CDlgTips *shownTip()
{
    for (QWidget *w : QApplication::topLevelWidgets()) {
        auto *tip = dynamic_cast<dlg::CDlgTips *>(w);
        // Only the current tip counts, and a visible confirm button marks its layout as finished,
        // so a caller can click it at once.
        if (tip && tip->hwnd() == dlg::CurrentTip() && tip->isVisible()
            && tip->GetDlgItem(base::kIdConfirm) && tip->GetDlgItem(base::kIdConfirm)->isVisible())
            return tip;
    }
    return nullptr;
}

// Sends the press and release straight to the widget at its centre, so no pointer movement or
// window system is involved.
void click(QWidget *button)
{
    const QPoint at = button->rect().center();
    QMouseEvent press(QEvent::MouseButtonPress, at, button->mapToGlobal(at), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(button, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, at, button->mapToGlobal(at), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(button, &release);
}

class TipsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(sandbox.isValid());
        app::AppContext::instance().language().load(u"tr_tr"_s);
        owner.showWindow(platform::kSwShow);
        base::IDlgBase::SetMainWindow(main.hwnd());
        base::IDlgBase::SetRightToLeft(false);
    }
    void TearDown() override
    {
        base::IDlgBase::SetMainWindow(0);
        base::IDlgBase::SetRightToLeft(std::nullopt);
    }

    // Runs ShowTip while act(tip) handles the tip once it is on screen.
    int showWhile(const std::function<void(dlg::CDlgTips *)> &act, int mode, dlg::PageScript script,
                  bool withCheck, const dlg::TipTexts &texts)
    {
        // acted stops a second action: the timer keeps firing every 20 ms until ShowTip returns,
        // and the tip may still be found while it closes.
        bool acted = false;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (dlg::CDlgTips *tip = shownTip(); tip && !acted) {
                acted = true;
                act(tip);
            }
        });
        poll.start(20);
        // This call blocks, and the poll timer runs inside its loop. Every call made through this
        // helper passes 3 and 0 as the last two arguments.
        const int result = dlg::ShowTip(mode, owner.hwnd(), std::move(script), kWidth, kHeight,
                                        withCheck, texts, 3, 0);
        // Fails the test if ShowTip returned without the tip ever being acted on.
        EXPECT_TRUE(acted);
        return result;
    }

    testing_support::Sandbox sandbox;
    RecordingWindow main;
    RecordingWindow owner;
};

TEST_F(TipsTest, OnlyOneTipAtATimeAndMessage1133ClosesItWithCancel)
{
    int second = -1;
    const int first = showWhile(
        [&](dlg::CDlgTips *tip) {
            // Asked while the first tip is showing, the second ShowTip returns cancel before the
            // first tip is closed, so only one tip exists at a time.
            second = dlg::ShowTip(2, owner.hwnd(), {}, kWidth, kHeight, false,
                                  {u"second"_s, {}, {}}, 3, 0);
            platform::postMessage(tip->hwnd(), base::kMsgCloseTip, 0, 0);
        },
        1, {}, false, {u"first"_s, {}, {}});
    EXPECT_EQ(second, base::kTipCancel);
    EXPECT_EQ(first, base::kTipCancel);
    // No tip is current once the first tip has closed.
    EXPECT_EQ(dlg::CurrentTip(), 0);
}

TEST_F(TipsTest, AHiddenOwnerGetsCancelWithoutAWindow)
{
    // With the owner hidden, the tip answers cancel without making a window, so the main window
    // hears nothing.
    owner.showWindow(platform::kSwHide);
    EXPECT_EQ(dlg::ShowTip(2, owner.hwnd(), {}, kWidth, kHeight, false, {u"x"_s, {}, {}}, 3, 0),
              base::kTipCancel);
    EXPECT_TRUE(main.received.empty());
}

struct PageTipCase
{
    const char *json;
    int button;
    bool cancelShown;
    int result;
    const char *script; // what the page receives; empty: nothing
};

class PageTipTest
    : public TipsTest
    , public ::testing::WithParamInterface<PageTipCase>
{
};

TEST_P(PageTipTest, PageTipsAnswerTheirCallback)
{
    const PageTipCase c = GetParam();
    QStringList scripts;
    bool cancelShown = false;
    QString message;
    const int result = showWhile(
        [&](dlg::CDlgTips *tip) {
            cancelShown = tip->GetDlgItem(base::kIdCancel)->isVisible();
            message = tip->Message();
            click(tip->GetDlgItem(c.button));
        },
        3, [&](const QString &s) { scripts << s; }, false, {QString::fromUtf8(c.json), {}, {}});
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(cancelShown, c.cancelShown);
    EXPECT_EQ(message, u"Hi"_s);
    if (*c.script)
        EXPECT_EQ(scripts, QStringList {QString::fromUtf8(c.script)});
    else
        EXPECT_TRUE(scripts.isEmpty());
}

// Confirm gives 1 and true, cancel gives 2 and false, and close gives 8 and false. So close has
// its own result, but the page hears the same as for cancel. A callback that is not a plain or
// dotted name gets no script at all, and the button result is unchanged.
INSTANTIATE_TEST_SUITE_P(
    Buttons, PageTipTest,
    ::testing::Values(
        PageTipCase {R"({"message":"Hi","callback":"cb"})", base::kIdConfirm, true, 1,
                     R"(cb('{"data":"true"}'))"},
        PageTipCase {R"({"message":"Hi","callback":"cb"})", base::kIdCancel, true, 2,
                     R"(cb('{"data":"false"}'))"},
        PageTipCase {R"({"message":"Hi","callback":"cb"})", base::kIdClose, true, 8,
                     R"(cb('{"data":"false"}'))"},
        // No callback: one button and nothing to answer.
        PageTipCase {R"({"message":"Hi","callback":""})", base::kIdConfirm, false, 1, ""},
        // A dotted function path is answered like a name.
        PageTipCase {R"({"message":"Hi","callback":"QLX.tip.done"})", base::kIdConfirm, true, 1,
                     R"(QLX.tip.done('{"data":"true"}'))"},
        // Script posing as a callback name never runs.
        PageTipCase {R"({"message":"Hi","callback":"alert(1);cb"})", base::kIdConfirm, true, 1, ""},
        PageTipCase {R"({"message":"Hi","callback":"eval"})", base::kIdCancel, true, 2, ""}));

TEST_F(TipsTest, ATickedCheckTipIsRememberedAndThenAnswersConfirmWithoutAWindow)
{
    const dlg::TipTexts texts {u"Sure?"_s, u"Do not ask again"_s, u"tipkey"_s};
    const int first = showWhile(
        [&](dlg::CDlgTips *tip) {
            auto *check = dynamic_cast<QCheckBox *>(tip->GetDlgItem(base::kIdCheck));
            ASSERT_NE(check, nullptr);
            EXPECT_TRUE(check->isVisible());
            // x 23, y 130, 200 wide, in the left-to-right layout this fixture sets.
            EXPECT_EQ(check->geometry(), QRect(23, 130, 200, 15));
            check->setChecked(true);
            click(tip->GetDlgItem(base::kIdCancel));
        },
        1, {}, true, texts);
    EXPECT_EQ(first, base::kTipCancel);
    ASSERT_TRUE(main.drain());
    const QString ini = app::AppContext::instance().settings().boxIniPath();
    // The tick is stored under the tip's key in the box ini as true, even though the tip was
    // cancelled.
    EXPECT_EQ(app::readIni(ini, u"tipkey"), u"true"_s);
    // The main window is told the tip ended, with both parameters 1.
    EXPECT_NE(std::find_if(main.received.begin(), main.received.end(),
                           [](const auto &r) {
                               return r.msg == base::kMsgEndTopDialog && r.wParam == 1
                                   && r.lParam == 1;
                           }),
              main.received.end());

    main.received.clear();
    // With the key stored, the same check tip answers confirm at once.
    EXPECT_EQ(dlg::ShowTip(1, owner.hwnd(), {}, kWidth, kHeight, true, texts, 3, 0),
              base::kTipConfirm);
    ASSERT_TRUE(main.drain());
    EXPECT_TRUE(main.received.empty()); // no window was made
    // The answer without a window leaves the next tip free to show.
    const int next = showWhile([](dlg::CDlgTips *tip) { click(tip->GetDlgItem(base::kIdConfirm)); },
                               2, {}, false, {u"after"_s, {}, {}});
    EXPECT_EQ(next, base::kTipConfirm);
}

TEST_F(TipsTest, APlainTipTellsTheMainWindowAboutItsLife)
{
    platform::Hwnd tipHandle = 0;
    const int result = showWhile(
        [&](dlg::CDlgTips *tip) {
            tipHandle = tip->hwnd();
            click(tip->GetDlgItem(base::kIdConfirm));
        },
        2, {}, false, {u"Hello"_s, {}, {}});
    EXPECT_EQ(result, base::kTipConfirm);
    ASSERT_TRUE(main.drain());
    std::vector<platform::UINT> seen;
    for (const auto &r : main.received) {
        // Re-stack requests are left out, so only the order of the other messages is compared.
        if (r.msg != base::kMsgRestack)
            seen.push_back(r.msg);
    }
    // Upper window, tip list, stacking, then the close path and the end protocol.
    const std::vector<platform::UINT> expected {
        base::kMsgSetUpperWindow, base::kMsgAddTip,        base::kMsgStackAdd,
        base::kMsgRemoveTip,      base::kMsgRearmTabLimit, base::kMsgClearUpperWindow,
        base::kMsgStackRemove,    base::kMsgDelayedTimer};
    EXPECT_EQ(seen, expected);
    // The owner is enabled after the tip ends.
    EXPECT_TRUE(platform::windowOps::isEnabled(owner.hwnd()));
}

} // namespace
