/*
 * Turns frames into length-prefixed little-endian records and takes them back off a receive
 * buffer. encodeFrame writes the header fields in a fixed order through put, and takeFrame reads
 * them back in the same order through get, so the two must change together. takeFrame judges the
 * length from the first four bytes alone, so a corrupt stream is reported Bad before any wait for
 * the rest of a frame.
 */
#include "platform/msg/frame.h"

#include <QtEndian>

#include <cstring>

namespace platform::msg {
namespace {

template <typename T>
void put(char *&p, T value)
{
    qToLittleEndian(value, p);
    p += sizeof(T);
}

template <typename T>
T get(const char *&p)
{
    const T value = qFromLittleEndian<T>(p);
    p += sizeof(T);
    return value;
}

// Kinds are contiguous from Post to Op; a kind added outside that range would be refused as Bad.
bool knownKind(std::uint32_t kind)
{
    return kind >= static_cast<std::uint32_t>(FrameKind::Post)
        && kind <= static_cast<std::uint32_t>(FrameKind::Op);
}

} // namespace

QByteArray encodeFrame(const Frame &frame)
{
    const auto payloadSize = static_cast<std::uint32_t>(frame.payload.size());
    QByteArray out(qsizetype(kFrameHeaderSize) + frame.payload.size(), Qt::Uninitialized);
    char *p = out.data();
    // The length covers everything after itself: 48 header bytes plus the payload, so a 10-byte
    // payload gives 58, and 62 bytes in all.
    put<std::uint32_t>(p, kFrameHeaderSize - 4 + payloadSize);
    put<std::uint32_t>(p, static_cast<std::uint32_t>(frame.kind));
    put<std::uint32_t>(p, frame.msg);
    put<std::int64_t>(p, frame.target);
    put<std::uint64_t>(p, frame.wParam);
    put<std::int64_t>(p, frame.lParam);
    put<std::int64_t>(p, frame.sender);
    put<std::uint64_t>(p, frame.sequence);
    if (payloadSize > 0)
        std::memcpy(p, frame.payload.constData(), payloadSize);
    return out;
}

ParseResult takeFrame(const QByteArray &buffer, qsizetype *offset, Frame *out, const char **why)
{
    const qsizetype available = buffer.size() - *offset;
    if (available < 4)
        return ParseResult::Incomplete;
    const char *p = buffer.constData() + *offset;
    const auto length = get<std::uint32_t>(p);
    if (length < kFrameHeaderSize - 4) {
        *why = "frame shorter than its header";
        return ParseResult::Bad;
    }
    // Safe to subtract, since the check above ensured length is at least 48.
    if (length - (kFrameHeaderSize - 4) > kMaxPayload) {
        *why = "frame larger than the payload limit";
        return ParseResult::Bad;
    }
    // Incomplete leaves *offset untouched, so the caller can retry once more bytes arrive.
    if (available < 4 + qsizetype(length))
        return ParseResult::Incomplete;
    const auto kind = get<std::uint32_t>(p);
    if (!knownKind(kind)) {
        *why = "frame of an unknown kind";
        return ParseResult::Bad;
    }
    out->kind = static_cast<FrameKind>(kind);
    out->msg = get<std::uint32_t>(p);
    out->target = get<std::int64_t>(p);
    out->wParam = get<std::uint64_t>(p);
    out->lParam = get<std::int64_t>(p);
    out->sender = get<std::int64_t>(p);
    out->sequence = get<std::uint64_t>(p);
    const qsizetype payloadSize = qsizetype(length) - (kFrameHeaderSize - 4);
    out->payload = QByteArray(p, payloadSize);
    *offset += 4 + qsizetype(length);
    return ParseResult::Complete;
}

} // namespace platform::msg
