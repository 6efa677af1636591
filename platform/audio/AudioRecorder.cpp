/*
 * Records a given clip against a clock and writes it out as a 16-bit mono WAVE file. Only time is
 * tracked while recording: account() adds the latest stretch to recorded_, and writeFile() turns
 * the total into samples at the end. started_ spans the whole recording, pauses included, while
 * recording_ is true only while time is running. The end comes from the timer, stop() or
 * failEncoding(), and each path accounts the time before it writes.
 */
#include "platform/audio/AudioRecorder.h"

#include <algorithm>

#include "platform/AtomicFile.h"

namespace qv::platform {
namespace {

void put32(Bytes& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

}  // namespace

std::shared_ptr<AudioRecorder> AudioRecorder::create(std::string path, const Settings& settings, Clock& clock,
                                                     std::vector<int16_t> microphone, std::string* error) {
    if (settings.formatId != kAudioFormatLinearPCM || settings.bitDepth != 16 || settings.channels != 1 || settings.isFloat ||
        settings.isBigEndian || settings.sampleRate <= 0) {
        if (error) *error = "unsupported recording settings";
        return nullptr;
    }
    return std::shared_ptr<AudioRecorder>(new AudioRecorder(std::move(path), settings.sampleRate, clock, std::move(microphone)));
}

bool AudioRecorder::recordForDuration(double seconds) {
    if (refuses_ || seconds <= 0) return false;
    duration_ = seconds;
    // A paused recording keeps its time, so the seconds count from its first start: with 4 s
    // recorded, asking for 10 leaves 6.
    if (!started_) {
        started_ = true;
        recorded_ = {};
    }
    return record();
}

bool AudioRecorder::record() {
    // Already recording counts as success; refusal, or nothing started, as failure.
    if (refuses_ || !started_ || recording_) return !refuses_ && recording_;
    recording_ = true;
    since_ = clock_.now();
    scheduleEnd();
    return true;
}

void AudioRecorder::scheduleEnd() {
    const auto left = seconds(duration_) - recorded_;
    end_ = clock_.schedule(left > Clock::Duration::zero() ? left : Clock::Duration::zero(), [this] {
        account();
        finish(false);
    });
}

void AudioRecorder::account() {
    if (!recording_) return;
    recorded_ += clock_.now() - since_;
    recording_ = false;
}

void AudioRecorder::pause() {
    account();
    end_.cancel();
}

void AudioRecorder::stop() {
    if (!started_) return;
    account();
    end_.cancel();
    started_ = false;
    const bool written = writeFile();
    // The file is already written; only the report waits, and the weak pointer drops it if the
    // recorder is gone by then.
    std::weak_ptr<AudioRecorder> weak = weak_from_this();
    clock_.runAfter(Clock::Duration::zero(), [weak, written] {
        if (const auto self = weak.lock()) self->report(false, written);
    });
}

void AudioRecorder::failEncoding() {
    if (!started_) return;
    account();
    end_.cancel();
    finish(true);
}

bool AudioRecorder::writeFile() const {
    // 1.5 s at 8000 Hz gives 12000 frames and 24000 data bytes, so the RIFF size is 4088 + 24000 =
    // 28088.
    const auto frames = static_cast<std::size_t>(std::chrono::duration<double>(recorded_).count() * rate_);
    const auto dataBytes = static_cast<uint32_t>(frames * 2);
    Bytes file{'R', 'I', 'F', 'F'};
    put32(file, static_cast<uint32_t>(kHeaderSize - 8 + dataBytes));
    file.insert(file.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    put32(file, 16);
    file.insert(file.end(), {1, 0, 1, 0});
    put32(file, static_cast<uint32_t>(rate_));
    put32(file, static_cast<uint32_t>(rate_ * 2));
    file.insert(file.end(), {2, 0, 16, 0});
    file.insert(file.end(), {'F', 'L', 'L', 'R'});
    // 40 bytes are written so far, so the filler is 4096 - 40 - 4 - 8 = 4044 bytes: 4 for this
    // size field, 8 for the data chunk's header.
    put32(file, static_cast<uint32_t>(kHeaderSize - file.size() - 4 - 8));
    file.resize(kHeaderSize - 8, 0);
    file.insert(file.end(), {'d', 'a', 't', 'a'});
    put32(file, dataBytes);
    for (std::size_t i = 0; i < frames; ++i) {
        const auto s = static_cast<uint16_t>(i < microphone_.size() ? microphone_[i] : 0);
        file.push_back(static_cast<uint8_t>(s));
        file.push_back(static_cast<uint8_t>(s >> 8));
    }
    return AtomicFile::write(path_, file, 0600);
}

void AudioRecorder::finish(bool encodeError) {
    // Cleared before the report, so a delegate that starts again from its callback begins a new
    // recording.
    started_ = false;
    report(encodeError, writeFile());
}

void AudioRecorder::report(bool encodeError, bool written) {
    if (const auto delegate = delegate_.lock()) {
        if (encodeError) {
            delegate->audioRecorderEncodeErrorDidOccur(*this);
        } else {
            delegate->audioRecorderDidFinishRecording(*this, written);
        }
    }
}

}  // namespace qv::platform
