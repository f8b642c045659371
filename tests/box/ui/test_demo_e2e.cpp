// The demo as a person walks it: the real Korvath under X against the stand-in in demo mode, the
// demo site's own login form and game cards, the game in a tab of its own and the notice that
// follows the login.
#include "box/core/appids.h"
#include "box/core/stringtable.h"
#include "box/task/taskmessage.h"
#include "box/ui/uiids.h"

#include "platform/http.h"
#include "platform/msg/bus.h"
#include "platform/msg/msg.h"
#include "platform/msg/windowops.h"
#include "tests/patcher/archives.h"
#include "tests/support/boxsession.h"
#include "tests/support/environment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QUrlQuery>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using testing_support::BoxSession;
using testing_support::waitUntil;

namespace {

constexpr int kPageMs = 60000;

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
        return platform::http::downloadText(
            box.standin().baseUrl() + u"/client.game/1.1.0/template/"_s + name + u".php?lg=tr"_s);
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
    // The requests the stand-in served whose path ends so.
    QJsonArray served(const QString &path)
    {
        QJsonArray found;
        for (const QJsonValue &item : box.standin().received(u"requests"_s)) {
            if (item[u"path"_s].toString().endsWith(path))
                found.append(item);
        }
        return found;
    }

    // Loads the demo scenario with the person's actions on the login page (the form, filled in
    // and sent) and on the main page (mainScript, once signed in).
    bool actOnDemo(const QString &mainScript)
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
  form.username.value = 'Ayşe42';
  form.password.value = 'gizli şifre';
  form.requestSubmit();
)"_s);
        pages[u"main"_s] = withActions(main, uR"(
  if (!document.body.classList.contains('signed-in') || sessionStorage.getItem('played')) return;
  sessionStorage.setItem('played', '1');
)"_s + mainScript);
        scenario[u"pages"_s] = pages;
        return box.standin().loadScenario(scenario);
    }
    bool startBox()
    {
        return box.start({u"--boxtype=logingame"_s})
            && box.waitMainWindow(app::loadString(app::kStrTitle)) != 0;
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
    const platform::Hwnd mainWindow = box.waitMainWindow(app::loadString(app::kStrTitle));
    ASSERT_TRUE(platform::postMessage(mainWindow, base::taskMessage(ui::kTaskSelectTab), 2, 0));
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
    EXPECT_TRUE(waitUntil([&] {
        for (const auto &w : platform::msg::listWindows(box.pid())) {
            if (w.topLevel && w.visible && w.hwnd != mainWindow)
                return true;
        }
        return false;
    }));

    EXPECT_NE(box.close(), -1) << "the box ended when its window was closed";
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
    // The box's program folder as an installation has it: Patcher beside the box's files.
    const QString programs = box.sandbox().path(u"program"_s);
    ASSERT_TRUE(QDir().mkpath(programs));
    ASSERT_TRUE(QFile::link(QStringLiteral(PATCHER_PATH), programs + u"/Patcher"_s));
    const QString chromium
        = QFileInfo(QStringLiteral(KORVATH_PATH)).absolutePath() + u"/libcefsimple.so"_s;
    if (QFileInfo::exists(chromium)) {
        ASSERT_TRUE(QFile::link(chromium, programs + u"/libcefsimple.so"_s));
    }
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
