// Any text as an open-game record (handed over by another box or built from a page's call) and
// as a page's game message: reading never fails, the derived fields follow the record's type,
// and a record written from the fields read reads back the same.
#include "box/task/opengamerecord.h"

#include "box/core/json.h"

#include "tests/fuzz/fuzzsupport.h"

using namespace Qt::StringLiterals;

namespace {

QString recordText(const task::OpenGameRecord &r)
{
    json::Document d;
    d.set(u"type"_s, r.type, true);
    d.set(u"gameid"_s, r.gameId, true);
    d.set(u"server_sid"_s, r.server);
    // The title comes from "service_area" unless that is empty, so the name alone says it
    // when they agree.
    if (r.title != r.gameName)
        d.set(u"service_area"_s, r.title, true);
    d.set(u"name"_s, r.gameName, true);
    d.setNumber(u"groupid"_s, r.groupId);
    d.set(u"gametype"_s, r.gameType, true);
    d.set(u"msginfo"_s, r.gameMessage, true);
    d.set(u"loginjs"_s, r.loginText, true);
    d.set(u"cefcookiepath"_s, r.cookieFolder, true);
    d.set(u"cookie"_s, r.extraCookies, true);
    d.set(u"url"_s, r.url, true);
    d.set(u"token"_s, r.token);
    return d.serialize();
}

bool sameRecord(const task::OpenGameRecord &a, const task::OpenGameRecord &b)
{
    return a.type == b.type && a.kind == b.kind && a.gameId == b.gameId && a.server == b.server
        && a.title == b.title && a.mainAccount == b.mainAccount && a.groupId == b.groupId
        && a.gameName == b.gameName && a.gameType == b.gameType && a.gameMessage == b.gameMessage
        && a.loginText == b.loginText && a.cookieFolder == b.cookieFolder
        && a.extraCookies == b.extraCookies && a.url == b.url && a.token == b.token;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QString text = QString::fromUtf8(fuzz::bytesOf(data, size));

    const task::OpenGameRecord record = task::readOpenGameRecord(text);
    FUZZ_CHECK(record.kind.isEmpty() || record.kind == record.type);
    FUZZ_CHECK(record.kind.isEmpty() || record.kind == u"box"_s || record.kind == u"small"_s);
    FUZZ_CHECK(record.mainAccount == (record.type != u"web"_s && record.kind.isEmpty()));
    FUZZ_CHECK(!record.title.isEmpty() || record.gameName.isEmpty());
    FUZZ_CHECK(sameRecord(task::readOpenGameRecord(recordText(record)), record));

    const task::GameMessage game = task::readGameMessage(text);
    json::Document written;
    if (game.server)
        written.set(u"server_sid"_s, *game.server);
    // A member that decodes to nothing cannot be written back as present; it is left out.
    for (const auto &[name, value] :
         {std::pair {u"gameid"_s, &game.gameId}, std::pair {u"language"_s, &game.language},
          std::pair {u"url"_s, &game.url}}) {
        if (*value && !(*value)->isEmpty())
            written.set(name, **value, true);
    }
    const task::GameMessage again = task::readGameMessage(written.serialize());
    FUZZ_CHECK(again.server == game.server);
    FUZZ_CHECK(!again.gameId || again.gameId == game.gameId);
    FUZZ_CHECK(!again.language || again.language == game.language);
    FUZZ_CHECK(!again.url || again.url == game.url);
    return 0;
}
