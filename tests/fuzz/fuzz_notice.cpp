// Any text as the notice service's answer: the cut to the braces is a part of the answer that
// cuts to itself, the record built from it is JSON whose derived fields follow its click target,
// and the already-playing test holds for the game and the server the record names.
#include "box/push/noticerecord.h"

#include "box/core/json.h"

#include "tests/fuzz/fuzzsupport.h"

using namespace Qt::StringLiterals;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QString text = QString::fromUtf8(fuzz::bytesOf(data, size));

    const QString cut = push::cutToBraces(text);
    if (!cut.isEmpty()) {
        FUZZ_CHECK(cut.startsWith(u'{') && cut.endsWith(u'}'));
        FUZZ_CHECK(text.contains(cut));
        FUZZ_CHECK(push::cutToBraces(cut) == cut);
    }
    // The address rules take any text.
    const QString server = push::serverOfAddress(text);
    const QString gameId = push::gameIdOfAddress(text);
    FUZZ_CHECK(server.size() <= text.size() && gameId.size() <= text.size());

    const std::optional<QString> record = push::buildNoticeRecord(cut);
    if (!record)
        return 0;
    const json::Document notice = json::Document::parse(*record);
    FUZZ_CHECK(notice.isValid() && notice.isObject());
    const QString target = notice.get(u"gourl"_s);
    FUZZ_CHECK(notice.get(u"gameid"_s) == push::gameIdOfAddress(target));
    FUZZ_CHECK(notice.get(u"server"_s) == push::serverOfAddress(target));
    const QString stop = notice.get(u"stop_time"_s);
    FUZZ_CHECK(stop == u"0"_s || stop == u"15"_s);

    // A game notice is held back while a tab other than home plays its game; no other notice is.
    const bool gameNotice = notice.get(u"m_addrestpye"_s) == u"2"_s;
    const QString noticeGame = notice.get(u"gameid"_s);
    const QString noticeServer = notice.get(u"server"_s);
    FUZZ_CHECK(!push::alreadyPlaying(*record, {}));
    FUZZ_CHECK(push::alreadyPlaying(*record, {{false, noticeGame, noticeServer}})
               == (gameNotice && (!noticeGame.isEmpty() || !noticeServer.isEmpty())));
    FUZZ_CHECK(!push::alreadyPlaying(*record, {{false, noticeGame + u"x"_s, QString()}}));
    return 0;
}
