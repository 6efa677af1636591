/*
 * Pins the descriptor values, the copy rules and the G.711 path through the transcoder. The
 * descriptor tests compare factory results with literal values, so a changed priority, mode word
 * or payload type shows up as a failure. The transcoder test sends the PCMU and PCMA descriptors
 * through an encoder and a decoder and checks sizes as well as sound.
 */
#include <cmath>

#include <gtest/gtest.h>

#include "media/rtp/RTPAudioCodec.h"
#include "media/rtp/RTPAudioTranscoder.h"
#include "media/rtp/RTPOpusCodec.h"

namespace qv {
namespace {

TEST(RTPAudioCodec, FactoriesBuildTheDescriptorsOfEachFormat) {
    // Each row holds literal expectations instead of recomputing them, so an error in a factory's
    // formula cannot hide in the test.
    struct Case {
        std::shared_ptr<RTPAudioCodec> codec;
        const char* name;
        uint8_t payloadType;
        uint32_t formatId;
        int32_t priority;
        bool vbr, dtmf, redundant;
        uint64_t mode;
        uint32_t bitrate;
    };
    // 0x21666D74 is "!fmt", the value of kFormatUnnamed. The modes are the redundancy shifted by 8
    // bits (2 gives 512, 5 gives 1280), and the 6x row shows the priority bonus capped at 4, hence
    // 114 and not 115.
    const Case cases[] = {
        {RTPAudioCodec::uLaw(), "PCMU", 0, platform::kAudioFormatULaw, 5, false, false, false, 0, 64000},
        {RTPAudioCodec::aLaw(), "PCMA", 8, platform::kAudioFormatALaw, 5, false, false, false, 0, 64000},
        {RTPAudioCodec::opus(96, 8000), "opus", 96, 0x21666D74, 110, true, false, false, 0, 11000},
        {RTPAudioCodec::redundantOpus(2, 97, 8000), "3x-opus", 97, 0x21666D74, 112, true, false, true, 512, 11000},
        {RTPAudioCodec::redundantOpus(5, 98, 8000), "6x-opus", 98, 0x21666D74, 114, true, false, true, 1280, 11000},
        {RTPAudioCodec::dtmfCodec(101), "telephone-event", 101, 0x21666D74, -1, true, true, false, 0, 0},
    };
    for (const auto& c : cases) {
        // Stops the test on a null codec, since the checks below dereference it.
        ASSERT_TRUE(c.codec) << c.name;
        EXPECT_EQ(c.codec->name, c.name);
        EXPECT_EQ(c.codec->payloadType, c.payloadType) << c.name;
        EXPECT_EQ(c.codec->formatId, c.formatId) << c.name;
        EXPECT_EQ(c.codec->priority, c.priority) << c.name;
        EXPECT_EQ(c.codec->vbr, c.vbr) << c.name;
        EXPECT_EQ(c.codec->isDtmf(), c.dtmf) << c.name;
        EXPECT_EQ(c.codec->redundant, c.redundant) << c.name;
        EXPECT_EQ(c.codec->customCodecMode, c.mode) << c.name;
        EXPECT_EQ(c.codec->bitrate, c.bitrate) << c.name;
        EXPECT_EQ(c.codec->sampleRate, 8000) << c.name;
        EXPECT_EQ(c.codec->packetDuration, 0.02) << c.name;
        EXPECT_EQ(c.codec->codecType, -1) << c.name;
        // Variable-size rows expect a whole packet of 160 samples with no fixed byte size; PCMU
        // and PCMA expect one sample in one byte.
        EXPECT_EQ(c.codec->framesPerPacket(), c.vbr ? 160u : 1u) << c.name;
        EXPECT_EQ(c.codec->bytesPerPacket(), c.vbr ? 0u : 1u) << c.name;
    }
    // Compares pointers, so it proves that the same object is returned, not merely an equal one.
    EXPECT_EQ(RTPAudioCodec::uLaw(), RTPAudioCodec::uLaw());
    EXPECT_EQ(RTPAudioCodec::aLaw(), RTPAudioCodec::aLaw());
    // PCMA is derived from PCMU; this would read 8 if the derivation had altered the shared object
    // instead of a copy.
    EXPECT_EQ(RTPAudioCodec::uLaw()->payloadType, 0);
}

// Payload types 95 and 96 sit on either side of the dynamic limit. The Opus cases vary one
// argument at a time, so each refusal has a single cause.
TEST(RTPAudioCodec, FactoriesRefuseStaticPayloadTypesAndOtherRates) {
    EXPECT_FALSE(RTPAudioCodec::opus(96, 16000));
    EXPECT_FALSE(RTPAudioCodec::opus(95, 8000));
    EXPECT_FALSE(RTPAudioCodec::dtmfCodec(95));
    EXPECT_TRUE(RTPAudioCodec::validateDynamicPayload(96));
    EXPECT_FALSE(RTPAudioCodec::validateDynamicPayload(95));
}

TEST(RTPAudioCodec, ACopyKeepsTheFormatButNotHowItTravels) {
    auto codec = RTPAudioCodec::redundantOpus(2, 97, 8000);
    // Must come before the real fake: it shows that -1 leaves payload type 97 alone, which could
    // not be seen once the type is 0.
    codec->fakeAsUlaw(-1);
    EXPECT_EQ(codec->payloadType, 97);
    codec->fakeAsUlaw(3);
    EXPECT_EQ(codec->payloadType, 0);
    EXPECT_TRUE(codec->fakeAsUlawFlag);
    EXPECT_EQ(codec->codecType, 3);
    const RTPAudioCodec copy(*codec);
    // The payload type is part of what is copied, so the copy stays at 0 and does not return to
    // 97.
    EXPECT_EQ(copy.payloadType, 0);
    EXPECT_FALSE(copy.fakeAsUlawFlag);
    EXPECT_FALSE(copy.redundant);
    EXPECT_EQ(copy.codecType, -1);
    EXPECT_EQ(copy.name, "3x-opus");
    // The mode word survives although `redundant` is cleared, so the copy can still make the same
    // kind of instance.
    EXPECT_EQ(copy.customCodecMode, 512u);
}

TEST(RTPAudioCodec, MakesInstancesOfItsOwnClassOnly) {
    EXPECT_NE(RTPAudioCodec::opus(96, 8000)->newCustomCodecInstance(), nullptr);
    EXPECT_EQ(RTPAudioCodec::uLaw()->newCustomCodecInstance(), nullptr);
    EXPECT_EQ(RTPAudioCodec::dtmfCodec(101)->newCustomCodecInstance(), nullptr);
    const auto pcm = RTPAudioCodec::uLaw()->transportFormat();
    EXPECT_EQ(pcm.formatId, platform::kAudioFormatLinearPCM);
    EXPECT_EQ(pcm.bitsPerChannel, 16u);
    EXPECT_EQ(pcm.bytesPerFrame, 2u);
    EXPECT_EQ(pcm.sampleRate, 8000);
}

// G.711 runs through the platform converter: one 20 ms packet is 320 PCM bytes and 160 payload
// bytes, a lost packet plays as 20 ms of silence, and speech-level audio survives the round trip.
TEST(RTPAudioTranscoder, RunsG711ThroughTheConverter) {
    for (const auto& codec : {RTPAudioCodec::uLaw(), RTPAudioCodec::aLaw()}) {
        // A null instance makes both transcoders take the platform converter path.
        RTPAudioEncoder encoder(*codec, nullptr);
        RTPAudioDecoder decoder(*codec, nullptr);
        ASSERT_TRUE(encoder.isValid()) << codec->name;
        EXPECT_EQ(encoder.maxEncodedPacketSize(), 160u);
        EXPECT_EQ(encoder.fullDecodedPacketSize(), 320u);
        // Each one-byte sample counts as a packet for the converter, hence 160 and not 1.
        EXPECT_EQ(encoder.expectedCompressedAudioPacketsCount(), 160u);
        auto pcm = encoder.allocatePcmAudioBuffer();
        // A peak of 8000 stays well inside the 16-bit range, so clipping cannot distort the
        // comparison.
        for (std::size_t i = 0; i < 160; ++i) pcm.storage[i] = static_cast<int16_t>(8000 * std::sin(i * 0.3));
        auto encoded = encoder.allocateEncodedAudioBuffer();
        encoder.encode(pcm.buffer, encoded);
        EXPECT_EQ(encoded.size, 160u);
        auto out = decoder.allocatePcmAudioBuffer();
        EXPECT_EQ(decoder.decodeInputAudioBuffer(encoded, out.buffer), 320u);
        // G.711 is lossy and its quantization steps grow with amplitude, so samples are compared
        // within 300 instead of exactly.
        for (std::size_t i = 0; i < 160; ++i) EXPECT_NEAR(out.storage[i], pcm.storage[i], 300) << codec->name << i;
        // The buffer still holds the decoded sine, whose sample 5 is near 8000 * sin(1.5), about
        // 7980. Reading 0 afterwards shows that the old audio was overwritten.
        EXPECT_EQ(decoder.decodeLostAudioBufferTo(out.buffer), 320u);
        EXPECT_EQ(out.storage[5], 0);
    }
}

}  // namespace
}  // namespace qv
