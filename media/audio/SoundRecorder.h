#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "media/audio/AudioManager.h"
#include "platform/Runtime.h"
#include "platform/audio/AudioRecorder.h"

namespace qv {

// Records a short voice clip (16-bit mono PCM at 8000 Hz) into a file, holding the audio
// session's record-only configuration while it records and stopping at once when a call
// starts ("rtp.call.incoming", "rtp.call.outgoing"). Each recording gives its audio requests
// back exactly once and calls the completion exactly once, however many end reports the
// platform recorder sends. Main thread.
class SoundRecorder : public platform::AudioRecorder::Delegate, public std::enable_shared_from_this<SoundRecorder> {
public:
    static constexpr const char* kCallIncomingNotification = "rtp.call.incoming";
    static constexpr const char* kCallOutgoingNotification = "rtp.call.outgoing";

    // The platform recorder's settings: 16-bit integer little-endian interleaved mono PCM, 8000 Hz.
    static const platform::AudioRecorder::Settings& recordingSettings();

    // None, with `error` set to the platform's error, when the recorder cannot be made.
    // `microphone` is what the headless microphone gives.
    static std::shared_ptr<SoundRecorder> create(platform::Runtime& runtime, std::shared_ptr<AudioManager> audio, const std::string& path,
                                                 std::function<void()> completion, std::string* error,
                                                 std::vector<int16_t> microphone = {});

    // True when recording started; the audio requests are given back at once when it did not.
    bool record(double duration);
    void stop();
    bool isRecordInProgress() const { return isRecordInProgress_; }
    platform::AudioRecorder& recorder() { return *recorder_; }

    void audioRecorderDidFinishRecording(platform::AudioRecorder& recorder, bool successfully) override;
    void audioRecorderEncodeErrorDidOccur(platform::AudioRecorder& recorder) override;

private:
    SoundRecorder(std::shared_ptr<AudioManager> audio, std::shared_ptr<platform::AudioRecorder> recorder, std::function<void()> completion)
        : audio_(std::move(audio)), recorder_(std::move(recorder)), completion_(std::move(completion)) {}
    void observe(platform::Runtime& runtime);
    void end();
    void releaseRequests();

    std::shared_ptr<AudioManager> audio_;
    std::shared_ptr<platform::AudioRecorder> recorder_;
    std::function<void()> completion_;
    bool isRecordInProgress_ = false;
    bool requestsHeld_ = false;  // the requests of the current recording, not yet given back
    std::vector<platform::ObserverToken> observers_;
};

}  // namespace qv
