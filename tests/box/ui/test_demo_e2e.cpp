// The demo as a person walks it: the real Korvath under X against the stand-in in demo mode, the
// demo site's own login form, server list and game cards, the game in a tab of its own, an
// alternate account beside it, the notice that follows the login, then mute, screenshot, boss key
// and close as the main window's buttons and keys do them.
#include "box/core/appids.h"
#include "box/core/stringtable.h"
#include "box/task/taskmessage.h"
#include "box/ui/uiids.h"

#include "platform/folders.h"
#include "platform/http.h"
#include "platform/msg/bus.h"
#include "platform/msg/msg.h"
#include "platform/msg/windowops.h"
#include "platform/x11/windows.h"
#include "tests/patcher/archives.h"
#include "tests/support/boxsession.h"
#include "tests/support/environment.h"
#include "tests/support/soundserver.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPixmap>
#include <QProcess>
#include <QRegularExpression>
#include <QScreen>
#include <QTemporaryDir>
#include <QUrlQuery>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

using namespace Qt::StringLiterals;
using testing_support::BoxSession;
using testing_support::waitUntil;
using testing_support::xdotool;
using testing_support::xWindowState;

namespace {

constexpr int kPageMs = 60000;
// The query of the test's own fetches of the site's pages, which served() leaves out.
const QString kOwnFetch = u"lg=tr&from=walk"_s;

// The process itself or the first of its ancestors in candidates; 0 when none is.
qint64 ancestorIn(qint64 pid, const std::vector<qint64> &candidates)
{
    for (int depth = 0; pid > 1 && depth < 16; ++depth) {
        if (std::find(candidates.begin(), candidates.end(), pid) != candidates.end())
            return pid;
        QFile stat(u"/proc/%1/stat"_s.arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            return 0;
        // "pid (name) state ppid ...": the name may hold blanks, so read after its ')'.
        const QByteArray text = stat.readAll();
        pid = text.mid(text.lastIndexOf(')') + 2).split(' ').value(1).toLongLong();
    }
    return 0;
}

// The windows, as the bus names them, for a failure's message.
std::string describe(const std::vector<platform::Hwnd> &windows)
{
    QStringList names;
    for (const platform::Hwnd hwnd : windows) {
        const qint64 pid = platform::processOfHandle(hwnd);
        for (const auto &w : platform::msg::listWindows(pid)) {
            if (w.hwnd == hwnd)
                names << u"\"%1\" of %2"_s.arg(w.text).arg(pid);
        }
    }
    return names.join(u", "_s).toStdString();
}

bool command(platform::Hwnd window, int id)
{
    return platform::postMessage(window, platform::kWmCommand, platform::WParam(id), 0);
}

// Whether the X server shows the window on the screen (the stacking anchor is mapped off it).
bool onScreen(platform::Hwnd hwnd)
{
    const auto rect = testing_support::viewableRect(hwnd);
    return rect && rect->intersects(QGuiApplication::primaryScreen()->geometry());
}

// The top-level windows of every box process on the bus that the screen shows, bottom first.
std::vector<platform::Hwnd> shownBoxWindows()
{
    std::vector<std::pair<int, platform::Hwnd>> shown;
    const auto order = platform::x11::stackingOrder();
    const qint64 self = QCoreApplication::applicationPid();
    for (const qint64 pid : platform::msg::liveProcesses()) {
        if (pid == self)
            continue;
        for (const auto &w : platform::msg::listWindows(pid)) {
            const auto id = platform::x11::WindowId(platform::windowOps::nativeId(w.hwnd));
            const auto at = std::find(order.begin(), order.end(), id);
            if (w.topLevel && id != 0 && at != order.end() && onScreen(w.hwnd))
                shown.emplace_back(int(at - order.begin()), w.hwnd);
        }
    }
    std::sort(shown.begin(), shown.end());
    std::vector<platform::Hwnd> out;
    for (const auto &[index, hwnd] : shown)
        out.push_back(hwnd);
    return out;
}

// What a person does on a page, added to the demo site's own page: the test acts through the
// page's form and buttons, so the page's production code does the rest.
QString withActions(const QString &page, const QString &script)
{
    const QString tail = u"<script>window.addEventListener('load', function () {\n"_s + script
        + u"\n});</script>\n</body>"_s;
    QString out = page;
    return out.replace(out.lastIndexOf(u"</body>"_s), 7, tail);
}

class DemoWalk : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            GTEST_SKIP() << "needs an X display (run under xvfb-run)";
        ASSERT_TRUE(box.ready());
    }
    QString sitePage(const QString &name)
    {
        return platform::http::downloadText(box.standin().baseUrl()
                                            + u"/client.game/1.1.0/template/"_s + name + u".php?"_s
                                            + kOwnFetch);
    }
    // The paths of the demo pages that reported they loaded, in order.
    QStringList loadedPages()
    {
        QStringList paths;
        for (const QJsonValue &item : box.standin().received(u"site"_s))
            paths << item[u"page"_s].toString();
        return paths;
    }
    bool waitLoaded(const QString &page)
    {
        return waitUntil([&] { return !loadedPages().filter(u'/' + page + u".php"_s).isEmpty(); },
                         kPageMs);
    }
    // The requests the stand-in served to the box whose path ends so.
    QJsonArray served(const QString &path)
    {
        QJsonArray found;
        for (const QJsonValue &item : box.standin().received(u"requests"_s)) {
            if (item[u"path"_s].toString().endsWith(path)
                && !item[u"target"_s].toString().endsWith(kOwnFetch))
                found.append(item);
        }
        return found;
    }

    // Loads the demo scenario with the person's actions on the login page (the form, filled in
    // and sent: the player's own account, or an alternate one in the add-account dialog), on the
    // main page (mainScript, once signed in) and on other pages of the site (by template name).
    bool actOnDemo(const QString &mainScript, const std::map<QString, QString> &others = {})
    {
        QJsonObject scenario
            = QJsonDocument::fromJson(
                  platform::http::downloadText(box.standin().baseUrl() + u"/_control/scenario"_s)
                      .toUtf8())
                  .object();
        const QString login = sitePage(u"common_login"_s);
        const QString main = sitePage(u"main"_s);
        if (!scenario[u"notices"_s][u"*"_s].isObject() || !login.contains(u"id=\"login-form\""_s)
            || !main.contains(u"data-game=\"korvath\""_s))
            return false;
        QJsonObject pages = scenario[u"pages"_s].toObject();
        pages[u"common_login"_s] = withActions(login, uR"(
  var form = document.getElementById('login-form');
  var alternate = new URLSearchParams(location.search).get('page') === 'account';
  form.username.value = alternate ? 'Kerem7' : 'Ayşe42';
  form.password.value = alternate ? 'yan şifre' : 'gizli şifre';
  form.requestSubmit();
)"_s);
        pages[u"main"_s] = withActions(main, uR"(
  if (!document.body.classList.contains('signed-in') || sessionStorage.getItem('played')) return;
  sessionStorage.setItem('played', '1');
)"_s + mainScript);
        for (const auto &[name, script] : others) {
            const QString page = sitePage(name);
            if (!page.contains(u"</body>"_s))
                return false;
            pages[name] = withActions(page, script);
        }
        scenario[u"pages"_s] = pages;
        return box.standin().loadScenario(scenario);
    }
    bool startBox()
    {
        return box.start({u"--boxtype=logingame"_s})
            && box.waitMainWindow(app::loadString(app::kStrTitle)) != 0;
    }
    platform::Hwnd mainWindow() { return box.waitMainWindow(app::loadString(app::kStrTitle)); }
    // Starts the box and waits until the form's login has led the home tab to the player's main
    // page; the player's token, empty when that did not happen.
    QString logIn()
    {
        if (!startBox() || !box.waitPageShown(ui::kHomeTabId) || !waitLoaded(u"main"_s))
            return {};
        const QJsonArray mains = served(u"/template/main.php"_s);
        if (mains.isEmpty())
            return {};
        const QUrlQuery query(QUrl(mains.last()[u"target"_s].toString()).query());
        return query.queryItemValue(u"name"_s, QUrl::FullyDecoded) == u"Ayşe42"_s
            ? query.queryItemValue(u"token"_s)
            : QString();
    }
    // The token of the game pages served so far, in order.
    QStringList gameTokens()
    {
        QStringList tokens;
        for (const QJsonValue &item : served(u"/template/game.php"_s))
            tokens
                << QUrlQuery(QUrl(item[u"target"_s].toString()).query()).queryItemValue(u"token"_s);
        return tokens;
    }
    // The notice pop-up: a top-level window of the main process besides the main window.
    platform::Hwnd noticePopup()
    {
        const platform::Hwnd main = mainWindow();
        for (const auto &w : platform::msg::listWindows(box.pid())) {
            if (w.topLevel && w.visible && w.hwnd != main && onScreen(w.hwnd))
                return w.hwnd;
        }
        return 0;
    }

    // The main window's screenshot command, with the page at pageRect; the JPEG it wrote on the
    // desktop (null when none came or it is not a whole named picture of the page).
    QImage screenshot(platform::Hwnd main, const QRect &pageRect)
    {
        const QString desktop = platform::folders::desktop();
        if (!QDir().mkpath(desktop))
            return {};
        const auto jpegs = [&] { return QDir(desktop).entryList({u"*.jpeg"_s}, QDir::Files); };
        const qsizetype had = jpegs().size();
        if (!command(main, ui::kCmdScreenshot) || !waitUntil([&] { return jpegs().size() > had; }))
            return {};
        const QString name = jpegs().last();
        const QImage shot(desktop + u'/' + name);
        EXPECT_TRUE(QRegularExpression(u"^.* ?\\d{12}\\.jpeg$"_s).match(name).hasMatch())
            << name.toStdString();
        EXPECT_EQ(shot.size(), pageRect.size());
        return shot.size() == pageRect.size() ? shot : QImage();
    }

    // The stand-in's folder: the client edition's archives (empty for the walk).
    QTemporaryDir root;
    BoxSession box {QStringLiteral(KORVATH_PATH),
                    {u"--demo"_s, u"--patch-ports"_s, u"2"_s, u"--root"_s, root.path()}};
};

TEST_F(DemoWalk, LoginMainPageGameTabAndNotice)
{
    // The demo scenario is what the stand-in started with; the person logs in through the
    // form and plays the first card once, as a click would.
    ASSERT_TRUE(
        actOnDemo(u"document.querySelector('.card .play[data-game=\"korvath\"]').click();"_s));
    ASSERT_TRUE(startBox());
    ASSERT_TRUE(box.waitPageShown(1));

    // The form's login reached the box, whose answer led the home tab to the player's page.
    ASSERT_TRUE(waitLoaded(u"main"_s)) << loadedPages().join(u' ').toStdString();
    bool signedIn = false;
    for (const QJsonValue &item : box.standin().received(u"site"_s))
        signedIn
            |= item[u"page"_s].toString().endsWith(u"/main.php"_s) && item[u"signedIn"_s].toBool();
    EXPECT_TRUE(signedIn);
    const QJsonArray mains = served(u"/template/main.php"_s);
    ASSERT_FALSE(mains.isEmpty());
    const QUrlQuery mainQuery(QUrl(mains.last()[u"target"_s].toString()).query());
    EXPECT_EQ(mainQuery.queryItemValue(u"name"_s, QUrl::FullyDecoded), u"Ayşe42"_s);
    EXPECT_TRUE(mainQuery.queryItemValue(u"token"_s).startsWith(u"demo"_s));

    // The card opened the game in a tab of its own, behind the home tab: a second page process,
    // which loaded the game page with the player's token. The player selects the tab and sees it.
    ASSERT_TRUE(waitLoaded(u"game"_s)) << loadedPages().join(u' ').toStdString();
    EXPECT_TRUE(waitUntil([&] { return box.pages().size() == 2; }, kPageMs));
    ASSERT_TRUE(box.pageOfTab(1) && box.pageOfTab(2));
    EXPECT_NE(box.pageOfTab(2)->pid, box.pageOfTab(1)->pid);
    const platform::Hwnd main = mainWindow();
    ASSERT_TRUE(platform::postMessage(main, base::taskMessage(ui::kTaskSelectTab), 2, 0));
    const auto tab = box.waitPageShown(2);
    ASSERT_TRUE(tab);
    const auto shown = testing_support::xWindowState(platform::windowOps::nativeId(tab->hwnd));
    EXPECT_TRUE(shown && shown->viewable) << "the game tab shows";
    const QJsonArray games = served(u"/template/game.php"_s);
    ASSERT_FALSE(games.isEmpty());
    EXPECT_TRUE(games.first()[u"target"_s].toString().contains(
        u"token="_s + mainQuery.queryItemValue(u"token"_s)));

    // The login asked the player service for the player's notice, which the demo has for all.
    ASSERT_TRUE(waitUntil([&] { return !served(u"/api/player.php"_s).isEmpty(); }, kPageMs));
    const QUrlQuery player(
        QUrl(served(u"/api/player.php"_s).first()[u"target"_s].toString()).query());
    EXPECT_FALSE(player.queryItemValue(u"uid"_s).isEmpty());
    // The notice pop-up shows the demo's notice page.
    ASSERT_TRUE(waitLoaded(u"push_message"_s)) << loadedPages().join(u' ').toStdString();
    EXPECT_TRUE(waitUntil([&] { return noticePopup() != 0; }));

    EXPECT_NE(box.close(), -1) << "the box ended when its window was closed";
}

// The player's panel opens the server list over the home page; the player looks at it and picks
// a server, and the game on that server loads in the home tab with the player's token.
TEST_F(DemoWalk, ServerListOpensTheChosenServersGameInTheHomeTab)
{
    // The list waits for the person's choice (the test's "choose" record) before its click.
    ASSERT_TRUE(
        actOnDemo(u"document.getElementById('choose-server').click();"_s, {{u"serverlist"_s, uR"(
  var row = Array.prototype.filter.call(document.querySelectorAll('.server'), function (node) {
    return node.textContent.indexOf('Orion-7') >= 0;
  })[0];
  var wait = setInterval(function () {
    fetch('/_control/received?kind=choose').then(function (answer) { return answer.json(); })
      .then(function (items) {
        if (items.length && wait) { clearInterval(wait); wait = 0; row.click(); }
      });
  }, 200);
)"_s}}));
    const QString token = logIn();
    ASSERT_FALSE(token.isEmpty()) << loadedPages().join(u' ').toStdString();
    const auto home = box.pageOfTab(ui::kHomeTabId);
    ASSERT_TRUE(home);

    // The list is a dialog of the home tab's process, shown above the page.
    ASSERT_TRUE(waitLoaded(u"serverlist"_s)) << loadedPages().join(u' ').toStdString();
    const QJsonArray lists = served(u"/template/serverlist.php"_s);
    ASSERT_EQ(lists.size(), 1);
    const QUrlQuery listQuery(QUrl(lists.first()[u"target"_s].toString()).query());
    EXPECT_EQ(listQuery.queryItemValue(u"token"_s), token);
    EXPECT_EQ(listQuery.queryItemValue(u"gameid"_s), u"krvxtr"_s);
    platform::Hwnd dialog = 0;
    ASSERT_TRUE(waitUntil([&] {
        for (const auto &w : platform::msg::listWindows(home->pid)) {
            if (w.topLevel && w.hwnd != home->hwnd && onScreen(w.hwnd))
                dialog = w.hwnd;
        }
        return dialog != 0;
    }));
    const std::vector<platform::Hwnd> shown = shownBoxWindows();
    const auto above = [&](platform::Hwnd upper, platform::Hwnd lower) {
        const auto u = std::find(shown.begin(), shown.end(), upper);
        const auto l = std::find(shown.begin(), shown.end(), lower);
        return u != shown.end() && l != shown.end() && u > l;
    };
    EXPECT_TRUE(above(dialog, home->hwnd) && above(home->hwnd, mainWindow()))
        << "the list over the page over the main window";

    // The choice closes the list and loads server 7's game in the home tab.
    ASSERT_TRUE(box.standin().record(u"choose"_s));
    EXPECT_TRUE(waitUntil([&] { return !onScreen(dialog); }, kPageMs)) << "the list closed";
    ASSERT_TRUE(waitLoaded(u"game"_s)) << loadedPages().join(u' ').toStdString();
    const QJsonArray games = served(u"/template/game.php"_s);
    ASSERT_EQ(games.size(), 1);
    const QUrlQuery game(QUrl(games.first()[u"target"_s].toString()).query());
    EXPECT_EQ(game.queryItemValue(u"server"_s), u"7"_s);
    EXPECT_EQ(game.queryItemValue(u"token"_s), token);
    EXPECT_FALSE(box.pageOfTab(2)) << "no tab of its own";
    EXPECT_TRUE(onScreen(home->hwnd));
}

// The game in a tab, an alternate account's game in another beside it; then the main window's
// buttons and keys over all of them: mute silences every page's sound on the sound server, the
// screenshot writes what the page shows to the desktop, the boss key hides every window of the box
// and shows them again as they were stacked, and closing ends every process of the box.
TEST_F(DemoWalk, AlternateAccountBesideTheGameThenMuteScreenshotBossKeyAndClose)
{
    testing_support::SoundServer sound(box.sandbox().path(u"pulse"_s));
    if (!sound.failure().isEmpty())
        GTEST_SKIP() << sound.failure().toStdString();
    // Each game page tells where its playing field lies, so the player can click into it.
    ASSERT_TRUE(
        actOnDemo(u"document.querySelector('.card .play[data-game=\"korvath\"]').click();"_s,
                  {{u"game"_s, uR"(
  function tell() {
    var field = document.getElementById('field').getBoundingClientRect();
    fetch('/_record/field', {method: 'POST', body: JSON.stringify({
      token: new URLSearchParams(location.search).get('token'),
      visible: document.visibilityState === 'visible',
      x: Math.round(field.left + field.width / 2), y: Math.round(field.top + field.height / 2)})});
  }
  tell();
  document.addEventListener('visibilitychange', tell);
)"_s}}));
    const QString token = logIn();
    ASSERT_FALSE(token.isEmpty()) << loadedPages().join(u' ').toStdString();
    const platform::Hwnd main = mainWindow();
    ASSERT_NE(main, 0);
    ASSERT_TRUE(waitUntil([&] { return noticePopup() != 0; }, kPageMs)) << "the notice shows";
    ASSERT_TRUE(waitUntil([&] { return gameTokens().size() == 1; }, kPageMs));
    EXPECT_EQ(gameTokens().first(), token);

    // The multi-open button: with no alternate account kept, the box asks for one in the
    // add-account dialog (the login page), whose login opens a tab of its own for it; the tab
    // loads the game with the alternate account's token.
    ASSERT_TRUE(waitUntil([&] { return box.pageOfTab(2).has_value(); }, kPageMs));
    ASSERT_TRUE(command(main, ui::kCmdMultiOpen));
    ASSERT_TRUE(waitUntil([&] { return gameTokens().size() == 2; }, kPageMs))
        << loadedPages().join(u' ').toStdString();
    const QString alternate = gameTokens().last();
    EXPECT_FALSE(alternate.isEmpty());
    EXPECT_NE(alternate, token);
    bool askedForAccount = false;
    for (const QJsonValue &item : served(u"/template/common_login.php"_s))
        askedForAccount |= item[u"target"_s].toString().contains(u"page=account"_s);
    EXPECT_TRUE(askedForAccount) << "the add-account dialog showed the login page";
    ASSERT_TRUE(waitUntil([&] { return box.pageOfTab(3).has_value(); }, kPageMs));
    const auto home = box.pageOfTab(ui::kHomeTabId);
    const auto game = box.pageOfTab(2);
    const auto second = box.pageOfTab(3);
    ASSERT_TRUE(home && game && second);
    EXPECT_NE(second->pid, game->pid);
    EXPECT_NE(second->pid, home->pid);
    EXPECT_NE(testing_support::switchOf(second->pid, u"--CEFCOOKIEPATH"_s),
              testing_support::switchOf(home->pid, u"--CEFCOOKIEPATH"_s))
        << "the alternate account keeps its cookies apart";

    // The player clicks into each game, which answers with sound.
    const auto play = [&](int tab, const QString &player) {
        if (!platform::postMessage(main, base::taskMessage(ui::kTaskSelectTab), tab, 0))
            return false;
        const auto page = box.waitPageShown(tab);
        QJsonObject field;
        const bool told = waitUntil(
            [&] {
                for (const QJsonValue &item : box.standin().received(u"field"_s)) {
                    if (item[u"token"_s].toString() == player && item[u"visible"_s].toBool())
                        field = item.toObject();
                }
                return !field.isEmpty();
            },
            kPageMs);
        if (!page || !told || !onScreen(page->hwnd))
            return false;
        const QPoint at = testing_support::viewableRect(page->hwnd)->topLeft()
            + QPoint(field[u"x"_s].toInt(), field[u"y"_s].toInt());
        const qsizetype started = box.standin().received(u"game"_s).size();
        return xdotool({u"mousemove"_s, u"--sync"_s, QString::number(at.x()),
                        QString::number(at.y()), u"click"_s, u"1"_s})
            == 0
            && box.standin().waitReceived(u"game"_s, int(started) + 1, kPageMs).size() > started;
    };
    ASSERT_TRUE(play(2, token)) << "the game started";
    ASSERT_TRUE(play(3, alternate)) << "the alternate account's game started";
    const auto streams = [] {
        return testing_support::SoundServer::muteStates().value_or(std::map<qint64, bool> {});
    };
    // A page's sound plays from a helper process its engine started, so a stream belongs to the
    // page process it descends from.
    const std::vector<qint64> players {game->pid, second->pid};
    const auto all = [&](bool muted) {
        const auto states = streams();
        for (const qint64 player : players) {
            if (std::none_of(states.begin(), states.end(), [&](const auto &state) {
                    return ancestorIn(state.first, {player}) == player;
                }))
                return false;
        }
        return std::all_of(states.begin(), states.end(),
                           [&](const auto &state) { return state.second == muted; });
    };
    const auto described = [&] {
        QString text = u"games %1 and %2; streams (of):"_s.arg(game->pid).arg(second->pid);
        for (const auto &[pid, muted] : streams())
            text += u" %1 of %2%3"_s.arg(pid)
                        .arg(ancestorIn(pid, {game->pid, second->pid, home->pid, box.pid()}))
                        .arg(muted ? u" (muted)"_s : QString());
        return text.toStdString();
    };
    ASSERT_TRUE(waitUntil([&] { return all(false); }))
        << "both games sound on the sound server: " << described();
    ASSERT_TRUE(command(main, ui::kCmdMute));
    EXPECT_TRUE(waitUntil([&] { return all(true); })) << "muted: " << described();

    // The screenshot of the home page: a JPEG on the desktop, the page's size, named by its tab.
    ASSERT_TRUE(platform::postMessage(main, base::taskMessage(ui::kTaskSelectTab), 1, 0));
    ASSERT_TRUE(box.waitPageShown(ui::kHomeTabId));
    ASSERT_TRUE(waitUntil([&] { return !onScreen(second->hwnd); }));
    const std::vector<platform::Hwnd> beforeShot = shownBoxWindows();
    const QImage shot = screenshot(main, *testing_support::viewableRect(home->hwnd));
    EXPECT_FALSE(shot.isNull());
    // The shot's tip goes by itself.
    ASSERT_TRUE(waitUntil([&] { return shownBoxWindows() == beforeShot; }, kPageMs));

    // The boss key: F9 hides the windows of the box, the menu item shows them again as they were
    // stacked. The notice pop-up is not stacked with the main window, so it is left as it is.
    const platform::Hwnd notice = noticePopup();
    const std::vector<platform::Hwnd> before = shownBoxWindows();
    ASSERT_GE(before.size(), 3u) << "the main window, the page and the notice";
    const auto hidden = [&] {
        const auto shown = shownBoxWindows();
        return std::all_of(shown.begin(), shown.end(),
                           [&](platform::Hwnd w) { return w == notice; });
    };
    ASSERT_EQ(xdotool({u"key"_s, u"F9"_s}), 0);
    EXPECT_TRUE(waitUntil(hidden)) << "all hidden, but: " << describe(shownBoxWindows());
    ASSERT_TRUE(command(main, ui::kMenuBossKey));
    EXPECT_TRUE(waitUntil([&] { return shownBoxWindows() == before; }))
        << "shown again in the same order: " << describe(before) << "; now "
        << describe(shownBoxWindows());

    // The close button ends the box and every process it started.
    ASSERT_TRUE(command(main, ui::kCmdClose));
    EXPECT_TRUE(box.process().waitForFinished(30000)) << "the box ended";
    // The bus is the sandbox's own: any process on it but this one would be the box's.
    const qint64 self = QCoreApplication::applicationPid();
    EXPECT_TRUE(waitUntil([&] {
        const auto live = platform::msg::liveProcesses();
        return std::all_of(live.begin(), live.end(), [&](qint64 pid) { return pid == self; });
    })) << "no process of the box left on the bus";
    EXPECT_TRUE(shownBoxWindows().empty());
}

// What the screenshot holds is what the screen shows of the signed-in main page (the command
// once raised the main window over the page, and the shot showed the main window).
TEST_F(DemoWalk, ScreenshotHoldsThePixelsTheScreenShows)
{
    ASSERT_TRUE(actOnDemo(QString()));
    ASSERT_FALSE(logIn().isEmpty()) << loadedPages().join(u' ').toStdString();
    const auto home = box.waitPageShown(ui::kHomeTabId);
    ASSERT_TRUE(home);
    const QRect page = *testing_support::viewableRect(home->hwnd);
    const auto grab = [&page] {
        return QGuiApplication::primaryScreen()
            ->grabWindow(0, page.x(), page.y(), page.width(), page.height())
            .toImage();
    };
    // The page has settled when the screen shows the same twice in a row.
    QImage screen = grab();
    ASSERT_TRUE(waitUntil([&] {
        const QImage again = grab();
        const bool same = again == screen;
        screen = again;
        return same;
    }));
    const QImage shot = screenshot(mainWindow(), page);
    ASSERT_FALSE(shot.isNull());
    // JPEG at quality 100 stays close to the screen's pixels.
    qint64 difference = 0;
    qint64 samples = 0;
    for (int y = 0; y < shot.height(); y += 7) {
        for (int x = 0; x < shot.width(); x += 7, ++samples)
            difference += std::abs(qGray(shot.pixel(x, y)) - qGray(screen.pixel(x, y)));
    }
    // Usually 0; a page transition the two looks missed on a loaded machine came to 8. A shot of
    // another window differs by far more.
    EXPECT_LT(difference / samples, 16) << "mean grey difference per pixel";
}

// The client edition's card: the box starts the real Patcher, which takes its start from the
// demo's patch page, downloads the game's 7z archive from a patch host, unpacks it and starts the
// game's program (the gameclient stand-in).
TEST_F(DemoWalk, ClientEditionCardUpdatesAndStartsTheClient)
{
    ASSERT_TRUE(root.isValid());
    const QString game = box.sandbox().path(u"client"_s);
    ASSERT_TRUE(testing_support::makeGameFolder(game, QStringLiteral(GAMECLIENT_PATH)));
    ASSERT_TRUE(QDir().mkpath(root.path() + u"/archives/1.0.5"_s));
    ASSERT_TRUE(testing_support::makeArchive(root.path() + u"/archives/1.0.5/PDNX.7z"_s, game));
    const QString programs = box.makeProgramFolder(QStringLiteral(PATCHER_PATH));
    ASSERT_FALSE(programs.isEmpty());
    const QString started = box.sandbox().path(u"client-started.json"_s);
    EnvironmentVariable programDir("KORVATH_PROGRAM_DIR", programs);
    EnvironmentVariable record("KORVATH_GAMECLIENT_RECORD", started);

    ASSERT_TRUE(actOnDemo(u"document.querySelector('.card .play[data-game=\"filo\"]').click();"_s));
    ASSERT_TRUE(startBox());

    // The client ran from the unpacked version folder, with the start's game arguments.
    ASSERT_TRUE(waitUntil([&] { return QFileInfo::exists(started); }, 120000))
        << "the client did not start";
    QFile file(started);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QJsonObject client = QJsonDocument::fromJson(file.readAll()).object();
    EXPECT_TRUE(client[u"workingFolder"_s].toString().endsWith(u"/PDNX/1.0.5"_s))
        << client[u"workingFolder"_s].toString().toStdString();
    EXPECT_TRUE(client[u"arguments"_s].toArray().contains(u"-screen"_s));
    // The patcher got the player's token and server from the page, and the archive from a patch
    // host of the demo.
    const QJsonArray patchPages = box.standin().received(u"patchpage"_s);
    ASSERT_FALSE(patchPages.isEmpty());
    const QString line = patchPages.first()[u"params"_s][u"dt"_s].toString();
    EXPECT_TRUE(line.contains(u"/token demo"_s) && line.contains(u"/sid 1"_s))
        << line.toStdString();
    const QJsonArray archives = box.standin().received(u"patch"_s);
    ASSERT_FALSE(archives.isEmpty());
    EXPECT_EQ(archives.first()[u"file"_s].toString(), u"PDNX.7z"_s);
    EXPECT_GE(archives.first()[u"listener"_s].toInt(), 1) << "served by a patch host";
}

} // namespace
