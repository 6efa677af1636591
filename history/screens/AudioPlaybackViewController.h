#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/Bytes.h"
#include "platform/NotificationCenter.h"
#include "platform/Runtime.h"
#include "platform/audio/AudioPlayer.h"
#include "platform/audio/AudioSession.h"
#include "platform/ui/Button.h"
#include "platform/ui/Controls.h"
#include "platform/ui/DisplayLink.h"
#include "platform/ui/Label.h"
#include "platform/ui/Toolbar.h"
#include "platform/ui/ViewController.h"


namespace qv {

class AudioManager;

// The audio that was prepared last by any player view, so that a view given the same bytes
// again (its owner refilled itself) keeps the running playback. One per process in the app;
// tests make their own. Main queue only.
class NowPlaying {
public:
    struct Record {
        Bytes data;
        std::shared_ptr<platform::AudioPlayer> player;
        double duration = 0;
    };
    static NowPlaying& shared();
    const std::optional<Record>& record() const { return record_; }
    void set(Record record) { record_ = std::move(record); }
    void clear() { record_.reset(); }

private:
    std::optional<Record> record_;
};

// What the player asks of the audio session's owner: counted requests, each given back once.
struct AudioPlaybackSession {
    std::function<void()> requestSpeakerphone{};
    std::function<void()> releaseSpeakerphone{};
    // One no-mixing request and one play-and-record request together, and their release.
    std::function<void()> requestPlaybackConfiguration{};
    std::function<void()> releasePlaybackConfiguration{};
    // The port types of the current route's outputs ("Receiver", "Headphones"...).
    std::function<std::vector<std::string>()> currentOutputPortTypes{};
    // The session whose output plays the player's sound (and records what it plays); none once
    // its owner has gone.
    std::function<platform::AudioSession*()> output{};

    // The requests of the voice path's audio manager, which the functions hold weakly: the
    // loudspeaker, one no-mixing and one play-and-record request, the current outputs, and the
    // session it owns as the output.
    static AudioPlaybackSession forAudioManager(const std::shared_ptr<AudioManager>& manager);
};

// A small player for one audio file held in memory: position slider, elapsed and remaining
// time, a toolbar with play/pause and loudspeaker buttons, and a downloading cover while there
// is no audio yet. The expanded voicemail row embeds it. It plays through the platform audio
// player, shows progress with a display link on the clock, holds the playback configuration of
// the session while it has audio, and pauses when the app goes to the background or a call
// starts. Main queue only; notification observations hold the view weakly.
class AudioPlaybackViewController : public platform::ui::ViewController {
public:
    static constexpr const char* kCallIncomingNotification = "rtp.call.incoming";
    static constexpr const char* kCallOutgoingNotification = "rtp.call.outgoing";
    static constexpr double kSpeakerButtonLock = 3.0;

    AudioPlaybackViewController(platform::Runtime& runtime, AudioPlaybackSession session, NowPlaying& nowPlaying = NowPlaying::shared());
    ~AudioPlaybackViewController() override;

    // Set by the owner: run while the view loads, and each time playback starts (or play is
    // tapped while there is no player).
    std::function<void()> loadedClosure;
    std::function<void()> playClosure;
    // The name the output records the sound under (the audio file's); set before `setAudio`.
    std::string soundName = "audio";
    // Extra toolbar buttons given before the view is loaded; loading moves them to the toolbar.
    std::vector<std::shared_ptr<platform::ui::BarButtonItem>> buttonsToAdd;

    // Gives the view its audio, or none. `seconds` 0 means the audio's own length.
    void setAudio(const std::optional<Bytes>& data, double seconds);
    // Stops playback and gives back what the view holds of the audio session.
    void stop();
    void addToolbarButton(const std::shared_ptr<platform::ui::BarButtonItem>& button);

    void loadView() override;
    void viewDidLoad() override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;

    // The user's controls.
    void togglePlayback();
    void toggleSpeaker();
    void seekToSlider();

    const std::optional<Bytes>& data() const { return data_; }
    double duration() const { return duration_; }
    const std::shared_ptr<platform::AudioPlayer>& player() const { return player_; }
    double currentPlaybackInterval() const { return currentPlaybackInterval_; }
    bool speakerRequested() const { return speakerRequested_; }
    bool audioConfigured() const { return audioConfigured_; }
    bool isDisplayLinkRunning() const { return displayLink_ && displayLink_->isValid(); }
    const std::shared_ptr<platform::ui::Slider>& slider() const { return slider_; }
    const std::shared_ptr<platform::ui::Button>& playButton() const { return playButton_; }
    const std::shared_ptr<platform::ui::Button>& speakerButton() const { return speakerButton_; }
    const std::shared_ptr<platform::ui::Toolbar>& toolbar() const { return toolbar_; }
    const std::shared_ptr<platform::ui::View>& downloadingView() const { return downloadingView_; }
    const std::shared_ptr<platform::ui::Label>& playbackTimeLabel() const { return playbackTimeLabel_; }
    const std::shared_ptr<platform::ui::Label>& lengthLabel() const { return lengthLabel_; }

private:
    void releaseAudioConfiguration();
    // Pauses the player; a player whose output has gone is dropped untouched instead.
    void pausePlayer();
    bool playerOutputGone() const;
    void updateSpeakerButton();
    void play();
    void prepareAudio();
    void updateDownloadingView();
    void updateTimeLabels();
    void updatePlaybackControls();
    void pauseForInterruption(bool releaseSpeaker);
    void invalidateDisplayLink();
    void onDisplayLink();
    void resetPosition();
    bool outputsInclude(std::initializer_list<const char*> types) const;

    platform::Runtime& runtime_;
    AudioPlaybackSession session_;
    NowPlaying& nowPlaying_;
    std::shared_ptr<platform::ui::Slider> slider_;
    std::shared_ptr<platform::ui::Label> playbackTimeLabel_;
    std::shared_ptr<platform::ui::Toolbar> toolbar_;
    std::shared_ptr<platform::ui::Label> lengthLabel_;
    std::shared_ptr<platform::ui::Button> playButton_;
    std::shared_ptr<platform::ui::Button> speakerButton_;
    std::shared_ptr<platform::ui::Label> downloadingLabel_;
    std::shared_ptr<platform::ui::ActivityIndicator> downloadingSpinner_;
    std::shared_ptr<platform::ui::View> downloadingView_;
    std::optional<Bytes> data_;
    double duration_ = 0;
    std::shared_ptr<platform::AudioPlayer> player_;
    bool playerHasOutput_ = false;  // `player_` plays through the session's output
    std::shared_ptr<platform::ui::DisplayLink> displayLink_;
    double currentPlaybackInterval_ = 0;
    bool speakerRequested_ = false;
    bool audioConfigured_ = false;
    std::vector<platform::ObserverToken> observers_;
};

}  // namespace qv
