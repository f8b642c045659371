/*
 * Checks the JSON document wrapper from end to end. Text is parsed into a document that holds an
 * ordered object or, on any bad input, reads as empty and serializes as {}. Setters edit members
 * in place, and readers return any member either as plain text or as JSON text. Members can also
 * be stored Base64-encoded, so the serialized text holds no quotes or line breaks from them and
 * still decodes back exactly.
 */
#include "box/core/json.h"

#include "tests/support/printers.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

TEST(Json, BadTextGivesAnEmptyObject)
{
    // The last text is a complete object followed by a stray brace, so trailing text after a valid
    // value also makes the whole input bad.
    for (const QString &text : {u""_s, u"{"_s, u"{'a':1}"_s, u"nul"_s, u"{\"a\":1}}"_s}) {
        const json::Document d = json::Document::parse(text);
        EXPECT_FALSE(d.isValid()) << text.toStdString();
        EXPECT_EQ(d.serialize(), u"{}"_s);
        EXPECT_EQ(d.get(u"a"_s), QString());
    }
}

TEST(Json, MembersKeepInsertionOrderAndReplaceInPlace)
{
    json::Document d = json::Document::parse(u"{\"z\":\"1\",\"a\":2,\"m\":true}"_s);
    ASSERT_TRUE(d.isValid());
    // Setting a key that is already present keeps its place even when its kind changes (the number
    // 2 becomes the string two), while new keys go to the end.
    d.set(u"a"_s, u"two"_s);
    d.set(u"b"_s, u"new"_s);
    d.setNumber(u"n"_s, 1186);
    d.setBool(u"f"_s, false);
    EXPECT_EQ(d.serialize(),
              u"{\"z\":\"1\",\"a\":\"two\",\"m\":true,\"b\":\"new\",\"n\":1186,\"f\":false}"_s);
}

TEST(Json, GetReadsEveryKindAsText)
{
    const json::Document d = json::Document::parse(
        u"{\"s\":\"metin ğüş\",\"i\":42,\"d\":1.5,\"t\":true,\"n\":null,\"o\":{\"k\":\"v\"},"
        "\"a\":[1,\"x\"]}"_s);
    const struct
    {
        const char *name;
        QString want;
    } cases[] = {
        {"s", u"metin ğüş"_s}, {"i", u"42"_s},         {"d", u"1.5"_s},
        {"t", u"true"_s},      {"n", QString()},       {"o", u"{\"k\":\"v\"}"_s},
        {"a", u"[1,\"x\"]"_s}, {"missing", QString()},
    };
    for (const auto &c : cases)
        EXPECT_EQ(d.get(QString::fromUtf8(c.name)), c.want) << c.name;
    // As JSON text a string keeps its quotes (and escapes); the rest reads as with get().
    EXPECT_EQ(d.getJson(u"s"_s), u"\"metin ğüş\""_s);
    EXPECT_EQ(json::Document::parse(uR"({"q":"a\"b"})"_s).getJson(u"q"_s), uR"("a\"b")"_s);
    EXPECT_EQ(d.getJson(u"o"_s), u"{\"k\":\"v\"}"_s);
    EXPECT_EQ(d.getJson(u"i"_s), u"42"_s);
    // Null and missing both read as empty text; isNull is the way to tell them apart.
    EXPECT_EQ(d.getJson(u"n"_s), QString());
    EXPECT_EQ(d.getJson(u"missing"_s), QString());
    EXPECT_TRUE(d.isNull(u"n"_s));
    EXPECT_FALSE(d.isNull(u"missing"_s));
    EXPECT_EQ(d.member(u"o"_s).get(u"k"_s), u"v"_s);
}

TEST(Json, Base64MembersSurviveQuotesLineBreaksAndLongText)
{
    const QString awkward = u"it's \"quoted\"\r\nline two \\ 中文 "_s + QString(120, u'x');
    json::Document d;
    // The third argument stores the value Base64-encoded, which is why the serialized text below
    // can hold no single quote or line break from it.
    d.set(u"url"_s, awkward, true);
    d.set(u"empty"_s, QString(), true);
    const QString text = d.serialize();
    EXPECT_FALSE(text.contains(u'\'')) << "an answer goes between single quotes";
    EXPECT_FALSE(text.contains(u'\n'));
    EXPECT_EQ(d.get(u"empty"_s), QString());

    const json::Document back = json::Document::parse(text);
    EXPECT_EQ(back.getDecoded(u"url"_s), awkward);
    EXPECT_EQ(back.getDecoded(u"empty"_s), QString());
    EXPECT_EQ(back.getDecoded(u"missing"_s), QString());
}
