#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "tools/LocalService.h"

namespace qv {

// Plays the purchase namespace: the price list, the pre-check and restore check against the
// app's store receipt, the submission of purchased transactions (each must be in the receipt,
// and is taken once), the balance it pushes ("cerditsbal") after every change and when asked,
// and the no-credits notice on command. Service loop only.
class LocalPurchases : public LocalService::Feature {
public:
    struct Item {
        std::string id;
        std::string name;
        std::string price;
        std::string group;
        int rank = 0;
        bool purchasable = true;
        // A subscription's term ("ds"), shown after its price; empty leaves it out.
        std::string term{};
    };

    struct Script {
        std::vector<Item> priceList;
        // Credits granted per product; a product not listed grants none.
        std::map<std::string, double> creditsPerProduct;
        double balance = 0;
        // Products this account holds already (the pre-check answers "already-purchased").
        std::set<std::string> heldByAccount;
        // Refuse every request with an error.
        bool refuse = false;
    };

    LocalPurchases() = default;
    explicit LocalPurchases(Script script) : script(std::move(script)) {}

    std::optional<LocalService::IqReply> answerIq(LocalService::Connection& connection, int8_t stream,
                                                  const ZRStanza& request) override;

    void pushBalance(LocalService::Connection& connection);
    void pushNoCredits(LocalService::Connection& connection, const std::string& title, const std::string& message,
                       const std::string& dest);

    // The purchases a receipt lists: transaction id to product id. None when it does not decode.
    static std::optional<std::map<std::string, std::string>> receiptEntries(const std::string& base64);

    Script script;
    std::set<std::string> takenTransactions;
    int requests = 0;
};

}  // namespace qv
