#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/Clock.h"
#include "platform/audio/VoiceProcessingIO.h"

namespace qv::platform {

// The voice-processing unit on files and buffers, for machines without a sound card and for
// tests: the microphone plays a clip (a WAV file or given samples, brought to the client's rate
// once when the unit is initialised, then silence or a loop), and what the client renders for
// the speaker is kept in a buffer of fixed capacity (and written to a WAV file when the unit is
// uninitialised, if a path was given). I/O runs in periods (20 ms unless set), paced either by
// a thread of its own ("audio.io", on the real steady clock) or by timers of an injected clock
// on the main loop, so that tests move it with virtual time. Its I/O never locks or allocates.
// Configure, start and stop it from one thread (with clock pacing: the main loop).
class FileAudioDevice : public VoiceProcessingIOBase {
public:
    struct Config {
        std::vector<int16_t> capture;  // mono
        uint32_t captureRate = 8000;
        bool loopCapture = false;
        std::string renderPath;             // empty: keep in memory only
        uint32_t periodFrames = 0;          // 0: 20 ms at the client's rate
        std::size_t renderCapacitySeconds = 120;
        Clock* pacingClock = nullptr;       // null: a thread of its own
    };

    explicit FileAudioDevice(Config config);
    ~FileAudioDevice() override;

    // Reads a mono 16-bit WAV file as the microphone's clip; false when it is no such file.
    static bool loadCapture(Config& config, const std::string& wavPath);

    bool renderInput(AudioBuffer& buffer, uint32_t frames) override;

    // Runs one I/O period now: capture, then render. For tests that drive the device by hand.
    void runCycle();

    // What was rendered so far, at the client's rate. Safe while running (a snapshot).
    std::vector<int16_t> renderedSamples() const;
    std::size_t renderedFrames() const { return renderedCount_.load(std::memory_order_acquire); }
    uint64_t cycles() const { return cycles_.load(std::memory_order_relaxed); }
    uint32_t periodFrames() const { return periodFrames_; }

protected:
    bool doInitialize() override;
    void doUninitialize() override;
    bool doStart() override;
    void doStop() override;

private:
    void ioThreadMain();

    Config config_;
    std::vector<int16_t> capture_;  // at the client's rate
    std::size_t capturePos_ = 0;
    uint32_t periodFrames_ = 0;
    std::vector<int16_t> period_;  // one period of microphone frames
    bool inCapture_ = false;
    std::vector<uint8_t> renderScratch_;
    std::vector<int16_t> rendered_;
    std::atomic<std::size_t> renderedCount_{0};
    std::atomic<uint64_t> cycles_{0};
    std::atomic<bool> stopping_{false};
    std::thread ioThread_;
    TimerHandle timer_;
};

}  // namespace qv::platform
