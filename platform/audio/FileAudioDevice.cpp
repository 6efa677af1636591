/*
 * Plays the part of a sound card: a clip serves as the microphone, and what the render callback
 * produces is kept in memory and can be saved as a WAVE file. runCycle() does one period of both,
 * driven by a repeating timer on the pacing clock if there is one, otherwise by a thread of its
 * own. The buffers are sized in doInitialize(), so a cycle never grows them.
 */
#include "platform/audio/FileAudioDevice.h"

#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <cstring>

#include "platform/audio/Resampler.h"
#include "platform/audio/WavFile.h"

namespace qv::platform {

FileAudioDevice::FileAudioDevice(Config config) : config_(std::move(config)) {}

// Stopping comes first, because a running cycle still uses the buffers that uninitialize() saves.
FileAudioDevice::~FileAudioDevice() {
    stop();
    uninitialize();
}

// Takes mono files only; on failure the config is left untouched.
bool FileAudioDevice::loadCapture(Config& config, const std::string& wavPath) {
    auto wav = readWavFile(wavPath);
    if (!wav || wav->channels != 1) return false;
    config.capture = std::move(wav->samples);
    config.captureRate = wav->sampleRate;
    return true;
}

bool FileAudioDevice::doInitialize() {
    const auto rate = static_cast<uint32_t>(clientRate());
    // The default period is 20 ms, 960 frames at 48000 Hz. A rate below 50 would give zero frames
    // and is refused.
    periodFrames_ = config_.periodFrames != 0 ? config_.periodFrames : rate / 50;
    if (periodFrames_ == 0) return false;
    capture_ = Resampler::convert(config_.capture, config_.captureRate, rate);
    capturePos_ = 0;
    period_.assign(periodFrames_, 0);
    // Counted in bytes, two for each 16-bit frame.
    renderScratch_.assign(static_cast<std::size_t>(periodFrames_) * 2, 0);
    rendered_.assign(static_cast<std::size_t>(rate) * config_.renderCapacitySeconds, 0);
    renderedCount_ = 0;
    return true;
}

void FileAudioDevice::doUninitialize() {
    if (config_.renderPath.empty()) return;
    WavAudio wav;
    wav.sampleRate = static_cast<uint32_t>(clientRate());
    wav.channels = 1;
    wav.samples = renderedSamples();
    writeWavFile(config_.renderPath, wav);
}

bool FileAudioDevice::doStart() {
    stopping_ = false;
    const auto period = std::chrono::duration<double>(static_cast<double>(periodFrames_) / clientRate());
    if (config_.pacingClock) {
        timer_ = config_.pacingClock->scheduleRepeating(std::chrono::duration_cast<Clock::Duration>(period), [this] { runCycle(); });
        return true;
    }
    ioThread_ = std::thread([this] { ioThreadMain(); });
    pthread_setname_np(ioThread_.native_handle(), "audio.io");
    return true;
}

void FileAudioDevice::doStop() {
    timer_.cancel();
    // Covers both ways of running: under a pacing clock there is no thread to join. The join waits
    // for a cycle in progress, so this must not run on the I/O thread itself.
    stopping_ = true;
    if (ioThread_.joinable()) ioThread_.join();
}

void FileAudioDevice::ioThreadMain() {
    const auto period = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double>(static_cast<double>(periodFrames_) / clientRate()));
    // Deadlines are absolute, so time spent in the callbacks does not add up as drift.
    auto next = std::chrono::steady_clock::now() + period;
    while (!stopping_.load(std::memory_order_acquire)) {
        std::this_thread::sleep_until(next);
        // Stop may have been asked for during the sleep.
        if (stopping_.load(std::memory_order_acquire)) break;
        runCycle();
        next += period;
        // After a stall (a debugger, an overloaded machine) keep the pace instead of bursting.
        const auto now = std::chrono::steady_clock::now();
        // With 20 ms periods, a lag above 200 ms is dropped; a smaller one is caught up by cycles
        // run back to back.
        if (now - next > 10 * period) next = now + period;
    }
}

void FileAudioDevice::runCycle() {
    // The microphone's period: the clip where it is, then silence or the clip again.
    for (uint32_t i = 0; i < periodFrames_; ++i) {
        // The empty check matters: resetting to 0 on an empty clip would read past its end.
        if (capturePos_ >= capture_.size() && config_.loopCapture && !capture_.empty()) capturePos_ = 0;
        period_[i] = capturePos_ < capture_.size() ? capture_[capturePos_++] : 0;
    }
    if (inputEnabled_ && inputCallback_) {
        // renderInput() works only while this is set, that is, from inside the callback.
        inCapture_ = true;
        inputCallback_(inputContext_, periodFrames_);
        inCapture_ = false;
    }
    if (outputEnabled_ && renderCallback_) {
        AudioBuffer out{1, static_cast<uint32_t>(renderScratch_.size()), renderScratch_.data()};
        bool silence = false;
        renderCallback_(renderContext_, out, silence);
        const std::size_t count = renderedCount_.load(std::memory_order_relaxed);
        // Once the store is full, the rest is dropped: with room for 480 frames, half of a
        // 960-frame period is kept.
        const std::size_t frames = std::min<std::size_t>(periodFrames_, rendered_.size() - count);
        if (silence) {
            std::fill_n(rendered_.begin() + static_cast<std::ptrdiff_t>(count), frames, int16_t{0});
        } else {
            std::memcpy(rendered_.data() + count, renderScratch_.data(), frames * 2);
        }
        // Published after the samples are in place; the release pairs with the acquire in
        // renderedSamples(), so a reader sees only finished samples.
        renderedCount_.store(count + frames, std::memory_order_release);
    }
    cycles_.fetch_add(1, std::memory_order_relaxed);
}

// Copies the start of the current period; the buffer must have room for two bytes per frame.
bool FileAudioDevice::renderInput(AudioBuffer& buffer, uint32_t frames) {
    if (!inCapture_ || frames > periodFrames_ || buffer.data == nullptr) return false;
    std::memcpy(buffer.data, period_.data(), static_cast<std::size_t>(frames) * 2);
    buffer.dataByteSize = frames * 2;
    return true;
}

std::vector<int16_t> FileAudioDevice::renderedSamples() const {
    const std::size_t count = renderedCount_.load(std::memory_order_acquire);
    return std::vector<int16_t>(rendered_.begin(), rendered_.begin() + static_cast<std::ptrdiff_t>(count));
}

}  // namespace qv::platform
