#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "media/rtp/RTPAudioCodec.h"
#include "media/rtp/RTPAudioControlProtocol.h"
#include "media/rtp/RTPCrypto.h"
#include "media/rtp/RTPQoSSnapshot.h"
#include "platform/NotificationCenter.h"
#include "platform/RunLoop.h"
#include "platform/Runtime.h"
#include "platform/audio/AudioSession.h"
#include "platform/audio/VoiceProcessingIO.h"
#include "session/MediaEngineIntervals.h"

namespace qv {

class RTPAudioUnit;
class RTPDownStream;
class RTPQoSStats;
class RTPUpStream;

// The voice media engine: while a call's media runs it owns the voice-processing audio unit,
// the send and receive streams, the codec instance and the loss statistics, starts and stops
// them in a fixed order on the call's networking thread, follows audio interruptions and route
// changes, and applies mute, hold, digits and encoding quality. It also keeps the three STUN
// timing intervals the service configures.
//
// Threads: voice start and stop, the intake, digits and quality changes on the call's
// networking thread (the run loop handed to the start); mute and hold setters on the main
// thread (they only flip stream flags); interruption and route notices on whatever thread posts
// them, handing their work to the networking thread. The intervals may be read and set from
// any thread. The process has one engine (`sharedManager`), which exists once an audio
// controller has registered; tests build their own with `create`.
class RTPManager : public MediaEngineIntervals, public std::enable_shared_from_this<RTPManager> {
public:
    struct Parts {
        platform::Runtime& runtime;
        platform::AudioSession& audioSession;
        platform::VoiceProcessingIOFactory audioUnitFactory;
    };

    static constexpr const char* kAlreadyActive = "Audio session for the call is already active.";
    static constexpr const char* kNoController = "Can't start voice audio session w/o audio controller.";
    static constexpr const char* kCodecFailed = "Failed to start voice audio codec instance.";
    static constexpr const char* kSampleRateFailed = "Can't set audio session sampling rate.";
    static constexpr const char* kBuffersFailed = "Failed to set audio IO buffers.";
    static constexpr const char* kUnitFailed = "Failed to init voice audio unit.";
    static constexpr const char* kUpStreamFailed = "Can't configure voice audio up-stream.";
    static constexpr const char* kDownStreamFailed = "Can't configure voice audio down-stream.";
    static constexpr const char* kStartFailed = "Failed to start voice audio unit.";

    // The process's engine; none while no audio controller is registered.
    static std::shared_ptr<RTPManager> sharedManager();
    // Keeps the controller for the life of the process.
    static void registerAudioController(std::shared_ptr<RTPAudioControlProtocol> controller);
    // The parts the process's engine is made of (set once at start-up, before the first
    // `sharedManager`); by default the shared runtime and audio session and the sound card or,
    // without one, a silent file device.
    static void configureShared(Parts parts);

    static std::shared_ptr<RTPManager> create(Parts parts, std::weak_ptr<RTPAudioControlProtocol> controller);
    ~RTPManager();
    RTPManager(const RTPManager&) = delete;
    RTPManager& operator=(const RTPManager&) = delete;

    // Starts voice on the calling networking thread `thread`; false with `error` set to one of
    // the messages above on the first step that fails.
    bool networkStartVoice(const std::shared_ptr<RTPAudioCodec>& codec, const std::shared_ptr<RTPAudioCodec>& dtmfCodec,
                           std::shared_ptr<RTPCrypto> crypto, const std::shared_ptr<platform::RunLoop>& thread, std::string& error);
    void networkStopVoice();
    // The receive intake of one datagram (the call's receive path), networking thread.
    void networkReceivedData(const uint8_t* data, std::size_t length);
    void networkSendDtmf(const std::string& digits);
    // Applies the relay configuration's encoding quality to the running codec instance.
    void networkAdjustEncodingQuality(float quality, int32_t complexity, bool perceptualEnhancement);

    bool upMuted() const;
    void setUpMuted(bool muted);
    bool upHolded() const;
    void setUpHolded(bool holded);
    bool downMuted() const;
    void setDownMuted(bool muted);

    std::shared_ptr<RTPUpStream> upStream() const;
    std::shared_ptr<RTPDownStream> downStream() const;
    std::shared_ptr<RTPAudioUnit> audioUnit() const;
    std::shared_ptr<RTPCustomAudioCodec> customCodecInstance() const;
    // The loss statistics' snapshot while voice runs; none after voice stop.
    std::optional<RTPQoSSnapshot> qosSnapshot() const;
    bool voiceActive() const { return voiceActive_.load(std::memory_order_acquire); }
    // The audio controller the engine was made with; none once it is gone.
    std::shared_ptr<RTPAudioControlProtocol> audioController() const { return audioController_.lock(); }
    bool playReceivedAudio() const { return playReceivedAudio_.load(std::memory_order_acquire); }

    double keepAliveInterval() const { return keepAliveInterval_.load(); }
    void setKeepAliveInterval(double seconds) override { keepAliveInterval_.store(seconds); }
    double retryInterval() const { return retryInterval_.load(); }
    void setRetryInterval(double seconds) override { retryInterval_.store(seconds); }
    double cancelInterval() const { return cancelInterval_.load(); }
    void setCancelInterval(double seconds) override { cancelInterval_.store(seconds); }

private:
    RTPManager(Parts parts, std::weak_ptr<RTPAudioControlProtocol> controller);
    void initInternal();
    void handleInterruption(const platform::Notification& note);
    void handleRouteChange();
    bool configureUpStream(const std::shared_ptr<RTPAudioControlProtocol>& controller);
    bool configureDownStream(const std::shared_ptr<RTPAudioControlProtocol>& controller);

    Parts parts_;
    std::weak_ptr<RTPAudioControlProtocol> audioController_;
    std::vector<platform::ObserverToken> observers_;

    // Voice state: written on the networking thread, read elsewhere under the mutex.
    mutable std::mutex mutex_;
    std::shared_ptr<RTPUpStream> up_;
    std::shared_ptr<RTPDownStream> down_;
    std::shared_ptr<RTPAudioUnit> audioUnit_;
    std::shared_ptr<RTPAudioCodec> codec_;
    std::shared_ptr<RTPAudioCodec> dtmfCodec_;
    std::shared_ptr<RTPCrypto> crypto_;
    std::shared_ptr<RTPCustomAudioCodec> customCodecInstance_;
    std::weak_ptr<platform::RunLoop> networkThread_;
    std::shared_ptr<RTPQoSStats> qosStats_;

    bool callConfigurationRequested_ = false;  // networking thread
    std::atomic<bool> voiceActive_{false};
    std::atomic<bool> playReceivedAudio_{false};
    std::atomic<double> keepAliveInterval_{10.0};
    std::atomic<double> retryInterval_{0.13};
    std::atomic<double> cancelInterval_{2.0};
};

}  // namespace qv
