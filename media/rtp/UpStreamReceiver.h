#pragma once

#include <cstddef>
#include <cstdint>

namespace qv {

class RTPUpStream;

// Where a send stream's packets go: the call, which sends them over its chosen path (a UDP
// socket in tests). Both operations are called on the call's networking thread.
class UpStreamReceiver {
public:
    virtual ~UpStreamReceiver() = default;
    // Sends one packet; the bytes are valid only during the call.
    virtual void upStream(RTPUpStream& stream, const uint8_t* packet, std::size_t length) = 0;
    // True when the call can send now (it has a writable path).
    virtual bool upStreamCanSend(RTPUpStream& stream) = 0;
};

}  // namespace qv
