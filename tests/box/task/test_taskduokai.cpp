// The multi-open task's own rules: how the last server of a client-edition account is kept in
// the box ini key "exeserver".
#include "box/task/taskduokai.h"

#include "tests/support/printers.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// Each case hands recordExeServer the key's old text, an account and a server, and expects the
// whole new text, where an account matches only when its uid sits exactly between "uid_" and ":",
// so "uid_420" and the server "42" in "uid_8:42" stay other accounts.
TEST(ExeServer, EachAccountKeepsOneEntryWithItsLastServer)
{
    struct Case
    {
        const char *what;
        QString before;
        QString uid;
        QString sid;
        QString after;
    };
    // In the short-entries case the last entry lacks its ";" yet is still account 42's: "uid_42:1"
    // becomes "uid_42:2;", while "ab", "uid_" and "x42" are kept as they were.
    const Case cases[] = {
        {"empty key", u""_s, u"42"_s, u"7"_s, u"uid_42:7;"_s},
        {"new uid appended", u"uid_5:1;"_s, u"42"_s, u"7"_s, u"uid_5:1;uid_42:7;"_s},
        {"same uid replaced with the newer sid", u"uid_5:1;uid_42:7;uid_9:2;"_s, u"42"_s, u"11"_s,
         u"uid_5:1;uid_42:11;uid_9:2;"_s},
        {"a uid inside another uid or a server id is not that account", u"uid_420:3;uid_8:42;"_s,
         u"42"_s, u"7"_s, u"uid_420:3;uid_8:42;uid_42:7;"_s},
        {"short entries left alone", u"ab;uid_;x42;uid_42:1"_s, u"42"_s, u"2"_s,
         u"ab;uid_;x42;uid_42:2;"_s},
        {"empty entries dropped", u";;uid_5:1;;"_s, u"42"_s, u"7"_s, u"uid_5:1;uid_42:7;"_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(task::recordExeServer(c.before, c.uid, c.sid), c.after);
    }
}

} // namespace
