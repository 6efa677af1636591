#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/ui/Label.h"
#include "purchases/screens/SettingsBaseSubscriptionViewController.h"

namespace qv {

// The paid plan's store row: the subscription row with a subtitle over the features.
class SettingsQvrnPlusSubscriptionCell : public SettingsSubscriptionCell {
public:
    using SettingsSubscriptionCell::SettingsSubscriptionCell;
    std::shared_ptr<ui::Label> descriptionSubtitleLabel;

    void awakeFromNib() override;
};

// What the screens read of the paid plan in the profile: its entry (the first of its group) and
// whether it is held (the entry exists and can no longer be bought).
struct VormelianPlusState {
    bool hasEntry = false;
    bool held = false;

    static VormelianPlusState of(const XmppVCardInfo* profile, const std::string& group);
};

// The paid plan: its store row changing with the plan's state, the way to call forwarding once
// the plan is held, the learn-more page, and the renewal terms. Opened from the registration
// offer, it releases the start-up permission requests the offer held back when it goes. A buy
// button tapped on the learn-more page starts the purchase once this screen is back on top.
// Main queue only.
class SettingsVormelianPlusViewController : public SettingsBaseSubscriptionViewController {
public:
    static constexpr const char* kStoryboardIdentifier = "SettingsVormelianPlusViewController";
    static constexpr const char* kLearnMoreSegue = "seg_LearnMore";
    static constexpr const char* kCallForwardingSegue = "seg_CallForwarding";
    static constexpr const char* kCallForwardingIdentifier = "SettingsCallForwardingViewController";
    static constexpr const char* kLabelOnlyCellIdentifier = "LabelOnlyCell";
    static constexpr const char* kLearnMoreBuyNotification = "Learn more buy button tapped";

    using SettingsBaseSubscriptionViewController::SettingsBaseSubscriptionViewController;
    ~SettingsVormelianPlusViewController() override;

    const std::shared_ptr<SettingsPurchaseDescriptionFooter>& footer() const { return footer_; }
    bool purchaseRequested() const { return purchaseRequested_; }

    std::string groupID() const override { return links_.groups.vormelianPlus; }
    void willPurchase(const IAPItem& item) override;
    std::shared_ptr<ui::View> footerView() override;
    std::shared_ptr<ui::TableViewCell> subscriptionCell(ui::IndexPath indexPath) override;

    void viewDidLoad() override;
    void viewDidAppear(bool animated) override;
    void prepareForSegue(const std::string& identifier, const std::shared_ptr<ui::ViewController>& destination) override;

    std::size_t numberOfSections(ui::TableView&) override { return planActive() ? 3 : 2; }
    std::shared_ptr<ui::TableViewCell> cellForRow(ui::TableView& table, ui::IndexPath indexPath) override;
    std::shared_ptr<ui::View> viewForFooter(ui::TableView& table, std::size_t section) override;
    void didSelectRow(ui::TableView& table, ui::IndexPath indexPath) override;

protected:
    std::string subscriptionCellNib() const override { return "SettingsQvrnPlusSubscriptionCell"; }

private:
    VormelianPlusState planState() const;
    bool planActive() const { return planState().held; }
    std::shared_ptr<ui::TableViewCell> labelCell(ui::IndexPath indexPath, const std::string& title);
    // The first item's price directly followed by its term; none when either is empty.
    std::optional<std::string> priceAndTerm() const;
    bool visibleInNavigation() const;
    void startRequestedPurchase();

    std::shared_ptr<SettingsPurchaseDescriptionFooter> footer_;
    bool purchaseRequested_ = false;
    platform::ObserverToken learnMoreObserver_;
};

// Registers the paid plan's store row ("SettingsQvrnPlusSubscriptionCell") in `bundle`, once.
void installVormelianPlusNibs(ui::Bundle& bundle);

}  // namespace qv
