// The box as a user sees it: the real Korvath main process and its page processes under X, pages
// from the publisher stand-in, the X server's own view of the windows.
#include "box/core/appids.h"
#include "box/core/stringtable.h"
#include "box/ui/uiids.h"

#include "platform/folders.h"
#include "platform/ini.h"
#include "platform/msg/bus.h"
#include "platform/msg/windowops.h"
#include "tests/support/boxsession.h"

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QJsonArray>
#include <QJsonObject>
#include <QScreen>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using testing_support::BoxSession;
using testing_support::waitUntil;
using testing_support::xWindowState;

namespace {

QString title()
{
    return app::loadString(app::kStrTitle);
}

QString boxIni()
{
    return platform::folders::appData() + u"/Marliven/Player/"_s
        + app::loadString(app::kStrLanguage) + u'/' + title() + u"/gamebox.ini"_s;
}

QRect screenRect()
{
    return QGuiApplication::primaryScreen()->geometry();
}

QRect centred(QSize size)
{
    const QRect screen = screenRect();
    return QRect(screen.x() + (screen.width() - size.width()) / 2,
                 screen.y() + (screen.height() - size.height()) / 2, size.width(), size.height());
}

std::optional<QRect> xRect(platform::Hwnd hwnd)
{
    const auto state = xWindowState(platform::windowOps::nativeId(hwnd));
    if (!state || !state->viewable)
        return std::nullopt;
    return state->rect;
}

class MainWindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            GTEST_SKIP() << "needs an X display (run under xvfb-run)";
        ASSERT_TRUE(box.ready());
    }

    BoxSession box {QStringLiteral(KORVATH_PATH)};
};

TEST_F(MainWindowTest, FramedBoxShowsItsHomePageOverTheMainWindowAndEndsWithItsPages)
{
    ASSERT_TRUE(box.start({u"--boxtype=pushversion"_s}));
    const platform::Hwnd main = box.waitMainWindow(title());
    ASSERT_NE(main, 0);
    std::optional<QRect> mainRect;
    ASSERT_TRUE(waitUntil([&] { return (mainRect = xRect(main)).has_value(); }));
    EXPECT_EQ(*mainRect, centred(QSize(ui::kMainWidth, ui::kMainHeight)));

    const auto home = box.waitPageShown(ui::kHomeTabId);
    ASSERT_TRUE(home) << "the home tab's page process registered and was shown";
    const QRect expected = mainRect->adjusted(2, 84, -2, -2);
    EXPECT_TRUE(waitUntil([&] { return xRect(home->hwnd) == expected; }))
        << "page at " << xRect(home->hwnd).value_or(QRect()).x() << ","
        << xRect(home->hwnd).value_or(QRect()).y();

    // Exit: the main window's statistics reach the collector, every page process ends.
    EXPECT_EQ(box.close(), 1);
    EXPECT_TRUE(waitUntil([&] { return box.pages().empty(); }));
    const QJsonArray events = box.standin().waitReceived(u"statistics"_s, 4);
    QStringList names;
    for (const auto &event : events)
        names << event.toObject().value(u"body"_s).toString();
    const QString all = names.join(u'\n');
    EXPECT_TRUE(all.contains(u"\"event\":\"logouttime\""_s)) << all.toStdString();
    EXPECT_TRUE(all.contains(u"\"event\":\"maxtabnum\""_s)) << all.toStdString();
    // Nothing of the box is left on the bus or in the mutex folder.
    EXPECT_TRUE(waitUntil([&] {
        const auto live = platform::msg::liveProcesses();
        return live.size() <= 1;
    }));
}

TEST_F(MainWindowTest, SkinnedBoxTakesTheSkinsSizeAndPlacesThePageByTheSettings)
{
    ASSERT_TRUE(box.start());
    const platform::Hwnd main = box.waitMainWindow(title());
    ASSERT_NE(main, 0);
    std::optional<QRect> mainRect;
    ASSERT_TRUE(waitUntil([&] { return (mainRect = xRect(main)).has_value(); }));
    const QImage skin(u":/box/png/%1.png"_s.arg(ui::kSkinMain));
    ASSERT_FALSE(skin.isNull());
    EXPECT_EQ(*mainRect, centred(skin.size()));
    const auto home = box.waitPageShown(ui::kHomeTabId);
    ASSERT_TRUE(home);
    const int x = app::loadString(app::kStrPageLeft).toInt();
    const int y = app::loadString(app::kStrPageTop).toInt();
    const int w = app::loadString(app::kStrPageWidth).toInt();
    const int h = app::loadString(app::kStrPageHeight).toInt();
    EXPECT_TRUE(waitUntil(
        [&] { return xRect(home->hwnd) == QRect(mainRect->x() + x, mainRect->y() + y, w, h); }));
    EXPECT_EQ(box.close(), 1);
}

TEST_F(MainWindowTest, TwelfthTabIsRefusedWithOneWarningAndIdsAreNeverReused)
{
    ASSERT_TRUE(box.start({u"--boxtype=pushversion"_s}));
    const platform::Hwnd main = box.waitMainWindow(title());
    ASSERT_NE(main, 0);
    ASSERT_TRUE(box.waitPageShown(ui::kHomeTabId));
    const platform::UINT addTab = ui::msgOf(ui::kTaskAddTab);
    std::vector<platform::LResult> ids;
    for (int i = 0; i < 10; ++i)
        ids.push_back(platform::sendMessage(main, addTab, 0, 0));
    EXPECT_EQ(ids.front(), 2);
    EXPECT_EQ(ids.back(), 11);
    // The twelfth: refused, the warning shows once (a tip window of the main process).
    auto tips = [&] {
        int n = 0;
        for (const auto &w : platform::msg::listWindows(box.pid()))
            n += w.topLevel && w.visible && w.hwnd != main ? 1 : 0;
        return n;
    };
    EXPECT_EQ(platform::sendMessage(main, addTab, 0, 0), 0);
    EXPECT_TRUE(waitUntil([&] { return tips() == 1; }));
    EXPECT_EQ(platform::sendMessage(main, addTab, 0, 0), 0);
    EXPECT_EQ(tips(), 1);
    // Close tab 11 (the selected one, as its close box does), then add: the refused attempts used
    // ids 12 and 13.
    platform::sendMessage(main, ui::msgOf(ui::kTaskSelectTab), 11, 1);
    EXPECT_EQ(platform::sendMessage(main, addTab, 0, 0), 14);
}

TEST_F(MainWindowTest, StoredWindowPositionIsUsedOrIgnored)
{
    const QSize size(ui::kMainWidth, ui::kMainHeight);
    const struct
    {
        QString stored;
        QRect expected;
    } cases[] = {
        {u"Min"_s, centred(size)},
        {u"40,50,940,750"_s, QRect(40, 50, 900, 700)},
        {u"0,0,90,600"_s, centred(size)},              // too narrow
        {u"-5000,-5000,-4000,-4200"_s, centred(size)}, // on no screen
    };
    for (const auto &c : cases) {
        BoxSession run {QStringLiteral(KORVATH_PATH)};
        ASSERT_TRUE(run.ready());
        ASSERT_TRUE(QDir().mkpath(QFileInfo(boxIni()).path()));
        platform::ini::write(boxIni(), u"window_pos"_s, c.stored);
        ASSERT_TRUE(run.start({u"--boxtype=pushversion"_s}));
        const platform::Hwnd main = run.waitMainWindow(title());
        ASSERT_NE(main, 0);
        EXPECT_TRUE(waitUntil([&] { return xRect(main) == c.expected; })) << c.stored.toStdString();
        EXPECT_EQ(run.close(), 1);
        // Saved again at exit, as the window stood.
        EXPECT_EQ(platform::ini::read(boxIni(), u"window_pos"_s),
                  QString::asprintf("%d,%d,%d,%d", c.expected.left(), c.expected.top(),
                                    c.expected.left() + c.expected.width(),
                                    c.expected.top() + c.expected.height()))
            << c.stored.toStdString();
    }
}

} // namespace
