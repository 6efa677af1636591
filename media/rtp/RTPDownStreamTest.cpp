#include <atomic>
#include <random>
#include <thread>

#include <gtest/gtest.h>

#include "media/rtp/RTPBase.h"
#include "media/rtp/RTPDownStream.h"
#include "media/rtp/RTPDtmfTones.h"
#include "platform/audio/G711.h"

namespace qv {
namespace {

constexpr uint32_t kSsrcA = 0xAAAA0001;
constexpr uint32_t kSsrcB = 0xBBBB0002;
constexpr uint8_t kDtmfType = 101;

// A PCMU packet whose 160 payload bytes all carry `code`: every decoded sample is that code's
// value, so the output tells which packet played.
Bytes voice(uint16_t seq, uint8_t code, uint32_t ssrc = kSsrcA, std::size_t payload = 160) {
    Bytes p(12 + payload, code);
    RTPBase::writeHeader(p.data(), false, 0, seq, seq * 160u, ssrc);
    return p;
}

Bytes event(uint16_t seq, uint8_t code, bool end) {
    Bytes p(16, 0);
    RTPBase::writeHeader(p.data(), false, kDtmfType, seq, 0, kSsrcA);
    p[12] = code;
    p[13] = end ? 0x8A : 0x0A;
    return p;
}

struct Rig {
    std::shared_ptr<RTPDownStream> stream;
    std::vector<int16_t> out = std::vector<int16_t>(160);
    bool silence = false;

    explicit Rig(std::shared_ptr<RTPCrypto> crypto = nullptr) {
        stream = RTPDownStream::create(*RTPAudioCodec::uLaw(), nullptr, RTPAudioCodec::dtmfCodec(kDtmfType), std::move(crypto), {});
        stream->setRunning(true);
    }
    void give(const Bytes& packet) { stream->receive(packet.data(), packet.size()); }
    // Renders 20 ms; gives the first sample.
    int16_t render() {
        platform::AudioBuffer buffer{1, 320, reinterpret_cast<uint8_t*>(out.data())};
        RTPDownStream::renderCallback(stream.get(), buffer, silence);
        return out[0];
    }
};

int16_t level(uint8_t code) { return platform::g711::uLawToLinear(code); }

TEST(RTPDownStream, PlaysOnceFourPacketsAreQueued) {
    Rig rig;
    for (uint16_t s = 0; s < 3; ++s) rig.give(voice(s, static_cast<uint8_t>(0x80 + s)));
    EXPECT_EQ(rig.render(), 0);
    EXPECT_TRUE(rig.silence);
    rig.give(voice(3, 0x83));
    for (uint16_t s = 0; s < 4; ++s) {
        EXPECT_EQ(rig.render(), level(static_cast<uint8_t>(0x80 + s))) << s;
        EXPECT_FALSE(rig.silence);
    }
    // Run dry: one concealed packet (20 ms of silence for PCMU), then silence until four are queued.
    EXPECT_EQ(rig.render(), 0);
    EXPECT_FALSE(rig.silence);
    EXPECT_EQ(rig.render(), 0);
    EXPECT_TRUE(rig.silence);
    const auto stats = rig.stream->playStats();
    EXPECT_EQ(stats.inputPacketsDecoded, 4u);
    EXPECT_EQ(stats.totalPacketsReceivedFromNet, 4u);
    EXPECT_EQ(stats.jitterBufferExhausted, 1u);
}

TEST(RTPDownStream, KeepsOrderAcrossTheSequenceWrapAndFillsHoles) {
    Rig rig;
    const uint16_t seqs[] = {65534, 0, 65535, 1, 2};  // 65535 arrives late and fills its hole
    for (uint16_t s : seqs) rig.give(voice(s, static_cast<uint8_t>(0x90 + static_cast<uint16_t>(s + 2))));
    rig.give(voice(1, 0x00));  // a duplicate of a stored packet is ignored
    for (uint16_t i = 0; i < 5; ++i) EXPECT_EQ(rig.render(), level(static_cast<uint8_t>(0x90 + i))) << i;
    EXPECT_EQ(rig.stream->playStats().playedMissingPackets, 0u);
}

// A packet 30 ahead of the next to play restarts the ring, and the next packet starts a new one
// at its own sequence number.
TEST(RTPDownStream, AJumpAheadRestartsTheRing) {
    Rig rig;
    for (uint16_t s = 100; s < 106; ++s) rig.give(voice(s, 0xA0));
    rig.give(voice(130, 0xA1));
    EXPECT_TRUE(rig.stream->restartRequested());
    rig.give(voice(131, 0xA1));  // dropped while the restart is pending
    EXPECT_EQ(rig.render(), 0);  // the restart is taken: the queue goes
    EXPECT_FALSE(rig.stream->restartRequested());
    EXPECT_EQ(rig.stream->queuedPackets(), 0u);
    for (uint16_t s = 500; s < 504; ++s) rig.give(voice(s, 0xA2));
    EXPECT_EQ(rig.render(), level(0xA2));
}

// Late and duplicate packets behind the one playing are dropped; playback goes on untouched.
// Only a run of five behind (the sender started over lower) restarts the ring.
TEST(RTPDownStream, DropsLatePacketsWithoutFlushingTheRing) {
    Rig rig;
    for (uint16_t s = 10; s < 18; ++s) rig.give(voice(s, static_cast<uint8_t>(0xB0 + s - 10)));
    EXPECT_EQ(rig.render(), level(0xB0));
    EXPECT_EQ(rig.render(), level(0xB1));
    rig.give(voice(10, 0x00));  // played already
    rig.give(voice(11, 0x00));
    EXPECT_FALSE(rig.stream->restartRequested());
    EXPECT_EQ(rig.stream->queuedPackets(), 6u);
    EXPECT_NE(rig.render(), 0);
    for (uint16_t s = 0; s < 5; ++s) rig.give(voice(s, 0x00));
    EXPECT_TRUE(rig.stream->restartRequested());
}

TEST(RTPDownStream, LearnsTheRemoteSsrcFromFourOfFive) {
    struct Case { std::vector<uint32_t> ssrcs; bool learned; };
    const Case cases[] = {{{kSsrcA, kSsrcA, kSsrcB, kSsrcA, kSsrcA}, true}, {{kSsrcA, kSsrcB, kSsrcA, kSsrcB, kSsrcA}, false}};
    for (const auto& c : cases) {
        Rig rig;
        bool last = false;
        for (uint32_t ssrc : c.ssrcs) last = rig.stream->learnRemoteSsrc(ssrc);
        EXPECT_EQ(last, c.learned);
        if (c.learned) {
            EXPECT_EQ(rig.stream->remoteSsrc(), kSsrcA);
        }
    }
    // After learning, a foreign packet is dropped and starts a new collection.
    Rig rig;
    for (uint16_t s = 0; s < 5; ++s) rig.give(voice(s, 0xC0));
    rig.give(voice(5, 0xC1, kSsrcB));
    EXPECT_EQ(rig.stream->playStats().totalPacketsReceivedFromNet, 5u);
    for (uint16_t s = 6; s < 9; ++s) rig.give(voice(s, 0xC1, kSsrcB));  // accepted unchecked
    EXPECT_EQ(rig.stream->playStats().totalPacketsReceivedFromNet, 8u);
    rig.give(voice(9, 0xC1, kSsrcB));  // completes the collection: B won
    rig.give(voice(10, 0xC1, kSsrcA));
    EXPECT_EQ(rig.stream->remoteSsrc(), kSsrcB);
    EXPECT_EQ(rig.stream->playStats().totalPacketsReceivedFromNet, 9u);
}

// With eight or more queued, each 32 decoded bytes give 30: a 320-byte packet plays as 300.
TEST(RTPDownStream, CatchesUpWhenTooMuchIsQueued) {
    Rig rig;
    for (uint16_t s = 0; s < 10; ++s) rig.give(voice(s, static_cast<uint8_t>(0xD0 + s)));
    rig.render();
    EXPECT_EQ(rig.out[149], level(0xD0));
    EXPECT_EQ(rig.out[150], level(0xD1));  // 150 samples of the first packet were played
    EXPECT_GE(rig.stream->playStats().shrinkedPacketsPlayed, 1u);
}

TEST(RTPDownStream, PlaysTheKeyToneOfAFarEndDigitOnce) {
    Rig rig;
    for (uint16_t s = 0; s < 8; ++s) rig.give(voice(s, 0xFF));  // silence as audio
    rig.give(event(100, 5, false));
    rig.give(event(101, 5, false));
    const auto& clip = dtmfToneClip(5);
    std::vector<int16_t> played;
    for (int i = 0; i < 8; ++i) {
        rig.render();
        played.insert(played.end(), rig.out.begin(), rig.out.end());
    }
    EXPECT_TRUE(std::equal(clip.begin(), clip.end(), played.begin()));
    EXPECT_EQ(played[clip.size()], 0);  // the clip ended and did not start again
    rig.give(event(102, 5, true));
    rig.give(event(103, 0, false));
    rig.render();
    EXPECT_TRUE(std::equal(rig.out.begin(), rig.out.end(), dtmfToneClip(0).begin()));
    EXPECT_EQ(dtmfToneClip(0).size(), 1367u);
    EXPECT_EQ(clip.size(), 1158u);
}

TEST(RTPDownStream, MutedOutputIsSilenceWhilePacketsAreStillDecoded) {
    Rig rig;
    rig.stream->setMuted(true);
    for (uint16_t s = 0; s < 5; ++s) rig.give(voice(s, 0x90));
    rig.render();
    EXPECT_TRUE(rig.silence);
    EXPECT_EQ(rig.out[10], 0);
    EXPECT_EQ(rig.stream->playStats().inputPacketsDecoded, 1u);
}

// A payload too big for its slot plays as lost, never as the slot's old bytes.
TEST(RTPDownStream, AnOversizePayloadIsPlayedAsMissing) {
    Rig rig;
    rig.give(voice(0, 0x81));
    rig.give(voice(1, 0x82));
    rig.give(voice(2, 0x83));
    rig.give(voice(3, 0x84));
    for (int i = 0; i < 4; ++i) rig.render();
    rig.give(voice(4, 0x85));
    rig.give(voice(5, 0x86));
    rig.give(voice(6, 0x87));
    rig.give(voice(7, 0x88));
    rig.give(voice(32, 0x99, kSsrcA, 161));  // 28 ahead of 4: slot 0, which still holds packet 0's bytes
    EXPECT_EQ(rig.stream->playStats().totalPacketsReceivedFromNet, 9u);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(rig.render(), level(static_cast<uint8_t>(0x85 + i)));
    for (int i = 0; i < 25; ++i) {
        rig.render();
        for (int16_t sample : rig.out) ASSERT_NE(sample, level(0x81)) << "stale bytes of an earlier packet played";
    }
    EXPECT_EQ(rig.stream->playStats().playedMissingPackets, 25u);
}

TEST(RTPDownStream, TakesShortAndCsrcPacketsAsTheirHeadersSay) {
    Rig rig;
    Bytes twelve(12, 0);
    RTPBase::writeHeader(twelve.data(), false, 0, 1, 0, kSsrcA);
    rig.give(Bytes(twelve.begin(), twelve.begin() + 11));
    EXPECT_EQ(rig.stream->playStats().totalPacketsReceivedFromNet, 0u);
    rig.give(twelve);
    EXPECT_EQ(rig.stream->playStats().totalPacketsReceivedFromNet, 1u);
    Bytes csrc = voice(2, 0x90, kSsrcA, 60);  // 72 bytes with 15 CSRCs: no payload
    csrc[0] = 0x8F;
    rig.give(csrc);
    EXPECT_EQ(rig.stream->playStats().totalPacketsReceivedFromNet, 2u);
    rig.give(voice(3, 0x90, kSsrcA, 0));
    rig.give(Bytes{0x80, 55, 0, 4, 0, 0, 0, 0, 0xAA, 0xAA, 0, 1});  // a payload type without a codec
    EXPECT_EQ(rig.stream->playStats().totalPacketsReceivedFromNet, 3u);
}

TEST(RTPDownStream, VerifiesProtectedPacketsAndDropsForgedOnes) {
    const Bytes key(16, 1);
    const Bytes salt(14, 2);
    auto sender = RTPCrypto::create(key, salt);
    Rig rig(RTPCrypto::create(key, salt));
    for (uint16_t s = 0; s < 4; ++s) {
        Bytes wire = *sender->encryptPacket(voice(s, 0xE0));
        wire.erase(wire.end() - 14, wire.end() - 10);
        if (s == 2) wire[20] ^= 1;
        rig.give(wire);
    }
    EXPECT_EQ(rig.stream->playStats().totalPacketsReceivedFromNet, 3u);
    rig.give(voice(9, 0xE0));  // plain packets are not taken from a protected call
    EXPECT_EQ(rig.stream->playStats().totalPacketsReceivedFromNet, 3u);
}

// A packet with a header extension (X bit) and RTP padding (P bit): the extension's words sit
// between the fixed header and the payload, the padding after it, its last byte its length.
Bytes withExtensionAndPadding(const Bytes& plain, std::size_t extensionWords, std::size_t padding) {
    Bytes p(plain.begin(), plain.begin() + 12);
    if (extensionWords) {
        p[0] |= 0x10;
        const Bytes extension{0xBE, 0xDE, 0, static_cast<uint8_t>(extensionWords)};
        p.insert(p.end(), extension.begin(), extension.end());
        p.insert(p.end(), 4 * extensionWords, 0x00);
    }
    p.insert(p.end(), plain.begin() + 12, plain.end());
    if (padding) {
        p[0] |= 0x20;
        p.insert(p.end(), padding - 1, 0x00);
        p.push_back(static_cast<uint8_t>(padding));
    }
    return p;
}

// Only the payload reaches the decoder: the extension before it and the padding after it are
// cut off, and a packet whose extension or padding does not fit is dropped.
TEST(RTPDownStream, CutsTheHeaderExtensionAndPaddingOffThePayload) {
    struct Case { std::size_t extensionWords; std::size_t padding; };
    for (const Case c : {Case{1, 0}, Case{0, 4}, Case{3, 1}, Case{2, 255}}) {
        Rig rig;
        for (uint16_t s = 0; s < 4; ++s) rig.give(withExtensionAndPadding(voice(s, static_cast<uint8_t>(0xA0 + s)), c.extensionWords, c.padding));
        for (uint16_t s = 0; s < 4; ++s) {
            rig.render();
            for (int16_t sample : rig.out) ASSERT_EQ(sample, level(static_cast<uint8_t>(0xA0 + s))) << c.extensionWords << "/" << c.padding;
        }
    }
    Rig rig;
    Bytes noPadding = withExtensionAndPadding(voice(0, 0xA0), 0, 4);
    noPadding.back() = 0;  // padding of length 0
    Bytes tooMuchPadding = withExtensionAndPadding(voice(1, 0xA0), 0, 4);
    tooMuchPadding.back() = 165;  // more than the 164 bytes after the header
    Bytes longExtension = withExtensionAndPadding(voice(2, 0xA0), 1, 0);
    longExtension[15] = 60;  // 240 bytes of extension in a 176-byte packet
    Bytes cutExtension = Bytes(longExtension.begin(), longExtension.begin() + 14);  // its length cut off
    for (const Bytes* p : {&noPadding, &tooMuchPadding, &longExtension, &cutExtension}) rig.give(*p);
    EXPECT_EQ(rig.stream->playStats().totalPacketsReceivedFromNet, 0u);
}

// One key serves both directions, so our own packets sent back to us by someone on the path
// would verify. Their far-ahead sequence numbers must not restart the ring, and none of them
// may play: only the far end's voice is heard.
TEST(RTPDownStream, OwnPacketsReflectedBackAreDropped) {
    const Bytes key(16, 3);
    const Bytes salt(14, 4);
    constexpr uint32_t kOwnSsrc = 0x0C0C0C0C;
    for (bool protectedCall : {true, false}) {
        auto ours = protectedCall ? RTPCrypto::create(key, salt) : nullptr;
        auto far = protectedCall ? RTPCrypto::create(key, salt) : nullptr;
        auto onWire = [](const std::shared_ptr<RTPCrypto>& sender, const Bytes& plain) {
            if (!sender) return plain;
            Bytes wire = *sender->encryptPacket(plain);
            wire.erase(wire.end() - 14, wire.end() - 10);
            return wire;
        };
        Rig rig(ours);
        rig.stream->setLocalSsrc(kOwnSsrc);
        uint16_t ownSeq = 40000;
        for (uint16_t s = 0; s < 40; ++s) {
            rig.give(onWire(far, voice(s, static_cast<uint8_t>(0x80 + s % 8))));
            // What we sent, far ahead of the far end's sequence, comes straight back.
            for (int k = 0; k < 2; ++k) rig.give(onWire(ours, voice(ownSeq += 50, 0x10, kOwnSsrc)));
            if (s >= 3) {
                EXPECT_EQ(rig.render(), level(static_cast<uint8_t>(0x80 + (s - 3) % 8))) << protectedCall << " " << s;
            }
        }
        EXPECT_FALSE(rig.stream->restartRequested()) << protectedCall;
        EXPECT_EQ(rig.stream->playStats().totalPacketsReceivedFromNet, 40u) << protectedCall;
        EXPECT_EQ(rig.stream->playStats().playedMissingPackets, 0u) << protectedCall;
    }
}

// The intake on one thread and playback on another, as in a call: a stream of packets with
// random loss, reordering and duplicates, as fast as the threads go. Every packet given is
// counted at most once and decoded at most once, with no torn slot (AddressSanitizer watches).
TEST(RTPDownStream, IntakeAndPlaybackRunOnTwoThreads) {
    Rig rig;
    constexpr uint16_t kPackets = 20000;
    std::atomic<bool> done = false;
    std::thread player([&] {
        std::vector<int16_t> out(160);
        bool silence = false;
        while (!done.load()) {
            platform::AudioBuffer buffer{1, 320, reinterpret_cast<uint8_t*>(out.data())};
            RTPDownStream::renderCallback(rig.stream.get(), buffer, silence);
        }
    });
    std::mt19937 random(std::random_device{}());
    uint32_t given = 0;
    for (uint16_t s = 0; s < kPackets; ++s) {
        const auto roll = random() % 100;
        if (roll < 5) continue;  // lost
        const uint16_t seq = roll < 10 && s > 0 ? static_cast<uint16_t>(s - 1) : s;  // late or duplicate
        rig.give(voice(seq, static_cast<uint8_t>(seq)));
        ++given;
        if (s % 8 == 0) std::this_thread::yield();
    }
    done = true;
    player.join();
    const auto stats = rig.stream->playStats();
    EXPECT_LE(stats.totalPacketsReceivedFromNet, given);
    EXPECT_GT(stats.inputPacketsDecoded, 0u);
    // A slot is decoded only from a stored packet, and each stored packet once.
    EXPECT_LE(stats.inputPacketsDecoded, stats.totalPacketsReceivedFromNet);
}

}  // namespace
}  // namespace qv
