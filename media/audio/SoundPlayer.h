#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "foundation/ApplicationState.h"
#include "foundation/NamedTimers.h"
#include "media/audio/AudioManager.h"
#include "platform/Runtime.h"
#include "platform/audio/AudioPlayer.h"

namespace qv {

// Plays one short sound file at a time per instance (ring, text and key tones, the end-of-call
// sound, a recorded greeting), optionally looping, with vibration, only in the foreground, on
// the loudspeaker. While it plays it holds the audio-session requests its options call for and
// gives them back once when it ends or is stopped; the completion runs once. The class
// operations play a sound of the app's resources by name and keep the player until it ends.
//
// Threads: started and stopped from any thread (work asked for on the main thread moves to
// "audiomanager.queue"); the platform player reports its end on the main loop; vibration
// callbacks and their debounce run on the main loop.
class SoundPlayer : public platform::AudioPlayer::Delegate, public std::enable_shared_from_this<SoundPlayer> {
public:
    enum PlayOptions : int64_t { kNoMix = 1, kVibroLoop = 2, kVibroOnce = 4, kActiveOnly = 8, kSpeaker = 16 };
    static constexpr const char* kVibrationDebounceName = "snd.play.vibro";
    static constexpr double kVibrationGap = 0.25;
    static constexpr int kLoopVibrations = 99;

    // What players are made of: the sound resources' folder and the platform's services.
    struct Environment {
        platform::Runtime& runtime;
        std::shared_ptr<AudioManager> audio;
        std::string resourcesPath;
        platform::SystemSound& systemSound;
        const ApplicationState& applicationState;
        NamedTimers& timers;
    };

    // Players on an app's own parts: its runtime, audio manager, application state and named
    // timers, with the platform's vibration and the sound resources shipped with the program.
    static Environment environmentWith(platform::Runtime& runtime, std::shared_ptr<AudioManager> audio,
                                       const ApplicationState& applicationState, NamedTimers& timers);
    // Players for callers that have no parts of their own: the shared runtime, the process's
    // audio manager (made on first use, when it registers as the voice engine's audio
    // controller), vibration, application state and named timers.
    static const Environment& sharedEnvironment();

    // The path of the resource `name` ("ring": ring.caf; "ring.mp3": ring.mp3); none for any
    // other form or a missing file.
    static std::optional<std::string> soundResourceURL(const std::string& resourcesPath, const std::string& name);
    static const char* keyToneName(int64_t index);

    static std::shared_ptr<SoundPlayer> play(const Environment& env, const std::optional<std::string>& soundName, bool noMix, bool vibro,
                                             bool loop, bool active);
    static std::shared_ptr<SoundPlayer> playWithDtmfDigit(const Environment& env, int64_t index);

    SoundPlayer(const Environment& env, std::string path, int64_t options, std::optional<std::string> soundName,
                std::function<void()> completion);
    ~SoundPlayer() override;

    // -1 loops until stopped, 0 plays once.
    void start(int64_t numberOfLoops);
    void stop();
    const std::string& name() const { return soundName_; }
    int64_t playOptions() const { return playOptions_; }

    void audioPlayerDidFinishPlaying(platform::AudioPlayer& player, bool successfully) override;
    void audioPlayerDecodeErrorDidOccur(platform::AudioPlayer& player) override;

    // The players the class operations hold until they end.
    static std::size_t activePlayerCount();
    // Stops every player the class operations hold that plays through `audio`: its owner calls
    // this, then drains the audio queue, before the session the manager reaches goes.
    static void stopAllThrough(const AudioManager& audio);
    static int vibrationRepeatsLeft() { return vibrationRepeatsLeft_.load(); }

private:
    void observeInterruptions();
    void workOnAudioQueue(std::function<void(SoundPlayer&)> work);
    void createAndPlay(int64_t numberOfLoops);
    void takeRequests();
    void releaseAudioRequests();
    void stopVibrationLoop();
    void complete();
    static void onVibrationEnded(const Environment& env);

    Environment env_;
    std::string url_;
    std::string soundName_;
    std::function<void()> completion_;
    int64_t playOptions_;
    std::shared_ptr<platform::AudioPlayer> player_;
    std::mutex mutex_;  // the completion and the player, touched from the queue and the main loop
    bool playState_ = false;
    std::vector<platform::ObserverToken> observers_;

    static std::atomic<int> vibrationRepeatsLeft_;
};

}  // namespace qv
