#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/audio/FileAudioDevice.h"
#include "platform/audio/Resampler.h"
#include "platform/audio/VoiceProcessingIO.h"
#include "platform/audio/VoiceProcessor.h"

typedef struct _snd_pcm snd_pcm_t;

namespace qv::platform {

// The voice-processing unit on a sound card through ALSA: capture and playback at the card's
// rate, brought to the client's rate and back with speexdsp's resampler, the microphone cleaned
// of the speaker's echo (and its level evened out while gain control is on) by
// `VoiceProcessor`. Its I/O thread ("audio.io") blocks only on the card. Made through `open`,
// which gives none when no card opens. Configure, start and stop it from one thread.
class AlsaAudioDevice : public VoiceProcessingIOBase {
public:
    struct Config {
        std::string captureDevice = "default";
        std::string playbackDevice = "default";
        uint32_t hardwareRate = 48000;
    };

    static std::unique_ptr<AlsaAudioDevice> open(const Config& config);
    ~AlsaAudioDevice() override;

    bool renderInput(AudioBuffer& buffer, uint32_t frames) override;

    // Frames the card moves per period at `hardwareRate` for 20 ms client periods.
    static uint32_t hardwarePeriodFrames(uint32_t hardwareRate) { return hardwareRate / 50; }

private:
    AlsaAudioDevice(Config config, snd_pcm_t* capture, snd_pcm_t* playback);
    bool doInitialize() override;
    bool doStart() override;
    void doStop() override;
    void ioThreadMain();

    Config config_;
    snd_pcm_t* capture_ = nullptr;
    snd_pcm_t* playback_ = nullptr;
    uint32_t clientPeriod_ = 0;
    uint32_t hardwarePeriod_ = 0;
    std::unique_ptr<Resampler> captureResampler_;
    std::unique_ptr<Resampler> playbackResampler_;
    std::unique_ptr<VoiceProcessor> processor_;
    std::vector<int16_t> hardwareIn_;
    std::vector<int16_t> hardwareOut_;
    std::vector<int16_t> captured_;
    std::vector<int16_t> played_;
    std::vector<int16_t> cleaned_;
    std::vector<uint8_t> renderScratch_;
    bool inCapture_ = false;
    std::atomic<bool> stopping_{false};
    std::thread ioThread_;
};

// The voice-processing unit the app uses: the sound card when one opens, else the file device
// with `fallback` (what a headless machine has).
VoiceProcessingIOFactory defaultVoiceProcessingIOFactory(FileAudioDevice::Config fallback,
                                                         AlsaAudioDevice::Config card = AlsaAudioDevice::Config{});

}  // namespace qv::platform
