#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/Bytes.h"
#include "session/QvrnFrame.h"

namespace qv {

// Cuts the received byte stream of the service connection into frames. Bytes go in as they
// arrive, in chunks of any size; each step gives back one complete frame at most. A header
// whose payload length is out of range makes the stream unreadable from there on, so the
// reader reports it and stays failed. One per connection, used on that connection's thread.
class QvrnFrameReader {
public:
    enum class Status {
        needMore,   // every byte given was consumed; no frame is complete yet
        frame,      // a frame is complete: `header()` and `takePayload()`
        malformed,  // a header with an invalid payload length; the connection must end
    };

    struct Step {
        Status status;
        std::size_t consumed;  // bytes of the input used by this step
    };

    // Consumes bytes from `input` until one frame is complete or the input is used up. Call
    // again with the rest of the input (from `consumed` on) to get the next frame.
    Step consume(std::span<const uint8_t> input);

    // The header of the frame just completed.
    const QvrnFrameHeader& header() const { return header_; }
    // The payload of the frame just completed; the reader starts on the next frame afterwards.
    Bytes takePayload();

    bool isFailed() const { return failed_; }
    // True while part of a frame has been received.
    bool isInsideFrame() const { return headerFill_ > 0 || inPayload_; }

private:
    std::array<uint8_t, QvrnFrame::kHeaderSize> headerBytes_{};
    std::size_t headerFill_ = 0;
    bool inPayload_ = false;
    bool complete_ = false;
    bool failed_ = false;
    QvrnFrameHeader header_;
    Bytes payload_;
};

}  // namespace qv
