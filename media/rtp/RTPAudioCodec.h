#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/audio/AudioFormat.h"

namespace qv {

class RTPCustomAudioCodec;

// Makes a codec instance of one of our own codec classes from a mode word; none on failure.
using RTPCustomCodecClass = std::shared_ptr<RTPCustomAudioCodec> (*)(uint64_t mode);

// Describes one RTP payload format (PCMU, PCMA, Opus, redundant Opus, telephone-event): what
// the Calls subsystem offers and negotiates and what the voice engine runs. All run at 8000 Hz
// in 20 ms packets. A value, built by the factories and then left alone (apart from
// `fakeAsUlaw`); any thread.
//
// Copying keeps the format but not how it travels: a copy has `redundant` and `fakeAsUlaw`
// false and `codecType` -1 whatever the original had.
class RTPAudioCodec {
public:
    static constexpr uint32_t kFormatUnnamed = platform::fourCharCode("!fmt");

    RTPAudioCodec() = default;
    RTPAudioCodec(const RTPAudioCodec& other);
    RTPAudioCodec& operator=(const RTPAudioCodec& other);

    // The process's PCMU and PCMA descriptors (the same objects on every call).
    static std::shared_ptr<RTPAudioCodec> uLaw();
    static std::shared_ptr<RTPAudioCodec> aLaw();
    // Opus on a dynamic payload type at 8000 Hz; none for another type or rate.
    static std::shared_ptr<RTPAudioCodec> opus(uint8_t payloadType, double sampleRate);
    // Opus carrying the `redundancy` frames before each new one ("%ux-opus" with redundancy + 1).
    static std::shared_ptr<RTPAudioCodec> redundantOpus(uint32_t redundancy, uint8_t payloadType, double sampleRate);
    static std::shared_ptr<RTPAudioCodec> dtmfCodec(uint8_t payloadType);
    static bool validateDynamicPayload(uint8_t payloadType) { return payloadType >= 96; }
    // 0: the Opus family is preferred (adds 100 to its priority).
    static int preferredCodecType() { return 0; }

    // Makes the codec travel under payload type 0 (a transcoding relay); -1 does nothing.
    void fakeAsUlaw(int64_t codecType);
    // A new instance of the codec's own class, or none (converter codecs and telephone events).
    std::shared_ptr<RTPCustomAudioCodec> newCustomCodecInstance() const;
    // The codec's stream description, completed by the platform's format information.
    void fillAudioDescription(platform::AudioStreamDescription& description) const;
    // 16-bit mono linear PCM at the codec's rate: what the audio unit and converters use.
    platform::AudioStreamDescription transportFormat() const;

    uint32_t framesPerPacket() const;
    uint32_t bytesPerPacket() const;
    uint32_t channelsPerFrame() const { return 1; }
    bool isDtmf() const { return dtmf; }

    RTPCustomCodecClass customCodecClass = nullptr;
    uint64_t customCodecMode = 0;
    bool redundant = false;
    uint8_t payloadType = 0;
    bool vbr = false;
    bool dtmf = false;
    bool fakeAsUlawFlag = false;  // read as `fakeAsUlaw` in offers
    uint32_t formatId = 0;
    uint32_t bitsPerChannel = 0;
    uint32_t bytesPerFrame = 0;
    uint32_t bitrate = 0;
    int32_t priority = 10;
    double sampleRate = 0;
    double packetDuration = 0.02;
    std::string name;
    int64_t codecType = -1;
};

}  // namespace qv
