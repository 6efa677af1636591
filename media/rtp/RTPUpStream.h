#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "media/rtp/RTPAudioCodec.h"
#include "media/rtp/RTPAudioControlProtocol.h"
#include "media/rtp/RTPAudioTranscoder.h"
#include "media/rtp/RTPCrypto.h"
#include "media/rtp/UpStreamReceiver.h"
#include "platform/Clock.h"
#include "platform/Random.h"
#include "platform/RunLoopSource.h"
#include "platform/audio/VoiceProcessingIO.h"

namespace qv {

// The send stream: microphone audio to RTP packets, keypad digits to RFC 4733 telephone events,
// mute and hold. Capture and encoding run on the audio I/O thread (the unit's input callback);
// packet building, telephone events, protection and hand-over run on the call's networking
// thread. The two meet in a lock-free single-producer, single-consumer ring of eight encoded
// packets; the networking thread is woken through a run loop source.
//
// Threads: made, attached, detached and released on the networking thread; `inputCallback` on
// the audio I/O thread (never locks, never allocates); mute and hold from the main thread.
// The unit is stopped before the stream is released, so no callback outlives it.
class RTPUpStream {
public:
    static constexpr int kEncodedSlots = 8;
    static constexpr uint32_t kMaxCaptureFrames = 4096;

    struct Parts {
        std::shared_ptr<platform::RunLoop> networkLoop;
        platform::Clock& clock;
        platform::Random& random;
    };

    // Made on the networking thread; none when the codec cannot run.
    static std::shared_ptr<RTPUpStream> create(Parts parts, std::shared_ptr<RTPCrypto> crypto, const RTPAudioCodec& codec,
                                               std::shared_ptr<RTPCustomAudioCodec> instance);
    ~RTPUpStream();
    RTPUpStream(const RTPUpStream&) = delete;
    RTPUpStream& operator=(const RTPUpStream&) = delete;

    void setDtmfCodec(std::shared_ptr<RTPAudioCodec> codec) { dtmfCodec_ = std::move(codec); }
    void setAudioController(std::weak_ptr<RTPAudioControlProtocol> controller);
    void setPacketReceiver(std::weak_ptr<UpStreamReceiver> receiver) { packetReceiver_ = std::move(receiver); }

    // Starts taking captured packets from `unit` and sending them; once.
    void attach(platform::VoiceProcessingIO* unit);
    // Stops sending; drops the unit and the receiver.
    void detach();
    bool isRunning() const { return running_.load(std::memory_order_acquire); }

    bool muted() const { return muted_.load(std::memory_order_relaxed); }
    void setMuted(bool muted) { muted_.store(muted, std::memory_order_relaxed); }
    bool holded() const { return holded_.load(std::memory_order_relaxed); }
    // Entering hold fetches the hold audio from the audio controller.
    void setHolded(bool holded);

    // Queues keypad characters ("0"-"9", "*", "#"; "," and ";" pause 2 s); dropped on hold.
    void sendDtmf(const std::string& digits);

    // The unit's input callback; `context` is the stream.
    static void inputCallback(void* context, uint32_t frames);

    uint32_t ssrc() const { return ssrc_; }
    uint16_t sequenceNumber() const { return sequenceNumber_; }
    uint32_t timestamp() const { return timestamp_; }
    uint32_t overrunsCount() const { return overrunsCount_.load(std::memory_order_relaxed); }

private:
    RTPUpStream(Parts parts, std::shared_ptr<RTPCrypto> crypto, const RTPAudioCodec& codec,
                std::shared_ptr<RTPCustomAudioCodec> instance);

    void capture(uint32_t frames);
    void encodeCapturedPacket();
    void sendEncodedPackets();
    void sendSlot(const EncodedAudioBuffer& slot, UpStreamReceiver& receiver);
    void sendAudioPacket(const EncodedAudioBuffer& slot, UpStreamReceiver& receiver);
    void sendEventPacket(UpStreamReceiver& receiver, bool marker, bool end);
    void hand(UpStreamReceiver& receiver, std::size_t length);
    double nowSeconds() const;

    Parts parts_;
    std::shared_ptr<RTPCrypto> crypto_;
    RTPAudioEncoder encoder_;
    PcmAudioBuffer pcmAudioBuffer_;
    uint32_t pcmAudioBufferWritePos_ = 0;
    std::array<EncodedAudioBuffer, kEncodedSlots> encodedBuffers_;
    std::atomic<int> encodedBuffersIndexFirst_{0};
    std::atomic<int> encodedBuffersIndexLast_{0};
    std::unique_ptr<platform::RunLoopSource> runLoopSource_;
    Bytes packet_;  // the packet being built, with room for protection

    uint8_t payloadType_;
    uint32_t ssrc_;
    uint16_t sequenceNumber_;
    uint32_t timestamp_;
    uint32_t samplesInRtpPacket_;

    std::string dtmfQueue_;
    int64_t remainDtmfPacketsCount_ = 0;
    uint8_t pendingDtmfDigit_ = 0;
    uint64_t currentDtmfDuration_ = 0;
    uint32_t dtmfTimestamp_ = 0;
    double dtmfPauseUntil_ = 0;

    std::mutex holdMutex_;  // the audio thread only ever tries it
    Bytes onHoldPCMData_;
    uint64_t onHoldBufCurPos_ = 0;

    std::atomic<bool> muted_{false};
    std::atomic<bool> holded_{false};
    std::atomic<bool> sendingEncodedBuffer_{false};
    std::atomic<bool> running_{false};
    std::atomic<uint32_t> overrunsCount_{0};

    std::shared_ptr<RTPAudioCodec> dtmfCodec_;
    std::weak_ptr<RTPAudioControlProtocol> audioController_;
    std::weak_ptr<UpStreamReceiver> packetReceiver_;
    std::atomic<platform::VoiceProcessingIO*> remoteIoUnit_{nullptr};
};

}  // namespace qv
