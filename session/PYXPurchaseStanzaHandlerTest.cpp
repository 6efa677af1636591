/*
 * Drives the purchase handler over a stream under test and checks both directions: the exact text
 * of the requests it writes, and the block calls or notifications that answers and pushes lead to.
 * The fixture records announcements and service events, so a test calls the handler or feeds the
 * stream and then compares those records with what it expects. The assertions follow directly
 * after the feeding, so delivery has to finish before `feed` returns. The balance flags are
 * checked apart from the stream, on the value alone.
 */
#include "session/PYXPurchaseStanzaHandler.h"

#include <gtest/gtest.h>

#include "platform/testing/TestRuntime.h"
#include "session/testing/StreamUnderTest.h"

namespace qv {
namespace {

using namespace std::chrono_literals;

// The same address that the expected requests spell out in full; a default `ServiceNamespaces`
// must yield it for them to match.
constexpr const char* kNs = "https://www.vormelian.com/kmvp-p";

// An "ack" whose children are given as (name, text) pairs.
std::shared_ptr<ZRStanza> ack(std::vector<std::pair<std::string, std::string>> children) {
    // The pairs become children in the order given, which matters because `serviceMessageOf` looks
    // at the first child alone.
    auto stanza = ZRStanza::initWithName("ack");
    for (auto& [name, text] : children) stanza->addChild(ZRStanza::initWithNameStringValue(name, text));
    return stanza;
}

// Gives each test a handler on a ready stream, with links and a receipt source that read the
// fixture's own fields. A test can therefore change `receipt` or `context` midway and the handler
// meets the new value at its next read.
class PYXPurchaseStanzaHandlerTest : public ::testing::Test {
protected:
    void SetUp() override {
        under.makeReady();
        PYXPurchaseStanzaHandler::Links links{
            [this] { return context; },
            [](const std::string& dest) -> std::optional<std::string> {
                // The one number with a contact. Its name holds an "&", so a message that wrongly
                // escaped the name would show it; any other number takes the no-name path.
                if (dest == "+15550001111") return std::string("Ann & Bo");
                return std::nullopt;
            },
            [this](const std::string& event) { events.push_back(event); },
        };
        handler = QVRNStanzaHandler::initWithStream<PYXPurchaseStanzaHandler>(under.stream, ServiceNamespaces{},
                                                                              rt.runtime, links);
        // Reads `receipt` at the time of each submission, not now, which lets one test go through
        // a filled, an empty and an absent receipt.
        handler->setReceiptSource([this] { return receipt; });
        balanceToken = rt.center.addObserver(PYXPurchaseStanzaHandler::kNewBalanceNotification, nullptr,
                                             [this](const platform::Notification& note) { balances.push_back(note); });
        noCreditsToken = rt.center.addObserver(PYXPurchaseStanzaHandler::kNoCreditsNotification, nullptr,
                                               [this](const platform::Notification& note) { noCredits.push_back(note); });
    }

    // Declared before `under`, which is built from its runtime; members are initialized in
    // declaration order.
    platform::testing::TestRuntime rt;
    testing::StreamUnderTest under{rt.runtime};
    std::shared_ptr<PYXPurchaseStanzaHandler> handler;
    // A low-credits threshold of 5 with the outbound choice on, so that both balance flags can be
    // raised.
    CreditsBalance::Context context{5.0F, true};
    // Five bytes, so the Base64 form ends in one "=": "cmNw" for the first three, "dP8=" for 't'
    // and 0xff. The last byte is not valid text and shows that the receipt is handled as raw
    // bytes.
    std::optional<Bytes> receipt = Bytes{'r', 'c', 'p', 't', 0xff};
    std::vector<std::string> events;
    std::vector<platform::Notification> balances;
    std::vector<platform::Notification> noCredits;
    platform::ObserverToken balanceToken;
    platform::ObserverToken noCreditsToken;
};

// The four requests, byte for byte: every element of the namespace carries its own xmlns,
// empty ones are written with an end tag, the receipt is Base64 without line breaks.
TEST_F(PYXPurchaseStanzaHandlerTest, EveryRequestIsWrittenInThePurchaseNamespace) {
    auto ignore = [](const std::shared_ptr<ZRStanza>&) {};
    // The ids count up from 0 in sending order, so reordering these calls changes the expected
    // text.
    handler->requestCredits();
    handler->requestPriceListWithSuccess(ignore, ignore);
    handler->checkPurchasabilityOfItem("com.app.plus<1>", Bytes{'r', 'c', 'p', 't', 0xff}, ignore, ignore);
    // Takes no receipt argument: the one in the expected text comes from the receipt source,
    // whereas the pre-check above is handed its own.
    handler->submitPurchasesForVerification({{"credits.5", "1000"}, {"burn.1", "1001"}}, ignore, ignore);
    EXPECT_EQ(under.sent(),
              (std::vector<std::string>{
                  "<iq from=\"me@svc.test\" type=\"get\" id=\"0\"><k xmlns=\"https://www.vormelian.com/kmvp-p\"></k></iq>",
                  "<iq from=\"me@svc.test\" type=\"get\" id=\"1\"><i xmlns=\"https://www.vormelian.com/kmvp-p\" "
                  "version=\"2\"></i></iq>",
                  "<iq from=\"me@svc.test\" type=\"get\" id=\"2\"><q xmlns=\"https://www.vormelian.com/kmvp-p\">"
                  "<i xmlns=\"https://www.vormelian.com/kmvp-p\">com.app.plus&lt;1&gt;</i>"
                  "<receipt-v2 xmlns=\"https://www.vormelian.com/kmvp-p\">cmNwdP8=</receipt-v2></q></iq>",
                  "<iq from=\"me@svc.test\" type=\"set\" id=\"3\"><jb xmlns=\"https://www.vormelian.com/kmvp-p\">"
                  "<receipt-v2 xmlns=\"https://www.vormelian.com/kmvp-p\">cmNwdP8=</receipt-v2>"
                  "<p xmlns=\"https://www.vormelian.com/kmvp-p\">"
                  "<g xmlns=\"https://www.vormelian.com/kmvp-p\"><i xmlns=\"https://www.vormelian.com/kmvp-p\">credits.5</i>"
                  "<transaction_id xmlns=\"https://www.vormelian.com/kmvp-p\">1000</transaction_id></g>"
                  "<g xmlns=\"https://www.vormelian.com/kmvp-p\"><i xmlns=\"https://www.vormelian.com/kmvp-p\">burn.1</i>"
                  "<transaction_id xmlns=\"https://www.vormelian.com/kmvp-p\">1001</transaction_id></g></p></jb></iq>",
              }));
}

TEST_F(PYXPurchaseStanzaHandlerTest, RepliesReachTheBlocksAndPreconditionsFailWithoutSending) {
    // One entry for each block call: which block ran and the name of the stanza it got, or "none"
    // for a null stanza.
    std::vector<std::string> seen;
    auto success = [&seen](const std::shared_ptr<ZRStanza>& s) { seen.push_back("ok:" + (s ? s->name() : "none")); };
    auto failure = [&seen](const std::shared_ptr<ZRStanza>& s) { seen.push_back("fail:" + (s ? s->name() : "none")); };

    handler->checkPurchasabilityOfItem("plus", Bytes{1}, success, failure);
    // On a result the success block gets the child inside the iq, hence "ok:ack"; on the error
    // further down the failure block gets the iq itself, hence "fail:iq".
    under.answer("result", "<ack xmlns=\"" + std::string(kNs) + "\">already-purchased</ack>");
    handler->checkPurchasabilityOfItem("plus", Bytes{1}, success, failure);
    under.answer("error", "<error>nope</error>");
    const auto sentBefore = under.sentCount();

    // An empty product identifier calls the failure block with no stanza.
    handler->checkPurchasabilityOfItem("", Bytes{1}, success, failure);
    // Without a success block neither block is called, and a service event is recorded instead.
    // That is why the calls from here on yield four "fail:none" entries and two events.
    handler->checkPurchasabilityOfItem("plus", Bytes{1}, nullptr, failure);
    handler->submitPurchasesForVerification({}, success, failure);
    // An empty receipt fails in the same way as an absent one, which the next step tries.
    receipt = Bytes{};
    handler->submitPurchasesForVerification({{"credits.5", "1"}}, success, failure);
    receipt.reset();
    handler->submitPurchasesForVerification({{"credits.5", "1"}}, success, failure);
    handler->submitPurchasesForVerification({{"credits.5", "1"}}, success, nullptr);

    EXPECT_EQ(under.sentCount(), sentBefore);
    EXPECT_EQ(seen, (std::vector<std::string>{"ok:ack", "fail:iq", "fail:none", "fail:none", "fail:none", "fail:none"}));
    EXPECT_EQ(events, (std::vector<std::string>{"checkPurchasabilityOfItem no completion",
                                                "submitPurchaseForVerification no completion"}));
}

TEST_F(PYXPurchaseStanzaHandlerTest, ABalancePushIsAnnouncedWithItsTexts) {
    // 4.99 lies under the threshold of 5 but not under 1, so the balance is low and not very low.
    under.feed("<cerditsbal><cb>4.99</cb><cbp>3.5</cbp><cbf>1.49</cbf><cbe>a &amp; b</cbe><topup_max>50</topup_max>"
               "<topup_ts>1700000000</topup_ts></cerditsbal>");
    // Carries a paid part but no "cb": it is still announced, has no balance text, and counts as
    // both low and very low.
    under.feed("<cerditsbal><cbp>2</cbp></cerditsbal>");
    // A name the handler is not registered for, so the count stays at two.
    under.feed("<something-else/>");
    ASSERT_EQ(balances.size(), 2U);
    const auto* info = balances[0].userInfo.asMap();
    ASSERT_NE(info, nullptr);
    // The notification carries the keyed form rather than the object, so the value is rebuilt with
    // a context before it is read.
    auto first = CreditsBalance::fromArchive(info->at(PYXPurchaseStanzaHandler::kNewBalanceKey), context);
    EXPECT_EQ(first.balance(), "4.99");
    EXPECT_EQ(first.balanceItemized(), "a & b");
    EXPECT_EQ(first.balanceTopupTimeout(), "1700000000");
    EXPECT_EQ(first.balanceWithUnits(), "4.99 Vormelian Credits");
    EXPECT_EQ(first.balancePaidFormatted(), "3.50");
    EXPECT_TRUE(first.isLowCredits());
    EXPECT_FALSE(first.isVeryLowCredits());

    // Spells the key out, so a change of the constant's text fails here.
    auto second = CreditsBalance::fromArchive(balances[1].userInfo.asMap()->at("new_crdts_blnc_key"), context);
    EXPECT_EQ(second.balance(), std::nullopt);
    EXPECT_EQ(second.balanceWithUnits(), std::nullopt);
    EXPECT_TRUE(second.isLowCredits());
    EXPECT_TRUE(second.isVeryLowCredits());
}

TEST(CreditsBalanceTest, FlagsFollowTheThresholdsAndTheOutboundChoice) {
    // Both limits are exclusive: 5 is not low while 4.999 is, and 1 is not very low while 0.99 is.
    // Empty or non-numeric text counts as zero, leading spaces are skipped, and with the outbound
    // choice off neither flag is raised, even at 0.5.
    struct Case {
        const char* balance;
        bool outbound;
        bool low;
        bool veryLow;
    } cases[] = {
        {"5", true, false, false},    {"4.999", true, true, false}, {"1", true, true, false},
        {"0.99", true, true, true},   {"", true, true, true},       {"abc", true, true, true},
        {"0.5", false, false, false}, {"  12", true, false, false},
    };
    for (const auto& c : cases) {
        CreditsBalance balance({5.0F, c.outbound});
        balance.setBalance(std::string(c.balance));
        EXPECT_EQ(balance.isLowCredits(), c.low) << c.balance;
        EXPECT_EQ(balance.isVeryLowCredits(), c.veryLow) << c.balance;
    }
    // With a threshold of 0 nothing positive is low, yet 0.5 is still very low: that limit of 1
    // does not depend on the setting, so very low does not imply low.
    CreditsBalance noSettings({0.0F, true});
    noSettings.setBalance(std::string("0.5"));
    EXPECT_FALSE(noSettings.isLowCredits());
    EXPECT_TRUE(noSettings.isVeryLowCredits());
}

TEST_F(PYXPurchaseStanzaHandlerTest, NoCreditsNamesTheContactOrTheNumberAndNeedsAllThreeAttributes) {
    // Has the placeholder twice, as each occurrence must be replaced.
    under.feed("<no-creds title=\"Out\" message=\"Call {contact_name}? {contact_name}!\" dest=\"+15550001111\"/>");
    under.feed("<no-creds title=\"Out\" message=\"Call {contact_name}\" dest=\"+15550002222\"/>");
    // Has no "dest", so nothing is announced and two notifications remain.
    under.feed("<no-creds title=\"Out\" message=\"Call {contact_name}\"/>");
    ASSERT_EQ(noCredits.size(), 2U);
    auto first = noCredits[0].objectAs<NoCreditsPayload>();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->title, "Out");
    EXPECT_EQ(first->message, "Call Ann & Bo? Ann & Bo!");
    EXPECT_EQ(noCredits[1].objectAs<NoCreditsPayload>()->message, "Call +15550002222");
}

TEST_F(PYXPurchaseStanzaHandlerTest, TheServiceMessageIsAFirstErrorChildWithText) {
    EXPECT_EQ(serviceMessageOf(ack({{"error", "Used elsewhere"}})), "Used elsewhere");
    EXPECT_EQ(serviceMessageOf(ack({{"error", ""}})), std::nullopt);
    // An "error" that is not the first child is not picked up, even with text.
    EXPECT_EQ(serviceMessageOf(ack({{"x", ""}, {"error", "late"}})), std::nullopt);
    EXPECT_EQ(serviceMessageOf(nullptr), std::nullopt);
}

}  // namespace
}  // namespace qv
