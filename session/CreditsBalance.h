#pragma once

#include <functional>
#include <optional>
#include <string>

#include "platform/Value.h"

namespace qv {

class ZRStanza;

// The credits balance the service pushes ("cerditsbal"): six texts kept exactly as received
// and the low and very-low flags, worked out whenever the balance text is set. A plain value;
// any thread.
class CreditsBalance {
public:
    // What the flags depend on besides the balance: the low-credit threshold of the service
    // configuration (0 when there is none) and whether the profile has outbound calling selected.
    struct Context {
        float lowCreditsThreshold = 0.0F;
        bool isOutboundSelected = false;
    };

    CreditsBalance() = default;
    explicit CreditsBalance(Context context) : context_(context) {}

    // The texts of the stanza's direct children "cb", "cbp", "cbf", "cbe", "topup_max" and
    // "topup_ts"; the balance is set first, so the flags follow it.
    static CreditsBalance creditsFromStanza(const ZRStanza& stanza, Context context);

    // True only with outbound calling selected and the balance under the threshold (or empty).
    bool isLowCredits() const { return context_.isOutboundSelected && lowFlag_; }
    // The same under 1.
    bool isVeryLowCredits() const { return context_.isOutboundSelected && veryLowFlag_; }

    const std::optional<std::string>& balance() const { return balance_; }
    void setBalance(std::optional<std::string> balance);
    const std::optional<std::string>& balancePaid() const { return balancePaid_; }
    void setBalancePaid(std::optional<std::string> text) { balancePaid_ = std::move(text); }
    const std::optional<std::string>& balanceFree() const { return balanceFree_; }
    void setBalanceFree(std::optional<std::string> text) { balanceFree_ = std::move(text); }
    const std::optional<std::string>& balanceItemized() const { return balanceItemized_; }
    void setBalanceItemized(std::optional<std::string> text) { balanceItemized_ = std::move(text); }
    const std::optional<std::string>& balanceTopupMax() const { return balanceTopupMax_; }
    void setBalanceTopupMax(std::optional<std::string> text) { balanceTopupMax_ = std::move(text); }
    const std::optional<std::string>& balanceTopupTimeout() const { return balanceTopupTimeout_; }
    void setBalanceTopupTimeout(std::optional<std::string> text) { balanceTopupTimeout_ = std::move(text); }

    // "<balance> Vormelian Credits" for a non-empty balance, else the balance itself.
    std::optional<std::string> balanceWithUnits() const;
    // The paid credits with two decimals; "0.00" without a value.
    std::string balancePaidFormatted() const;

    // The keyed form: the six texts under their element names; a missing text is left out.
    platform::Value archive() const;
    // From the keyed form; a key that is missing or not a text leaves its field empty.
    static CreditsBalance fromArchive(const platform::Value& coded, Context context);

    const Context& context() const { return context_; }

private:
    // The six texts by element name, the balance first.
    static CreditsBalance fromTexts(const std::function<std::optional<std::string>(const char*)>& textOf,
                                    Context context);

    Context context_;
    bool lowFlag_ = true;
    bool veryLowFlag_ = true;
    std::optional<std::string> balance_;
    std::optional<std::string> balancePaid_;
    std::optional<std::string> balanceFree_;
    std::optional<std::string> balanceItemized_;
    std::optional<std::string> balanceTopupMax_;
    std::optional<std::string> balanceTopupTimeout_;
};

// A text read as a floating-point number the way the service's numbers are read: leading
// blanks skipped, the longest numeric prefix taken, 0 when there is none.
double leadingDoubleValue(const std::string& text);

}  // namespace qv
