/*
 * Builds a set of credit amounts, held as optional text, from a stanza's children or an archived
 * map, and writes it back to such a map. Both sources pass through `fromTexts` as a lookup
 * callback, so one set of keys serves both forms. The total goes through `setBalance`, which also
 * derives two low-credit flags; these are not archived but worked out again on load.
 */
#include "session/CreditsBalance.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "session/ZRStanza.h"

namespace qv {
namespace {

constexpr const char* kBalance = "cb";
constexpr const char* kPaid = "cbp";
constexpr const char* kFree = "cbf";
constexpr const char* kItemized = "cbe";
constexpr const char* kTopupMax = "topup_max";
constexpr const char* kTopupTimeout = "topup_ts";


}  // namespace

// Reads the number at the start and ignores what follows: "12.5 left" gives 12.5. Text with no
// leading number, infinity, NaN or an overflow such as "1e999" gives 0.
double leadingDoubleValue(const std::string& text) {
    const char* begin = text.c_str();
    char* end = nullptr;
    const double value = std::strtod(begin, &end);
    if (end == begin || !std::isfinite(value)) return 0.0;
    return value;
}

CreditsBalance CreditsBalance::fromTexts(const std::function<std::optional<std::string>(const char*)>& textOf,
                                         Context context) {
    // The context must be in place first, since `setBalance` reads its threshold.
    CreditsBalance balance(context);
    balance.setBalance(textOf(kBalance));
    balance.balancePaid_ = textOf(kPaid);
    balance.balanceFree_ = textOf(kFree);
    balance.balanceItemized_ = textOf(kItemized);
    balance.balanceTopupMax_ = textOf(kTopupMax);
    balance.balanceTopupTimeout_ = textOf(kTopupTimeout);
    return balance;
}

CreditsBalance CreditsBalance::creditsFromStanza(const ZRStanza& stanza, Context context) {
    return fromTexts(
        [&stanza](const char* name) -> std::optional<std::string> {
            auto child = stanza.childByName(name);
            return child ? child->text() : std::nullopt;
        },
        context);
}

void CreditsBalance::setBalance(std::optional<std::string> balance) {
    balance_ = std::move(balance);
    // Both flags start set, so a missing or empty balance counts as low.
    lowFlag_ = true;
    veryLowFlag_ = true;
    if (!balance_ || balance_->empty()) return;
    const double value = leadingDoubleValue(*balance_);
    // A value equal to the limit is not low: with a threshold of 5, "5" clears both flags and
    // "4.99" only the second.
    if (!(value < context_.lowCreditsThreshold)) lowFlag_ = false;
    if (!(value < 1.0)) veryLowFlag_ = false;
}

std::optional<std::string> CreditsBalance::balanceWithUnits() const {
    if (balance_ && !balance_->empty()) return *balance_ + " Vormelian Credits";
    return balance_;
}

std::string CreditsBalance::balancePaidFormatted() const {
    std::array<char, 64> text{};
    const double value = balancePaid_ ? leadingDoubleValue(*balancePaid_) : 0.0;
    // A missing amount prints as "0.00"; output beyond the buffer is cut short.
    std::snprintf(text.data(), text.size(), "%0.2f", value);
    return text.data();
}

platform::Value CreditsBalance::archive() const {
    platform::Value::Map coded;
    const std::array<std::pair<const char*, const std::optional<std::string>*>, 6> fields{{
        {kBalance, &balance_},
        {kPaid, &balancePaid_},
        {kFree, &balanceFree_},
        {kItemized, &balanceItemized_},
        {kTopupMax, &balanceTopupMax_},
        {kTopupTimeout, &balanceTopupTimeout_},
    }};
    for (const auto& [key, field] : fields) {
        // Absent fields get no key, while empty text is stored, so the two stay distinct after
        // loading.
        if (*field) coded.emplace(key, **field);
    }
    return coded;
}

CreditsBalance CreditsBalance::fromArchive(const platform::Value& coded, Context context) {
    const auto* map = coded.asMap();
    return fromTexts(
        [map](const char* key) -> std::optional<std::string> {
            // Anything but a map loads as if every field were absent.
            if (!map) return std::nullopt;
            auto found = map->find(key);
            if (found == map->end() || !found->second.asText()) return std::nullopt;
            return *found->second.asText();
        },
        context);
}

}  // namespace qv
