/*
 * Converts text between encodings, reads a leading decimal number, and encodes and decodes base64.
 * The encoder writes 76-character lines ended by CRLF and turns each 3-byte group into two 12-bit
 * halves looked up in kPairs. The decoder first takes whole lines in exactly that layout through
 * the placed tables. It then falls back to a loop that skips characters outside the alphabet and
 * treats "=" as the end of a group. The exact flag compares a re-encoding of that fallback part
 * with its input.
 */
#include "platform/text.h"

#include <QtEndian>

#include <array>
#include <cstring>
#include <limits>

namespace platform::text {
namespace {

// The standard base64 alphabet; every table below is built from it at compile time.
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
// 19 groups of 4 characters make the 76-character line, written for 57 input bytes.
constexpr int kGroupsPerLine = 19;
constexpr qsizetype kLineBytes = kGroupsPerLine * 3;
constexpr qsizetype kLineChars = kGroupsPerLine * 4;

// Marks used in kDecode: kSkip for bytes outside the alphabet and kFill for "="; both lie above
// 63, so d < 64 identifies a data character.
constexpr std::uint8_t kSkip = 0xff;
constexpr std::uint8_t kFill = 0xfe;

constexpr std::array<std::uint8_t, 256> makeDecodeTable()
{
    std::array<std::uint8_t, 256> table {};
    for (auto &entry : table)
        entry = kSkip;
    for (std::uint8_t i = 0; i < 64; ++i)
        table[static_cast<unsigned char>(kAlphabet[i])] = i;
    table['='] = kFill;
    return table;
}

constexpr std::array<std::uint8_t, 256> kDecode = makeDecodeTable();

// The two characters of every 12-bit value: half a group in one look-up.
constexpr std::array<char, 2 * 4096> makePairTable()
{
    std::array<char, 2 * 4096> table {};
    for (int i = 0; i < 4096; ++i) {
        // For i = 0x041 the pair is kAlphabet[1] twice, "BB".
        table[2 * i] = kAlphabet[i >> 6];
        table[2 * i + 1] = kAlphabet[i & 63];
    }
    return table;
}

constexpr std::array<char, 2 * 4096> kPairs = makePairTable();

// The 6 bits of a character already in their place of a group of 24 bits, one table per place;
// a character outside the alphabet sets kNotInGroup, so a group of four is checked with one test.
constexpr std::uint32_t kNotInGroup = 1u << 24;

constexpr std::array<std::uint32_t, 256> makePlacedTable(int shift)
{
    std::array<std::uint32_t, 256> table {};
    for (auto &entry : table)
        entry = kNotInGroup;
    for (std::uint32_t i = 0; i < 64; ++i)
        table[static_cast<unsigned char>(kAlphabet[i])] = i << shift;
    return table;
}

constexpr std::array<std::uint32_t, 256> kPlaced0 = makePlacedTable(18);
constexpr std::array<std::uint32_t, 256> kPlaced1 = makePlacedTable(12);
constexpr std::array<std::uint32_t, 256> kPlaced2 = makePlacedTable(6);
constexpr std::array<std::uint32_t, 256> kPlaced3 = makePlacedTable(0);

std::uint32_t placedGroup(const unsigned char *in)
{
    return kPlaced0[in[0]] | kPlaced1[in[1]] | kPlaced2[in[2]] | kPlaced3[in[3]];
}

void writeGroupBytes(char *o, std::uint32_t bits)
{
    // High byte first; a kNotInGroup bit above the 24 data bits is cut off by the casts.
    o[0] = static_cast<char>(bits >> 16);
    o[1] = static_cast<char>(bits >> 8);
    o[2] = static_cast<char>(bits);
}

bool isCSpace(char c)
{
    // The six characters isspace accepts in the C locale, tested directly so the current locale
    // never matters.
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

} // namespace

QByteArray toUtf8(const QString &text)
{
    return text.toUtf8();
}

QString fromUtf8(QByteArrayView bytes)
{
    return QString::fromUtf8(bytes);
}

QByteArray toAnsi(const QString &text)
{
    return text.toLocal8Bit();
}

QString fromAnsi(QByteArrayView bytes)
{
    return QString::fromLocal8Bit(bytes);
}

std::int64_t leadingNumber(QByteArrayView bytes)
{
    const char *p = bytes.data();
    const char *const end = p + bytes.size();
    // White space and one optional sign are skipped; digits then run to the first non-digit, and
    // no digits at all give 0.
    while (p != end && isCSpace(*p))
        ++p;
    bool negative = false;
    if (p != end && (*p == '+' || *p == '-')) {
        negative = *p == '-';
        ++p;
    }
    // Accumulate towards the negative side, which holds one more value than the positive side.
    constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
    constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
    std::int64_t value = 0;
    bool saturated = false;
    for (; p != end && *p >= '0' && *p <= '9'; ++p) {
        const int digit = *p - '0';
        // value is never positive and must stay at or above kMin. For "-9223372036854775808" the
        // last step lands exactly on kMin and is kept; without the sign, that kMin is turned into
        // kMax below.
        if (value < (kMin + digit) / 10) {
            saturated = true;
            break;
        }
        value = value * 10 - digit;
    }
    if (saturated)
        return negative ? kMin : kMax;
    if (negative)
        return value;
    return value == kMin ? kMax : -value;
}

std::int64_t leadingNumber(const QString &text)
{
    return leadingNumber(QByteArrayView(toAnsi(text)));
}

QByteArray base64Encode(QByteArrayView bytes)
{
    const qsizetype groups = bytes.size() / 3;
    const qsizetype rest = bytes.size() % 3;
    const qsizetype lines = bytes.size() / kLineBytes;
    // The size is exact: 4 characters for each started 3-byte group, plus CRLF after each full
    // 57-byte line; 57 bytes give 76 + 2 = 78 characters, ending in CRLF.
    QByteArray out((groups + (rest ? 1 : 0)) * 4 + lines * 2, Qt::Uninitialized);

    const auto *in = reinterpret_cast<const unsigned char *>(bytes.data());
    char *o = out.data();
    const auto group = [&] {
        const std::uint32_t v = static_cast<std::uint32_t>(in[0]) << 16
            | static_cast<std::uint32_t>(in[1]) << 8 | in[2];
        std::memcpy(o, &kPairs[2 * (v >> 12)], 2);
        std::memcpy(o + 2, &kPairs[2 * (v & 0xfff)], 2);
        o += 4;
        in += 3;
    };
    for (qsizetype line = 0; line < lines; ++line) {
        // Two groups from one 8-byte read: the reads stay within the line's 57 bytes.
        for (int g = 0; g + 1 < kGroupsPerLine; g += 2) {
            std::uint64_t word;
            std::memcpy(&word, in, 8);
            word = qFromBigEndian(word);
            // Of the 64 bits read, bits 63 to 40 are the first group and bits 39 to 16 the second;
            // the last two bytes read are read again by the next step.
            const auto first = static_cast<std::uint32_t>(word >> 40);
            const auto second = static_cast<std::uint32_t>(word >> 16) & 0xffffff;
            std::memcpy(o, &kPairs[2 * (first >> 12)], 2);
            std::memcpy(o + 2, &kPairs[2 * (first & 0xfff)], 2);
            std::memcpy(o + 4, &kPairs[2 * (second >> 12)], 2);
            std::memcpy(o + 6, &kPairs[2 * (second & 0xfff)], 2);
            o += 8;
            in += 6;
        }
        // The 19th group of the line, done singly since the paired steps cover 18.
        group();
        o[0] = '\r';
        o[1] = '\n';
        o += 2;
    }
    for (qsizetype g = lines * kGroupsPerLine; g < groups; ++g)
        group();
    if (rest) {
        // The 1 or 2 bytes left are padded: one byte gives two characters and "==", two bytes give
        // three characters and "=".
        const std::uint32_t v
            = static_cast<std::uint32_t>(in[0]) << 16 | (rest == 2 ? in[1] << 8 : 0);
        o[0] = kAlphabet[v >> 18];
        o[1] = kAlphabet[(v >> 12) & 63];
        o[2] = rest == 2 ? kAlphabet[(v >> 6) & 63] : '=';
        o[3] = '=';
    }
    return out;
}

QString base64EncodeText(const QString &text)
{
    return QString::fromLatin1(base64Encode(text.toUtf8()));
}

QByteArray base64Decode(QByteArrayView base64)
{
    return base64Decode(base64, nullptr);
}

QByteArray base64Decode(QByteArrayView base64, bool *exact)
{
    // Room for 3 bytes per 4 input characters plus slack for a short final group; skipped
    // characters only leave more room than needed.
    QByteArray out(base64.size() / 4 * 3 + 3, Qt::Uninitialized);
    char *o = out.data();
    const auto *in = reinterpret_cast<const unsigned char *>(base64.data());
    const auto *const end = in + base64.size();

    // Whole lines as base64Encode writes them; the first line that is not such ends this loop.
    while (end - in >= kLineChars + 2 && in[kLineChars] == '\r' && in[kLineChars + 1] == '\n') {
        std::uint32_t line = 0;
        for (int g = 0; g < kGroupsPerLine; ++g) {
            // Bytes are written before the line is checked; on a foreign character o is not
            // advanced, so the fallback loop rewrites them from that line's start.
            const std::uint32_t bits = placedGroup(in + 4 * g);
            line |= bits;
            writeGroupBytes(o + 3 * g, bits);
        }
        if (line & kNotInGroup)
            break;
        in += kLineChars + 2;
        o += kLineBytes;
    }
    // Every line so far re-encodes to itself: the text is exact when the rest is.
    const auto *const rest = in;
    const char *const restOut = o;

    std::uint32_t bits = 0;
    int have = 0;
    // A group cut short (by "=" or the end) still yields the bytes its characters complete.
    const auto flushPartial = [&] {
        // Two characters carry 12 bits and yield one byte; three carry 18 bits and yield two; a
        // lone character yields nothing.
        if (have == 2) {
            *o++ = static_cast<char>(bits >> 4);
        } else if (have == 3) {
            *o++ = static_cast<char>(bits >> 10);
            *o++ = static_cast<char>(bits >> 2);
        }
        bits = 0;
        have = 0;
    };
    while (in != end) {
        // At a group boundary, four alphabet characters become three bytes in one step; any other
        // case is read one character at a time.
        if (have == 0 && end - in >= 4) {
            const std::uint32_t group = placedGroup(in);
            if (!(group & kNotInGroup)) {
                writeGroupBytes(o, group);
                o += 3;
                in += 4;
                continue;
            }
        }
        // Line breaks, white space and any other foreign byte are skipped without ending the
        // group.
        const std::uint8_t d = kDecode[*in++];
        if (d < 64) {
            bits = bits << 6 | d;
            if (++have == 4) {
                writeGroupBytes(o, bits);
                o += 3;
                bits = 0;
                have = 0;
            }
        } else if (d == kFill) {
            // "=" ends the current group, so "QQ==" gives one byte and the second "=" finds
            // nothing to flush.
            flushPartial();
        }
    }
    flushPartial();
    // Only the part after the exact lines is re-encoded and compared, so missing padding such as
    // "QQ" for "QQ==", or stray white space there, makes exact false.
    if (exact)
        *exact = base64Encode(QByteArrayView(restOut, o - restOut))
            == QByteArrayView(reinterpret_cast<const char *>(rest), end - rest);
    out.truncate(o - out.constData());
    return out;
}

QString base64DecodeText(const QString &base64)
{
    // toLatin1 turns characters outside Latin-1 into '?', which the decoder then skips as foreign.
    return QString::fromUtf8(base64Decode(base64.toLatin1()));
}

} // namespace platform::text
