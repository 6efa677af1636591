/*
 * Answers the purchase requests "k", "i", "q" and "jb" from a script that doubles as the account's
 * state: balance and held products change in place as requests are served. The receipt that "q"
 * and "jb" carry is decoded afresh for each request. "q" checks one product against it, while "jb"
 * submits transactions and records the accepted ones in takenTransactions, so that a repeat grants
 * nothing more. Where a balance push is due, it is handed to the connection before the reply is
 * returned.
 */
#include "tools/LocalPurchases.h"

#include <cstdio>
#include <sstream>

#include "platform/Crypto.h"
#include "session/ZRStanza.h"

namespace qv {
namespace {

// Gives an empty string both for a missing child and for one without text, so callers treat the
// two alike.
std::string childText(const ZRStanza& stanza, std::string_view name) {
    auto child = stanza.childByName(name);
    return child && child->text() ? *child->text() : std::string();
}

std::string formatted(double value) {
    char text[64];
    std::snprintf(text, sizeof text, "%.2f", value);
    return text;
}

}  // namespace

// Pairs are split at any whitespace, so "t1 gold t2 silver t3" gives t1 with gold and t2 with
// silver, and the unpaired t3 is dropped. A transaction listed twice keeps its last product. An
// empty receipt gives an empty map, which callers must tell apart from the nullopt of a failed
// decode.
std::optional<std::map<std::string, std::string>> LocalPurchases::receiptEntries(const std::string& base64) {
    auto bytes = platform::Crypto::base64Decode(base64);
    if (!bytes) return std::nullopt;
    std::map<std::string, std::string> entries;
    std::istringstream lines(std::string(bytes->begin(), bytes->end()));
    std::string transaction;
    std::string product;
    while (lines >> transaction >> product) entries[transaction] = product;
    return entries;
}

std::optional<LocalService::IqReply> LocalPurchases::answerIq(LocalService::Connection& connection, int8_t,
                                                              const ZRStanza& request) {
    using Kind = LocalService::IqReply::Kind;
    const std::string& name = request.name();
    // Other names leave before the counter moves, so requests counts purchase requests alone,
    // refused ones included.
    if (name != "k" && name != "i" && name != "q" && name != "jb") return std::nullopt;
    ++requests;
    if (script.refuse) return LocalService::IqReply{Kind::error, "<error>Purchases are closed</error>"};
    const auto ns = request.namespaceUri();
    if (name == "k") {
        pushBalance(connection);
        return LocalService::IqReply{Kind::result, ""};
    }
    if (name == "i") {
        auto list = ZRStanza::initWithNameNamespaceUri("i", ns);
        for (const auto& item : script.priceList) {
            auto entry = ZRStanza::initWithName("g");
            entry->addChild(ZRStanza::initWithNameStringValue("id", item.id));
            entry->addChild(ZRStanza::initWithNameStringValue("dn", item.name));
            entry->addChild(ZRStanza::initWithNameStringValue("p", item.price));
            entry->addChild(ZRStanza::initWithNameStringValue("g", item.group));
            entry->addChild(ZRStanza::initWithNameStringValue("rk", std::to_string(item.rank)));
            entry->addChild(ZRStanza::initWithNameStringValue("sp", item.purchasable ? "true" : "false"));
            if (!item.term.empty()) entry->addChild(ZRStanza::initWithNameStringValue("ds", item.term));
            list->addChild(std::move(entry));
        }
        return LocalService::IqReply{Kind::result, list->description()};
    }
    auto receipt = receiptEntries(childText(request, "receipt-v2"));
    // The word becomes the text of the "ack" stanza. Even "error" travels as Kind::result, which
    // sets a failed check apart from the Kind::error of a refusing script.
    auto answer = [&ns](const std::string& word, const std::optional<std::string>& message = std::nullopt) {
        auto ack = ZRStanza::initWithNameNamespaceUri("ack", ns);
        if (message) ack->addChild(ZRStanza::initWithNameStringValue("error", *message));
        ack->setText(word);
        return LocalService::IqReply{Kind::result, ack->description()};
    };
    if (name == "q") {
        const std::string product = childText(request, "i");
        // This comes before the held check, so an unreadable receipt answers "error" even for a
        // product the account holds.
        if (!receipt) return answer("error", std::string("The receipt cannot be read"));
        if (script.heldByAccount.count(product)) return answer("already-purchased");
        // A matching transaction that was not yet taken means the product was bought but not
        // submitted. It becomes held at once, so the same check asked again answers
        // "already-purchased". The transaction is not marked as taken here, so "jb" can still
        // submit it.
        for (const auto& [transaction, bought] : *receipt) {
            if (bought == product && !takenTransactions.count(transaction)) {
                script.heldByAccount.insert(product);
                return answer("restore");
            }
        }
        return answer("ok");
    }
    // "jb": every transaction must be one the receipt lists, and is taken once.
    auto verdicts = ZRStanza::initWithNameNamespaceUri("p", ns);
    auto list = request.childByName("p");
    // Without a "p" child the loop runs over an empty list: the reply holds no verdicts, and the
    // balance is still pushed.
    for (const auto& entry : list ? list->children() : ZRStanza::Children{}) {
        const std::string transaction = childText(*entry, "transaction_id");
        const std::string product = childText(*entry, "i");
        std::string verdict = "error";
        if (receipt && receipt->count(transaction) && receipt->at(transaction) == product) {
            // insert tells whether the transaction is new. With 10 credits for the product and a
            // balance of 5, submitting t1 twice gives "ok" and then "ack", and the balance ends at
            // 15.
            verdict = takenTransactions.insert(transaction).second ? "ok" : "ack";
            if (verdict == "ok") {
                // An entry in creditsPerProduct, even one of 0, makes the product add to the
                // balance; a product without an entry becomes held instead.
                auto credits = script.creditsPerProduct.find(product);
                if (credits != script.creditsPerProduct.end()) script.balance += credits->second;
                else script.heldByAccount.insert(product);
            }
        }
        auto result = ZRStanza::initWithName("g");
        result->addChild(ZRStanza::initWithNameStringValue("transaction_id", transaction));
        result->addChild(ZRStanza::initWithNameStringValue("ack", verdict));
        verdicts->addChild(std::move(result));
    }
    pushBalance(connection);
    return LocalService::IqReply{Kind::result, verdicts->description()};
}

void LocalPurchases::pushBalance(LocalService::Connection& connection) {
    auto push = ZRStanza::initWithName("cerditsbal");
    push->addChild(ZRStanza::initWithNameStringValue("cb", formatted(script.balance)));
    push->addChild(ZRStanza::initWithNameStringValue("cbp", formatted(script.balance)));
    push->addChild(ZRStanza::initWithNameStringValue("cbf", "0.00"));
    connection.sendStanza(0, push->description());
}

void LocalPurchases::pushNoCredits(LocalService::Connection& connection, const std::string& title,
                                   const std::string& message, const std::string& dest) {
    auto push = ZRStanza::initWithName("no-creds");
    push->addAttributeNamed("title", title);
    push->addAttributeNamed("message", message);
    push->addAttributeNamed("dest", dest);
    connection.sendStanza(0, push->description());
}

}  // namespace qv
