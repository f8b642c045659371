#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <cstdint>

// Text codecs shared by the box and the patcher: UTF-8, the narrow "ANSI" encoding, the box's
// Base64 and the leading-number reader used for numbers held in text.
namespace platform::text {

QByteArray toUtf8(const QString &text);
QString fromUtf8(QByteArrayView bytes);

// The system narrow encoding (the Windows "ANSI code page"); UTF-8 on Linux.
QByteArray toAnsi(const QString &text);
QString fromAnsi(QByteArrayView bytes);

// The leading decimal integer as C strtol reads it: leading white space, an optional sign, digits.
// 0 when there is none; saturates at the limits of int64 instead of overflowing.
std::int64_t leadingNumber(QByteArrayView bytes);
// The same on the text converted to the ANSI encoding.
std::int64_t leadingNumber(const QString &text);

// Base64 with the standard alphabet and "=" fill; CR LF follows every 76 characters that end a
// complete 3-byte group, so an input of a multiple of 57 bytes also ends with CR LF.
QByteArray base64Encode(QByteArrayView bytes);
// The UTF-8 bytes of text, encoded as above.
QString base64EncodeText(const QString &text);

// Decodes groups of four characters; "=" ends its group. Every character outside the alphabet
// (CR, LF and any other) is skipped; a trailing partial group yields its complete bytes.
QByteArray base64Decode(QByteArrayView base64);
// The same; *exact tells whether base64 is exactly what base64Encode writes for the result.
QByteArray base64Decode(QByteArrayView base64, bool *exact);
// Reads base64 as ASCII, decodes it and reads the bytes as UTF-8.
QString base64DecodeText(const QString &base64);

} // namespace platform::text
