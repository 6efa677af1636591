/*
 * Checks the frame codec against bytes spelled out by hand rather than against its own output, so
 * that an encoder and a decoder sharing one mistake still fail. The first test runs each table row
 * both ways, from fields to wire and from the wire's header back to fields. The second walks the
 * limits of the payload length and of the header size, and the third reads fields whose top bit is
 * set. The tests share no state.
 */
#include "session/QvrnFrame.h"

#include <gtest/gtest.h>

namespace qv {
namespace {

// Golden frames written by hand from the header layout: message type (1 byte), call type
// (2 bytes), invocation id (8 bytes), payload length (4 bytes), all big-endian, then the payload.
TEST(QvrnFrame, EncodesHeaderAndPayloadByteExact) {
    struct Case {
        int8_t messageType;
        int16_t callType;
        uint64_t invocationId;
        Bytes payload;
        Bytes wire;
    };
    const Case cases[] = {
        // A ping: invocation, call type 0, no payload.
        {0, 0, 1, {}, {0x00, 0x00, 0x00, 0, 0, 0, 0, 0, 0, 0, 0x01, 0x00, 0x00, 0x00, 0x00}},
        // The authorization frame: call type -11 (0xFFF5), id 0.
        {0, -11, 0, bytesOf("ab"),
         {0x00, 0xFF, 0xF5, 0, 0, 0, 0, 0, 0, 0, 0x00, 0x00, 0x00, 0x00, 0x02, 0x61, 0x62}},
        // An acknowledgement of stream -4, operation 2 (0xFC02) with a wide id.
        {1, -1022, 0x1122334455667788, {},
         {0x01, 0xFC, 0x02, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x00, 0x00, 0x00, 0x00}},
        // The largest call type and id.
        {0, 0x7FFF, UINT64_MAX, Bytes(4, 0x5A),
         {0x00, 0x7F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x04, 0x5A, 0x5A, 0x5A,
          0x5A}},
    };
    for (const Case& c : cases) {
        auto frame = QvrnFrame::dataForMessage(c.messageType, c.callType, c.invocationId, c.payload);
        ASSERT_TRUE(frame.has_value()) << c.invocationId;
        EXPECT_EQ(*frame, c.wire) << c.invocationId;
        // dataHeader wants exactly the header, so the payload is cut off first; a span of even one
        // byte more gives none, as the 16-byte row of the next test shows.
        auto header = QvrnFrame::dataHeader(std::span(c.wire).first(QvrnFrame::kHeaderSize));
        ASSERT_TRUE(header.has_value()) << c.invocationId;
        EXPECT_EQ(*header, (QvrnFrameHeader{c.messageType, c.callType, c.invocationId,
                                            static_cast<int32_t>(c.payload.size())}));
    }
}

TEST(QvrnFrame, ReadsOnlyWellFormedHeaders) {
    // Keeps call type 2 and id 9 fixed and varies the length bytes, so a row that parses also
    // shows that the neighbouring fields did not shift.
    auto header = [](uint8_t l0, uint8_t l1, uint8_t l2, uint8_t l3) {
        return Bytes{0x00, 0x00, 0x02, 0, 0, 0, 0, 0, 0, 0, 0x09, l0, l1, l2, l3};
    };
    struct Case {
        const char* name;
        Bytes bytes;
        std::optional<int32_t> payloadLength;
    };
    const Case cases[] = {
        {"largest length", header(0x07, 0xFF, 0xFF, 0xFE), 0x7FFFFFE},
        {"one past the largest", header(0x07, 0xFF, 0xFF, 0xFF), std::nullopt},
        {"negative", header(0xFF, 0xFF, 0xFF, 0xFF), std::nullopt},
        {"sign bit only", header(0x80, 0x00, 0x00, 0x00), std::nullopt},
        {"zero", header(0, 0, 0, 0), 0},
        {"too short", Bytes(14, 0), std::nullopt},
        {"too long", Bytes(16, 0), std::nullopt},
    };
    for (const Case& c : cases) {
        auto parsed = QvrnFrame::dataHeader(c.bytes);
        // Stops the test on a mismatch, because the lines below dereference both optionals.
        ASSERT_EQ(parsed.has_value(), c.payloadLength.has_value()) << c.name;
        if (parsed) {
            EXPECT_EQ(parsed->payloadLength, *c.payloadLength) << c.name;
            EXPECT_EQ(parsed->callType, 2) << c.name;
            EXPECT_EQ(parsed->invocationId, 9u) << c.name;
        }
    }
}

TEST(QvrnFrame, ReadsSignedFieldsAsSigned) {
    // 0xFF9C is 65436 as an unsigned number, and 65436 - 65536 = -100 once the top bit counts as
    // the sign.
    const Bytes wire{0xFF, 0xFF, 0x9C, 0, 0, 0, 0, 0, 0, 0, 0x00, 0x00, 0x00, 0x00, 0x00};
    auto header = QvrnFrame::dataHeader(wire);
    ASSERT_TRUE(header.has_value());
    EXPECT_EQ(header->messageType, -1);
    EXPECT_EQ(header->callType, -100);
}

}  // namespace
}  // namespace qv
