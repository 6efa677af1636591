/*
 * Encodes and decodes 20 ms voice frames with libopus and, when redundancy is on, packs several
 * frames into each payload. The mode word fixes rate, redundancy and buffer sizes once, in setUp;
 * only the bit rate changes later, through an atomic request that the next encode picks up. The
 * encode side keeps recent frames in a ring and joins them with one repacketizer. The decode side
 * keeps the last payload in another, plays its first frame and leaves the rest for decodeLost.
 * Encoder and decoder share no changing state beyond the object itself.
 */
#include "media/rtp/RTPOpusCodec.h"

#include <opus/opus.h>

#include <cstring>

namespace qv {
namespace {

constexpr float kInitialQuality = 7.0f;
constexpr int32_t kInitialComplexity = 10;
constexpr int32_t kBitratePerQualityStep = 2142;

// Views the byte buffer as 16-bit samples. Sizes in the buffer are bytes, hence the divisions by 2
// further down.
int16_t* samplesOf(platform::AudioBuffer& pcm) { return reinterpret_cast<int16_t*>(pcm.data); }
const int16_t* samplesOf(const platform::AudioBuffer& pcm) { return reinterpret_cast<const int16_t*>(pcm.data); }

}  // namespace

// Has the signature a codec description expects for its customCodecClass, and returns the base
// type for that reason.
std::shared_ptr<RTPCustomAudioCodec> RTPOpusCodec::makeInstance(uint64_t mode) { return create(mode); }

// The constructor is private and cannot report failure, so setUp does the work that may fail. When
// it does, the codec is dropped here and its destructor frees whatever had been made.
std::shared_ptr<RTPOpusCodec> RTPOpusCodec::create(uint64_t mode) {
    std::shared_ptr<RTPOpusCodec> codec(new RTPOpusCodec(mode));
    if (!codec->setUp()) return nullptr;
    return codec;
}

RTPOpusCodec::RTPOpusCodec(uint64_t mode) : RTPCustomAudioCodec(mode) {}

RTPOpusCodec::~RTPOpusCodec() {
    // Each pointer is checked because setUp can stop halfway, and the repacketizers exist only
    // with redundancy.
    if (encoder_) opus_encoder_destroy(encoder_);
    if (decoder_) opus_decoder_destroy(decoder_);
    if (outRepacketizer_) opus_repacketizer_destroy(outRepacketizer_);
    if (encodeRepacketizer_) opus_repacketizer_destroy(encodeRepacketizer_);
}

// Example: mode 0x200 has rate code 0 and redundancy 2. That gives 8000 Hz, 160 samples or 320
// bytes per frame, 256 bytes for an encoded frame and 256 × 3 = 768 for a packet.
bool RTPOpusCodec::setUp() {
    switch (mode() & 0xF) {
        case 0:
            samplingRate_ = 8000;
            maxEncodedFrameSize_ = 256;
            break;
        case 1:
            samplingRate_ = 16000;
            maxEncodedFrameSize_ = 512;
            break;
        default: return false;
    }
    redundancyLevel_ = static_cast<int32_t>((mode() >> 8) & 0xF);
    // A fiftieth of a second, 20 ms.
    frameSizeInSamples_ = samplingRate_ / 50;
    frameSizeInBytes_ = frameSizeInSamples_ * bytesPerSample_;
    maxEncodedPacketSize_ = maxEncodedFrameSize_ * (redundancyLevel_ + 1);

    int error = OPUS_OK;
    encoder_ = opus_encoder_create(samplingRate_, channels_, OPUS_APPLICATION_VOIP, &error);
    if (error != OPUS_OK || !encoder_) return false;
    opus_encoder_ctl(encoder_, OPUS_SET_COMPLEXITY(kInitialComplexity));
    opus_encoder_ctl(encoder_, OPUS_SET_SIGNAL(OPUS_SIGNAL_VOICE));
    // This only records the request; the next line applies it, so that bitrate() is right before
    // the first encode.
    adjustQuality(kInitialQuality, kInitialComplexity, true);
    applyRequestedBitrate();

    decoder_ = opus_decoder_create(samplingRate_, channels_, &error);
    if (error != OPUS_OK || !decoder_) return false;

    if (redundancyLevel_ > 0) {
        // The payload is copied into a member because a repacketizer keeps pointers into the data
        // it is given. These bytes must stay unchanged until the repacketizer is initialised
        // again.
        inLastPacket_.assign(static_cast<std::size_t>(maxEncodedPacketSize_), 0);
        inFrame_.assign(static_cast<std::size_t>(maxEncodedFrameSize_), 0);
        outFrames_.assign(static_cast<std::size_t>(redundancyLevel_ + 1), std::vector<uint8_t>(static_cast<std::size_t>(maxEncodedFrameSize_)));
        outFramesLen_.assign(static_cast<std::size_t>(redundancyLevel_ + 1), 0);
        outRepacketizer_ = opus_repacketizer_create();
        encodeRepacketizer_ = opus_repacketizer_create();
        if (!outRepacketizer_ || !encodeRepacketizer_) return false;
        opus_repacketizer_init(outRepacketizer_);
    }
    return true;
}

void RTPOpusCodec::adjustQuality(float quality, int32_t /*complexity*/, bool /*perceptualEnhancement*/) {
    // Quality -1 gives -2142 and is dropped below. Zero is dropped as well, since 0 in
    // requestedBitrate_ means that nothing is pending.
    const auto rate = static_cast<int32_t>(quality * static_cast<float>(kBitratePerQualityStep));
    if (rate <= 0) return;
    // A request not yet applied is simply replaced, so only the latest quality counts.
    requestedBitrate_.store(rate, std::memory_order_release);
}

// Touches the encoder, so it may run only where encoding does, or in setUp before the codec is
// shared.
void RTPOpusCodec::applyRequestedBitrate() {
    // Reads and clears in one step. With a separate load and store, a request arriving between
    // them would be lost.
    const int32_t rate = requestedBitrate_.exchange(0, std::memory_order_acq_rel);
    if (rate <= 0) return;
    opus_encoder_ctl(encoder_, OPUS_SET_BITRATE(rate));
    opus_int32 applied = 0;
    // Read back because libopus may settle on another rate than the one asked for.
    opus_encoder_ctl(encoder_, OPUS_GET_BITRATE(&applied));
    bitrate_.store(applied, std::memory_order_release);
}

void RTPOpusCodec::encode(const platform::AudioBuffer& pcm, EncodedAudioBuffer& encoded) {
    applyRequestedBitrate();
    // Size 0 tells the caller there is nothing to send. It stays so while the ring fills and when
    // encoding fails.
    encoded.size = 0;
    const auto available = static_cast<int32_t>(pcm.dataByteSize / 2);
    const int32_t frames = available < frameSizeInBytes_ ? available : frameSizeInSamples_;
    if (redundancyLevel_ == 0) {
        const int32_t length = opus_encode(encoder_, samplesOf(pcm), frames, encoded.data(), static_cast<opus_int32>(encoded.capacity));
        encoded.size = length > 0 ? static_cast<uint32_t>(length) : 0;
        return;
    }
    const int32_t slots = redundancyLevel_ + 1;
    // The first frames after creation are only stored, because a payload needs the earlier ones.
    // The counter then stays at the redundancy level, and from there on each call goes past this
    // block.
    if (iCountFrames_ < redundancyLevel_) {
        const int32_t slot = (iFirstFrameIndex_ + iCountFrames_) % slots;
        auto& frame = outFrames_[static_cast<std::size_t>(slot)];
        const int32_t length = opus_encode(encoder_, samplesOf(pcm), frames, frame.data(), maxEncodedFrameSize_);
        outFramesLen_[static_cast<std::size_t>(slot)] = length > 0 ? length : 0;
        ++iCountFrames_;
        return;
    }
    // Clears the frames of the previous packet, whose pointers lead into ring slots that are
    // reused.
    opus_repacketizer_init(encodeRepacketizer_);
    for (int32_t k = 0; k < redundancyLevel_; ++k) {
        const auto slot = static_cast<std::size_t>((iFirstFrameIndex_ + k) % slots);
        // A frame that failed to encode has length 0 and is left out, so the payload then carries
        // fewer frames.
        if (outFramesLen_[slot] > 0) opus_repacketizer_cat(encodeRepacketizer_, outFrames_[slot].data(), outFramesLen_[slot]);
    }
    // With redundancy 2 there are 3 slots. Frames 0, 1 and 2 fill slots 0, 1 and 2 and go out
    // together. The first index then moves to 1, so frame 3 lands in slot (1 + 2) % 3 = 0, over
    // frame 0, and the payload is frames 1, 2, 3.
    const auto newest = static_cast<std::size_t>((iFirstFrameIndex_ + redundancyLevel_) % slots);
    const int32_t length = opus_encode(encoder_, samplesOf(pcm), frames, outFrames_[newest].data(), maxEncodedFrameSize_);
    outFramesLen_[newest] = length > 0 ? length : 0;
    if (outFramesLen_[newest] > 0) opus_repacketizer_cat(encodeRepacketizer_, outFrames_[newest].data(), outFramesLen_[newest]);
    iFirstFrameIndex_ = (iFirstFrameIndex_ + 1) % slots;
    const int count = opus_repacketizer_get_nb_frames(encodeRepacketizer_);
    if (count <= 0) return;
    const opus_int32 written = opus_repacketizer_out_range(encodeRepacketizer_, 0, count, encoded.data(), static_cast<opus_int32>(encoded.capacity));
    encoded.size = written > 0 ? static_cast<uint32_t>(written) : 0;
}

// Returns bytes, not samples: 160 decoded samples give 320, and a libopus error gives 0. Null data
// with length 0 makes libopus produce concealment audio for the requested number of samples.
uint32_t RTPOpusCodec::decodePacket(const uint8_t* data, int32_t length, platform::AudioBuffer& pcm) {
    const auto room = static_cast<int32_t>(pcm.dataByteSize / 2);
    const int32_t frames = room < frameSizeInSamples_ ? room : frameSizeInSamples_;
    const int decoded = opus_decode(decoder_, data, length, samplesOf(pcm), frames, 0);
    return decoded > 0 ? static_cast<uint32_t>(decoded) * 2 : 0;
}

uint32_t RTPOpusCodec::decode(const EncodedAudioBuffer& encoded, platform::AudioBuffer& pcm) {
    if (encoded.size == 0) return decodeLost(pcm);
    if (redundancyLevel_ == 0) return decodePacket(encoded.data(), static_cast<int32_t>(encoded.size), pcm);
    // Keeps the copy below within inLastPacket_. The previous payload's frames stay available for
    // later losses.
    if (encoded.size > static_cast<uint32_t>(maxEncodedPacketSize_)) return 0;
    std::memcpy(inLastPacket_.data(), encoded.data(), encoded.size);
    inLastPacketLength_ = static_cast<int32_t>(encoded.size);
    opus_repacketizer_init(outRepacketizer_);
    const bool parsed = opus_repacketizer_cat(outRepacketizer_, inLastPacket_.data(), inLastPacketLength_) == OPUS_OK;
    // With a payload that cannot be parsed the count is 0, so decodeLost finds no stored frame and
    // goes on to concealment.
    inLastPacketFrames_ = parsed ? opus_repacketizer_get_nb_frames(outRepacketizer_) : 0;
    inFramePosition_ = 0;
    if (inLastPacketFrames_ <= 0) return decodeLost(pcm);
    // Takes frame 0, the oldest, out of the payload as a packet of its own.
    const opus_int32 frameLength = opus_repacketizer_out_range(outRepacketizer_, 0, 1, inFrame_.data(), maxEncodedFrameSize_);
    // Set before the length check, so a following loss goes on with frame 1 either way.
    inFramePosition_ = 1;
    if (frameLength <= 0) return 0;
    return decodePacket(inFrame_.data(), frameLength, pcm);
}

uint32_t RTPOpusCodec::decodeLost(platform::AudioBuffer& pcm) {
    const auto clear = static_cast<uint32_t>(frameSizeInBytes_) < pcm.dataByteSize ? static_cast<uint32_t>(frameSizeInBytes_) : pcm.dataByteSize;
    // Leaves silence, not old samples, where the decoder writes nothing.
    std::memset(pcm.data, 0, clear);
    // With redundancy 2 a good payload leaves position 1 of 3. The first loss plays frame 1, the
    // second frame 2, and the third finds position 3 and is concealed.
    if (redundancyLevel_ > 0 && inFramePosition_ < inLastPacketFrames_) {
        const opus_int32 frameLength =
            opus_repacketizer_out_range(outRepacketizer_, inFramePosition_, inFramePosition_ + 1, inFrame_.data(), maxEncodedFrameSize_);
        // Advanced before the result is checked, so a frame that cannot be taken out is not tried
        // again.
        ++inFramePosition_;
        if (frameLength > 0) return decodePacket(inFrame_.data(), frameLength, pcm);
        return 0;
    }
    return decodePacket(nullptr, 0, pcm);
}

}  // namespace qv
