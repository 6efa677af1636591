#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/views/DetailViewController.h"
#include "history/Voicemail.h"
#include "history/screens/VoicemailsTableDelegate.h"
#include "foundation/views/Navigation.h"
#include "platform/NotificationCenter.h"
#include "platform/Runtime.h"
#include "platform/ui/Controls.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/TableView.h"

namespace qv {

// The placeholder of an empty or failed list: an icon above a centred text. Made in code only.
class NoResultsView : public platform::ui::View {
public:
    static std::shared_ptr<NoResultsView> make(platform::ui::ColorRef color, const std::string& text, platform::ui::PictureRef image);
    std::shared_ptr<platform::ui::Label> label;
    std::shared_ptr<platform::ui::ImageView> icon;
    std::shared_ptr<platform::ui::View> wrapView;
};

// The placeholder of a list being loaded: a spinning indicator above a centred text.
class LoadingResultsView : public platform::ui::View {
public:
    static std::shared_ptr<LoadingResultsView> make(platform::ui::ColorRef color, const std::string& text);
    std::shared_ptr<platform::ui::Label> label;
    std::shared_ptr<platform::ui::ActivityIndicator> activityIndicator;
    std::shared_ptr<platform::ui::View> wrapView;
};

// The voicemail list screen: the user's voicemails in the service's order, all or only one
// caller's. It asks for the full list ("vm-get-list") once the session is logged in, shows a
// loading, empty or error placeholder behind the table, asks again when a new voicemail is
// announced, and can open one voicemail expanded 0.3 s after the list arrives. The rows and their
// actions belong to `VoicemailsTableDelegate`. Main queue only; its observations end with it.
class VoicemailsViewController : public DetailViewController {
public:
    static constexpr const char* kContactsUpdatedNotification = "ContactsUpdated";
    static constexpr double kLoginTimeout = 20;
    static constexpr double kLoginCheckInterval = 1;

    enum class LoginWait { logged, timedOut, noNetwork };

    struct Links {
        VoicemailsTableDelegate::Links table;
        // The flow manager's wait for the login (time-out and check interval in seconds).
        std::function<void(double timeout, double interval, std::function<void(LoginWait)>)> waitTillLogged{};
        // The display form of a caller's number.
        std::function<std::string(const std::string&)> formatNumber{};
        // Where a tap on a caller's title goes (the contact's details).
        std::weak_ptr<Navigation> navigation{};
    };

    // The flow manager's route to the list: the list shown now takes the caller filter and the
    // voicemail to open and loads again; without one, `make` gives a new list (the storyboard's
    // "Voicemails") with both set, which `show` puts in the detail column. Gives the list.
    static constexpr const char* kStoryboardIdentifier = "Voicemails";
    static std::shared_ptr<VoicemailsViewController> showVoicemails(
        const std::shared_ptr<VoicemailsViewController>& shown, const std::function<std::shared_ptr<VoicemailsViewController>()>& make,
        const std::function<void(const std::shared_ptr<VoicemailsViewController>&)>& show, std::optional<std::string> endpointStringFilter,
        std::optional<std::string> activeVoicemailId);

    VoicemailsViewController(platform::Runtime& runtime, Links links);
    ~VoicemailsViewController() override;

    std::optional<std::string> endpointStringFilter;
    std::optional<std::string> activeVoicemailId;

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;

    void reloadVoicemails();
    // The caller's title view (photo, name, number) with a filter; "Voicemails" without.
    void updateTitle();
    void handleVoicemailList(const platform::Notification& note);
    void showNoResults(const std::string& text, platform::ui::PictureRef image);
    void showLoading(const std::string& text);
    void expandVoicemail(const std::string& messageID);
    static std::vector<Voicemail> filterVoicemails(const std::vector<Voicemail>& voicemails, const std::string& from);
    void setEditing(bool editing, bool animated);

    const std::shared_ptr<platform::ui::TableView>& tableView() const { return tableView_; }
    const std::shared_ptr<VoicemailsTableDelegate>& tableDelegate() const { return tableDelegate_; }
    const std::shared_ptr<platform::ui::View>& backgroundView() const { return backgroundView_; }
    const std::shared_ptr<platform::ui::BarButtonItem>& editButton() const { return editButton_; }

private:
    std::weak_ptr<VoicemailsViewController> weakSelf();
    void setBackgroundView(std::shared_ptr<platform::ui::View> view);

    platform::Runtime& runtime_;
    Links links_;
    std::shared_ptr<platform::ui::TableView> tableView_;
    std::shared_ptr<VoicemailsTableDelegate> tableDelegate_;
    std::shared_ptr<platform::ui::View> backgroundView_;
    std::shared_ptr<platform::ui::BarButtonItem> editButton_;
    bool editing_ = false;
    std::vector<platform::ObserverToken> observer_;
};

}  // namespace qv
