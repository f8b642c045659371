// Real pixels under Xvfb: a tip dialog and a framed dialog in both layouts. The checks compare
// regions of each screenshot with what should be drawn there.
#include "tests/box/dlg/dlgtestsupport.h"
#include "tests/platform/msg/testwindow.h"
#include "tests/support/printers.h"
#include "tests/support/sandbox.h"

#include "box/core/appcontext.h"
#include "box/dlg/dlgtips.h"
#include "box/dlg/resources.h"

#include <QApplication>
#include <QDir>
#include <QTimer>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using testing_support::RecordingWindow;
using testing_support::waitFor;

namespace {

// The widget as it renders on the display (the widget's own rendering, not a grab of the screen:
// tests running side by side on one X server may cover each other's windows).
QImage screenshot(QWidget *widget, const QString &name)
{
    QApplication::processEvents();
    QImage image = widget->grab().toImage();
    image = image.convertToFormat(QImage::Format_RGB32);
    // $KORVATH_SCREENSHOT_DIR keeps the pictures for a person to look at.
    const QString keep = qEnvironmentVariable("KORVATH_SCREENSHOT_DIR");
    if (!keep.isEmpty())
        image.save(QDir(keep).filePath(name));
    return image;
}

bool near(QColor a, QColor b, int tolerance = 8)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance
        && std::abs(a.blue() - b.blue()) <= tolerance;
}

// Pixels in rect at least as bright as level in every channel.
struct Bright
{
    int count = 0;
    int left = INT_MAX;
    int right = -1;
};

Bright brightPixels(const QImage &image, const QRect &rect, int level)
{
    Bright b;
    for (int y = rect.top(); y <= rect.bottom(); ++y) {
        for (int x = rect.left(); x <= rect.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.red() >= level && c.green() >= level && c.blue() >= level) {
                ++b.count;
                b.left = std::min(b.left, x);
                b.right = std::max(b.right, x);
            }
        }
    }
    return b;
}

QRect mirrored(const QRect &r, int width, bool rtl)
{
    return rtl ? QRect(width - r.x() - r.width(), r.y(), r.width(), r.height()) : r;
}

class ScreenTest : public ::testing::TestWithParam<bool>
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(sandbox.isValid());
        app::AppContext::instance().language().load(u"tr_tr"_s);
        owner.showWindow(platform::kSwShow);
        base::IDlgBase::SetMainWindow(main.hwnd());
        base::IDlgBase::SetRightToLeft(GetParam());
        QApplication::setLayoutDirection(GetParam() ? Qt::RightToLeft : Qt::LeftToRight);
    }
    void TearDown() override
    {
        base::IDlgBase::SetMainWindow(0);
        base::IDlgBase::SetRightToLeft(std::nullopt);
        QApplication::setLayoutDirection(Qt::LeftToRight);
    }
    QString suffix() const { return GetParam() ? u"rtl"_s : u"ltr"_s; }

    testing_support::Sandbox sandbox;
    RecordingWindow main;
    RecordingWindow owner;
};

TEST_P(ScreenTest, ATipShowsItsStripIconTitleMessageAndButtons)
{
    const bool rtl = GetParam();
    QImage shot;
    QTimer poll;
    int waited = 0;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        for (QWidget *w : QApplication::topLevelWidgets()) {
            auto *tip = dynamic_cast<dlg::CDlgTips *>(w);
            if (!tip || !tip->isVisible() || !tip->GetDlgItem(base::kIdCancel)->isVisible())
                continue;
            // A few frames after the layout, so the server has everything.
            if (++waited < 5)
                return;
            poll.stop();
            shot = screenshot(tip, u"korvath-tip-%1.png"_s.arg(suffix()));
            platform::postMessage(tip->hwnd(), base::kMsgCloseTip, 0, 0);
        }
    });
    poll.start(50);
    const QString message = u"Sekme sınırına ulaşıldı."_s;
    EXPECT_EQ(dlg::ShowTip(1, owner.hwnd(), {}, 312, 168, false, {message, {}, {}}, 3, 0),
              base::kTipCancel);
    ASSERT_FALSE(shot.isNull());
    const int w = shot.width();
    ASSERT_EQ(shot.size(), QSize(308, 164));

    // Caption strip: the artwork's middle slice across the caption.
    const QImage strip = base::LoadPngResource(base::kPngCaptionStrip);
    ASSERT_FALSE(strip.isNull());
    const QColor stripColour = strip.pixelColor(strip.width() / 2, strip.height() - 4);
    EXPECT_TRUE(near(shot.pixelColor(w / 2 + 20, strip.height() - 3), stripColour, 24))
        << "caption at the middle";
    // Body grey 50 where nothing else is drawn.
    EXPECT_TRUE(near(shot.pixelColor(mirrored(QRect(10, 150, 1, 1), w, rtl).topLeft()),
                     QColor(50, 50, 50)));
    // The state icon in its 30 x 30 box, mirrored in the right-to-left layout.
    const QRect icon = mirrored(QRect(22, 68, 30, 30), w, rtl);
    EXPECT_FALSE(near(shot.pixelColor(icon.center()), QColor(50, 50, 50), 4)) << "icon";
    // The title (LANGUAGE line 4) in light grey in the caption's first half.
    const QRect title = mirrored(QRect(16, 2, w / 2 - 16, 26), w, rtl);
    EXPECT_GT(brightPixels(shot, title, 225).count, 20) << "title";
    EXPECT_EQ(brightPixels(shot, mirrored(QRect(w / 2 + 10, 2, w / 2 - 40, 26), w, rtl), 225).count,
              0);
    // The message in white, starting at the reading side of its rectangle.
    const QRect text = mirrored(QRect(72, 30, w - 92, 164 - 72), w, rtl);
    const Bright written = brightPixels(shot, text, 235);
    EXPECT_GT(written.count, 50) << "message";
    if (rtl) {
        EXPECT_GT(written.right, text.right() - 10);
    } else {
        EXPECT_LT(written.left, text.left() + 10);
    }
    // Both buttons carry their white text over their image.
    for (int x : {160, 226}) {
        const QRect button = mirrored(QRect(x, 126, 60, 30), w, rtl);
        EXPECT_GT(brightPixels(shot, button, 235).count, 10) << "button at " << x;
        EXPECT_FALSE(
            near(shot.pixelColor(button.left() + 3, button.top() + 3), QColor(50, 50, 50), 4));
    }
}

TEST_P(ScreenTest, AFramedDialogShowsFrameTitleAndTheFailedPageText)
{
    const bool rtl = GetParam();
    testing_support::TestDialog dialog(440, 260, 246, base::kPngCaptionStrip);
    dialog.SetTitle(u"Onarım"_s);
    ASSERT_NE(dialog.CreateModeless(0), 0);
    dialog.show();
    platform::sendMessage(dialog.hwnd(), base::kMsgLoadEnd, 0, 0);
    ASSERT_TRUE(waitFor([&] { return dialog.GetDlgItem(1100)->isVisible(); }, 5000));
    waitFor([] { return false; }, 300);
    const QImage shot = screenshot(&dialog, u"korvath-framed-%1.png"_s.arg(suffix()));
    const int w = shot.width();
    const int h = shot.height();
    ASSERT_EQ(shot.size(), QSize(436, 256));

    // The two-colour frame (the rounded corners aside).
    EXPECT_TRUE(near(shot.pixelColor(0, h / 2), QColor(0, 0, 0), 2));
    EXPECT_TRUE(near(shot.pixelColor(1, h / 2), QColor(43, 41, 48), 2));
    EXPECT_TRUE(near(shot.pixelColor(w - 2, h / 2), QColor(43, 41, 48), 2));
    // The caption icon at its own size, then the title from x 32.
    const QImage icon = base::LoadPngResource(246);
    ASSERT_FALSE(icon.isNull());
    const int at = (30 - icon.height()) / 2;
    const QRect iconRect = mirrored(QRect(at, at, icon.width(), icon.height()), w, rtl);
    const QColor iconCentre = icon.pixelColor(icon.width() / 2, icon.height() / 2);
    const QColor shown = shot.pixelColor(rtl ? iconRect.right() - icon.width() / 2
                                             : iconRect.left() + icon.width() / 2,
                                         iconRect.top() + icon.height() / 2);
    if (iconCentre.alpha() == 255) {
        EXPECT_TRUE(near(shown, iconCentre, 24)) << "caption icon";
    }
    const QRect title = mirrored(QRect(32, 2, w / 2 - 32, 26), w, rtl);
    EXPECT_GT(brightPixels(shot, title, 225).count, 20) << "title";
    // LANGUAGE line 17 in grey 208 from the vertical middle, centred.
    const Bright busy = brightPixels(shot, QRect(2, h / 2, w - 4, h / 2 - 2), 200);
    EXPECT_GT(busy.count, 50) << "background text";
    EXPECT_NEAR((busy.left + busy.right) / 2, w / 2, 12);
}

TEST_P(ScreenTest, ACheckTipShowsItsBandsMessageLabelAndCheckBox)
{
    const bool rtl = GetParam();
    QImage shot;
    QTimer poll;
    int waited = 0;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        for (QWidget *w : QApplication::topLevelWidgets()) {
            auto *tip = dynamic_cast<dlg::CDlgTipsCheck *>(w);
            if (!tip || !tip->isVisible() || !tip->GetDlgItem(base::kIdCheck)->isVisible())
                continue;
            if (++waited < 5)
                return;
            poll.stop();
            shot = screenshot(tip, u"korvath-checktip-%1.png"_s.arg(suffix()));
            platform::postMessage(tip->hwnd(), base::kMsgCloseTip, 0, 0);
        }
    });
    poll.start(50);
    const dlg::TipTexts texts {u"Oyun güncellendi. Yeniden başlatmak ister misiniz?"_s,
                               u"Bir daha sorma"_s, u"checktipkey"_s};
    EXPECT_EQ(dlg::ShowTip(1, owner.hwnd(), {}, 390, 190, true, texts, 3, 1), base::kTipCancel);
    ASSERT_FALSE(shot.isNull());
    const int w = shot.width();
    ASSERT_EQ(shot.size(), QSize(386, 186));

    // Upper band grey 50, the two-line divider, the lower band grey 37.
    EXPECT_TRUE(near(shot.pixelColor(5, 40), QColor(50, 50, 50), 2));
    EXPECT_TRUE(near(shot.pixelColor(5, 115), QColor(59, 59, 59), 2));
    EXPECT_TRUE(near(shot.pixelColor(5, 116), QColor(32, 32, 32), 2));
    EXPECT_TRUE(near(shot.pixelColor(5, 175), QColor(37, 37, 37), 2));
    // The message in grey 178 in the upper band, the label beside the check box.
    EXPECT_GT(brightPixels(shot, QRect(40, 31, w - 80, 83), 170).count, 50) << "message";
    EXPECT_GT(brightPixels(shot, mirrored(QRect(43, 130, 257, 15), w, rtl), 170).count, 20)
        << "label";
    // Both buttons in their places.
    for (int x : {246, 313}) {
        const QRect button = mirrored(QRect(x, 121, 60, 30), w, rtl);
        EXPECT_GT(brightPixels(shot, button, 235).count, 10) << "button at " << x;
    }
}

INSTANTIATE_TEST_SUITE_P(Layouts, ScreenTest, ::testing::Values(false, true), [](const auto &info) {
    return info.param ? "RightToLeft" : "LeftToRight";
});

} // namespace
