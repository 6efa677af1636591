#pragma once

#include <cstddef>
#include <cstdint>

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
    static uint8_t payloadType(const uint8_t* packet) { return packet[1] & 0x7F; }
    static uint16_t sequenceNumber(const uint8_t* packet) { return static_cast<uint16_t>((packet[2] << 8) | packet[3]); }
    static uint32_t timestamp(const uint8_t* packet) { return read32(packet + 4); }
    static uint32_t ssrc(const uint8_t* packet) { return read32(packet + 8); }

private:
    static uint32_t read32(const uint8_t* p) {
        return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) | (static_cast<uint32_t>(p[2]) << 8) | p[3];
    }
};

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
