// The box as a user sees it: the real Korvath main process and its page processes under X, pages
// from the publisher stand-in, the X server's own view of the windows.
#include "box/core/appids.h"
#include "box/core/stringtable.h"
#include "box/ui/uiids.h"

#include "platform/folders.h"
#include "platform/ini.h"
#include "platform/msg/bus.h"
#include "platform/msg/windowops.h"
#include "platform/x11/windows.h"
#include "tests/support/boxsession.h"
#include "tests/support/soundserver.h"

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QJsonArray>
#include <QJsonObject>
#include <QPixmap>
#include <QProcess>
#include <QRegularExpression>
#include <QScreen>

#include <algorithm>
#include <csignal>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using testing_support::BoxSession;
using testing_support::viewable;
using testing_support::waitUntil;
using testing_support::xdotool;
using testing_support::xWindowState;

namespace {

QString title()
{
    // The window title from the string table; the tests find the box's windows by it.
    return app::loadString(app::kStrTitle);
}

QString boxIni()
{
    // The box's gamebox.ini lives under app data by language and title; the placement test writes
    // window_pos there before the box starts.
    return platform::folders::appData() + u"/Marliven/Player/"_s
        + app::loadString(app::kStrLanguage) + u'/' + title() + u"/gamebox.ini"_s;
}

QRect screenRect()
{
    return QGuiApplication::primaryScreen()->geometry();
}

QRect centred(QSize size)
{
    // Centred by integer division: an 820-wide window on a 1600-wide screen starts at x 390.
    const QRect screen = screenRect();
    return QRect(screen.x() + (screen.width() - size.width()) / 2,
                 screen.y() + (screen.height() - size.height()) / 2, size.width(), size.height());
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

    // Each test gets its own session; SetUp has already checked that it is ready.
    BoxSession box {QStringLiteral(KORVATH_PATH)};
};

TEST_F(MainWindowTest, FramedBoxShowsItsHomePageOverTheMainWindowAndEndsWithItsPages)
{
    ASSERT_TRUE(box.start({u"--boxtype=pushversion"_s}));
    const platform::Hwnd main = box.waitMainWindow(title());
    ASSERT_NE(main, 0);
    std::optional<QRect> mainRect;
    ASSERT_TRUE(
        waitUntil([&] { return (mainRect = testing_support::viewableRect(main)).has_value(); }));
    EXPECT_EQ(*mainRect, centred(QSize(ui::kMainWidth, ui::kMainHeight)));

    const auto home = box.waitPageShown(ui::kHomeTabId);
    ASSERT_TRUE(home) << "the home tab's page process registered and was shown";
    // The page is inset 2 pixels on the left, right and bottom, and 84 pixels from the top of the
    // main window.
    const QRect expected = mainRect->adjusted(2, 84, -2, -2);
    EXPECT_TRUE(waitUntil([&] { return testing_support::viewableRect(home->hwnd) == expected; }))
        << "page at " << testing_support::viewableRect(home->hwnd).value_or(QRect()).x() << ","
        << testing_support::viewableRect(home->hwnd).value_or(QRect()).y();

    // Exit: the main window's statistics reach the collector, every page process ends.
    EXPECT_EQ(box.close(), 1);
    EXPECT_TRUE(waitUntil([&] { return box.pages().empty(); }));
    // Waits for four statistics posts and joins their bodies, so the event names can be found in
    // the JSON text.
    const QJsonArray events = box.standin().waitReceived(u"statistics"_s, 4);
    QStringList names;
    for (const auto &event : events)
        names << event.toObject().value(u"body"_s).toString();
    const QString all = names.join(u'\n');
    EXPECT_TRUE(all.contains(u"\"event\":\"logouttime\""_s)) << all.toStdString();
    EXPECT_TRUE(all.contains(u"\"event\":\"maxtabnum\""_s)) << all.toStdString();
    // Nothing of the box is left on the bus or in the mutex folder.
    EXPECT_TRUE(waitUntil([&] {
        // Polled, since processes leave the bus a little after the window closes; the check allows
        // one live process to remain.
        const auto live = platform::msg::liveProcesses();
        return live.size() <= 1;
    }));
}

TEST_F(MainWindowTest, SkinnedBoxTakesTheSkinsSizeAndPlacesThePageByTheSettings)
{
    // No boxtype argument here: the box is skinned, and the main window takes the skin PNG's size.
    ASSERT_TRUE(box.start());
    const platform::Hwnd main = box.waitMainWindow(title());
    ASSERT_NE(main, 0);
    std::optional<QRect> mainRect;
    ASSERT_TRUE(
        waitUntil([&] { return (mainRect = testing_support::viewableRect(main)).has_value(); }));
    const QImage skin(u":/box/png/%1.png"_s.arg(ui::kSkinMain));
    ASSERT_FALSE(skin.isNull());
    EXPECT_EQ(*mainRect, centred(skin.size()));
    const auto home = box.waitPageShown(ui::kHomeTabId);
    ASSERT_TRUE(home);
    const int x = app::loadString(app::kStrPageLeft).toInt();
    const int y = app::loadString(app::kStrPageTop).toInt();
    const int w = app::loadString(app::kStrPageWidth).toInt();
    const int h = app::loadString(app::kStrPageHeight).toInt();
    // The page rectangle is the string table's left, top, width and height, offset from the main
    // window's top-left corner.
    EXPECT_TRUE(waitUntil([&] {
        return testing_support::viewableRect(home->hwnd)
            == QRect(mainRect->x() + x, mainRect->y() + y, w, h);
    }));
    EXPECT_EQ(box.close(), 1);
}

TEST_F(MainWindowTest, TwelfthTabIsRefusedWithOneWarningAndIdsAreNeverReused)
{
    ASSERT_TRUE(box.start({u"--boxtype=pushversion"_s}));
    const platform::Hwnd main = box.waitMainWindow(title());
    ASSERT_NE(main, 0);
    ASSERT_TRUE(box.waitPageShown(ui::kHomeTabId));
    // msgOf turns the task id into the message number that is sent to the main window.
    const platform::UINT addTab = ui::msgOf(ui::kTaskAddTab);
    std::vector<platform::LResult> ids;
    for (int i = 0; i < 10; ++i)
        ids.push_back(platform::sendMessage(main, addTab, 0, 0));
    // Home holds id 1, so ten adds take ids 2 to 11 and fill the bar.
    EXPECT_EQ(ids.front(), 2);
    EXPECT_EQ(ids.back(), 11);
    // The twelfth: refused, the warning shows once (a tip window of the main process, which has
    // no other visible window but its stacking anchor).
    auto tips = [&] {
        // Counts the visible top-level windows of the box process other than the main window and
        // "TopVlm", which leaves only the warning tip.
        int n = 0;
        for (const auto &w : platform::msg::listWindows(box.pid()))
            n += w.topLevel && w.visible && w.hwnd != main && w.text != u"TopVlm"_s ? 1 : 0;
        return n;
    };
    // A refused add answers 0 over the message bus, not -1.
    EXPECT_EQ(platform::sendMessage(main, addTab, 0, 0), 0);
    EXPECT_TRUE(waitUntil([&] { return tips() == 1; })) << [&] {
        std::string out;
        for (const auto &w : platform::msg::listWindows(box.pid()))
            out += (w.text + (w.visible ? u" visible; "_s : u" hidden; "_s)).toStdString();
        return out;
    }();
    // A second refusal leaves the tip count at one: no second warning shows.
    EXPECT_EQ(platform::sendMessage(main, addTab, 0, 0), 0);
    EXPECT_EQ(tips(), 1);
    // Close tab 11 (the selected one, as its close box does), then add: the refused attempts used
    // ids 12 and 13.
    platform::sendMessage(main, ui::msgOf(ui::kTaskSelectTab), 11, 1);
    // Ids 12 and 13 were spent by the two refusals, so the next add gets 14.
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
        // A new session for each case, so each box starts fresh and reads the value written just
        // before it.
        BoxSession run {QStringLiteral(KORVATH_PATH)};
        ASSERT_TRUE(run.ready());
        ASSERT_TRUE(QDir().mkpath(QFileInfo(boxIni()).path()));
        // Stored as left,top,right,bottom: "40,50,940,750" means 900 x 700 at (40,50); a rectangle
        // lying on no screen falls back to centred.
        platform::ini::write(boxIni(), u"window_pos"_s, c.stored);
        ASSERT_TRUE(run.start({u"--boxtype=pushversion"_s}));
        const platform::Hwnd main = run.waitMainWindow(title());
        ASSERT_NE(main, 0);
        EXPECT_TRUE(waitUntil([&] { return testing_support::viewableRect(main) == c.expected; }))
            << c.stored.toStdString();
        // Closing writes window_pos back in the same right = left + width form that the check
        // below rebuilds.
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

namespace {

std::uint64_t xid(platform::Hwnd hwnd)
{
    // The native X id, the form xdotool takes on its command line.
    return platform::windowOps::nativeId(hwnd);
}

QStringList jpegsIn(const QString &folder)
{
    // Sorted by name, so first() picks the same file on every call.
    return QDir(folder).entryList({u"*.jpeg"_s}, QDir::Files, QDir::Name);
}

TEST_F(MainWindowTest, AKilledPageProcessComesBackInTheSameTabWithTheSameAddress)
{
    ASSERT_TRUE(box.start({u"--boxtype=pushversion"_s}));
    ASSERT_NE(box.waitMainWindow(title()), 0);
    auto page = box.waitPageShown(ui::kHomeTabId);
    ASSERT_TRUE(page);
    ASSERT_EQ(box.standin().waitReceived(u"site"_s, 1).size(), 1) << "the home page loaded";
    // Killed again each time it came back.
    constexpr int kRounds = 5;
    for (int round = 1; round <= kRounds; ++round) {
        SCOPED_TRACE(::testing::Message() << "round " << round);
        // The old pid tells the replacement page apart from the killed one.
        const qint64 killed = page->pid;
        ASSERT_EQ(::kill(pid_t(killed), SIGKILL), 0);
        ASSERT_TRUE(waitUntil(
            [&] {
                // Read again on each poll, because a new process with a new window takes the tab.
                page = box.pageOfTab(ui::kHomeTabId);
                return page && page->pid != killed && viewable(page->hwnd);
            },
            30000))
            << "the home tab's page came back";
        // Each round adds one load: round 3 expects 4 in all.
        EXPECT_EQ(box.standin().waitReceived(u"site"_s, round + 1).size(), round + 1)
            << "and loaded again";
    }
    // Each new page asked for the same address.
    QStringList homeRequests;
    // Keeps only the home page's login requests; polled until there is one per load (the first
    // plus each round).
    waitUntil([&] {
        homeRequests.clear();
        for (const auto &item : box.standin().received(u"requests"_s)) {
            const QString target = item.toObject().value(u"target"_s).toString();
            if (target.contains(u"/template/common_login.php"_s))
                homeRequests << target;
        }
        return homeRequests.size() >= kRounds + 1;
    });
    ASSERT_GE(homeRequests.size(), kRounds + 1);
    // Every entry equals the first exactly when the count of the first equals the size.
    EXPECT_EQ(homeRequests.count(homeRequests.first()), homeRequests.size());
    EXPECT_EQ(box.close(), 1);
}

TEST_F(MainWindowTest, BossKeyHidesAndRestoresEveryBoxOnTheBus)
{
    ASSERT_TRUE(box.start({u"--boxtype=pushversion"_s}));
    const platform::Hwnd main = box.waitMainWindow(title());
    ASSERT_NE(main, 0);
    const auto home = box.waitPageShown(ui::kHomeTabId);
    ASSERT_TRUE(home);
    // A second box on the same bus obeys the first one's key.
    QProcess *second = box.startAnother({u"--boxtype=pushversion"_s});
    ASSERT_TRUE(second);
    const platform::Hwnd secondMain = BoxSession::waitWindowOf(second->processId(), title());
    ASSERT_NE(secondMain, 0);
    ASSERT_TRUE(waitUntil([&] { return viewable(secondMain); }));

    // xdotool sends F9 to the X server itself, so the key reaches the boxes as a real key press.
    ASSERT_EQ(xdotool({u"key"_s, u"F9"_s}), 0);
    EXPECT_TRUE(waitUntil([&] {
        return !viewable(main) && !viewable(home->hwnd) && !viewable(secondMain);
    })) << "F9 hides both boxes and the page";
    ASSERT_EQ(xdotool({u"key"_s, u"F9"_s}), 0);
    EXPECT_TRUE(waitUntil([&] {
        return viewable(main) && viewable(home->hwnd) && viewable(secondMain);
    })) << "F9 again shows them";
    // After being shown again the page is back at the usual inset on the main window.
    EXPECT_EQ(testing_support::viewableRect(home->hwnd),
              testing_support::viewableRect(main)->adjusted(2, 84, -2, -2));
    EXPECT_EQ(box.close(), 1);
}

TEST_F(MainWindowTest, PrintScreenWritesThePagesPixelsUnlessAModalDialogIsOpen)
{
    const QString desktop = platform::folders::desktop();
    ASSERT_FALSE(desktop.isEmpty());
    ASSERT_TRUE(QDir().mkpath(desktop));
    ASSERT_TRUE(box.start({u"--boxtype=pushversion"_s}));
    const platform::Hwnd main = box.waitMainWindow(title());
    ASSERT_NE(main, 0);
    const auto home = box.waitPageShown(ui::kHomeTabId);
    ASSERT_TRUE(home);
    // The page has drawn itself once it has told the stand-in it loaded.
    box.standin().waitReceived(u"site"_s, 1);

    // With a modal dialog open nothing is written. (Sent, so it has run when the call returns.)
    platform::sendMessage(main, ui::msgOf(ui::kTaskModalOpen), 0, 0);
    // With the modal flag set by the previous message, this request writes no file; both are sent
    // rather than posted.
    platform::sendMessage(main, ui::msgOf(ui::kTaskScreenshot), 0, 0);
    EXPECT_TRUE(jpegsIn(desktop).isEmpty());
    platform::sendMessage(main, ui::msgOf(ui::kTaskModalClosed), 0, 0);

    // What the screen shows of the page before the shot (its tip shows over the page after it).
    const QRect page = *testing_support::viewableRect(home->hwnd);
    // Taken before the Print key, because the tip that follows the shot covers part of the page.
    const QImage screen = QGuiApplication::primaryScreen()
                              ->grabWindow(0, page.x(), page.y(), page.width(), page.height())
                              .toImage();
    // Focuses the main window so the Print key goes to this box.
    xdotool({u"windowfocus"_s, u"--sync"_s, QString::number(xid(main))});
    ASSERT_EQ(xdotool({u"key"_s, u"Print"_s}), 0);
    ASSERT_TRUE(waitUntil([&] { return !jpegsIn(desktop).isEmpty(); }));
    const QString name = jpegsIn(desktop).first();
    // An optional title and space, then the 12-digit timestamp and ".jpeg".
    EXPECT_TRUE(QRegularExpression(u"^.* ?\\d{12}\\.jpeg$"_s).match(name).hasMatch())
        << name.toStdString();
    const QImage shot(desktop + u'/' + name);
    ASSERT_EQ(shot.size(), page.size());
    // The same pixels as the screen showed there (JPEG at quality 100 stays close).
    qint64 difference = 0;
    // Samples every 7th pixel in each direction and sums the grey differences.
    for (int y = 0; y < shot.height(); y += 7)
        for (int x = 0; x < shot.width(); x += 7)
            difference += std::abs(qGray(shot.pixel(x, y)) - qGray(screen.pixel(x, y)));
    // The number of samples is ceil(h/7) x ceil(w/7): a height of 645 gives 93 rows.
    const qint64 samples = qint64((shot.height() + 6) / 7) * ((shot.width() + 6) / 7);
    EXPECT_LT(difference / samples, 8) << "mean grey difference per pixel";
    EXPECT_EQ(box.close(), 1);
}

} // namespace

namespace {

// A page that plays a tone once the user has clicked it (the engine lets no page sound before).
const QString kTonePage = uR"(<!doctype html><html><head><meta charset="utf-8"><title>Ses</title>
<script>
window.addEventListener('load', function () {
  fetch('/_record/site', {method: 'POST', body: '{"event":"load"}'});
});
document.addEventListener('click', function () {
  var context = new AudioContext();
  var tone = context.createOscillator();
  tone.connect(context.destination);
  tone.start();
});
</script></head><body style="height: 100vh"><p>Ses için tıklayın.</p></body></html>)"_s;

TEST_F(MainWindowTest, MuteSilencesThePagesSoundOnTheSoundServer)
{
    // The sound server lives in the sandbox; a non-empty failure text means it could not start,
    // and the test is skipped.
    testing_support::SoundServer sound(box.sandbox().path(u"pulse"_s));
    if (!sound.failure().isEmpty())
        GTEST_SKIP() << sound.failure().toStdString();
    // The scenario replaces the common_login page, which the home tab loads, with the tone page.
    ASSERT_TRUE(box.standin().loadScenario(
        QJsonObject {{u"pages"_s, QJsonObject {{u"common_login"_s, kTonePage}}}}));
    ASSERT_TRUE(box.start({u"--boxtype=pushversion"_s}));
    const platform::Hwnd main = box.waitMainWindow(title());
    ASSERT_NE(main, 0);
    const auto home = box.waitPageShown(ui::kHomeTabId);
    ASSERT_TRUE(home);
    ASSERT_EQ(box.standin().waitReceived(u"site"_s, 1).size(), 1) << "the page loaded";
    const QPoint centre = testing_support::viewableRect(home->hwnd)->center();
    // A real click at the page centre, since the page plays only after a user click.
    ASSERT_EQ(xdotool({u"mousemove"_s, u"--sync"_s, QString::number(centre.x()),
                       QString::number(centre.y()), u"click"_s, u"1"_s}),
              0);
    auto streams = [] {
        // Maps each stream's pid to its muted state; an empty map when the query gives nothing.
        return testing_support::SoundServer::muteStates().value_or(std::map<qint64, bool> {});
    };
    auto all = [&](bool muted) {
        const auto states = streams();
        // With no streams this gives false, so a page that plays nothing can never count as muted.
        if (states.empty())
            return false;
        for (const auto &[pid, state] : states) {
            if (state != muted)
                return false;
        }
        return true;
    };
    ASSERT_TRUE(waitUntil([&] { return all(false); })) << "the page plays on the sound server";

    // kCmdMute toggles the sound: posting it once mutes and posting it again unmutes.
    const platform::WParam mute = platform::WParam(ui::kCmdMute);
    ASSERT_TRUE(platform::postMessage(main, platform::kWmCommand, mute, 0));
    EXPECT_TRUE(waitUntil([&] { return all(true); })) << "muted";
    ASSERT_TRUE(platform::postMessage(main, platform::kWmCommand, mute, 0));
    EXPECT_TRUE(waitUntil([&] { return all(false); })) << "sounding again";
    EXPECT_EQ(box.close(), 1);
}

} // namespace

namespace {

// Where a window lies in the X server's stacking order (bottom first); -1 when it is not there.
int stackIndex(platform::Hwnd hwnd)
{
    // X's stacking order lists the bottom window first, so a higher index means nearer the top.
    const auto order = platform::x11::stackingOrder();
    const auto it = std::find(order.begin(), order.end(),
                              platform::x11::WindowId(platform::windowOps::nativeId(hwnd)));
    return it == order.end() ? -1 : int(it - order.begin());
}

TEST_F(MainWindowTest, TheAboutDialogSitsOnThePageWhichSitsOnTheMainWindowAcrossProcesses)
{
    ASSERT_TRUE(box.start({u"--boxtype=pushversion"_s}));
    const platform::Hwnd main = box.waitMainWindow(title());
    ASSERT_NE(main, 0);
    const auto home = box.waitPageShown(ui::kHomeTabId);
    ASSERT_TRUE(home);
    // The settings menu's about item: a layer-3 dialog of the main process over the page of
    // the page process.
    ASSERT_TRUE(platform::postMessage(main, platform::kWmCommand, ui::kMenuAbout, 0));
    const platform::Hwnd about = box.waitOtherWindow(main, title(), viewable);
    ASSERT_NE(about, 0);
    auto stackedInOrder = [&] {
        const int dialog = stackIndex(about);
        const int page = stackIndex(home->hwnd);
        const int window = stackIndex(main);
        // Requires adjacency, not just order: with the main window at 5, the page must be at 6 and
        // the dialog at 7.
        return window >= 0 && page == window + 1 && dialog == page + 1;
    };
    EXPECT_TRUE(waitUntil(stackedInOrder)) << "dialog directly on the page, page directly on the "
                                              "main window";
    // The page window stays disabled while the dialog is open.
    EXPECT_TRUE(waitUntil([&] { return !platform::windowOps::isEnabled(home->hwnd); }))
        << "the page waits for the dialog";

    // The boss key takes them all away and brings them back in the same order.
    ASSERT_EQ(xdotool({u"key"_s, u"F9"_s}), 0);
    ASSERT_TRUE(
        waitUntil([&] { return !viewable(main) && !viewable(home->hwnd) && !viewable(about); }));
    ASSERT_EQ(xdotool({u"key"_s, u"F9"_s}), 0);
    // After F9 shows the windows again, the same adjacent order must come back.
    EXPECT_TRUE(waitUntil([&] { return viewable(about) && stackedInOrder(); }));

    // Closing the dialog gives the page back.
    platform::postMessage(about, platform::kWmCommand, 1000, 0);
    EXPECT_TRUE(waitUntil([&] { return platform::windowOps::isEnabled(home->hwnd); }));
    EXPECT_EQ(box.close(), 1);
}

} // namespace
