#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "media/rtp/RTPAudioControlProtocol.h"
#include "platform/NotificationCenter.h"
#include "platform/Queue.h"
#include "platform/Runtime.h"
#include "platform/audio/AudioSession.h"

namespace qv {

// The one owner of the audio session. Users state what they need as counted requests (keep the
// session active, the voice-call configuration, no mixing with other apps, the loudspeaker,
// play-and-record, record only); the manager derives one configuration from the counters and
// touches the session only when a counter crosses between 0 and 1. It is also the voice
// engine's audio controller.
//
// Threads: any. Each counter change together with its 0/1 test, and the session work it leads
// to when called off the main thread, is one step under one lock; session work asked for on
// the main thread is queued, in order, on the serial queue "audiomanager.queue". Route and
// interruption notices are handled on the thread that posts them.
class AudioManager : public RTPAudioControlProtocol, public std::enable_shared_from_this<AudioManager> {
public:
    static constexpr const char* kAudioRouteUpdatedNotification = "AudioRouteUpdatedNotification";
    static constexpr const char* kQueueName = "audiomanager.queue";

    struct Parts {
        platform::Runtime& runtime;
        platform::AudioSession& session;
        std::shared_ptr<platform::Queue> audioQueue;  // "audiomanager.queue"
        // Whether the call manager has a call reported to the system call screen.
        std::function<bool()> hasCallReportedToCallKit;
        // Plays the local key tone of a digit (the sound player's key tones).
        std::function<void(uint8_t)> playKeyTone;
    };

    // The process's manager, made on first use on the shared runtime and session; it registers
    // itself as the voice engine's audio controller.
    static std::shared_ptr<AudioManager> sharedInstance();
    // An isolated manager (tests); it registers with nothing.
    static std::shared_ptr<AudioManager> create(Parts parts);
    ~AudioManager() override;

    // The session this manager owns; the sound players play through its output.
    platform::AudioSession& session() const { return parts_.session; }
    // On the main thread: queues `action` on "audiomanager.queue"; elsewhere: runs it now.
    void enqueue(platform::Task action);
    // Asks for the microphone; `completion` runs on the main queue with the answer.
    void requestMicrophoneAccess(std::function<void(bool)> completion);

    void requestActiveSession();
    void releaseActiveSession();
    void requestSpeakerphone();
    void releaseSpeakerphone();
    void requestCallConfiguration() override;
    void releaseCallConfiguration() override;
    void prepareForCallKitAudio();
    // Counted requests the sound player and the recorder take: no mixing, and record-only.
    void requestMixingDisable();
    void releaseMixingDisable();
    // A counted play-and-record request (a player that may take the loudspeaker); the category
    // is evaluated again when the count leaves or reaches 0.
    void requestPlayAndRecordCategory();
    void releasePlayAndRecordCategory();
    void beginRecording();
    void endRecording();

    void applyCategory();
    void applyPlayAndRecordCategory();
    void releaseAmbientSession();
    void requestSoloAmbientSession();

    bool isCallConfigurationActive() override;
    bool speakerRouteOverrideOn() override;
    std::optional<Bytes> onHoldPCMAudioData() override { return std::nullopt; }
    void dtmfDigit(uint8_t code) override;

    bool microphoneInputAvailable() const;
    bool bluetoothInputAvailable() const;
    bool headsetInputAvailable() const;
    bool otherInputAvailable() const;
    bool headsetOutputAvailable() const;
    bool buildInSpeakerAvailable() const;
    bool bluetoothOutputAvailable() const;
    bool airpodsOutputAvailable() const;
    bool airpodsProOutputAvailable() const;
    int64_t audioInputCount() const;
    std::vector<std::string> currentOutputPortTypes() const;

    struct Counters {
        int64_t activationRequests = 0;
        int64_t callConfigurationRequests = 0;
        int64_t mixingDisableRequestCount = 0;
        int64_t speakerRequestCount = 0;
        int64_t playAndRecordCategoryRequestCount = 0;
        int64_t recordCategoryRequestCount = 0;
        bool isSessionActive = false;
        bool isPlayAndRecordCategoryActive = false;
    };
    Counters counters() const;

private:
    explicit AudioManager(Parts parts);
    void observe();
    // Runs `step` now off the main thread, or queues it when called on the main thread.
    void offMain(platform::Task step);
    void setCategory(platform::AudioSessionCategory category);
    void checkBluetoothSampleRate();
    void clampPreferredSampleRate();
    void activate();
    void deactivateIfLast();
    bool outputsInclude(std::initializer_list<const char*> types) const;
    bool inputsInclude(const char* type) const;
    void handleInterruption(const platform::Notification& note);

    Parts parts_;
    mutable std::recursive_mutex mutex_;
    Counters c_;
    std::vector<platform::ObserverToken> observers_;
};

}  // namespace qv
