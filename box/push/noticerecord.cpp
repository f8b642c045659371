/*
 * Turns the notice service's JSON answer into the flat record the pop-up reads, and decides from
 * that record whether the notice concerns a game being played. The server and game id are taken
 * from the click target with plain text searches. None of these functions holds state.
 */
#include "box/push/noticerecord.h"

#include "box/core/json.h"

using namespace Qt::StringLiterals;

namespace push {

namespace {

// The display time of a notice that closes itself.
constexpr int kStopSeconds = 15;
// "time" "2": the pop-up stays until it is closed.
constexpr QStringView kStaysOpen = u"2";
// "notice_address_type" "2": a game notice, not shown while its game is played.
constexpr QStringView kGameNotice = u"2";
constexpr QStringView kHttp = u"http://";
constexpr qsizetype kShortGameIdLength = 4;

// The value after the first key up to the next "&"; empty when the key is absent.
QString valueAfter(const QString &address, QStringView key, bool *found = nullptr)
{
    // "a?server_id=12&x=1" with the key "server_id=" gives "12"; with no following "&" the rest of
    // the address is taken. found tells an absent key from an empty value.
    const qsizetype at = address.indexOf(key);
    if (found)
        *found = at >= 0;
    if (at < 0)
        return QString();
    const qsizetype start = at + key.size();
    const qsizetype end = address.indexOf(u'&', start);
    return address.mid(start, end < 0 ? -1 : end - start);
}

} // namespace

QString cutToBraces(const QString &text)
{
    const qsizetype first = text.indexOf(u'{');
    const qsizetype last = text.lastIndexOf(u'}');
    // Text with no "{", with no "}", or with the last "}" before the first "{" (as in "}{") gives
    // an empty string.
    if (first < 0 || last < first)
        return QString();
    return text.mid(first, last - first + 1);
}

QString serverOfAddress(const QString &address)
{
    return valueAfter(address, u"server_id=");
}

QString gameIdOfAddress(const QString &address)
{
    const qsizetype http = address.indexOf(kHttp);
    const qsizetype hostStart = http < 0 ? 0 : http + kHttp.size();
    if (address.contains(u"{uid}"_s)) {
        bool found = false;
        const QString code = valueAfter(address, u"game_code=", &found);
        return found ? code : address.mid(hostStart, kShortGameIdLength);
    }
    const qsizetype dot = address.indexOf(u'.', hostStart);
    return address.mid(hostStart, dot < 0 ? -1 : dot - hostStart);
}

std::optional<QString> buildNoticeRecord(const QString &answer)
{
    const json::Document notice = json::Document::parse(answer);
    // A missing "rc" reads as empty and also gives nothing.
    if (notice.get(u"rc"_s) != u"0"_s)
        return std::nullopt;
    const QString target = notice.get(u"notice_address"_s);
    json::Document record;
    record.set(u"language"_s, notice.get(u"lang"_s));
    // Any "time" other than "2", a missing one included, gives a 15 s display.
    record.setNumber(u"stop_time"_s, notice.get(u"time"_s) == kStaysOpen ? 0 : kStopSeconds);
    record.set(u"type"_s, notice.get(u"notice_type"_s));
    record.set(u"name"_s, notice.get(u"name"_s));
    record.set(u"text"_s, notice.get(u"notice_txt"_s));
    record.set(u"picture"_s, notice.get(u"notice_pic"_s));
    record.set(u"url"_s, notice.get(u"notice_html"_s));
    record.set(u"gameid"_s, gameIdOfAddress(target));
    record.set(u"gamename"_s, notice.get(u"notice_game_name"_s));
    record.set(u"gourl"_s, target);
    record.set(u"server"_s, serverOfAddress(target));
    // The key is written as the pop-up and alreadyPlaying read it.
    record.set(u"m_addrestpye"_s, notice.get(u"notice_address_type"_s));
    record.set(u"taskid"_s, notice.get(u"id"_s));
    return record.serialize();
}

bool alreadyPlaying(const QString &recordText, const std::vector<task::PlayingGame> &games)
{
    const json::Document record = json::Document::parse(recordText);
    if (record.get(u"m_addrestpye"_s) != kGameNotice)
        return false;
    const QString gameId = record.get(u"gameid"_s);
    const QString server = record.get(u"server"_s);
    for (const task::PlayingGame &game : games) {
        // A tab other than home matches on the game id alone.
        if (!game.homeTab && !gameId.isEmpty() && game.gameId == gameId)
            return true;
        // Any tab matches on the server when the notice names one, and the game id is then
        // ignored; otherwise it matches on the game id, and an empty id matches nothing.
        if (!server.isEmpty() ? game.server == server : !gameId.isEmpty() && game.gameId == gameId)
            return true;
    }
    return false;
}

} // namespace push
