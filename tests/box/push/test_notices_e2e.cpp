// Notices as a player meets them: the real Korvath under X, a login told to its main window over
// the bus, the notice service, the notice page and the statistics collector of the stand-in.
#include "box/core/appids.h"
#include "box/core/boxini.h"
#include "box/core/json.h"
#include "box/core/stringtable.h"
#include "box/task/accountids.h"
#include "box/task/taskmessage.h"
#include "box/task/taskpushmsg.h"

#include "platform/folders.h"
#include "platform/msg/bus.h"
#include "platform/msg/msg.h"
#include "platform/msg/windowops.h"
#include "platform/text.h"
#include "tests/support/boxsession.h"
#include "tests/support/testhooks.h"

#include <QFile>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QScreen>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using testing_support::BoxSession;
using testing_support::waitUntil;

namespace {

constexpr int kCountdownTickMs = 40;

QString b64(const QString &text)
{
    return platform::text::base64EncodeText(text);
}

// The notice page and the game page: each records where it is; the notice page asks for its
// content and clicks when the notice says so.
const QString kPage = uR"(<!doctype html><html><head><meta charset="utf-8"><script>
function record(kind, object) {
  fetch('/_record/' + kind, {method: 'POST', body: JSON.stringify(object)});
}
window.addEventListener('load', function () {
  record('pages', {path: location.pathname, href: location.href, cookie: document.cookie,
                  width: window.innerWidth, height: window.innerHeight});
  if (location.pathname.indexOf('push_message') < 0) return;
  window.showNotice = function (text) {
    record('content', {text: text});
    if (JSON.parse(text).type === 'clickme') window.external.WINIE_PushMsg_Click();
  };
  window.external.WINIE_GetPushMessageSet(JSON.stringify({callback: 'showNotice'}));
});
</script></head><body>Duyuru</body></html>)"_s;

class NoticesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            GTEST_SKIP() << "needs an X display (run under xvfb-run)";
        ASSERT_TRUE(box.ready());
        qputenv("KORVATH_TEST_NOTICE_TICK_MS", QByteArray::number(kCountdownTickMs));
        box.setLogFile(box.sandbox().path(u"box.log"_s));
    }
    void TearDown() override { qunsetenv("KORVATH_TEST_NOTICE_TICK_MS"); }

    bool start(const QJsonObject &notices, const QJsonObject &more = {})
    {
        QJsonObject scenario = more;
        scenario.insert(u"notices"_s, notices);
        scenario.insert(u"pages"_s, QJsonObject {{u"push_message"_s, kPage}, {u"game"_s, kPage}});
        if (!box.standin().loadScenario(scenario) || !box.start())
            return false;
        main = box.waitMainWindow(app::loadString(app::kStrTitle));
        return main != 0;
    }
    // The login of a player as the login page reports it to the main window.
    void login(const QString &uid)
    {
        const QString text = uR"({"token":"jeton%1","name":"%2","type":"%3","uid":"%4"})"_s.arg(
            uid, b64(u"oyuncu"_s + uid), b64(u"vlm"_s), b64(uid));
        // The main window answers copy data of unknown senders with 0; the task runs all the same.
        base::SendTaskCommand(main, 0, task::ids::kLoginMainAccount, text);
    }
    // The statistics events of name that name the notice taskId.
    int eventCount(const QString &name, const QString &taskId)
    {
        int count = 0;
        for (const auto &event : box.standin().received(u"statistics"_s)) {
            const QString body = event.toObject().value(u"body"_s).toString();
            if (body.contains(u"\"event\":\"%1\""_s.arg(name))
                && body.contains(u"\"taskid\":\"%1\""_s.arg(taskId)))
                ++count;
        }
        return count;
    }
    bool waitEvent(const QString &name, const QString &taskId)
    {
        return waitUntil([&] { return eventCount(name, taskId) > 0; }, 30000);
    }
    // The top-level windows of the main process of the pop-up's size.
    std::vector<platform::Hwnd> popUps()
    {
        std::vector<platform::Hwnd> found;
        for (const auto &w : platform::msg::listWindows(box.pid())) {
            const auto rect = platform::windowOps::rect(w.hwnd);
            if (w.topLevel && rect && rect->size() == QSize(320, 200)
                && platform::windowOps::isVisible(w.hwnd))
                found.push_back(w.hwnd);
        }
        return found;
    }
    QJsonObject pageRecord(const std::function<bool(const QJsonObject &)> &match)
    {
        QJsonObject found;
        waitUntil(
            [&] {
                for (const auto &page : box.standin().received(u"pages"_s)) {
                    if (match(page.toObject()))
                        found = page.toObject();
                }
                return !found.isEmpty();
            },
            60000);
        return found;
    }
    QString boxLog()
    {
        QFile file(box.sandbox().path(u"box.log"_s));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    BoxSession box {QStringLiteral(KORVATH_PATH)};
    platform::Hwnd main = 0;
};

TEST_F(NoticesTest, WrappedNoticeShowsAndStaysWhileATimedOneClosesItself)
{
    // The countdown's short tick is a test switch.
    KORVATH_SKIP_WITHOUT_TEST_HOOKS();
    // The staying notice comes wrapped in a callback name, its text with quotes.
    const QString staying = uR"(noticeCallback({"rc":"0","lang":"tr","time":"2",
        "notice_type":"text","notice_txt":"Merhaba 'dünya'\"); alert(1); (\"","id":"501"});)"_s;
    ASSERT_TRUE(start(QJsonObject {{u"1001"_s, staying},
                                   {u"1002"_s,
                                    QJsonObject {{u"rc"_s, u"0"_s},
                                                 {u"time"_s, u"1"_s},
                                                 {u"id"_s, u"502"_s},
                                                 {u"notice_type"_s, u"text"_s},
                                                 {u"notice_txt"_s, u"kısa"_s}}},
                                   {u"1003"_s,
                                    QJsonObject {{u"rc"_s, u"0"_s},
                                                 {u"time"_s, u"2"_s},
                                                 {u"id"_s, u"503"_s},
                                                 {u"notice_type"_s, u"pic"_s}}}}));

    login(u"1001"_s);
    ASSERT_TRUE(waitEvent(u"popup"_s, u"501"_s));
    // The notice page got its content as data, quotes and all.
    const QJsonArray contents = box.standin().waitReceived(u"content"_s, 1, 30000);
    ASSERT_EQ(contents.size(), 1);
    const QString contentText = contents.at(0).toObject().value(u"text"_s).toString();
    const QJsonObject content = QJsonDocument::fromJson(contentText.toUtf8()).object();
    EXPECT_EQ(content.value(u"txt"_s).toString(), u"Merhaba 'dünya'\"); alert(1); (\""_s);
    EXPECT_EQ(content.value(u"mouse"_s).toString(), u"arrow"_s);
    const QJsonObject page = pageRecord([](const QJsonObject &p) {
        return p.value(u"path"_s).toString().contains(u"push_message"_s);
    });
    EXPECT_TRUE(page.value(u"href"_s).toString().contains(u"token=jeton1001"_s));
    std::vector<platform::Hwnd> shown;
    ASSERT_TRUE(waitUntil([&] { return (shown = popUps()).size() == 1; }));
    const platform::Hwnd stays = shown.front();
    // Bottom right of the work area (no window manager here: the screen).
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_EQ(platform::windowOps::rect(stays)->topLeft(),
              QPoint(screen.right() + 1 - 350, screen.bottom() + 1 - 200));

    // A notice that closes itself: it closes on its own and says so once.
    login(u"1002"_s);
    ASSERT_TRUE(waitEvent(u"popup"_s, u"502"_s));
    ASSERT_TRUE(waitEvent(u"autoclosepopu"_s, u"502"_s));
    EXPECT_TRUE(waitUntil([&] { return popUps().size() == 1; }));
    // The staying one, shown first with the same tick, is still there.
    EXPECT_TRUE(platform::windowOps::exists(stays));
    EXPECT_EQ(popUps(), std::vector<platform::Hwnd> {stays});
    EXPECT_EQ(eventCount(u"autoclosepopu"_s, u"501"_s), 0);
    EXPECT_EQ(eventCount(u"autoclosepopu"_s, u"502"_s), 1);

    // A picture notice has no header: its page fills the whole pop-up.
    login(u"1003"_s);
    ASSERT_TRUE(waitEvent(u"popup"_s, u"503"_s));
    const QJsonObject picture = pageRecord(
        [](const QJsonObject &p) { return p.value(u"href"_s).toString().contains(u"type=pic"_s); });
    EXPECT_EQ(picture.value(u"width"_s).toInt(), 320);
    EXPECT_EQ(picture.value(u"height"_s).toInt(), 200);
    EXPECT_LT(page.value(u"height"_s).toInt(), 200 - 29) << "below the header";
}

TEST_F(NoticesTest, GameNoticeForAGameInATabIsNotShown)
{
    ASSERT_TRUE(start(QJsonObject {
        {u"1001"_s,
         QJsonObject {{u"rc"_s, u"0"_s},
                      {u"time"_s, u"2"_s},
                      {u"id"_s, u"601"_s},
                      {u"notice_address"_s,
                       u"{base}/client.game/1.1.0/template/game.php?uid={uid}&game_code=krvx"
                       "&server_id=9"_s},
                      {u"notice_address_type"_s, u"2"_s}}}}));
    // A tab plays the game on another server.
    json::Document record;
    record.set(u"service_area"_s, u"Krvx"_s, true);
    record.set(u"gameid"_s, u"krvx"_s, true);
    record.set(u"type"_s, u"game"_s, true);
    record.set(u"server_sid"_s, u"3"_s);
    record.set(u"url"_s, box.standin().baseUrl() + u"/client.game/1.1.0/template/game.php?g=1"_s,
               true);
    base::SendTaskCommand(main, 0, task::ids::kOpenInTab, record.serialize());
    ASSERT_FALSE(pageRecord([](const QJsonObject &p) {
                     return p.value(u"href"_s).toString().contains(u"g=1"_s);
                 }).isEmpty());

    login(u"1001"_s);
    ASSERT_TRUE(waitUntil(
        [&] { return boxLog().contains(u"a notice about a game being played is not shown"_s); },
        30000));
    EXPECT_EQ(eventCount(u"popup"_s, u"601"_s), 0);
    EXPECT_TRUE(popUps().empty());
}

TEST_F(NoticesTest, ClickOnAGameNoticeOpensTheGameInATab)
{
    ASSERT_TRUE(start(QJsonObject {
        {u"1004"_s,
         QJsonObject {{u"rc"_s, u"0"_s},
                      {u"time"_s, u"2"_s},
                      {u"id"_s, u"701"_s},
                      {u"notice_type"_s, u"clickme"_s},
                      {u"notice_game_name"_s, u"Krvx 7"_s},
                      {u"notice_address"_s,
                       u"{base}/client.game/1.1.0/template/game.php?uid={uid}&game_code=krvx"
                       "&server_id=7"_s},
                      {u"notice_address_type"_s, u"1"_s}}},
        {u"1005"_s,
         QJsonObject {{u"rc"_s, u"0"_s},
                      {u"time"_s, u"2"_s},
                      {u"id"_s, u"702"_s},
                      {u"notice_type"_s, u"clickme"_s},
                      {u"notice_address"_s, u"file:///etc/passwd?{uid}"_s},
                      {u"notice_address_type"_s, u"1"_s}}}}));

    login(u"1004"_s);
    ASSERT_TRUE(waitEvent(u"clickpopup"_s, u"701"_s));
    // The game opens in a tab of its own, the player's id in its address, logged in.
    const QJsonObject game = pageRecord([](const QJsonObject &p) {
        return p.value(u"href"_s).toString().contains(u"game_code=krvx"_s);
    });
    EXPECT_TRUE(game.value(u"href"_s).toString().contains(u"uid=1004&game_code=krvx"_s))
        << game.value(u"href"_s).toString().toStdString();
    EXPECT_TRUE(game.value(u"cookie"_s).toString().contains(u"vlm_user=jeton1004"_s))
        << game.value(u"cookie"_s).toString().toStdString();
    EXPECT_TRUE(waitUntil([&] { return popUps().empty(); }));

    // A target that is no web address is refused: logged, nothing opened.
    login(u"1005"_s);
    ASSERT_TRUE(waitEvent(u"clickpopup"_s, u"702"_s));
    EXPECT_TRUE(
        waitUntil([&] { return boxLog().contains(u"refused to open a notice target"_s); }, 30000));
}

TEST_F(NoticesTest, NoticeFetchedInAnotherProcessIsShownByTheMainWindow)
{
    ASSERT_TRUE(start(QJsonObject {}));
    // A login in another box process carries the service's answer to the main window.
    base::SendTaskCommand(main, 0, task::push_ids::kNoticeAnswer,
                          uR"({"rc":"0","time":"2","notice_type":"text","id":"901"})"_s);
    ASSERT_TRUE(waitEvent(u"popup"_s, u"901"_s));
    EXPECT_TRUE(waitUntil([&] { return popUps().size() == 1; }));
}

// The xprop opacity of a window (0xFFFFFFFF = opaque); nothing when it has none.
std::optional<quint64> xOpacity(std::uint64_t xid)
{
    QProcess xprop;
    xprop.start(u"xprop"_s, {u"-id"_s, QString::number(xid), u"_NET_WM_WINDOW_OPACITY"_s});
    if (!xprop.waitForFinished(10000) || xprop.exitCode() != 0)
        return std::nullopt;
    const auto m
        = QRegularExpression(u"= (\\d+)"_s).match(QString::fromUtf8(xprop.readAllStandardOutput()));
    if (!m.hasMatch())
        return std::nullopt;
    return m.captured(1).toULongLong();
}

TEST_F(NoticesTest, ScreenshotTipFadesOutAndTheServerTimeIsKeptAtExit)
{
    ASSERT_TRUE(start(QJsonObject {}, QJsonObject {{u"time"_s, u"1700000123"_s}}));
    ASSERT_TRUE(platform::postMessage(main, base::taskMessage(1103), 0, 0));
    platform::Hwnd tip = 0;
    ASSERT_TRUE(waitUntil([&] {
        for (const auto &w : platform::msg::listWindows(box.pid()))
            if (w.topLevel && w.text == u"ScreenShot"_s)
                tip = w.hwnd;
        return tip != 0;
    }));
    const std::uint64_t xid = platform::windowOps::nativeId(tip);
    std::optional<quint64> first;
    ASSERT_TRUE(waitUntil([&] {
        const auto state = testing_support::xWindowState(xid);
        return state && state->viewable && (first = xOpacity(xid)).has_value();
    }));
    EXPECT_TRUE(waitUntil([&] {
        const auto now = xOpacity(xid);
        return now && *now < *first / 2;
    })) << "the tip's opacity went down";
    EXPECT_TRUE(waitUntil([&] {
        const auto state = testing_support::xWindowState(xid);
        return state && !state->viewable;
    })) << "the tip hid itself";

    // The time page is asked at start and again at exit: the exit's answer is what is kept.
    const QString boxIni = platform::folders::appData() + u"/Marliven/Player/"_s
        + app::loadString(app::kStrLanguage) + u'/' + app::loadString(app::kStrTitle)
        + u"/gamebox.ini"_s;
    ASSERT_TRUE(
        waitUntil([&] { return app::readIni(boxIni, u"last_exit_time") == u"1700000123"_s; }));
    ASSERT_TRUE(box.standin().loadScenario(QJsonObject {{u"time"_s, u"1700000999"_s}}));
    ASSERT_EQ(box.close(), 1);
    EXPECT_EQ(app::readIni(boxIni, u"last_exit_time"), u"1700000999"_s);
}

} // namespace
