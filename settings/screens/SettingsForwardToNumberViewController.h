#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "foundation/views/DetailViewController.h"
#include "platform/NotificationCenter.h"
#include "platform/Runtime.h"
#include "platform/ui/Button.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Label.h"
#include "platform/ui/TableView.h"
#include "session/XmppBlockCallForwardingHandler.h"
#include "session/XmppVCardInfo.h"

namespace qv {

class VCPresentationManager;

// Forwarding to a number alone: one switch (on while calls go to a number) and the number in
// use. Without the paid plan an unlock panel covers the top and the rows take no touches.
// Turning the switch on is confirmed and goes on to the number entry; turning it off is sent at
// once behind the overlay and put back when the service refuses. Main queue only.
class SettingsForwardToNumberViewController : public DetailViewController,
                                              public platform::ui::TableViewDataSource,
                                              public platform::ui::TableViewDelegate {
public:
    static constexpr const char* kStoryboardIdentifier = "SettingsForwardToNumberViewController";
    static constexpr const char* kForwardToSegue = "seg_ForwardTo";
    static constexpr const char* kVCardUpdatedNotification = "vcard updated";

    struct Links {
        std::function<std::shared_ptr<const XmppVCardInfo>()> profile{};
        std::function<bool()> isPlanActive{};
        std::function<void(const CallForwardingWrapper&, XmppBlockCallForwardingHandler::Completion)> setCallForwarding{};
        std::function<void()> showHUD{};
        std::function<void()> hideHUD{};
        std::function<void()> changeDetailToVormelianPlus{};
        // A number in display form.
        std::function<std::string(const std::string&)> formatNumber{};
        std::weak_ptr<VCPresentationManager> presentation{};
    };

    SettingsForwardToNumberViewController(platform::Runtime& runtime, Links links);
    ~SettingsForwardToNumberViewController() override;

    const std::shared_ptr<platform::ui::TableView>& tableView() const { return tableView_; }
    const std::shared_ptr<platform::ui::View>& unlockPanel() const { return unlockPanel_; }
    bool vormelianPlusPurchased() const { return vormelianPlusPurchased_; }

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void updateUI();
    void showForwardToPhoneNumberAlert(std::function<void(bool confirmed)> completion);
    void resetCallFowardingState(platform::ui::Switch& sender);
    void unlockButtonTapped();
    void onSwitchValueChanged(platform::ui::Switch& sender);

    std::size_t numberOfSections(platform::ui::TableView&) override { return 2; }
    std::size_t numberOfRows(platform::ui::TableView&, std::size_t section) override;
    std::shared_ptr<platform::ui::TableViewCell> cellForRow(platform::ui::TableView& table, platform::ui::IndexPath indexPath) override;
    std::optional<double> heightForHeader(platform::ui::TableView&, std::size_t section) override;
    std::shared_ptr<platform::ui::View> viewForHeader(platform::ui::TableView&, std::size_t section) override;
    void didSelectRow(platform::ui::TableView& table, platform::ui::IndexPath indexPath) override;

private:
    int64_t destination() const;
    std::string forwardingNumber() const;
    std::shared_ptr<platform::ui::TableViewCell> switchCellForIndexPath(platform::ui::TableView& table, platform::ui::IndexPath indexPath);
    std::shared_ptr<platform::ui::TableViewCell> commonCellForIndexPath(platform::ui::TableView& table, platform::ui::IndexPath indexPath);

    platform::Runtime& runtime_;
    Links links_;
    double sectionHeaderViewHeight_ = 0;
    bool vormelianPlusPurchased_ = false;
    std::shared_ptr<platform::ui::TableView> tableView_;
    std::shared_ptr<platform::ui::View> unlockPanel_;
    std::shared_ptr<platform::ui::Label> unlockDescription_;
    std::shared_ptr<platform::ui::Button> unlockButton_;
    std::shared_ptr<platform::ui::LayoutConstraint> tableBelowPanel_;
    platform::ObserverToken vcardObserver_;
};

}  // namespace qv
