#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/AppStore.h"

namespace qv {

class ZRStanza;

enum class IAPItemType : uint64_t { consumable = 0, subscription = 3 };

enum class IAPRestorationStatus : uint64_t { none = 0, restored = 1, alreadyPurchased = 2, failed = 3 };

// The outcome of one restore check: the status and the service's own words.
struct IAPItemRestorationResult {
    IAPRestorationStatus status = IAPRestorationStatus::none;
    std::optional<std::string> errorString;
};

// One item of the service's price list, joined with the store's product once it arrives. Two
// items are equal when their product identifiers are. A plain value; main queue.
struct IAPItem {
    bool purchaseable = true;
    bool purchasedOnIOS = false;
    bool purchasedOnAndroid = false;
    bool inAppStore = true;
    int32_t sortRank = 0;
    std::string productIdentifier;
    std::string displayName;
    std::string price;
    std::string subscriptionTerm;
    std::string group;
    IAPItemType type = IAPItemType::consumable;
    std::optional<platform::StoreProduct> product;
    std::optional<IAPItemRestorationResult> restorationResult;

    // A "g" element of the price list; `currentLocale` formats a non-zero price.
    static IAPItem itemFromStanza(const ZRStanza& stanza, const std::string& currentLocale);
    // Attaches the store's product: its price in its own locale, and its title when the
    // service gave no name.
    void fromSKProduct(const platform::StoreProduct& storeProduct);

    bool operator==(const IAPItem& other) const { return productIdentifier == other.productIdentifier; }
    // "item: <id> - <group> - <price>".
    std::string description() const;
};

// A currency amount in a locale ("en_US" gives "$4.99"), through one process-wide formatter
// made again only when another locale is asked for; none reuses the formatter in place (or
// makes one for `fallbackLocale`).
std::string formatCurrency(double value, const std::optional<std::string>& locale,
                           const std::string& fallbackLocale = "en_US");

}  // namespace qv
