#pragma once

#include <cstdint>
#include <memory>

#include "platform/audio/VoiceProcessingIO.h"

namespace qv {

// The voice engine's handle on the platform's voice-processing I/O unit: its properties (each
// kept only once the platform accepted it) and its life: 1 created, 2 initialised, 4 started,
// 5 stopped, 3 uninitialised (0: no unit). A platform error leaves the state as it was.
// Releasing it stops, uninitialises and disposes the unit. Networking thread.
class RTPAudioUnit {
public:
    enum State : uint64_t { kNoUnit = 0, kCreated = 1, kInitialized = 2, kUninitialized = 3, kStarted = 4, kStopped = 5 };

    // None when the component or an instance cannot be had.
    static std::shared_ptr<RTPAudioUnit> create(const platform::VoiceProcessingIOFactory& factory);
    ~RTPAudioUnit();
    RTPAudioUnit(const RTPAudioUnit&) = delete;
    RTPAudioUnit& operator=(const RTPAudioUnit&) = delete;

    bool enableInputIO() const { return enableInputIO_; }
    void setEnableInputIO(bool enable);
    bool enableOutputIO() const { return enableOutputIO_; }
    void setEnableOutputIO(bool enable);
    bool bypassVoiceProcessing() const { return bypassVoiceProcessing_; }
    void setBypassVoiceProcessing(bool bypass);
    bool automaticGainControl() const { return automaticGainControl_; }
    void setAutomaticGainControl(bool enable);
    const platform::AudioStreamDescription& inputStreamFormat() const { return inputStreamFormat_; }
    void setInputStreamFormat(const platform::AudioStreamDescription& format);
    const platform::AudioStreamDescription& outputStreamFormat() const { return outputStreamFormat_; }
    void setOutputStreamFormat(const platform::AudioStreamDescription& format);
    int8_t renderQuality() const { return renderQuality_; }
    void setRenderQuality(int8_t quality);
    bool hasInputCallback() const { return inputCallback_ != nullptr; }
    void setInputCallback(platform::AudioInputCallback callback, void* context);
    bool hasRenderCallback() const { return renderCallback_ != nullptr; }
    void setRenderCallback(platform::AudioRenderCallback callback, void* context);

    platform::VoiceProcessingIO* rawAudioUnit() const { return audioUnit_.get(); }
    State state() const { return state_; }

    void unitInit();
    void start();
    void stop();
    void unitUninit();
    // Initialise and start; true when the unit runs.
    bool fullStart();
    void fullStop();

private:
    explicit RTPAudioUnit(std::unique_ptr<platform::VoiceProcessingIO> unit) : audioUnit_(std::move(unit)), state_(kCreated) {}

    std::unique_ptr<platform::VoiceProcessingIO> audioUnit_;
    State state_;
    bool bypassVoiceProcessing_ = false;
    bool automaticGainControl_ = false;
    bool enableInputIO_ = false;
    bool enableOutputIO_ = false;
    int8_t renderQuality_ = 0;
    platform::AudioInputCallback inputCallback_ = nullptr;
    platform::AudioRenderCallback renderCallback_ = nullptr;
    platform::AudioStreamDescription inputStreamFormat_{};
    platform::AudioStreamDescription outputStreamFormat_{};
};

}  // namespace qv
