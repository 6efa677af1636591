#pragma once

#include <atomic>
#include <memory>
#include <vector>

#include "media/rtp/RTPCustomAudioCodec.h"

struct OpusEncoder;
struct OpusDecoder;
struct OpusRepacketizer;

namespace qv {

// Opus on libopus, optionally redundant: with redundancy n each payload carries the newest
// 20 ms frame and the n frames before it, oldest first; the receiver plays the oldest frame of
// each payload (n packets behind) and so can replace up to n lost packets with the real frames
// the last good payload carried. Encode and decode run on the audio I/O thread; quality
// changes may come from any thread and are applied before the next encode.
class RTPOpusCodec : public RTPCustomAudioCodec {
public:
    // Mode word: bits 0-3 the rate (0: 8000 Hz, 1: 16000 Hz), bits 8-11 the redundancy.
    // None for another rate code or when libopus fails.
    static std::shared_ptr<RTPCustomAudioCodec> makeInstance(uint64_t mode);
    static std::shared_ptr<RTPOpusCodec> create(uint64_t mode);

    ~RTPOpusCodec() override;

    uint32_t maxEncodedPackedSize() const override { return static_cast<uint32_t>(maxEncodedPacketSize_); }
    uint32_t maxDecodedPacketSize() const override { return static_cast<uint32_t>(frameSizeInBytes_); }
    void encode(const platform::AudioBuffer& pcm, EncodedAudioBuffer& encoded) override;
    uint32_t decode(const EncodedAudioBuffer& encoded, platform::AudioBuffer& pcm) override;
    bool concealsLoss() const override { return true; }
    uint32_t decodeLost(platform::AudioBuffer& pcm) override;
    // Bit rate = quality × 2142; a quality that gives no positive rate (a configuration's
    // "unset" -1) leaves the rate as it is.
    void adjustQuality(float quality, int32_t complexity, bool perceptualEnhancement) override;

    int32_t samplingRate() const { return samplingRate_; }
    int32_t redundancyLevel() const { return redundancyLevel_; }
    int32_t maxEncodedFrameSize() const { return maxEncodedFrameSize_; }
    // The encoder's bit rate as libopus reports it after the last applied change.
    int32_t bitrate() const { return bitrate_.load(std::memory_order_acquire); }

private:
    explicit RTPOpusCodec(uint64_t mode);
    bool setUp();
    void applyRequestedBitrate();
    uint32_t decodePacket(const uint8_t* data, int32_t length, platform::AudioBuffer& pcm);

    OpusEncoder* encoder_ = nullptr;
    OpusDecoder* decoder_ = nullptr;
    OpusRepacketizer* outRepacketizer_ = nullptr;     // decode side
    OpusRepacketizer* encodeRepacketizer_ = nullptr;  // encode side, made fresh for each packet
    int32_t samplingRate_ = 0;
    int32_t channels_ = 1;
    int32_t bytesPerSample_ = 2;
    int32_t frameSizeInSamples_ = 0;
    int32_t frameSizeInBytes_ = 0;
    int32_t redundancyLevel_ = 0;
    int32_t maxEncodedFrameSize_ = 0;
    int32_t maxEncodedPacketSize_ = 0;

    // Decode side (redundancy only).
    std::vector<uint8_t> inLastPacket_;
    int32_t inLastPacketLength_ = 0;
    int32_t inLastPacketFrames_ = 0;
    std::vector<uint8_t> inFrame_;
    int32_t inFramePosition_ = 0;

    // Encode side (redundancy only): a ring of redundancy + 1 frames.
    std::vector<std::vector<uint8_t>> outFrames_;
    std::vector<int32_t> outFramesLen_;
    int32_t iFirstFrameIndex_ = 0;
    int32_t iCountFrames_ = 0;

    std::atomic<int32_t> requestedBitrate_{0};  // 0: no change pending
    std::atomic<int32_t> bitrate_{0};
};

}  // namespace qv
