/*
 * Converts between header fields and their 15 wire bytes: type at offset 0, call type at 1,
 * invocation id at 3, payload length at 11. Building and parsing share these offsets and the
 * length limit, so both sides must change together.
 */
#include "session/QvrnFrame.h"

namespace qv {

namespace {

uint64_t readBigEndian(const uint8_t* bytes, std::size_t count) {
    uint64_t value = 0;
    // Earlier bytes move up as later ones arrive: 0x01, 0x02 gives 0x0102, or 258.
    for (std::size_t i = 0; i < count; ++i) value = (value << 8) | bytes[i];
    return value;
}

void writeBigEndian(uint64_t value, uint8_t* out, std::size_t count) {
    // Fills from the last byte back, taking the lowest eight bits each time.
    for (std::size_t i = count; i-- > 0;) {
        out[i] = static_cast<uint8_t>(value);
        value >>= 8;
    }
}

}  // namespace

void QvrnFrame::writeHeader(const QvrnFrameHeader& header, uint8_t* out) {
    out[0] = static_cast<uint8_t>(header.messageType);
    // The unsigned cast keeps the bit pattern of a negative value: -1012 is written as 0xFC 0x0C.
    writeBigEndian(static_cast<uint16_t>(header.callType), out + 1, 2);
    writeBigEndian(header.invocationId, out + 3, 8);
    writeBigEndian(static_cast<uint32_t>(header.payloadLength), out + 11, 4);
}

std::optional<Bytes> QvrnFrame::dataForMessage(int8_t messageType, int16_t callType, uint64_t invocationId,
                                               std::span<const uint8_t> payload) {
    // Checked before the size is narrowed to 32 bits below.
    if (payload.size() > static_cast<std::size_t>(kMaxPayloadLength)) return std::nullopt;
    Bytes frame(kHeaderSize + payload.size());
    writeHeader({messageType, callType, invocationId, static_cast<int32_t>(payload.size())}, frame.data());
    if (!payload.empty()) std::copy(payload.begin(), payload.end(), frame.begin() + kHeaderSize);
    return frame;
}

std::optional<QvrnFrameHeader> QvrnFrame::dataHeader(std::span<const uint8_t> bytes) {
    if (bytes.size() != kHeaderSize) return std::nullopt;
    QvrnFrameHeader header;
    header.messageType = static_cast<int8_t>(bytes[0]);
    header.callType = static_cast<int16_t>(readBigEndian(bytes.data() + 1, 2));
    header.invocationId = readBigEndian(bytes.data() + 3, 8);
    header.payloadLength = static_cast<int32_t>(static_cast<uint32_t>(readBigEndian(bytes.data() + 11, 4)));
    // Lengths with the top bit set read as negative: 0xFFFFFFFF becomes -1 and is refused.
    if (header.payloadLength < 0 || header.payloadLength > kMaxPayloadLength) return std::nullopt;
    return header;
}

}  // namespace qv
