#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/views/DetailViewController.h"
#include "platform/Bytes.h"
#include "platform/NotificationCenter.h"
#include "platform/Runtime.h"
#include "platform/ui/TableView.h"

namespace qv {

class AudioPlaybackViewController;
class AudioRecorderViewController;
class SettingsVoicemailViewController;
class VCPresentationManager;
class VormelianState;

// A row holding the greeting's player, with a record button in the player's toolbar that pauses
// the player and runs `onRecord`. Made in code only. Main queue only.
class AudioPlaybackTableCell : public platform::ui::TableViewCell {
public:
    static constexpr const char* kReuseIdentifier = "AudioPlaybackTableCell";

    explicit AudioPlaybackTableCell(std::shared_ptr<AudioPlaybackViewController> controller);

    std::function<void()> onRecord;
    const std::shared_ptr<AudioPlaybackViewController>& controller() const { return controller_; }
    void recordTapped();

private:
    std::shared_ptr<AudioPlaybackViewController> controller_;
};

// The options table's rows: the e-mail notices switch, the transcriptions value and the greeting
// choice with, while a custom greeting is in use, its player. Holds the screen weakly.
class SettingsVoicemailTableDelegate : public platform::ui::TableViewDataSource, public platform::ui::TableViewDelegate {
public:
    std::weak_ptr<SettingsVoicemailViewController> parentViewController;
    bool playbackShown() const { return playbackShown_; }
    const std::optional<Bytes>& greetingData() const { return greetingData_; }

    // Shows the player row with `data` (none: the bytes held already) and selects "Custom".
    void showGreetingPlayback(platform::ui::TableView& table, const std::optional<Bytes>& data);
    // Selects "Default", stops the player and removes its row.
    void hideGreetingPlayback(platform::ui::TableView& table);

    std::size_t numberOfSections(platform::ui::TableView&) override { return 3; }
    std::size_t numberOfRows(platform::ui::TableView&, std::size_t section) override;
    std::shared_ptr<platform::ui::TableViewCell> cellForRow(platform::ui::TableView& table, platform::ui::IndexPath indexPath) override;
    std::optional<std::string> titleForHeader(platform::ui::TableView&, std::size_t section) override;
    std::optional<double> heightForHeader(platform::ui::TableView&, std::size_t) override { return 56; }
    std::optional<double> heightForRow(platform::ui::TableView&, platform::ui::IndexPath indexPath) override;
    void willDisplayHeaderView(platform::ui::TableView&, platform::ui::View& view, std::size_t) override;
    std::shared_ptr<platform::ui::View> viewForFooter(platform::ui::TableView& table, std::size_t section) override;
    std::optional<platform::ui::IndexPath> willSelectRow(platform::ui::TableView&, platform::ui::IndexPath indexPath) override;

private:
    std::shared_ptr<AudioPlaybackTableCell> shownPlayerCell(platform::ui::TableView& table) const;
    void selectSegment(platform::ui::TableView& table, int index);

    bool playbackShown_ = false;
    std::optional<Bytes> greetingData_;
};

// The voicemail options: e-mail notices of new voicemails (asked of and set on the service),
// whether transcriptions are on (the paid plan), and the default or a custom greeting recorded
// here, played in the table and uploaded through the voicemail-settings handler. Whenever a
// recording comes back, it is uploaded, even when this screen has gone meanwhile. Main queue only.
class SettingsVoicemailViewController : public DetailViewController {
public:
    static constexpr const char* kStoryboardIdentifier = "VoicemailOptions";
    static const char* storyboardID() { return kStoryboardIdentifier; }
    static constexpr const char* kNewGreetingNotification = "VocemailGreeting.NewGreeting";
    static constexpr const char* kSetFailureNotification = "VocemailGreeting.SetFailure";
    static constexpr const char* kVCardUpdatedNotification = "vcard updated";

    struct Links {
        // The e-mail notices' state: the reply's text, or none when the request failed.
        std::function<void(std::function<void(std::optional<std::string>)>)> getVoicemailNotification{};
        // Whether the service took the change.
        std::function<void(bool enabled, std::function<void(bool succeeded)>)> setVoicemailNotification{};
        // Uploads a greeting; none tells the service to use its default one.
        std::function<void(const std::optional<Bytes>&)> setCustomGreeting{};
        // Asks the service for its current greeting ("VocemailGreeting.NewGreeting" answers).
        std::function<void()> requestCustomGreeting{};
        std::function<bool()> isPlanActive{};
        std::function<void()> changeDetailToVormelianPlus{};
        // The flow manager's error dialog.
        std::function<void(const std::string& title, const std::string& message)> showErrorDialog{};
        // A fresh greeting recorder and a fresh player for the greeting row.
        std::function<std::shared_ptr<AudioRecorderViewController>()> makeRecorder{};
        std::function<std::shared_ptr<AudioPlaybackViewController>()> makePlayer{};
        std::weak_ptr<VCPresentationManager> presentation{};
    };

    SettingsVoicemailViewController(platform::Runtime& runtime, VormelianState& state, Links links);
    ~SettingsVoicemailViewController() override;

    const std::shared_ptr<platform::ui::TableView>& tableView() const { return tableView_; }
    const std::shared_ptr<SettingsVoicemailTableDelegate>& delegate() const { return delegate_; }
    VormelianState& state() { return state_; }
    const Links& links() const { return links_; }

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;

    void setVoicemailNotifications(bool enabled);
    void recordGreeting();
    void confirmGreetingReset();
    void reloadNotificationsSection();
    void reloadGreetingSection();

    // What the recorder hands back to the screen (held weakly) once it closes.
    static std::function<void(std::optional<Bytes>)> greetingSaver(platform::Runtime& runtime, VormelianState& state, Links links,
                                                                   std::weak_ptr<SettingsVoicemailViewController> screen);

private:
    void reloadSection(std::size_t section);

    platform::Runtime& runtime_;
    VormelianState& state_;
    Links links_;
    std::shared_ptr<platform::ui::TableView> tableView_;
    std::shared_ptr<SettingsVoicemailTableDelegate> delegate_;
    std::vector<platform::ObserverToken> observers_;
};

}  // namespace qv
