#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "platform/Bytes.h"

namespace qv {

// The fields of the 15-byte header that starts every frame of the service connection.
struct QvrnFrameHeader {
    int8_t messageType = 0;     // 0 invocation, 1 acknowledgement
    int16_t callType = 0;       // opaque here; stream index and operation to the multiplexor
    uint64_t invocationId = 0;  // the sender's running number; an acknowledgement repeats it
    int32_t payloadLength = 0;  // payload bytes that follow the header

    bool operator==(const QvrnFrameHeader&) const = default;
};

// The frame codec of the service connection: a packed big-endian header of message type,
// call type, invocation id and payload length, followed by the payload. Plain functions on
// byte buffers; usable from any thread.
class QvrnFrame {
public:
    static constexpr std::size_t kHeaderSize = 15;
    static constexpr int32_t kMaxPayloadLength = 0x7FFFFFE;

    static constexpr int8_t kInvocation = 0;
    static constexpr int8_t kAcknowledgement = 1;

    // The header with `payloadLength` set to the payload's size, followed by the payload.
    // None when the payload is longer than `kMaxPayloadLength`: its length would not fit a
    // header the peer accepts.
    static std::optional<Bytes> dataForMessage(int8_t messageType, int16_t callType, uint64_t invocationId,
                                               std::span<const uint8_t> payload = {});

    // Reads exactly `kHeaderSize` bytes. None for a buffer of another size or a payload length
    // outside 0..kMaxPayloadLength: such a header cannot be trusted to say where the next
    // frame starts.
    static std::optional<QvrnFrameHeader> dataHeader(std::span<const uint8_t> bytes);

    // Writes the header into `out` (kHeaderSize bytes), as it goes on the wire.
    static void writeHeader(const QvrnFrameHeader& header, uint8_t* out);
};

}  // namespace qv
