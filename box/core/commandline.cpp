/*
 * Parses the box's command line into a map of switch names to values and builds command lines for
 * child processes. Each element is split at its first "=", a placeholder of a secret switch is
 * replaced by the value from handedOverSecrets(), a "base64_" prefix is decoded, and the result is
 * stored and passed to the optional callback. setChild() collects the switches of a child's line,
 * and buildChild() renders and then clears them. relaySwitchValue() and relayTabId() pull one
 * Base64 value straight out of a raw command-line text without a full parse.
 */
#include "box/core/commandline.h"

#include "box/core/appids.h"
#include "box/core/childsecrets.h"
#include "platform/cmdline.h"
#include "platform/text.h"

#include <algorithm>
#include <limits>

using namespace Qt::StringLiterals;

namespace app {
namespace {

// A relayed value starts past "=" and "base64_".
constexpr qsizetype kRelayValueOffset = 8;

} // namespace

void CommandLine::parse(const QStringList &elements, const Offer &offer)
{
    for (const QString &element : elements) {
        const qsizetype eq = element.indexOf(u'=');
        // A bare switch gets an empty value; "--a=b=c" is the switch "--a" with the value "b=c".
        const QString name = eq < 0 ? element : element.first(eq);
        QString raw = eq < 0 ? QString() : element.sliced(eq + 1);
        // A secret the parent handed over privately takes its placeholder's place.
        if (raw == kHandOverPlaceholder && isSecretSwitch(name))
            raw = handedOverSecrets().value(name);
        const QString value = decodeValue(raw);
        // A repeated switch keeps its last value in the map, while the callback sees each value in
        // order.
        m_switches.insert(name, value);
        if (offer)
            offer(name, value);
    }
}

void CommandLine::parseText(const QString &commandLine, const Offer &offer)
{
    parse(platform::cmdline::split(commandLine), offer);
}

QString CommandLine::decodeValue(const QString &value)
{
    // Values without the prefix pass through unchanged; "base64_" alone decodes to empty.
    if (!value.startsWith(kBase64Prefix))
        return value;
    const QString encoded = value.sliced(kBase64Prefix.size());
    return encoded.isEmpty() ? QString() : platform::text::base64DecodeText(encoded);
}

bool CommandLine::has(QStringView name) const
{
    return m_switches.contains(name.toString());
}

QString CommandLine::value(QStringView name) const
{
    return m_switches.value(name.toString());
}

bool CommandLine::hasCreatePathReg() const
{
    return has(kSwCreatePathReg);
}
bool CommandLine::hasPingback() const
{
    return has(kSwPingback);
}
bool CommandLine::hasPingbackV() const
{
    return has(kSwPingbackV);
}
bool CommandLine::hasCookies() const
{
    return has(kSwCookies);
}
bool CommandLine::hasGamePage() const
{
    return has(kSwGamePage);
}
bool CommandLine::hasOpenGame() const
{
    return has(kSwOpenGame);
}
bool CommandLine::hasMainWindow() const
{
    return has(kSwMainWindow);
}
bool CommandLine::hasGameType() const
{
    return has(kSwGameType);
}
bool CommandLine::hasGameName() const
{
    return has(kSwGameName);
}
bool CommandLine::hasLg() const
{
    return has(kSwLg);
}
bool CommandLine::hasMsgInfo() const
{
    return has(kSwMsgInfo);
}
bool CommandLine::hasLoginJson() const
{
    return has(kSwLoginJson);
}
bool CommandLine::hasSmallUser() const
{
    return has(kSwSmallUser);
}

int CommandLine::tabId() const
{
    // -1 when --TABID is absent.
    if (!has(kSwTabId))
        return -1;
    // A 32-bit reader saturates at its limits.
    const std::int64_t n = platform::text::leadingNumber(value(kSwTabId));
    constexpr std::int64_t lo = std::numeric_limits<int>::min();
    constexpr std::int64_t hi = std::numeric_limits<int>::max();
    // Clamped to the int range, so 5000000000 becomes 2147483647.
    return static_cast<int>(std::clamp(n, lo, hi));
}

platform::Hwnd CommandLine::mainWindow() const
{
    if (!has(kSwMainWindow))
        return 0;
    return platform::text::leadingNumber(value(kSwMainWindow));
}

void CommandLine::setChild(const QString &key, const QString &value, bool encode)
{
    // An empty value is stored plain: encoded, it would be "base64_" alone, which decodes to empty
    // anyway.
    const bool asBase64 = encode && !value.isEmpty();
    m_child.insert(
        key, asBase64 ? kBase64Prefix.toString() + platform::text::base64EncodeText(value) : value);
}

QString CommandLine::buildChild()
{
    QString line;
    for (auto it = m_child.cbegin(); it != m_child.cend(); ++it) {
        // Each switch becomes "--key" or "--key=value" followed by a space, so the line ends in a
        // space.
        line += u"--"_s + it.key();
        if (!it.value().isEmpty())
            line += u'=' + it.value();
        line += u' ';
    }
    // Rendering empties the collected switches, so the next child's line starts fresh.
    m_child.clear();
    return line;
}

void CommandLine::clearChild()
{
    m_child.clear();
}

QString relaySwitchValue(const QString &commandLine, QStringView switchName)
{
    // A plain substring search, so the first place the name appears anywhere in the text is used.
    const qsizetype name = commandLine.indexOf(switchName);
    if (name < 0)
        return {};
    const qsizetype eq = commandLine.indexOf(u'=', name + switchName.size());
    if (eq < 0)
        return {};
    // Skips 8 characters, the "=" and the 7 of "base64_": "--TABID=base64_X" yields X, decoded.
    const qsizetype begin = eq + kRelayValueOffset;
    if (begin >= commandLine.size())
        return {};
    // The value ends at the next space, or at the end of the text.
    qsizetype end = commandLine.indexOf(u' ', begin);
    if (end < 0)
        end = commandLine.size();
    return platform::text::base64DecodeText(commandLine.sliced(begin, end - begin));
}

int relayTabId(const QString &commandLine)
{
    const std::int64_t n = platform::text::leadingNumber(relaySwitchValue(commandLine, kSwTabId));
    constexpr std::int64_t lo = std::numeric_limits<int>::min();
    constexpr std::int64_t hi = std::numeric_limits<int>::max();
    // The same 32-bit clamp as tabId(); a missing switch passes an empty text to leadingNumber.
    return static_cast<int>(std::clamp(n, lo, hi));
}

} // namespace app
