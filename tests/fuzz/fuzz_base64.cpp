// Any bytes: decoding never fails, and encoding then decoding gives the bytes back, in lines of
// at most 76 characters.
#include "platform/text.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));

    (void)platform::text::base64Decode(bytes);
    (void)platform::text::base64DecodeText(QString::fromLatin1(bytes));

    const QByteArray encoded = platform::text::base64Encode(bytes);
    if (platform::text::base64Decode(encoded) != bytes)
        __builtin_trap();
    for (const QByteArray &line : encoded.split('\n')) {
        if (line.size() > 77) // 76 characters and the CR
            __builtin_trap();
    }
    return 0;
}
