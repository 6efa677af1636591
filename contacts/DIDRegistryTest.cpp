/*
 * Drives a registry over a temporary store and a fake stream, and judges it by the checks that
 * leave the stream, the numbers announced and the records. A question to the registry only queues
 * a check, so each test advances the fake clock before it counts. Reports arrive either as a
 * stanza fed to the stream or by a direct call to the delegate method. Several tests make a second
 * registry over the same store to see what outlives the first one's cache.
 */
#include "contacts/DIDRegistry.h"

#include <gtest/gtest.h>

#include "contacts/testing/ContactModelRig.h"
#include "foundation/CoreDataHelper.h"
#include "foundation/NamedTimers.h"
#include "platform/testing/StoreTestSupport.h"
#include "platform/testing/TestRuntime.h"
#include "session/testing/StreamUnderTest.h"

namespace qv {
namespace {

using namespace std::chrono_literals;
constexpr auto kDay = std::chrono::hours(24);

class DIDRegistryTest : public ::testing::Test {
protected:
    // The stream must be ready before the roster handler is made on it, and the handler must be
    // there before the registry asks for it.
    void SetUp() override {
        under.makeReady();
        roster = QVRNStanzaHandler::initWithStream<XmppRosterHandler>(under.stream, ServiceNamespaces{}, rt.clock);
        registry = makeRegistry();
        observer = rt.runtime.notificationCenter.addObserver(
            DIDRegistry::kDIDPhoneStatusUpdatedNotification, nullptr, [this](const platform::Notification& note) {
                if (auto number = note.objectAs<std::string>()) announced.push_back(*number);
            });
    }

    // Store context and roster are fetched through the lambdas at the time of use, so registries
    // made here share both but each starts with an empty cache.
    std::shared_ptr<DIDRegistry> makeRegistry() {
        return DIDRegistry::create({rt.runtime, [this] { return store.managedObjectContext(); },
                                    [this] { return roster; }});
    }

    // The number checks sent so far, each as the numbers it named.
    std::vector<std::vector<std::string>> checksSent() const {
        // Counts stanzas, not numbers: one check that names several numbers is one entry.
        std::vector<std::vector<std::string>> checks;
        for (const auto& text : under.sent()) {
            if (text.find("<did-check") == std::string::npos) continue;
            std::vector<std::string> numbers;
            // Each match starts at the quote that ends the attribute, so the number begins two
            // characters on. In "\">+15550001111<" the quote is at 0 and '<' at 14, which gives 14
            // - 0 - 2 = 12 characters.
            for (auto at = text.find("\">+"); at != std::string::npos; at = text.find("\">+", at + 1)) {
                numbers.push_back(text.substr(at + 2, text.find('<', at) - at - 2));
            }
            checks.push_back(numbers);
        }
        return checks;
    }

    // The service speaks first here with a "set" stanza, not with a reply to a check. The type
    // "app" is what later shows up as the record's type.
    void serviceReports(const std::string& number) {
        under.feed("<iq type=\"set\" id=\"svc\"><did-check xmlns=\"https://www.vormelian.com/app/dids\"><did n=\"" +
                   number + "\" type=\"app\"/></did-check></iq>");
    }

    // The order of these members matters: the store is built from the folder, runtime and timers,
    // and the stream from the runtime. Destruction runs backwards, so those are still alive when
    // the store and stream go.
    platform::testing::TemporaryFolder folder;
    platform::testing::TestRuntime rt;
    NamedTimers timers{rt.runtime};
    CoreDataHelper store{rt.runtime, timers, folder.path(), {DIDStatus::entityDescription()}};
    testing::StreamUnderTest under{rt.runtime};
    std::shared_ptr<XmppRosterHandler> roster;
    std::shared_ptr<DIDRegistry> registry;
    std::vector<std::string> announced;
    platform::ObserverToken observer;
};

// The rejected cases miss by one character in length (11 or 13), by prefix, or by being empty.
TEST_F(DIDRegistryTest, OnlyTwelveCharacterNorthAmericanNumbersTakePart) {
    struct Case {
        const char* number;
        bool takesPart;
    };
    const Case cases[] = {
        {"+15550001111", true}, {"+1555000111", false}, {"+155500011112", false},
        {"+445550001111", false}, {"15550001111", false}, {"", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.number);
        // False for the qualifying number too, since nobody has reported it yet; only the record
        // and the check sent tell it from the others.
        EXPECT_FALSE(registry->isPhoneStringVormelian(c.number));
        EXPECT_EQ(registry->statusForPhone(c.number) != nullptr, c.takesPart);
    }
    rt.advanceBy(1s);
    EXPECT_EQ(checksSent(), (std::vector<std::vector<std::string>>{{"+15550001111"}}));
}

TEST_F(DIDRegistryTest, ANewNumberIsAskedAboutAndAReportMakesItAUsersNumber) {
    // The first question makes the record and answers from it at once, so it is false although a
    // check is on its way.
    EXPECT_FALSE(registry->isPhoneStringVormelian("+15550001111"));
    rt.advanceBy(200ms);
    EXPECT_EQ(checksSent(), (std::vector<std::vector<std::string>>{{"+15550001111"}}));

    serviceReports("+15550001111");
    EXPECT_EQ(announced, std::vector<std::string>{"+15550001111"});
    EXPECT_TRUE(registry->isPhoneStringVormelian("+15550001111"));
    auto status = registry->statusForPhone("+15550001111");
    ASSERT_TRUE(status);
    EXPECT_EQ(status->type(), XmppDIDType::XmppDIDTypeApp);

    // Later checks the service leaves unanswered change nothing.
    rt.advanceBy(16 * kDay);
    // 16 days exceed the 15-day age, so this call queues a second check, yet it still answers from
    // the stored type.
    EXPECT_TRUE(registry->isPhoneStringVormelian("+15550001111"));
    rt.advanceBy(1s);
    EXPECT_EQ(checksSent().size(), 2u);
    EXPECT_TRUE(registry->isPhoneStringVormelian("+15550001111"));
}

// Each step advances the clock, asks, then waits 200 ms for the check to leave, so those 200 ms
// add up along the table.
TEST_F(DIDRegistryTest, RecordsAreAskedAboutAgainOnlyAfterTheirAge) {
    struct Step {
        std::chrono::seconds advance;
        std::size_t checks;  // sent after asking once more
    };
    // A number the service does not name: asked at once, not again within 3 s or 5 days.
    registry->isPhoneStringVormelian("+15550001111");
    rt.advanceBy(200ms);
    // The second step lies past the 3-second guard and still sends nothing, because only age
    // counts here. The third asks about 3 seconds short of 5 days, the fourth about 17 seconds
    // past them.
    const Step none[] = {{1s, 1}, {5s, 1}, {5 * kDay - 10s, 1}, {20s, 2}};
    for (const auto& step : none) {
        rt.advanceBy(step.advance);
        registry->isPhoneStringVormelian("+15550001111");
        rt.advanceBy(200ms);
        EXPECT_EQ(checksSent().size(), step.checks);
    }
    // A user's number waits 15 days.
    serviceReports("+15550001111");
    // The steps total 6, 14 and 15 days plus a second, so only the last one crosses the limit for
    // users.
    const Step user[] = {{6 * kDay, 2}, {8 * kDay, 2}, {1 * kDay + 1s, 3}};
    for (const auto& step : user) {
        rt.advanceBy(step.advance);
        registry->isPhoneStringVormelian("+15550001111");
        rt.advanceBy(200ms);
        EXPECT_EQ(checksSent().size(), step.checks);
    }
}

TEST_F(DIDRegistryTest, AForcedCheckIsGuardedForThreeSeconds) {
    auto model = std::make_shared<testing::ContactModelRig>();
    auto contact = model->stored("c1", testing::ContactModelRig::named("Ann"), {"+15550001111"});
    auto endpoint = model->lookUp("+15550001111");
    ASSERT_TRUE(endpoint);
    // The first call is sent; the second, at the same instant, and the third, 2 seconds later,
    // fall within the guard. The clock is then at 2.2 seconds, and one more second brings it to
    // 3.2, past the guard.
    registry->updateCacheForNMEndpoint(*endpoint);
    registry->updateCacheForNMEndpoint(*endpoint);
    rt.advanceBy(2s);
    registry->updateCacheForNMEndpoint(*endpoint);
    rt.advanceBy(200ms);
    EXPECT_EQ(checksSent().size(), 1u);
    rt.advanceBy(1s);
    registry->updateCacheForNMEndpoint(*endpoint);  // fresh for days, but forced
    rt.advanceBy(200ms);
    EXPECT_EQ(checksSent().size(), 2u);
}

// The set mixes a wrong prefix, a number too short and a good one; the bad ones must not stop the
// good one from being handled.
TEST_F(DIDRegistryTest, ReportsOfNumbersThatTakeNoPartAreIgnored) {
    registry->onDIDReportedWithSet({"+445550001111", "+1555", "+15550002222"});
    EXPECT_EQ(announced, std::vector<std::string>{"+15550002222"});
    EXPECT_TRUE(registry->isPhoneStringVormelian("+15550002222"));
}

// The second registry has nothing cached, so its answer comes from the store. The report also
// counted as an answer in time, so the record is fresh and no check goes out.
TEST_F(DIDRegistryTest, RecordsReachTheStoreWithItsOwnersSaveAndAreReadBack) {
    registry->onDIDReportedWithSet({"+15550001111"});
    store.save();
    auto another = makeRegistry();
    EXPECT_TRUE(another->isPhoneStringVormelian("+15550001111"));
    rt.advanceBy(1s);
    EXPECT_TRUE(checksSent().empty());
}

// Without a store there is no record to judge by, and without a roster handler there is nobody to
// ask. The second case must leave its record due, or the last registry would stay silent.
TEST_F(DIDRegistryTest, WithoutAStoreOrAWorldNothingIsAsked) {
    auto storeless = DIDRegistry::create({rt.runtime, {}, [this] { return roster; }});
    EXPECT_FALSE(storeless->isPhoneStringVormelian("+15550001111"));
    auto worldless = DIDRegistry::create({rt.runtime, [this] { return store.managedObjectContext(); }, {}});
    EXPECT_FALSE(worldless->isPhoneStringVormelian("+15550003333"));
    rt.advanceBy(1s);
    EXPECT_TRUE(checksSent().empty());
    // Once a world is there, the record still due is asked about.
    auto later = DIDRegistry::create({rt.runtime, [this] { return store.managedObjectContext(); },
                                      [this] { return roster; }});
    EXPECT_FALSE(later->isPhoneStringVormelian("+15550003333"));
    rt.advanceBy(200ms);
    EXPECT_EQ(checksSent(), (std::vector<std::vector<std::string>>{{"+15550003333"}}));
}

TEST_F(DIDRegistryTest, ItsDescriptionNamesTheRecord) {
    auto status = registry->statusForPhone("+15550001111");
    ASSERT_TRUE(status);
    // 1090.5 - 1000 is 90.5 seconds, shown rounded down as 90 and far below the 432000 after which
    // the record would be stale.
    status->setCheckTime(1000);
    EXPECT_EQ(status->description(1090.5),
              "{ DIDStatus, phone: '+15550001111', type: .none, stale: false, age: 90s, linked: - }");
}

}  // namespace
}  // namespace qv
