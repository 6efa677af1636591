/*
 * Builds price-list items from the service's XML, overlays them with the store's product data and
 * formats currency amounts. itemFromStanza() comes first and fromSKProduct() may later replace the
 * price. Both format through one formatter shared by the process and guarded by its mutex.
 */
#include "purchases/IAPItem.h"

#include <unicode/locid.h>
#include <unicode/numfmt.h>
#include <unicode/unistr.h>

#include <memory>
#include <mutex>

#include "session/CreditsBalance.h"
#include "session/ZRStanza.h"

namespace qv {
namespace {

std::string childText(const ZRStanza& stanza, std::string_view name) {
    auto child = stanza.childByName(name);
    return child && child->text() ? *child->text() : std::string();
}

// The integer part of a decimal text; 0 when it is not a number or out of range.
int32_t rankOf(const std::string& text) {
    const double value = leadingDoubleValue(text);
    // Written as a negated range test so that NaN, which fails both comparisons, also gives 0.
    // "12.7" gives 12.
    if (!(value > -2147483648.0 && value < 2147483648.0)) return 0;
    return static_cast<int32_t>(value);
}

struct SharedFormatter {
    std::mutex mutex;
    std::string locale;
    std::unique_ptr<icu::NumberFormat> format;
};

SharedFormatter& sharedFormatter() {
    static SharedFormatter formatter;
    return formatter;
}

}  // namespace

std::string formatCurrency(double value, const std::optional<std::string>& locale, const std::string& fallbackLocale) {
    auto& shared = sharedFormatter();
    std::lock_guard lock(shared.mutex);
    // Without a locale the last one used stays in force: after "de_DE", a call with none still
    // formats as German.
    const bool replace = !shared.format || (locale && *locale != shared.locale);
    if (replace) {
        const std::string wanted = locale.value_or(fallbackLocale);
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::NumberFormat> made(
            icu::NumberFormat::createCurrencyInstance(icu::Locale::createCanonical(wanted.c_str()), status));
        // The previous formatter and its locale stay in place, and 4.99 comes back as plain
        // "4.990000".
        if (U_FAILURE(status) || !made) return std::to_string(value);
        shared.format = std::move(made);
        shared.locale = wanted;
    }
    icu::UnicodeString text;
    shared.format->format(value, text);
    std::string out;
    text.toUTF8String(out);
    return out;
}

IAPItem IAPItem::itemFromStanza(const ZRStanza& stanza, const std::string& currentLocale) {
    IAPItem item;
    auto sp = stanza.childByName("sp");
    // Purchaseable unless the service says exactly "false"; the two purchased flags need exactly
    // "true".
    item.purchaseable = !(sp && sp->text() == "false");
    item.purchasedOnIOS = childText(stanza, "iosp") == "true";
    item.purchasedOnAndroid = childText(stanza, "andp") == "true";
    const std::string* noStoreCheck = stanza.attributes().find("no-store-check");
    item.inAppStore = !(noStoreCheck && *noStoreCheck == "true");
    item.sortRank = rankOf(childText(stanza, "rk"));
    item.productIdentifier = childText(stanza, "id");
    item.displayName = childText(stanza, "dn");
    item.subscriptionTerm = childText(stanza, "ds");
    item.group = childText(stanza, "g");
    const std::string price = childText(stanza, "p");
    const double amount = leadingDoubleValue(price);
    // An amount of zero keeps the service's own text, so a word in place of a number is shown as
    // sent.
    item.price = amount == 0.0 ? price : formatCurrency(amount, currentLocale);
    return item;
}

void IAPItem::fromSKProduct(const platform::StoreProduct& storeProduct) {
    product = storeProduct;
    price = formatCurrency(storeProduct.price, storeProduct.priceLocale);
    // A title taken from the store also counts as a name, so a later product does not replace it.
    if (displayName.empty()) displayName = storeProduct.localizedTitle;
}

std::string IAPItem::description() const { return "item: " + productIdentifier + " - " + group + " - " + price; }

}  // namespace qv
