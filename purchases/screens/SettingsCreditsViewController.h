#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/views/DetailViewController.h"
#include "platform/NotificationCenter.h"
#include "platform/Runtime.h"
#include "platform/ui/Bundle.h"
#include "platform/ui/Constraint.h"
#include "platform/ui/Controls.h"
#include "platform/ui/TableView.h"
#include "purchases/PurchaseHelper.h"
#include "purchases/screens/SettingsSubscriptionCell.h"
#include "session/CreditsBalance.h"

namespace qv {

class VCPresentationManager;

// The store row of the credits screen: the pack for sale, and the paid balance under it (a
// spinner while it is unknown). Setting `credits` refreshes the row.
class SettingsBuyCreditsCell : public SettingsSubscriptionCell {
public:
    using SettingsSubscriptionCell::SettingsSubscriptionCell;
    std::shared_ptr<ui::Label> creditsLabel;
    std::shared_ptr<ui::ActivityIndicator> activityIndicator;
    // Collapses the balance line while no balance is known.
    ui::ConstraintRef buttonHeightConstraint;

    const std::optional<CreditsBalance>& credits() const { return credits_; }
    void setCredits(std::optional<CreditsBalance> credits);

    void awakeFromNib() override;
    void prepareForReuse() override;

private:
    void refresh();

    std::optional<CreditsBalance> credits_;
};

// A row with the paid credits, or a spinner while they are unknown.
class SettingsCreditBalanceTableViewCell : public ui::TableViewCell {
public:
    using TableViewCell::TableViewCell;
    std::weak_ptr<ui::Label> labelPaidCredits;
    std::weak_ptr<ui::Label> labelPaidCreditsValue;
    std::weak_ptr<ui::ActivityIndicator> activityIndicator;

    const std::optional<CreditsBalance>& creditsBalance() const { return creditsBalance_; }
    void setCreditsBalance(std::optional<CreditsBalance> balance);
    void updateActivityIndicator();
    void awakeFromNib() override;

private:
    std::optional<CreditsBalance> creditsBalance_;
};

// A row whose owner sets the balance text.
class SettingsBalanceTableViewCell : public ui::TableViewCell {
public:
    using TableViewCell::TableViewCell;
    std::weak_ptr<ui::Label> balanceLabel;
};

// The credits screen: the user's paid credits, the credits pack of the price list with its buy
// button, the purchase terms with a link to the terms of use, and the calling rates. A credits
// purchase the service has not confirmed yet is resubmitted until it is, or the user gives up.
// Follows "new_crdts_blnc" while it lives. Answers hold the screen weakly. Main queue only.
class SettingsCreditsViewController : public DetailViewController,
                                      public ui::TableViewDataSource,
                                      public ui::TableViewDelegate {
public:
    static constexpr const char* kBuyCellIdentifier = "BuyCreditsCell";
    static constexpr const char* kNewCreditsBalanceNotification = "new_crdts_blnc";
    static constexpr const char* kNewCreditsBalanceKey = "new_crdts_blnc_key";
    static constexpr platform::Clock::Duration kRetryDelay = std::chrono::milliseconds(200);

    // What the screen needs of the app around it.
    struct Links {
        // The "Settings" storyboard's bundle (the calling rates screen is made from it).
        const ui::Bundle* bundle = &ui::Bundle::main();
        std::function<bool()> isLogged{};
        // The purchase coordinator: the balance request, a group's items (an empty list on
        // failure), payments allowed (may alert), a purchase, the consumables still waiting in
        // the store's queue, and their resubmission.
        std::function<void()> requestCredits{};
        std::function<void(const std::string& group, PurchaseHelper::ItemsCompletion)> itemsInGroup{};
        std::function<bool()> canMakePayments{};
        std::function<void(const IAPItem&, PurchaseCompletion)> purchaseItem{};
        std::function<bool()> hasPendingConsumablePurchases{};
        std::function<void(PurchaseCompletion)> retryPurchaseForConsumable{};
        // The contact-support dialog with the service's message (none: its own text), and its
        // form with a Retry button (true when Retry was chosen).
        std::function<void(const std::optional<std::string>& message)> showContactSupport{};
        std::function<void(std::function<void(bool retry)>)> showContactSupportWithRetry{};
        std::function<void(const std::string& event)> analyticsEvent{};
        std::function<void()> changeDetailToTermsOfUse{};
        std::weak_ptr<VCPresentationManager> presentation{};
        // The configuration's credits group; none gives an empty group id.
        std::function<std::optional<std::string>()> creditsGroupID{};
    };

    SettingsCreditsViewController(platform::Runtime& runtime, Links links);
    ~SettingsCreditsViewController() override;

    const std::optional<CreditsBalance>& creditsBalance() const { return creditsBalance_; }
    // Does not reload by itself: the opener sets it before the screen is shown.
    void setCreditsBalance(std::optional<CreditsBalance> balance) { creditsBalance_ = std::move(balance); }
    const std::vector<IAPItem>& purchaseItems() const { return purchaseItems_; }
    const std::shared_ptr<ui::TableView>& tableView() const { return tableView_; }
    const std::shared_ptr<SettingsCallsCountriesListFooter>& footer() const { return footer_; }

    void onBuyCreditsWithSender(ui::View* sender);
    void onShowCallingRatesWithSender(ui::View* sender);

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;

    std::size_t numberOfSections(ui::TableView&) override { return 1; }
    std::size_t numberOfRows(ui::TableView&, std::size_t) override { return 1; }
    std::shared_ptr<ui::TableViewCell> cellForRow(ui::TableView& table, ui::IndexPath indexPath) override;
    std::shared_ptr<ui::View> viewForFooter(ui::TableView& table, std::size_t section) override;

private:
    void itemsLoaded(std::vector<IAPItem> items);
    void retryPurchase();
    void fillFooter();
    std::shared_ptr<VCPresentationManager> presentation() const { return links_.presentation.lock(); }

    platform::Runtime& runtime_;
    Links links_;
    std::optional<CreditsBalance> creditsBalance_;
    std::shared_ptr<ui::TableView> tableView_;
    std::shared_ptr<SettingsCallsCountriesListFooter> footer_;
    std::vector<IAPItem> purchaseItems_;
    std::vector<platform::ObserverToken> observers_;
};

// Registers the credits screen's rows ("SettingsBuyCreditsCell" and the two balance rows) and
// the store row in `bundle`, once per bundle.
void installCreditsNibs(ui::Bundle& bundle);

}  // namespace qv
