#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/Bytes.h"

namespace qv::platform {

// The platform store as the app sees it: products with prices, the payment queue with its
// transactions and their states, and the app's receipt file. Tests script it: they say which
// products exist, whether payments are allowed, and move transactions through their states;
// the observer hears every change. Main queue only.

struct StoreProduct {
    std::string productIdentifier;
    std::string localizedTitle;
    double price = 0.0;
    std::string priceLocale = "en_US";  // the locale whose currency the price is in
};

enum class StoreTransactionState { purchasing = 0, purchased = 1, failed = 2, restored = 3, deferred = 4 };

struct StoreTransaction {
    std::string transactionIdentifier;
    std::string productIdentifier;  // the payment's product
    StoreTransactionState state = StoreTransactionState::purchasing;
    // The store's error for a failed transaction: 2 is "the user cancelled"; none: no error object.
    std::optional<int64_t> errorCode;
};

class StoreTransactionObserver {
public:
    virtual ~StoreTransactionObserver() = default;
    virtual void paymentQueueUpdatedTransactions(const std::vector<StoreTransaction>& transactions) = 0;
};

class AppStore {
public:
    // `receiptPath`: where the app's store receipt file is (it may not exist).
    explicit AppStore(std::filesystem::path receiptPath) : receiptPath_(std::move(receiptPath)) {}

    bool canMakePayments() const { return canMakePayments_; }
    void setCanMakePayments(bool allowed) { canMakePayments_ = allowed; }

    // A products request: answered later, when the test calls `answerProductRequests` (the
    // products the store knows among those asked), or failed with `failProductRequests`.
    using ProductsCompletion = std::function<void(std::optional<std::vector<StoreProduct>>)>;
    void requestProducts(const std::set<std::string>& identifiers, ProductsCompletion completion);
    void setProducts(std::vector<StoreProduct> products);
    void answerProductRequests();
    void failProductRequests();
    std::size_t pendingProductRequests() const { return productRequests_.size(); }

    // The observer is held weakly.
    void addTransactionObserver(std::weak_ptr<StoreTransactionObserver> observer) { observer_ = std::move(observer); }
    // A payment joins the queue as "purchasing" with a fresh identifier; the observer hears it.
    void addPayment(const std::string& productIdentifier);
    // The test moves a queued transaction to a new state (and error); the observer hears it.
    void update(const std::string& transactionIdentifier, StoreTransactionState state,
                std::optional<int64_t> errorCode = std::nullopt);
    // Delivers the queue's unfinished transactions again, as at a new launch.
    void redeliver();
    // Takes a transaction out of the queue.
    void finishTransaction(const std::string& transactionIdentifier);

    const std::vector<StoreTransaction>& transactions() const { return queue_; }
    const std::vector<std::string>& addedPayments() const { return addedPayments_; }
    const std::vector<std::string>& finishedTransactions() const { return finished_; }

    // The store's review prompt, asked for in the app's active scene: the system decides whether
    // it shows; the stand-in counts the requests.
    void requestReview() { ++reviewRequests_; }
    int reviewRequests() const { return reviewRequests_; }

    // The receipt lists every purchase the store made for this device, one line each:
    // "<transaction id> <product id>". A purchased transaction is added to it.
    void addToReceipt(const StoreTransaction& transaction);
    // The receipt file's bytes; none when it is missing or cannot be read.
    std::optional<Bytes> receiptData() const;
    const std::filesystem::path& receiptPath() const { return receiptPath_; }

private:
    void tell(const std::vector<StoreTransaction>& transactions);

    std::filesystem::path receiptPath_;
    bool canMakePayments_ = true;
    std::vector<StoreProduct> products_;
    std::vector<std::pair<std::set<std::string>, ProductsCompletion>> productRequests_;
    std::weak_ptr<StoreTransactionObserver> observer_;
    std::vector<StoreTransaction> queue_;
    std::vector<std::string> addedPayments_;
    std::vector<std::string> finished_;
    uint64_t nextIdentifier_ = 1000;
    int reviewRequests_ = 0;
};

}  // namespace qv::platform
