// Any bytes as what a bus peer sent: frames come off the front one by one, each covering exactly
// the bytes that encode it again; an incomplete tail is left where it is and a corrupt stream is
// told, never read past. A frame made from the bytes encodes and decodes to itself.
#include "platform/msg/frame.h"

#include "tests/fuzz/fuzzsupport.h"

#include <QtEndian>

#include <cstring>

using namespace platform::msg;

namespace {

bool sameFrame(const Frame &a, const Frame &b)
{
    return a.kind == b.kind && a.msg == b.msg && a.target == b.target && a.wParam == b.wParam
        && a.lParam == b.lParam && a.sender == b.sender && a.sequence == b.sequence
        && a.payload == b.payload;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray stream = fuzz::bytesOf(data, size);

    qsizetype offset = 0;
    for (;;) {
        Frame frame;
        const char *why = nullptr;
        const qsizetype start = offset;
        const ParseResult result = takeFrame(stream, &offset, &frame, &why);
        if (result == ParseResult::Complete) {
            FUZZ_CHECK(offset > start && offset <= stream.size());
            FUZZ_CHECK(encodeFrame(frame) == stream.sliced(start, offset - start));
            continue;
        }
        FUZZ_CHECK(offset == start);
        if (result == ParseResult::Bad) {
            FUZZ_CHECK(why != nullptr);
        } else if (stream.size() - start >= 4) {
            // Incomplete: the length read says more than is there.
            const auto length = qFromLittleEndian<std::uint32_t>(stream.constData() + start);
            FUZZ_CHECK(std::int64_t(length) + 4 > stream.size() - start);
        }
        break;
    }

    // A frame whose fields are the first bytes and whose payload is the rest.
    Frame made;
    unsigned char head[kFrameHeaderSize] = {};
    std::memcpy(head, stream.constData(), std::min<std::size_t>(size, sizeof head));
    made.kind = static_cast<FrameKind>(1 + head[0] % 4);
    made.msg = qFromLittleEndian<std::uint32_t>(head + 4);
    made.target = qFromLittleEndian<std::int64_t>(head + 8);
    made.wParam = qFromLittleEndian<std::uint64_t>(head + 16);
    made.lParam = qFromLittleEndian<std::int64_t>(head + 24);
    made.sender = qFromLittleEndian<std::int64_t>(head + 32);
    made.sequence = qFromLittleEndian<std::uint64_t>(head + 40);
    made.payload = stream.mid(kFrameHeaderSize);
    const QByteArray encoded = encodeFrame(made);
    FUZZ_CHECK(encoded.size() == qsizetype(kFrameHeaderSize) + made.payload.size());
    Frame decoded;
    qsizetype at = 0;
    const char *why = nullptr;
    FUZZ_CHECK(takeFrame(encoded, &at, &decoded, &why) == ParseResult::Complete);
    FUZZ_CHECK(at == encoded.size() && sameFrame(decoded, made));
    // Cut anywhere short of its end, it waits for the rest.
    const QByteArray cut = encoded.first(qsizetype(size) % encoded.size());
    at = 0;
    FUZZ_CHECK(takeFrame(cut, &at, &decoded, &why) == ParseResult::Incomplete && at == 0);
    return 0;
}
