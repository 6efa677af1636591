#pragma once

#include <cstddef>
#include <cstdint>

namespace qv {

class RTPUpStream;

// Where a send stream's packets go when the networking thread sends them: the call, which
// sends them over its chosen path (a UDP socket in tests). All operations are called on the
// call's networking thread.
class UpStreamReceiver {
public:
    virtual ~UpStreamReceiver() = default;
    // Sends one packet; the bytes are valid only during the call.
    virtual void upStream(RTPUpStream& stream, const uint8_t* packet, std::size_t length) = 0;
    // True when the call can send now (it has a writable path).
    virtual bool upStreamCanSend(RTPUpStream& stream) = 0;
    // `count` packets the audio thread sent on the direct path were refused by the system.
    virtual void upStreamSendFailed(RTPUpStream& stream, uint32_t count) {
        (void)stream;
        (void)count;
    }
};

}  // namespace qv
