/*
 * Runs two-way mono voice audio over a pair of ALSA streams, with one thread doing all the
 * transfers. Each pass reads a hardware period, resamples it to the client rate, processes it
 * against the audio played in the preceding pass, and calls the input and render callbacks. The
 * rendered sound is then resampled back and written out. Initialization sizes the buffers and
 * builds the processors that the thread uses, so it has to succeed before a start.
 */
#include "platform/audio/AlsaAudioDevice.h"

#include <alsa/asoundlib.h>
#include <pthread.h>

#include <algorithm>
#include <cstring>

namespace qv::platform {
namespace {

// Opens a blocking mono 16-bit stream, or returns null with nothing left open. The latency is in
// microseconds: 960 frames at 48000 Hz give 960 * 4 * 1000000 / 48000 = 80000.
snd_pcm_t* openPcm(const std::string& name, snd_pcm_stream_t stream, uint32_t rate, uint32_t periodFrames) {
    snd_pcm_t* pcm = nullptr;
    if (snd_pcm_open(&pcm, name.c_str(), stream, 0) < 0) return nullptr;
    // Four periods of latency: 80 ms of room against scheduling hiccups.
    const int error = snd_pcm_set_params(pcm, SND_PCM_FORMAT_S16_LE, SND_PCM_ACCESS_RW_INTERLEAVED, 1, rate, 1,
                                         static_cast<unsigned>(periodFrames) * 4u * 1'000'000u / rate);
    if (error < 0) {
        snd_pcm_close(pcm);
        return nullptr;
    }
    return pcm;
}

// Reads or writes a whole period, recovering from under- and overruns.
template <typename Io>
bool transfer(snd_pcm_t* pcm, int16_t* samples, uint32_t frames, Io io) {
    uint32_t done = 0;
    while (done < frames) {
        // ALSA may move fewer frames than asked, so each turn continues from `done`. With one
        // channel, a frame offset is also a sample offset.
        const snd_pcm_sframes_t n = io(pcm, samples + done, frames - done);
        if (n < 0) {
            // Recovery prepares the stream again after an overrun or underrun, and the remaining
            // frames are then retried; an error it can't handle ends the transfer.
            if (snd_pcm_recover(pcm, static_cast<int>(n), 1) < 0) return false;
            continue;
        }
        done += static_cast<uint32_t>(n);
    }
    return true;
}

}  // namespace

std::unique_ptr<AlsaAudioDevice> AlsaAudioDevice::open(const Config& config) {
    const uint32_t period = hardwarePeriodFrames(config.hardwareRate);
    snd_pcm_t* capture = openPcm(config.captureDevice, SND_PCM_STREAM_CAPTURE, config.hardwareRate, period);
    if (!capture) return nullptr;
    snd_pcm_t* playback = openPcm(config.playbackDevice, SND_PCM_STREAM_PLAYBACK, config.hardwareRate, period);
    // Both directions are needed, so the capture stream already opened is closed again when
    // playback fails.
    if (!playback) {
        snd_pcm_close(capture);
        return nullptr;
    }
    return std::unique_ptr<AlsaAudioDevice>(new AlsaAudioDevice(config, capture, playback));
}

AlsaAudioDevice::AlsaAudioDevice(Config config, snd_pcm_t* capture, snd_pcm_t* playback)
    : config_(std::move(config)), capture_(capture), playback_(playback) {}

AlsaAudioDevice::~AlsaAudioDevice() {
    stop();
    uninitialize();
    // Closed last: the thread uses these handles until it is joined, and `doStop` still drops both
    // streams.
    if (capture_) snd_pcm_close(capture_);
    if (playback_) snd_pcm_close(playback_);
}

bool AlsaAudioDevice::doInitialize() {
    const auto rate = static_cast<uint32_t>(clientRate());
    // A period is 20 ms, a fiftieth of a second: 320 frames at 16000 Hz.
    clientPeriod_ = rate / 50;
    hardwarePeriod_ = hardwarePeriodFrames(config_.hardwareRate);
    captureResampler_ = std::make_unique<Resampler>(config_.hardwareRate, rate);
    playbackResampler_ = std::make_unique<Resampler>(rate, config_.hardwareRate);
    processor_ = std::make_unique<VoiceProcessor>(rate, clientPeriod_);
    if (!captureResampler_->isValid() || !playbackResampler_->isValid() || !processor_->isValid()) return false;
    hardwareIn_.assign(hardwarePeriod_, 0);
    hardwareOut_.assign(hardwarePeriod_, 0);
    captured_.assign(clientPeriod_, 0);
    played_.assign(clientPeriod_, 0);
    cleaned_.assign(clientPeriod_, 0);
    // Counted in bytes, unlike the sample buffers above: 320 frames of 16 bits take 640.
    renderScratch_.assign(static_cast<std::size_t>(clientPeriod_) * 2, 0);
    return true;
}

bool AlsaAudioDevice::doStart() {
    processor_->setAutomaticGainControl(automaticGainControl_);
    processor_->setBypass(bypass_);
    // A dropped stream must be prepared before it can carry audio again, which makes a restart
    // after `doStop` possible.
    if (snd_pcm_prepare(capture_) < 0 || snd_pcm_prepare(playback_) < 0) return false;
    // Cleared before the thread exists; a flag left from an earlier stop would end the new loop at
    // once.
    stopping_ = false;
    ioThread_ = std::thread([this] { ioThreadMain(); });
    pthread_setname_np(ioThread_.native_handle(), "audio.io");
    return true;
}

void AlsaAudioDevice::doStop() {
    // The loop looks at the flag once per pass, so the join can wait for transfers in progress.
    // The streams are dropped only after that, when the thread no longer uses them.
    stopping_ = true;
    if (ioThread_.joinable()) ioThread_.join();
    snd_pcm_drop(capture_);
    snd_pcm_drop(playback_);
}

void AlsaAudioDevice::ioThreadMain() {
    while (!stopping_.load(std::memory_order_acquire)) {
        // The blocking read paces the loop; there is no other timer.
        if (!transfer(capture_, hardwareIn_.data(), hardwarePeriod_,
                      [](snd_pcm_t* p, int16_t* s, uint32_t n) { return snd_pcm_readi(p, s, n); })) {
            break;
        }
        uint32_t in = hardwarePeriod_;
        uint32_t out = clientPeriod_;
        captureResampler_->process(hardwareIn_.data(), in, captured_.data(), out);
        // The resampler sets `out` to the frames it produced; the rest is zeroed so that old
        // samples aren't heard again.
        std::fill(captured_.begin() + out, captured_.end(), int16_t{0});
        // `played_` still holds the preceding pass's output here, and silence on the first pass
        // after initialization.
        processor_->process(captured_.data(), played_.data(), cleaned_.data());
        if (inputEnabled_ && inputCallback_) {
            // Opens the window in which `renderInput` hands out samples; outside the callback it
            // refuses.
            inCapture_ = true;
            inputCallback_(inputContext_, clientPeriod_);
            inCapture_ = false;
        }
        if (outputEnabled_ && renderCallback_) {
            AudioBuffer buffer{1, static_cast<uint32_t>(renderScratch_.size()), renderScratch_.data()};
            bool silence = false;
            renderCallback_(renderContext_, buffer, silence);
            if (silence) {
                std::fill(played_.begin(), played_.end(), int16_t{0});
            } else {
                std::memcpy(played_.data(), renderScratch_.data(), renderScratch_.size());
            }
        } else {
            // Silence is still written when output is off, which keeps the playback stream fed.
            std::fill(played_.begin(), played_.end(), int16_t{0});
        }
        in = clientPeriod_;
        out = hardwarePeriod_;
        playbackResampler_->process(played_.data(), in, hardwareOut_.data(), out);
        std::fill(hardwareOut_.begin() + out, hardwareOut_.end(), int16_t{0});
        if (!transfer(playback_, hardwareOut_.data(), hardwarePeriod_,
                      [](snd_pcm_t* p, int16_t* s, uint32_t n) { return snd_pcm_writei(p, s, n); })) {
            break;
        }
    }
}

// Meant to be called from inside the input callback. It copies the first `frames` cleaned samples
// and sets the byte size, so 160 frames give 320 bytes; more than a client period is refused.
bool AlsaAudioDevice::renderInput(AudioBuffer& buffer, uint32_t frames) {
    if (!inCapture_ || frames > clientPeriod_ || buffer.data == nullptr) return false;
    std::memcpy(buffer.data, cleaned_.data(), static_cast<std::size_t>(frames) * 2);
    buffer.dataByteSize = frames * 2;
    return true;
}

VoiceProcessingIOFactory defaultVoiceProcessingIOFactory(FileAudioDevice::Config fallback, AlsaAudioDevice::Config card) {
    // Both configurations are captured by value, so the factory can be called repeatedly. Each
    // call tries the sound card first and falls back to the file device if either stream can't be
    // opened.
    return [fallback = std::move(fallback), card = std::move(card)]() -> std::unique_ptr<VoiceProcessingIO> {
        if (auto device = AlsaAudioDevice::open(card)) return device;
        return std::make_unique<FileAudioDevice>(fallback);
    };
}

}  // namespace qv::platform
