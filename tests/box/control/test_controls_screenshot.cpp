// The controls on a real X server: a window with every button, tab and menu state, checked by
// region. With KORVATH_SCREENSHOT_DIR set, the window is saved there as controls.png.
#include "box/control/controlids.h"
#include "box/control/controlresources.h"
#include "box/control/custombitmapbutton.h"
#include "box/control/customtabbutton.h"
#include "box/control/menuh.h"
#include "tests/box/control/controltestsupport.h"
#include "tests/platform/msg/testwindow.h"

#include <QDir>
#include <QPainter>
#include <QPointer>
#include <QWindow>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using control_test::enter;
using control_test::mouse;
using testing_support::waitFor;

namespace {

class Board final : public QWidget
{
public:
    Board() { setFixedSize(640, 300); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.fillRect(rect(), QColor(28, 28, 35));
        p.fillRect(0, 0, width(), 30, QColor(43, 41, 48));
        p.fillRect(0, 110, width(), 80, QColor(50, 50, 50));
    }
};

int countNear(const QImage &image, const QRect &area, QColor colour, int tolerance)
{
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (std::abs(c.red() - colour.red()) <= tolerance
                && std::abs(c.green() - colour.green()) <= tolerance
                && std::abs(c.blue() - colour.blue()) <= tolerance)
                ++n;
        }
    return n;
}

TEST(ControlsOnScreen, StatesDrawTheirFrames)
{
    if (QGuiApplication::platformName() != u"xcb"_s)
        GTEST_SKIP() << "needs an X display";
    Board board;
    using control::CCustomBitmapButton;
    // Window buttons in normal, hover and pressed state; the close button at hover is red.
    const int ids[] = {293, 294, 295, 296};
    std::vector<std::unique_ptr<CCustomBitmapButton>> buttons;
    for (int row = 0; row < 3; ++row)
        for (int i = 0; i < 4; ++i) {
            auto b = std::make_unique<CCustomBitmapButton>(1000 + i, &board);
            control::SetupBitmapButton(*b, ids[i], 28, true, QString());
            b->move(10 + i * 30 + row * 130, 2);
            if (row == 1)
                enter(b.get(), {5, 5});
            if (row == 2)
                mouse(b.get(), QEvent::MouseButtonPress, {5, 5});
            buttons.push_back(std::move(b));
        }
    // Dialog buttons with their texts, and the caption close button.
    const int dialogIds[] = {304, 338, 342, 343};
    const QString texts[] = {u"Onayla"_s, u"İptal"_s, u"Onayla"_s, u"İptal"_s};
    for (int i = 0; i < 4; ++i) {
        auto b = std::make_unique<CCustomBitmapButton>(1002, &board);
        control::SetupBitmapButton(*b, dialogIds[i], 64, true, QString());
        b->setGeometry(20 + i * 70, 140, 60, 30);
        b->SetText(texts[i]);
        buttons.push_back(std::move(b));
    }
    auto close = std::make_unique<CCustomBitmapButton>(1000, &board);
    control::SetupBitmapButton(*close, 339, 11, true, QString());
    close->move(620, 9);
    // Tabs: home selected, a game tab with its close box under the cursor, a long title.
    std::vector<std::unique_ptr<control::CCustomTabButton>> tabs;
    const QString titles[]
        = {u"Ana Sayfa"_s, u"Oyun Sunucusu 12"_s, u"Çok uzun bir sekme başlığı burada biter"_s};
    for (int i = 0; i < 3; ++i) {
        auto t = std::make_unique<control::CCustomTabButton>(i + 1, titles[i], QString(), &board);
        t->SetStateBits(i == 0 ? control::kTabStateHome : 0x08);
        t->SetSelected(i == 0);
        t->SetIconImage(control::LoadPng(262));
        t->setGeometry(20 + i * 153, 50, 150, 31);
        tabs.push_back(std::move(t));
    }
    // A right-to-left tab: icon and close box change ends.
    auto rtlTab
        = std::make_unique<control::CCustomTabButton>(9, u"مرحبا بالعالم"_s, QString(), &board);
    rtlTab->setLayoutDirection(Qt::RightToLeft);
    rtlTab->SetStateBits(0x08);
    rtlTab->SetIconImage(control::LoadPng(262));
    rtlTab->setGeometry(20, 230, 150, 31);
    board.show();
    ASSERT_TRUE(
        waitFor([&] { return board.isVisible() && board.windowHandle()->isExposed(); }, 10000));
    // The tab drops its hover once the real cursor is elsewhere: put the cursor on the close box.
    const QPoint closeBox = tabs[1]->CloseBoxRect().center();
    QCursor::setPos(tabs[1]->mapToGlobal(closeBox));
    enter(tabs[1].get(), closeBox);
    waitFor([] { return false; }, 300);
    const QImage shot = board.grab().toImage();

    // The hovered window close button is red; its normal neighbour row is not.
    EXPECT_GT(countNear(shot, QRect(10 + 90 + 130, 2, 28, 23), QColor(200, 52, 44), 12), 200);
    EXPECT_EQ(countNear(shot, QRect(10 + 90, 2, 28, 23), QColor(200, 52, 44), 12), 0);
    // White text on the dialog buttons; the selected tab's accent line; a hovered close box.
    EXPECT_GT(countNear(shot, QRect(20, 140, 60, 30), QColor(255, 255, 255), 40), 15);
    EXPECT_GT(countNear(shot, QRect(22, 51, 140, 3), QColor(222, 104, 48), 20), 100);
    EXPECT_GT(countNear(shot, QRect(20 + 153 + 128, 57, 16, 16), QColor(242, 242, 242), 30), 6);

    // The settings menu, with the "new" badge and a row under the cursor.
    testing_support::RecordingWindow owner;
    QPointer<control::menu::CMenuH> menu = new control::menu::CMenuH;
    const int items[] = {1324, 1326, 1327, 1325, 1323};
    const QString itemTexts[] = {u"Resmi site adresi"_s, u"Boss Key(F9)"_s, u"Öneriler"_s,
                                 u"Güncelleme Ara"_s, u"Hakkında"_s};
    for (int i = 0; i < 5; ++i)
        menu->AddItem(items[i], QColor(75, 75, 75), QColor(59, 59, 59), QColor(59, 59, 59),
                      items[i] == 1325 ? 316 : 0, itemTexts[i]);
    const QPoint origin = board.mapToGlobal(QPoint(470, 100));
    menu->ShowMenu(owner.hwnd(), origin.x(), origin.y());
    ASSERT_TRUE(
        waitFor([&] { return menu->windowHandle() && menu->windowHandle()->isExposed(); }, 10000));
    QCursor::setPos(menu->mapToGlobal(QPoint(60, 40)));
    waitFor([] { return false; }, 300);
    const QImage menuShot = menu->grab().toImage();
    EXPECT_EQ(menuShot.size(), QSize(150, 5 * 25 + 2));
    EXPECT_EQ(menuShot.pixelColor(0, 0), QColor(107, 107, 107));
    EXPECT_EQ(menuShot.pixelColor(5, 5), QColor(75, 75, 75));
    EXPECT_GT(countNear(menuShot, QRect(0, 76, 23, 25), QColor(218, 50, 44), 20), 40);

    EXPECT_GT(countNear(shot, QRect(20 + 150 - 26, 237, 16, 16), QColor(222, 104, 48), 20), 10);
    EXPECT_GT(countNear(shot, QRect(20 + 6, 237, 16, 16), QColor(150, 150, 158), 30), 6);

    // The same menu right to left: the badge moves to the right end of its row.
    QPointer<control::menu::CMenuH> rtlMenu = new control::menu::CMenuH;
    rtlMenu->setLayoutDirection(Qt::RightToLeft);
    for (int i = 0; i < 5; ++i)
        rtlMenu->AddItem(items[i], QColor(75, 75, 75), QColor(59, 59, 59), QColor(59, 59, 59),
                         items[i] == 1325 ? 316 : 0, itemTexts[i]);
    rtlMenu->ShowMenu(owner.hwnd(), origin.x(), origin.y());
    ASSERT_TRUE(waitFor(
        [&] { return rtlMenu->windowHandle() && rtlMenu->windowHandle()->isExposed(); }, 10000));
    waitFor([] { return false; }, 300);
    const QImage rtlShot = rtlMenu->grab().toImage();
    EXPECT_TRUE(menu.isNull() || menu->IsClosing());
    EXPECT_GT(countNear(rtlShot, QRect(150 - 23, 76, 23, 25), QColor(218, 50, 44), 20), 40);
    EXPECT_EQ(countNear(rtlShot, QRect(0, 76, 23, 25), QColor(218, 50, 44), 20), 0);

    if (const QString dir = qEnvironmentVariable("KORVATH_SCREENSHOT_DIR"); !dir.isEmpty()) {
        QImage sheet(640, 300, QImage::Format_ARGB32);
        QPainter p(&sheet);
        p.drawImage(0, 0, shot);
        p.drawImage(470, 100, menuShot);
        p.drawImage(300, 160, rtlShot);
        p.end();
        sheet.save(QDir(dir).filePath(u"controls.png"_s));
    }
    rtlMenu->CloseMenu();
}

} // namespace
