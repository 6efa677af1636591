#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "platform/Bytes.h"

namespace qv {

// One RTP packet as bytes (RFC 3550 layout, big-endian), with the helpers that write and read
// the fixed header. Pure value; any thread.
struct RTPBase {
    static constexpr std::size_t kHeaderSize = 12;

    Bytes data;

    // Writes the 12-byte header: version 2, no padding, extension or CSRCs.
    static void writeHeader(uint8_t* out, bool marker, uint8_t payloadType, uint16_t sequenceNumber, uint32_t timestamp,
                            uint32_t ssrc);
    // 12 + 4 × the CSRC count of byte 0.
    static std::size_t headerLength(const uint8_t* packet) { return kHeaderSize + 4u * (packet[0] & 0x0F); }
    // The whole header of a packet of `length` bytes: the CSRCs and, when the X bit is set, the
    // header extension (4 bytes, then as many 32-bit words as it names). None when it does not
    // fit in the packet.
    static std::optional<std::size_t> fullHeaderLength(const uint8_t* packet, std::size_t length);
    // The payload of a packet: after the whole header and, when the P bit is set, before the
    // padding, whose length the last byte gives (counting itself). None for a header that does
    // not fit, or padding that is empty or longer than what follows the header.
    struct Payload {
        std::size_t offset;
        std::size_t size;
    };
    static std::optional<Payload> payload(const uint8_t* packet, std::size_t length);
    static uint8_t payloadType(const uint8_t* packet) { return packet[1] & 0x7F; }
    static uint16_t sequenceNumber(const uint8_t* packet) { return static_cast<uint16_t>((packet[2] << 8) | packet[3]); }
    static uint32_t timestamp(const uint8_t* packet) { return read32(packet + 4); }
    static uint32_t ssrc(const uint8_t* packet) { return read32(packet + 8); }

private:
    static uint32_t read32(const uint8_t* p) {
        return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) | (static_cast<uint32_t>(p[2]) << 8) | p[3];
    }
};

inline std::optional<std::size_t> RTPBase::fullHeaderLength(const uint8_t* packet, std::size_t length) {
    if (length < kHeaderSize) return std::nullopt;
    std::size_t header = headerLength(packet);
    if (packet[0] & 0x10) {
        if (length < header + 4) return std::nullopt;
        header += 4 + 4u * ((static_cast<std::size_t>(packet[header + 2]) << 8) | packet[header + 3]);
    }
    if (length < header) return std::nullopt;
    return header;
}

inline std::optional<RTPBase::Payload> RTPBase::payload(const uint8_t* packet, std::size_t length) {
    const auto header = fullHeaderLength(packet, length);
    if (!header) return std::nullopt;
    std::size_t size = length - *header;
    if (packet[0] & 0x20) {
        const std::size_t padding = size ? packet[length - 1] : 0;
        if (padding == 0 || padding > size) return std::nullopt;
        size -= padding;
    }
    return Payload{*header, size};
}

inline void RTPBase::writeHeader(uint8_t* out, bool marker, uint8_t payloadType, uint16_t sequenceNumber, uint32_t timestamp,
                                 uint32_t ssrc) {
    out[0] = 0x80;
    out[1] = static_cast<uint8_t>((marker ? 0x80 : 0x00) | (payloadType & 0x7F));
    out[2] = static_cast<uint8_t>(sequenceNumber >> 8);
    out[3] = static_cast<uint8_t>(sequenceNumber);
    out[4] = static_cast<uint8_t>(timestamp >> 24);
    out[5] = static_cast<uint8_t>(timestamp >> 16);
    out[6] = static_cast<uint8_t>(timestamp >> 8);
    out[7] = static_cast<uint8_t>(timestamp);
    out[8] = static_cast<uint8_t>(ssrc >> 24);
    out[9] = static_cast<uint8_t>(ssrc >> 16);
    out[10] = static_cast<uint8_t>(ssrc >> 8);
    out[11] = static_cast<uint8_t>(ssrc);
}

}  // namespace qv
