/*
 * Reads just enough of a sound file to know its rate, channels and length, then plays it by
 * timekeeping alone. While playing, the position is the stored one plus the clock time since it
 * was stored; starting and seeking store both afresh and book the end through the main queue.
 * Raising the generation number voids an end booked earlier. The position mutex guards these steps
 * and is released before the delegate is called. Vibrations take the same delayed route, with a
 * weak pointer instead of a number to void them.
 */
#include "platform/audio/AudioPlayer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/audio/Mp3File.h"
#include "platform/audio/WavFile.h"

namespace qv::platform {
namespace {

uint32_t be32(const uint8_t* p) {
    return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) | (static_cast<uint32_t>(p[2]) << 8) | p[3];
}
uint64_t be64(const uint8_t* p) { return (static_cast<uint64_t>(be32(p)) << 32) | be32(p + 4); }

// Core Audio Format: "caff", version 1, then chunks of a type and a 64-bit size; "desc" holds
// the stream description, "data" an edit count and the samples (size -1: to the end).
std::optional<SoundClip> readCaf(const Bytes& file) {
    // The 8 bytes checked here also keep `file.size() - pos` from wrapping below zero in the loop.
    if (file.size() < 8 || std::memcmp(file.data(), "caff", 4) != 0) return std::nullopt;
    std::optional<SoundClip> clip;
    uint32_t bytesPerPacket = 0;
    std::size_t pos = 8;
    while (file.size() - pos >= 12) {
        const uint8_t* header = file.data() + pos;
        const uint64_t size = be64(header + 4);
        const std::size_t body = pos + 12;
        const std::size_t available = file.size() - body;
        if (std::memcmp(header, "desc", 4) == 0) {
            if (size < 32 || available < 32) return std::nullopt;
            const uint8_t* d = file.data() + body;
            double rate = 0;
            // The rate is a big-endian double, so its bits are put in order as an integer and then
            // copied over.
            const uint64_t bits = be64(d);
            std::memcpy(&rate, &bits, sizeof rate);
            // Written as a negated range so that a NaN rate fails too.
            if (std::memcmp(d + 8, "lpcm", 4) != 0 || be32(d + 28) != 16 || !(rate > 0 && rate < 1e6)) return std::nullopt;
            clip = SoundClip{rate, be32(d + 24), 0};
            bytesPerPacket = be32(d + 16);
            if (clip->channels == 0 || bytesPerPacket == 0) return std::nullopt;
        } else if (std::memcmp(header, "data", 4) == 0) {
            if (!clip || available < 4) return std::nullopt;
            // The size counts the 4-byte edit count: 16004 leaves 16000 bytes of samples, or 8000
            // frames at 2 bytes per packet. A size below 4 wraps to a huge number and, like one
            // past the end of the file, is cut to what is there.
            const uint64_t dataBytes = size == UINT64_MAX || size - 4 > available - 4 ? available - 4 : size - 4;
            clip->frames = dataBytes / bytesPerPacket;
            return clip;
        }
        // Keeps `pos` within the file, which the subtraction in the loop condition relies on.
        if (size > available) break;
        pos = body + static_cast<std::size_t>(size);
    }
    return std::nullopt;
}

}  // namespace

std::optional<SoundClip> readSoundClip(const Bytes& file) {
    // Samples are 2 bytes each, so 32000 bytes in two channels are 8000 frames.
    if (const auto wav = findWavData(file)) return SoundClip{static_cast<double>(wav->sampleRate), wav->channels, wav->length / (2u * wav->channels)};
    if (auto caf = readCaf(file)) return caf;
    if (const auto mp3 = readMp3(file)) return SoundClip{static_cast<double>(mp3->sampleRate), mp3->channels, mp3->frames};
    return std::nullopt;
}

std::shared_ptr<AudioPlayer> AudioPlayer::create(const Bytes& file, Runtime& runtime) {
    const auto clip = readSoundClip(file);
    if (!clip) return nullptr;
    return std::shared_ptr<AudioPlayer>(new AudioPlayer(*clip, runtime));
}

void AudioPlayer::playThrough(AudioSession& session, std::string sound) {
    // Shared by all players, so each call takes a fresh number, starting at 1.
    static std::atomic<uint64_t> players{0};
    std::lock_guard lock(positionMutex_);
    output_ = &session;
    sound_ = std::move(sound);
    number_ = ++players;
}

void AudioPlayer::recordLocked(AudioSession::Playback::Event event) {
    if (!output_) return;
    AudioSession::Playback playback;
    playback.event = event;
    playback.sound = sound_;
    playback.loops = loops_;
    playback.at = runtime_.clock.now();
    playback.player = number_;
    output_->recordPlayback(std::move(playback));
}

bool AudioPlayer::prepareToPlay() {
    prepared_ = true;
    return true;
}

// While playing, `position_` is only the starting point. With a 2 s looping clip started at 0.5, 4
// s later the sum is 4.5 and the position 0.5.
double AudioPlayer::positionLocked() const {
    if (!playing_.load()) return position_;
    const double elapsed = std::chrono::duration<double>(runtime_.clock.now() - startedAt_).count();
    const double length = clip_.duration();
    if (length <= 0) return 0;
    const double at = position_ + elapsed;
    // Looping wraps around; a single play stops at the end.
    if (loops_ != 0 && at >= length) return std::fmod(at, length);
    return std::min(at, length);
}

// Call this before clearing `playing_`: once that is false, `positionLocked` returns the old
// starting point and the time played since would be lost.
void AudioPlayer::freezeLocked() {
    position_ = positionLocked();
    startedAt_ = runtime_.clock.now();
}

double AudioPlayer::currentTime() const {
    std::lock_guard lock(positionMutex_);
    return positionLocked();
}

void AudioPlayer::setCurrentTime(double seconds) {
    std::lock_guard lock(positionMutex_);
    const double length = clip_.duration();
    // The finite check comes first because clamping does not catch NaN; infinities also become 0.
    position_ = std::isfinite(seconds) ? std::clamp(seconds, 0.0, std::max(length, 0.0)) : 0;
    startedAt_ = runtime_.clock.now();
    if (!playing_.load()) return;
    // The end booked for the old position must not fire, so it is voided before a new one is
    // booked. Seeking a 2.16 s clip to 1.5 ends it 0.66 s later.
    const uint64_t generation = ++generation_;
    if (loops_ >= 0) scheduleEnd(generation, length - position_ + length * static_cast<double>(loops_));
}

bool AudioPlayer::play() {
    if (refuses_.load()) return false;
    std::lock_guard lock(positionMutex_);
    // Playing already counts as success and leaves the position and the booked end alone.
    if (playing_.load()) return true;
    prepared_ = true;
    const double length = clip_.duration();
    // A clip left standing at its end starts over instead of ending at once.
    if (position_ >= length) position_ = 0;
    startedAt_ = runtime_.clock.now();
    playing_ = true;
    recordLocked(AudioSession::Playback::Event::start);
    const uint64_t generation = ++generation_;
    // The rest of this pass plus the extra passes: a 2 s clip at 0.5 with one loop ends after 1.5
    // + 2 = 3.5 s. A negative loop count books no end.
    if (loops_ >= 0) scheduleEnd(generation, length - position_ + length * static_cast<double>(loops_));
    return true;
}

void AudioPlayer::scheduleEnd(uint64_t generation, double seconds) {
    // Held weakly so that a pending end does not keep a dropped player alive; the runtime is held
    // by reference and has to outlive the callback.
    std::weak_ptr<AudioPlayer> weak = weak_from_this();
    auto& runtime = runtime_;
    runtime.mainQueue.async([weak, generation, seconds, &runtime] {
        runtime.clock.runAfter(platform::seconds(seconds), [weak, generation] {
            const auto self = weak.lock();
            if (!self) return;
            {
                std::lock_guard lock(self->positionMutex_);
                // The generation is compared first, so an outdated callback returns without
                // clearing `playing_` for a newer play.
                if (self->generation_.load() != generation || !self->playing_.exchange(false)) return;
                self->position_ = 0;
                self->recordLocked(AudioSession::Playback::Event::end);
            }
            // Called with the mutex released: it is not recursive, and a delegate that calls
            // `play` or `currentTime` from here would otherwise deadlock.
            if (const auto delegate = self->delegate_.lock()) delegate->audioPlayerDidFinishPlaying(*self, true);
        });
    });
}

void AudioPlayer::pause() {
    std::lock_guard lock(positionMutex_);
    // Recorded while `playing_` is still true, so pausing an idle player adds nothing to the
    // record.
    if (playing_.load()) recordLocked(AudioSession::Playback::Event::pause);
    freezeLocked();
    ++generation_;
    playing_ = false;
}

void AudioPlayer::stop() {
    std::lock_guard lock(positionMutex_);
    if (playing_.load()) recordLocked(AudioSession::Playback::Event::stop);
    freezeLocked();
    ++generation_;
    playing_ = false;
    // Unlike pausing, stopping also gives up the prepared state; the next `play` sets it again.
    prepared_ = false;
}

// The position stays where decoding failed instead of going back to 0, and the booked end is
// voided, so the delegate hears of the error without a later finish.
void AudioPlayer::failDecoding() {
    {
        std::lock_guard lock(positionMutex_);
        if (playing_.load()) recordLocked(AudioSession::Playback::Event::end);
        freezeLocked();
        ++generation_;
        playing_ = false;
    }
    if (const auto delegate = delegate_.lock()) delegate->audioPlayerDecodeErrorDidOccur(*this);
}

SystemSound& SystemSound::shared() {
    static SystemSound sound(Runtime::shared());
    return sound;
}

void SystemSound::playVibration() {
    ++vibrations_;
    std::shared_ptr<std::function<void()>> completion;
    {
        std::lock_guard lock(mutex_);
        completion = completion_;
    }
    if (!completion) return;
    auto& runtime = runtime_;
    // Only `completion_` keeps the callable alive once this method returns, so replacing or
    // removing it within the 0.4 s silences this vibration.
    std::weak_ptr<std::function<void()>> weak = completion;
    runtime.mainQueue.async([&runtime, weak] {
        runtime.clock.runAfter(platform::seconds(kVibrationSeconds), [weak] {
            // The locked pointer keeps the callable alive while it runs, even if it removes
            // itself; `mutex_` is not held here, so it may do so.
            if (const auto c = weak.lock()) (*c)();
        });
    });
}

void SystemSound::setVibrationCompletion(std::function<void()> completion) {
    std::lock_guard lock(mutex_);
    // A new object for each registration is what makes weak pointers from earlier vibrations
    // expire.
    completion_ = std::make_shared<std::function<void()>>(std::move(completion));
}

void SystemSound::removeVibrationCompletion() {
    std::lock_guard lock(mutex_);
    completion_.reset();
}

}  // namespace qv::platform
