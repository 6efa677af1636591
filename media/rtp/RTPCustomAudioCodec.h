#pragma once

#include <cstdint>
#include <vector>

#include "platform/audio/AudioFormat.h"

namespace qv {

// One encoded payload travelling between a stream and a codec: `capacity` bytes allocated
// once, `size` of them in use.
struct EncodedAudioBuffer {
    std::vector<uint8_t> audio;
    uint32_t capacity = 0;
    uint32_t size = 0;

    uint8_t* data() { return audio.data(); }
    const uint8_t* data() const { return audio.data(); }
};

// A codec instance of our own (as opposed to one run through the platform converter): one
// 20 ms packet of 16-bit PCM in, one RTP payload out, and back. One instance serves a call's
// encoder (capture side) and decoder (render side), both on the audio I/O thread; each side
// keeps to its own state. Nothing here allocates per packet.
class RTPCustomAudioCodec {
public:
    explicit RTPCustomAudioCodec(uint64_t mode) : mode_(mode) {}
    virtual ~RTPCustomAudioCodec() = default;
    RTPCustomAudioCodec(const RTPCustomAudioCodec&) = delete;
    RTPCustomAudioCodec& operator=(const RTPCustomAudioCodec&) = delete;

    uint64_t mode() const { return mode_; }

    virtual uint32_t maxEncodedPackedSize() const = 0;
    virtual uint32_t maxDecodedPacketSize() const = 0;
    // Writes one payload and sets `encoded.size`; a size of 0 means nothing is to be sent.
    virtual void encode(const platform::AudioBuffer& pcm, EncodedAudioBuffer& encoded) = 0;
    // Gives the PCM bytes written into `pcm` (at most its `dataByteSize`).
    virtual uint32_t decode(const EncodedAudioBuffer& encoded, platform::AudioBuffer& pcm) = 0;
    // Whether the codec conceals lost packets; when it does, `decodeLost` gives their audio.
    virtual bool concealsLoss() const { return false; }
    virtual uint32_t decodeLost(platform::AudioBuffer& /*pcm*/) { return 0; }
    // A quality request (from the call's networking thread); applied between two encodes.
    virtual void adjustQuality(float /*quality*/, int32_t /*complexity*/, bool /*perceptualEnhancement*/) {}

private:
    uint64_t mode_;
};

}  // namespace qv
