#include <opus/opus.h>

#include <cmath>

#include <gtest/gtest.h>

#include "media/rtp/RTPAudioTranscoder.h"
#include "media/rtp/RTPOpusCodec.h"

namespace qv {
namespace {

// 20 ms of a voiced sound (a few harmonics), different for each frame number.
void fillFrame(PcmAudioBuffer& pcm, int frame) {
    for (int i = 0; i < 160; ++i) {
        const double t = (frame * 160 + i) / 8000.0;
        pcm.storage[static_cast<std::size_t>(i)] =
            static_cast<int16_t>(6000 * std::sin(2 * M_PI * 220 * t) + 3000 * std::sin(2 * M_PI * 660 * t) + 1500 * std::sin(2 * M_PI * 1100 * t));
    }
}

struct Pipe {
    std::shared_ptr<RTPOpusCodec> codec;
    EncodedAudioBuffer encoded;
    PcmAudioBuffer pcm;

    explicit Pipe(uint64_t mode) : codec(RTPOpusCodec::create(mode)) {
        if (!codec) return;
        RTPAudioEncoder encoder(*RTPAudioCodec::opus(96, 8000), codec);
        encoded = encoder.allocateEncodedAudioBuffer();
        pcm = encoder.allocatePcmAudioBuffer();
    }
    uint32_t encodeFrame(int frame) {
        fillFrame(pcm, frame);
        codec->encode(pcm.buffer, encoded);
        return encoded.size;
    }
};

TEST(RTPOpusCodec, TheModeWordSelectsRateAndRedundancy) {
    struct Case { uint64_t mode; int32_t rate; int32_t frameSize; int32_t redundancy; uint32_t maxPacket; };
    for (const Case c : {Case{0, 8000, 256, 0, 256}, Case{1, 16000, 512, 0, 512}, Case{0x200, 8000, 256, 2, 768}}) {
        auto codec = RTPOpusCodec::create(c.mode);
        ASSERT_TRUE(codec) << c.mode;
        EXPECT_EQ(codec->samplingRate(), c.rate);
        EXPECT_EQ(codec->maxEncodedFrameSize(), c.frameSize);
        EXPECT_EQ(codec->redundancyLevel(), c.redundancy);
        EXPECT_EQ(codec->maxEncodedPackedSize(), c.maxPacket);
    }
    EXPECT_FALSE(RTPOpusCodec::create(2));
    EXPECT_FALSE(RTPOpusCodec::create(0xF));
}

// Quality 7 gives 14994 bit/s; the configuration's unset quality (-1) would be a negative bit
// rate and is not applied; a new quality takes effect at the next encode.
TEST(RTPOpusCodec, AppliesOnlyPositiveQualities) {
    Pipe pipe(0);
    ASSERT_TRUE(pipe.codec);
    EXPECT_EQ(pipe.codec->bitrate(), 14994);
    pipe.codec->adjustQuality(-1.0f, -1, true);
    pipe.encodeFrame(0);
    EXPECT_EQ(pipe.codec->bitrate(), 14994);
    pipe.codec->adjustQuality(10.0f, 10, true);
    EXPECT_EQ(pipe.codec->bitrate(), 14994);
    pipe.encodeFrame(1);
    EXPECT_EQ(pipe.codec->bitrate(), 21420);
}

TEST(RTPOpusCodec, RoundTripsAFrame) {
    Pipe pipe(0);
    ASSERT_TRUE(pipe.codec);
    auto out = RTPAudioDecoder(*RTPAudioCodec::opus(96, 8000), pipe.codec).allocatePcmAudioBuffer();
    double inputEnergy = 0;
    double outputEnergy = 0;
    for (int frame = 0; frame < 10; ++frame) {
        ASSERT_GT(pipe.encodeFrame(frame), 0u);
        EXPECT_EQ(pipe.codec->decode(pipe.encoded, out.buffer), 320u);
        for (int i = 0; i < 160; ++i) {
            inputEnergy += std::pow(pipe.pcm.storage[static_cast<std::size_t>(i)], 2);
            outputEnergy += std::pow(out.storage[static_cast<std::size_t>(i)], 2);
        }
    }
    EXPECT_GT(outputEnergy, inputEnergy * 0.25);
    pipe.encoded.size = 0;  // an empty payload counts as lost: concealment audio
    EXPECT_EQ(pipe.codec->decode(pipe.encoded, out.buffer), 320u);
}

// With redundancy 2 the first two packets send nothing and the third carries three frames.
TEST(RTPOpusCodec, RedundantPayloadsCarryTheFramesBeforeTheNewest) {
    Pipe pipe(0x200);
    ASSERT_TRUE(pipe.codec);
    EXPECT_EQ(pipe.encodeFrame(0), 0u);
    EXPECT_EQ(pipe.encodeFrame(1), 0u);
    ASSERT_GT(pipe.encodeFrame(2), 0u);
    EXPECT_EQ(opus_packet_get_nb_frames(pipe.encoded.data(), static_cast<opus_int32>(pipe.encoded.size)), 3);
    ASSERT_GT(pipe.encodeFrame(3), 0u);
    EXPECT_EQ(opus_packet_get_nb_frames(pipe.encoded.data(), static_cast<opus_int32>(pipe.encoded.size)), 3);
}

// Two receivers get the same packets; one loses the two after the first. Its two lost packets
// are played from the frames the last good payload carried, exactly as the other receiver plays
// them from the packets it got; a third loss has nothing left and is concealed.
TEST(RTPOpusCodec, LostPacketsArePlayedFromTheLastPayload) {
    Pipe sender(0x200);
    ASSERT_TRUE(sender.codec);
    std::vector<EncodedAudioBuffer> packets;
    for (int frame = 0; frame < 7; ++frame) {
        if (sender.encodeFrame(frame) > 0) packets.push_back(sender.encoded);
    }
    ASSERT_EQ(packets.size(), 5u);
    auto lossy = RTPOpusCodec::create(0x200);
    auto clean = RTPOpusCodec::create(0x200);
    PcmAudioBuffer a = RTPAudioDecoder(*RTPAudioCodec::opus(96, 8000), lossy).allocatePcmAudioBuffer();
    PcmAudioBuffer b = RTPAudioDecoder(*RTPAudioCodec::opus(96, 8000), clean).allocatePcmAudioBuffer();
    ASSERT_EQ(lossy->decode(packets[0], a.buffer), 320u);
    ASSERT_EQ(clean->decode(packets[0], b.buffer), 320u);
    for (int lost = 1; lost <= 2; ++lost) {
        ASSERT_EQ(lossy->decodeLost(a.buffer), 320u);
        ASSERT_EQ(clean->decode(packets[static_cast<std::size_t>(lost)], b.buffer), 320u);
        EXPECT_EQ(a.storage, b.storage) << lost;
    }
    ASSERT_EQ(lossy->decodeLost(a.buffer), 320u);
    ASSERT_EQ(clean->decode(packets[3], b.buffer), 320u);
    EXPECT_NE(a.storage, b.storage);
}

TEST(RTPOpusCodec, ARedundantPayloadLongerThanThePacketLimitDecodesToNothing) {
    auto codec = RTPOpusCodec::create(0x200);
    ASSERT_TRUE(codec);
    EncodedAudioBuffer big;
    big.audio.assign(769, 0x08);
    big.capacity = 769;
    big.size = 769;
    PcmAudioBuffer out = RTPAudioDecoder(*RTPAudioCodec::opus(96, 8000), codec).allocatePcmAudioBuffer();
    EXPECT_EQ(codec->decode(big, out.buffer), 0u);
}

}  // namespace
}  // namespace qv
