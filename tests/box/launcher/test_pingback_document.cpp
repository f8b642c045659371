/*
 * Tests pingbackDocument, which turns a context, a uuid, an event name and an optional params JSON
 * text into the document sent for one event. The expected strings fix the member order and show
 * that every value is lower-cased and that appid is written as a number. With params, the params
 * object comes last. Without them, the event member moves to the end. A hostile event name stays
 * inside its own string.
 */
#include "box/launcher/pingback.h"

#include "tests/support/printers.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using launcher::PingbackContext;
using launcher::pingbackDocument;

namespace {

// Mixed-case fields, so the expectations below show the lower-casing; appid is given as text but
// comes out unquoted.
const PingbackContext kContext {u"VLM"_s, u"2040143943"_s, u"tr"_s, u"1.1.0.10142"_s, u"krvxTR"_s};

TEST(PingbackDocument, WithParamsEverythingIsLowerCasedParamsLast)
{
    const QString doc = pingbackDocument(
        kContext, u"a12AB-CDb"_s, u"LoginTime"_s,
        u"{\"LoginType\":\"Main\",\"AccountContent\":\"Ayşe\",\"LoginTime\":\"17\"}"_s);
    EXPECT_EQ(doc,
              u"{\"channel\":\"vlm\",\"appid\":2040143943,\"uuid\":\"a12ab-cdb\","
              "\"event\":\"logintime\",\"locale\":\"tr\",\"version\":\"1.1.0.10142\","
              "\"status\":{\"lg\":\"tr\",\"version\":\"1.1.0.10142\",\"gameid\":\"krvxtr\"},"
              "\"params\":{\"logintype\":\"main\",\"accountcontent\":\"ayşe\","
              "\"logintime\":\"17\"}}"_s);
    // Beyond the exact text, the result must also parse as JSON, so the escaped non-ASCII value
    // did not break it.
    EXPECT_FALSE(QJsonDocument::fromJson(doc.toUtf8()).isNull());
}

TEST(PingbackDocument, WithoutParamsTheEventComesLast)
{
    // An empty params text gives the shorter layout, with no params member at all.
    const QString doc = pingbackDocument(kContext, u"null"_s, u"UpdateTime"_s, QString());
    EXPECT_EQ(doc,
              u"{\"channel\":\"vlm\",\"appid\":2040143943,\"uuid\":\"null\","
              "\"locale\":\"tr\",\"version\":\"1.1.0.10142\","
              "\"status\":{\"lg\":\"tr\",\"version\":\"1.1.0.10142\",\"gameid\":\"krvxtr\"},"
              "\"event\":\"updatetime\"}"_s);
}

// The name holds a quote, a comma, a backslash and a newline. After parsing, channel keeps its
// context value and event round-trips exactly, so all of it was escaped as string content.
TEST(PingbackDocument, AnEventNameCannotAddMembers)
{
    const QString doc
        = pingbackDocument(kContext, u"u"_s, u"x\",\"channel\":\"evil\\\n"_s, QString());
    const QJsonObject parsed = QJsonDocument::fromJson(doc.toUtf8()).object();
    EXPECT_EQ(parsed.value(u"channel"_s).toString(), u"vlm"_s);
    EXPECT_EQ(parsed.value(u"event"_s).toString(), u"x\",\"channel\":\"evil\\\n"_s);
}

} // namespace
