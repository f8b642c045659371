#pragma once

#include "platform/msg/msg.h"

#include <QByteArray>

#include <cstdint>

// Frames of the bus: length-prefixed little-endian records. A frame is
//   u32 length of what follows, u32 kind, u32 msg, i64 target, u64 wParam, i64 lParam,
//   i64 sender, u64 sequence, payload.
namespace platform::msg {

enum class FrameKind : std::uint32_t {
    Post = 1,  // queued message; no answer
    Send = 2,  // synchronous message; answered by a Reply with the same sequence
    Reply = 3, // lParam carries the result, the payload any extra answer
    Op = 4,    // window operation (msg = the operation); answered by a Reply
};

struct Frame
{
    FrameKind kind = FrameKind::Post;
    UINT msg = 0;
    Hwnd target = 0;
    WParam wParam = 0;
    LParam lParam = 0;
    Hwnd sender = 0;
    std::uint64_t sequence = 0;
    QByteArray payload;
};

constexpr std::uint32_t kFrameHeaderSize = 4 + 4 + 4 + 8 + 8 + 8 + 8 + 8;
// A larger frame is refused: it is either a fault or an attack on our memory.
constexpr std::uint32_t kMaxPayload = 64u * 1024 * 1024;

QByteArray encodeFrame(const Frame &frame);

enum class ParseResult { Incomplete, Complete, Bad };

// Takes one frame off the front of buffer (starting at *offset, which advances past it).
// Bad: the stream is corrupt (length out of range or unknown kind); why says how.
ParseResult takeFrame(const QByteArray &buffer, qsizetype *offset, Frame *out, const char **why);

} // namespace platform::msg
