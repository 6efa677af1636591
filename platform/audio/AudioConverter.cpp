/*
 * Fills in stream descriptions and converts samples between 16-bit linear PCM and G.711. The
 * direction and the companding law are settled once in `create`, which turns down pairs it cannot
 * handle, so `convert` only has to size the work and loop. Samples pass through a small stack
 * array, which keeps conversion free of allocation and of alignment demands on the caller's
 * buffers.
 */
#include "platform/audio/AudioConverter.h"

#include <algorithm>
#include <cstring>

#include "platform/audio/G711.h"

namespace qv::platform {
namespace {

bool isLinear16Mono(const AudioStreamDescription& d) {
    return d.formatId == kAudioFormatLinearPCM && d.bitsPerChannel == 16 && d.channelsPerFrame == 1 &&
           (d.formatFlags & kAudioFormatFlagIsSignedInteger) != 0;
}

// A channel count of 0 passes too, so a companded description that is not completed yet is
// accepted.
bool isCompanded(const AudioStreamDescription& d) {
    return (d.formatId == kAudioFormatULaw || d.formatId == kAudioFormatALaw) && d.channelsPerFrame <= 1;
}

}  // namespace

bool completeStreamDescription(AudioStreamDescription& d) {
    if (d.formatId == kAudioFormatULaw || d.formatId == kAudioFormatALaw) {
        d.channelsPerFrame = 1;
        d.bitsPerChannel = 8;
        d.bytesPerFrame = 1;
        // A given packet length is kept: 160 frames per packet give 160 bytes per packet.
        if (d.framesPerPacket == 0) d.framesPerPacket = 1;
        d.bytesPerPacket = d.framesPerPacket * d.bytesPerFrame;
        return true;
    }
    if (d.formatId == kAudioFormatLinearPCM) {
        if (d.channelsPerFrame == 0) d.channelsPerFrame = 1;
        if (d.bitsPerChannel == 0) d.bitsPerChannel = 16;
        // Two channels of 16 bits give 4 bytes per frame; for linear PCM a packet is one frame,
        // whatever the caller had set.
        d.bytesPerFrame = d.channelsPerFrame * d.bitsPerChannel / 8;
        d.framesPerPacket = 1;
        d.bytesPerPacket = d.bytesPerFrame;
        return true;
    }
    return false;
}

std::unique_ptr<AudioConverter> AudioConverter::create(const AudioStreamDescription& from, const AudioStreamDescription& to) {
    // A NaN rate is refused here as well, since NaN differs from itself.
    if (from.sampleRate != to.sampleRate || from.sampleRate <= 0) return nullptr;
    if (isLinear16Mono(from) && isCompanded(to)) return std::unique_ptr<AudioConverter>(new AudioConverter(true, to.formatId));
    if (isCompanded(from) && isLinear16Mono(to)) return std::unique_ptr<AudioConverter>(new AudioConverter(false, from.formatId));
    return nullptr;
}

uint32_t AudioConverter::convert(const uint8_t* input, uint32_t inputBytes, uint8_t* output, uint32_t outputCapacity) const {
    int16_t samples[256];
    uint32_t written = 0;
    if (encode_) {
        // Counts samples, limited by the smaller side: 321 input bytes hold 160 whole samples and
        // the odd byte is left out, while an output of 100 bytes cuts that to 100.
        uint32_t count = std::min(inputBytes / 2, outputCapacity);
        for (uint32_t done = 0; done < count;) {
            // 600 samples go through as 256, 256 and 88.
            const uint32_t chunk = std::min<uint32_t>(count - done, 256);
            std::memcpy(samples, input + done * 2, chunk * 2);  // input may be unaligned
            if (companded_ == kAudioFormatULaw) {
                g711::encodeULaw(samples, chunk, output + done);
            } else {
                g711::encodeALaw(samples, chunk, output + done);
            }
            done += chunk;
        }
        written = count;
    } else {
        // The limits swap when decoding, as each input byte becomes two output bytes: a capacity
        // of 321 allows 160 samples, and 320 is returned.
        uint32_t count = std::min(inputBytes, outputCapacity / 2);
        for (uint32_t done = 0; done < count;) {
            const uint32_t chunk = std::min<uint32_t>(count - done, 256);
            if (companded_ == kAudioFormatULaw) {
                g711::decodeULaw(input + done, chunk, samples);
            } else {
                g711::decodeALaw(input + done, chunk, samples);
            }
            std::memcpy(output + done * 2, samples, chunk * 2);
            done += chunk;
        }
        written = count * 2;
    }
    return written;
}

}  // namespace qv::platform
