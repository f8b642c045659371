// The custom controls driven by mouse, key and focus events, offscreen.
#include "box/control/controlids.h"
#include "box/control/controlresources.h"
#include "box/control/custombitmapbutton.h"
#include "box/control/customtabbutton.h"
#include "box/control/menuh.h"
#include "tests/box/control/controltestsupport.h"
#include "tests/platform/msg/testwindow.h"
#include "tests/support/printers.h"

#include <QDir>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QPainter>
#include <QPointer>
#include <QWindow>

#include <cmath>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using control_test::enter;
using control_test::leave;
using control_test::mouse;
using control_test::RecordingParent;
using testing_support::waitFor;

namespace {

// The control id the buttons report in the low word of their click command.
constexpr int kButtonId = 1002;

// Wait a moment for posted messages that must not come.
void settle()
{
    // The predicate never holds, so this only runs the event loop for 100 ms, and the result is
    // ignored.
    waitFor([] { return false; }, 100);
}

QImage stateImage(control::CCustomBitmapButton &b, const char *state)
{
    const QString s = QString::fromLatin1(state);
    // Each state starts from an enabled button the pointer has left, so states do not pile up
    // between grabs.
    leave(&b);
    b.setEnabled(true);
    if (s == u"hover"_s)
        enter(&b, {2, 2});
    if (s == u"pressed"_s)
        mouse(&b, QEvent::MouseButtonPress, {2, 2});
    if (s == u"disabled"_s)
        b.setEnabled(false);
    const QImage image = b.grab().toImage();
    // The pressed image is grabbed while the button is still held.
    if (s == u"pressed"_s) {
        // Release outside: no click, and the button is up again for the next state.
        mouse(&b, QEvent::MouseButtonRelease, {-50, -50});
    }
    return image;
}

TEST(CustomBitmapButton, StateImagesFollowTheFrameCount)
{
    struct Case
    {
        int imageId;
        int frameWidth;
        int frames;
        bool hoverDiffers;
    };
    // 316 cut at its full width holds one frame; 296 holds three (normal, hover, pushed).
    const Case cases[] = {{316, 21, 1, false}, {296, 28, 3, true}, {339, 11, 3, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.imageId);
        RecordingParent parent;
        control::CCustomBitmapButton button(kButtonId, &parent);
        ASSERT_TRUE(control::SetupBitmapButton(button, c.imageId, c.frameWidth, true, u"tip"_s));
        EXPECT_EQ(button.FrameCount(), c.frames);
        EXPECT_EQ(button.size(), QSize(c.frameWidth, control::LoadPng(c.imageId).height()));
        EXPECT_EQ(button.toolTip(), u"tip"_s);
        const QImage normal = stateImage(button, "normal");
        const QImage hover = stateImage(button, "hover");
        const QImage pressed = stateImage(button, "pressed");
        const QImage disabled = stateImage(button, "disabled");
        EXPECT_EQ(hover != normal, c.hoverDiffers);
        EXPECT_EQ(pressed != normal, c.hoverDiffers);
        // With three frames, hover and pressed show different frames; with one frame they are the
        // same picture.
        EXPECT_NE(pressed == hover, c.hoverDiffers);
        // No disabled frame is set up: a disabled button shows its normal frame.
        EXPECT_EQ(disabled, normal);
        // Changes of state alone never notify the parent.
        EXPECT_TRUE(parent.received.empty());
    }
}

// How far a 2x image is from a 1x one: each 2 x 2 block averaged against its 1x pixel, the
// absolute difference per channel (premultiplied, 0-255) averaged over the image.
double meanDifference(const QImage &one, const QImage &two)
{
    const QImage a = one.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const QImage b = two.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    // 255 is the largest possible channel difference, so a size mismatch or a null image fails any
    // threshold.
    if (b.size() != a.size() * 2 || a.isNull())
        return 255.0;
    double sum = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y);
            const QRgb block[] = {b.pixel(2 * x, 2 * y), b.pixel(2 * x + 1, 2 * y),
                                  b.pixel(2 * x, 2 * y + 1), b.pixel(2 * x + 1, 2 * y + 1)};
            // The four shifts pick each 8-bit channel of the 32-bit pixel. For example, a block
            // with alpha 255, 255, 0, 0 averages 127.5, which against a 1x alpha of 128 adds 0.5.
            for (const int shift : {0, 8, 16, 24}) {
                int total = 0;
                for (const QRgb q : block)
                    total += int(q >> shift & 0xFF);
                sum += std::abs(total / 4.0 - int(p >> shift & 0xFF));
            }
        }
    }
    // Dividing by channels times pixels gives the mean absolute difference per channel.
    return sum / (4.0 * a.width() * a.height());
}

TEST(ControlResources, EveryImageHasA2xDrawingOfTheSameLogicalSize)
{
    const QStringList names = QDir(u":/box/png"_s).entryList({u"*.png"_s});
    int images = 0;
    for (const QString &name : names) {
        if (name.contains(u'@'))
            continue;
        ++images;
        // chopped(4) removes .png, leaving the numeric id.
        const int id = name.chopped(4).toInt();
        SCOPED_TRACE(id);
        const QImage one = control::LoadPng(id, 1.0);
        const QImage two = control::LoadPng(id, 2.0);
        ASSERT_FALSE(one.isNull());
        EXPECT_EQ(one.devicePixelRatio(), 1.0);
        EXPECT_EQ(two.devicePixelRatio(), 2.0);
        EXPECT_EQ(control::LogicalSize(two), one.size());
        EXPECT_EQ(two.size(), one.size() * 2);
        // The same picture: a shape out of place or at the wrong scale is far from it.
        EXPECT_LT(meanDifference(one, two), 4.0);
    }
    EXPECT_GT(images, 0);
    EXPECT_EQ(names.size(), images * 2) << "every image has its @2x drawing";
    // An id with no image gives a null image at scale 2.0 as well.
    EXPECT_TRUE(control::LoadPng(99999, 2.0).isNull());
}

TEST(ControlResources, StripFramesAreCutAndDrawnInLogicalPixels)
{
    // 296: three 28 x 23 frames (normal, hover, pressed).
    const QImage one = control::LoadPng(296);
    const QImage two = control::LoadPng(296, 2.0);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        // The frame is in logical pixels, so on the 2x image frame 1 covers device columns 56 to
        // 111 and rows 0 to 45.
        const QRect frame(i * 28, 0, 28, 23);
        const QImage cut = control::LogicalCopy(two, frame);
        EXPECT_EQ(cut.devicePixelRatio(), 2.0);
        EXPECT_EQ(control::LogicalSize(cut), frame.size());
        // As for whole images, the cut must stay under 4.0 of 255 per channel from the 1x frame.
        EXPECT_LT(meanDifference(control::LogicalCopy(one, frame), cut), 4.0);
        // Drawn on a 2x surface the frame's device pixels land one to one.
        QImage drawn(frame.size() * 2, QImage::Format_ARGB32_Premultiplied);
        drawn.setDevicePixelRatio(2.0);
        drawn.fill(Qt::transparent);
        QPainter painter(&drawn);
        // DrawImagePart takes the same logical frame; drawn at (0, 0) on a 2x surface, it must
        // equal the cut pixel for pixel.
        control::DrawImagePart(painter, QPoint(0, 0), two, frame);
        painter.end();
        EXPECT_EQ(drawn, cut);
    }
}

TEST(CustomBitmapButton, MissingImageLeavesOnlyTheText)
{
    RecordingParent parent;
    control::CCustomBitmapButton button(kButtonId, &parent);
    button.resize(60, 30);
    // Setup fails and leaves no frames and the size that was set before.
    EXPECT_FALSE(control::SetupBitmapButton(button, 99999, 64, true, QString()));
    EXPECT_EQ(button.FrameCount(), 0);
    EXPECT_EQ(button.size(), QSize(60, 30));
    QImage blank(60, 30, QImage::Format_ARGB32_Premultiplied);
    blank.fill(Qt::black);
    // Both grabs are converted to the blank's format so the comparison sees only pixels; blank is
    // used for nothing else.
    const QImage before = button.grab().toImage().convertToFormat(blank.format());
    button.SetText(u"Onayla"_s);
    const QImage after = button.grab().toImage().convertToFormat(blank.format());
    EXPECT_NE(before, after);
}

TEST(CustomBitmapButton, ClickReachesTheParentOnlyWhenReleasedInside)
{
    RecordingParent parent;
    control::CCustomBitmapButton button(kButtonId, &parent);
    control::SetupBitmapButton(button, 304, 64, true, QString());
    button.resize(60, 30);
    // The button id sits in the low 16 bits and kBnClicked in the high 16, so the parent sees 1002
    // in the low word.
    const control::WParam clicked = kButtonId | (control::WParam(control::kBnClicked) << 16);

    // Press, release outside: nothing.
    mouse(&button, QEvent::MouseButtonPress, {10, 10});
    EXPECT_TRUE(button.IsPressed());
    // A move outside with the left button held drops the pressed state.
    mouse(&button, QEvent::MouseMove, {100, 10}, Qt::NoButton, Qt::LeftButton);
    EXPECT_FALSE(button.IsPressed());
    mouse(&button, QEvent::MouseButtonRelease, {100, 10});
    EXPECT_TRUE(parent.received.empty());

    // Press, wander off and back, release inside: one click.
    mouse(&button, QEvent::MouseButtonPress, {10, 10});
    mouse(&button, QEvent::MouseMove, {100, 10}, Qt::NoButton, Qt::LeftButton);
    mouse(&button, QEvent::MouseMove, {20, 10}, Qt::NoButton, Qt::LeftButton);
    mouse(&button, QEvent::MouseButtonRelease, {20, 10});
    // Moving back inside before the release still counts, and the release inside clicks once.
    ASSERT_EQ(parent.received.size(), 1u);
    EXPECT_EQ(parent.received[0].msg, control::kWmCommand);
    EXPECT_EQ(parent.received[0].wParam, clicked);
    EXPECT_FALSE(button.IsPressed());

    // The right button and a release without a press click nothing.
    mouse(&button, QEvent::MouseButtonPress, {10, 10}, Qt::RightButton);
    mouse(&button, QEvent::MouseButtonRelease, {10, 10}, Qt::RightButton);
    // A release with no press before it.
    mouse(&button, QEvent::MouseButtonRelease, {10, 10});
    EXPECT_EQ(parent.received.size(), 1u);

    // Space: pressed while down, a click on the release.
    QKeyEvent down(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, u" "_s);
    // The key events carry the space text as a keyboard would.
    QApplication::sendEvent(&button, &down);
    EXPECT_TRUE(button.IsPressed());
    QKeyEvent up(QEvent::KeyRelease, Qt::Key_Space, Qt::NoModifier, u" "_s);
    QApplication::sendEvent(&button, &up);
    EXPECT_FALSE(button.IsPressed());
    EXPECT_EQ(parent.received.size(), 2u);
}

struct TabFixture
{
    // The tab sits in bar at y 9, 150 by 31, and bar is shown so mouse events reach it.
    TabFixture(unsigned stateBits, bool closeHidden = false)
        : tab(7, u"Oyun"_s, QString(), &bar)
    {
        tab.SetOwner(owner.hwnd());
        tab.SetMainWindow(mainWindow.hwnd());
        tab.SetStateBits(stateBits);
        tab.SetCloseBoxHidden(closeHidden);
        tab.setGeometry(0, 9, 150, 31);
        bar.show();
    }
    // Posted requests that reached the owner so far.
    std::vector<testing_support::RecordingWindow::Received> requests()
    {
        settle();
        return owner.received;
    }
    // bar is declared first so that tab, its child, is destroyed before it; in the other order bar
    // would delete the tab and its member destructor would then run on it again.
    QWidget bar;
    testing_support::RecordingWindow owner;
    testing_support::RecordingWindow mainWindow;
    control::CCustomTabButton tab;
};

TEST(CustomTabButton, PressSelectsUnlessOnTheCloseBoxAndReleaseThereCloses)
{
    struct Case
    {
        const char *name;
        unsigned bits;
        bool closeHidden;
        bool onCloseBox;
        bool selects;
        bool closes;
    };
    const Case cases[] = {
        {"body of a game tab", 0x08, false, false, true, false},
        {"close box of a game tab", 0x08, false, true, false, true},
        {"home tab where a close box would be", control::kTabStateHome, false, true, true, false},
        {"hidden close box", 0x08, true, true, true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TabFixture f(c.bits, c.closeHidden);
        EXPECT_EQ(f.tab.HasCloseBox(), !(c.bits & control::kTabStateHome));
        // The close box of a 150 by 31 tab is 16 by 16, 22 from the right edge and centred down,
        // at (128, 7) with centre (135, 14).
        const QPoint at
            = c.onCloseBox ? QRect(150 - 22, (31 - 16) / 2, 16, 16).center() : QPoint(60, 15);
        enter(&f.tab, at);
        mouse(&f.tab, QEvent::MouseMove, at, Qt::NoButton);
        mouse(&f.tab, QEvent::MouseButtonPress, at);
        mouse(&f.tab, QEvent::MouseButtonRelease, at);
        // Every press first asks the main window for a delayed restack timer, whatever follows.
        ASSERT_TRUE(waitFor([&] { return !f.mainWindow.received.empty(); }, 5000));
        EXPECT_EQ(f.mainWindow.received[0].msg, control::kMsgDelayedTimer);
        EXPECT_EQ(f.mainWindow.received[0].wParam, control::kTabRestackDelayMs);
        EXPECT_EQ(f.mainWindow.received[0].lParam, control::kTimerRestack);

        std::vector<control::LParam> got;
        for (const auto &r : f.requests()) {
            EXPECT_EQ(r.msg, control::kMsgTabRequest);
            // Each request carries the tab number 7 in wParam and the action in lParam.
            EXPECT_EQ(r.wParam, 7);
            got.push_back(r.lParam);
        }
        std::vector<control::LParam> want;
        if (c.selects)
            want.push_back(control::kTabSelect);
        if (c.closes)
            want.push_back(control::kTabClose);
        EXPECT_EQ(got, want);
    }
}

TEST(CustomTabButton, CloseBoxPressDraggedOffDoesNotClose)
{
    TabFixture f(0x08);
    const QPoint box = f.tab.CloseBoxRect().center();
    enter(&f.tab, box);
    mouse(&f.tab, QEvent::MouseButtonPress, box);
    // Released over the body: the press was on the close box, so there is neither select nor
    // close.
    mouse(&f.tab, QEvent::MouseButtonRelease, {40, 15});
    EXPECT_TRUE(f.requests().empty());
}

TEST(CustomTabButton, RightToLeftMirrorsTheCloseBoxAndTitle)
{
    TabFixture f(0x08);
    EXPECT_EQ(f.tab.CloseBoxRect(), QRect(128, 7, 16, 16));
    // Left to right: the box has a 6-pixel right margin, and the title runs from 26 to the box, 5
    // pixels from top and bottom, 150 - 26 - 6 - 16 = 102 wide.
    EXPECT_EQ(f.tab.TitleRect(), QRect(26, 5, 150 - 26 - 6 - 16, 31 - 10));
    f.tab.setLayoutDirection(Qt::RightToLeft);
    // Right to left mirrors both: the box sits 6 from the left, and the 102-wide title ends 26
    // from the right edge, so it starts at 150 - 26 - 102 = 22.
    EXPECT_EQ(f.tab.CloseBoxRect(), QRect(6, 7, 16, 16));
    EXPECT_EQ(f.tab.TitleRect(), QRect(22, 5, 102, 21));
    // A click at (14, 15), inside the mirrored box, closes the tab.
    enter(&f.tab, {14, 15});
    mouse(&f.tab, QEvent::MouseButtonPress, {14, 15});
    mouse(&f.tab, QEvent::MouseButtonRelease, {14, 15});
    const auto got = f.requests();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].lParam, control::kTabClose);
}

QString textOfWidth(int pixels)
{
    const QFontMetrics metrics(control::TahomaFont(14));
    QString text;
    // Wide letters first, then narrow ones, fill the text to within one i of the limit without
    // passing it.
    while (metrics.horizontalAdvance(text + u"m"_s) <= pixels)
        text += u"m"_s;
    while (metrics.horizontalAdvance(text + u"i"_s) <= pixels)
        text += u"i"_s;
    return text;
}

TEST(MenuH, WidthFollowsTheWidestTextBetween148And300)
{
    struct Case
    {
        int textWidth; // 0: an empty text
        int menuWidth;
    };
    const QFontMetrics metrics(control::TahomaFont(14));
    // mid and justFits fall inside the range, giving text width plus 33; wide passes 267, and 267
    // + 33 = 300 is the cap.
    const QString mid = textOfWidth(200);
    const QString wide = textOfWidth(268) + u"mmmm"_s;
    const QString justFits = textOfWidth(267);
    const struct
    {
        QString text;
        int expected;
    } cases[] = {
        {QString(), 148},
        {u"Boss Key(F9)"_s, 148},
        {mid, metrics.horizontalAdvance(mid) + 33},
        {justFits, metrics.horizontalAdvance(justFits) + 33},
        {wide, 300},
    };
    ASSERT_GT(metrics.horizontalAdvance(wide), 267);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        // Created without a parent and deleted here.
        auto *menu = new control::menu::CMenuH;
        menu->AddItem(1324, QColor(75, 75, 75), QColor(59, 59, 59), QColor(59, 59, 59), 0,
                      u"Hakkında"_s);
        menu->AddItem(1323, QColor(75, 75, 75), QColor(59, 59, 59), QColor(59, 59, 59), 316,
                      c.text);
        // The width never drops below 148, the value an empty text gives.
        EXPECT_EQ(menu->MenuWidth(), std::max(c.expected, 148));
        delete menu;
    }
}

struct MenuFixture
{
    MenuFixture()
    {
        menu = new control::menu::CMenuH(true);
        for (int id : {1324, 1326, 1325, 1323})
            menu->AddItem(id, QColor(75, 75, 75), QColor(59, 59, 59), QColor(59, 59, 59),
                          id == 1325 ? 316 : 0, u"Öğe %1"_s.arg(id));
        menu->ShowMenu(owner.hwnd(), 100, 100);
        // The owner was asked which window the menu belongs to; the tests look at what follows.
        owner.received.clear();
    }
    // The menu deletes itself on close; the QPointer is then null, and deleting it does nothing.
    ~MenuFixture() { delete menu.data(); }
    testing_support::RecordingWindow owner;
    QPointer<control::menu::CMenuH> menu;
};

TEST(MenuH, ReleaseOnARowPostsItsCommandAndCloses)
{
    struct Case
    {
        QPoint at;
        long long command; // 0: none
    };
    // Rows are 25 high below a 1-pixel border: y 5 hits the first item, y 60 the third (1325, as
    // added) and y 99 the fourth. The command is the id plus 0x10000, so 1324 gives 66860.
    const Case cases[] = {
        {{40, 5}, 1324 + 0x10000},
        {{40, 60}, 1325 + 0x10000},
        {{147, 99}, 1323 + 0x10000},
        {{0, 30}, 0},   // left border column
        {{148, 30}, 0}, // right edge of the items
        {{40, -3}, 0},  // dragged above the menu
        {{40, 101}, 0}, // bottom border row, below the last item
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.at.x() * 1000 + c.at.y());
        MenuFixture f;
        ASSERT_EQ(control::menu::CMenuH::OpenMenu(), f.menu.data());
        // Four 25-pixel rows plus a 1-pixel border above and below make 102.
        EXPECT_EQ(f.menu->size(), QSize(150, 4 * 25 + 2));
        mouse(f.menu, QEvent::MouseButtonPress, c.at);
        mouse(f.menu, QEvent::MouseButtonRelease, c.at);
        // OpenMenu clears on the release itself, but the object is deleted later, so the test
        // waits for the pointer to go null and then settles to catch any late post.
        EXPECT_EQ(control::menu::CMenuH::OpenMenu(), nullptr);
        EXPECT_TRUE(waitFor([&] { return f.menu.isNull(); }, 5000));
        settle();
        if (c.command == 0) {
            EXPECT_TRUE(f.owner.received.empty());
        } else {
            ASSERT_EQ(f.owner.received.size(), 1u);
            EXPECT_EQ(f.owner.received[0].msg, control::kWmCommand);
            EXPECT_EQ(f.owner.received[0].wParam, c.command);
        }
    }
}

// A top-level widget that is also a window of the message layer.
class WidgetWindow final
    : public QWidget
    , public platform::MessageWindow
{
public:
    // Answers nothing; it only gives the menu a message-layer window to belong to.
    platform::LResult handleMessage(platform::UINT, platform::WParam, platform::LParam) override
    {
        return 0;
    }
};

// The menu belongs to the window its owner names for 2306 (task 1272), when there is one.
TEST(MenuH, TheMenuBelongsToTheWindowItsOwnerNames)
{
    WidgetWindow parent;
    parent.setGeometry(50, 50, 300, 200);
    parent.show();
    for (const platform::LResult answer :
         {platform::LResult(parent.hwnd()), platform::LResult(0)}) {
        testing_support::RecordingWindow owner;
        // The owner answers the menu-parent message with the parent's handle, then with 0.
        owner.answerMessage = control::kMsgMenuParent;
        owner.answer = answer;
        QPointer<control::menu::CMenuH> menu = new control::menu::CMenuH(true);
        menu->AddItem(1324, Qt::gray, Qt::darkGray, Qt::darkGray, 0, u"Resmi site adresi"_s);
        menu->ShowMenu(owner.hwnd(), 60, 60);
        ASSERT_FALSE(owner.received.empty());
        EXPECT_EQ(owner.received[0].msg, control::kMsgMenuParent);
        ASSERT_NE(menu->windowHandle(), nullptr);
        // A nonzero answer makes that window the menu's transient parent; 0 leaves it with none.
        EXPECT_EQ(menu->windowHandle()->transientParent(),
                  answer != 0 ? parent.windowHandle() : nullptr);
        delete menu.data();
    }
}

TEST(MenuH, RightButtonMenuIgnoresTheLeftButton)
{
    testing_support::RecordingWindow owner;
    QPointer<control::menu::CMenuH> menu = new control::menu::CMenuH(false);
    menu->AddItem(1324, Qt::gray, Qt::darkGray, Qt::darkGray, 0, u"Resmi site adresi"_s);
    menu->ShowMenu(owner.hwnd(), 0, 0);
    owner.received.clear();
    mouse(menu, QEvent::MouseButtonPress, {30, 10});
    // A menu built with false ignores the left button and stays open.
    mouse(menu, QEvent::MouseButtonRelease, {30, 10});
    EXPECT_EQ(control::menu::CMenuH::OpenMenu(), menu.data());
    mouse(menu, QEvent::MouseButtonPress, {30, 10}, Qt::RightButton);
    mouse(menu, QEvent::MouseButtonRelease, {30, 10}, Qt::RightButton);
    ASSERT_TRUE(waitFor([&] { return !owner.received.empty(); }, 5000));
    // The right-button release posts the row's command, and the menu then closes.
    EXPECT_EQ(owner.received[0].wParam, 1324 + 0x10000);
    EXPECT_TRUE(waitFor([&] { return menu.isNull(); }, 5000));
}

TEST(MenuH, LosingTheFocusClosesWithoutACommand)
{
    MenuFixture f;
    // The menu must have focus first, or activating another window would prove nothing.
    ASSERT_TRUE(waitFor([&] { return f.menu->isActiveWindow(); }, 5000));
    QWidget elsewhere;
    elsewhere.setGeometry(400, 400, 100, 100);
    elsewhere.show();
    // Losing activation closes the menu without posting a command.
    elsewhere.activateWindow();
    EXPECT_TRUE(waitFor([&] { return f.menu.isNull(); }, 5000));
    EXPECT_EQ(control::menu::CMenuH::OpenMenu(), nullptr);
    settle();
    EXPECT_TRUE(f.owner.received.empty());
}

TEST(MenuH, OneOpenMenuPerProcess)
{
    MenuFixture first;
    MenuFixture second;
    EXPECT_EQ(control::menu::CMenuH::OpenMenu(), second.menu.data());
    ASSERT_FALSE(first.menu.isNull());
    // The first menu is marked closing and hidden at once, though it is not yet deleted.
    EXPECT_TRUE(first.menu->IsClosing());
    EXPECT_FALSE(first.menu->isVisible());
    EXPECT_FALSE(second.menu->IsClosing());
}

} // namespace
