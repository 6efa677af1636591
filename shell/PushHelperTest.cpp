/*
 * Drives the payload readers and the response handling with hand-built payloads. Plain tests cover
 * the code tables, the categories and the static readers; a rig that names endpoints by their
 * address shows which endpoint a payload leads to. The fixture wires a RegularPushHelper to a
 * recording navigation and to callbacks that append to its fields, so a case calls handleResponse,
 * moves the test clock and compares the records. Because those records are shared by all cases of
 * a test, the loops clear them before each case.
 */
#include "shell/PushHelper.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/testing/TestRuntime.h"
#include "session/testing/FakeContactDirectory.h"
#include "foundation/views/testing/RecordingNavigation.h"

namespace qv {
namespace {

using namespace std::chrono_literals;
using platform::Value;

// The domain that host codes are expanded with and checked against; it has no dot at the end.
constexpr const char* kDomain = "vormelian.com";

// Endpoints named by their address, groups by "group:" and their id.
struct EndpointRig {
    // Keeps one endpoint for each name, so asking twice gives the same object.
    std::map<std::string, std::shared_ptr<ZREndpointProtocol>> made;
    std::shared_ptr<ZREndpointProtocol> make(const std::string& address) {
        // operator[] puts a null pointer under a new address, which the next line then fills.
        auto& endpoint = made[address];
        if (!endpoint) endpoint = std::make_shared<testing::FakePhoneEndpoint>(address, address, nullptr);
        return endpoint;
    }
    EndpointLookup lookup() {
        // Both lambdas hold the rig's address, so the rig must outlive whatever gets this lookup.
        // The "group:" prefix keeps a group id apart from an equal address and shows in the
        // results which function was called.
        return {[this](const std::string& a) { return make(a); }, [this](const std::string& id) { return make("group:" + id); }};
    }
};

Value payload(Value::Map entries) { return Value(std::move(entries)); }

// Nests the arguments as "aps", "alert", "loc-args", the path that alertLocArgs walks.
Value withLocArgs(Value::Array args) {
    return payload({{"aps", Value(Value::Map{{"alert", Value(Value::Map{{"loc-args", Value(std::move(args))}})}})}});
}

TEST(PushContentType, DecodesTheExactCodesOnly) {
    struct Case {
        Value t;
        PushContentType expected;
    };
    // "MS" and "vm" are near misses: matching minds case and takes no prefix. The last case, a
    // null value, stands for a payload without "t".
    const Case cases[] = {
        {"ms", PushContentType::message},     {"vm2", PushContentType::voicemail}, {"i", PushContentType::incomingCall},
        {"m", PushContentType::missedCall},   {"MS", PushContentType::none},       {"vm", PushContentType::none},
        {"", PushContentType::none},          {Value(int64_t{1}), PushContentType::none}, {Value(), PushContentType::none},
    };
    for (const Case& c : cases) {
        Value p = c.t.isNull() ? payload({}) : payload({{"t", c.t}});
        EXPECT_EQ(pushContentTypeFromPayload(p), c.expected) << c.t.textOr("(not text)");
    }
    EXPECT_EQ(pushContentTypeFromPayload(Value("t")), PushContentType::none);  // not even a map
}

// A round trip through both lookups. `unknown` is left out of the loop, and a name in the wrong
// case or an empty one must give none, not `unknown`.
TEST(NotificationAction, RawValuesAreTheCaseNames) {
    for (auto action : {NotificationAction::acceptCall, NotificationAction::declineCall, NotificationAction::callBack,
                        NotificationAction::sendMessage, NotificationAction::replyMessage, NotificationAction::defaultAction}) {
        EXPECT_EQ(notificationActionWithRawValue(rawValue(action)), action) << rawValue(action);
    }
    EXPECT_EQ(rawValue(NotificationAction::replyMessage), "replyMessage");
    EXPECT_EQ(notificationActionWithRawValue("AcceptCall"), std::nullopt);
    EXPECT_EQ(notificationActionWithRawValue(""), std::nullopt);
}

TEST(NotificationCategory, FourCategoriesWithTheirButtonsInOrder) {
    using Option = platform::NotificationActionDescription::Option;
    const auto categories = NotificationCategory::makeAll(true);
    // ASSERT stops the test here on a wrong count, since the loop below indexes four entries.
    ASSERT_EQ(categories.size(), 4U);
    struct Expected {
        const char* category;
        std::vector<std::string> actions;
    };
    const Expected expected[] = {
        {"incomingCall", {"acceptCall", "declineCall"}},
        {"incomingMessage", {"replyMessage", "callBack"}},
        {"incomingVoicemail", {"callBack"}},
        {"missedCall", {"callBack", "sendMessage"}},
    };
    // Compares by position, so a change in the order of categories or of buttons fails too.
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(categories[i].identifier, expected[i].category);
        std::vector<std::string> ids;
        for (const auto& action : categories[i].actions) ids.push_back(action.identifier);
        EXPECT_EQ(ids, expected[i].actions) << expected[i].category;
        EXPECT_TRUE(categories[i].intentIdentifiers.empty());
        EXPECT_EQ(categories[i].options, 0U);
    }
    // Row 0 is the incoming call, with accept at 0 and decline at 1. Decline alone of the two is
    // marked destructive.
    const auto& decline = categories[0].actions[1];
    EXPECT_EQ(decline.title, "Decline");
    EXPECT_EQ(decline.options, Option::destructive);
    EXPECT_EQ(decline.systemIcon, "phone.down");
    const auto& accept = categories[0].actions[0];
    EXPECT_EQ(accept.options, Option::foreground);
    EXPECT_EQ(accept.systemIcon, "phone");
    EXPECT_EQ(categories[1].actions[0].systemIcon, "arrow.up.message");
    EXPECT_EQ(categories[3].actions[0].title, "Call Back");

    // Without icon support every button must come with its icon unset, even those that have one in
    // the run above.
    for (const auto& category : NotificationCategory::makeAll(false)) {
        for (const auto& action : category.actions) EXPECT_FALSE(action.systemIcon) << action.identifier;
    }
}

TEST(PushHelper, LocArgsNeedEveryLevelInItsShape) {
    EXPECT_EQ(PushHelper::alertLocArgs(withLocArgs({"+15551234567", "Hi"})), (std::vector<std::string>{"+15551234567", "Hi"}));
    // An empty array is well formed, so the result is an empty list and not none.
    EXPECT_EQ(PushHelper::alertLocArgs(withLocArgs({})), std::vector<std::string>{});
    // The first argument is a good text, yet the number after it voids the whole list.
    EXPECT_FALSE(PushHelper::alertLocArgs(withLocArgs({"+1555", Value(int64_t{2})})));  // a non-text argument
    EXPECT_FALSE(PushHelper::alertLocArgs(payload({{"aps", Value(Value::Map{{"alert", Value("text")}})}})));
    EXPECT_FALSE(PushHelper::alertLocArgs(payload({{"aps", Value("x")}})));
    EXPECT_FALSE(PushHelper::alertLocArgs(payload({})));
}

TEST(PushHelper, SenderAndConversationEndpoints) {
    EndpointRig rig;
    PushHelper helper(rig.lookup());
    struct Case {
        const char* name;
        Value payload;
        const char* sender;        // "" for none
        const char* conversation;  // "" for none
    };
    // Carries all three sources at once, each with its own value, so that the result tells which
    // one was used.
    Value both = withLocArgs({"+15550000001"});
    (*both.asMap())["f"] = "+15550000002";
    (*both.asMap())["g_id"] = "g-7";
    // The sender and the conversation differ only when "g_id" is a non-empty text; in the other
    // cases both columns are equal. The last case has a number under "f" and no loc-args to fall
    // back on, so both are none.
    const Case cases[] = {
        {"f wins over loc-args, g_id names the group", both, "+15550000002", "group:g-7"},
        {"loc-args alone", withLocArgs({"+15550000001", "Bob"}), "+15550000001", "+15550000001"},
        {"empty f falls back to loc-args", [] {
             // Starts from loc-args that would do and adds an empty "f", to show that an empty
             // text doesn't win.
             Value p = withLocArgs({"+15550000001"});
             (*p.asMap())["f"] = "";
             return p;
         }(), "+15550000001", "+15550000001"},
        {"empty g_id is no group", payload({{"f", "+15550000003"}, {"g_id", ""}}), "+15550000003", "+15550000003"},
        {"loc-args empty", withLocArgs({}), "", ""},
        {"first loc-arg empty", withLocArgs({"", "x"}), "", ""},
        {"nothing", payload({}), "", ""},
        {"f of another type", payload({{"f", Value(int64_t{5})}}), "", ""},
    };
    for (const Case& c : cases) {
        auto sender = helper.senderEndpointFromPayload(c.payload);
        auto conversation = helper.conversationEndpointFromPayload(c.payload);
        // A null endpoint reads as "", which is how the table writes none.
        EXPECT_EQ(sender ? sender->normalizedString() : "", c.sender) << c.name;
        EXPECT_EQ(conversation ? conversation->normalizedString() : "", c.conversation) << c.name;
    }
}

// Follows "h" through expansion and the domain check. Short codes get the domain appended, full
// names must already lie within it, and the domain itself counts as within.
TEST(PushHelper, HostCodesExpandOnlyWithinTheServiceDomain) {
    struct Case {
        Value h;
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        {"xmpp7", "xmpp7.vormelian.com"},
        {"xmpp7|10.0.0.5", "xmpp7.vormelian.com|10.0.0.5"},
        {"edge.vormelian.com.", "edge.vormelian.com"},         // a full name loses its dot
        {"edge.vormelian.com.|10.0.0.5", "edge.vormelian.com|10.0.0.5"},
        {"vormelian.com.", "vormelian.com"},
        // A full name elsewhere would let a push choose the host: refused.
        {"attacker.example.", std::nullopt},
        {"vormelian.com.attacker.example.", std::nullopt},
        {"evilvormelian.com.", std::nullopt},
        // Three parts are one host part with the domain appended to all of it: refused too.
        {"a|b|c", std::nullopt},
        {"", std::nullopt},
        {"|10.0.0.5", std::nullopt},
        {Value(int64_t{7}), std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PushHelper::proxyHostFromPayload(payload({{"h", c.h}}), kDomain), c.expected) << c.h.textOr("(number)");
    }
    // The key is missing altogether here, whereas the table above tries an empty text and a
    // number.
    EXPECT_EQ(PushHelper::proxyHostFromPayload(payload({}), kDomain), std::nullopt);
}

// Holds a helper with all its parts filled in, and one record for each way it can act: navigation
// steps, screen clears, hosts, events and posted names.
class RegularPushHelperTest : public ::testing::Test {
protected:
    RegularPushHelperTest() {
        // Made through make_shared because the deferred handlers take a weak pointer to the helper
        // from its owner.
        helper = std::make_shared<RegularPushHelper>(RegularPushHelper::Parts{
            rt.runtime, rig.lookup(), navigation,
            [this](std::function<void()> next) {
                // Counts the clear and runs the task at once, so any delay a test sees comes from
                // the helper's timer alone.
                ++clears;
                next();
            },
            [this](const std::string& host) { hosts.push_back(host); }, kDomain,
            [this](std::string_view name, Value::Map info) { events.emplace_back(std::string(name), Value(std::move(info))); }});
        // Both notifications are observed into one list, so a test sees which was posted and that
        // the other wasn't.
        tokens.push_back(rt.center.addObserver(RegularPushHelper::kPushAcceptCallNotification, nullptr,
                                               [this](const platform::Notification& n) { posted.push_back(n.name); }));
        tokens.push_back(rt.center.addObserver(RegularPushHelper::kPushDeclineCallNotification, nullptr,
                                               [this](const platform::Notification& n) { posted.push_back(n.name); }));
    }

    // The order of these members matters: the helper refers to the runtime and to the rig, so both
    // are declared before it and destroyed after it.
    platform::testing::TestRuntime rt;
    EndpointRig rig;
    // The helper holds only a weak pointer to the navigation; this one keeps it alive.
    std::shared_ptr<testing::RecordingNavigation> navigation = std::make_shared<testing::RecordingNavigation>();
    std::shared_ptr<RegularPushHelper> helper;
    int clears = 0;
    std::vector<std::string> hosts;
    std::vector<std::pair<std::string, Value>> events;
    std::vector<std::string> posted;
    std::vector<platform::ObserverToken> tokens;
};

// Runs each type with its buttons, with a plain tap and with payloads that name nobody. The steps
// list the navigation calls in order, so "hide 0" must come last for a message and must be absent
// for the other types.
TEST_F(RegularPushHelperTest, NavigatesOneSecondLaterAfterClearingTheScreen) {
    using A = NotificationAction;
    using T = PushContentType;
    // Names a member and a group, so a call-back must go to "f" and a plain tap to "g_id".
    const Value group = payload({{"f", "+15550000002"}, {"g_id", "g-7"}});
    const Value empty = payload({});
    const Value person = payload({{"f", "+15550000009"}});
    struct Case {
        const char* name;
        T type;
        Value payload;
        A action;
        std::vector<std::string> steps;
    };
    const Case cases[] = {
        {"message tap opens the group chat", T::message, group, A::defaultAction, {"chat group:g-7", "hide 0"}},
        {"call back calls the member who wrote", T::message, group, A::callBack, {"call +15550000002", "hide 0"}},
        {"reply opens the chat with no text", T::message, person, A::replyMessage, {"chat +15550000009", "hide 0"}},
        {"a message without sender opens the tab", T::message, empty, A::defaultAction, {"messages", "hide 0"}},
        {"an unknown action opens the chat", T::message, person, A::unknown, {"chat +15550000009", "hide 0"}},
        {"voicemail call back", T::voicemail, person, A::callBack, {"call +15550000009"}},
        {"voicemail tap", T::voicemail, person, A::defaultAction, {"voicemails"}},
        {"voicemail call back without sender", T::voicemail, empty, A::callBack, {"voicemails"}},
        {"missed call back", T::missedCall, person, A::callBack, {"call +15550000009"}},
        {"missed call, send message", T::missedCall, person, A::sendMessage, {"chat +15550000009"}},
        {"missed call tap", T::missedCall, person, A::defaultAction, {"calls"}},
        {"missed call back without sender", T::missedCall, empty, A::callBack, {"calls"}},
    };
    for (const Case& c : cases) {
        navigation->steps.clear();
        clears = 0;
        helper->handleResponse(c.type, c.payload, c.action);
        // The delay is 1.0 second: nothing may happen by 999 ms, and the one millisecond that
        // follows completes it.
        rt.advanceBy(999ms);
        EXPECT_TRUE(navigation->steps.empty()) << c.name;
        rt.advanceBy(1ms);
        EXPECT_EQ(navigation->steps, c.steps) << c.name;
        // One clear for each response, even when the navigation falls back to a list.
        EXPECT_EQ(clears, 1) << c.name;
    }
    // Neither accept nor decline may be posted for any of these types.
    EXPECT_TRUE(posted.empty());
}

// Five responses give three events: the plain tap and `unknown` are carried out without a log.
// Each event's details have the type as key and the choice as value.
TEST_F(RegularPushHelperTest, LogsTheLaunchEventForThreeActionsOnly) {
    const Value person = payload({{"f", "+15550000009"}});
    helper->handleResponse(PushContentType::message, person, NotificationAction::replyMessage);
    helper->handleResponse(PushContentType::missedCall, person, NotificationAction::callBack);
    // Voicemail has no send-message button in its category, but the log goes by type and action
    // alone, so the pair is still recorded.
    helper->handleResponse(PushContentType::voicemail, person, NotificationAction::sendMessage);
    helper->handleResponse(PushContentType::missedCall, person, NotificationAction::defaultAction);
    helper->handleResponse(PushContentType::message, person, NotificationAction::unknown);
    // Lets the deferred handlers run before the comparison, which shows that they add no events of
    // their own.
    rt.advanceBy(1s);
    const std::vector<std::pair<std::string, Value>> expected{
        {"notification_action_launch", Value(Value::Map{{"inbound_message", "reply"}})},
        {"notification_action_launch", Value(Value::Map{{"missed_call", "callback"}})},
        {"notification_action_launch", Value(Value::Map{{"voicemail", "sendmessage"}})},
    };
    EXPECT_EQ(events, expected);
}

// Checks the posting and the host independently of each other: call-back posts nothing yet still
// hands over the host, and a refused or missing host doesn't keep accept from being posted.
TEST_F(RegularPushHelperTest, IncomingCallsPostAtOnceAndConnectToTheCallsHost) {
    struct Case {
        NotificationAction action;
        Value h;
        std::vector<std::string> posted;
        std::vector<std::string> hosts;
    };
    const Case cases[] = {
        {NotificationAction::acceptCall, "xmpp3|10.1.1.1", {"pushAcceptCallNotification"}, {"xmpp3.vormelian.com|10.1.1.1"}},
        {NotificationAction::defaultAction, "xmpp3", {"pushAcceptCallNotification"}, {"xmpp3.vormelian.com"}},
        {NotificationAction::declineCall, "xmpp3", {"pushDeclineCallNotification"}, {"xmpp3.vormelian.com"}},
        {NotificationAction::callBack, "xmpp3", {}, {"xmpp3.vormelian.com"}},
        {NotificationAction::acceptCall, "relay.attacker.example.", {"pushAcceptCallNotification"}, {}},
        {NotificationAction::acceptCall, Value(), {"pushAcceptCallNotification"}, {}},
    };
    for (const Case& c : cases) {
        posted.clear();
        hosts.clear();
        Value p = payload({{"t", "i"}});
        // A null value in the table means that the payload has no "h" at all.
        if (!c.h.isNull()) (*p.asMap())["h"] = c.h;
        helper->handleResponse(PushContentType::incomingCall, p, c.action);
        EXPECT_EQ(posted, c.posted) << rawValue(c.action);  // at once: no time passes
        EXPECT_EQ(hosts, c.hosts) << rawValue(c.action);
    }
    // Twice the delay goes by, so a handler deferred by mistake would show up as a navigation step
    // or a clear.
    rt.advanceBy(2s);
    EXPECT_TRUE(navigation->steps.empty());
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(clears, 0);
}

// The fixture's pointer is the only owner, so reset destroys the helper. The timer still fires and
// its task runs, but the weak pointer can't be locked and the message handler isn't called.
TEST_F(RegularPushHelperTest, AHelperGoneBeforeItsDelayNavigatesNowhere) {
    helper->handleResponse(PushContentType::message, payload({{"f", "+15550000009"}}), NotificationAction::defaultAction);
    helper.reset();
    rt.advanceBy(2s);
    EXPECT_TRUE(navigation->steps.empty());
}

}  // namespace
}  // namespace qv
