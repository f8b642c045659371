// The fading tip: full opacity when shown, the window's own opacity going down with the fade, a
// show during the fade starting it again, the window hidden and the main window told at the end,
// and its place over the reference window.
#include "tests/box/dlg/dlgtestsupport.h"
#include "tests/platform/msg/testwindow.h"
#include "tests/support/printers.h"

#include "box/dlg/dlgids.h"
#include "box/dlg/dlgmsgtip.h"

#include "platform/msg/msg.h"

#include <QFontMetrics>

#include <gtest/gtest.h>

#include <algorithm>

using namespace Qt::StringLiterals;
using testing_support::RecordingWindow;
using testing_support::waitFor;

namespace {

class MsgTipTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        base::IDlgBase::SetMainWindow(main.hwnd());
        ASSERT_TRUE(tip.Create());
    }
    void TearDown() override { base::IDlgBase::SetMainWindow(0); }
    bool restackedAfterHide()
    {
        return std::any_of(main.received.begin(), main.received.end(),
                           [](const auto &r) { return r.msg == base::kMsgRestack; });
    }

    RecordingWindow main;
    // A short period: the fade of about 80 ticks takes well under a second.
    dlg::CDlgMsgTip tip {dlg::CDlgMsgTip::Look {0xFFC4FF5E, 24, 3}};
};

TEST_F(MsgTipTest, FadesWithTheWindowsOpacityAndStartsAgainWhenShownDuringTheFade)
{
    tip.Show(u"Ekran görüntüsü alındı"_s);
    EXPECT_TRUE(tip.isVisible());
    EXPECT_DOUBLE_EQ(tip.Opacity(), 255);
    EXPECT_DOUBLE_EQ(tip.windowOpacity(), 1.0);

    // Into the quick part of the fade, then shown again: full opacity once more.
    ASSERT_TRUE(waitFor([&] { return tip.Opacity() < 200; }, 10000));
    EXPECT_NEAR(tip.windowOpacity(), tip.Opacity() / 255, 0.01);
    tip.Show();
    EXPECT_DOUBLE_EQ(tip.Opacity(), 255);
    EXPECT_NEAR(tip.windowOpacity(), 1.0, 0.01);

    double last = tip.Opacity();
    bool neverRose = true;
    ASSERT_TRUE(waitFor(
        [&] {
            neverRose = neverRose && tip.Opacity() <= last;
            last = tip.Opacity();
            return !tip.isVisible();
        },
        10000));
    EXPECT_TRUE(neverRose);
    EXPECT_LT(tip.Opacity(), 10);
    EXPECT_TRUE(waitFor([&] { return restackedAfterHide(); }, 5000));
}

TEST_F(MsgTipTest, SitsOverItsReferenceWindowAndWidensForLongTexts)
{
    testing_support::TestDialog reference(820, 731);
    ASSERT_NE(reference.CreateModeless(0), 0);
    reference.setGeometry(100, 80, 820, 731);
    testing_support::TestDialog other(300, 200);
    ASSERT_NE(other.CreateModeless(0), 0);
    // The first reference counts; a later one is ignored.
    tip.SetReference(reference.hwnd());
    tip.SetReference(other.hwnd());
    tip.Show(u"%50 hızlandırıldı"_s);
    EXPECT_GE(tip.width(), 500);
    EXPECT_LE((tip.geometry().center() - reference.geometry().center()).manhattanLength(), 2);

    const QString longText(60, u'W');
    tip.Show(longText);
    const int textWidth = QFontMetrics(base::TahomaFont(24)).horizontalAdvance(longText);
    EXPECT_GE(tip.width(), int(textWidth * 1.3));
    EXPECT_LE((tip.geometry().center() - reference.geometry().center()).manhattanLength(), 2);
}

} // namespace
