// The notice service's answers as the notice client reads them: the cut to the outermost braces,
// the record the pop-up shows (both game-id rules, the server, the display time), the
// already-playing test and the rules for what a click may open.
#include "box/push/dlgmsgpush.h"
#include "box/push/noticerecord.h"
#include "box/task/taskpushmsg.h"

#include "box/core/json.h"
#include "tests/support/printers.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// The cut runs from the first '{' to the last '}' without matching pairs, so the second case keeps
// the trailing "y}" along with the brace that sits inside a string.
TEST(NoticeAnswer, IsCutToItsOutermostBraces)
{
    const struct
    {
        QString text;
        QString cut;
    } cases[] = {
        {u"cb({\"rc\":\"0\"});"_s, u"{\"rc\":\"0\"}"_s},
        {u"x{\"a\":{\"b\":\"}\"}}y}z"_s, u"{\"a\":{\"b\":\"}\"}}y}"_s},
        {u"{}"_s, u"{}"_s},
        {u"no braces"_s, QString()},
        {u"} before {"_s, QString()},
        {QString(), QString()},
    };
    for (const auto &c : cases)
        EXPECT_EQ(push::cutToBraces(c.text), c.cut) << c.text.toStdString();
}

TEST(NoticeAnswer, TargetGivesGameAndServer)
{
    const struct
    {
        QString address;
        QString gameId;
        QString server;
    } cases[] = {
        // With "{uid}": the game code, else the 4 characters after http:// (or the first 4).
        {u"http://krvx.example.tr/play?uid={uid}&game_code=krvxtr&server_id=7"_s, u"krvxtr"_s,
         u"7"_s},
        {u"http://krvx.example.tr/play?server_id=12&uid={uid}&game_code=ab"_s, u"ab"_s, u"12"_s},
        {u"http://abcdefg.example.tr/play?uid={uid}"_s, u"abcd"_s, QString()},
        {u"wxyz.example.tr/play?uid={uid}&game_code="_s, QString(), QString()},
        {u"qrst.example.tr/play?uid={uid}"_s, u"qrst"_s, QString()},
        // Without: the host's first label.
        {u"http://mygame.example.tr/index?game_code=zz&server_id=3&x=1"_s, u"mygame"_s, u"3"_s},
        {u"site.example.tr/news"_s, u"site"_s, QString()},
        {QString(), QString(), QString()},
    };
    // The server is always the server_id value, or empty when it is absent. A present but empty
    // game_code gives an empty game id rather than falling back to four characters. Without
    // "{uid}", the host's first label wins even when game_code is present, as the "mygame" case
    // shows.
    for (const auto &c : cases) {
        EXPECT_EQ(push::gameIdOfAddress(c.address), c.gameId) << c.address.toStdString();
        EXPECT_EQ(push::serverOfAddress(c.address), c.server) << c.address.toStdString();
    }
}

TEST(NoticeAnswer, RecordCarriesEveryField)
{
    // The service's keys are renamed in the record: time "1" becomes stop_time "15", gameid and
    // server come from notice_address by the rules above, notice_address_type becomes m_addrestpye
    // and id becomes taskid.
    const QString answer = uR"({"rc":"0","lang":"tr","time":"1","notice_type":"html",
        "name":"Bayram","notice_txt":"Hediye 'var'","notice_pic":"http://p/x.png",
        "notice_html":"http://h/page.html",
        "notice_address":"http://krvx.example.tr/p?uid={uid}&game_code=krvxtr&server_id=9",
        "notice_game_name":"Krvx","notice_address_type":"1","id":"771"})"_s;
    const std::optional<QString> text = push::buildNoticeRecord(answer);
    ASSERT_TRUE(text);
    const json::Document record = json::Document::parse(*text);
    const struct
    {
        QString key;
        QString value;
    } fields[] = {
        {u"language"_s, u"tr"_s},
        {u"stop_time"_s, u"15"_s},
        {u"type"_s, u"html"_s},
        {u"name"_s, u"Bayram"_s},
        {u"text"_s, u"Hediye 'var'"_s},
        {u"picture"_s, u"http://p/x.png"_s},
        {u"url"_s, u"http://h/page.html"_s},
        {u"gameid"_s, u"krvxtr"_s},
        {u"gamename"_s, u"Krvx"_s},
        {u"gourl"_s, u"http://krvx.example.tr/p?uid={uid}&game_code=krvxtr&server_id=9"_s},
        {u"server"_s, u"9"_s},
        {u"m_addrestpye"_s, u"1"_s},
        {u"taskid"_s, u"771"_s},
    };
    for (const auto &f : fields)
        EXPECT_EQ(record.get(f.key), f.value) << f.key.toStdString();
}

TEST(NoticeAnswer, OnlyRcZeroIsANoticeAndTimeTwoStays)
{
    const struct
    {
        QString answer;
        bool notice;
        QString stopTime;
    } cases[] = {
        {u"{\"rc\":\"0\",\"time\":\"2\"}"_s, true, u"0"_s},
        {u"{\"rc\":\"0\",\"time\":\"1\"}"_s, true, u"15"_s},
        {u"{\"rc\":\"0\"}"_s, true, u"15"_s},
        {u"{\"rc\":\"1\",\"time\":\"2\"}"_s, false, QString()},
        {u"{\"rc\":0}"_s, true, u"15"_s},
        {u"{\"rc\":\"00\"}"_s, false, QString()},
        {QString(), false, QString()},
        {u"not json"_s, false, QString()},
    };
    for (const auto &c : cases) {
        const std::optional<QString> record = push::buildNoticeRecord(c.answer);
        EXPECT_EQ(record.has_value(), c.notice) << c.answer.toStdString();
        if (record) {
            EXPECT_EQ(json::Document::parse(*record).get(u"stop_time"_s), c.stopTime)
                << c.answer.toStdString();
        }
    }
}

TEST(NoticeAnswer, GameNoticeIsNotShownWhileItsGameIsPlayed)
{
    const auto record = [](const QString &address, const QString &addressType) {
        json::Document answer;
        answer.set(u"rc"_s, u"0"_s);
        answer.set(u"notice_address"_s, address);
        answer.set(u"notice_address_type"_s, addressType);
        // The result is dereferenced without a check because an answer with rc "0" always yields a
        // record, as the previous test shows.
        return *push::buildNoticeRecord(answer.serialize());
    };
    const QString withServer
        = record(u"http://g.tr/p?uid={uid}&game_code=krvx&server_id=7"_s, u"2"_s);
    const QString noServer = record(u"http://g.tr/p?uid={uid}&game_code=krvx"_s, u"2"_s);
    const QString webNotice
        = record(u"http://g.tr/p?uid={uid}&game_code=krvx&server_id=7"_s, u"1"_s);
    using Games = std::vector<task::PlayingGame>;
    const struct
    {
        const char *what;
        QString record;
        Games games;
        bool playing;
    } cases[] = {
        {"no tabs", withServer, {}, false},
        {"its game in a tab", withServer, {{false, u"krvx"_s, u"3"_s}}, true},
        {"its game only in the home tab, other server",
         withServer,
         {{true, u"krvx"_s, u"3"_s}},
         false},
        {"its server in the home tab", withServer, {{true, u"other"_s, u"7"_s}}, true},
        {"another game and server", withServer, {{false, u"other"_s, u"3"_s}}, false},
        {"no server: its game in the home tab", noServer, {{true, u"krvx"_s, QString()}}, true},
        {"no server: other games", noServer, {{false, u"other"_s, u"7"_s}}, false},
        {"not a game notice", webNotice, {{false, u"krvx"_s, u"7"_s}}, false},
    };
    // With a server, a non-home tab running the same game counts, while a home tab counts only by
    // a matching server, even for another game. Without a server, the game in the home tab counts.
    // Address type "1" never counts as playing.
    for (const auto &c : cases)
        EXPECT_EQ(push::alreadyPlaying(c.record, c.games), c.playing) << c.what;
}

TEST(NoticeClick, OnlyWebAddressesAreOpened)
{
    const struct
    {
        QString address;
        bool openable;
    } cases[] = {
        {u"http://g.tr/play?x=1"_s, true},
        {u"HTTPS://g.tr/"_s, true},
        {u"file:///etc/passwd"_s, false},
        {u"javascript:alert(1)"_s, false},
        {u"/usr/bin/xterm"_s, false},
        {u"ftp://g.tr/x"_s, false},
        {u"http://"_s, false},
        {QString(), false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(task::isOpenableNoticeAddress(c.address), c.openable) << c.address.toStdString();
}

TEST(NoticeClick, GameRecordLogsThePlayerInAtTheGameSite)
{
    json::Document click;
    click.set(u"service_area"_s, u"Krvx S7"_s);
    click.set(u"url"_s, u"http://g.tr:8080/play?uid={uid}&game_code=krvx&server_id=7"_s);
    click.set(u"gameid"_s, u"krvx"_s);
    click.set(u"language"_s, u"tr"_s);
    click.set(u"server"_s, u"7"_s);
    click.set(u"gametype"_s, u"login"_s);
    click.set(u"type"_s, u"game"_s);
    // "{uid}" in the url is replaced with the user id argument "1001", the cookie is built from
    // the url's scheme, host and port plus the token "tok9", and the last argument becomes
    // groupid.
    const json::Document record
        = json::Document::parse(task::noticeGameRecord(click.serialize(), u"tok9"_s, u"1001"_s, 4));
    EXPECT_EQ(record.getDecoded(u"url"_s),
              u"http://g.tr:8080/play?uid=1001&game_code=krvx&server_id=7"_s);
    EXPECT_EQ(record.getDecoded(u"cookie"_s), u"cookie=http://g.tr:8080;vlm_user=tok9"_s);
    EXPECT_EQ(record.getDecoded(u"service_area"_s), u"Krvx S7"_s);
    EXPECT_EQ(record.getDecoded(u"type"_s), u"game"_s);
    EXPECT_EQ(record.get(u"groupid"_s), u"4"_s);
    // msginfo is a nested JSON document that carries the click's game id, server and language.
    const json::Document message = json::Document::parse(record.getDecoded(u"msginfo"_s));
    EXPECT_EQ(message.getDecoded(u"gameid"_s), u"krvx"_s);
    EXPECT_EQ(message.getDecoded(u"server"_s), u"7"_s);
    EXPECT_EQ(message.getDecoded(u"language"_s), u"tr"_s);
}

TEST(NoticePopUp, SitsInTheBottomRightOfTheWorkArea)
{
    // The pop-up is 320 by 200 and sits 30 pixels in from the right edge with no bottom margin:
    // 1600 - 320 - 30 = 1250 and 1200 - 200 = 1000; in the second area the right edge is 64 + 1536
    // = 1600 and the bottom is 1160 - 200 = 960.
    EXPECT_EQ(push::CDlgMsgPush::PlaceIn(QRect(0, 0, 1600, 1200)), QRect(1250, 1000, 320, 200));
    // A panel on the left and one at the bottom.
    EXPECT_EQ(push::CDlgMsgPush::PlaceIn(QRect(64, 0, 1536, 1160)), QRect(1250, 960, 320, 200));
}

} // namespace
