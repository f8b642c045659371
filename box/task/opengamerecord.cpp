/*
 * Turns the JSON record texts that other windows hand over into plain structs. Most members are
 * Base64-decoded through getDecoded, while "server_sid", "groupid" and "token" are read as they
 * stand.
 */
#include "box/task/opengamerecord.h"

#include "box/core/json.h"

#include "platform/text.h"

using namespace Qt::StringLiterals;

namespace task {

OpenGameRecord readOpenGameRecord(const QString &text)
{
    const json::Document record = json::Document::parse(text);
    OpenGameRecord r;
    r.type = record.getDecoded(u"type"_s);
    // Any other type, such as "web", "game" or an empty one, leaves kind empty.
    r.kind = r.type == u"box"_s || r.type == u"small"_s ? r.type : QString();
    r.gameId = record.getDecoded(u"gameid"_s);
    r.server = record.get(u"server_sid"_s);
    r.title = record.getDecoded(u"service_area"_s);
    if (r.title.isEmpty())
        r.title = record.getDecoded(u"name"_s);
    // Since kind is empty for every type but "box" and "small", this is true for all types except
    // "web", "box" and "small", an empty type included.
    r.mainAccount = r.type != u"web"_s && r.kind.isEmpty();
    // leadingNumber takes only the number at the start of the plain text, so text with no leading
    // digits is expected to give 0.
    r.groupId = int(platform::text::leadingNumber(record.get(u"groupid"_s)));
    r.gameName = record.getDecoded(u"name"_s);
    r.gameType = record.getDecoded(u"gametype"_s);
    r.gameMessage = record.getDecoded(u"msginfo"_s);
    r.loginText = record.getDecoded(u"loginjs"_s);
    r.cookieFolder = record.getDecoded(u"cefcookiepath"_s);
    r.extraCookies = record.getDecoded(u"cookie"_s);
    r.url = record.getDecoded(u"url"_s);
    r.token = record.get(u"token"_s);
    return r;
}

GameMessage readGameMessage(const QString &text)
{
    const json::Document game = json::Document::parse(text);
    GameMessage m;
    // Each member is tested on its raw value and only then decoded, so a member that is present
    // but decodes to nothing still sets the optional.
    if (!game.get(u"server_sid"_s).isEmpty())
        m.server = game.get(u"server_sid"_s);
    if (!game.get(u"gameid"_s).isEmpty())
        m.gameId = game.getDecoded(u"gameid"_s);
    if (!game.get(u"language"_s).isEmpty())
        m.language = game.getDecoded(u"language"_s);
    if (!game.get(u"url"_s).isEmpty())
        m.url = game.getDecoded(u"url"_s);
    return m;
}

} // namespace task
