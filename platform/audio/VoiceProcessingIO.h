#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "platform/audio/AudioFormat.h"

namespace qv::platform {

// Called on the audio I/O thread each time `frames` microphone frames have been captured; the
// callback takes them with `VoiceProcessingIO::renderInput` before it returns.
using AudioInputCallback = void (*)(void* context, uint32_t frames);
// Called on the audio I/O thread to fill `output` (its `dataByteSize` bytes of 16-bit PCM) for
// the speaker; sets `silence` when what it wrote is silence.
using AudioRenderCallback = void (*)(void* context, AudioBuffer& output, bool& silence);

// The platform's voice-processing I/O unit: one microphone input element (1) and one speaker
// output element (0) of 16-bit mono PCM at the rate of the stream formats the client sets, with
// echo cancellation and gain control where the back end has them. Properties are set while the
// unit is not running; each setter gives false when the back end refuses the value. The
// callbacks run on the unit's own I/O thread, which never waits for other threads.
class VoiceProcessingIO {
public:
    virtual ~VoiceProcessingIO() = default;

    virtual bool setEnableInputIO(bool enable) = 0;
    virtual bool setEnableOutputIO(bool enable) = 0;
    virtual bool setBypassVoiceProcessing(bool bypass) = 0;
    virtual bool setAutomaticGainControl(bool enable) = 0;
    // What the client renders for the speaker.
    virtual bool setInputStreamFormat(const AudioStreamDescription& format) = 0;
    // What the microphone delivers to the client.
    virtual bool setOutputStreamFormat(const AudioStreamDescription& format) = 0;
    virtual bool setRenderQuality(int8_t quality) = 0;
    virtual bool setInputCallback(AudioInputCallback callback, void* context) = 0;
    virtual bool setRenderCallback(AudioRenderCallback callback, void* context) = 0;

    virtual bool initialize() = 0;
    virtual bool uninitialize() = 0;
    virtual bool start() = 0;
    virtual bool stop() = 0;

    // Inside the input callback only: copies the `frames` frames just captured into `buffer`
    // (which must hold 2 × frames bytes) and sets its size. False outside a capture.
    virtual bool renderInput(AudioBuffer& buffer, uint32_t frames) = 0;
};

// Finds the voice-processing component and makes an instance; none when there is none.
using VoiceProcessingIOFactory = std::function<std::unique_ptr<VoiceProcessingIO>()>;

// The properties every back end keeps and checks the same way.
class VoiceProcessingIOBase : public VoiceProcessingIO {
public:
    bool setEnableInputIO(bool enable) override;
    bool setEnableOutputIO(bool enable) override;
    bool setBypassVoiceProcessing(bool bypass) override;
    bool setAutomaticGainControl(bool enable) override;
    bool setInputStreamFormat(const AudioStreamDescription& format) override;
    bool setOutputStreamFormat(const AudioStreamDescription& format) override;
    bool setRenderQuality(int8_t quality) override;
    bool setInputCallback(AudioInputCallback callback, void* context) override;
    bool setRenderCallback(AudioRenderCallback callback, void* context) override;

    bool initialize() override;
    bool uninitialize() override;
    bool start() override;
    bool stop() override;

    bool automaticGainControl() const { return automaticGainControl_; }
    bool bypassVoiceProcessing() const { return bypass_; }
    bool isRunning() const { return running_; }

protected:
    // 16-bit mono linear PCM at a positive rate is all the back ends take.
    static bool isSupportedFormat(const AudioStreamDescription& format);
    // The client's rate: the microphone format's when set, else the speaker format's.
    double clientRate() const;

    virtual bool doInitialize() { return true; }
    virtual void doUninitialize() {}
    virtual bool doStart() = 0;
    virtual void doStop() = 0;

    bool inputEnabled_ = false;
    bool outputEnabled_ = false;
    bool bypass_ = false;
    bool automaticGainControl_ = false;
    int8_t renderQuality_ = 0;
    AudioStreamDescription inputFormat_{};
    AudioStreamDescription outputFormat_{};
    AudioInputCallback inputCallback_ = nullptr;
    void* inputContext_ = nullptr;
    AudioRenderCallback renderCallback_ = nullptr;
    void* renderContext_ = nullptr;
    bool initialized_ = false;
    bool running_ = false;
};

}  // namespace qv::platform
