#include "shell/IntentsHelper.h"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/testing/TestRuntime.h"
#include "session/testing/FakeContactDirectory.h"

namespace qv {
namespace {

using namespace std::chrono_literals;
using platform::IntentPerson;
using platform::IntentPersonHandle;

IntentPerson phone(const std::string& number, bool isMe = false) {
    IntentPerson person;
    person.personHandle = IntentPersonHandle{number, IntentPersonHandle::Type::PhoneNumber};
    person.isMe = isMe;
    return person;
}

IntentPerson email(const std::string& address, std::vector<IntentPerson> matches = {}) {
    IntentPerson person;
    person.personHandle = IntentPersonHandle{address, IntentPersonHandle::Type::EmailAddress};
    person.siriMatches = std::move(matches);
    return person;
}

// The registry: two numbers are known, one a user and one not; others have no status.
std::optional<bool> known(const std::string& number) {
    static const std::map<std::string, bool> statuses = {{"+12125550101", true}, {"+12125550102", false}};
    auto found = statuses.find(number);
    // No value means the registry can't tell, which is a different answer from a stored false.
    if (found == statuses.end()) return std::nullopt;
    return found->second;
}

TEST(IntentsHelper, ChoosesTheNumberToReach) {
    struct Case {
        const char* name;
        IntentPerson person;
        std::optional<std::string> number;
    };
    // The matches are weighed by status before position: of 0102 (not a user) and 0101 (a user)
    // the second wins. With no user among them the last number is taken, even 0177, which has no
    // status. The person's own number needs no status at all, as 0199 shows.
    const std::vector<Case> cases = {
        {"the person's own phone", phone("+12125550199"), "+12125550199"},
        {"the second match uses the service", email("ann@example.com", {phone("+12125550102"), phone("+12125550101")}), "+12125550101"},
        {"the first user wins over later ones", email("ann@example.com", {phone("+12125550101"), phone("+12125550177")}), "+12125550101"},
        {"no user among them: the last", email("ann@example.com", {phone("+12125550102"), phone("+12125550177")}), "+12125550177"},
        {"the own card is never chosen", email("ann@example.com", {phone("+12125550177"), phone("+12125550101", true)}), "+12125550177"},
        {"matches without phones", email("ann@example.com", {email("a@example.com"), phone("")}), std::nullopt},
        {"an empty own phone falls to the matches", [] {
             // `phone` takes no matches, so this case is put together by hand.
             auto person = phone("");
             person.siriMatches = {phone("+12125550177")};
             return person;
         }(), "+12125550177"},
    };
    IntentsHelper::Links links;
    links.serviceUserStatus = known;
    for (const auto& c : cases) EXPECT_EQ(IntentsHelper::phoneNumberForPerson(links, c.person), c.number) << c.name;
}

TEST(IntentsHelper, RequestsAreLoggedAtOnceAndCarriedOutASecondLater) {
    struct Case {
        const char* name;
        platform::UserActivity activity;
        bool handled;
        std::vector<std::string> atOnce;
        std::vector<std::string> later;
    };
    // The activity type is the same text for each intent wrapped here, so the different outcomes
    // in the table come from the intent inside the interaction.
    auto activity = [](auto intent) {
        return platform::UserActivity{"INStartCallIntent", platform::Interaction{intent}};
    };
    // `later` is the whole log after the delay, not just what was added, so it repeats the entry
    // from `atOnce`. A request that names nobody reachable still counts as handled and is tracked,
    // but adds nothing afterwards.
    const std::vector<Case> cases = {
        {"a call", activity(platform::StartCallIntent{{phone("+12125550199")}}), true, {"siri_initiate_call"},
         {"siri_initiate_call", "dismiss transient", "call +12125550199"}},
        {"a call to nobody", activity(platform::StartCallIntent{}), true, {"siri_initiate_call"}, {"siri_initiate_call"}},
        {"a call to a person without a number", activity(platform::StartCallIntent{{email("ann@example.com")}}), true,
         {"siri_initiate_call"}, {"siri_initiate_call"}},
        {"a message", activity(platform::SendMessageIntent{"On my way", {phone("+12125550199")}}), true, {"siri_send_message"},
         {"siri_send_message", "dismiss transient", "chat +12125550199 \"On my way\" sent at once"}},
        {"a message without content", activity(platform::SendMessageIntent{std::nullopt, {phone("+12125550199")}}), true,
         {"siri_send_message"}, {"siri_send_message"}},
        {"another intent", activity(platform::OtherIntent{"INSearchForPhotosIntent"}), false, {}, {}},
        {"no interaction", platform::UserActivity{"browsing", std::nullopt}, false, {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        platform::testing::TestRuntime rt;
        std::vector<std::string> log;
        IntentsHelper::Links links;
        links.serviceUserStatus = known;
        // Runs the work immediately after logging, so the one-second delay being tested can't come
        // from this link. The entry also proves that the call or chat goes through it.
        links.performDeferred = [&log](std::function<void()> work) {
            log.push_back("dismiss transient");
            work();
        };
        links.findOrCreateEndpoint = [](const std::string& number) {
            return std::make_shared<testing::FakePhoneEndpoint>(number, number, nullptr);
        };
        links.showCallScreenForEndpoint = [&log](const std::shared_ptr<ZREndpointProtocol>& e) { log.push_back("call " + e->normalizedString()); };
        links.changeDetailToChatForEndpoint = [&log](const std::shared_ptr<ZREndpointProtocol>& e, const std::optional<std::string>& body,
                                                     bool replace, bool image, bool send) {
            // The suffix appears only with `send` on and both other flags off; another combination
            // changes the text and fails the comparison.
            log.push_back("chat " + e->normalizedString() + " \"" + body.value_or("") + "\"" + (send && !replace && !image ? " sent at once" : ""));
        };
        links.trackEvent = [&log](std::string_view event, platform::Value::Map info) {
            EXPECT_TRUE(info.empty());
            log.push_back(std::string(event));
        };
        EXPECT_EQ(IntentsHelper::validateWithActivity(rt.runtime, links, c.activity), c.handled);
        EXPECT_EQ(log, c.atOnce);
        // Stops one millisecond short of the second and then completes it (999 + 1 = 1000), so
        // acting too early fails as surely as acting too late.
        rt.advanceBy(999ms);
        EXPECT_EQ(log, c.atOnce);
        rt.advanceBy(1ms);
        EXPECT_EQ(log, c.later);
    }
}

}  // namespace
}  // namespace qv
