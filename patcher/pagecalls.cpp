/*
 * Stateless helpers for the patch page. They build the page address with percent-escaping, cut
 * page-call texts to a byte limit at a UTF-8 boundary, and parse MoveWnd offsets. They also admit
 * only http or https addresses for OpenURL.
 */
#include "patcher/pagecalls.h"

#include "patcher/patcherids.h"
#include "patcher/patchstate.h"
#include "platform/text.h"

#include <QUrl>

#include <algorithm>
#include <cstring>
#include <limits>

using namespace Qt::StringLiterals;

namespace patcher {
namespace {

constexpr char kQueryVersion[] = "?v=";
constexpr char kQueryFirstStart[] = "&fst=";
constexpr char kQueryTime[] = "&t=";
constexpr char kQueryCommandLine[] = "&dt=/pf qtzgame ";
// These are the printable characters escaped besides spaces and controls. '%' is not among them,
// so a value that already holds escapes passes through unchanged.
constexpr char kRequestLineUnsafe[] = "\"<>\\^`{|}#";

bool isRequestLineSafe(unsigned char c)
{
    // strchr also matches the terminating zero, but the c > 0x20 test already rules that case out.
    return c > 0x20 && c < 0x7F && !std::strchr(kRequestLineUnsafe, c);
}

int clampToInt(std::int64_t v)
{
    return int(std::clamp<std::int64_t>(v, std::numeric_limits<int>::min(),
                                        std::numeric_limits<int>::max()));
}

} // namespace

QByteArray patchPageAddress(const std::string &webHost, const std::string &firstStart,
                            const std::string &time, const std::string &commandLine)
{
    const std::string pathAndQuery = std::string(kPatchPagePath) + kQueryVersion + kPatcherVersion
        + kQueryFirstStart + firstStart + kQueryTime + time + kQueryCommandLine + commandLine;
    // The web host is taken as it is; only the path and query get escaped.
    QByteArray address = QByteArray::fromStdString(webHost);
    for (const char c : pathAndQuery) {
        const auto u = static_cast<unsigned char>(c);
        if (isRequestLineSafe(u)) {
            address += c;
        } else {
            address += '%';
            // For example, a space (0x20) becomes %20 and byte 0xE4 becomes %E4, while
            // rightJustified pads a single hex digit, so 0x0A becomes %0A.
            address += QByteArray::number(u, 16).rightJustified(2, '0').toUpper();
        }
    }
    return address;
}

std::string boundedArgument(const QString &text, int limit)
{
    QByteArray bytes = text.toUtf8();
    if (bytes.size() <= limit)
        return bytes.toStdString();
    qsizetype cut = limit;
    // Back off to the start of a character.
    while (cut > 0 && (static_cast<unsigned char>(bytes[cut]) & 0xC0) == 0x80)
        --cut;
    bytes.truncate(cut);
    return bytes.toStdString();
}

std::optional<std::pair<int, int>> moveOffsets(std::string_view text)
{
    const auto bar = text.find('|');
    if (bar == std::string_view::npos)
        return std::nullopt;
    const QByteArrayView bytes(text.data(), qsizetype(text.size()));
    // Values outside int range are clamped to its ends rather than wrapped.
    return std::pair {clampToInt(platform::text::leadingNumber(bytes.first(qsizetype(bar)))),
                      clampToInt(platform::text::leadingNumber(bytes.sliced(qsizetype(bar) + 1)))};
}

std::optional<QString> webAddressToOpen(const std::string &text)
{
    const QString trimmed = QString::fromStdString(text).trimmed();
    // StrictMode makes a malformed text invalid instead of letting it be repaired, so such text is
    // refused.
    const QUrl address(trimmed, QUrl::StrictMode);
    const QString scheme = address.scheme().toLower();
    if (!address.isValid() || address.host().isEmpty()
        || (scheme != u"http"_s && scheme != u"https"_s))
        return std::nullopt;
    return address.toString(QUrl::FullyEncoded);
}

} // namespace patcher
