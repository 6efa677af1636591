#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "foundation/views/DismissibleNavController.h"
#include "platform/Bytes.h"
#include "platform/NotificationCenter.h"
#include "platform/Runtime.h"
#include "platform/ui/Button.h"
#include "platform/ui/Controls.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/ViewController.h"

namespace qv {

class SoundPlayer;
class SoundRecorder;
class VCPresentationManager;

// The greeting recorder: records up to 20 seconds into "newAudio.caf" of the caches folder,
// plays the take back, records again as often as wanted, and on apply closes and hands the take
// to `saveClosure` as WAV bytes (8000 Hz, 16-bit, mono). Closing it, a refused microphone or a
// file that cannot be read hands back nothing; an incoming call closes it without a word.
// `saveClosure` runs at most once per presentation. Main queue only; the recorder's, player's
// and permission's answers hold the screen weakly and run on the main queue.
class AudioRecorderViewController : public platform::ui::ViewController, public NavDismissible {
public:
    enum class State : int64_t { start = 0, idle = 1, recording = 2, stopRecording = 3, playing = 4, stopPlaying = 5, saving = 6 };
    static constexpr double kMaxDuration = 20.0;
    static constexpr const char* kCacheFileName = "newAudio.caf";
    static constexpr const char* kCallIncomingNotification = "rtp.call.incoming";

    struct Links {
        // The user's caches folder; none when there is none.
        std::optional<std::filesystem::path> cachesFolder{};
        // Asks for the microphone; the answer may come on any thread.
        std::function<void(std::function<void(bool granted)>)> requestRecordPermission{};
        // A recorder of 8000 Hz 16-bit mono PCM into `path` (none when it cannot be made), and a
        // player of `path` without mixing, on the loudspeaker; each calls `completion` when it ends.
        std::function<std::shared_ptr<SoundRecorder>(const std::string& path, std::function<void()> completion)> makeRecorder{};
        std::function<std::shared_ptr<SoundPlayer>(const std::string& path, std::function<void()> completion)> makePlayer{};
        // The app's page of the system settings.
        std::function<void()> openSettingsPage{};
        std::weak_ptr<VCPresentationManager> presentation{};
    };

    AudioRecorderViewController(platform::Runtime& runtime, Links links);
    ~AudioRecorderViewController() override;

    // Receives the greeting or nothing; does nothing until the presenter sets it.
    std::function<void(std::optional<Bytes>)>& saveClosure();
    void setSaveClosure(std::function<void(std::optional<Bytes>)> closure) { saveClosure_ = std::move(closure); }

    State state() const { return state_; }
    const std::optional<std::filesystem::path>& cacheURL() const { return cacheURL_; }
    const std::shared_ptr<SoundRecorder>& recorder() const { return recorder_; }
    const std::shared_ptr<SoundPlayer>& player() const { return player_; }

    void loadView() override;
    void viewDidLoad() override;
    void viewDidLayoutSubviews() override;
    void viewWillDisappear(bool animated) override;

    void playTapped();
    void recordTapped();
    void saveTapped();
    // The close button's hook: stops everything, deletes the take and hands back nothing.
    void onDismiss() override { cancelAndClose(); }
    void cancelAndClose();

    bool startRecording();
    void stopRecorder();
    void deleteTemporaryFile();

    const std::shared_ptr<platform::ui::Label>& titleLabel() const { return titleLabel_; }
    const std::shared_ptr<platform::ui::Label>& activityLabel() const { return activityLabel_; }
    const std::shared_ptr<platform::ui::ActivityIndicator>& spinner() const { return spinner_; }
    const std::shared_ptr<platform::ui::Button>& playButton() const { return playButton_; }
    const std::shared_ptr<platform::ui::Button>& recordButton() const { return recordButton_; }
    const std::shared_ptr<platform::ui::Button>& saveButton() const { return saveButton_; }
    const std::shared_ptr<platform::ui::ImageView>& imageIcon() const { return imageIcon_; }
    const std::shared_ptr<platform::ui::View>& lineAnimationView() const { return lineAnimationView_; }
    const std::shared_ptr<platform::ui::View>& spinAnimationView() const { return spinAnimationView_; }

private:
    void enter(State state);
    void setControls(State state);
    void stopPlayer();
    void recorderEnded();
    void playerEnded();
    // Closes the screen's container through the presentation queue, then runs `completion`.
    void dismissContainer(std::function<void()> completion);
    void showMicrophoneAlert();
    void handBack(std::optional<Bytes> bytes);
    std::weak_ptr<AudioRecorderViewController> weakSelf();

    platform::Runtime& runtime_;
    Links links_;
    std::function<void(std::optional<Bytes>)> saveClosure_;
    std::optional<std::filesystem::path> cacheURL_;
    State state_ = State::idle;
    std::shared_ptr<SoundRecorder> recorder_;
    std::shared_ptr<SoundPlayer> player_;
    std::shared_ptr<platform::ui::Label> titleLabel_;
    std::shared_ptr<platform::ui::Label> activityLabel_;
    std::shared_ptr<platform::ui::ActivityIndicator> spinner_;
    std::shared_ptr<platform::ui::Button> playButton_;
    std::shared_ptr<platform::ui::Button> recordButton_;
    std::shared_ptr<platform::ui::Button> saveButton_;
    std::shared_ptr<platform::ui::ImageView> imageIcon_;
    std::shared_ptr<platform::ui::View> lineAnimationView_;
    std::shared_ptr<platform::ui::View> spinAnimationView_;
    platform::ObserverToken callObserver_;
    bool animationsStarted_ = false;
    bool closing_ = false;     // applying has begun to close the screen
    bool handedBack_ = false;  // `saveClosure` has run
};

}  // namespace qv
