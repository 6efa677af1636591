// The STUN and relay message codec against byte layouts written out from the message and
// attribute tables (header: type, length, cookie, 12-byte id; attributes unpadded).
#include "media/ice/StunMessage.h"

#include <gtest/gtest.h>

#include <string>

#include "media/ice/NetworkBuffer.h"
#include "media/ice/testing/Hex.h"

namespace qv {
namespace {

using testing::hexBytes;

const Bytes kId = bytesOf("0123456789AB");  // 30 31 ... 39 41 42
// The same 12 bytes as kId in hex text, joined into the expected wire strings.
constexpr const char* kIdHex = "303132333435363738394142";

SocketAddress address(std::string_view ip, uint16_t port) { return *SocketAddress::addressWithIp(ip, port); }

// A message built through the setters and the bytes it must have on the wire; the name labels a
// failed check.
struct Golden {
    const char* name;
    StunMessage message;
    Bytes wire;
};

// The wire strings are spelled out as literals and not taken from the encoder, so the tests
// compare against an independent layout. Each begins with type, length and cookie, then the id,
// then for each attribute its type, length and value. The length counts the attributes alone.
std::vector<Golden> goldens() {
    std::vector<Golden> out;
    {
        // One attribute: 4 bytes of type and length plus the 2 bytes 61 62 of "ab" make the
        // announced 0006.
        StunMessage m(StunMessage::kBindingRequest, StunMessage::kDefaultCookie, kId);
        m.setString(StunAttribute::kUsername, "ab");
        out.push_back({"binding request", m, hexBytes(std::string("0001 0006 2112A442") + kIdHex + "0006 0002 6162")});
    }
    {
        // The username takes 6 bytes and the IPv6 address 4 + 20, in all 30 or 0x1E. Inside the
        // address value, 00 02 is the zero byte and the family, and 0D96 is port 3478.
        StunMessage m(StunMessage::kBindingResponse, StunMessage::kDefaultCookie, kId);
        m.setString(StunAttribute::kUsername, "ab");
        m.setAddress(StunAttribute::kMappedAddr, address("2001:db8::1", 3478));
        out.push_back({"binding response over IPv6", m,
                       hexBytes(std::string("0101 001E 2112A442") + kIdHex +
                                "0006 0002 6162 | 0001 0014 00 02 0D96 20010DB8000000000000000000000001")});
    }
    {
        // The cookie appears twice, in the header and as the MagicCookie attribute. The attributes
        // take 8 + 8 + 6 + 8 = 30 bytes, 0x1E.
        StunMessage m(StunMessage::kAllocateRequest, 0x72C64BC5, kId);
        m.setUInt32(StunAttribute::kMagicCookie, 0x72C64BC5);
        m.setString(StunAttribute::kUsername, "user");
        m.setString(StunAttribute::kPassword, "pw");
        m.setUInt32(StunAttribute::kCodec, 0);
        out.push_back({"allocate request", m,
                       hexBytes(std::string("0003 001E 72C64BC5") + kIdHex +
                                "000F 0004 72C64BC5 | 0006 0004 75736572 | 0007 0002 7077 | 8005 0004 00000000")});
    }
    {
        // Three attributes with 4-byte values take 3 * 8 = 24 bytes, 0x18. The release has the
        // type of an allocate request and is told apart by a LifeTime of 0.
        StunMessage m(StunMessage::kAllocateRequest, 0x72C64BC5, kId);
        m.setUInt32(StunAttribute::kMagicCookie, 0x72C64BC5);
        m.setString(StunAttribute::kUsername, "user");
        m.setUInt32(StunAttribute::kLifeTime, 0);
        out.push_back({"allocation release", m,
                       hexBytes(std::string("0003 0018 72C64BC5") + kIdHex +
                                "000F 0004 72C64BC5 | 0006 0004 75736572 | 000D 0004 00000000")});
    }
    {
        // The IPv4 address takes 4 + 8 bytes and the lifetime 4 + 4, which gives 20, 0x14. Port
        // 40000 is 9C40 and 600 is 0258.
        StunMessage m(StunMessage::kAllocateResponse, 0x72C64BC5, kId);
        m.setAddress(StunAttribute::kMappedAddr, address("203.0.113.1", 40000));
        m.setUInt32(StunAttribute::kLifeTime, 600);
        out.push_back({"allocate response", m,
                       hexBytes(std::string("0103 0014 72C64BC5") + kIdHex +
                                "0001 0008 00 01 9C40 CB007101 | 000D 0004 00000258")});
    }
    {
        // The sum is 8 + 8 + 12 + 8 + 7 = 43, 0x2B. The last attribute has a 3-byte value and no
        // padding after it, which makes the total odd.
        StunMessage m(StunMessage::kSendRequest, 0x72C64BC5, kId);
        m.setUInt32(StunAttribute::kMagicCookie, 0x72C64BC5);
        m.setString(StunAttribute::kUsername, "user");
        m.setAddress(StunAttribute::kDstAddr, address("198.51.100.7", 5004));
        m.setUInt32(StunAttribute::kOptions, 1);
        m.setData(StunAttribute::kData, hexBytes("800000"));
        out.push_back({"send request", m,
                       hexBytes(std::string("0004 002B 72C64BC5") + kIdHex +
                                "000F 0004 72C64BC5 | 0006 0004 75736572 | 0011 0008 00 01 138C C6336407 |"
                                "8001 0004 00000001 | 0013 0003 800000")});
    }
    {
        StunMessage m(StunMessage::kSendResponse, 0x72C64BC5, kId);
        m.setUInt32(StunAttribute::kMagicCookie, 0x72C64BC5);
        m.setUInt32(StunAttribute::kOptions, 1);
        out.push_back({"send response", m,
                       hexBytes(std::string("0104 0010 72C64BC5") + kIdHex + "000F 0004 72C64BC5 | 8001 0004 00000001")});
    }
    {
        // The attributes take 8 + 12 + 9 = 29 bytes, 0x1D. The address stands in SrcAddr here,
        // where the send request has it in DstAddr.
        StunMessage m(StunMessage::kDataIndication, 0x72C64BC5, kId);
        m.setUInt32(StunAttribute::kMagicCookie, 0x72C64BC5);
        m.setAddress(StunAttribute::kSrcAddr, address("198.51.100.7", 5004));
        m.setData(StunAttribute::kData, hexBytes("0102030405"));
        out.push_back({"data indication", m,
                       hexBytes(std::string("0115 001D 72C64BC5") + kIdHex +
                                "000F 0004 72C64BC5 | 0012 0008 00 01 138C C6336407 | 0013 0005 0102030405")});
    }
    return out;
}

TEST(StunMessage, WritesAndReadsEveryMessageByteForByte) {
    for (const auto& golden : goldens()) {
        auto written = golden.message.serializedData();
        ASSERT_TRUE(written) << golden.name;
        EXPECT_EQ(*written, golden.wire) << golden.name;
        auto read = StunMessage::readFromData(golden.wire);
        // ASSERT leaves the test at once, since the lines below dereference the result.
        ASSERT_TRUE(read) << golden.name;
        EXPECT_EQ(read->type(), golden.message.type()) << golden.name;
        EXPECT_EQ(read->stunCookie(), golden.message.stunCookie()) << golden.name;
        EXPECT_EQ(read->transactionid(), kId) << golden.name;
        // Vectors compare in order, by type and value bytes, so this also checks that parsing
        // keeps the wire order.
        EXPECT_EQ(read->attrs(), golden.message.attrs()) << golden.name;
    }
}

TEST(StunMessage, OddLengthsAreReadWithoutAlignmentAndWrittenBackTheSame) {
    // Each attribute takes 4 + 3 = 7 bytes, so the second starts at an odd offset: 20 + 7 = 27. A
    // reader that skipped padding to a 4-byte boundary would miss it.
    auto wire = hexBytes(std::string("0004 000E 72C64BC5") + kIdHex + "0006 0003 616263 | 0013 0003 FFFEFD");
    auto read = StunMessage::readFromData(wire);
    ASSERT_TRUE(read);
    ASSERT_EQ(read->attrCount(), 2U);
    EXPECT_EQ((*read)[StunAttribute::kUsername]->string(), "abc");
    EXPECT_EQ(read->serializedData(), wire);
}

TEST(StunMessage, ParserLimits) {
    // LLLL stands for the length digits and must be replaced before the text is turned into bytes.
    const std::string header = std::string("0001 LLLL 2112A442") + kIdHex;
    auto withLength = [&](const char* length, const std::string& attributes) {
        std::string text = header;
        text.replace(text.find("LLLL"), 4, length);
        return hexBytes(text + attributes);
    };
    const std::string username = "0006 0002 6162";
    struct Case {
        const char* name;
        Bytes wire;
        std::size_t attributes;  // 0: refused
    };
    // 0x2001 is 8193, one above the limit. The resize supplies all 8193 bytes, so the refusal
    // comes from the limit and not from a truncated value; the username read before it survives.
    Bytes eight193 = withLength("0006", username + "0013 2001");
    eight193.resize(eight193.size() + 8193, 0xAA);
    // 0x0578 is 1400 and 0x0579 is 1401, the two sides of the header limit. A bad attribute after
    // a good one ends reading without losing the good one. The well-formed 0007 attribute behind
    // the zero-length one is therefore not reached, and the truncated case declares 9 bytes but
    // supplies 2.
    const Case cases[] = {
        {"announced length 1400", withLength("0578", username), 1},
        {"announced length 1401", withLength("0579", username), 0},
        {"19 bytes", Bytes(19, 0), 0},
        {"header only", withLength("0000", ""), 0},
        {"value of 8193 bytes ends parsing", eight193, 1},
        {"zero length ends parsing", withLength("0006", username + "0013 0000 0007 0001 61"), 1},
        {"truncated value ends parsing", withLength("0006", username + "0013 0009 0102"), 1},
        {"a lone zero-length attribute", withLength("0000", "0006 0000"), 0},
        {"three trailing bytes are ignored", withLength("0006", username + "0001 00"), 1},
        {"the announced length does not limit reading", withLength("0000", username + "0007 0001 61"), 2},
    };
    for (const auto& c : cases) {
        auto read = StunMessage::readFromData(c.wire);
        // Zero in the table means that no message is returned, since a parsed message has at least
        // one attribute.
        if (c.attributes == 0) {
            EXPECT_FALSE(read) << c.name;
        } else {
            ASSERT_TRUE(read) << c.name;
            EXPECT_EQ(read->attrCount(), c.attributes) << c.name;
        }
    }
}

TEST(StunMessage, LaterAttributeOfATypeReplacesTheEarlierInItsPlace) {
    auto wire = hexBytes(std::string("0001 0014 2112A442") + kIdHex + "0006 0001 61 | 000D 0004 00000001 | 0006 0001 62");
    auto read = StunMessage::readFromData(wire);
    ASSERT_TRUE(read);
    // Three attributes on the wire, two of them usernames, leave two in the list.
    ASSERT_EQ(read->attrCount(), 2U);
    EXPECT_EQ(read->attrs()[0].type(), StunAttribute::kUsername);
    EXPECT_EQ(read->attrs()[0].string(), "b");
}

TEST(StunMessage, ResponseCarriesCredentialsAndTheMappedAddress) {
    StunMessage request(StunMessage::kBindingRequest, 0x01020304, kId);
    request.setString(StunAttribute::kUsername, "peerself");
    // Must not turn up in the answer, which copies only the credentials.
    request.setUInt32(StunAttribute::kLifeTime, 9);
    auto source = address("192.0.2.10", 61000);
    auto response = request.responseMessageFor(source);
    EXPECT_EQ(response.type(), StunMessage::kBindingResponse);
    EXPECT_TRUE(response.isEqualToMessage(request));
    ASSERT_EQ(response.attrCount(), 2U);  // no Password, no LifeTime
    EXPECT_EQ(response[StunAttribute::kUsername]->string(), "peerself");
    EXPECT_EQ(response[StunAttribute::kMappedAddr]->addr(), source);

    request.setString(StunAttribute::kPassword, "secret");
    EXPECT_EQ(request.responseMessageFor(source)[StunAttribute::kPassword]->string(), "secret");
    // The type rule is a plain sum, so it serves relay requests too: 0x0003 + 0x0100 = 0x0103.
    EXPECT_EQ(StunMessage(0x0003, 0, kId).responseMessageFor(source).type(), StunMessage::kAllocateResponse);
}

TEST(StunMessage, FreshMessagesCarryTheDefaultCookieAndARandomBase64Id) {
    auto a = StunMessage::messageWithType(StunMessage::kBindingRequest);
    auto b = StunMessage::messageWithType(StunMessage::kBindingRequest);
    EXPECT_EQ(a.stunCookie(), 0x2112A442U);
    ASSERT_EQ(a.transactionid().size(), 12U);
    for (uint8_t c : a.transactionid()) EXPECT_TRUE(std::isalnum(c) || c == '+' || c == '/') << int(c);
    // Two ids of 12 random characters from 64 coincide with a chance of 1 in 64^12, which is 2^72.
    EXPECT_NE(a.transactionid(), b.transactionid());
    EXPECT_FALSE(a.isEqualToMessage(b));
}

TEST(StunMessage, AnAttributeWithoutValueMakesTheMessageUnwritable) {
    StunMessage m(StunMessage::kBindingRequest, StunMessage::kDefaultCookie, kId);
    // The bytes C3 A9 are above 0x7F, so the setter leaves the attribute empty, yet still adds it.
    m.setString(StunAttribute::kUsername, "caf\xC3\xA9");
    EXPECT_TRUE(m.serializedData() == std::nullopt);
    // Replaces the empty username, so the message can be written again.
    m.setString(StunAttribute::kUsername, "cafe");
    EXPECT_TRUE(m.serializedData().has_value());
    m.setString(StunAttribute::kPassword, "");
    EXPECT_TRUE(m.serializedData() == std::nullopt);
}

TEST(StunAttribute, Addresses) {
    StunAttribute attribute(StunAttribute::kMappedAddr);
    attribute.setData(hexBytes("00 02 0D96 CB007101"));  // family IPv6 with 4 address bytes
    EXPECT_FALSE(attribute.addr());
    attribute.setData(hexBytes("00 01 0D96 CB007101 00"));
    EXPECT_FALSE(attribute.addr());
    attribute.setData(hexBytes("00 03 0D96 CB007101"));
    EXPECT_FALSE(attribute.addr());
    // A zero byte, family 1, port 0x0D96 or 3478, and CB 00 71 01 or 203.0.113.1.
    attribute.setData(hexBytes("00 01 0D96 CB007101"));
    EXPECT_EQ(attribute.addr(), address("203.0.113.1", 3478));
    attribute.setAddr(SocketAddress());  // no family: unchanged
    EXPECT_EQ(attribute.addr(), address("203.0.113.1", 3478));
}

TEST(StunAttribute, KindsNamesAndDescriptions) {
    struct Case {
        uint16_t type;
        StunAttribute::DataType kind;
        std::string_view name;
    };
    using K = StunAttribute::DataType;
    // Lists the types that have a constant plus 0x0008, which has none and takes the default
    // branches.
    const Case cases[] = {
        {0x0000, K::raw, "Reserved"}, {0x0001, K::address, "MappedAddr"}, {0x0002, K::address, "ResponseAddr"},
        {0x0006, K::text, "Username"}, {0x0007, K::text, "Password"}, {0x0009, K::raw, "ErrCode"},
        {0x000D, K::uint32, "LifeTime"}, {0x000F, K::uint32, "MagicCookie"}, {0x0011, K::address, "DstAddr"},
        {0x0012, K::address, "SrcAddr"}, {0x0013, K::raw, "Data"}, {0x8001, K::uint32, "Options"},
        {0x8005, K::uint32, "Codec"}, {0x0008, K::notSupported, "Unknown"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(StunAttribute::dataTypeForAttributeType(c.type), c.kind) << c.type;
        EXPECT_EQ(StunAttribute::typeString(c.type), c.name) << c.type;
    }
    StunMessage m(StunMessage::kDataIndication, 7, kId);
    m.setAddress(StunAttribute::kSrcAddr, address("198.51.100.7", 5004));
    m.setString(StunAttribute::kUsername, "u");
    m.setUInt32(StunAttribute::kOptions, 1);
    m.setData(StunAttribute::kData, Bytes(3, 0));
    // Gets the name Unknown and no decoding, but counts among the 5 attributes.
    m.setData(0x0008, Bytes(1, 0));
    EXPECT_EQ(m.description(), "'Data Indication' - [5 attrs]");
    EXPECT_EQ(m.debugDescription(),
              "'Data Indication' - 5 attrs\n[Cookie: 7]\n[TransactionId: 0123456789AB]\n[SrcAddr: 198.51.100.7:5004]\n"
              "[Username: 'u']\n[Options: 1]\n[Data: DATA 3 bytes]\n[Unknown: Not supported data type]\n");
}

TEST(StunMessage, TypeNames) {
    struct Case {
        uint16_t type;
        std::string_view name;
    };
    const Case cases[] = {
        {0x0001, "Binding Request"}, {0x0101, "Binding Response"}, {0x0111, "Error Response"},
        {0x0002, "Shared Secret Request"}, {0x0102, "Shared Secret Response"},
        {0x0112, "Shared Secret Error Response"}, {0x0003, "Allocate Request"}, {0x0000, "Allocate Request"},
        {0x0103, "Allocate Response"}, {0x0113, "Allocate Error Response"}, {0x0004, "Send Request"},
        {0x0104, "Send Response"}, {0x0114, "Send Error Response"}, {0x0115, "Data Indication"}, {0x0005, "Unknown"},
    };
    for (const auto& c : cases) EXPECT_EQ(StunMessage::stunMessageTypeString(c.type), c.name) << c.type;
}

TEST(NetworkBuffer, ReadsBigEndianAndStopsAtTheEnd) {
    // Eight bytes: after reads of 1, 2 and 4 one is left, which the failed reads of two bytes
    // below must not consume.
    Bytes data = hexBytes("01 0203 04050607 08");
    NetworkBufferReader reader(data);
    EXPECT_EQ(reader.readUInt8(), 0x01);
    EXPECT_EQ(reader.readUInt16(), 0x0203);
    EXPECT_EQ(reader.readUInt32(), 0x04050607U);
    EXPECT_EQ(reader.readUInt16(), 0);  // one byte left: nothing read
    EXPECT_EQ(reader.availableBytes(), 1U);
    EXPECT_FALSE(reader.readDataOfLength(2));
    EXPECT_EQ(reader.readDataOfLength(1), hexBytes("08"));
    EXPECT_EQ(reader.readUInt8(), 0);

    NetworkBufferWriter writer;
    writer.writeUInt8(1);
    writer.writeUInt16(0x0203);
    writer.writeUInt32(0x04050607);
    // Overwrites the bytes at offsets 1 and 2, so 0203 becomes AABB and the size stays 7.
    writer.writeUInt16At(0xAABB, 1);
    // Offset 6 is the last of the 7 bytes, and a 16-bit value would need offset 7 too.
    writer.writeUInt16At(0xCCDD, 6);  // past the end: nothing
    EXPECT_EQ(writer.data(), hexBytes("01 AABB 04050607"));
}

}  // namespace
}  // namespace qv
