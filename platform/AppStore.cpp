/*
 * Plays the store in memory: product requests wait until they are answered or failed together, and
 * a payment joins the queue as purchasing and stays there until it is finished. Each state change
 * goes to the observer, and a purchase is first written to the receipt file.
 */
#include "platform/AppStore.h"

#include "platform/AtomicFile.h"

#include <algorithm>

namespace qv::platform {
namespace {

// Receipts are small; a larger file is not a receipt.
constexpr std::size_t kMaxReceiptSize = 16U * 1024U * 1024U;

}  // namespace

void AppStore::requestProducts(const std::set<std::string>& identifiers, ProductsCompletion completion) {
    productRequests_.emplace_back(identifiers, std::move(completion));
}

void AppStore::setProducts(std::vector<StoreProduct> products) { products_ = std::move(products); }

void AppStore::answerProductRequests() {
    // Taken out before any completion runs, so a completion that requests again joins the next
    // round instead of changing the list being walked.
    auto requests = std::move(productRequests_);
    productRequests_.clear();
    for (auto& [identifiers, completion] : requests) {
        std::vector<StoreProduct> found;
        for (const auto& product : products_) {
            if (identifiers.count(product.productIdentifier)) found.push_back(product);
        }
        if (completion) completion(std::move(found));
    }
}

void AppStore::failProductRequests() {
    auto requests = std::move(productRequests_);
    productRequests_.clear();
    for (auto& request : requests) {
        // No value means failure; an answered request with no match gets an empty list instead.
        if (request.second) request.second(std::nullopt);
    }
}

void AppStore::addPayment(const std::string& productIdentifier) {
    addedPayments_.push_back(productIdentifier);
    StoreTransaction transaction{std::to_string(nextIdentifier_++), productIdentifier,
                                 StoreTransactionState::purchasing, std::nullopt};
    // Queued before the observer hears of it, so an update or finish made from within the call
    // finds the transaction.
    queue_.push_back(transaction);
    tell({transaction});
}

void AppStore::update(const std::string& transactionIdentifier, StoreTransactionState state,
                      std::optional<int64_t> errorCode) {
    for (auto& transaction : queue_) {
        if (transaction.transactionIdentifier != transactionIdentifier) continue;
        transaction.state = state;
        transaction.errorCode = errorCode;
        // Written before the observer is told, so it can already read the purchase in the receipt.
        if (state == StoreTransactionState::purchased) addToReceipt(transaction);
        // The observer may finish this transaction during the call, which erases the queue's
        // element; hence the copy, and the return before the loop can step on.
        const StoreTransaction copy = transaction;
        tell({copy});
        return;
    }
}

void AppStore::redeliver() {
    if (!queue_.empty()) tell(queue_);
}

void AppStore::finishTransaction(const std::string& transactionIdentifier) {
    auto found = std::find_if(queue_.begin(), queue_.end(), [&](const StoreTransaction& transaction) {
        return transaction.transactionIdentifier == transactionIdentifier;
    });
    // An unknown or already finished identifier changes nothing.
    if (found == queue_.end()) return;
    finished_.push_back(transactionIdentifier);
    queue_.erase(found);
}

void AppStore::addToReceipt(const StoreTransaction& transaction) {
    // The whole receipt is read, extended by one line and written back; it starts empty when the
    // read gives nothing.
    auto bytes = receiptData().value_or(Bytes{});
    const std::string line = transaction.transactionIdentifier + " " + transaction.productIdentifier + "\n";
    bytes.insert(bytes.end(), line.begin(), line.end());
    AtomicFile::write(receiptPath_, bytes);
}

std::optional<Bytes> AppStore::receiptData() const {
    return AtomicFile::read(receiptPath_, kMaxReceiptSize);
}

void AppStore::tell(const std::vector<StoreTransaction>& transactions) {
    if (auto observer = observer_.lock()) observer->paymentQueueUpdatedTransactions(transactions);
}

}  // namespace qv::platform
