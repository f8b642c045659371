// Any bytes: decoding never fails, and encoding then decoding gives the bytes back, in lines of
// at most 76 characters; a text encoded as UTF-8 comes back the same way.
#include "platform/text.h"

#include "tests/fuzz/fuzzsupport.h"

#include <QByteArray>
#include <QList>
#include <QString>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray bytes = fuzz::bytesOf(data, size);

    bool exact = false;
    const QByteArray decoded = platform::text::base64Decode(bytes, &exact);
    FUZZ_CHECK(decoded.size() <= bytes.size());
    (void)platform::text::base64DecodeText(QString::fromLatin1(bytes));

    const QByteArray encoded = platform::text::base64Encode(bytes);
    FUZZ_CHECK(platform::text::base64Decode(encoded, &exact) == bytes);
    FUZZ_CHECK(exact);
    for (const QByteArray &line : encoded.split('\n'))
        FUZZ_CHECK(line.size() <= 77); // 76 characters and the CR

    const QString text = QString::fromUtf8(bytes);
    FUZZ_CHECK(platform::text::base64DecodeText(platform::text::base64EncodeText(text)) == text);
    return 0;
}
