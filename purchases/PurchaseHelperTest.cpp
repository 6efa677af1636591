/*
 * Plays the service and the store around a real PurchaseHelper and checks what reaches the buyer,
 * the payment queue and the notification center. A test feeds the service side through
 * under.answer and the store side through store.update or answerProductRequests, so it decides
 * when each reply arrives. Purchase tests call load() first, because buying needs items from a
 * joined price list. Completions are recorded as text in one shared list, which checks their order
 * and number as well as their content. Queued operations and timers move only when a test calls
 * runUntilIdle or advanceBy.
 */
#include "purchases/PurchaseHelper.h"

#include <gtest/gtest.h>

#include <fstream>

#include "platform/Crypto.h"
#include "platform/testing/StoreTestSupport.h"
#include "platform/testing/TestRuntime.h"
#include "session/PYXPurchaseStanzaHandler.h"
#include "session/testing/StreamUnderTest.h"

namespace qv {
namespace {

using namespace std::chrono_literals;
using platform::StoreTransactionState;

// The tests both build replies with this namespace and search sent stanzas for it, so it must
// equal the one a handler built from default ServiceNamespaces uses.
const std::string kNs = "https://www.vormelian.com/kmvp-p";

// The inner text goes in unescaped, so callers can pass nested elements; literal text with
// reserved characters would break the reply.
std::string el(const std::string& name, const std::string& inner) {
    return "<" + name + " xmlns=\"" + kNs + "\">" + inner + "</" + name + ">";
}

// A price-list entry.
std::string item(const std::string& id, const std::string& group, const std::string& extra = "") {
    // Entry and group use the same element name, one nested in the other. The price is the same
    // 1.99 for each entry, so a different price on a loaded item must have come from the store.
    // Optional fields such as rank or purchasability go in through extra.
    return "<g><id>" + id + "</id><dn>" + id + "</dn><p>1.99</p><g>" + group + "</g>" + extra + "</g>";
}

class PurchaseHelperTest : public ::testing::Test {
protected:
    // The order matters: the stream is ready before the handler is put on it, and handler and
    // store are set up before the helper that uses them.
    void SetUp() override {
        under.makeReady();
        handler = QVRNStanzaHandler::initWithStream<PYXPurchaseStanzaHandler>(under.stream, ServiceNamespaces{},
                                                                              rt.runtime);
        // A receipt exists from the start, which makes subscription purchases take the pre-check
        // path; the test for the other path deletes the file.
        writeReceipt("receipt-bytes");
        // The 4.99 here differs on purpose from the service's 1.99, so the join can be seen. An id
        // left out of this list, such as credits.10, shows the fallback to the service's price.
        store.setProducts({{"credits.5", "5 Credits", 4.99, "en_US"},
                           {"com.app.plus.monthly", "Plus", 9.99, "en_US"},
                           {"burn.1", "Burn", 1.99, "en_US"}});
        // The initializers are positional and must follow the field order of Parts. The first
        // empty pair of braces leaves groups unset, so the default PurchaseGroups names apply; the
        // second leaves waitTillLogged unset. The lambdas read the fixture's members at call time,
        // so a test can change mainActive after the helper exists.
        helper = PurchaseHelper::make(PurchaseHelper::Parts{
            rt.runtime,
            store,
            {},
            [this] { return handler; },
            *operations,
            [this] { return mainActive; },
            {},
            [this](const std::string& name, const platform::Value::Map&) { analytics.push_back(name); },
            [this](const std::string& sub, const std::string& action) { tracker.push_back(sub + action); },
            [this](const IAPItem& managed) { manageAlerts.push_back(managed.productIdentifier); },
            [this] { ++disabledAlerts; },
        });
        // Observation begins after make, so anything posted while the helper is being created
        // isn't in the list.
        for (const char* name : {PurchaseHelper::kDidStartNotification, PurchaseHelper::kDidEndNotification,
                                 PurchaseHelper::kNewPurchaseNotification}) {
            tokens.push_back(rt.center.addObserver(name, nullptr, [this](const platform::Notification& note) {
                posted.push_back(note.name);
            }));
        }
    }

    // Opening the file truncates it, so the text replaces the old receipt. The temporary stream
    // closes at the end of the statement, so the bytes are on disk before the next line runs.
    void writeReceipt(const std::string& text) {
        std::ofstream(folder / "receipt", std::ios::binary) << text;
    }

    // Loads the price list with a credits item, a subscription and a burn.
    void load(const std::string& plusExtra = "") {
        // The service must answer first, since the store is asked for products only once the price
        // list has arrived.
        helper->loadAvailableProductsWithCompletion(record());
        // plusExtra goes into the subscription's entry only; the gate test uses it to mark that
        // one item as not purchasable.
        under.answer("result", "<i xmlns=\"" + kNs + "\">" + item("credits.5", "credits") +
                                   item("com.app.plus.monthly", "calls-plus", plusExtra) + item("burn.1", "burn") + "</i>");
        store.answerProductRequests();
        rt.runUntilIdle();
        // A failed ASSERT returns from load() only, not from the calling test, so look here first
        // when a purchase test fails in several places.
        ASSERT_TRUE(helper->productsListIsFresh());
        // Drops the load's own entry, so a test's expected list begins with its first purchase.
        results.clear();
    }

    // Writes one entry per call as result, error and service message, with a dash for an absent
    // part. A failed load with the message Down becomes "1|Error in price list.|Down", and a plain
    // success "0|-|-".
    PurchaseCompletion record() {
        return [this](IAPPurchaseResult result, std::optional<std::string> error, std::optional<std::string> message) {
            results.push_back(std::to_string(static_cast<int>(result)) + "|" + error.value_or("-") + "|" +
                              message.value_or("-"));
        };
    }

    // Returns a copy, so a test can alter the item, as the gate test does with its product,
    // without touching the helper's list. An unknown id gives nullopt, so the checks that
    // dereference the result directly need a loaded item.
    std::optional<IAPItem> itemFor(const std::string& id) {
        const auto* found = helper->availableItemForProductID(id);
        return found ? std::optional<IAPItem>(*found) : std::nullopt;
    }

    // The identifier of the last transaction the store queued.
    std::string lastTransaction() const { return store.transactions().back().transactionIdentifier; }

    // Declaration order is construction order: the stream needs the runtime, the store needs the
    // folder and the queue needs the loop. Destruction runs backwards, so the helper goes before
    // the store and queue it refers to.
    platform::testing::TestRuntime rt;
    platform::testing::TemporaryFolder folder;
    testing::StreamUnderTest under{rt.runtime};
    std::shared_ptr<PYXPurchaseStanzaHandler> handler;
    platform::AppStore store{folder / "receipt"};
    // It shares the test's loop, so its operations run inside rt.runUntilIdle.
    std::shared_ptr<platform::OperationQueue> operations = platform::OperationQueue::make(rt.loop, "test.operations");
    bool mainActive = true;
    std::shared_ptr<PurchaseHelper> helper;
    std::vector<std::string> results, analytics, tracker, manageAlerts, posted;
    int disabledAlerts = 0;
    std::vector<platform::ObserverToken> tokens;
};

TEST_F(PurchaseHelperTest, ThePriceListIsJoinedWithTheStoresProducts) {
    helper->loadAvailableProductsWithCompletion(record());
    EXPECT_NE(under.lastSent().find("<i xmlns=\"" + kNs + "\" version=\"2\">"), std::string::npos);
    // Five entries but four distinct ids: credits.5 appears twice and must be kept once, which the
    // size check below confirms. web.only carries the flag that exempts it from the store lookup.
    under.answer("result", "<i xmlns=\"" + kNs + "\">" + item("credits.5", "credits", "<rk>2</rk>") +
                               item("credits.10", "credits", "<rk>1</rk><sp>false</sp>") +
                               "<g no-store-check=\"true\"><id>web.only</id><p>0</p><g>credits</g><rk>0</rk></g>" +
                               item("credits.5", "credits") + item("com.app.plus.monthly", "calls-plus") + "</i>");
    // The service's answer alone doesn't finish the load; the completion waits for the store's
    // products too.
    EXPECT_EQ(store.pendingProductRequests(), 1U);
    EXPECT_TRUE(results.empty());
    store.answerProductRequests();
    rt.runUntilIdle();
    EXPECT_EQ(results, (std::vector<std::string>{"0|-|-"}));
    ASSERT_EQ(helper->availableProducts().size(), 4U);
    // credits.10 is listed although the store returned no product for it, so the set holds the ids
    // meant for the store, not the ones found there.
    EXPECT_EQ(helper->allProductIDsInAppStore(),
              (std::set<std::string>{"credits.5", "credits.10", "com.app.plus.monthly"}));
    EXPECT_EQ(itemFor("credits.5")->price, "$4.99");
    EXPECT_EQ(itemFor("credits.10")->price, "$1.99");  // no store product: the service's price, formatted
    EXPECT_EQ(itemFor("web.only")->price, "0");
    EXPECT_EQ(itemFor("com.app.plus.monthly")->type, IAPItemType::subscription);
    std::vector<std::string> credits;
    for (const auto& entry : helper->itemsInGroup(std::string("credits"))) credits.push_back(entry.productIdentifier);
    // The ranks are 0 for web.only, 1 for credits.10 and 2 for credits.5; credits.10 would come
    // second but is marked not purchasable.
    EXPECT_EQ(credits, (std::vector<std::string>{"web.only", "credits.5"}));  // by rank, purchasable only
    // The store sells a burn item, but this price list names none, and a group without items can't
    // be purchasable.
    EXPECT_FALSE(helper->isGroupPurchasable("burn"));
    EXPECT_TRUE(helper->isGroupPurchasable("calls-plus"));

    // A fresh list answers at once; a profile change makes it stale.
    helper->loadAvailableProductsWithCompletion(record());
    // There is no runUntilIdle before this check: with a fresh list the completion runs inside the
    // call.
    EXPECT_EQ(results.size(), 2U);
    rt.center.post("vcard updated");
    EXPECT_FALSE(helper->productsListIsFresh());
}

TEST_F(PurchaseHelperTest, AScreensItemsComeFromOneLoadAtATime) {
    std::vector<std::string> seen;
    // Puts the error text ahead of the ids, so a failed load can't pass for an empty group.
    auto names = [&seen](std::vector<IAPItem> items, std::optional<std::string>, std::optional<std::string> error) {
        std::string text = error.value_or("");
        for (const auto& entry : items) text += entry.productIdentifier + ";";
        seen.push_back(text);
    };
    helper->itemsInGroupWithCompletion(std::string("burn"), names);
    helper->itemsInGroupWithCompletion(std::nullopt, names);
    rt.runUntilIdle();
    EXPECT_EQ(under.sentCount(), 1U);  // the second waits for the first
    EXPECT_TRUE(seen.empty());
    under.answer("result", "<i xmlns=\"" + kNs + "\">" + item("credits.5", "credits", "<rk>3</rk>") +
                               item("burn.1", "burn") + "</i>");
    store.answerProductRequests();
    rt.runUntilIdle();
    // Without a group all items come back. burn.1 has no rank and sorts ahead of credits.5 with
    // rank 3, although the service listed it second.
    EXPECT_EQ(seen, (std::vector<std::string>{"burn.1;", "burn.1;credits.5;"}));
    // The second request was answered from the list the first had loaded, without another stanza.
    EXPECT_EQ(under.sentCount(), 1U);
}

TEST_F(PurchaseHelperTest, ABadPriceListOrNoAnswerFails) {
    helper->loadAvailableProductsWithCompletion(record());
    // One valid item doesn't save the list: an error element beside it fails the whole load.
    under.answer("result", "<i xmlns=\"" + kNs + "\">" + item("credits.5", "credits") +
                               "<error>Try later</error></i>");
    helper->loadAvailableProductsWithCompletion(record());
    under.answer("error", "<error>Down</error>");
    helper->loadAvailableProductsWithCompletion(record());
    // Long enough for the wait for a reply to run out, which reaches the completion as a missing
    // stanza.
    rt.advanceBy(101s);
    store.setCanMakePayments(false);
    helper->loadAvailableProductsWithCompletion(record());
    helper->loadAvailableProductsWithCompletion(record());
    EXPECT_EQ(results, (std::vector<std::string>{
                           "1|Error in price list.|-",  // the service message rule needs "error" first
                           "1|Error in price list.|Down",
                           "1|Received a NULL stanza.|-",
                           "1|Not authorized to access store.|-",
                           "1|Not authorized to access store.|-",
                       }));
    EXPECT_EQ(disabledAlerts, 1);  // at most once an hour
    // Together with the refusals above this passes the one-hour limit, so the next refusal may
    // show the alert again.
    rt.advanceBy(3601s);
    EXPECT_FALSE(helper->canMakePayments());
    EXPECT_EQ(disabledAlerts, 2);
}

TEST_F(PurchaseHelperTest, AHandlerMadeAfterTheHelperStartedStillSubmitsTheReceipt) {
    // The app starts purchases before the session makes its world: that handler never heard
    // where the receipt is.
    handler->setReceiptSource({});
    load();
    helper->purchaseItem(itemFor("credits.5"), record());
    const auto id = lastTransaction();
    store.update(id, StoreTransactionState::purchased);
    // Read after the update, because the store adds the purchase to the file; bytes read earlier
    // would not match what was sent.
    const auto receipt = store.receiptData();
    ASSERT_TRUE(receipt);
    EXPECT_NE(under.lastSent().find(">" + platform::Crypto::base64Encode(*receipt) + "</receipt-v2>"), std::string::npos);
    EXPECT_TRUE(results.empty());  // waiting for the verdict, not failed
}

TEST_F(PurchaseHelperTest, BuyingCreditsEndsWithTheServicesVerdict) {
    load();
    helper->purchaseItem(itemFor("credits.5"), record());
    // Consumables go straight to the store, without the service check that subscriptions get.
    EXPECT_EQ(store.addedPayments(), (std::vector<std::string>{"credits.5"}));
    // A second buy while the first runs is refused and leaves the first alone.
    helper->purchaseItem(itemFor("burn.1"), record());
    EXPECT_EQ(results, (std::vector<std::string>{"1|There was a pending transaction when the user touched buy.|-"}));
    EXPECT_TRUE(helper->isPurchaseInProgress());

    // The refused burn added no payment, so the last transaction is still the one for credits.5.
    const auto id = lastTransaction();
    store.update(id, StoreTransactionState::purchased);
    EXPECT_NE(under.lastSent().find("<transaction_id xmlns=\"" + kNs + "\">" + id + "</transaction_id>"),
              std::string::npos);
    // The receipt as the file holds it now, with this purchase added by the store.
    const auto receipt = store.receiptData();
    ASSERT_TRUE(receipt);
    EXPECT_EQ(std::string(receipt->begin(), receipt->end()), "receipt-bytes" + id + " credits.5\n");
    EXPECT_NE(under.lastSent().find(">" + platform::Crypto::base64Encode(*receipt) + "</receipt-v2>"), std::string::npos);
    under.answer("result", el("p", "<g><transaction_id>" + id + "</transaction_id><ack>ok</ack></g>"));
    EXPECT_EQ(results.back(), "0|-|-");
    EXPECT_EQ(store.finishedTransactions(), (std::vector<std::string>{id}));
    EXPECT_FALSE(helper->productsListIsFresh());
    // One start but two ends over a refused and a completed purchase, so a listener must not pair
    // them by count.
    EXPECT_EQ(posted, (std::vector<std::string>{"iap.didstart.notification", "iap.didend.notification",
                                                "iap.didend.notification", "new-purc-notif"}));
    EXPECT_EQ(tracker, (std::vector<std::string>{"Premium-credits.5@0"}));
}

// Each store outcome and each service verdict, for a consumable purchase in progress.
TEST_F(PurchaseHelperTest, EveryOutcomeReachesTheBuyerAndOnlyFinalOnesFinishTheTransaction) {
    // code is the store's error code, and a missing one is a case of its own. A null verdict means
    // no service reply is given; an empty one means a reply that names the transaction but carries
    // no ack.
    struct Case {
        const char* name;
        StoreTransactionState state;
        std::optional<int64_t> code;
        const char* verdict;  // for purchased transactions
        const char* result;
        bool finished;
    } cases[] = {
        {"cancelled", StoreTransactionState::failed, 2, nullptr, "2|User cancelled the purchase.|-", true},
        {"failed", StoreTransactionState::failed, 5, nullptr, "1|Transaction status fail.|-", true},
        {"failed without error", StoreTransactionState::failed, std::nullopt, nullptr,
         "1|Could not find a transaction with ID.|-", true},
        {"restored", StoreTransactionState::restored, std::nullopt, nullptr, "1|Transaction status restored.|-", true},
        {"deferred", StoreTransactionState::deferred, std::nullopt, nullptr, "3|-|-", false},
        {"ack", StoreTransactionState::purchased, std::nullopt, "<ack>ack</ack>", "0|-|-", true},
        {"error verdict", StoreTransactionState::purchased, std::nullopt, "<ack>error</ack>",
         "1|Purchase submission result error.|-", false},
        {"unknown verdict", StoreTransactionState::purchased, std::nullopt, "<ack>maybe</ack>",
         "1|Purchase submission error.|-", false},
        {"no verdict", StoreTransactionState::purchased, std::nullopt, "", "1|Purchase submission error.|-", false},
    };
    load();
    // All cases share one helper and one store, so unfinished transactions stay queued from case
    // to case. The check for pending consumables after the loop depends on that.
    for (const auto& c : cases) {
        results.clear();
        helper->purchaseItem(itemFor("credits.5"), record());
        const auto id = lastTransaction();
        store.update(id, c.state, c.code);
        if (c.verdict) {
            under.answer("result", el("p", "<g><transaction_id>" + id + "</transaction_id>" + c.verdict + "</g>"));
        }
        EXPECT_EQ(results, (std::vector<std::string>{c.result})) << c.name;
        const auto& finished = store.finishedTransactions();
        // The finished list grows over the cases, so the test looks for this case's id rather than
        // comparing the whole list.
        EXPECT_EQ(std::find(finished.begin(), finished.end(), id) != finished.end(), c.finished) << c.name;
        // This holds even for a deferred purchase, and the next case needs it: a purchase still
        // running would refuse the new one.
        EXPECT_FALSE(helper->isPurchaseInProgress()) << c.name;
    }
    // The paid ones the service did not take are still there to be offered again.
    EXPECT_TRUE(helper->hasPendingConsumablePurchases());
    EXPECT_EQ(analytics, (std::vector<std::string>{"iap_consumable_fail_explicit", "iap_consumable_fail",
                                                   "iap_consumable_fail"}));
}

TEST_F(PurchaseHelperTest, AnUnconfirmedConsumableIsSubmittedAgainByARetry) {
    load();
    results.clear();
    // With no consumable in the queue the retry reports cancelled, without an error text, and
    // sends nothing to wait for.
    helper->retryPurchaseForConsumableWithCompletionBlock(record());
    EXPECT_EQ(results, (std::vector<std::string>{"2|-|-"}));

    helper->purchaseItem(itemFor("credits.5"), record());
    const auto id = lastTransaction();
    store.update(id, StoreTransactionState::purchased);
    // An error reply leaves the transaction unfinished in the store's queue, which is what makes
    // the retry below possible.
    under.answer("error", "<error>busy</error>");
    EXPECT_EQ(results.back(), "1|Purchase submission result error.|busy");
    // Two deliveries of the same transaction in one call are submitted once.
    const auto sent = under.sentCount();
    const auto again = store.transactions().front();
    helper->paymentQueueUpdatedTransactions({again, again});
    EXPECT_EQ(under.sentCount(), sent + 1);
    const auto last = under.lastSent();
    // First and last match at the same place mean the id occurs once in the stanza. The
    // surrounding brackets keep it from matching inside longer text.
    EXPECT_EQ(last.find(">" + id + "<"), last.rfind(">" + id + "<"));
    // Closes this submission, so the answer after the retry belongs to the retry.
    under.answer("error", "<error>still busy</error>");

    helper->retryPurchaseForConsumableWithCompletionBlock(record());
    under.answer("result", el("p", "<g><transaction_id>" + id + "</transaction_id><ack>ok</ack></g>"));
    EXPECT_EQ(results.back(), "0|-|-");
    EXPECT_FALSE(helper->hasPendingConsumablePurchases());
}

TEST_F(PurchaseHelperTest, SubscriptionsArePreCheckedWithTheReceipt) {
    load();
    // The same item is tried four times; each refusal ends the purchase in progress, which lets
    // the next attempt begin.
    helper->purchaseItem(itemFor("com.app.plus.monthly"), record());
    EXPECT_NE(under.lastSent().find("<q xmlns"), std::string::npos);
    under.answer("result", "<ack xmlns=\"" + kNs + "\">already-purchased</ack>");
    helper->purchaseItem(itemFor("com.app.plus.monthly"), record());
    under.answer("result", "<ack xmlns=\"" + kNs + "\"><error>Held by another account</error></ack>");
    helper->purchaseItem(itemFor("com.app.plus.monthly"), record());
    under.answer("error", "<error>no</error>");
    EXPECT_TRUE(store.addedPayments().empty());
    helper->purchaseItem(itemFor("com.app.plus.monthly"), record());
    under.answer("result", "<ack xmlns=\"" + kNs + "\">ok</ack>");
    EXPECT_EQ(store.addedPayments(), (std::vector<std::string>{"com.app.plus.monthly"}));
    // Three results for four attempts: the approved one is now with the store and has nothing to
    // report yet.
    EXPECT_EQ(results, (std::vector<std::string>{
                           "1|Received already purchased.|-",
                           "1|Purchasability ack error.|Held by another account",
                           "1|Purchasability communications error.|no",
                       }));
}

TEST_F(PurchaseHelperTest, WithoutAReceiptASubscriptionIsBoughtWithoutAPreCheck) {
    std::filesystem::remove(folder / "receipt");
    load();
    // Counted after load(), so the price-list request isn't mistaken for a pre-check.
    const auto sent = under.sentCount();
    helper->purchaseItem(itemFor("com.app.plus.monthly"), record());
    EXPECT_EQ(under.sentCount(), sent);
    EXPECT_EQ(store.addedPayments(), (std::vector<std::string>{"com.app.plus.monthly"}));
}

TEST_F(PurchaseHelperTest, TheGateRefusesBeforeTheStore) {
    load("<sp>false</sp>");
    helper->purchaseItem(std::nullopt, record());
    helper->purchaseItem(itemFor("com.app.plus.monthly"), record());  // already bought: manage it
    mainActive = false;
    helper->purchaseItem(itemFor("credits.5"), record());
    mainActive = true;
    // Only the copy loses its store product. The item still has its id and price, but a payment
    // can't be made without the product.
    auto noProduct = itemFor("credits.5");
    noProduct->product.reset();
    helper->purchaseItem(noProduct, record());
    // The second entry is a success although nothing was bought: for an owned subscription the
    // manage alert is the outcome.
    EXPECT_EQ(results, (std::vector<std::string>{"1|No or wrong item for purchase.|-", "0|-|-",
                                                 "1|Failed to start the purchase.|-",
                                                 "1|Failed to create the SKPayment.|-"}));
    EXPECT_EQ(manageAlerts, (std::vector<std::string>{"com.app.plus.monthly"}));
    EXPECT_TRUE(store.addedPayments().empty());
}

TEST_F(PurchaseHelperTest, TheWaitingViewTimesOutAfterAnHour) {
    load();
    helper->purchaseItem(itemFor("credits.5"), record());
    // One second short of kWaitingTimeout; the two seconds added next make 3601, just past it.
    rt.advanceBy(3599s);
    EXPECT_TRUE(results.empty());
    rt.advanceBy(2s);
    EXPECT_EQ(results, (std::vector<std::string>{"1|Purchase time out.|-"}));
    EXPECT_FALSE(helper->isPurchaseInProgress());
}

TEST_F(PurchaseHelperTest, ARestoreCheckAsksForEachItemInTurnThenAnswers) {
    load();
    std::optional<bool> answered;
    helper->checkForPurchaseItems({"com.app.plus.monthly", "burn.1"}, [&](bool done) { answered = done; });
    // The check runs on the operation queue, so the first request goes out only once the loop
    // runs.
    rt.runUntilIdle();
    under.answer("result", "<ack xmlns=\"" + kNs + "\">restore</ack>");
    rt.runUntilIdle();
    // Tests that the optional is still empty; an answer of false would fail here too.
    EXPECT_FALSE(answered);
    under.answer("error", "<error>Refunded</error>");
    rt.runUntilIdle();
    // True means that both items were asked about, not that both were restored: burn.1 has failed.
    EXPECT_EQ(answered, true);
    EXPECT_EQ(itemFor("com.app.plus.monthly")->restorationResult->status, IAPRestorationStatus::restored);
    EXPECT_EQ(itemFor("burn.1")->restorationResult->status, IAPRestorationStatus::failed);
    EXPECT_EQ(itemFor("burn.1")->restorationResult->errorString, "Refunded");
    EXPECT_FALSE(helper->productsListIsFresh());

    std::optional<bool> empty;
    helper->checkForPurchaseItems({}, [&](bool done) { empty = done; });
    // With no ids the completion answers false within the call, so the loop needn't run.
    EXPECT_EQ(empty, false);
}

// Uses no fixture, since the conversions are free or static functions that need neither store nor
// stream.
TEST(PurchaseWordsTest, ReplyWordsAndShortNames) {
    struct Case {
        const char* word;
        IAPRestorationStatus status;
    } cases[] = {{"ok", IAPRestorationStatus::none},          {"ack", IAPRestorationStatus::none},
                 {"restore", IAPRestorationStatus::restored}, {"transfer", IAPRestorationStatus::restored},
                 {"already-purchased", IAPRestorationStatus::alreadyPurchased},
                 {"error", IAPRestorationStatus::failed},     {"stop", IAPRestorationStatus::failed},
                 {"OK", IAPRestorationStatus::none}};
    for (const auto& c : cases) EXPECT_EQ(restorationStatusFromString(c.word), c.status) << c.word;
    // Four dot-separated parts shrink to the last two. An id with one part stays whole, and a
    // leading dot counts as an empty first part, so the dot is kept.
    EXPECT_EQ(PurchaseHelper::shortNameFromProductID("com.vormelian.credits.5"), "credits.5");
    EXPECT_EQ(PurchaseHelper::shortNameFromProductID("credits"), "credits");
    EXPECT_EQ(PurchaseHelper::shortNameFromProductID(".x"), ".x");
}

}  // namespace
}  // namespace qv
