#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "foundation/views/DetailViewController.h"
#include "platform/NotificationCenter.h"
#include "platform/Runtime.h"
#include "platform/ui/Controls.h"
#include "platform/ui/TableView.h"
#include "session/XmppBlockCallForwardingHandler.h"
#include "session/XmppVCardInfo.h"

namespace qv {

class VCPresentationManager;

// Where incoming calls go: one switch forwards them to voicemail, one to a number (a paid-plan
// feature; without the plan its switch opens the plan screen). Every change is confirmed, sent
// to the service behind the overlay, and counted as done only when the profile that follows
// shows it (10 s at most); the switches always show the profile. Main queue only.
class SettingsCallForwardingViewController : public DetailViewController,
                                             public ui::TableViewDataSource,
                                             public ui::TableViewDelegate {
public:
    static constexpr const char* kStoryboardIdentifier = "SettingsCallForwardingViewController";
    static constexpr const char* kForwardToNumberSegue = "seg_forwardToNumber";
    static constexpr const char* kPlanIdentifier = "SettingsVormelianPlusViewController";
    static constexpr const char* kVCardUpdatedNotification = "vcard updated";
    static constexpr double kProfileWait = 10;

    struct Links {
        std::function<std::shared_ptr<const XmppVCardInfo>()> profile{};
        // Whether the profile shows the paid plan active.
        std::function<bool()> isPlanActive{};
        std::function<void(const CallForwardingWrapper&, XmppBlockCallForwardingHandler::Completion)> setCallForwarding{};
        // The overlay on the root view, and its wait for the next profile (told whether it timed out).
        std::function<void()> showHUD{};
        std::function<void()> hideHUD{};
        std::function<void(double timeout, std::function<void(bool timedOut)>)> hideHUDAfterVCardUpdated{};
        // The flow manager's paid-plan screen.
        std::function<void()> changeDetailToVormelianPlus{};
        // A number in display form.
        std::function<std::string(const std::string&)> formatNumber{};
        std::weak_ptr<VCPresentationManager> presentation{};
    };

    SettingsCallForwardingViewController(platform::Runtime& runtime, Links links);
    ~SettingsCallForwardingViewController() override;

    const std::shared_ptr<ui::TableView>& tableView() const { return tableView_; }

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void updateTable();
    void showForwardToVoicemailAlert(std::function<void(bool confirmed)> completion);
    void showForwardToPhoneNumberAlert(std::function<void(bool confirmed)> completion);
    void updateCallFowardingWithState(int64_t destination);
    void processChangeForwardingSettingsWithResult(const std::optional<CallForwardingWrapper>& result);
    void showFailureAlertForResult(const std::optional<CallForwardingWrapper>& result);
    void onVoicemailSwitchValueChanged(ui::Switch& sender);
    void onPhoneSwitchValueChanged(ui::Switch& sender);
    void changeDetailToVormelianPlus();

    std::size_t numberOfSections(ui::TableView&) override { return 2; }
    std::size_t numberOfRows(ui::TableView&, std::size_t) override { return 1; }
    std::shared_ptr<ui::TableViewCell> cellForRow(ui::TableView& table, ui::IndexPath indexPath) override;
    std::shared_ptr<ui::View> viewForFooter(ui::TableView& table, std::size_t section) override;
    void didSelectRow(ui::TableView& table, ui::IndexPath indexPath) override;

private:
    int64_t destination() const;
    std::string forwardingNumber() const;
    void showChangeAlert(const std::string& title, const std::string& message, const std::string& action,
                         std::function<void(bool)> completion);

    platform::Runtime& runtime_;
    Links links_;
    std::shared_ptr<ui::TableView> tableView_;
    platform::ObserverToken vcardObserver_;
};

}  // namespace qv
