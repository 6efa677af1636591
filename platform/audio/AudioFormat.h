#pragma once

#include <cstdint>

namespace qv::platform {

// Four-character format codes, most significant character first ('ulaw' = 0x756C6177).
constexpr uint32_t fourCharCode(const char (&code)[5]) {
    return (static_cast<uint32_t>(static_cast<uint8_t>(code[0])) << 24) |
           (static_cast<uint32_t>(static_cast<uint8_t>(code[1])) << 16) |
           (static_cast<uint32_t>(static_cast<uint8_t>(code[2])) << 8) | static_cast<uint32_t>(static_cast<uint8_t>(code[3]));
}

inline constexpr uint32_t kAudioFormatLinearPCM = fourCharCode("lpcm");
inline constexpr uint32_t kAudioFormatULaw = fourCharCode("ulaw");
inline constexpr uint32_t kAudioFormatALaw = fourCharCode("alaw");

// Flags of a linear PCM description.
inline constexpr uint32_t kAudioFormatFlagIsSignedInteger = 1u << 2;
inline constexpr uint32_t kAudioFormatFlagIsPacked = 1u << 3;

// What one stream of audio looks like: rate, format and the sizes of its packets and frames.
// A plain value; zero fields are "not known yet" until `completeStreamDescription` fills them.
struct AudioStreamDescription {
    double sampleRate = 0;
    uint32_t formatId = 0;
    uint32_t formatFlags = 0;
    uint32_t bytesPerPacket = 0;
    uint32_t framesPerPacket = 0;
    uint32_t bytesPerFrame = 0;
    uint32_t channelsPerFrame = 0;
    uint32_t bitsPerChannel = 0;
    uint32_t reserved = 0;

    bool operator==(const AudioStreamDescription&) const = default;
};

// The format information service: fills what a description leaves open for the formats this
// platform knows (16-bit linear PCM, mu-law, A-law; mono). Gives false for any other format.
bool completeStreamDescription(AudioStreamDescription& description);

// One buffer of interleaved audio of one channel: `dataByteSize` bytes at `data`. The owner of
// the memory is whoever made the buffer; this only points at it.
struct AudioBuffer {
    uint32_t numberChannels = 1;
    uint32_t dataByteSize = 0;
    uint8_t* data = nullptr;
};

}  // namespace qv::platform
