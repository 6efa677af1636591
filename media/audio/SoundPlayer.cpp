/*
 * Plays a sound file through the audio manager's session, with optional vibration. `play()` turns
 * a resource name into a path, puts the player in a process-wide set that keeps it alive, and
 * calls `start()`, which hands the work to the audio queue; there `createAndPlay()` reads the
 * file, takes the session requests and begins playback. A stop, a normal end and a decode error
 * share one way out: `releaseAudioRequests()`, then `complete()`, whose completion takes the
 * player out of the set. Neither mutex is recursive, so `mutex_` is let go before `complete()` is
 * called. The vibration counter is shared by all players.
 */
#include "media/audio/SoundPlayer.h"

#include <filesystem>
#include <vector>

#include "platform/AtomicFile.h"

namespace qv {
namespace {

// 16 MiB (16,777,216 bytes), the size limit passed when a sound file is read into memory.
constexpr std::size_t kMaxSoundFile = 16u << 20;

std::mutex& activeMutex() {
    static std::mutex mutex;
    return mutex;
}
// Holds the strong references that keep fire-and-forget players alive. Access it only under
// `activeMutex()`.
std::set<std::shared_ptr<SoundPlayer>>& activePlayers() {
    static std::set<std::shared_ptr<SoundPlayer>> players;
    return players;
}

}  // namespace

std::atomic<int> SoundPlayer::vibrationRepeatsLeft_{0};

std::optional<std::string> SoundPlayer::soundResourceURL(const std::string& resourcesPath, const std::string& name) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    // Splits the name at its dots. "ring" gives one part, "ring.mp3" two, and "a.b.c" three, which
    // is refused below; an empty name gives one empty part, which the later check turns away.
    for (;;) {
        const auto dot = name.find('.', start);
        parts.push_back(name.substr(start, dot == std::string::npos ? std::string::npos : dot - start));
        if (dot == std::string::npos) break;
        start = dot + 1;
    }
    std::string file;
    if (parts.size() == 1) {
        file = parts[0] + ".caf";
    } else if (parts.size() == 2) {
        file = parts[0] + "." + parts[1];
    } else {
        return std::nullopt;
    }
    // Names come from settings and contacts: only a plain file name inside the resources.
    if (parts[0].empty() || file.find('/') != std::string::npos) return std::nullopt;
    const auto path = std::filesystem::path(resourcesPath) / file;
    std::error_code error;
    // The overload with an error code answers false when the path cannot be examined, where the
    // other one would throw.
    if (!std::filesystem::is_regular_file(path, error)) return std::nullopt;
    return path.string();
}

SoundPlayer::Environment SoundPlayer::environmentWith(platform::Runtime& runtime, std::shared_ptr<AudioManager> audio,
                                                      const ApplicationState& applicationState, NamedTimers& timers) {
    return Environment{runtime, std::move(audio), QV_SOUND_RESOURCES_DIR, platform::SystemSound::shared(), applicationState, timers};
}

const SoundPlayer::Environment& SoundPlayer::sharedEnvironment() {
    // Built on the first call and kept for the rest of the process, so callers may hold on to the
    // reference.
    static const Environment env =
        environmentWith(platform::Runtime::shared(), AudioManager::sharedInstance(), ApplicationState::shared(), NamedTimers::shared());
    return env;
}

const char* SoundPlayer::keyToneName(int64_t index) {
    static const char* const kNames[] = {"dtmf-0", "dtmf-1", "dtmf-2", "dtmf-3", "dtmf-4",    "dtmf-5",
                                         "dtmf-6", "dtmf-7", "dtmf-8", "dtmf-9", "dtmf-star", "dtmf-pound"};
    // Indexes 0 to 9 are the digits, 10 is star and 11 is pound; 12 or -1 gives null, which
    // `playWithDtmfDigit` turns into no player.
    return index >= 0 && index < 12 ? kNames[index] : nullptr;
}

std::shared_ptr<SoundPlayer> SoundPlayer::play(const Environment& env, const std::optional<std::string>& soundName, bool noMix, bool vibro,
                                               bool loop, bool active) {
    // The foreground test is made here, before anything is created, and is not passed on as
    // `kActiveOnly`.
    if (active && !env.applicationState.isActive()) return nullptr;
    int64_t options = noMix ? int64_t{kNoMix} : int64_t{0};
    // Looping decides the kind of vibration: `noMix` and `vibro` give 1 | 2 = 3 with `loop`, and 1
    // | 4 = 5 without it.
    if (vibro) options |= loop ? int64_t{kVibroLoop} : int64_t{kVibroOnce};
    if (!soundName) return nullptr;
    const auto url = soundResourceURL(env.resourcesPath, *soundName);
    if (!url) return nullptr;
    auto player = std::make_shared<SoundPlayer>(env, *url, options, soundName, nullptr);
    {
        std::lock_guard lock(activeMutex());
        // The player goes into the set, and gets its completion, before `start()`. Off the main
        // thread `start()` does its work at once, so a file that cannot be played completes before
        // `start()` returns, and its entry must already be there to be removed.
        activePlayers().insert(player);
    }
    std::weak_ptr<SoundPlayer> weak = player;
    SoundPlayer* raw = player.get();
    {
        std::lock_guard lock(player->mutex_);
        // The completion is stored in the player itself, so capturing a strong reference would
        // make a cycle. `raw` is only compared with the set's entries and is not dereferenced.
        player->completion_ = [weak, raw] {
            std::shared_ptr<SoundPlayer> leaving;  // released outside the lock
            std::lock_guard lock(activeMutex());
            auto& players = activePlayers();
            for (auto it = players.begin(); it != players.end(); ++it) {
                if (it->get() == raw) {
                    leaving = *it;
                    players.erase(it);
                    break;
                }
            }
        };
    }
    player->start(loop ? -1 : 0);
    return player;
}

std::shared_ptr<SoundPlayer> SoundPlayer::playWithDtmfDigit(const Environment& env, int64_t index) {
    const char* name = keyToneName(index);
    if (!name) return nullptr;
    return play(env, std::string(name), false, false, false, false);
}

SoundPlayer::SoundPlayer(const Environment& env, std::string path, int64_t options, std::optional<std::string> soundName,
                         std::function<void()> completion)
    : env_(env), url_(std::move(path)), completion_(std::move(completion)), playOptions_(options) {
    soundName_ = soundName ? *soundName : "file://" + std::filesystem::absolute(url_).string();
}

SoundPlayer::~SoundPlayer() = default;

void SoundPlayer::stopAllThrough(const AudioManager& audio) {
    // The players are copied out first and stopped after the lock is released. Off the main thread
    // `stop()` can complete at once, and the completion locks the same mutex and erases from the
    // set being walked.
    std::vector<std::shared_ptr<SoundPlayer>> playing;
    {
        std::lock_guard lock(activeMutex());
        for (const auto& player : activePlayers()) {
            if (player->env_.audio.get() == &audio) playing.push_back(player);
        }
    }
    for (const auto& player : playing) player->stop();
}

std::size_t SoundPlayer::activePlayerCount() {
    std::lock_guard lock(activeMutex());
    return activePlayers().size();
}

void SoundPlayer::observeInterruptions() {
    // Repeated starts keep the first observer; a second one would handle each notice twice.
    if (!observers_.empty()) return;
    std::weak_ptr<SoundPlayer> weak = weak_from_this();
    observers_.push_back(env_.runtime.notificationCenter.addObserver(
        platform::kAudioSessionInterruptionNotification, nullptr, [weak](const platform::Notification& note) {
            const auto self = weak.lock();
            if (!self) return;
            const platform::Value* type = note.userInfo.find(platform::kAudioSessionInterruptionTypeKey);
            const int64_t* value = type ? type->asInteger() : nullptr;
            if (!value) return;
            std::lock_guard lock(self->mutex_);
            if (*value == platform::kAudioSessionInterruptionBegan) {
                if (!self->player_ || !self->player_->isPlaying()) return;
                // Remembers that this sound was playing when the interruption began. Only then
                // does the end of the interruption resume it, so a player that was not playing
                // stays silent.
                self->playState_ = true;
                self->player_->pause();  // what the platform does to a player when interrupted
                if ((self->playOptions_ & kVibroLoop) && vibrationRepeatsLeft_.load() > 0) self->stopVibrationLoop();
            } else if (*value == platform::kAudioSessionInterruptionEnded) {
                if (!self->player_ || !self->playState_) return;
                self->player_->play();
                self->playState_ = false;
            }
        }));
}

void SoundPlayer::workOnAudioQueue(std::function<void(SoundPlayer&)> work) {
    std::weak_ptr<SoundPlayer> weak = weak_from_this();
    // Holds the player weakly, so queued work does not prolong its life and is skipped if it has
    // gone. Off the main thread the work runs before this returns, so callers must not hold
    // `mutex_`.
    env_.audio->enqueue([weak, work = std::move(work)] {
        if (const auto self = weak.lock()) work(*self);
    });
}

void SoundPlayer::start(int64_t numberOfLoops) {
    observeInterruptions();
    // A foreground-only player started in the background ends here through its completion, before
    // any session request is taken.
    if ((playOptions_ & kActiveOnly) && !env_.applicationState.isActive()) {
        complete();
        return;
    }
    workOnAudioQueue([numberOfLoops](SoundPlayer& self) {
        std::unique_lock lock(self.mutex_);
        if (self.player_) {
            // A player that already exists is resumed, not built again; `numberOfLoops` has no
            // effect in that case.
            if (!self.player_->isPlaying()) self.player_->play();
            return;
        }
        // `createAndPlay()` locks `mutex_` itself to store the player, so the lock must be dropped
        // first.
        lock.unlock();
        self.createAndPlay(numberOfLoops);
    });
}

void SoundPlayer::takeRequests() {
    if (playOptions_ & kNoMix) env_.audio->requestMixingDisable();
    if (playOptions_ & kSpeaker) env_.audio->requestSpeakerphone();
    // Activation is asked for last, after the requests that shape the category. Options of 0, as
    // for a key tone, take no request at all and play in the session as it stands.
    if (playOptions_ & (kNoMix | kSpeaker)) env_.audio->requestActiveSession();
}

void SoundPlayer::createAndPlay(int64_t numberOfLoops) {
    const auto bytes = platform::AtomicFile::read(url_, kMaxSoundFile);
    auto player = bytes ? platform::AudioPlayer::create(*bytes, env_.runtime) : nullptr;
    if (!player) {
        complete();
        return;
    }
    player->setNumberOfLoops(numberOfLoops);
    // The delegate is passed as a weak reference, because this object owns the platform player and
    // a strong one back would keep both alive.
    player->setDelegate(weak_from_this());
    player->playThrough(env_.audio->session(), std::filesystem::path(url_).filename().string());
    // The requests come before `play()` so that the session is set up when sound starts. If
    // playback is then refused, the branch below returns exactly what was taken here; vibration
    // has not begun, so there is none to stop.
    takeRequests();
    if (!player->play()) {
        if (playOptions_ & kNoMix) env_.audio->releaseMixingDisable();
        if (playOptions_ & kSpeaker) env_.audio->releaseSpeakerphone();
        if (playOptions_ & (kNoMix | kSpeaker)) env_.audio->releaseActiveSession();
        complete();
        return;
    }
    {
        std::lock_guard lock(mutex_);
        player_ = player;
    }
    if (playOptions_ & kVibroOnce) {
        vibrationRepeatsLeft_ = 1;
        env_.systemSound.playVibration();
    } else if (playOptions_ & kVibroLoop) {
        vibrationRepeatsLeft_ = kLoopVibrations;
        // The callback gets its own copy of the environment and not `this`, so it does not depend
        // on the player's lifetime; the copy also shares ownership of the audio manager.
        Environment env = env_;
        env_.systemSound.setVibrationCompletion([env] { onVibrationEnded(env); });
        env_.systemSound.playVibration();
    }
}

void SoundPlayer::onVibrationEnded(const Environment& env) {
    // Each ended vibration schedules the next after the 0.25 gap, and the count drops just before
    // that one plays. From 99, the first vibration is followed by 99 more; the last ends with the
    // count at 0, and the callback is removed.
    if (vibrationRepeatsLeft_.load() < 1) {
        env.systemSound.removeVibrationCompletion();
        return;
    }
    platform::SystemSound* sound = &env.systemSound;
    env.timers.debounce(kVibrationDebounceName, kVibrationGap, [sound] {
        --vibrationRepeatsLeft_;
        sound->playVibration();
    });
}

void SoundPlayer::stopVibrationLoop() {
    // With the count at 0, a vibration end that is still reported schedules nothing. Cancelling
    // the debounce drops a repeat already waiting, which would otherwise lower the count to -1 and
    // vibrate again.
    vibrationRepeatsLeft_ = 0;
    env_.timers.cancelDebounce(kVibrationDebounceName);
    env_.systemSound.removeVibrationCompletion();
}

void SoundPlayer::releaseAudioRequests() {
    if (playOptions_ & kNoMix) env_.audio->releaseMixingDisable();
    if (playOptions_ & kSpeaker) env_.audio->releaseSpeakerphone();
    if (playOptions_ & kVibroLoop) stopVibrationLoop();
    // Activation is given back last, so the category is restored before the session may be
    // deactivated.
    if (playOptions_ & (kNoMix | kSpeaker)) env_.audio->releaseActiveSession();
}

void SoundPlayer::stop() {
    workOnAudioQueue([](SoundPlayer& self) {
        {
            std::lock_guard lock(self.mutex_);
            if (!self.player_ || !self.player_->isPlaying()) return;
            self.player_->stop();
        }
        self.releaseAudioRequests();
        self.complete();
    });
}

// The success flag is ignored: a sound that ended badly still holds its requests and its place in
// the set.
void SoundPlayer::audioPlayerDidFinishPlaying(platform::AudioPlayer&, bool) {
    releaseAudioRequests();
    complete();
}

void SoundPlayer::audioPlayerDecodeErrorDidOccur(platform::AudioPlayer&) {
    releaseAudioRequests();
    complete();
}

void SoundPlayer::complete() {
    std::function<void()> completion;
    {
        std::lock_guard lock(mutex_);
        // The completion is copied under the lock and called outside it, since it takes the set's
        // mutex and may drop the set's reference to this player.
        completion = completion_;
    }
    if (completion) completion();
}

}  // namespace qv
