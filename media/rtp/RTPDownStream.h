#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "media/rtp/RTPAudioCodec.h"
#include "media/rtp/RTPAudioControlProtocol.h"
#include "media/rtp/RTPAudioTranscoder.h"
#include "media/rtp/RTPCrypto.h"
#include "media/rtp/RTPQoSStats.h"
#include "platform/audio/AudioFormat.h"

namespace qv {

// The receive stream: received RTP packets go into a 32-slot jitter ring ordered by sequence
// number; the audio unit's render callback plays them decoded, conceals lost ones, plays 16/15
// faster while 8 or more are queued, and overlays the local key tone of a telephone event from
// the far end. It learns the remote SSRC (four of five packets agreeing) and restarts its ring
// when the sequence jumps; late and duplicate packets are dropped without disturbing playback.
//
// Threads: `receive` (the intake) runs on the call's networking thread and is the ring's only
// producer; `renderCallback` runs on the audio I/O thread and is its only consumer. They share
// the ring through atomics only (the sequence pair is one atomic word, slot tags are released
// after their payload is written), and the key tone through one atomic command word: neither
// side locks, and the render side never allocates. Made and released on the networking thread.
class RTPDownStream : public RTPLossCounterSource {
public:
    static constexpr int kJitterSlots = 32;
    // Sequence numbers up to this far ahead of the next packet to play are taken.
    static constexpr uint32_t kWindow = 29;
    static constexpr uint32_t kSund = platform::fourCharCode("sund");
    static constexpr uint32_t kMiss = platform::fourCharCode("miss");

    struct PlayStats {
        uint32_t jitterBufferExhausted = 0;
        uint32_t bufferUnderruns = 0;
        uint32_t playedMissingPackets = 0;
        uint32_t stretchedPacketsPlayed = 0;
        uint32_t shrinkedPacketsPlayed = 0;
        uint32_t normalPacketsPlayed = 0;
        uint32_t inputPacketsDecoded = 0;
        uint32_t totalPacketsReceivedFromNet = 0;
    };

    // None when the codec cannot be decoded.
    static std::shared_ptr<RTPDownStream> create(const RTPAudioCodec& codec, std::shared_ptr<RTPCustomAudioCodec> instance,
                                                 std::shared_ptr<RTPAudioCodec> dtmfCodec, std::shared_ptr<RTPCrypto> crypto,
                                                 std::weak_ptr<RTPAudioControlProtocol> audioController);
    RTPDownStream(const RTPDownStream&) = delete;
    RTPDownStream& operator=(const RTPDownStream&) = delete;

    bool isRunning() const { return running_.load(std::memory_order_acquire); }
    void setRunning(bool running) { running_.store(running, std::memory_order_release); }
    bool muted() const { return muted_.load(std::memory_order_relaxed); }
    void setMuted(bool muted) { muted_.store(muted, std::memory_order_relaxed); }

    // The intake of one datagram: verified and decrypted when there is a crypto context, then
    // queued (voice), turned into a key tone (telephone event) or dropped. Only the payload
    // goes on: the header extension and RTP padding are cut off, and a packet whose header or
    // padding does not fit is dropped. Packets carrying this side's own sending SSRC are ours
    // reflected back and are dropped unread.
    void receive(const uint8_t* datagram, std::size_t length);
    // The SSRC this side's send stream uses; set before the stream runs.
    void setLocalSsrc(uint32_t ssrc) {
        localSsrc_ = ssrc;
        localSsrcKnown_ = true;
    }

    // The unit's render callback; `context` is the stream.
    static void renderCallback(void* context, platform::AudioBuffer& output, bool& silence);

    // Gives true once the remote SSRC is known; networking thread.
    bool learnRemoteSsrc(uint32_t ssrc);
    uint32_t remoteSsrc() const { return ssrc_; }

    PlayStats playStats() const;
    uint32_t playedMissingPackets() const override { return stats_.playedMissingPackets.load(std::memory_order_relaxed); }
    uint32_t totalPacketsReceivedFromNet() const override { return stats_.totalPacketsReceivedFromNet.load(std::memory_order_relaxed); }
    // Packets between the next to play and one past the newest stored.
    uint32_t queuedPackets() const;
    bool restartRequested() const { return restartJitterBuffer_.load(std::memory_order_acquire); }

private:
    struct JitterSlot {
        EncodedAudioBuffer buffer;
        std::atomic<uint32_t> tag{kMiss};
    };
    struct Counters {
        std::atomic<uint32_t> jitterBufferExhausted{0};
        std::atomic<uint32_t> bufferUnderruns{0};
        std::atomic<uint32_t> playedMissingPackets{0};
        std::atomic<uint32_t> stretchedPacketsPlayed{0};
        std::atomic<uint32_t> shrinkedPacketsPlayed{0};
        std::atomic<uint32_t> normalPacketsPlayed{0};
        std::atomic<uint32_t> inputPacketsDecoded{0};
        std::atomic<uint32_t> totalPacketsReceivedFromNet{0};
    };

    RTPDownStream(const RTPAudioCodec& codec, std::shared_ptr<RTPCustomAudioCodec> instance, std::shared_ptr<RTPAudioCodec> dtmfCodec,
                  std::shared_ptr<RTPCrypto> crypto, std::weak_ptr<RTPAudioControlProtocol> audioController);

    void queueAudio(const uint8_t* packet, const uint8_t* payload, std::size_t size);
    void receiveTelephoneEvent(const uint8_t* payload, std::size_t size);
    void render(platform::AudioBuffer& output, bool& silence);
    static void count(std::atomic<uint32_t>& counter) { counter.fetch_add(1, std::memory_order_relaxed); }

    // The sequence pair: the next packet to play in the high half, one past the newest in the low.
    static uint64_t pair(uint32_t first, uint32_t last) { return (static_cast<uint64_t>(first) << 32) | last; }
    static uint32_t firstOf(uint64_t p) { return static_cast<uint32_t>(p >> 32); }
    static uint32_t lastOf(uint64_t p) { return static_cast<uint32_t>(p); }

    RTPAudioDecoder decoder_;
    uint8_t payloadType_;
    std::shared_ptr<RTPAudioCodec> dtmfCodec_;
    std::shared_ptr<RTPCrypto> crypto_;
    std::weak_ptr<RTPAudioControlProtocol> audioController_;

    std::array<JitterSlot, kJitterSlots> jitterBuffer_;
    std::atomic<uint64_t> sequence_{0};
    Counters stats_;
    std::atomic<bool> running_{false};
    std::atomic<bool> muted_{false};
    std::atomic<bool> started_{false};
    std::atomic<bool> restartJitterBuffer_{false};

    // Networking thread only.
    std::vector<uint8_t> intake_;
    std::array<uint32_t, 5> ssrcs_{};
    uint32_t ssrcTuneCounter_ = 0;
    uint32_t ssrc_ = 0;
    uint32_t localSsrc_ = 0;
    bool localSsrcKnown_ = false;
    uint32_t jitterBufferDroppedOutPacketsCount_ = 0;
    bool toneHeld_ = false;
    uint8_t heldToneCode_ = 0;
    uint32_t toneGeneration_ = 0;

    // The key tone command: generation << 16 | playing << 8 | event code.
    std::atomic<uint32_t> toneCommand_{0};

    // Audio I/O thread only.
    PcmAudioBuffer playBuffer_;
    uint32_t playLength_ = 0;
    uint32_t playReadPos_ = 0;
    bool playing_ = false;
    uint32_t seenToneCommand_ = 0;
    const std::vector<int16_t>* toneClip_ = nullptr;
    std::size_t tonePos_ = 0;
};

}  // namespace qv
