/*
 * Tests for app::CommandLine. parse splits each argv element at its first '=' into a name and a
 * value, and decodes any value that begins with "base64_" as UTF-8 text. parseText first splits
 * one line by Windows quoting rules and then parses the pieces. tabId and mainWindow read a
 * leading number from the stored value. setChild collects switches that buildChild renders once
 * and then clears. The relay helpers pull one value straight out of a raw line without building a
 * CommandLine.
 */
#include "box/core/commandline.h"

#include "platform/text.h"
#include "tests/support/printers.h"

#include <QStringList>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using app::CommandLine;

namespace {

// Builds the form buildChild emits for an encoded value, so the expected line in the render test
// can be compared character for character.
QString b64(const QString &text)
{
    return u"base64_"_s + platform::text::base64EncodeText(text);
}

// One parse expectation: elements is the argv given to parse, and present and value are what
// has(name) and value(name) must return; value is left empty where present is false.
struct ParseCase
{
    const char *what;
    QStringList elements;
    QString name;
    bool present;
    QString value;
};

TEST(CommandLineParse, ElementsSplitAtTheFirstEqualsAndDecodeBase64Values)
{
    // 80 two-byte characters make 160 UTF-8 bytes, so the Base64 text is long enough to carry a
    // break; parse must decode across it instead of stopping there.
    const QString longText = QString(u'ş').repeated(80); // Base64 with a line break inside
    // Names keep their leading "--", and the program path is not skipped. A name never given reads
    // as absent with an empty value. An empty element still counts as a name, so has(QString()) is
    // true.
    const ParseCase cases[] = {
        {"program path is parsed like the others",
         {u"/opt/box/Korvath"_s},
         u"/opt/box/Korvath"_s,
         true,
         {}},
        {"no '=' gives an empty value", {u"prog"_s, u"--GAMEPAGE"_s}, u"--GAMEPAGE"_s, true, {}},
        {"split at the first '='",
         {u"prog"_s, u"--URL=http://h/p?a=1&b=2"_s},
         u"--URL"_s,
         true,
         u"http://h/p?a=1&b=2"_s},
        {"base64 value decodes as UTF-8",
         {u"prog"_s, u"--GAMENAME="_s + b64(u"Ejder Diyarı 龍"_s)},
         u"--GAMENAME"_s,
         true,
         u"Ejder Diyarı 龍"_s},
        {"base64 with CR LF inside decodes",
         {u"prog"_s, u"--URL="_s + b64(longText)},
         u"--URL"_s,
         true,
         longText},
        {"'base64_' alone is empty", {u"prog"_s, u"--LG=base64_"_s}, u"--LG"_s, true, {}},
        {"'base64_' not at the start stays",
         {u"prog"_s, u"--URL=x_base64_eA=="_s},
         u"--URL"_s,
         true,
         u"x_base64_eA=="_s},
        {"a later element replaces an earlier one",
         {u"prog"_s, u"--TABID=1"_s, u"--TABID=2"_s},
         u"--TABID"_s,
         true,
         u"2"_s},
        {"names are case-sensitive", {u"prog"_s, u"--lg=ar"_s}, u"--LG"_s, false, {}},
        {"an empty element is a name too", {u"prog"_s, QString()}, QString(), true, {}},
        {"'=' first gives an empty name", {u"prog"_s, u"=v"_s}, QString(), true, u"v"_s},
    };
    // A fresh CommandLine for each case, so no switch from an earlier case can satisfy a later
    // one.
    for (const ParseCase &c : cases) {
        CommandLine cl;
        cl.parse(c.elements);
        EXPECT_EQ(cl.has(c.name), c.present) << c.what;
        EXPECT_EQ(cl.value(c.name), c.value) << c.what;
    }
}

// Whatever the junk, the switch stays present and parse does not fail; its value is only required
// to match the shared decoder's output.
TEST(CommandLineParse, UndecodableBase64GivesWhatTheDecoderMakesAndNeverFails)
{
    const QStringList junk = {u"base64_!!!!"_s,         u"base64_===="_s, u"base64_QQ"_s,
                              u"base64_\u00ff\u00fe"_s, u"base64_/w=="_s, u"base64_\r\n"_s};
    for (const QString &value : junk) {
        CommandLine cl;
        cl.parse({u"prog"_s, u"--URL="_s + value});
        EXPECT_TRUE(cl.has(u"--URL")) << value.toStdString();
        // sliced(7) drops the seven characters of "base64_", which is the text parse hands to the
        // decoder.
        EXPECT_EQ(cl.value(u"--URL"), platform::text::base64DecodeText(value.sliced(7)));
    }
}

// The callback gets each element's name and decoded value in argv order, including the program
// path and a repeated name; here the second "--lg" arrives already decoded.
TEST(CommandLineParse, EveryElementIsOfferedInOrder)
{
    CommandLine cl;
    QStringList seen;
    cl.parse({u"prog"_s, u"--lg=ar"_s, u"--lg="_s + b64(u"tr"_s), u"--ms"_s},
             [&seen](const QString &name, const QString &value) { seen << name + u'|' + value; });
    EXPECT_EQ(seen, (QStringList {u"prog|"_s, u"--lg|ar"_s, u"--lg|tr"_s, u"--ms|"_s}));
}

// Quotes group text with spaces in it, even when they open partway into an element. A doubled
// quote inside quotes yields one literal quote, so "--TITLE=x""y" gives x"y.
TEST(CommandLineParse, TextIsSplitByTheWindowsRules)
{
    CommandLine cl;
    cl.parseText(
        u"\"C:\\Program Files\\Korvath.exe\" --URL=\"a b\" --GAMEPAGE \"--TITLE=x\"\"y\""_s);
    EXPECT_TRUE(cl.has(u"C:\\Program Files\\Korvath.exe"));
    EXPECT_EQ(cl.value(u"--URL"), u"a b"_s);
    EXPECT_TRUE(cl.hasGamePage());
    EXPECT_EQ(cl.value(u"--TITLE"), u"x\"y"_s);
}

TEST(CommandLineNumbers, TabIdAndMainWindowReadALeadingNumber)
{
    struct Case
    {
        QStringList elements;
        int tabId;
        platform::Hwnd mainWindow;
    };
    // 12abc reads as 12, and the 13-digit window value shows mainWindow is wider than int. Text
    // with no digits gives 0, but a missing --TABID gives -1. Base64 values are decoded before the
    // number is read, and leading spaces and a sign are accepted. An overflowing id stops at
    // 2147483647.
    const Case cases[] = {
        {{u"p"_s}, -1, 0},
        {{u"p"_s, u"--TABID=12abc"_s, u"--MAINWINDOW=9876543210123x"_s}, 12, 9876543210123},
        {{u"p"_s, u"--TABID=abc"_s, u"--MAINWINDOW"_s}, 0, 0},
        {{u"p"_s, u"--TABID="_s + b64(u"7"_s), u"--MAINWINDOW="_s + b64(u"42"_s)}, 7, 42},
        {{u"p"_s, u"--TABID=  -3"_s}, -3, 0},
        {{u"p"_s, u"--TABID=99999999999999999999"_s}, 2147483647, 0},
    };
    for (const Case &c : cases) {
        CommandLine cl;
        cl.parse(c.elements);
        EXPECT_EQ(cl.tabId(), c.tabId) << c.elements.join(u' ').toStdString();
        EXPECT_EQ(cl.mainWindow(), c.mainWindow) << c.elements.join(u' ').toStdString();
        // hasMainWindow follows the switch's presence alone, so a bare --MAINWINDOW with value 0
        // still counts.
        EXPECT_EQ(cl.hasMainWindow(), c.elements.join(u' ').contains(u"--MAINWINDOW"_s));
    }
}

// setChild takes names without "--", and buildChild sorts them by UTF-16 code unit, so upper-case
// names come before lower-case ones. An empty value renders as a bare switch, and false as the
// third argument keeps RAW unencoded. Every switch, the last included, is followed by a space.
TEST(ChildCommandLine, RendersInCodeUnitOrderWithBareSwitchesAndEmptiesTheSet)
{
    CommandLine cl;
    cl.setChild(u"gameid"_s, u"krvxtr"_s);
    cl.setChild(u"URL"_s, u"http://h/p"_s);
    cl.setChild(u"GAMEPAGE"_s, QString());
    cl.setChild(u"boxtype"_s, u"logingame"_s);
    cl.setChild(u"LG"_s, u"ignored"_s);
    cl.setChild(u"LG"_s, u"tr"_s); // replaces
    cl.setChild(u"RAW"_s, u"plain"_s, false);
    const QString line = cl.buildChild();
    EXPECT_EQ(line,
              u"--GAMEPAGE --LG="_s + b64(u"tr"_s) + u" --RAW=plain --URL="_s + b64(u"http://h/p"_s)
                  + u" --boxtype="_s + b64(u"logingame"_s) + u" --gameid="_s + b64(u"krvxtr"_s)
                  + u' ');
    EXPECT_TRUE(cl.childSwitches().isEmpty());
    // The set was emptied by the first build, so a second build renders nothing.
    EXPECT_EQ(cl.buildChild(), QString());
}

// The encoded URL carries CR LF inside it. parseText must keep it in one element for the decoded
// address to match. The valueless SMALLUSER renders bare and reads back as present but empty.
TEST(ChildCommandLine, LongValuesKeepTheirLineBreaksAndParseBack)
{
    const QString address = u"http://127.0.0.1:8880/client.game/1.1.0/template/main.php?lg=tr&"_s
        + u"gameid=krvxtr&account="_s + QString(u'ğ').repeated(57);
    CommandLine parent;
    parent.setChild(u"URL"_s, address);
    parent.setChild(u"SMALLUSER"_s, QString());
    const QString line = parent.buildChild();
    EXPECT_TRUE(line.contains(u"\r\n"_s)) << "the encoder's line breaks stay inside the value";

    CommandLine child;
    child.parseText(u"Korvath "_s + line);
    EXPECT_EQ(child.value(u"--URL"), address);
    EXPECT_TRUE(child.hasSmallUser());
    EXPECT_EQ(child.value(u"--SMALLUSER"), QString());
}

TEST(RelayParsing, ValuesStartPastEqualsAndBase64AndRunToTheNextSpace)
{
    CommandLine parent;
    const QString address = u"http://h/"_s + QString(u'x').repeated(120);
    parent.setChild(u"URL"_s, address);
    parent.setChild(u"TABID"_s, u"17"_s);
    parent.setChild(u"GAMETYPE"_s, u"main"_s);
    parent.setChild(u"GAMEPAGE"_s, QString());
    // A program path in front makes the line look like a whole process command line, as the relay
    // helpers receive it.
    const QString line = u"/opt/Korvath "_s + parent.buildChild();

    // relaySwitchValue decodes the value it finds; each value runs up to the next space, which
    // buildChild's trailing space supplies.
    EXPECT_EQ(app::relaySwitchValue(line, u"--URL"), address);
    EXPECT_EQ(app::relaySwitchValue(line, u"--GAMETYPE"), u"main"_s);
    EXPECT_EQ(app::relayTabId(line), 17);
    // The value is taken 8 characters past the first "=" after the name, whatever it holds.
    EXPECT_EQ(app::relaySwitchValue(u"--TABID=base64_Mw== --URL=x"_s, u"--TABID"), u"3"_s);
    // The bare --TABID has no '=' of its own, so the search reaches the one belonging to --URL and
    // returns that value.
    EXPECT_EQ(app::relaySwitchValue(u"--TABID --URL=base64_aGk="_s, u"--TABID"), u"hi"_s);
    EXPECT_EQ(app::relaySwitchValue(u"--URL=base64_"_s, u"--URL"), QString());
    EXPECT_EQ(app::relaySwitchValue(u"--URL="_s, u"--URL"), QString());
    EXPECT_EQ(app::relaySwitchValue(u"--URL"_s, u"--URL"), QString());
    EXPECT_EQ(app::relaySwitchValue(u"nothing here"_s, u"--TABID"), QString());
    // Without any --TABID, relayTabId gives 0, whereas CommandLine::tabId gives -1.
    EXPECT_EQ(app::relayTabId(u"x"_s), 0);
}

} // namespace
