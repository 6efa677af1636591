#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "account/XmppRegistrationStanzaHandler.h"
#include "foundation/AlertPresenting.h"
#include "foundation/views/DetailViewController.h"
#include "foundation/views/ModalSpinnerViewController.h"
#include "platform/Runtime.h"
#include "platform/ui/TableView.h"
#include "purchases/PurchaseHelper.h"
#include "purchases/screens/SettingsSubscriptionCell.h"
#include "session/XmppVCardInfo.h"

namespace qv {

// The settings screen that gives up the user's number for a new one: one row offering the burn,
// free (the profile shows a free burn or a burn balance) or bought from the burn group of the
// price list; a confirmation naming the number; a free burn may first show an interstitial ad.
// The burn itself is "revoke-number"; its spinner stays until a profile without a number arrives.
// Answers hold the screen weakly. Main queue only.
class SettingsBurnNumberViewController : public DetailViewController,
                                         public ui::TableViewDataSource,
                                         public ui::TableViewDelegate {
public:
    static constexpr const char* kBurnCellIdentifier = "BurnCell";
    static constexpr const char* kPlaceholderNumber = "(XXX) XXX-XXXX";
    static constexpr platform::Clock::Duration kRetryDelay = std::chrono::milliseconds(200);

    // What the screen needs of the app around it.
    struct Links {
        std::function<bool()> isLogged{};
        std::function<void()> showConnectingAlert{};
        // The confirmation alert (the presentation queue's).
        std::shared_ptr<AlertPresenter> alerts{};
        // The presentation queue the burn's spinner goes up and down through; none: no spinner.
        std::weak_ptr<ModalPresentationQueue> presentation{};
        // An alert without a title; `dismissed` may be empty.
        std::function<void(const std::string& message, std::function<void()> dismissed)> showMessage{};
        // The purchase coordinator, as the credits screen has it.
        std::function<std::string()> burnGroupID{};
        std::function<void(const std::string& group, PurchaseHelper::ItemsCompletion)> itemsInGroup{};
        std::function<bool()> canMakePayments{};
        std::function<void(const IAPItem&, PurchaseCompletion)> purchaseItem{};
        std::function<bool()> hasPendingConsumablePurchases{};
        std::function<void(PurchaseCompletion)> retryPurchaseForConsumable{};
        std::function<void(const std::optional<std::string>& message)> showContactSupport{};
        std::function<void(std::function<void(bool retry)>)> showContactSupportWithRetry{};
        // The current profile; none before the first one.
        std::function<std::shared_ptr<const XmppVCardInfo>()> profile{};
        // The user's number as displayed; empty when unknown.
        std::function<std::string()> myPhoneNumber{};
        std::function<void()> showBurnNumberFaqPage{};
        // The flow manager's overlay until logged in, then `work`.
        std::function<void(std::function<void()> work)> showHUDTillLoggedAndExec{};
        // `AccountHelper::resetNumberWithCompletion` with the app's hub.
        std::function<void(XmppRegistrationStanzaHandler::RevokeCompletion)> resetNumber{};
        // The mark that the user gave the number up (see `NumberBurnRequest`).
        std::function<void(bool burned)> setPhoneNumberPreviouslyBurned{};
        // "BurnNumber" steps to the service's tracker, other events to the analytics SDK.
        std::function<void(const std::string& action)> trackBurnStep{};
        std::function<void(const std::string& event, const platform::Value::Map& info)> analyticsEvent{};
        // The progress overlay over the root view.
        std::function<void()> showRootProgress{};
        std::function<void()> hideRootProgress{};
        // The free burn's interstitial: whether the configuration asks for one; none when there
        // is no coordinator; whether a load is pending elsewhere; a load (its handler set, the
        // 10-second load watchdog started) and a show, each answering once.
        std::function<bool()> freeBurnerShowInterstitialAd{};
        std::function<bool()> interstitialLoadPending{};
        std::function<void(std::function<void(bool loaded)>)> loadInterstitial{};
        std::function<void(std::function<void(bool shown)>)> showInterstitial{};
    };

    SettingsBurnNumberViewController(platform::Runtime& runtime, Links links);
    ~SettingsBurnNumberViewController() override;

    // The settings screen logs these before opening this one ("BurnNumber" to the tracker).
    static void logGetNewNumber(const std::function<void(const std::string&)>& trackBurnStep);
    static void logBurnButtonClicked(const std::function<void(const std::string&)>& trackBurnStep);

    const std::vector<IAPItem>& items() const { return items_; }
    const std::shared_ptr<ui::TableView>& tableView() const { return tableView_; }
    const std::shared_ptr<ModalSpinnerViewController>& waitingVC() const { return waitingVC_; }
    bool forbidIntercationWithActionButtons() const { return forbid_; }

    void purchaseButtonTapped();
    void freeBurnButtonTouched();

    void viewDidLoad() override;

    std::size_t numberOfSections(ui::TableView&) override { return 1; }
    std::size_t numberOfRows(ui::TableView&, std::size_t) override { return 1; }
    std::shared_ptr<ui::TableViewCell> cellForRow(ui::TableView& table, ui::IndexPath indexPath) override;
    std::shared_ptr<ui::View> viewForHeader(ui::TableView& table, std::size_t section) override;
    std::shared_ptr<ui::View> viewForFooter(ui::TableView& table, std::size_t section) override;

private:
    bool isFreeForm() const;
    void loadItems();
    void confirm(bool paid);
    void paidBurn();
    void freeBurn();
    void retryPendingPurchase();
    void burnRequest();
    std::shared_ptr<SettingsBurnNumberViewController> lockSelf() {
        return std::static_pointer_cast<SettingsBurnNumberViewController>(shared_from_this());
    }

    platform::Runtime& runtime_;
    Links links_;
    std::shared_ptr<ui::TableView> tableView_;
    std::shared_ptr<SettingsPurchaseDescriptionFooter> header_;
    std::shared_ptr<SettingsPurchaseDescriptionFooter> footer_;
    std::vector<IAPItem> items_;
    std::shared_ptr<ModalSpinnerViewController> waitingVC_;
    bool forbid_ = false;
    std::vector<platform::ObserverToken> observers_;
};

}  // namespace qv
