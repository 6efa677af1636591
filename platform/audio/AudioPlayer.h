#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

#include "platform/Bytes.h"
#include "platform/Runtime.h"
#include "platform/audio/AudioSession.h"

namespace qv::platform {

// A sound clip read from a file's bytes: 16-bit linear PCM from a WAVE file or a Core Audio
// Format file, or MPEG audio (MP3). None for anything else.
struct SoundClip {
    double sampleRate = 0;
    uint32_t channels = 0;
    uint64_t frames = 0;
    double duration() const { return sampleRate > 0 ? static_cast<double>(frames) / sampleRate : 0; }
};
std::optional<SoundClip> readSoundClip(const Bytes& file);

// The platform's audio player on a file's bytes: plays one clip, a number of extra times (-1:
// until stopped), from `currentTime`. Headless, playing takes the clip's time on the runtime's
// clock and produces no sound: the position moves with the clock (virtual time in tests), and
// the end is reported to the delegate on the main loop, where the position goes back to 0.
// `play`, `pause`, `stop` and the position may be used from any thread (the audio queue); one
// mutex guards the position. Scripting lets a player refuse to play. A player given the session it
// plays through records there what it plays (`AudioSession::playbacks`).
class AudioPlayer : public std::enable_shared_from_this<AudioPlayer> {
public:
    class Delegate {
    public:
        virtual ~Delegate() = default;
        virtual void audioPlayerDidFinishPlaying(AudioPlayer& player, bool successfully) = 0;
        virtual void audioPlayerDecodeErrorDidOccur(AudioPlayer& player) = 0;
    };

    static std::shared_ptr<AudioPlayer> create(const Bytes& file, Runtime& runtime);

    void setNumberOfLoops(int64_t loops) { loops_ = loops; }
    void setDelegate(std::weak_ptr<Delegate> delegate) { delegate_ = std::move(delegate); }
    // The session whose output plays this player's sound, and the sound's name there (the
    // file's); the session must outlive the player. Set before the player is first played.
    void playThrough(AudioSession& session, std::string sound);
    // Readies the clip for playing; true when it can be played.
    bool prepareToPlay();
    bool isPrepared() const { return prepared_.load(); }
    bool play();
    // Pausing and stopping keep the position; a later `play` goes on from there.
    void pause();
    void stop();
    bool isPlaying() const { return playing_.load(); }
    double duration() const { return clip_.duration(); }
    // Seconds into the clip (0 to `duration`); setting it while playing goes on from there.
    double currentTime() const;
    void setCurrentTime(double seconds);

    void setRefusesToPlay(bool refuses) { refuses_ = refuses; }
    // Scripting: reports a decode error now (playing ends).
    void failDecoding();

private:
    AudioPlayer(SoundClip clip, Runtime& runtime) : clip_(clip), runtime_(runtime) {}
    void scheduleEnd(uint64_t generation, double seconds);
    // The position now; the caller holds `positionMutex_`.
    double positionLocked() const;
    // Stops the position where it is; the caller holds `positionMutex_`.
    void freezeLocked();
    // Records a change of playing on the output session, if any; the caller holds `positionMutex_`.
    void recordLocked(AudioSession::Playback::Event event);

    SoundClip clip_;
    Runtime& runtime_;
    std::weak_ptr<Delegate> delegate_;
    int64_t loops_ = 0;
    std::atomic<bool> refuses_{false};
    std::atomic<bool> playing_{false};
    std::atomic<uint64_t> generation_{0};
    std::atomic<bool> prepared_{false};
    mutable std::mutex positionMutex_;
    double position_ = 0;  // where the clip stood at `startedAt_`, or now while not playing
    Clock::TimePoint startedAt_{};
    AudioSession* output_ = nullptr;
    std::string sound_;
    uint64_t number_ = 0;  // the player's number in the record
};

// The vibration system sound: each vibration ends 0.4 s after it began, and then the registered
// completion runs on the main loop. Any thread.
class SystemSound {
public:
    static constexpr double kVibrationSeconds = 0.4;

    explicit SystemSound(Runtime& runtime) : runtime_(runtime) {}
    static SystemSound& shared();

    void playVibration();
    void setVibrationCompletion(std::function<void()> completion);
    void removeVibrationCompletion();
    int vibrations() const { return vibrations_.load(); }

private:
    Runtime& runtime_;
    std::mutex mutex_;
    std::shared_ptr<std::function<void()>> completion_;
    std::atomic<int> vibrations_{0};
};

}  // namespace qv::platform
