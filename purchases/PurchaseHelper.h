#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/AppStore.h"
#include "platform/Clock.h"
#include "platform/NotificationCenter.h"
#include "platform/OperationQueue.h"
#include "platform/Runtime.h"
#include "purchases/IAPItem.h"

namespace qv {

class PYXPurchaseStanzaHandler;
class ZRStanza;

// The purchase groups of the service configuration; credits and burns are the consumables.
struct PurchaseGroups {
    std::string credits = "credits";
    std::string burn = "burn";
    std::string noAds = "call-subs-r";
    std::string unlimitedCalls = "calls-intl";
    std::string vormelianPlus = "calls-plus";
};

// 3 (pending) is the outcome of a purchase that waits for someone's approval: nothing was
// bought yet, and the store delivers the transaction again once it is decided.
enum class IAPPurchaseResult { succeeded = 0, failed = 1, cancelled = 2, pending = 3 };

enum class IAPPurchaseError : int {
    none = 0,
    notAuthorized = 1,
    restoreFailed = 2,
    priceList = 3,
    purchasabilityAck = 4,
    alreadyPurchased = 5,
    purchasabilityCommunication = 6,
    purchasabilityStatus = 7,
    pendingTransaction = 8,
    noItem = 9,
    notPurchasable = 10,
    timeout = 11,
    startFailed = 12,
    paymentFailed = 13,
    transactionFailed = 14,
    transactionRestored = 15,
    notConnected = 16,
    unknownTransaction = 17,
    restoreUnderway = 18,
    submissionResult = 19,
    submission = 20,
    nullStanza = 21,
    noCompletion = 22,
    userCancelled = 23,
    simulator = 24,
};

// The error's message, as completions receive it.
std::string messageForError(IAPPurchaseError error);

enum class IAPCheckStatus { error = 0, stop = 1, ok = 2, ack = 3, alreadyPurchased = 4, restore = 5, transfer = 6, other = 7 };
IAPCheckStatus checkStatusFromString(const std::string& word);
IAPRestorationStatus restorationStatusFromString(const std::string& word);

// The result, the error's message and the service's own words.
using PurchaseCompletion =
    std::function<void(IAPPurchaseResult, std::optional<std::string> error, std::optional<std::string> serviceMessage)>;

// The one owner of what the store does for the app: loads the service's price list and joins
// it with the store's products, runs one purchase at a time up to the service's verdict,
// observes the payment queue for the life of the process, submits purchased transactions with
// the receipt and finishes them only once the service has taken them, checks which
// subscriptions the service would restore, and resubmits unconfirmed consumables.
// Posts "iap.didstart.notification", "iap.didend.notification" and "new-purc-notif". Main queue.
class PurchaseHelper : public platform::StoreTransactionObserver, public std::enable_shared_from_this<PurchaseHelper> {
public:
    static constexpr const char* kDidStartNotification = "iap.didstart.notification";
    static constexpr const char* kDidEndNotification = "iap.didend.notification";
    static constexpr const char* kNewPurchaseNotification = "new-purc-notif";
    static constexpr platform::Clock::Duration kWaitingTimeout = std::chrono::seconds(3600);
    static constexpr platform::Clock::Duration kLoginWait = std::chrono::seconds(15);

    struct Parts {
        platform::Runtime& runtime;
        platform::AppStore& store;
        // The configuration's groups, read when needed.
        std::function<PurchaseGroups()> groups;
        // The main world's purchase handler; none before the world exists.
        std::function<std::shared_ptr<PYXPurchaseStanzaHandler>()> handler;
        // Runs the one-at-a-time steps (restore checks).
        platform::OperationQueue& operations;
        // Whether the profile's main number is active (no profile: false).
        std::function<bool()> isMainActive{};
        // Waits up to the time-out for the session login, with or without the progress
        // overlay; tells whether it is logged in. Empty: answers at once whether logged in.
        std::function<void(platform::Clock::Duration, bool showHUD, std::function<void(bool)>)> waitTillLogged{};
        // An analytics event with its details, and an action event for the service's tracker.
        std::function<void(const std::string&, const platform::Value::Map&)> analyticsEvent{};
        std::function<void(const std::string& subCategory, const std::string& action)> trackerAction{};
        // The manage-subscription alert for an item already bought, and the alert about
        // disabled payments.
        std::function<void(const IAPItem&)> manageSubscription{};
        std::function<void()> showPaymentsDisabled{};
        std::string currentLocale = "en_US";
    };

    static std::shared_ptr<PurchaseHelper> make(Parts parts);
    explicit PurchaseHelper(Parts parts);
    PurchaseHelper(const PurchaseHelper&) = delete;
    PurchaseHelper& operator=(const PurchaseHelper&) = delete;

    void loadAvailableProductsWithCompletion(PurchaseCompletion completion);
    std::optional<std::vector<IAPItem>> products() const;
    std::vector<IAPItem> itemsInGroup(const std::optional<std::string>& group) const;
    // The group's items (all items without a group) once the list is loaded, one load at a time
    // on the operation queue: (items, service message, error text); an empty list on failure.
    using ItemsCompletion = std::function<void(std::vector<IAPItem>, std::optional<std::string> serviceMessage,
                                               std::optional<std::string> error)>;
    void itemsInGroupWithCompletion(const std::optional<std::string>& group, ItemsCompletion completion);
    bool isGroupPurchasable(const std::string& group) const;
    bool itemsInGroupAreConsumable(const std::string& group) const;
    const IAPItem* availableItemForProductID(const std::string& productIdentifier) const;
    std::set<std::string> allProductIDsInAppStore() const;

    void purchaseItem(const std::optional<IAPItem>& item, PurchaseCompletion completion);
    void checkForPurchaseItems(const std::vector<std::string>& productIdentifiers, std::function<void(bool)> completion);
    bool hasPendingConsumablePurchases() const { return consumableTransactionsInPaymentQueue().has_value(); }
    std::optional<std::vector<platform::StoreTransaction>> consumableTransactionsInPaymentQueue() const;
    void retryPurchaseForConsumableWithCompletionBlock(PurchaseCompletion completion);

    // True when payments are allowed; otherwise the alert, at most once an hour.
    bool canMakePayments();
    void requestCredits() const;
    // The store receipt's bytes; none when the file is missing or empty.
    std::optional<Bytes> receiptData() const;

    void paymentQueueUpdatedTransactions(const std::vector<platform::StoreTransaction>& transactions) override;

    bool productsListIsFresh() const { return productsListIsFresh_; }
    bool isPurchaseInProgress() const { return purchaseCompletion_.has_value(); }
    const std::vector<IAPItem>& availableProducts() const { return availableProducts_; }

    // The short product name of the tracker's events: the last two dot-separated parts.
    static std::string shortNameFromProductID(const std::string& productIdentifier);

private:
    struct PendingPurchase {
        std::string productID;
        PurchaseCompletion completion;
    };

    void start();
    // The main world's purchase handler, told where the receipt is; none before the world exists.
    std::shared_ptr<PYXPurchaseStanzaHandler> purchaseHandler();
    void requestSKProductsWithCompletionBlock(std::function<void()> block);
    void completeSKRequest();
    IAPPurchaseError purchasingCheckForItem(const std::optional<IAPItem>& item);
    void purchaseSubscription(const IAPItem& item);
    void checkForFraudForPurchasingItem(const IAPItem& item,
                                        std::function<void(bool, IAPPurchaseError, std::shared_ptr<ZRStanza>)> completion);
    void startPurchaseOfItem(const IAPItem& item);
    void showWaitingViewController();
    void submitTransactions(const std::vector<platform::StoreTransaction>& transactions);
    void processTransactionSubmission(const platform::StoreTransaction& transaction, const std::shared_ptr<ZRStanza>& entry);
    void trackEventName(const std::string& name, const std::vector<platform::StoreTransaction>& transactions) const;
    bool isConsumableProduct(const std::string& productIdentifier) const;
    PurchaseGroups groups() const { return parts_.groups ? parts_.groups() : PurchaseGroups{}; }

    void completePurchaseForError(IAPPurchaseError error);
    void completePurchaseForError(IAPPurchaseError error, const std::string& productID,
                                  const std::shared_ptr<ZRStanza>& stanza = nullptr);
    void completePurchaseForError(IAPPurchaseError error, const std::shared_ptr<ZRStanza>& stanza,
                                  const PurchaseCompletion& block, IAPPurchaseResult result = IAPPurchaseResult::failed);
    void completePurchasePending(const std::string& productID);

    Parts parts_;
    bool productsListIsFresh_ = false;
    std::vector<std::function<void()>> afterProductRequestCompletions_;
    std::vector<IAPItem> availableProducts_;
    std::optional<PendingPurchase> purchaseCompletion_;
    platform::TimerHandle waitingTimer_;
    std::optional<platform::Clock::TimePoint> paymentsDisabledShownAt_;
    std::vector<platform::ObserverToken> observers_;
};

}  // namespace qv
