/*
 * Runs one platform recorder and brings the ways a recording can finish (the platform's reports, a
 * call notification, a direct stop) together in end(). record() takes the audio requests before
 * the recorder starts, and requestsHeld_ marks them as owed until releaseRequests() returns them.
 * isRecordInProgress_ is kept apart because it stays true through an interruption, while the
 * recorder itself is paused.
 */
#include "media/audio/SoundRecorder.h"

namespace qv {

const platform::AudioRecorder::Settings& SoundRecorder::recordingSettings() {
    static const platform::AudioRecorder::Settings settings{};
    return settings;
}

std::shared_ptr<SoundRecorder> SoundRecorder::create(platform::Runtime& runtime, std::shared_ptr<AudioManager> audio, const std::string& path,
                                                     std::function<void()> completion, std::string* error, std::vector<int16_t> microphone) {
    auto recorder = platform::AudioRecorder::create(path, recordingSettings(), runtime.clock, std::move(microphone), error);
    if (!recorder) return nullptr;
    std::shared_ptr<SoundRecorder> made(new SoundRecorder(std::move(audio), std::move(recorder), std::move(completion)));
    made->recorder_->setDelegate(made);
    // Observers are added here and not in the constructor, where weak_from_this() would still give
    // an empty pointer.
    made->observe(runtime);
    return made;
}

void SoundRecorder::observe(platform::Runtime& runtime) {
    std::weak_ptr<SoundRecorder> weak = weak_from_this();
    auto& center = runtime.notificationCenter;
    observers_.push_back(center.addObserver(platform::kAudioSessionInterruptionNotification, nullptr, [weak](const platform::Notification& note) {
        const auto self = weak.lock();
        // Without the progress check, the end of an interruption would start a recorder that had
        // not been asked to record.
        if (!self || !self->isRecordInProgress_) return;
        const platform::Value* type = note.userInfo.find(platform::kAudioSessionInterruptionTypeKey);
        const int64_t* value = type ? type->asInteger() : nullptr;
        if (!value) return;
        // The audio requests stay taken through the interruption.
        if (*value == platform::kAudioSessionInterruptionBegan) {
            self->recorder_->pause();
        } else if (*value == platform::kAudioSessionInterruptionEnded) {
            self->recorder_->record();
        }
    }));
    for (const char* name : {kCallIncomingNotification, kCallOutgoingNotification}) {
        observers_.push_back(center.addObserver(name, nullptr, [weak](const platform::Notification&) {
            if (const auto self = weak.lock()) self->stop();
        }));
    }
}

bool SoundRecorder::record(double duration) {
    // The requests come before the start so that the session is ready for recording; a refused
    // start returns them without calling the completion.
    audio_->beginRecording();
    requestsHeld_ = true;
    if (recorder_->recordForDuration(duration)) {
        isRecordInProgress_ = true;
        return true;
    }
    releaseRequests();
    return false;
}

void SoundRecorder::stop() {
    // A paused recording reports isRecording() false, so the flag is what lets a call stop it.
    // With both false, nothing ends and no completion runs.
    if (!recorder_->isRecording() && !isRecordInProgress_) return;
    isRecordInProgress_ = false;
    recorder_->stop();
    end();
}

void SoundRecorder::audioRecorderDidFinishRecording(platform::AudioRecorder&, bool) {
    isRecordInProgress_ = false;
    end();
}

void SoundRecorder::audioRecorderEncodeErrorDidOccur(platform::AudioRecorder&) {
    isRecordInProgress_ = false;
    end();
}

void SoundRecorder::end() {
    // A recording that was stopped is reported once more by the platform; that second report
    // finds the requests given back and the completion called.
    if (!requestsHeld_) return;
    // The requests go back first, so the completion already finds them released.
    releaseRequests();
    if (completion_) completion_();
}

void SoundRecorder::releaseRequests() {
    if (!requestsHeld_) return;
    requestsHeld_ = false;
    audio_->endRecording();
}

}  // namespace qv
