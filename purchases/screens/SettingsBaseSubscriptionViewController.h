#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/cells/LinkableTextView.h"
#include "foundation/styles/QVRNButtonStyle.h"
#include "foundation/styles/QVRNFontStyle.h"
#include "foundation/views/DetailViewController.h"
#include "platform/NotificationCenter.h"
#include "platform/Runtime.h"
#include "platform/ui/AttributedString.h"
#include "platform/ui/TableView.h"
#include "purchases/PurchaseHelper.h"
#include "purchases/screens/SettingsSubscriptionCell.h"

namespace qv {

class VCPresentationManager;
class XmppVCardInfo;

// `text` in the font of `baseStyle` (no colour) with the first occurrence of `substring` in the
// font of `highlightStyle`; none when `substring` is not in `text`.
std::optional<ui::AttributedString> highlightedAttributedString(const std::string& substring, const std::string& text,
                                                                QVRNFontStyle baseStyle, QVRNFontStyle highlightStyle);

// The renewal terms under a subscription screen: how to manage the subscription, then where the
// legal pages are, and `addition` (with its two line feeds) when given. "Account Settings" and
// "Privacy Policy & Terms of Use" become links running the two handlers; links set before are
// dropped.
void fillLegalFooter(LinkableTextView& textView, const std::optional<std::string>& addition, std::function<void()> accountSettings,
                     std::function<void()> policies);

// What the subscription screens share: the first item of one purchase group of the price list
// in a store row, buying it (or managing it once held) through the purchase coordinator, the
// renewal terms in the footer, and a redraw whenever the service reports a purchase or a new
// profile. Subclasses give the group, the row and the footer. Answers hold the screen weakly.
// Main queue only.
class SettingsBaseSubscriptionViewController : public DetailViewController,
                                               public ui::TableViewDataSource,
                                               public ui::TableViewDelegate {
public:
    static constexpr const char* kSubscriptionsCellIdentifier = "SubscriptionsCell";
    static constexpr const char* kNewPurchaseNotification = "new-purc-notif";
    static constexpr const char* kVCardUpdatedNotification = "vcard updated";
    static constexpr const char* kChangeToHiddenNotification = "ChangeToHidden";
    static constexpr const char* kChangeToNormalNotification = "ChangeToNormal";

    // What the screens need of the app around them.
    struct Links {
        std::function<bool()> isLogged{};
        // Reports every change of the session's logged state until the returned token goes.
        std::function<std::shared_ptr<void>(std::function<void(bool logged)>)> observeLogged{};
        // The purchase coordinator: a group's items (an empty list on failure), payments allowed
        // (may alert), a purchase, the service's re-check of items, and the restore status the
        // re-check left on an item.
        std::function<void(const std::string& group, PurchaseHelper::ItemsCompletion)> itemsInGroup{};
        std::function<bool()> canMakePayments{};
        std::function<void(const IAPItem&, PurchaseCompletion)> purchaseItem{};
        std::function<void(const std::vector<std::string>& productIdentifiers, std::function<void(bool)>)> checkForPurchaseItems{};
        std::function<IAPRestorationStatus(const std::string& productIdentifier)> restorationStatus{};
        // The subscription management page (no item), and the purchase-error dialog with the
        // service's message (none: its own text).
        std::function<void()> manageSubscriptions{};
        std::function<void(const std::optional<std::string>& message)> showContactSupport{};
        // Marks the paid subscription active in the preferences.
        std::function<void()> setPaidSubActive{};
        // Restarts the session behind the progress overlay and calls back once logged in again.
        std::function<void(std::function<void()>)> restartAndShowHUDTillLogged{};
        std::function<void(const std::string& event)> analyticsEvent{};
        std::function<void(const std::string& event, const platform::Value::Map& info)> analyticsEventWithInfo{};
        std::function<void()> changeDetailToTermsOfUse{};
        std::function<void()> showCountriesList{};
        std::function<std::shared_ptr<const XmppVCardInfo>()> profile{};
        // The configuration's purchase groups.
        PurchaseGroups groups{};
        std::weak_ptr<VCPresentationManager> presentation{};
        // The paid-plan screen: the start-up permission requests the registration offer holds
        // back (read, set, start), and the subscription management page.
        std::function<bool()> postponePermissionsRequest{};
        std::function<void(bool)> setPostponePermissionsRequest{};
        std::function<void()> requestStartupPermissions{};
        std::function<void()> openManageSubscriptionsPage{};
    };

    SettingsBaseSubscriptionViewController(platform::Runtime& runtime, Links links);
    ~SettingsBaseSubscriptionViewController() override;

    const std::shared_ptr<ui::TableView>& tableView() const { return tableView_; }
    void setTableView(std::shared_ptr<ui::TableView> table) { tableView_ = std::move(table); }
    virtual std::string groupID() const = 0;
    const std::vector<IAPItem>& items() const { return items_; }
    void setItems(std::vector<IAPItem> items) { items_ = std::move(items); }
    // Called just before a purchase starts.
    virtual void willPurchase(const IAPItem& /*item*/) {}
    // Reloads the table while the screen is on screen.
    virtual void updateView();
    virtual void purchase(const IAPItem& item);
    virtual void loadItems(std::function<void()> then = nullptr);
    virtual std::shared_ptr<ui::View> footerView() { return nullptr; }
    virtual std::shared_ptr<ui::TableViewCell> subscriptionCell(ui::IndexPath indexPath);

    // The store row's button: buys the first item (a held one is managed by the coordinator).
    void purchaseTapped(ui::View* sender);

    void viewDidLoad() override;

    std::size_t numberOfRows(ui::TableView&, std::size_t) override { return 1; }
    std::shared_ptr<ui::TableViewCell> cellForRow(ui::TableView& table, ui::IndexPath indexPath) override;
    std::shared_ptr<ui::View> viewForFooter(ui::TableView& table, std::size_t section) override;

protected:
    // The nib of the store row registered as "SubscriptionsCell".
    virtual std::string subscriptionCellNib() const { return "SettingsSubscriptionCell"; }
    // The store row of the two simple screens: `title`, the description made of `core` and the
    // first item's price and term, the button in `buttonStyle`, and the product's `logo` picture.
    std::shared_ptr<ui::TableViewCell> simpleSubscriptionCell(ui::IndexPath indexPath, const std::string& title, const std::string& core,
                                                              QVRNButtonStyle buttonStyle, const std::string& logo);
    // Points the store row's button at `purchaseTapped`.
    void wireSubscribeButton(ui::Button& button);
    // The screen as a weak reference of its own type.
    template <typename T>
    std::weak_ptr<T> weakSelf() {
        return std::static_pointer_cast<T>(shared_from_this());
    }
    bool onScreen();
    void reloadOnScreen();
    void recheck(const IAPItem& item, bool afterSuccess, std::optional<std::string> serviceMessage);
    std::shared_ptr<VCPresentationManager> presentation() const { return links_.presentation.lock(); }

    platform::Runtime& runtime_;
    Links links_;

private:
    std::shared_ptr<ui::TableView> tableView_;
    std::vector<IAPItem> items_;
    std::vector<platform::ObserverToken> observers_;
    std::shared_ptr<void> loggedObservation_;
};

// Ad removal: the first item of the ad-removal group.
class SettingsNoAdsViewController : public SettingsBaseSubscriptionViewController {
public:
    static constexpr const char* kStoryboardIdentifier = "SettingsNoAdsViewController";
    using SettingsBaseSubscriptionViewController::SettingsBaseSubscriptionViewController;

    const std::shared_ptr<SettingsPurchaseDescriptionFooter>& footer() const { return footer_; }
    std::string groupID() const override { return links_.groups.noAds; }
    std::shared_ptr<ui::View> footerView() override;
    std::shared_ptr<ui::TableViewCell> subscriptionCell(ui::IndexPath indexPath) override;
    void viewDidLoad() override;

private:
    std::shared_ptr<SettingsPurchaseDescriptionFooter> footer_;
};

// Unlimited international calls: the first item of its group, and the countries it covers.
class SettingsUnlimitedCallsViewController : public SettingsBaseSubscriptionViewController {
public:
    static constexpr const char* kStoryboardIdentifier = "SettingsUnlimitedCallsViewController";
    using SettingsBaseSubscriptionViewController::SettingsBaseSubscriptionViewController;

    const std::shared_ptr<SettingsCallsCountriesListFooter>& footer() const { return footer_; }
    std::string groupID() const override { return links_.groups.unlimitedCalls; }
    std::shared_ptr<ui::View> footerView() override;
    std::shared_ptr<ui::TableViewCell> subscriptionCell(ui::IndexPath indexPath) override;
    void showCountriesListButtonClickedWithSender(ui::View* sender);
    void viewDidLoad() override;

private:
    std::shared_ptr<SettingsCallsCountriesListFooter> footer_;
};

// A purchase-description footer with its text view laid out.
std::shared_ptr<SettingsPurchaseDescriptionFooter> makePurchaseDescriptionFooter();

}  // namespace qv
