#pragma once

// The rules behind the patch page: its address and the arguments of its window.external calls.

#include <QByteArray>
#include <QString>

#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace patcher {

// web host + "/interface/qtz/patcher_qtz.aspx?v=..&fst=..&t=..&dt=/pf qtzgame " + command line.
// The values go in as given; only what an HTTP request line cannot carry (spaces, controls,
// bytes above ASCII, quotes, angle brackets, '#' ...) is percent-escaped.
QByteArray patchPageAddress(const std::string &webHost, const std::string &firstStart,
                            const std::string &time, const std::string &commandLine);

// The first bytes of text (UTF-8), at most limit, cut at a character boundary: the page calls'
// working buffers.
std::string boundedArgument(const QString &text, int limit);

// MoveWnd's "dx|dy": the leading integers before and after the bar (no digits count as 0);
// nothing without a bar.
std::optional<std::pair<int, int>> moveOffsets(std::string_view text);

// OpenURL's text when it is an http or https address; nothing otherwise, so the page's text
// never names a program or a file.
std::optional<QString> webAddressToOpen(const std::string &text);

} // namespace patcher
