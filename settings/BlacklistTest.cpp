/*
 * Tests the block list against a real stanza handler on a fake stream, with the test playing the
 * service. Each test makes a list, which sends a fetch at once, and answers that fetch before
 * going on, because an answer goes to the last request sent. The fixture records the three
 * notifications in order, so a test can tell a commit from an error or from silence. Work put on
 * the main queue shows up only after the runtime has been run until idle.
 */
#include "settings/Blacklist.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

#include "foundation/CUtilPhoneNumberFormatter.h"
#include "platform/testing/StoreTestSupport.h"
#include "platform/testing/TestRuntime.h"
#include "session/BlacklistStanzaHandler.h"
#include "session/EndpointRegistry.h"
#include "session/XmppQvrnGuidEndpoint.h"
#include "session/testing/StreamUnderTest.h"

namespace qv {
namespace {

using namespace std::chrono_literals;

// An endpoint that is only its normalised string.
class PlainEndpoint : public ZREndpointProtocol {
public:
    explicit PlainEndpoint(std::string text) : text_(std::move(text)) {}
    const std::string& normalizedString() const override { return text_; }
    std::string displayString() const override { return text_; }
    std::string labeledDisplayString() const override { return text_; }
    std::string label() const override { return {}; }
    bool isBlocked() const override { return false; }
    std::shared_ptr<ZRContactProtocol> contact() const override { return nullptr; }
    bool blockable() const override { return true; }
    bool callable() const override { return true; }
    bool isVormelian() const override { return false; }
    bool isEmergencyService() const override { return false; }
    std::string contactDisplayName() const override { return text_; }

private:
    std::string text_;
};

std::shared_ptr<ZREndpointProtocol> ep(std::string text) { return std::make_shared<PlainEndpoint>(std::move(text)); }

// Shares one stream, preferences folder and notification centre among the lists a test makes, so
// that several instances can follow each other.
class BlacklistTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The stream is made ready before the handler is attached, so requests can be sent as soon
        // as a list is made.
        under.makeReady();
        handler = QVRNStanzaHandler::initWithStream<BlacklistStanzaHandler>(under.stream, ServiceNamespaces{});
        tokens.push_back(rt.center.addObserver(Blacklist::kUpdateNotification, nullptr,
                                               [this](const platform::Notification&) { posted.push_back("updated"); }));
        tokens.push_back(rt.center.addObserver(Blacklist::kErrorNotification, nullptr,
                                               [this](const platform::Notification&) { posted.push_back("error"); }));
        tokens.push_back(rt.center.addObserver(Blacklist::kContactsUpdatedNotification, nullptr,
                                               [this](const platform::Notification&) { posted.push_back("contacts"); }));
    }

    std::shared_ptr<Blacklist> make() {
        // The handler is looked up at each request, so a test that resets the member takes the
        // world away. The limit is 3, which lets the limit be reached with few entries.
        return Blacklist::make(Blacklist::Parts{rt.runtime, preferences, [this] { return handler; }, [] { return 3; }});
    }
    // Answers the fetch that `make` sent with these entries.
    void answerFetch(const std::vector<std::string>& entries) {
        // Call this right after make(), before another request goes out, or the reply would carry
        // that request's id. Running until idle also delivers the queued "contacts" notification.
        std::string body = "<blacklist>";
        for (const auto& entry : entries) body += "<blacklist-item>" + entry + "</blacklist-item>";
        under.answer("result", body + "</blacklist>");
        rt.runUntilIdle();
    }
    std::set<std::string> stored() {
        std::set<std::string> entries;
        auto value = preferences.objectForKey("blacklist");
        if (value && value->asArray()) {
            // Expects text items only, as asText() is dereferenced unchecked; the list stores
            // nothing else.
            for (const auto& item : *value->asArray()) entries.insert(*item.asText());
        }
        return entries;
    }

    platform::testing::TestRuntime rt;
    // Declared before the preferences, which take its path when they are built. In the same way
    // the runtime comes before the stream.
    platform::testing::TemporaryFolder folder;
    platform::UserDefaults preferences{folder.path(), "group.com.vormelian.main"};
    testing::StreamUnderTest under{rt.runtime};
    std::shared_ptr<BlacklistStanzaHandler> handler;
    std::vector<std::string> posted;
    // Declared last and so destroyed first, before the vector that the observers write to.
    std::vector<platform::ObserverToken> tokens;
};

TEST_F(BlacklistTest, AFetchReplacesTheStoredCopyAndTheOtherInstancesFollow) {
    preferences.setObject(platform::Value::Array{platform::Value("+15550000000")}, "blacklist");
    auto shared = make();
    EXPECT_EQ(shared->blacklistedStrings(), (std::set<std::string>{"+15550000000"}));
    answerFetch({"+15550001111", "+15550002222"});
    EXPECT_EQ(shared->blacklistedStrings(), (std::set<std::string>{"+15550001111", "+15550002222"}));
    EXPECT_EQ(stored(), shared->blacklistedStrings());
    // "updated" is posted inside the commit and "contacts" from the main queue, hence this order.
    EXPECT_EQ(posted, (std::vector<std::string>{"updated", "contacts"}));

    auto second = make();  // starts from the stored copy; its fetch commits for everyone
    EXPECT_EQ(second->blacklistedStrings(), shared->blacklistedStrings());
    // Answers the second instance's fetch; the first one empties only because it follows the
    // update notification.
    answerFetch({});
    EXPECT_TRUE(shared->blacklistedStrings().empty());
    EXPECT_TRUE(stored().empty());

    // A notification without a list is ignored.
    shared->setBlacklistedStrings({"+1"});
    rt.center.post(Blacklist::kUpdateNotification);
    EXPECT_EQ(shared->blacklistedStrings(), (std::set<std::string>{"+1"}));
}

TEST_F(BlacklistTest, ChangesAreSentAndCommittedOnlyWhenTheServiceTakesThem) {
    auto list = make();
    answerFetch({"+15550001111"});
    posted.clear();

    // Two of the four are caller ids that cannot be blocked, in different letter case. The number
    // already listed is sent again, since this form does not filter by the current set.
    list->addWithEndpoints({ep("+15550002222"), ep("Anonymous"), ep("RESTRICTED"), ep("+15550001111")});
    EXPECT_NE(under.lastSent().find("<blacklist-item>+15550002222</blacklist-item><blacklist-item>+15550001111"),
              std::string::npos);
    // The first letter is left out so that neither "Anonymous" nor "anonymous" can slip through.
    EXPECT_EQ(under.lastSent().find("nonymous"), std::string::npos);
    under.answer("result", "");
    rt.runUntilIdle();
    EXPECT_EQ(list->blacklistedStrings(), (std::set<std::string>{"+15550001111", "+15550002222"}));
    EXPECT_TRUE(list->isBlacklisted(PlainEndpoint("+15550002222")));

    list->removeWithEndpoints({ep("+15550001111")});
    under.answer("error", "<error/>");
    rt.runUntilIdle();
    EXPECT_TRUE(list->isBlacklisted(PlainEndpoint("+15550001111")));
    // The add gave "updated" and "contacts"; the refused removal gave only "error" and left the
    // number in the set.
    EXPECT_EQ(posted, (std::vector<std::string>{"updated", "contacts", "error"}));

    list->clear();
    under.answer("result", "");
    // Checked without running the queue, because commit replaces the set before it queues
    // anything.
    EXPECT_TRUE(list->blacklistedStrings().empty());
}

TEST_F(BlacklistTest, TheCompletionFormsChangeOnlyTheSetInMemory) {
    auto list = make();
    answerFetch({"+15550001111"});
    posted.clear();
    std::vector<bool> answers;
    auto record = [&answers](bool ok) { answers.push_back(ok); };
    const auto sent = under.sentCount();
    // One entry is already listed and the other cannot be blocked, so the completion gets false at
    // once and the sent count stays the same.
    list->addWithEndpoints({ep("+15550001111"), ep("anonymous")}, record);  // nothing left to send
    list->removeWithEndpoints({}, record);
    EXPECT_EQ(under.sentCount(), sent);

    list->addWithEndpoints({ep("+15550003333")}, record);
    under.answer("result", "");
    EXPECT_TRUE(list->isBlacklisted(PlainEndpoint("+15550003333")));
    // The stored copy still holds only the fetched number, although the set in memory has both.
    EXPECT_EQ(stored(), (std::set<std::string>{"+15550001111"}));
    EXPECT_EQ(answers, (std::vector<bool>{false, false, true}));
    EXPECT_TRUE(posted.empty());

    // The list may go before the answer; the completion still runs.
    list->removeWithEndpoints({ep("+15550003333")}, record);
    // Drops the list while its removal is pending. The callback holds it weakly, so the completion
    // must still get the service's answer.
    list.reset();
    under.answer("result", "");
    EXPECT_EQ(answers.back(), true);
}

TEST_F(BlacklistTest, BlockabilityAndTheLimit) {
    EndpointRegistry registry;
    auto service = XmppQvrnGuidEndpoint::initWithGuidString(registry, "3F2504E0-4F89-11D3-9A0C-0305E82C3301", nullptr,
                                                            false);
    // Refused because of its type, before its text is looked at.
    EXPECT_FALSE(Blacklist::isBlockable(*service));
    EXPECT_FALSE(Blacklist::isBlockable(PlainEndpoint("aNoNyMoUs")));
    EXPECT_TRUE(Blacklist::isBlockable(PlainEndpoint("+15550001111")));

    auto list = make();
    answerFetch({"+1", "+2"});
    EXPECT_FALSE(list->full());
    // With the limit of 3, two entries leave room and the third fills the list.
    list->setBlacklistedStrings({"+1", "+2", "+3"});
    EXPECT_TRUE(list->full());
}

TEST_F(BlacklistTest, RequestsWithoutAWorldFail) {
    handler.reset();
    auto list = make();
    list->addWithEndpoints({ep("+15550001111")});
    std::optional<bool> answer;
    list->addWithEndpoints({ep("+15550001111")}, [&answer](bool ok) { answer = ok; });
    // The first error comes from the fetch inside make() and the second from the plain add. The
    // completion form posts nothing and answers false instead.
    EXPECT_EQ(posted, (std::vector<std::string>{"error", "error"}));
    EXPECT_EQ(answer, false);
}

// The list's order is a total order, so sorting many entries of both kinds is well defined and
// the same whatever order they come in.
TEST(BlacklistOrderTest, NumbersFirstThenOtherEntriesInAFixedOrder) {
    CUtilPhoneNumberFormatter formatter;
    const std::set<std::string> entries{"+15550003333", "3F2504E0-4F89-11D3-9A0C-0305E82C3301", "+15550001111",
                                        "0A2504E0-4F89-11D3-9A0C-0305E82C3301", "+442071234567"};
    // "+1..." comes before "+44..." in text order, and the ids follow the numbers even though one
    // of them starts with a digit.
    EXPECT_EQ(Blacklist::sortedEntries(entries, formatter),
              (std::vector<std::string>{"+15550001111", "+15550003333", "+442071234567",
                                        "0A2504E0-4F89-11D3-9A0C-0305E82C3301",
                                        "3F2504E0-4F89-11D3-9A0C-0305E82C3301"}));
    std::set<std::string> many;
    for (int i = 0; i < 2000; ++i) {
        // The remainder is taken before the addition, so seven digits always follow the prefix: i
        // = 127 gives 1005713, hence "+15551005713". 7919 shares no factor with 1000000, so all
        // 2000 numbers differ.
        many.insert("+1555" + std::to_string(1000000 + i * 7919 % 1000000));
        if (i % 3 == 0) {
            char guid[37];
            // The unsigned product wraps at 32 bits and so fits eight hex digits: i = 3 gives
            // DAA66D13. The text is 36 characters long, and the buffer has one more for the
            // terminator.
            std::snprintf(guid, sizeof guid, "%08X-4F89-11D3-9A0C-0305E82C3301", i * 2654435761U);
            many.insert(guid);
        }
    }
    auto sorted = Blacklist::sortedEntries(many, formatter);
    ASSERT_EQ(sorted.size(), many.size());
    // Splits the result at the first entry that is not a number. No number may come after it, and
    // the rest must be in plain text order.
    auto firstService = std::find_if(sorted.begin(), sorted.end(),
                                     [](const std::string& s) { return !CUtilPhoneNumberFormatter::isPhoneNumberAddress(s); });
    EXPECT_TRUE(std::all_of(firstService, sorted.end(),
                            [](const std::string& s) { return !CUtilPhoneNumberFormatter::isPhoneNumberAddress(s); }));
    EXPECT_TRUE(std::is_sorted(firstService, sorted.end()));
}

}  // namespace
}  // namespace qv
