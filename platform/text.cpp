#include "platform/text.h"

#include <array>
#include <limits>

namespace platform::text {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
// 19 groups of 4 characters make the 76-character line.
constexpr int kGroupsPerLine = 19;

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

bool isCSpace(char c)
{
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
    const qsizetype lineBreaks = groups / kGroupsPerLine;
    QByteArray out((groups + (rest ? 1 : 0)) * 4 + lineBreaks * 2, Qt::Uninitialized);

    const auto *in = reinterpret_cast<const unsigned char *>(bytes.data());
    char *o = out.data();
    int onLine = 0;
    for (qsizetype g = 0; g < groups; ++g, in += 3) {
        const std::uint32_t v = static_cast<std::uint32_t>(in[0]) << 16
            | static_cast<std::uint32_t>(in[1]) << 8 | in[2];
        o[0] = kAlphabet[v >> 18];
        o[1] = kAlphabet[(v >> 12) & 63];
        o[2] = kAlphabet[(v >> 6) & 63];
        o[3] = kAlphabet[v & 63];
        o += 4;
        if (++onLine == kGroupsPerLine) {
            *o++ = '\r';
            *o++ = '\n';
            onLine = 0;
        }
    }
    if (rest) {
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
    QByteArray out(base64.size() / 4 * 3 + 3, Qt::Uninitialized);
    char *o = out.data();
    const auto *in = reinterpret_cast<const unsigned char *>(base64.data());
    const auto *const end = in + base64.size();

    std::uint32_t bits = 0;
    int have = 0;
    // A group cut short (by "=" or the end) still yields the bytes its characters complete.
    const auto flushPartial = [&] {
        if (have == 2) {
            *o++ = static_cast<char>(bits >> 4);
        } else if (have == 3) {
            *o++ = static_cast<char>(bits >> 10);
            *o++ = static_cast<char>(bits >> 2);
        }
        bits = 0;
        have = 0;
    };
    for (; in != end; ++in) {
        const std::uint8_t d = kDecode[*in];
        if (d < 64) {
            bits = bits << 6 | d;
            if (++have == 4) {
                o[0] = static_cast<char>(bits >> 16);
                o[1] = static_cast<char>(bits >> 8);
                o[2] = static_cast<char>(bits);
                o += 3;
                bits = 0;
                have = 0;
            }
        } else if (d == kFill) {
            flushPartial();
        }
    }
    flushPartial();
    out.truncate(o - out.constData());
    return out;
}

QString base64DecodeText(const QString &base64)
{
    return QString::fromUtf8(base64Decode(base64.toLatin1()));
}

} // namespace platform::text
