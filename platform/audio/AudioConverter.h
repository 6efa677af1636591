#pragma once

#include <cstdint>
#include <memory>

#include "platform/audio/AudioFormat.h"

namespace qv::platform {

// The platform's audio converter between 16-bit mono linear PCM and a companded format (mu-law
// or A-law) at the same rate. Stateless per packet; used by one thread at a time; converting
// allocates nothing.
class AudioConverter {
public:
    // None unless one side is 16-bit mono linear PCM and the other mu-law or A-law at its rate.
    static std::unique_ptr<AudioConverter> create(const AudioStreamDescription& from, const AudioStreamDescription& to);

    // Converts `input` (whole samples) into `output`, up to `outputCapacity` bytes; gives the
    // bytes written.
    uint32_t convert(const uint8_t* input, uint32_t inputBytes, uint8_t* output, uint32_t outputCapacity) const;

    bool encodes() const { return encode_; }

private:
    AudioConverter(bool encode, uint32_t companded) : encode_(encode), companded_(companded) {}

    bool encode_;
    uint32_t companded_;
};

}  // namespace qv::platform
