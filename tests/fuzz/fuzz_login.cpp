// Any text as a page's login result: reading never fails, and the fields read, written back the
// way a page writes them (token, isClose and freeuser in Base64), read back the same.
#include "box/task/tasklogin.h"

#include "box/core/json.h"
#include "box/core/pagecallstate.h"

#include "tests/fuzz/fuzzsupport.h"

using namespace Qt::StringLiterals;

namespace {

// Writes each field under the member name parseLoginResult reads. token, isClose and freeuser go
// in as Base64, and the two flags as the text "true" or "false". altServiceArea is never written,
// so the read-back has to derive it again.
QString loginText(const CPageCallState &c)
{
    json::Document d;
    d.set(u"username"_s, c.username);
    d.set(u"pwd"_s, c.pwd);
    d.set(u"type"_s, c.type);
    d.set(u"remember"_s, c.remember);
    d.set(u"automatic"_s, c.automatic);
    d.set(u"service_area"_s, c.serviceArea);
    d.set(u"discription_"_s, c.discription);
    d.set(u"token"_s, c.token, true);
    d.set(u"uid"_s, c.uid);
    d.set(u"callback"_s, c.callback);
    d.set(u"isClose"_s, c.closeFlag ? u"true"_s : u"false"_s, true);
    d.set(u"freeuser"_s, c.freeUser ? u"true"_s : u"false"_s, true);
    return d.serialize();
}

bool sameLogin(const CPageCallState &a, const CPageCallState &b)
{
    return a.username == b.username && a.pwd == b.pwd && a.type == b.type
        && a.remember == b.remember && a.automatic == b.automatic && a.serviceArea == b.serviceArea
        && a.altServiceArea == b.altServiceArea && a.discription == b.discription
        && a.token == b.token && a.uid == b.uid && a.callback == b.callback
        && a.closeFlag == b.closeFlag && a.freeUser == b.freeUser;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz::quiet();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QString text = QString::fromUtf8(fuzz::bytesOf(data, size));
    CPageCallState calls;
    task::parseLoginResult(calls, text);
    // Whatever the input, even text that is not JSON, the parser leaves altServiceArea equal to
    // serviceArea.
    FUZZ_CHECK(calls.altServiceArea == calls.serviceArea);

    CPageCallState again;
    // Reading back what loginText wrote must give every field again, so the Base64 and flag
    // spellings in loginText must agree with the parser.
    task::parseLoginResult(again, loginText(calls));
    FUZZ_CHECK(sameLogin(calls, again));
    return 0;
}
