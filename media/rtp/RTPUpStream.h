#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "media/ice/DirectSendPath.h"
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
// mute and hold. Capture and encoding run on the audio I/O thread (the unit's input callback).
// The two threads meet in a lock-free single-producer, single-consumer ring of eight encoded
// packets. While the call's path is a plain UDP address (its `DirectSendPath` holds a route)
// and no telephone event is under way, the audio thread builds, protects and sends each packet
// itself; otherwise (a relay path, digits, the route being changed) the networking thread is
// woken through a run loop source and builds, protects and hands the packets to the receiver.
// Whichever thread empties the ring holds the send lock meanwhile (the audio thread only tries
// it), so packet numbering, protection and digits stay in one order.
//
// Threads: made, attached, detached and released on the networking thread; `inputCallback` on
// the audio I/O thread (never waits for a lock, never allocates); mute and hold from the main
// thread. The unit is stopped before the stream is released, so no callback outlives it.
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
    // Lets the audio thread send on `path` while it holds a route (networking thread; the first
    // path given stays until the stream goes, later ones are ignored).
    void setDirectPath(std::shared_ptr<DirectSendPath> path);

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
    // Packets handed to the receiver on the networking thread, and sent by the audio thread on
    // the direct path.
    uint64_t handedOverPackets() const { return handedOverPackets_.load(std::memory_order_relaxed); }
    uint64_t directPackets() const { return directPackets_.load(std::memory_order_relaxed); }

private:
    RTPUpStream(Parts parts, std::shared_ptr<RTPCrypto> crypto, const RTPAudioCodec& codec,
                std::shared_ptr<RTPCustomAudioCodec> instance);

    void capture(uint32_t frames);
    void encodeCapturedPacket();
    // Audio thread: empties the ring onto the direct path; false when it cannot now.
    bool sendEncodedPacketsDirectly();
    void sendEncodedPackets();
    void sendSlot(const EncodedAudioBuffer& slot, UpStreamReceiver& receiver);
    void sendAudioPacket(const EncodedAudioBuffer& slot, UpStreamReceiver& receiver);
    void sendEventPacket(UpStreamReceiver& receiver, bool marker, bool end);
    void hand(UpStreamReceiver& receiver, std::size_t length);
    // Writes the audio packet of `slot` into `packet_` and protects it; its length, 0 when it
    // could not be protected.
    std::size_t buildAudioPacket(const EncodedAudioBuffer& slot);
    std::size_t protect(std::size_t length);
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
    // Held by the thread that empties the ring: the packet state below, the digits and the
    // send side of `crypto_` are used under it.
    std::mutex sendMutex_;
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

    std::shared_ptr<DirectSendPath> directPathOwner_;  // networking thread
    std::atomic<DirectSendPath*> directPath_{nullptr};
    // Direct sends the system refused, not yet told to the receiver.
    std::atomic<uint32_t> directFailures_{0};
    std::atomic<uint64_t> handedOverPackets_{0};
    std::atomic<uint64_t> directPackets_{0};
};

}  // namespace qv
