/*
 * Checks the frame codec: encodeFrame output read back by takeFrame keeps every field, takeFrame
 * takes one frame at a time from a stream and moves the offset only past a whole frame, and a
 * header with a bad length or kind yields Bad with a reason.
 */
#include "platform/msg/frame.h"

#include "tests/support/printers.h"

#include <QtEndian>

#include <gtest/gtest.h>

using namespace platform;
using namespace platform::msg;

namespace {

// Each field gets a value that a narrower or signed encoding would spoil: all 64 bits of wParam, a
// negative lParam, a sequence past 32 bits and a target whose upper part reaches past bit 32.
Frame sample(qsizetype payloadSize)
{
    Frame f;
    f.kind = FrameKind::Send;
    f.msg = kWmCopyData;
    f.target = (Hwnd(123456) << 24) | (7 << 12) | 3;
    f.wParam = 0xFFFFFFFFFFFFFFFFull;
    f.lParam = -5;
    f.sender = 99;
    f.sequence = 1ull << 40;
    f.payload = QByteArray(payloadSize, 'x');
    return f;
}

} // namespace

TEST(Frame, RoundTripsEveryFieldAndTakesFramesOneByOne)
{
    // Two frames back to back: the 70000-byte payload is larger than a 16-bit length could hold,
    // and the loop must find both frames in order.
    QByteArray stream = encodeFrame(sample(0)) + encodeFrame(sample(70000));
    qsizetype offset = 0;
    for (qsizetype size : {0, 70000}) {
        Frame f;
        const char *why = nullptr;
        ASSERT_EQ(takeFrame(stream, &offset, &f, &why), ParseResult::Complete);
        const Frame want = sample(size);
        EXPECT_EQ(f.kind, want.kind);
        EXPECT_EQ(f.msg, want.msg);
        EXPECT_EQ(f.target, want.target);
        EXPECT_EQ(f.wParam, want.wParam);
        EXPECT_EQ(f.lParam, want.lParam);
        EXPECT_EQ(f.sender, want.sender);
        EXPECT_EQ(f.sequence, want.sequence);
        EXPECT_EQ(f.payload, want.payload);
    }
    EXPECT_EQ(offset, stream.size());
}

TEST(Frame, IncompleteUntilEveryByteIsThere)
{
    const QByteArray whole = encodeFrame(sample(10));
    // Every proper prefix, the empty one included, must be Incomplete and leave offset at 0, so a
    // reader can append bytes and call again.
    for (qsizetype cut = 0; cut < whole.size(); ++cut) {
        qsizetype offset = 0;
        Frame f;
        const char *why = nullptr;
        EXPECT_EQ(takeFrame(whole.left(cut), &offset, &f, &why), ParseResult::Incomplete) << cut;
        EXPECT_EQ(offset, 0);
    }
}

TEST(Frame, CorruptStreamsAreBad)
{
    // Each case spoils one header field of a valid empty frame: withLength overwrites the
    // little-endian length at offset 0, withKind the kind at offset 4.
    auto withLength = [](std::uint32_t length) {
        QByteArray b = encodeFrame(sample(0));
        qToLittleEndian(length, b.data());
        return b;
    };
    auto withKind = [](std::uint32_t kind) {
        QByteArray b = encodeFrame(sample(0));
        qToLittleEndian(kind, b.data() + 4);
        return b;
    };
    const struct
    {
        const char *name;
        QByteArray bytes;
    } cases[] = {
        {"shorter than a header", withLength(3)},
        {"empty record", withLength(0)},
        {"over the payload limit", withLength(kFrameHeaderSize + kMaxPayload)},
        {"kind zero", withKind(0)},
        {"unknown kind", withKind(77)},
    };
    for (const auto &c : cases) {
        qsizetype offset = 0;
        Frame f;
        const char *why = nullptr;
        EXPECT_EQ(takeFrame(c.bytes, &offset, &f, &why), ParseResult::Bad) << c.name;
        // A Bad result must come with a reason in why.
        EXPECT_NE(why, nullptr) << c.name;
    }
}
