#include "platform/text.h"

#include "tests/support/printers.h"

#include <QList>
#include <QRandomGenerator>

#include <gtest/gtest.h>

#include <limits>

using namespace Qt::StringLiterals;
using namespace platform::text;

namespace {

QByteArray randomBytes(qsizetype size, quint32 seed)
{
    QRandomGenerator random(seed);
    QByteArray bytes(size, Qt::Uninitialized);
    for (char &b : bytes)
        b = static_cast<char>(random.bounded(256));
    return bytes;
}

QByteArray withoutLineBreaks(QByteArray text)
{
    return text.replace("\r\n", "");
}

} // namespace

TEST(Base64, EncodesRfc4648VectorsAndDecodesThemBack)
{
    const QList<QPair<QByteArray, QByteArray>> cases = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
        {QByteArray("\xff\xfe\x00\x01", 4), "//4AAQ=="},
    };
    for (const auto &[plain, encoded] : cases) {
        EXPECT_EQ(base64Encode(plain), encoded) << plain.toHex().constData();
        EXPECT_EQ(base64Decode(encoded), plain) << encoded.constData();
    }
}

// Every length up to a few lines: the text is the standard encoding, cut into 76-character lines
// ended by CR LF after each full line of complete groups, and it decodes back to the input.
TEST(Base64, BreaksLinesAfterEvery57InputBytes)
{
    for (qsizetype size = 0; size <= 4 * 57 + 3; ++size) {
        SCOPED_TRACE(size);
        const QByteArray input = randomBytes(size, static_cast<quint32>(size));
        const QByteArray encoded = base64Encode(input);

        EXPECT_EQ(withoutLineBreaks(encoded), input.toBase64());
        const QList<QByteArray> lines = encoded.split('\n');
        for (qsizetype i = 0; i + 1 < lines.size(); ++i)
            EXPECT_EQ(lines.at(i), input.toBase64().mid(i * 76, 76) + '\r');
        EXPECT_EQ(encoded.endsWith("\r\n"), size > 0 && size % 57 == 0);
        EXPECT_FALSE(lines.last().contains('\r'));
        EXPECT_EQ(base64Decode(encoded), input);
    }
    EXPECT_EQ(base64Encode(QByteArray(56, 'x')).size(), 76);
    EXPECT_EQ(base64Encode(QByteArray(57, 'x')).size(), 78);
    EXPECT_EQ(base64Encode(QByteArray(58, 'x')).size(), 82);
}

TEST(Base64, DecodesMalformedInputAsFarAsItGoes)
{
    const QList<QPair<QByteArray, QByteArray>> cases = {
        {"Zm9v\r\nYmFy", "foobar"}, // line breaks anywhere
        {"Zm\r9v\nYm\r\nFy", "foobar"},
        {"QQ==QUI=", "AAB"}, // "=" ends its group; the next group goes on
        {"QQ=QUI", "AAB"},
        {"====", ""},
        {"=QQ==", "A"},
        {"Zm9 v!Ym*Fy", "foobar"}, // characters outside the alphabet are skipped
        {"Zm9vYg", "foob"},        // a trailing partial group gives its whole bytes
        {"Zm9vYmE", "fooba"},
        {"Zm9vY", "foo"}, // a lone character makes no byte
        {"Z", ""},
        {"\xc3\xa9\x80\xff", ""},
    };
    for (const auto &[encoded, plain] : cases)
        EXPECT_EQ(base64Decode(encoded), plain) << encoded.constData();

    // Arbitrary bytes never read out of bounds (the sanitizer build checks this).
    for (quint32 seed = 0; seed < 200; ++seed)
        base64Decode(randomBytes(seed % 23, seed));
}

// "Exact" means the text is what base64Encode writes for the decoded bytes: the account store
// reads such a file as UTF-8 and any other as ANSI.
TEST(Base64, TellsWhetherTheTextIsExactlyTheEncoding)
{
    const QByteArray twoLines = base64Encode(randomBytes(2 * 57 + 5, 7));
    const QByteArray fullLines = base64Encode(randomBytes(2 * 57, 8));
    const QList<QPair<QByteArray, bool>> cases = {
        {"", true},
        {"Zg==", true},
        {"Zm9vYmFy", true},
        {twoLines, true},
        {fullLines, true},
        {"Zh==", false}, // bits beyond the last byte are not zero
        {"Zg=", false},
        {"Zg", false},
        {"Zg==\r\n", false},
        {" Zg==", false},
        {fullLines.chopped(2), false},
        {fullLines + "\r\n", false},
        {QByteArray(twoLines).replace("\r\n", "\n"), false},
        {QByteArray(twoLines).replace("\r\n", ""), false},
        {QByteArray(twoLines).insert(80, '*'), false},
        {QByteArray(twoLines).insert(10, "\r\n"), false},
    };
    for (const auto &[text, exact] : cases) {
        SCOPED_TRACE(text.constData());
        bool seen = !exact;
        EXPECT_EQ(base64Decode(text, &seen), base64Decode(text));
        EXPECT_EQ(seen, exact);
    }
    // Any text: exact exactly when encoding what it decodes to gives it back.
    for (quint32 seed = 0; seed < 300; ++seed) {
        QByteArray text = base64Encode(randomBytes(seed % 180, seed));
        QRandomGenerator random(seed);
        if (!text.isEmpty() && seed % 3 != 0)
            text[random.bounded(text.size())] = "AZ+/=\r\n*"[random.bounded(8)];
        bool exact = false;
        const QByteArray decoded = base64Decode(text, &exact);
        EXPECT_EQ(exact, base64Encode(decoded) == text) << text.constData();
        // Characters outside the alphabet are skipped wherever they stand, so the whole lines
        // and whole groups read at once decode as the text read one character at a time.
        QByteArray spread;
        for (char c : text)
            spread.append(c).append('.');
        EXPECT_EQ(decoded, base64Decode(spread)) << text.constData();
        EXPECT_EQ(decoded, base64Decode(QByteArray(text).replace("\r\n", ""))) << text.constData();
    }
}

TEST(Base64, TextIsCarriedAsUtf8)
{
    const QString text = u"Oyun devam ediyor, çıkmak istiyor musunuz? 中文 🎮"_s;
    const QString encoded = base64EncodeText(text);
    EXPECT_EQ(encoded.toLatin1(), base64Encode(text.toUtf8()));
    EXPECT_EQ(base64DecodeText(encoded), text);
    // Non-ASCII characters in the Base64 text are outside the alphabet and skipped.
    EXPECT_EQ(base64DecodeText(u"dHI=é中"_s), u"tr"_s);
    // Bytes that are not UTF-8 still give text, with replacement characters.
    EXPECT_EQ(base64DecodeText(u"/w=="_s), QString(QChar::ReplacementCharacter));

    const QString longText(200, u'ğ');
    const QString longEncoded = base64EncodeText(longText);
    EXPECT_TRUE(longEncoded.contains(u"\r\n"_s));
    EXPECT_EQ(base64DecodeText(longEncoded), longText);
}

TEST(Text, AnsiIsUtf8OnLinux)
{
    const QString text = u"Türkçe 中文"_s;
    EXPECT_EQ(toAnsi(text), toUtf8(text));
    EXPECT_EQ(fromAnsi(toAnsi(text)), text);
    EXPECT_EQ(fromUtf8("\xc3\xbc"), u"ü"_s);
}

TEST(Text, LeadingNumberReadsLikeStrtol)
{
    constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
    constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
    const QList<QPair<QByteArray, std::int64_t>> cases = {
        {"42", 42},
        {"  -17abc", -17},
        {"+5", 5},
        {" \t\n\v\f\r12", 12},
        {"007", 7},
        {"1.5", 1},
        {"11.0.0", 11},
        {"0x10", 0},
        {"", 0},
        {"abc", 0},
        {"-", 0},
        {"- 5", 0},
        {"+-5", 0},
        {"9223372036854775807", kMax},
        {"9223372036854775808", kMax},
        {"-9223372036854775808", kMin},
        {"-9223372036854775809", kMin},
        {"123456789012345678901234567890", kMax},
        {"-123456789012345678901234567890x", kMin},
    };
    for (const auto &[text, expected] : cases)
        EXPECT_EQ(leadingNumber(QByteArrayView(text)), expected) << text.constData();

    EXPECT_EQ(leadingNumber(u" 678 px"_s), 678);
    // Digits of other scripts are not decimal digits to the C reader.
    EXPECT_EQ(leadingNumber(u"١٢"_s), 0);
}
