/*
 * Carries in-app purchases between the platform store and the service. A price list is read from
 * the service and completed with the store's products. A purchase parks its completion in
 * purchaseCompletion_, passes its checks and becomes a store payment; the store's transactions
 * then go to the service for verification, and the verdict decides whether they are finished.
 * Outcomes leave through the completePurchaseForError() overloads, which release the parked
 * completion. Group loads and restore checks run as steps on the operation queue. Callbacks hold
 * the helper weakly, so a late reply after its release is dropped.
 */
#include "purchases/PurchaseHelper.h"

#include <algorithm>
#include <array>

#include "foundation/MainQueueBaseOperation.h"
#include "session/PYXPurchaseStanzaHandler.h"
#include "session/ZRStanza.h"

namespace qv {
namespace {

using platform::StoreTransaction;
using platform::StoreTransactionState;

// One restore check: asks the service about one product with the receipt and hands over the
// reply (or the error IQ, or none). One at a time on the operation queue.
class IAPItemCheckOperation : public MainQueueBaseOperation {
public:
    IAPItemCheckOperation(platform::Queue& mainQueue, std::function<std::shared_ptr<PYXPurchaseStanzaHandler>()> handler,
                          std::string productId, Bytes receiptData,
                          std::function<void(const std::shared_ptr<ZRStanza>&)> completion)
        : MainQueueBaseOperation(mainQueue),
          handler_(std::move(handler)),
          productId_(std::move(productId)),
          receiptData_(std::move(receiptData)),
          completion_(std::move(completion)) {}

    // The handler is fetched when the step's turn comes, not when it was queued, so a check uses
    // the handler current at that moment. Success and error share one callback, which leaves
    // telling them apart to the completion.
    void execute() override {
        auto handler = handler_ ? handler_() : nullptr;
        // shared_from_this() needs the step to be owned by a shared_ptr already, which is why
        // steps are made with make_shared.
        std::weak_ptr<IAPItemCheckOperation> weak =
            std::static_pointer_cast<IAPItemCheckOperation>(shared_from_this());
        auto done = [weak](const std::shared_ptr<ZRStanza>& stanza) {
            auto self = weak.lock();
            if (!self) return;
            // The completion runs before finish(), so its result is stored by the time this step
            // counts as over.
            if (self->completion_) self->completion_(stanza);
            self->finish();
        };
        // No handler is reported as no reply, and the step still finishes instead of holding up
        // the queue.
        if (!handler) return done(nullptr);
        handler->checkPurchasabilityOfItem(productId_, receiptData_, done, done);
    }

private:
    std::function<std::shared_ptr<PYXPurchaseStanzaHandler>()> handler_;
    std::string productId_;
    Bytes receiptData_;
    std::function<void(const std::shared_ptr<ZRStanza>&)> completion_;
};

// A step that runs a block when its turn comes.
class BlockOperation : public MainQueueBaseOperation {
public:
    BlockOperation(platform::Queue& mainQueue, std::function<void()> block)
        : MainQueueBaseOperation(mainQueue), block_(std::move(block)) {}
    void execute() override {
        // The block runs inside the step; a null block simply finishes it.
        if (block_) block_();
        finish();
    }

private:
    std::function<void()> block_;
};

// Loads the items of one group for a screen: from the fresh list at once, else after a load.
class IAPLoadProductsOperation : public MainQueueBaseOperation {
public:
    IAPLoadProductsOperation(platform::Queue& mainQueue, std::weak_ptr<PurchaseHelper> helper,
                             std::optional<std::string> groupId, PurchaseHelper::ItemsCompletion completion)
        : MainQueueBaseOperation(mainQueue),
          helper_(std::move(helper)),
          groupId_(std::move(groupId)),
          completion_(std::move(completion)) {}

    void execute() override {
        auto helper = helper_.lock();
        // With the helper gone there is nothing to load from, so the step ends without calling the
        // completion.
        if (!helper) return finish();
        if (helper->products()) {
            // The step is finished first, so whatever the screen does in its completion is no
            // longer part of it.
            finish();
            return deliver(*helper);
        }
        auto self = std::static_pointer_cast<IAPLoadProductsOperation>(shared_from_this());
        // The callback holds the step strongly, which keeps it and its completion alive until the
        // load answers.
        helper->loadAvailableProductsWithCompletion(
            [self](IAPPurchaseResult result, std::optional<std::string> error, std::optional<std::string> message) {
                self->finish();
                auto helper = self->helper_.lock();
                // Success alone is not enough: the load also reports it when the store returned no
                // products, and products() is then still none. In that case the completion below
                // gets an empty list.
                if (helper && result == IAPPurchaseResult::succeeded && helper->products()) return self->deliver(*helper);
                // This completion takes the service's message before the error text, the reverse
                // of the order in which a PurchaseCompletion receives them.
                if (self->completion_) self->completion_({}, std::move(message), std::move(error));
            });
    }

private:
    void deliver(const PurchaseHelper& helper) {
        if (completion_) completion_(helper.itemsInGroup(groupId_), std::nullopt, std::nullopt);
    }

    std::weak_ptr<PurchaseHelper> helper_;
    std::optional<std::string> groupId_;
    PurchaseHelper::ItemsCompletion completion_;
};

// A missing child and a child without text both read as an empty string.
std::string textOfChild(const ZRStanza& stanza, std::string_view name) {
    auto child = stanza.childByName(name);
    return child && child->text() ? *child->text() : std::string();
}

}  // namespace

std::string messageForError(IAPPurchaseError error) {
    // The numeric value of the error picks the entry, so this order must follow the enum's values,
    // and a new error needs its text at the matching place. The size must match the entries too: a
    // list shorter than the stated 25 would end in null pointers, which cannot be turned into
    // strings.
    static constexpr std::array<const char*, 25> kMessages{
        "No error.",
        "Not authorized to access store.",
        "Restore transactions failed.",
        "Error in price list.",
        "Purchasability ack error.",
        "Received already purchased.",
        "Purchasability communications error.",
        "Purchasability status error.",
        "There was a pending transaction when the user touched buy.",
        "No or wrong item for purchase.",
        "Attempt to purchase an item that is not purchasable.",
        "Purchase time out.",
        "Failed to start the purchase.",
        "Failed to create the SKPayment.",
        "Transaction status fail.",
        "Transaction status restored.",
        "Multiplexor not connected.",
        "Could not find a transaction with ID.",
        "Restore transactions already underway, can't start a second one.",
        "Purchase submission result error.",
        "Purchase submission error.",
        "Received a NULL stanza.",
        "Started a purchase without a completion block.",
        "User cancelled the purchase.",
        "In-app purchase is not available in iOS Simulator.",
    };
    // Index 24 is the last entry; 25 and above give an empty text, as does a negative value, which
    // becomes a huge index.
    const auto index = static_cast<std::size_t>(error);
    return index < kMessages.size() ? kMessages[index] : std::string();
}

// Words are compared exactly, case included; an empty or unknown word gives other.
IAPCheckStatus checkStatusFromString(const std::string& word) {
    if (word == "error") return IAPCheckStatus::error;
    if (word == "stop") return IAPCheckStatus::stop;
    if (word == "ok") return IAPCheckStatus::ok;
    if (word == "ack") return IAPCheckStatus::ack;
    if (word == "already-purchased") return IAPCheckStatus::alreadyPurchased;
    if (word == "restore") return IAPCheckStatus::restore;
    if (word == "transfer") return IAPCheckStatus::transfer;
    return IAPCheckStatus::other;
}

IAPRestorationStatus restorationStatusFromString(const std::string& word) {
    // There is no default branch, so a compiler that warns about unhandled enum values can point
    // here when a status is added. An ack without text reads as other and so gives none, not
    // failed.
    switch (checkStatusFromString(word)) {
        case IAPCheckStatus::error:
        case IAPCheckStatus::stop: return IAPRestorationStatus::failed;
        case IAPCheckStatus::alreadyPurchased: return IAPRestorationStatus::alreadyPurchased;
        case IAPCheckStatus::restore:
        case IAPCheckStatus::transfer: return IAPRestorationStatus::restored;
        case IAPCheckStatus::ok:
        case IAPCheckStatus::ack:
        case IAPCheckStatus::other: return IAPRestorationStatus::none;
    }
    return IAPRestorationStatus::none;
}

// Construction takes two steps because start() calls shared_from_this(), which works only once a
// shared_ptr owns the object and would throw in the constructor.
std::shared_ptr<PurchaseHelper> PurchaseHelper::make(Parts parts) {
    auto helper = std::make_shared<PurchaseHelper>(std::move(parts));
    helper->start();
    return helper;
}

PurchaseHelper::PurchaseHelper(Parts parts) : parts_(std::move(parts)) {}

void PurchaseHelper::start() {
    std::weak_ptr<PurchaseHelper> weak = shared_from_this();
    parts_.store.addTransactionObserver(weak);
    // Only the freshness mark is dropped. The items stay in availableProducts_, so lookups by
    // product identifier keep working until the next load clears them.
    auto stale = [weak](const platform::Notification&) {
        if (auto self = weak.lock()) self->productsListIsFresh_ = false;
    };
    auto& center = parts_.runtime.notificationCenter;
    observers_.push_back(center.addObserver(kNewPurchaseNotification, nullptr, stale));
    observers_.push_back(center.addObserver("vcard updated", nullptr, stale));
    // Called for its side effect: a handler that already exists is given its receipt source now.
    purchaseHandler();
}

std::shared_ptr<PYXPurchaseStanzaHandler> PurchaseHelper::purchaseHandler() {
    auto handler = parts_.handler ? parts_.handler() : nullptr;
    // The main world (and its handler) is made after this helper and anew for each session, so
    // the handler learns where the receipt is each time it is used, not only at start.
    if (handler) {
        // A handler that outlives the helper gets no receipt instead of reaching a destroyed
        // object.
        std::weak_ptr<PurchaseHelper> weak = shared_from_this();
        handler->setReceiptSource([weak]() -> std::optional<Bytes> {
            auto self = weak.lock();
            return self ? self->receiptData() : std::nullopt;
        });
    }
    return handler;
}

std::optional<Bytes> PurchaseHelper::receiptData() const {
    auto data = parts_.store.receiptData();
    // An empty receipt counts as none, so callers have one case to test. Without a receipt a
    // subscription skips the purchasability check, and a restore check ends at once.
    if (!data || data->empty()) return std::nullopt;
    return data;
}

bool PurchaseHelper::canMakePayments() {
    if (parts_.store.canMakePayments()) return true;
    const auto now = parts_.runtime.clock.now();
    // The notice appears at most once in an hour, however often this is asked. Shown at 0 s, it
    // stays away at 1800 s and at exactly 3600 s, and comes back at 3601 s, which starts a new
    // hour.
    if (!paymentsDisabledShownAt_ || now - *paymentsDisabledShownAt_ > std::chrono::seconds(3600)) {
        if (parts_.showPaymentsDisabled) parts_.showPaymentsDisabled();
        paymentsDisabledShownAt_ = now;
    }
    return false;
}

void PurchaseHelper::requestCredits() const {
    if (auto handler = parts_.handler ? parts_.handler() : nullptr) handler->requestCredits();
}

// MARK: the price list

void PurchaseHelper::loadAvailableProductsWithCompletion(PurchaseCompletion completion) {
    // Loading has two stages: the service's list fills availableProducts_, then the store's
    // products are attached to it. Without a completion neither starts.
    if (!completion) return;
    // A fresh list answers before this method returns, so callers must expect the completion to
    // run inside the call.
    if (productsListIsFresh_) return completion(IAPPurchaseResult::succeeded, std::nullopt, std::nullopt);
    if (!canMakePayments()) {
        return completion(IAPPurchaseResult::failed, messageForError(IAPPurchaseError::notAuthorized), std::nullopt);
    }
    // From here until the reply, lookups find no items, and pointers obtained from
    // availableItemForProductID() are invalid. A failed request leaves the list empty.
    availableProducts_.clear();
    auto handler = parts_.handler ? parts_.handler() : nullptr;
    auto failed = [completion](IAPPurchaseError error, const std::shared_ptr<ZRStanza>& stanza) {
        completion(IAPPurchaseResult::failed, messageForError(error), serviceMessageOf(stanza));
    };
    // A missing handler is reported like a missing reply.
    if (!handler) return failed(IAPPurchaseError::nullStanza, nullptr);
    std::weak_ptr<PurchaseHelper> weak = shared_from_this();
    handler->requestPriceListWithSuccess(
        [weak, completion, failed](const std::shared_ptr<ZRStanza>& payload) {
            auto self = weak.lock();
            if (!self) return;
            if (!payload) return failed(IAPPurchaseError::nullStanza, nullptr);
            for (const auto& child : payload->children()) {
                // One child of another name rejects the whole reply. Items read before it stay in
                // availableProducts_, but the list is not marked fresh, so products() does not
                // offer them.
                if (child->name() != "g") return failed(IAPPurchaseError::priceList, payload);
                auto item = IAPItem::itemFromStanza(*child, self->parts_.currentLocale);
                auto& list = self->availableProducts_;
                // Items compare by product identifier, so the first of two duplicates wins. This
                // also keeps items single when two loads overlap and both replies append to the
                // list.
                if (std::find(list.begin(), list.end(), item) != list.end()) continue;
                // The type follows from the group, since itemFromStanza() leaves it at consumable.
                // purchaseItem() later chooses its route by this type.
                item.type = self->itemsInGroupAreConsumable(item.group) ? IAPItemType::consumable
                                                                        : IAPItemType::subscription;
                list.push_back(std::move(item));
            }
            // Success is reported after the store stage, whether or not the store returned
            // products.
            self->requestSKProductsWithCompletionBlock(
                [completion] { completion(IAPPurchaseResult::succeeded, std::nullopt, std::nullopt); });
        },
        [failed](const std::shared_ptr<ZRStanza>& error) {
            failed(error ? IAPPurchaseError::priceList : IAPPurchaseError::nullStanza, error);
        });
}

void PurchaseHelper::requestSKProductsWithCompletionBlock(std::function<void()> block) {
    if (!block) return;
    afterProductRequestCompletions_.push_back(std::move(block));
    // The first waiting block sends the request and later ones join it. With one block already
    // waiting, a second makes the size 2 and returns here, and one answer releases both.
    if (afterProductRequestCompletions_.size() != 1) return;
    std::weak_ptr<PurchaseHelper> weak = shared_from_this();
    parts_.store.requestProducts(allProductIDsInAppStore(),
                                 [weak](std::optional<std::vector<platform::StoreProduct>> products) {
                                     auto self = weak.lock();
                                     // With no block waiting, the answer is ignored.
                                     if (!self || self->afterProductRequestCompletions_.empty()) return;
                                     // Without an answer from the store the items keep the
                                     // service's prices and the list is not marked fresh, so the
                                     // next load asks again. The waiting blocks are released
                                     // either way.
                                     if (products) {
                                         for (const auto& product : *products) {
                                             // Products that match no item are ignored. An item
                                             // the store did not return keeps no product, and
                                             // startPurchaseOfItem() refuses it.
                                             for (auto& item : self->availableProducts_) {
                                                 if (item.productIdentifier == product.productIdentifier) {
                                                     item.fromSKProduct(product);
                                                 }
                                             }
                                         }
                                         self->productsListIsFresh_ = true;
                                     }
                                     self->completeSKRequest();
                                 });
}

void PurchaseHelper::completeSKRequest() {
    std::weak_ptr<PurchaseHelper> weak = shared_from_this();
    parts_.runtime.mainQueue.async([weak] {
        auto self = weak.lock();
        if (!self) return;
        // The list is emptied before the blocks run, because a block may ask for products again.
        // That call would otherwise change the vector during the loop, and it must find the list
        // empty to send a new request.
        auto blocks = std::move(self->afterProductRequestCompletions_);
        self->afterProductRequestCompletions_.clear();
        for (auto& block : blocks) block();
    });
}

std::optional<std::vector<IAPItem>> PurchaseHelper::products() const {
    // None means the list must be loaded, while an empty list is a valid fresh answer.
    if (!productsListIsFresh_) return std::nullopt;
    return availableProducts_;
}

std::vector<IAPItem> PurchaseHelper::itemsInGroup(const std::optional<std::string>& group) const {
    std::vector<IAPItem> items;
    // Items that cannot be bought are hidden for consumable groups only. A subscription group
    // keeps them, since choosing one leads to managing the subscription, and a call without a
    // group keeps all items.
    const bool consumable = group && itemsInGroupAreConsumable(*group);
    for (const auto& item : availableProducts_) {
        if (group && item.group != *group) continue;
        if (consumable && !item.purchaseable) continue;
        items.push_back(item);
    }
    // Equal ranks keep the service's order: ranks 2, 1, 2 come out as 1, then the two 2s as they
    // stood.
    std::stable_sort(items.begin(), items.end(),
                     [](const IAPItem& a, const IAPItem& b) { return a.sortRank < b.sortRank; });
    return items;
}

void PurchaseHelper::itemsInGroupWithCompletion(const std::optional<std::string>& group, ItemsCompletion completion) {
    // The load waits its turn on the operation queue. The step holds the helper weakly, so a
    // queued load does not keep it alive.
    parts_.operations.addOperation(std::make_shared<IAPLoadProductsOperation>(parts_.runtime.mainQueue,
                                                                              weak_from_this(), group,
                                                                              std::move(completion)));
}

bool PurchaseHelper::isGroupPurchasable(const std::string& group) const {
    // For this group the presence of an item is enough, even one that is not purchaseable.
    if (group == groups().noAds) {
        return std::any_of(availableProducts_.begin(), availableProducts_.end(),
                           [&](const IAPItem& item) { return item.group == group; });
    }
    auto items = itemsInGroup(group);
    // The empty test is needed because all_of is true for an empty list. For consumable groups
    // itemsInGroup() has already dropped what cannot be bought, so one purchaseable item suffices;
    // in a subscription group a single unpurchaseable item makes the answer false.
    return !items.empty() &&
           std::all_of(items.begin(), items.end(), [](const IAPItem& item) { return item.purchaseable; });
}

bool PurchaseHelper::itemsInGroupAreConsumable(const std::string& group) const {
    const auto known = groups();
    return group == known.credits || group == known.burn;
}

// The pointer leads into availableProducts_ and must not be kept across a load, which clears and
// refills that vector.
const IAPItem* PurchaseHelper::availableItemForProductID(const std::string& productIdentifier) const {
    for (const auto& item : availableProducts_) {
        if (item.productIdentifier == productIdentifier) return &item;
    }
    return nullptr;
}

std::set<std::string> PurchaseHelper::allProductIDsInAppStore() const {
    std::set<std::string> identifiers;
    for (const auto& item : availableProducts_) {
        // Items marked as outside the store are not asked for, so they get no product from the
        // request.
        if (item.inAppStore) identifiers.insert(item.productIdentifier);
    }
    return identifiers;
}

bool PurchaseHelper::isConsumableProduct(const std::string& productIdentifier) const {
    const auto* item = availableItemForProductID(productIdentifier);
    // An unknown product counts as not consumable. Before a price list is loaded, no transaction
    // therefore qualifies for a retry or for the consumable events.
    return item && item->type == IAPItemType::consumable;
}

// MARK: the purchase road

void PurchaseHelper::purchaseItem(const std::optional<IAPItem>& item, PurchaseCompletion completion) {
    // A purchase without a completion is ignored, because its outcome could not be delivered.
    if (!completion) return;
    const auto gate = purchasingCheckForItem(item);
    // The completion is passed on directly and not parked, since purchaseCompletion_ may hold
    // another purchase at this point.
    if (gate != IAPPurchaseError::none) return completePurchaseForError(gate, nullptr, completion);
    // Parked before anything starts: startPurchaseOfItem() refuses to run without it, and store
    // results find it by product identifier. From here the completion has been moved away.
    purchaseCompletion_ = PendingPurchase{item->productIdentifier, std::move(completion)};
    // Consumables go straight to the store, while a subscription first passes the service's
    // purchasability check.
    if (item->type == IAPItemType::consumable) {
        showWaitingViewController();
        return startPurchaseOfItem(*item);
    }
    if (item->purchaseable) {
        showWaitingViewController();
        return purchaseSubscription(*item);
    }
    // Already bought: say so, then offer to manage it.
    completePurchaseForError(IAPPurchaseError::none);
    // The buyer's completion has already been called with success when this runs.
    if (parts_.manageSubscription) parts_.manageSubscription(*item);
}

IAPPurchaseError PurchaseHelper::purchasingCheckForItem(const std::optional<IAPItem>& item) {
    if (!item) return IAPPurchaseError::noItem;
    // Tested before the payment permission, so a second tap during a purchase does not bring up
    // the notice that payments are disabled.
    if (purchaseCompletion_) return IAPPurchaseError::pendingTransaction;
    if (!canMakePayments()) return IAPPurchaseError::notAuthorized;
    return IAPPurchaseError::none;
}

void PurchaseHelper::showWaitingViewController() {
    // Starts the time limit of the purchase. When it fires, whichever purchase is parked ends with
    // a timeout, so delivering an outcome has to cancel it or it could end a later purchase.
    std::weak_ptr<PurchaseHelper> weak = shared_from_this();
    waitingTimer_ = parts_.runtime.clock.schedule(kWaitingTimeout, [weak] {
        if (auto self = weak.lock()) self->completePurchaseForError(IAPPurchaseError::timeout);
    });
}

void PurchaseHelper::purchaseSubscription(const IAPItem& item) {
    std::weak_ptr<PurchaseHelper> weak = shared_from_this();
    // The item is copied into the callback because the service's reply may come after the caller's
    // item is gone.
    checkForFraudForPurchasingItem(
        item, [weak, item](bool goAhead, IAPPurchaseError error, const std::shared_ptr<ZRStanza>& stanza) {
            auto self = weak.lock();
            if (!self) return;
            // The purchase may have timed out during the check. startPurchaseOfItem() then finds
            // no parked completion and makes no payment.
            if (goAhead) return self->startPurchaseOfItem(item);
            self->completePurchaseForError(error, item.productIdentifier, stanza);
        });
}

void PurchaseHelper::checkForFraudForPurchasingItem(
    const IAPItem& item, std::function<void(bool, IAPPurchaseError, std::shared_ptr<ZRStanza>)> completion) {
    auto receipt = receiptData();
    // Without a receipt there is nothing to send with the question, so the purchase goes ahead
    // unchecked.
    if (!receipt) return completion(true, IAPPurchaseError::none, nullptr);
    auto handler = purchaseHandler();
    if (!handler) return completion(false, IAPPurchaseError::nullStanza, nullptr);
    handler->checkPurchasabilityOfItem(
        item.productIdentifier, *receipt,
        [completion](const std::shared_ptr<ZRStanza>& payload) {
            if (!payload) return completion(false, IAPPurchaseError::nullStanza, nullptr);
            const std::string word = payload->text().value_or("");
            // An "ack" element with the exact text "ok" lets the purchase go on.
            // "already-purchased" has an error of its own, and any other name or word is refused
            // as a bad acknowledgement.
            if (payload->name() == "ack" && word == "ok") return completion(true, IAPPurchaseError::none, payload);
            if (payload->name() == "ack" && word == "already-purchased") {
                return completion(false, IAPPurchaseError::alreadyPurchased, payload);
            }
            completion(false, IAPPurchaseError::purchasabilityAck, payload);
        },
        [completion](const std::shared_ptr<ZRStanza>& error) {
            // An error stanza means that the service answered with a failure; none means that no
            // answer came.
            completion(false, error ? IAPPurchaseError::purchasabilityCommunication : IAPPurchaseError::nullStanza,
                       error);
        });
}

void PurchaseHelper::startPurchaseOfItem(const IAPItem& item) {
    // The conditions are tested in turn and the first that fails names the error. Each refusal
    // goes by product identifier, so it releases the parked completion only if that belongs to
    // this item.
    if (!purchaseCompletion_) return completePurchaseForError(IAPPurchaseError::noCompletion, item.productIdentifier);
    if (!item.purchaseable) return completePurchaseForError(IAPPurchaseError::notPurchasable, item.productIdentifier);
    // Without a callback to ask, the app counts as inactive and the purchase does not start.
    if (!parts_.isMainActive || !parts_.isMainActive()) {
        return completePurchaseForError(IAPPurchaseError::startFailed, item.productIdentifier);
    }
    // The product is attached by the store stage of the price list, so an item still without one
    // cannot be paid for.
    if (!item.product || item.product->productIdentifier.empty()) {
        return completePurchaseForError(IAPPurchaseError::paymentFailed, item.productIdentifier);
    }
    parts_.runtime.notificationCenter.post(kDidStartNotification);
    // The completion stays parked after this call. The outcome comes back through
    // paymentQueueUpdatedTransactions().
    parts_.store.addPayment(item.product->productIdentifier);
}

// MARK: the store's transactions

void PurchaseHelper::paymentQueueUpdatedTransactions(const std::vector<StoreTransaction>& transactions) {
    // Purchased transactions are gathered and submitted together after the loop, while failed,
    // restored and deferred ones are settled inside it.
    std::vector<StoreTransaction> purchased;
    for (const auto& transaction : transactions) {
        switch (transaction.state) {
            case StoreTransactionState::purchasing: break;
            case StoreTransactionState::purchased: {
                // The service's reply is matched by transaction identifier, so a transaction
                // without one could not be settled.
                if (transaction.transactionIdentifier.empty()) break;
                // A transaction listed twice in one update is submitted once.
                const bool seen = std::any_of(purchased.begin(), purchased.end(), [&](const StoreTransaction& t) {
                    return t.transactionIdentifier == transaction.transactionIdentifier;
                });
                if (!seen) purchased.push_back(transaction);
                break;
            }
            case StoreTransactionState::failed: {
                const auto code = transaction.errorCode.value_or(0);
                // Code 2 is a cancellation by the user, any other non-zero code such as 5 is a
                // failed transaction, and 0 or a missing code gives unknownTransaction.
                const auto error = code == 2   ? IAPPurchaseError::userCancelled
                                   : code != 0 ? IAPPurchaseError::transactionFailed
                                               : IAPPurchaseError::unknownTransaction;
                // Nothing was bought, so the transaction leaves the store's queue without going to
                // the service. This happens before the buyer's completion runs.
                parts_.store.finishTransaction(transaction.transactionIdentifier);
                completePurchaseForError(error, transaction.productIdentifier);
                break;
            }
            case StoreTransactionState::restored:
                parts_.store.finishTransaction(transaction.transactionIdentifier);
                completePurchaseForError(IAPPurchaseError::transactionRestored, transaction.productIdentifier);
                break;
            case StoreTransactionState::deferred:
                // Waiting for approval: nothing is bought yet and the transaction is not final,
                // so it stays in the queue and the buyer learns that it is pending.
                completePurchasePending(transaction.productIdentifier);
                break;
        }
    }
    if (purchased.empty()) return;
    std::weak_ptr<PurchaseHelper> weak = shared_from_this();
    // The login result is ignored and the batch is submitted either way; with no handler,
    // submitTransactions() reports the failure. A retry differs and gives up when login fails.
    auto submit = [weak, purchased](bool) {
        if (auto self = weak.lock()) self->submitTransactions(purchased);
    };
    if (parts_.waitTillLogged) {
        parts_.waitTillLogged(kLoginWait, false, submit);
    } else {
        submit(true);
    }
}

void PurchaseHelper::submitTransactions(const std::vector<StoreTransaction>& transactions) {
    // Stays empty when the batch holds nothing for the parked purchase. With "a" parked and only
    // "b" in the batch, a failure then leaves the completion of "a" waiting for its own
    // transaction.
    std::string pendingProduct;
    if (purchaseCompletion_) {
        const bool ours = std::any_of(transactions.begin(), transactions.end(), [&](const StoreTransaction& t) {
            return t.productIdentifier == purchaseCompletion_->productID;
        });
        if (ours) pendingProduct = purchaseCompletion_->productID;
    }
    std::vector<PurchaseSubmission> submissions;
    for (const auto& transaction : transactions) {
        submissions.push_back({transaction.productIdentifier, transaction.transactionIdentifier});
    }
    std::weak_ptr<PurchaseHelper> weak = shared_from_this();
    // No transaction is finished on this path, so the whole batch stays in the store's queue for a
    // later submission.
    auto failed = [weak, transactions, pendingProduct](IAPPurchaseError error, const std::shared_ptr<ZRStanza>& stanza) {
        auto self = weak.lock();
        if (!self) return;
        self->trackEventName("iap_consumable_fail", transactions);
        self->completePurchaseForError(error, pendingProduct, stanza);
    };
    auto handler = purchaseHandler();
    if (!handler) return failed(IAPPurchaseError::nullStanza, nullptr);
    handler->submitPurchasesForVerification(
        submissions,
        [weak, transactions, failed](const std::shared_ptr<ZRStanza>& payload) {
            auto self = weak.lock();
            if (!self) return;
            if (!payload) return failed(IAPPurchaseError::nullStanza, nullptr);
            // The reply must be a "p" element with one "g" entry for each settled transaction. A
            // transaction without an entry is left as it is.
            if (payload->name() != "p") return failed(IAPPurchaseError::submissionResult, payload);
            for (const auto& entry : payload->children()) {
                if (entry->name() != "g") continue;
                const std::string identifier = textOfChild(*entry, "transaction_id");
                auto found = std::find_if(transactions.begin(), transactions.end(),
                                          [&](const StoreTransaction& t) { return t.transactionIdentifier == identifier; });
                if (found == transactions.end()) {
                    // An entry for a transaction that was not submitted is reported under an empty
                    // product, so it does not end a parked purchase, and the loop goes on with the
                    // next entry.
                    self->completePurchaseForError(IAPPurchaseError::unknownTransaction, std::string());
                    continue;
                }
                self->processTransactionSubmission(*found, entry);
            }
        },
        [failed](const std::shared_ptr<ZRStanza>& error) {
            failed(error ? IAPPurchaseError::submissionResult : IAPPurchaseError::nullStanza, error);
        });
}

void PurchaseHelper::processTransactionSubmission(const StoreTransaction& transaction,
                                                  const std::shared_ptr<ZRStanza>& entry) {
    if (parts_.trackerAction) {
        // The label joins the short product name and the error code: "com.app.credits.100" without
        // an error gives "-credits.100@0".
        parts_.trackerAction("Premium", "-" + shortNameFromProductID(transaction.productIdentifier) + "@" +
                                            std::to_string(transaction.errorCode.value_or(0)));
    }
    const auto& stanza = entry;
    auto ack = entry->childByName("ack");
    const std::string verdict = ack ? ack->text().value_or("") : std::string();
    const auto& product = transaction.productIdentifier;
    if (verdict == "ok") {
        // The transaction is finished only after the service has accepted it. The list is marked
        // stale before the completion runs, so a completion that reloads gets a new list, and the
        // rest of the app hears of the purchase last.
        parts_.store.finishTransaction(transaction.transactionIdentifier);
        productsListIsFresh_ = false;
        completePurchaseForError(IAPPurchaseError::none, product);
        parts_.runtime.notificationCenter.post(kNewPurchaseNotification, shared_from_this(),
                                               platform::Value::Map{{"i", product}});
    } else if (verdict == "ack") {
        // An "ack" also ends the transaction with success, but it neither marks the list stale nor
        // announces a new purchase.
        parts_.store.finishTransaction(transaction.transactionIdentifier);
        completePurchaseForError(IAPPurchaseError::none, product);
    } else {
        // Neither "error" nor an unknown verdict granted anything for the payment: the
        // transaction stays in the store's queue, to be submitted again (at the next launch or
        // by a retry) instead of being thrown away with the user's money.
        const bool explicitError = verdict == "error";
        // The event name tells an explicit "error" from a missing or unknown verdict, as does the
        // error passed on below.
        if (isConsumableProduct(product)) {
            trackEventName(explicitError ? "iap_consumable_fail_explicit" : "iap_consumable_fail", {transaction});
        }
        completePurchaseForError(explicitError ? IAPPurchaseError::submissionResult : IAPPurchaseError::submission,
                                 product, stanza);
    }
}

void PurchaseHelper::trackEventName(const std::string& name, const std::vector<StoreTransaction>& transactions) const {
    if (!parts_.analyticsEvent) return;
    for (const auto& transaction : transactions) {
        // Products that are not consumable are left out, so callers may pass a mixed batch.
        if (!isConsumableProduct(transaction.productIdentifier)) continue;
        parts_.analyticsEvent(name, platform::Value::Map{{"product_id", transaction.productIdentifier}});
    }
}

std::string PurchaseHelper::shortNameFromProductID(const std::string& productIdentifier) {
    const auto last = productIdentifier.rfind('.');
    if (last == std::string::npos) return productIdentifier;
    // Keeps the last two dotted parts: "com.app.credits.100" gives "credits.100", and a name with
    // one dot or none is returned whole. The test for 0 keeps last - 1 from wrapping round to a
    // search from the end of the text.
    const auto before = last == 0 ? std::string::npos : productIdentifier.rfind('.', last - 1);
    return productIdentifier.substr(before == std::string::npos ? 0 : before + 1);
}

// MARK: restore checks and pending consumables

void PurchaseHelper::checkForPurchaseItems(const std::vector<std::string>& productIdentifiers,
                                           std::function<void(bool)> completion) {
    auto receipt = receiptData();
    // The completion gets false when nothing was checked and true once the queued checks are over.
    // True says nothing about their results, which are stored in each item's restorationResult.
    if (!receipt || productIdentifiers.empty()) {
        if (completion) completion(false);
        return;
    }
    std::weak_ptr<PurchaseHelper> weak = shared_from_this();
    for (const auto& productId : productIdentifiers) {
        for (auto& item : availableProducts_) {
            // The old result is removed as soon as the check is queued, so it cannot be taken for
            // the new one.
            if (item.productIdentifier == productId) item.restorationResult.reset();
        }
        parts_.operations.addOperation(std::make_shared<IAPItemCheckOperation>(
            parts_.runtime.mainQueue, parts_.handler, productId, *receipt,
            [weak, productId](const std::shared_ptr<ZRStanza>& stanza) {
                auto self = weak.lock();
                if (!self) return;
                IAPItemRestorationResult result;
                // Only an "ack" has its word translated. A reply of another name, or none, counts
                // as failed.
                result.status = stanza && stanza->name() == "ack" ? restorationStatusFromString(stanza->text().value_or(""))
                                                                  : IAPRestorationStatus::failed;
                auto first = stanza ? stanza->firstChild() : nullptr;
                if (first && first->name() == "error") result.errorString = first->text();
                // A restored purchase changes what can be bought, so the next load asks the
                // service again.
                if (result.status == IAPRestorationStatus::restored) self->productsListIsFresh_ = false;
                // The item is looked up again by identifier because the list may have been
                // reloaded while the check ran. If the item is gone, the result is dropped.
                for (auto& item : self->availableProducts_) {
                    if (item.productIdentifier == productId) item.restorationResult = result;
                }
            }));
    }
    // Queued after the checks, so its turn comes when they are over.
    parts_.operations.addOperation(std::make_shared<BlockOperation>(parts_.runtime.mainQueue, [completion] {
        if (completion) completion(true);
    }));
}

std::optional<std::vector<StoreTransaction>> PurchaseHelper::consumableTransactionsInPaymentQueue() const {
    std::vector<StoreTransaction> pending;
    for (const auto& transaction : parts_.store.transactions()) {
        if (transaction.state == StoreTransactionState::purchased && isConsumableProduct(transaction.productIdentifier)) {
            pending.push_back(transaction);
        }
    }
    // None stands for an empty result, so callers need not test for an empty list.
    if (pending.empty()) return std::nullopt;
    return pending;
}

void PurchaseHelper::retryPurchaseForConsumableWithCompletionBlock(PurchaseCompletion completion) {
    if (!completion) return;
    // With nothing to retry the answer is cancelled, without an error text.
    if (!hasPendingConsumablePurchases()) return completion(IAPPurchaseResult::cancelled, std::nullopt, std::nullopt);
    std::weak_ptr<PurchaseHelper> weak = shared_from_this();
    auto go = [weak, completion](bool logged) {
        auto self = weak.lock();
        if (!self) return;
        if (!logged) return completion(IAPPurchaseResult::failed, std::nullopt, std::nullopt);
        // The store's queue is read again because its transactions may have been finished during
        // the wait for login.
        auto pending = self->consumableTransactionsInPaymentQueue();
        if (!pending) return completion(IAPPurchaseResult::cancelled, std::nullopt, std::nullopt);
        // One completion serves the whole batch. It is parked under the first transaction's
        // product, so the first outcome for that product releases it, and outcomes for other
        // products do not reach it.
        self->purchaseCompletion_ = PendingPurchase{pending->front().productIdentifier, completion};
        self->submitTransactions(*pending);
    };
    if (parts_.waitTillLogged) {
        parts_.waitTillLogged(kLoginWait, true, go);
    } else {
        go(true);
    }
}

// MARK: delivering outcomes

void PurchaseHelper::completePurchaseForError(IAPPurchaseError error) {
    auto pending = std::move(purchaseCompletion_);
    // Moving from an optional leaves it holding a value, so it must be reset. It is emptied before
    // the completion runs, which lets the completion start another purchase without being refused
    // as pending.
    purchaseCompletion_.reset();
    completePurchaseForError(error, nullptr, pending ? pending->completion : PurchaseCompletion());
}

void PurchaseHelper::completePurchaseForError(IAPPurchaseError error, const std::string& productID,
                                              const std::shared_ptr<ZRStanza>& stanza) {
    PurchaseCompletion block;
    // The completion is taken only if the parked purchase is for this product. An outcome for
    // another product still posts the end notification but leaves the parked purchase waiting.
    if (purchaseCompletion_ && purchaseCompletion_->productID == productID) {
        block = std::move(purchaseCompletion_->completion);
        purchaseCompletion_.reset();
    }
    completePurchaseForError(error, stanza, block);
}

void PurchaseHelper::completePurchasePending(const std::string& productID) {
    PurchaseCompletion block;
    if (purchaseCompletion_ && purchaseCompletion_->productID == productID) {
        block = std::move(purchaseCompletion_->completion);
        // The buyer hears "pending" once and the slot is free again. If approval comes later, the
        // purchase is submitted without a completion and an accepted one is announced by
        // kNewPurchaseNotification.
        purchaseCompletion_.reset();
    }
    completePurchaseForError(IAPPurchaseError::none, nullptr, block, IAPPurchaseResult::pending);
}

void PurchaseHelper::completePurchaseForError(IAPPurchaseError error, const std::shared_ptr<ZRStanza>& stanza,
                                              const PurchaseCompletion& block, IAPPurchaseResult result) {
    // Posted for every outcome, even with no completion to call or no payment started, so
    // observers must accept an end without a matching start.
    parts_.runtime.notificationCenter.post(kDidEndNotification);
    if (!block) return;
    // pendingTransaction is the answer to a second buyer while the first purchase is still
    // running, and the timer belongs to that first purchase.
    if (error != IAPPurchaseError::pendingTransaction) waitingTimer_.cancel();
    // Tested before the error, because a pending outcome arrives with the error none and would
    // otherwise be reported as success.
    if (result == IAPPurchaseResult::pending) return block(IAPPurchaseResult::pending, std::nullopt, std::nullopt);
    if (error == IAPPurchaseError::none) return block(IAPPurchaseResult::succeeded, std::nullopt, std::nullopt);
    if (error == IAPPurchaseError::userCancelled) {
        // A cancellation carries the error text but no message from the service.
        return block(IAPPurchaseResult::cancelled, messageForError(error), std::nullopt);
    }
    block(IAPPurchaseResult::failed, messageForError(error), serviceMessageOf(stanza));
}

}  // namespace qv
