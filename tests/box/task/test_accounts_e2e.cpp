// Accounts as a user meets them: the real Korvath main process and its page processes under X,
// login and account pages from the publisher stand-in, the store file on disk.
#include "box/core/appids.h"
#include "box/core/stringtable.h"
#include "box/task/taskaccount.h"

#include "box/core/boxini.h"
#include "box/task/taskmessage.h"
#include "platform/folders.h"
#include "platform/msg/bus.h"
#include "platform/msg/msg.h"
#include "platform/namedmutex.h"
#include "platform/text.h"
#include "tests/support/boxsession.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>

using namespace Qt::StringLiterals;
using testing_support::BoxSession;
using testing_support::waitUntil;

namespace {

QString b64(const QString &text)
{
    return platform::text::base64EncodeText(text);
}

QString boxFolder()
{
    return platform::folders::appData() + u"/Marliven/Player/"_s
        + app::loadString(app::kStrLanguage) + u'/' + app::loadString(app::kStrTitle);
}

// The store document as the box last saved it; empty when there is none yet.
QJsonObject storeDocument()
{
    QFile file(boxFolder() + u"/pro"_s);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QString text = QString::fromUtf8(platform::text::base64Decode(file.readAll()));
    const qsizetype at = text.indexOf(u"_version_={"_s);
    return QJsonDocument::fromJson(text.mid(at < 0 ? 0 : at + 10).toUtf8()).object();
}

// The user names of every account in the store, sorted.
QStringList storedUsers()
{
    QStringList users;
    const QJsonObject document = storeDocument();
    for (auto it = document.begin(); it != document.end(); ++it) {
        if (it.key().startsWith(u"zhanghao"_s)) {
            users << it.value()
                         .toObject()
                         .value(u"zuhao"_s)
                         .toObject()
                         .value(u"username"_s)
                         .toString();
        }
    }
    users.sort();
    return users;
}

// The page of every test: the box's answers come back into page functions, which record them at
// the stand-in in order; what the page does comes from the test (script).
QString testPage(const QString &script)
{
    return uR"(<!doctype html><html><head><meta charset="utf-8"><title>Hesap</title><script>
var sent = Promise.resolve();
function record(kind, object) {
  var body = JSON.stringify(object);
  sent = sent.then(function () { return fetch('/_record/' + kind, {method: 'POST', body: body}); });
}
function b64(text) { return btoa(unescape(encodeURIComponent(text))); }
function answer(name) {
  return function (text) { record('answers', {fn: name, text: text === undefined ? null : text}); };
}
var QLX = {gamebox: {initHistoryList: answer('initHistoryList')}};
var query = new URLSearchParams(location.search);
window.addEventListener('load', function () {
  var ext = window.external;
%1
});
</script></head><body>Hesap</body></html>)"_s.arg(script);
}

// The login the test page reports, with or without a callback.
QString loginCall(bool withCallback)
{
    return uR"(ext.WINIE_LoginOK(JSON.stringify({username: b64('oyuncu'), pwd: b64('gizli 1'),
    type: b64('vlm'), remember: b64('true'), automatic: b64('false'), token: b64('jeton42'),
    uid: b64('1001')%1}));)"_s.arg(withCallback ? u", callback: 'loggedIn'"_s : QString());
}

class AccountsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            GTEST_SKIP() << "needs an X display (run under xvfb-run)";
        ASSERT_TRUE(box.ready());
    }
    // Every page template of the box shows the test page.
    bool usePage(const QString &script)
    {
        const QString page = testPage(script);
        return box.standin().loadScenario(QJsonObject {{u"pages"_s,
                                                        QJsonObject {{u"common_login"_s, page},
                                                                     {u"main"_s, page},
                                                                     {u"game"_s, page},
                                                                     {u"serverlist"_s, page},
                                                                     {u"small_load"_s, page},
                                                                     {u"accounts"_s, page}}}});
    }
    bool startBox(const QStringList &arguments = {u"--boxtype=logingame"_s})
    {
        return box.start(arguments) && box.waitMainWindow(app::loadString(app::kStrTitle)) != 0;
    }
    // The n-th answer the page recorded (0 = the first).
    QJsonObject answerAt(int index)
    {
        const QJsonArray answers = box.standin().waitReceived(u"answers"_s, index + 1, 60000);
        return answers.size() > index ? answers.at(index).toObject() : QJsonObject();
    }

    BoxSession box {QStringLiteral(KORVATH_PATH)};
};

TEST_F(AccountsTest, LoginIsAnsweredKeptInTheStoreAndTheAccountIsInUse)
{
    // A page with a token in its address is where the login led; it tells where it is.
    ASSERT_TRUE(
        usePage(u"if (query.get('token')) { record('home', {href: location.href}); return; }"
                u"window.loggedIn = answer('loggedIn');"_s
                + loginCall(true)));
    ASSERT_TRUE(startBox());

    const QJsonObject answer = answerAt(0);
    ASSERT_EQ(answer.value(u"fn"_s).toString(), u"loggedIn"_s);
    const QJsonObject login
        = QJsonDocument::fromJson(answer.value(u"text"_s).toString().toUtf8()).object();
    EXPECT_EQ(login.value(u"code"_s).toString(), b64(u"1"_s));
    EXPECT_EQ(login.value(u"token"_s).toString(), b64(u"jeton42"_s));
    EXPECT_EQ(login.value(u"name"_s).toString(), b64(u"oyuncu"_s));

    ASSERT_TRUE(waitUntil([] { return storeDocument().contains(u"zhanghao1"_s); }));
    const QJsonObject member = storeDocument().value(u"zhanghao1"_s).toObject();
    const QJsonObject zuhao = member.value(u"zuhao"_s).toObject();
    EXPECT_EQ(zuhao.value(u"username"_s).toString(), b64(u"oyuncu"_s));
    EXPECT_EQ(zuhao.value(u"pwd"_s).toString(), b64(u"gizli 1"_s));
    EXPECT_EQ(zuhao.value(u"type"_s).toString(), b64(u"vlm"_s));
    EXPECT_EQ(member.value(u"active_of_this_User"_s).toString(), b64(u"true"_s));
    EXPECT_EQ(QFile::permissions(boxFolder() + u"/pro"_s),
              QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser);
    // The main window holds the account as logged in: deleting it is refused while it runs.
    EXPECT_TRUE(waitUntil(
        [] { return platform::NamedMutex::exists(u"MainUser_Player_"_s + b64(u"oyuncu"_s)); }));
    EXPECT_EQ(box.close(), 1);

    // Again, in a new box, with a page that gives no callback: the box takes the page on to the
    // player's page with the token itself, and the store still holds one account.
    ASSERT_TRUE(
        usePage(u"if (query.get('token')) { record('home', {href: location.href}); return; }"_s
                + loginCall(false)));
    ASSERT_TRUE(startBox());
    const QJsonArray homes = box.standin().waitReceived(u"home"_s, 1, 60000);
    ASSERT_EQ(homes.size(), 1);
    EXPECT_TRUE(homes.at(0).toObject().value(u"href"_s).toString().contains(u"token=jeton42"_s))
        << homes.at(0).toObject().value(u"href"_s).toString().toStdString();
    ASSERT_TRUE(waitUntil(
        [] { return platform::NamedMutex::exists(u"MainUser_Player_"_s + b64(u"oyuncu"_s)); }));
    const QJsonObject document = storeDocument();
    EXPECT_TRUE(document.contains(u"zhanghao1"_s));
    EXPECT_FALSE(document.contains(u"zhanghao2"_s)) << "the same account is kept once";
}

TEST_F(AccountsTest, LoginDialogOverThePageLogsInAndCloses)
{
    // The home tab asks for the login dialog; the narrow page in the dialog logs in and asks the
    // dialog to close once it is answered.
    ASSERT_TRUE(usePage(uR"(
  if (window.innerWidth >= 500) { ext.WINIE_LoginDialog(); return; }
  window.loggedIn = function (text) {
    record('answers', {fn: 'loggedIn', text: text});
    ext.WINIE_LoginDialogClose();
  };
)"_s + loginCall(true)));
    ASSERT_TRUE(startBox());
    const auto home = box.waitPageShown(1);
    ASSERT_TRUE(home);
    const auto dialogs = [&] {
        int n = 0;
        for (const auto &w : platform::msg::listWindows(home->pid))
            n += w.topLevel && w.visible && w.hwnd != home->hwnd ? 1 : 0;
        return n;
    };
    // Only the dialog's narrow page logs in: its answer shows the dialog was there.
    EXPECT_EQ(answerAt(0).value(u"fn"_s).toString(), u"loggedIn"_s);
    ASSERT_TRUE(waitUntil([] { return storeDocument().contains(u"zhanghao1"_s); }));
    EXPECT_TRUE(waitUntil(
        [] { return platform::NamedMutex::exists(u"MainUser_Player_"_s + b64(u"oyuncu"_s)); }));
    EXPECT_TRUE(waitUntil([&] { return dialogs() == 0; })) << "the dialog closed";
}

TEST_F(AccountsTest, PageRequestsReachTheStoreAndALoggedInAccountIsNotDeleted)
{
    ASSERT_TRUE(usePage(uR"(
  window.users = answer('users');
  window.deleted = answer('deleted');
  window.games = answer('games');
  window.loggedIn = function () {
    ext.WINIE_InitUserData(JSON.stringify({callback: 'users'}));
    ext.WINIE_DelMainUser(JSON.stringify({username: b64('oyuncu'), callback: 'deleted'}));
    ext.WINIE_InitUserData(JSON.stringify({callback: 'users'}));
    ext.WINIE_DelMainUser(JSON.stringify({username: b64('kimse'), callback: 'deleted'}));
    ext.WINIE_GameListIni('games');
    ext.WINIE_GameListDel(JSON.stringify({server_sid: '3', gameid: b64('oyun')}));
  };
)"_s + loginCall(true)));
    ASSERT_TRUE(startBox());

    // The account picker lists the logged-in account; deleting it is refused (no answer), so the
    // list that follows still has it; an unknown account is answered "not deleted".
    const QString listed
        = u"[{\"type\": \"%1\",\"username\": \"%2\",\"pwd\": \"%3\",\"remember\": \"%4\",\"automatic\": \"%5\"}]"_s
              .arg(b64(u"vlm"_s), b64(u"oyuncu"_s), b64(u"gizli 1"_s), b64(u"true"_s),
                   b64(u"false"_s));
    const std::vector<std::pair<QString, QJsonValue>> expected = {
        {u"users"_s, listed},
        {u"users"_s, listed},
        {u"deleted"_s, QJsonValue(0)},
        {u"games"_s, u"[]"_s},
        {u"initHistoryList"_s, QJsonValue::Null},
    };
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const QJsonObject got = answerAt(int(i));
        EXPECT_EQ(got.value(u"fn"_s).toString(), expected[i].first) << i;
        EXPECT_EQ(got.value(u"text"_s), expected[i].second) << i;
    }
    EXPECT_TRUE(storeDocument().contains(u"zhanghao1"_s));
    // The refusal is told to the player in a tip over the page.
    const auto home = box.pageOfTab(1);
    ASSERT_TRUE(home);
    EXPECT_TRUE(waitUntil([&] {
        for (const auto &w : platform::msg::listWindows(home->pid)) {
            if (w.topLevel && w.visible && w.hwnd != home->hwnd)
                return true;
        }
        return false;
    }));
}

TEST_F(AccountsTest, LocalDataSetInOneTabIsReadInAnother)
{
    // The first tab writes and opens a second tab, which reads.
    ASSERT_TRUE(usePage(uR"(
  if (query.get('reader')) {
    window.got = answer('got');
    ext.WINIE_Localstorage(JSON.stringify({key: b64('oyun:ayar'), action: b64('get'),
                                           callback: 'got'}));
    return;
  }
  window.stored = function () {
    record('answers', {fn: 'stored', text: null});
    window.open(location.href + '&reader=1');
  };
  ext.WINIE_Localstorage(JSON.stringify({key: b64('oyun:ayar'), value: b64('a:b\nikinci satır'),
                                         action: b64('set'), callback: 'stored'}));
)"_s));
    ASSERT_TRUE(startBox({u"--boxtype=pushversion"_s}));
    EXPECT_EQ(answerAt(0).value(u"fn"_s).toString(), u"stored"_s);
    const QJsonObject got = answerAt(1);
    ASSERT_EQ(got.value(u"fn"_s).toString(), u"got"_s);
    const QJsonObject data
        = QJsonDocument::fromJson(got.value(u"text"_s).toString().toUtf8()).object();
    EXPECT_EQ(platform::text::base64DecodeText(data.value(u"data"_s).toString()),
              u"a:b\nikinci satır"_s);
}

TEST_F(AccountsTest, GuestTokenIsKeptScrambledAndTheGuestIsStored)
{
    ASSERT_TRUE(usePage(uR"(
  if (query.get('token')) { record('home', {href: location.href}); return; }
  ext.WINIE_UpdataTokenOfRemote(JSON.stringify({token: b64('misafir-jeton'), uid: '777'}));
)"_s));
    ASSERT_TRUE(startBox({u"--boxtype=tiyanversion"_s}));
    const QJsonArray homes = box.standin().waitReceived(u"home"_s, 1, 60000);
    ASSERT_EQ(homes.size(), 1);
    EXPECT_TRUE(
        homes.at(0).toObject().value(u"href"_s).toString().contains(u"token=misafir-jeton"_s));

    const QString ini = boxFolder() + u"/gamebox.ini"_s;
    ASSERT_TRUE(waitUntil([&] { return !app::readIni(ini, u"nekot").isEmpty(); }));
    const QString kept = app::readIni(ini, u"nekot");
    EXPECT_FALSE(kept.contains(u"misafir"_s));
    EXPECT_EQ(task::unscrambleToken(kept), u"misafir-jeton"_s);
    EXPECT_EQ(app::readIni(ini, u"youkeuid"), u"777"_s);
    EXPECT_EQ(QFile::permissions(ini) & (QFile::ReadOther | QFile::ReadGroup), 0);

    // The main window logs the guest in and keeps it as the active account.
    ASSERT_TRUE(waitUntil([] { return storeDocument().contains(u"zhanghao1"_s); }));
    const QJsonObject zuhao
        = storeDocument().value(u"zhanghao1"_s).toObject().value(u"zuhao"_s).toObject();
    EXPECT_EQ(zuhao.value(u"type"_s).toString(), b64(u"youke"_s));
    EXPECT_EQ(zuhao.value(u"username"_s).toString(), b64(u"777"_s));
}

// The game page a test opens: it says where it is and which cookies it has.
const QString kGameScript = uR"(
  if (location.pathname.indexOf('game.php') >= 0) {
    record('games', {href: location.href, cookie: document.cookie});
    return;
  }
)"_s;

TEST_F(AccountsTest, ChosenServerLoadsInTheTabWithTheLoginCookie)
{
    // The home page logs in and reports its game; the server list (a dialog over it) chooses
    // server 7, whose game page then loads in the home tab.
    ASSERT_TRUE(usePage(kGameScript + uR"(
  if (location.pathname.indexOf('serverlist.php') >= 0) {
    ext.WINIE_LoginQufu(location.origin + '/client.game/1.1.0/template/game.php?list='
                        + query.get('token') + '&server=7', JSON.stringify({server_sid: '7'}));
    return;
  }
  window.loggedIn = function () {
    ext.WINIE_SetGameMsg(JSON.stringify({server_sid: '3', gameid: b64('krvxtr'),
                                         language: b64('tr')}));
    record('answers', {fn: 'loggedIn', text: null});
  };
)"_s + loginCall(true)));
    ASSERT_TRUE(startBox());
    ASSERT_EQ(answerAt(0).value(u"fn"_s).toString(), u"loggedIn"_s);
    const platform::Hwnd main = box.waitMainWindow(app::loadString(app::kStrTitle));
    // The server-list button, twice: one dialog only.
    platform::postMessage(main, base::taskMessage(1193), 0, 0);
    platform::postMessage(main, base::taskMessage(1193), 0, 0);
    const QJsonArray games = box.standin().waitReceived(u"games"_s, 1, 60000);
    ASSERT_EQ(games.size(), 1);
    const QJsonObject game = games.at(0).toObject();
    // The list knew the player (its address had the token) and chose server 7.
    EXPECT_TRUE(game.value(u"href"_s).toString().endsWith(u"game.php?list=jeton42&server=7"_s))
        << game.value(u"href"_s).toString().toStdString();
    EXPECT_TRUE(game.value(u"cookie"_s).toString().contains(u"vlm_user=jeton42"_s))
        << game.value(u"cookie"_s).toString().toStdString();
    EXPECT_EQ(box.standin().received(u"games"_s).size(), 1) << "the list opened once";
    // The game the page reported is in the account's game list (the page hears of the change).
    EXPECT_EQ(answerAt(1).value(u"fn"_s).toString(), u"initHistoryList"_s);
    EXPECT_TRUE(waitUntil([] {
        const QJsonArray played
            = storeDocument().value(u"zhanghao1"_s).toObject().value(u"playlist"_s).toArray();
        return !played.isEmpty()
            && played.at(0).toObject().value(u"server_sid"_s).toString() == u"3"_s;
    }));
}

TEST_F(AccountsTest, AGameOpensInATabOfItsOwnAndAgainInTheSameTab)
{
    // After the login the home page opens server 7's game, the same game again, then server 8's.
    ASSERT_TRUE(usePage(kGameScript + uR"(
  function open(server) {
    ext.WINIE_MainUserOpenGame(JSON.stringify({service_area: b64('Sunucu ' + server),
        url: b64(location.origin + '/client.game/1.1.0/template/game.php?server=' + server),
        gameid: b64('krvxtr'), server_sid: server, name: b64('Ejder')}));
  }
  window.loggedIn = function () { open('7'); open('7'); open('8'); };
)"_s + loginCall(true)));
    ASSERT_TRUE(startBox());
    const QJsonArray games = box.standin().waitReceived(u"games"_s, 2, 60000);
    ASSERT_EQ(games.size(), 2);
    QStringList opened;
    for (const QJsonValue &game : games) {
        opened << game.toObject().value(u"href"_s).toString().section(u'=', -1);
        EXPECT_TRUE(game.toObject().value(u"cookie"_s).toString().contains(u"vlm_user=jeton42"_s))
            << game.toObject().value(u"cookie"_s).toString().toStdString();
    }
    opened.sort();
    EXPECT_EQ(opened, (QStringList {u"7"_s, u"8"_s}));
    // Each game has a page process of its own beside the home tab's; the second opening of
    // server 7 found its tab.
    EXPECT_TRUE(waitUntil([&] { return box.pages().size() == 3; }));
    EXPECT_TRUE(box.pageOfTab(2) && box.pageOfTab(3));
    EXPECT_FALSE(box.pageOfTab(4));
}

TEST_F(AccountsTest, AnAlternateAccountPlaysInATabOfItsOwnWithItsOwnCookies)
{
    // The home tab logs in the main account and moves on to its main page. The multi-open button
    // opens a tab for an alternate account; with none kept yet, its page process offers the
    // add-account dialog, whose page logs in the alternate account.
    ASSERT_TRUE(usePage(uR"(
  if (location.pathname.indexOf('small_load.php') >= 0) {
    if (query.get('token'))
      record('alternate', {href: location.href, cookie: document.cookie});
    return;
  }
  if (query.get('token')) { record('home', {href: location.href}); return; }
  var first = JSON.stringify({username: b64('yan1'), pwd: b64('p2'), type: b64('vlm'),
                               token: b64('yanjeton'), uid: b64('2002'), service_area: '5'});
  if (query.get('page') === 'account' && location.pathname.indexOf('accounts.php') >= 0) {
    // The manager: two accounts at once.
    ext.WINIE_LoginCliekMultyButton(JSON.stringify({count: b64('2')}));
    ext.WINIE_LoginOK(first);
    ext.WINIE_LoginOK(JSON.stringify({username: b64('yan2'), pwd: b64('p3'), type: b64('vlm'),
                                      token: b64('yan2jeton'), uid: b64('2003')}));
    return;
  }
  if (query.get('page') === 'account') {
    ext.WINIE_LoginOK(first);
    return;
  }
  window.loggedIn = function () {
    ext.WINIE_SetGameMsg(JSON.stringify({server_sid: '3', gameid: b64('krvxtr'),
                                         language: b64('tr')}));
    location.href = location.pathname.replace('common_login', 'main') + '?token=jeton42';
  };
)"_s + loginCall(true)));
    ASSERT_TRUE(startBox());
    ASSERT_EQ(box.standin().waitReceived(u"home"_s, 1, 60000).size(), 1);
    const platform::Hwnd main = box.waitMainWindow(app::loadString(app::kStrTitle));
    platform::postMessage(main, base::taskMessage(1197), 0, 0);

    const QJsonArray alternate = box.standin().waitReceived(u"alternate"_s, 1, 60000);
    ASSERT_EQ(alternate.size(), 1);
    const QJsonObject game = alternate.at(0).toObject();
    EXPECT_TRUE(game.value(u"href"_s).toString().contains(u"token=yanjeton"_s));
    EXPECT_TRUE(game.value(u"cookie"_s).toString().contains(u"vlm_user=yanjeton"_s))
        << game.value(u"cookie"_s).toString().toStdString();

    // The alternate account is kept under the main account, and its tab's process keeps its
    // cookies in a folder of its own.
    EXPECT_TRUE(waitUntil([] {
        const QJsonArray alternates
            = storeDocument().value(u"zhanghao1"_s).toObject().value(u"xiahao"_s).toArray();
        return alternates.size() == 1
            && alternates.at(0).toObject().value(u"username"_s).toString() == b64(u"yan1"_s);
    }));
    const auto tab = box.pageOfTab(2);
    const auto home = box.pageOfTab(1);
    ASSERT_TRUE(tab && home);
    const QString folder = testing_support::switchOf(tab->pid, u"--CEFCOOKIEPATH"_s);
    EXPECT_FALSE(folder.isEmpty());
    EXPECT_NE(folder, testing_support::switchOf(home->pid, u"--CEFCOOKIEPATH"_s));

    // Again: with an account kept, the new tab's process offers the manager, where two accounts
    // log in at once; the second gets a tab of its own. Each tab's page sees only its account.
    platform::postMessage(main, base::taskMessage(1197), 0, 0);
    const QJsonArray games = box.standin().waitReceived(u"alternate"_s, 3, 60000);
    ASSERT_EQ(games.size(), 3);
    QStringList cookies;
    for (const QJsonValue &played : games) {
        const QString cookie = played.toObject().value(u"cookie"_s).toString();
        EXPECT_EQ(cookie.count(u"vlm_user="_s), 1) << cookie.toStdString();
        cookies << cookie.section(u"vlm_user="_s, 1).section(u';', 0, 0);
    }
    cookies.sort();
    EXPECT_EQ(cookies, (QStringList {u"yan2jeton"_s, u"yanjeton"_s, u"yanjeton"_s}));
    EXPECT_TRUE(waitUntil([&] { return box.pages().size() == 4; }));
    const auto second = box.pageOfTab(4);
    ASSERT_TRUE(second);
    EXPECT_EQ(testing_support::switchOf(second->pid, u"--SMALLUSER"_s), QString());
    EXPECT_NE(testing_support::switchOf(second->pid, u"--CEFCOOKIEPATH"_s), folder);
    EXPECT_TRUE(waitUntil([] {
        return storeDocument().value(u"zhanghao1"_s).toObject().value(u"xiahao"_s).toArray().size()
            == 2;
    }));
}

} // namespace

// The main process killed with SIGKILL once each login is stored, five times over: every new start
// comes up (no socket, lock or instance mutex of the dead box stands in its way), the dead box's
// page processes end with it, and the store loads with every account the earlier boxes kept.
TEST_F(AccountsTest, AKilledMainProcessStartsAgainWithEveryAccount)
{
    constexpr int kRounds = 5;
    QStringList users;
    platform::Hwnd previous = 0;
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE(::testing::Message() << "round " << round);
        const QString user = u"oyuncu%1"_s.arg(round);
        users << b64(user);
        users.sort();
        ASSERT_TRUE(usePage(uR"(if (query.get('token')) return;
window.loggedIn = answer('loggedIn');
ext.WINIE_LoginOK(JSON.stringify({username: b64('%1'), pwd: b64('gizli'), type: b64('vlm'),
  remember: b64('true'), automatic: b64('false'), token: b64('jeton'), uid: b64('%2'),
  callback: 'loggedIn'}));)"_s.arg(user)
                                .arg(1000 + round)));
        QElapsedTimer timer;
        timer.start();
        ASSERT_TRUE(box.start({u"--boxtype=logingame"_s}));
        const platform::Hwnd main = box.waitMainWindow(app::loadString(app::kStrTitle));
        ASSERT_NE(main, 0);
        ASSERT_NE(main, previous) << "the new box has no main window";
        previous = main;
        const qint64 shownMs = timer.elapsed();
        // The store the new box loaded, with this round's login added by its store worker.
        ASSERT_TRUE(waitUntil([&] { return storedUsers() == users; }, 60000))
            << storedUsers().join(u' ').toStdString();
        const qint64 storedMs = timer.elapsed();

        ASSERT_EQ(::kill(pid_t(box.pid()), SIGKILL), 0);
        ASSERT_TRUE(box.process().waitForFinished(10000));
        EXPECT_TRUE(waitUntil([&] { return box.pages().empty(); }, 30000))
            << "page processes of the killed box live on";
        std::printf("[ figures  ] round %d: main window after %lld ms, login stored after %lld ms, "
                    "pages gone after %lld ms\n",
                    round, static_cast<long long>(shownMs), static_cast<long long>(storedMs),
                    static_cast<long long>(timer.elapsed()));
    }
}
