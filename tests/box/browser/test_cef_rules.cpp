// The Chromium engine's rules that need no browser: cookie folder names, cookie sections, the
// script shim and the 3608 call description.
#include "box/browser/cefrules.h"

#include "tests/support/printers.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// One row of the cookie name table: the two inputs, then the folder name and shared flag that
// cefCookieName must give for them with the number 4242.
struct CookieNameCase
{
    QString cookiePath;
    QString gameType;
    QString name;
    bool shared;
};

TEST(CefRules, CookieNameFollowsPrecedenceAndStaysInsideTheCookieFolder)
{
    // Precedence as the rows show it: a usable cookie path wins, then the game type box (exact
    // case) gives the shared name Pelora, and anything else falls back to the number as text, so
    // Box and main both end at 4242.
    const CookieNameCase cases[] = {
        {u"tab7"_s, QString(), u"tab7"_s, false},
        {u"tab7"_s, u"box"_s, u"tab7"_s, false},
        {QString(), u"box"_s, u"Pelora"_s, true},
        {QString(), u"Box"_s, u"4242"_s, false},
        {QString(), u"main"_s, u"4242"_s, false},
        // Names that would reach outside temp/cookie fall back to the next rule.
        {u".."_s, QString(), u"4242"_s, false},
        {u"."_s, QString(), u"4242"_s, false},
        {u"../../victim"_s, QString(), u"4242"_s, false},
        {u"a\\b"_s, u"box"_s, u"Pelora"_s, true},
    };
    for (const CookieNameCase &c : cases) {
        SCOPED_TRACE(c.cookiePath.toStdString() + " / " + c.gameType.toStdString());
        const base::CefCookieName name = base::cefCookieName(c.cookiePath, c.gameType, 4242);
        EXPECT_EQ(name.name, c.name);
        EXPECT_EQ(name.shared, c.shared);
    }
    // A new window uses its cookie path when one is given and its own number otherwise; there is
    // no game type step.
    EXPECT_EQ(base::cefNewWindowCookieName(QString(), 77), u"77"_s);
    EXPECT_EQ(base::cefNewWindowCookieName(u"tab3"_s, 77), u"tab3"_s);
}

TEST(CefRules, CookieSectionsSplitAtEveryMarker)
{
    // Every cookie= starts a section, and the doubled marker leaves an empty section that is
    // dropped, so two remain. A section's address runs up to its first semicolon, and its text
    // keeps that semicolon.
    const auto sections = base::cefCookieSections(
        u"cookie=http://127.0.0.1;a=1;b=2;cookie=cookie=http://h.example;c=3"_s);
    ASSERT_EQ(sections.size(), 2u);
    EXPECT_EQ(sections[0].address, u"http://127.0.0.1"_s);
    EXPECT_EQ(sections[0].text, u"http://127.0.0.1;a=1;b=2;"_s);
    EXPECT_EQ(sections[1].address, u"http://h.example"_s);
    EXPECT_EQ(sections[1].text, u"http://h.example;c=3"_s);
    EXPECT_TRUE(base::cefCookieSections(QString()).empty());
    EXPECT_TRUE(base::cefCookieSections(u"cookie="_s).empty());
}

TEST(CefRules, ScriptShimIsTheFixedTextInNameOrder)
{
    // Map order sorts by UTF-16 code units, so WINIE_A (0x41) comes before WINIE_b (0x62); the
    // mapped numbers do not appear in the shim.
    const std::map<QString, std::int32_t> names {{u"WINIE_b"_s, 1}, {u"WINIE_A"_s, 2}};
    EXPECT_EQ(
        base::cefScriptShim(names),
        u"var external; if(!external)external={};"
        "external.WINIE_A=function(str,str1){native function WINIE_A();WINIE_A(str,str1);};"
        "external.WINIE_b=function(str,str1){native function WINIE_b();WINIE_b(str,str1);};"_s);
}

TEST(CefRules, ScriptCallArgumentsKeepTheirTypes)
{
    QString name;
    QVariantList args;
    ASSERT_TRUE(base::cefParseScriptCall(
        uR"({"name":"WINIE_X","args":[{"type":"int","value":"-7"},{"type":"bool","value":"true"},
            {"type":"string","value":"third"}]})"_s,
        &name, &args));
    EXPECT_EQ(name, u"WINIE_X"_s);
    // At most two arguments are taken.
    ASSERT_EQ(args.size(), 2);
    EXPECT_EQ(args[0].typeId(), QMetaType::Int);
    EXPECT_EQ(args[0].toInt(), -7);
    EXPECT_EQ(args[1].typeId(), QMetaType::Bool);
    EXPECT_TRUE(args[1].toBool());

    // The same out list is passed again, and the size checks show each parse replaces it rather
    // than appending. Bool parsing is case sensitive, so TRUE reads as false.
    ASSERT_TRUE(base::cefParseScriptCall(
        uR"({"name":"WINIE_Y","args":[{"type":"string","value":"it's \"x\""},{"type":"bool","value":"TRUE"}]})"_s,
        &name, &args));
    ASSERT_EQ(args.size(), 2);
    EXPECT_EQ(args[0].typeId(), QMetaType::QString);
    EXPECT_EQ(args[0].toString(), u"it's \"x\""_s);
    EXPECT_FALSE(args[1].toBool());

    ASSERT_TRUE(base::cefParseScriptCall(
        uR"({"name":"WINIE_Z","args":[{"type":"null","value":""}]})"_s, &name, &args));
    ASSERT_EQ(args.size(), 1);
    EXPECT_FALSE(args[0].isValid());

    // Text that is not JSON, a missing name and an empty name each make the parse return false.
    EXPECT_FALSE(base::cefParseScriptCall(u"not json"_s, &name, &args));
    EXPECT_FALSE(base::cefParseScriptCall(uR"({"args":[]})"_s, &name, &args));
    EXPECT_FALSE(base::cefParseScriptCall(uR"({"name":""})"_s, &name, &args));
}

} // namespace
