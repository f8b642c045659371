#include "platform/cmdline.h"

#include "tests/support/printers.h"

#include <QRandomGenerator>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace platform::cmdline;

namespace {

struct SplitCase
{
    QString line;
    QStringList args;
};

} // namespace

TEST(CommandLine, SplitsByTheArgumentRules)
{
    // Backslashes are written doubled here only because these are C++ literals.
    const QList<SplitCase> cases = {
        {u""_s, {}},
        {u"prog"_s, {u"prog"_s}},
        {u"prog a  b\tc "_s, {u"prog"_s, u"a"_s, u"b"_s, u"c"_s}},
        // The program: quoted up to the next quote, or up to a blank; backslashes are plain.
        {u"\"C:\\Program Files\\Korvath.exe\" --x"_s,
         {u"C:\\Program Files\\Korvath.exe"_s, u"--x"_s}},
        {u"\"C:\\dir\\\" a"_s, {u"C:\\dir\\"_s, u"a"_s}},
        {u"a\"b c"_s, {u"a\"b"_s, u"c"_s}},
        {u"\"prog\"next"_s, {u"prog"_s, u"next"_s}},
        {u"\"unterminated prog"_s, {u"unterminated prog"_s}},
        {u" lead"_s, {u""_s, u"lead"_s}},
        {u"\"\" a"_s, {u""_s, u"a"_s}},
        // Arguments, with the documented examples of the C runtime.
        {u"p \"abc\" d e"_s, {u"p"_s, u"abc"_s, u"d"_s, u"e"_s}},
        {u"p a\\\\b d\"e f\"g h"_s, {u"p"_s, u"a\\\\b"_s, u"de fg"_s, u"h"_s}},
        {u"p a\\\\\\\"b c d"_s, {u"p"_s, u"a\\\"b"_s, u"c"_s, u"d"_s}},
        {u"p a\\\\\\\\\"b c\" d e"_s, {u"p"_s, u"a\\\\b c"_s, u"d"_s, u"e"_s}},
        {u"p a\"b\"\" c d"_s, {u"p"_s, u"ab\" c d"_s}},
        // A doubled quote inside quotes is a literal quote and the quoted part goes on.
        {u"p \"a\"\"b c\""_s, {u"p"_s, u"a\"b c"_s}},
        {u"p \"\"\"\""_s, {u"p"_s, u"\""_s}},
        {u"p \"\"\"\"\"\""_s, {u"p"_s, u"\"\""_s}},
        {u"p \"\" \"\""_s, {u"p"_s, u""_s, u""_s}},
        {u"p a\"\"b"_s, {u"p"_s, u"ab"_s}},
        {u"p \"a b"_s, {u"p"_s, u"a b"_s}},
        {u"p a\\"_s, {u"p"_s, u"a\\"_s}},
        {u"p \"a\\\\\""_s, {u"p"_s, u"a\\"_s}},
        {u"p \"a\\\" b"_s, {u"p"_s, u"a\" b"_s}},
        {u"p \\\\server\\share"_s, {u"p"_s, u"\\\\server\\share"_s}},
        // Only space and tab separate: the line breaks of a Base64 value stay inside it.
        {u"p --LG=base64_dHI=\r\nZm9v --X"_s, {u"p"_s, u"--LG=base64_dHI=\r\nZm9v"_s, u"--X"_s}},
        {u"p 中文 \"ğ ü\""_s, {u"p"_s, u"中文"_s, u"ğ ü"_s}},
    };
    for (const SplitCase &c : cases)
        EXPECT_EQ(split(c.line), c.args) << c.line.toStdString();
}

TEST(CommandLine, QuotesOnlyWhatNeedsIt)
{
    const QList<QPair<QString, QString>> cases = {
        {u"--LG=base64_dHI="_s, u"--LG=base64_dHI="_s},
        {u"C:\\dir\\"_s, u"C:\\dir\\"_s},
        {u""_s, u"\"\""_s},
        {u"a b"_s, u"\"a b\""_s},
        {u"a b\\"_s, u"\"a b\\\\\""_s},
        {u"a\"b"_s, u"\"a\\\"b\""_s},
        {u"a\\\"b"_s, u"\"a\\\\\\\"b\""_s},
    };
    for (const auto &[arg, quoted] : cases)
        EXPECT_EQ(quote(arg), quoted) << arg.toStdString();
}

TEST(CommandLine, JoinedListsSplitBackUnchanged)
{
    const QList<QStringList> lists = {
        {},
        {u""_s},
        {u"C:\\Program Files\\Korvath\\Korvath.exe"_s, u""_s, u" "_s, u"\t"_s},
        {u"/opt/korvath/Korvath"_s, u"\""_s, u"\"\""_s, u"\\"_s, u"\\\\"_s, u"a\\"_s, u"a b\\"_s,
         u"a b\\\\"_s, u"\\\""_s, u"\\\\\""_s, u"a\"b c"_s},
        {u"prog\\"_s, u"--URL=http://h/p?a=1&b=\"2\""_s, u"中文 ğüş"_s, u"x\r\ny"_s},
        {u"quote\"inside"_s, u"-"_s},
        {u"with space\\"_s, u"'single'"_s, u"%PATH%"_s, u"^&|<>"_s},
    };
    for (const QStringList &list : lists) {
        const QString line = join(list);
        EXPECT_EQ(split(line), list) << line.toStdString();
    }

    // Random arguments drawn from the characters that matter to the rules.
    const QString alphabet = u"a \t\"\\ü"_s;
    QRandomGenerator random(2024);
    for (int round = 0; round < 3000; ++round) {
        QStringList list = {u"prog"_s};
        const int count = random.bounded(1, 4);
        for (int i = 0; i < count; ++i) {
            QString arg;
            const int length = random.bounded(0, 9);
            for (int j = 0; j < length; ++j)
                arg.append(alphabet.at(random.bounded(alphabet.size())));
            list.append(arg);
        }
        const QString line = join(list);
        ASSERT_EQ(split(line), list) << line.toStdString();
    }
}

TEST(CommandLine, ProgramNameHasItsOwnRule)
{
    // No backslash processing in the program, so a folder path keeps its trailing backslash.
    EXPECT_EQ(join({u"C:\\my games\\"_s, u"x"_s}), u"\"C:\\my games\\\" x"_s);
    EXPECT_EQ(join({u"a\"b"_s}), u"a\"b"_s);
    // A quote cannot be represented where the program needs quoting; it is dropped.
    EXPECT_EQ(split(join({u"a \"b"_s, u"c"_s})), QStringList({u"a b"_s, u"c"_s}));
    EXPECT_EQ(split(join({u"\"a"_s})), QStringList({u"a"_s}));
}
