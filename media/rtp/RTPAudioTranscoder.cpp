/*
 * Converts between one packet of PCM and one RTP payload, through either a custom codec instance
 * or the platform converter. The base constructor picks the path and works out the packet sizes;
 * the buffers it allocates and the limits in encode and decode follow from them. An instance takes
 * precedence, and without one or a converter, encoding leaves size 0 and decoding a payload
 * returns 0.
 */
#include "media/rtp/RTPAudioTranscoder.h"

#include <algorithm>
#include <cstring>

namespace qv {

// The stored descriptor is a copy, so codec() reports `redundant` and `fakeAsUlawFlag` as false
// even when the argument had them set.
RTPAudioTranscoder::RTPAudioTranscoder(const RTPAudioCodec& codec, std::shared_ptr<RTPCustomAudioCodec> instance, bool forEncode)
    : codec_(codec) {
    const double packetSamples = codec.sampleRate * codec.packetDuration;
    if (instance) {
        customCodecInstance_ = std::move(instance);
        // An instance states its own limits, and the early return leaves the converter null, so
        // the two paths are never both active.
        maxEncodedPacketSize_ = customCodecInstance_->maxEncodedPackedSize();
        fullDecodedPacketSize_ = customCodecInstance_->maxDecodedPacketSize();
        vbr_ = codec.vbr;
        return;
    }
    vbr_ = codec.vbr;
    platform::AudioStreamDescription description;
    codec.fillAudioDescription(description);
    const auto pcm = codec.transportFormat();
    converter_ = forEncode ? platform::AudioConverter::create(pcm, description) : platform::AudioConverter::create(description, pcm);
    // Two bytes per sample: 160 samples make 320 bytes.
    fullDecodedPacketSize_ = static_cast<uint32_t>(packetSamples * 2);
    if (vbr_) {
        // Uses the packet size from the completed description if there is one, otherwise allows 4
        // bytes per sample: 640 for 160 samples.
        maxEncodedPacketSize_ = description.bytesPerPacket != 0 ? description.bytesPerPacket : static_cast<uint32_t>(packetSamples * 4);
    } else {
        maxEncodedPacketSize_ = static_cast<uint32_t>(packetSamples * codec.bytesPerFrame);
    }
}

EncodedAudioBuffer RTPAudioTranscoder::allocateEncodedAudioBuffer() const {
    EncodedAudioBuffer buffer;
    buffer.audio.assign(maxEncodedPacketSize_, 0);
    buffer.capacity = maxEncodedPacketSize_;
    // `capacity` is the room available and `size` the bytes in use, so a new buffer counts as
    // empty.
    buffer.size = 0;
    return buffer;
}

PcmAudioBuffer RTPAudioTranscoder::allocatePcmAudioBuffer() const {
    PcmAudioBuffer pcm;
    // Rounds up to whole samples so that an odd byte size still fits: 320 bytes need 160 samples,
    // 321 need 161.
    pcm.storage.assign((fullDecodedPacketSize_ + 1) / 2, 0);
    pcm.buffer.numberChannels = 1;
    pcm.buffer.dataByteSize = fullDecodedPacketSize_;
    // Points into the vector's heap block, which keeps its address when the struct is moved;
    // resizing `storage` could leave the pointer dangling.
    pcm.buffer.data = reinterpret_cast<uint8_t*>(pcm.storage.data());
    return pcm;
}

void RTPAudioTranscoder::fillSilenceIn(platform::AudioBuffer& pcm) {
    if (pcm.data) std::memset(pcm.data, 0, pcm.dataByteSize);
}

RTPAudioEncoder::RTPAudioEncoder(const RTPAudioCodec& codec, std::shared_ptr<RTPCustomAudioCodec> instance)
    : RTPAudioTranscoder(codec, std::move(instance), true) {
    expectedPcmPacketsCount_ = static_cast<uint32_t>(codec.packetDuration * codec.sampleRate);
    // For 160 samples a fixed-size codec yields 160 one-sample packets, while a variable-size
    // codec yields one packet for them all.
    expectedCompressedAudioPacketsCount_ = codec.vbr ? 1 : expectedPcmPacketsCount_;
}

void RTPAudioEncoder::encode(const platform::AudioBuffer& pcm, EncodedAudioBuffer& encoded) {
    // Cleared first so that a missing converter leaves "nothing to send" and not the size of the
    // previous packet.
    encoded.size = 0;
    if (customCodecInstance_) {
        customCodecInstance_->encode(pcm, encoded);
        return;
    }
    if (!converter_) return;
    // Caps the input at one packet, 160 * 2 = 320 bytes; anything beyond that is not encoded, and
    // shorter input is passed as it is.
    const uint32_t pcmBytes = std::min(pcm.dataByteSize, expectedPcmPacketsCount_ * 2);
    encoded.size = converter_->convert(pcm.data, pcmBytes, encoded.data(), encoded.capacity);
}

RTPAudioDecoder::RTPAudioDecoder(const RTPAudioCodec& codec, std::shared_ptr<RTPCustomAudioCodec> instance)
    : RTPAudioTranscoder(codec, std::move(instance), false) {
    expectedDecompressedAudioPacketsCount_ = static_cast<uint32_t>(codec.sampleRate * codec.packetDuration);
}

uint32_t RTPAudioDecoder::decodeInputAudioBuffer(const EncodedAudioBuffer& encoded, platform::AudioBuffer& pcm) {
    if (customCodecInstance_) return customCodecInstance_->decode(encoded, pcm);
    if (!converter_) return 0;
    // Output is bounded by both the caller's buffer and one packet of PCM, whichever is smaller.
    const uint32_t room = std::min(pcm.dataByteSize, expectedDecompressedAudioPacketsCount_ * 2);
    return converter_->convert(encoded.data(), encoded.size, pcm.data, room);
}

uint32_t RTPAudioDecoder::decodeLostAudioBufferTo(platform::AudioBuffer& pcm) {
    // Having an instance is not enough: one that does not conceal loss falls through to silence
    // like a converter codec.
    if (customCodecInstance_ && customCodecInstance_->concealsLoss()) return customCodecInstance_->decodeLost(pcm);
    // A codec without concealment plays a lost packet as one packet of silence. Playing
    // nothing would pull every later packet 20 ms earlier, drain the jitter ring by one packet
    // per loss and so turn each loss into a rebuffering gap.
    const uint32_t bytes = std::min(pcm.dataByteSize, fullDecodedPacketSize_);
    if (pcm.data) std::memset(pcm.data, 0, bytes);
    return bytes;
}

}  // namespace qv
