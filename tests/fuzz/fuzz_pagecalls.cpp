// Any text as the arguments a patch page passes to window.external: the working buffers hold a
// whole-character prefix within their limit, move offsets need the bar, only web addresses are
// opened, and the page address escapes what a request line cannot carry and nothing else.
#include "patcher/pagecalls.h"

#include "tests/fuzz/fuzzsupport.h"

#include <QUrl>

#include <string>

using namespace Qt::StringLiterals;

namespace {

bool requestLineSafe(unsigned char c)
{
    return c > 0x20 && c < 0x7F
        && std::string_view("\"<>\\^`{|}#").find(char(c)) == std::string_view::npos;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray bytes = fuzz::bytesOf(data, size);
    const std::string raw = bytes.toStdString();
    const QString text = QString::fromUtf8(bytes);

    const QByteArray utf8 = text.toUtf8();
    for (const int limit : {0, 1, 2, 3, 7, 64, 255, 1024}) {
        const std::string bounded = patcher::boundedArgument(text, limit);
        FUZZ_CHECK(qsizetype(bounded.size()) <= std::max<qsizetype>(limit, 0));
        FUZZ_CHECK(utf8.startsWith(QByteArrayView(bounded)));
        // Cut at a character boundary: the prefix is whole UTF-8.
        FUZZ_CHECK(QString::fromStdString(bounded).toStdString() == bounded);
        if (utf8.size() <= limit)
            FUZZ_CHECK(bounded == utf8.toStdString());
    }

    const std::optional<std::pair<int, int>> offsets = patcher::moveOffsets(raw);
    FUZZ_CHECK(offsets.has_value() == (raw.find('|') != std::string::npos));

    if (const std::optional<QString> address = patcher::webAddressToOpen(raw)) {
        const QUrl url(*address, QUrl::StrictMode);
        const QString scheme = url.scheme().toLower();
        FUZZ_CHECK(url.isValid() && !url.host().isEmpty());
        FUZZ_CHECK(scheme == u"http"_s || scheme == u"https"_s);
    }

    // The input split in three is the first-start flag, the time and the command line.
    const std::string a = raw.substr(0, raw.size() / 3);
    const std::string b = raw.substr(a.size(), raw.size() / 3);
    const std::string c = raw.substr(a.size() + b.size());
    const std::string host = "http://gameweb.korvath.example";
    const QByteArray address = patcher::patchPageAddress(host, a, b, c);
    FUZZ_CHECK(address.startsWith(QByteArrayView(host)));
    const QByteArray rest = address.sliced(qsizetype(host.size()));
    for (const char ch : rest)
        FUZZ_CHECK(requestLineSafe(static_cast<unsigned char>(ch)));
    // A "%" of the values goes in as given, so only values without one decode unambiguously.
    if (raw.find('%') == std::string::npos) {
        const QByteArray plain = QByteArray::fromPercentEncoding(rest);
        FUZZ_CHECK(plain.endsWith(QByteArrayView(c)));
        FUZZ_CHECK(plain.contains(QByteArray("&fst=") + QByteArray::fromStdString(a) + "&t="));
    }
    return 0;
}
