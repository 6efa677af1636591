#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "media/rtp/RTPAudioCodec.h"
#include "media/rtp/RTPCustomAudioCodec.h"
#include "platform/audio/AudioConverter.h"

namespace qv {

// One packet of 16-bit PCM with its storage (aligned for samples); `buffer` points into it.
// Movable, not copyable.
struct PcmAudioBuffer {
    std::vector<int16_t> storage;
    platform::AudioBuffer buffer;

    PcmAudioBuffer() = default;
    PcmAudioBuffer(PcmAudioBuffer&&) noexcept = default;
    PcmAudioBuffer& operator=(PcmAudioBuffer&&) noexcept = default;
    PcmAudioBuffer(const PcmAudioBuffer&) = delete;
    PcmAudioBuffer& operator=(const PcmAudioBuffer&) = delete;
};

// Hides whether a codec is one of our own instances or runs through the platform converter:
// both directions see one packet of PCM on one side and one RTP payload on the other. A stream
// owns its transcoder; the transcoder owns its converter and shares the codec instance.
// Made on the networking thread, used on the audio I/O thread; allocates only when made and
// when asked for buffers.
class RTPAudioTranscoder {
public:
    RTPAudioTranscoder(const RTPAudioCodec& codec, std::shared_ptr<RTPCustomAudioCodec> instance, bool forEncode);
    virtual ~RTPAudioTranscoder() = default;

    // False when neither an instance nor a converter can run the codec.
    bool isValid() const { return customCodecInstance_ != nullptr || converter_ != nullptr; }

    EncodedAudioBuffer allocateEncodedAudioBuffer() const;
    PcmAudioBuffer allocatePcmAudioBuffer() const;
    static void fillSilenceIn(platform::AudioBuffer& pcm);

    uint32_t fullDecodedPacketSize() const { return fullDecodedPacketSize_; }
    uint32_t maxEncodedPacketSize() const { return maxEncodedPacketSize_; }
    const RTPAudioCodec& codec() const { return codec_; }

protected:
    uint32_t fullDecodedPacketSize_ = 0;
    uint32_t maxEncodedPacketSize_ = 0;
    bool vbr_ = false;
    std::unique_ptr<platform::AudioConverter> converter_;
    std::shared_ptr<RTPCustomAudioCodec> customCodecInstance_;
    RTPAudioCodec codec_;
};

class RTPAudioEncoder : public RTPAudioTranscoder {
public:
    RTPAudioEncoder(const RTPAudioCodec& codec, std::shared_ptr<RTPCustomAudioCodec> instance);

    // Encodes one packet; `encoded.size` 0 means there is nothing to send.
    void encode(const platform::AudioBuffer& pcm, EncodedAudioBuffer& encoded);

    uint32_t expectedPcmPacketsCount() const { return expectedPcmPacketsCount_; }
    uint32_t expectedCompressedAudioPacketsCount() const { return expectedCompressedAudioPacketsCount_; }

private:
    uint32_t expectedPcmPacketsCount_ = 0;
    uint32_t expectedCompressedAudioPacketsCount_ = 0;
};

class RTPAudioDecoder : public RTPAudioTranscoder {
public:
    RTPAudioDecoder(const RTPAudioCodec& codec, std::shared_ptr<RTPCustomAudioCodec> instance);

    // The PCM bytes written for one payload.
    uint32_t decodeInputAudioBuffer(const EncodedAudioBuffer& encoded, platform::AudioBuffer& pcm);
    // The PCM bytes of concealment audio for one lost packet: the codec's own concealment, or
    // one packet of silence for a codec without any.
    uint32_t decodeLostAudioBufferTo(platform::AudioBuffer& pcm);

    uint32_t expectedDecompressedAudioPacketsCount() const { return expectedDecompressedAudioPacketsCount_; }

private:
    uint32_t expectedDecompressedAudioPacketsCount_ = 0;
};

}  // namespace qv
