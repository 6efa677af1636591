/*
 * Builds payload format descriptors and derives from them what the converter and codec classes
 * need. Factories fill the fields; newCustomCodecInstance passes the mode word to the stored class
 * function, while fillAudioDescription combines the fields with the computed packet sizes. The
 * `vbr` flag decides what a packet means there: a whole 20 ms for variable-size formats, one
 * sample for G.711.
 */
#include "media/rtp/RTPAudioCodec.h"

#include <algorithm>
#include <mutex>

#include "media/rtp/RTPOpusCodec.h"

namespace qv {

// Delegates to assignment so both ways of copying reset the same travel fields.
RTPAudioCodec::RTPAudioCodec(const RTPAudioCodec& other) { *this = other; }

RTPAudioCodec& RTPAudioCodec::operator=(const RTPAudioCodec& other) {
    if (this == &other) return *this;
    payloadType = other.payloadType;
    formatId = other.formatId;
    vbr = other.vbr;
    sampleRate = other.sampleRate;
    bitsPerChannel = other.bitsPerChannel;
    bytesPerFrame = other.bytesPerFrame;
    packetDuration = other.packetDuration;
    bitrate = other.bitrate;
    customCodecClass = other.customCodecClass;
    customCodecMode = other.customCodecMode;
    name = other.name;
    dtmf = other.dtmf;
    priority = other.priority;
    // The payload type and mode word were copied above, so a copy of a faked codec keeps payload
    // type 0 with the flag cleared, and a copy of redundant Opus still makes redundant instances.
    redundant = false;
    fakeAsUlawFlag = false;
    codecType = -1;
    return *this;
}

std::shared_ptr<RTPAudioCodec> RTPAudioCodec::uLaw() {
    // Initialised once, even with concurrent first calls. Callers share this object, so a change
    // through the pointer would reach the whole process; copy it first.
    static const std::shared_ptr<RTPAudioCodec> codec = [] {
        auto c = std::make_shared<RTPAudioCodec>();
        c->name = "PCMU";
        c->payloadType = 0;
        c->formatId = platform::kAudioFormatULaw;
        c->sampleRate = 8000;
        c->bytesPerFrame = 1;
        c->bitsPerChannel = 8;
        c->bitrate = 64000;
        c->priority = 5;
        return c;
    }();
    return codec;
}

std::shared_ptr<RTPAudioCodec> RTPAudioCodec::aLaw() {
    static const std::shared_ptr<RTPAudioCodec> codec = [] {
        // Starts from a copy of PCMU, taking its rate, sizes, bitrate and priority, and leaves the
        // shared PCMU object untouched.
        auto c = std::make_shared<RTPAudioCodec>(*uLaw());
        c->payloadType = 8;
        c->formatId = platform::kAudioFormatALaw;
        c->name = "PCMA";
        return c;
    }();
    return codec;
}

std::shared_ptr<RTPAudioCodec> RTPAudioCodec::opus(uint8_t payloadType, double sampleRate) {
    return redundantOpus(0, payloadType, sampleRate);
}

std::shared_ptr<RTPAudioCodec> RTPAudioCodec::redundantOpus(uint32_t redundancy, uint8_t payloadType, double sampleRate) {
    if (!validateDynamicPayload(payloadType) || sampleRate != 8000) return nullptr;
    // The mode word holds the redundancy in bits 8-11.
    redundancy = std::min<uint32_t>(redundancy, 15);
    auto c = std::make_shared<RTPAudioCodec>();
    // The name counts the new frame as well: redundancy 2 gives "3x-opus".
    c->name = redundancy == 0 ? "opus" : std::to_string(redundancy + 1) + "x-opus";
    c->payloadType = payloadType;
    c->formatId = kFormatUnnamed;
    c->sampleRate = sampleRate;
    c->bitrate = 11000;
    c->vbr = true;
    c->redundant = redundancy > 0;
    c->customCodecClass = &RTPOpusCodec::makeInstance;
    // Redundancy 2 gives 512 and 5 gives 1280; the cap of 15 gives 3840, which still fits in bits
    // 8-11.
    c->customCodecMode = static_cast<uint64_t>(redundancy) << 8;
    // The redundancy bonus stops at 4: plain Opus gets 10 + 0 + 100 = 110, redundancy 2 gets 112,
    // and both 4 and 5 get 114.
    c->priority = 10 + static_cast<int32_t>(std::min<uint32_t>(redundancy, 4)) + (preferredCodecType() == 0 ? 100 : 0);
    return c;
}

std::shared_ptr<RTPAudioCodec> RTPAudioCodec::dtmfCodec(uint8_t payloadType) {
    if (!validateDynamicPayload(payloadType)) return nullptr;
    auto c = std::make_shared<RTPAudioCodec>();
    c->name = "telephone-event";
    c->payloadType = payloadType;
    c->formatId = kFormatUnnamed;
    c->sampleRate = 8000;
    c->vbr = true;
    c->dtmf = true;
    // Ranks below every audio format built here.
    c->priority = -1;
    return c;
}

// -1 is also the value of `codecType` on a codec that is not faked. The previous payload type is
// overwritten and not kept.
void RTPAudioCodec::fakeAsUlaw(int64_t type) {
    if (type == -1) return;
    payloadType = 0;
    fakeAsUlawFlag = true;
    codecType = type;
}

std::shared_ptr<RTPCustomAudioCodec> RTPAudioCodec::newCustomCodecInstance() const {
    return customCodecClass ? customCodecClass(customCodecMode) : nullptr;
}

uint32_t RTPAudioCodec::framesPerPacket() const {
    // Variable-size formats count 8000 * 0.02 = 160 samples per packet. Fixed-size ones use
    // single-sample packets, so an RTP payload holds many of them.
    return vbr ? static_cast<uint32_t>(sampleRate * packetDuration) : 1;
}

// Zero marks a packet size that varies.
uint32_t RTPAudioCodec::bytesPerPacket() const { return vbr ? 0 : framesPerPacket() * bytesPerFrame; }

void RTPAudioCodec::fillAudioDescription(platform::AudioStreamDescription& d) const {
    d.sampleRate = sampleRate;
    d.formatId = formatId;
    d.formatFlags = 0;
    d.bytesPerPacket = bytesPerPacket();
    d.framesPerPacket = framesPerPacket();
    d.bytesPerFrame = bytesPerFrame;
    d.channelsPerFrame = channelsPerFrame();
    d.bitsPerChannel = bitsPerChannel;
    d.reserved = 0;
    // Runs last because it completes a description whose known fields must already be set.
    platform::completeStreamDescription(d);
}

platform::AudioStreamDescription RTPAudioCodec::transportFormat() const {
    platform::AudioStreamDescription d;
    d.sampleRate = sampleRate;
    d.formatId = platform::kAudioFormatLinearPCM;
    d.formatFlags = platform::kAudioFormatFlagIsSignedInteger | platform::kAudioFormatFlagIsPacked;
    d.bytesPerPacket = 2;
    d.framesPerPacket = 1;
    d.bytesPerFrame = 2;
    d.channelsPerFrame = 1;
    d.bitsPerChannel = 16;
    return d;
}

}  // namespace qv
