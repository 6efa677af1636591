/*
 * Drives the group handler through a test stream: each test feeds or answers XML and checks what
 * came out. The fixture replaces the handler's links with lambdas that read its settings (cutoff,
 * hasProfile) and record calls in cutoffsAsked and updates. makeGroup sends one fixed request and
 * folds either callback into the string outcome, so one comparison shows both which callback ran
 * and with what text. The table tests reuse one fixture for all their cases and therefore reset
 * the recorded values in each round.
 */
#include "session/PYXGroupInfoStanzaHandler.h"

#include <gtest/gtest.h>

#include "platform/testing/TestRuntime.h"
#include "session/EndpointRegistry.h"
#include "session/XmppQvrnGuidEndpoint.h"
#include "session/testing/FakeContactDirectory.h"
#include "session/testing/StreamUnderTest.h"

namespace qv {
namespace {

using namespace std::chrono_literals;

// The three ids have 36 characters, the length by which the fixture's endpointForString tells a
// guid from a phone number.
constexpr const char* kGroup = "7C9E6679-7425-40DE-944B-E07FC1F90AE7";
constexpr const char* kOther = "3F2504E0-4F89-11D3-9A0C-0305E82C3301";
constexpr const char* kOwnGuid = "0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0";
// The namespace a default ServiceNamespaces is expected to give for messaging; the handler under
// test is built with that default.
constexpr const char* kNamespace = "https://www.vormelian.com/sip-msg";

// An endpoint of neither kind the group protocol knows.
class OtherEndpoint : public ZREndpointProtocol {
public:
    const std::string& normalizedString() const override { return text_; }
    std::string displayString() const override { return text_; }
    std::string labeledDisplayString() const override { return text_; }
    std::string label() const override { return {}; }
    bool isBlocked() const override { return false; }
    bool blockable() const override { return false; }
    bool callable() const override { return false; }
    bool isVormelian() const override { return false; }
    bool isEmergencyService() const override { return false; }
    std::string contactDisplayName() const override { return text_; }
    std::shared_ptr<ZRContactProtocol> contact() const override { return nullptr; }

private:
    // The same text answers each string query, so if this endpoint were written into a request by
    // mistake, "other" would show up there.
    std::string text_ = "other";
};

class PYXGroupInfoStanzaHandlerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The stream is made ready before the handler is bound to it, so the tests can send
        // requests straight away.
        under.makeReady();
        PYXGroupInfoStanzaHandler::Links links;
        // The lambdas read the fixture's fields when they are called, so a test can change cutoff
        // or hasProfile after SetUp and the handler sees the new value.
        links.messageCutoff = [this] { return cutoff; };
        links.checkMessagesNewerThan = [this](int64_t asked) { cutoffsAsked.push_back(asked); };
        links.ownEndpoint = [this]() -> std::shared_ptr<ZREndpointProtocol> {
            if (!hasProfile) return nullptr;
            return registry.tempContactEndpointForGuid(kOwnGuid, nullptr);
        };
        links.endpointForString = [this](const std::string& address) -> std::shared_ptr<ZREndpointProtocol> {
            if (address.size() == 36) return registry.tempContactEndpointForGuid(address, nullptr);
            // The address is normalised first, so the endpoint is looked up in the same form a
            // phone endpoint reports as its normalizedString.
            return registry.tempContactEndpointForPhone(registry.formatter().normalizeNumber(address));
        };
        links.updateGroupMembers = [this](const std::string& group, const std::vector<GroupMemberInfo>& members) {
            updates.emplace_back(group, members);
        };
        handler = QVRNStanzaHandler::initWithStream<PYXGroupInfoStanzaHandler>(under.stream, ServiceNamespaces{}, links);
    }

    // The middle endpoint is of a kind the protocol cannot carry, so each request made here also
    // exercises the skipping in makeGroupBody.
    void makeGroup() {
        std::vector<std::shared_ptr<ZREndpointProtocol>> endpoints{
            registry.tempContactEndpointForPhone("+15550001111"), std::make_shared<OtherEndpoint>(),
            registry.tempContactEndpointForGuid(kOther, nullptr)};
        handler->sendMakeGroupForEndpoints(
            endpoints,
            [this](const std::string& id, const std::optional<std::string>& text) {
                // Without a server text the outcome ends after the id, so a case that expects only
                // the id also proves that no text was passed.
                outcome = "success " + id + (text ? " / " + *text : "");
            },
            [this](const std::string& error, const std::vector<std::string>& names) {
                outcome = "failure " + error;
                refused = names;
            });
    }

    // The order of these members matters: the stream is built from rt.runtime, so the runtime must
    // be constructed before it and destroyed after it.
    platform::testing::TestRuntime rt;
    testing::StreamUnderTest under{rt.runtime};
    testing::FakeEndpointRegistry registry;
    std::optional<int64_t> cutoff;
    bool hasProfile = true;
    std::vector<int64_t> cutoffsAsked;
    std::vector<std::pair<std::string, std::vector<GroupMemberInfo>>> updates;
    std::shared_ptr<PYXGroupInfoStanzaHandler> handler;
    std::string outcome;
    std::vector<std::string> refused;
};

// The second priority is 2 although the guid endpoint is third in the list: the endpoint between
// them is dropped before the counter rises.
TEST_F(PYXGroupInfoStanzaHandlerTest, MakeGroupWritesOneNumberedMemberPerPhoneOrServiceEndpoint) {
    makeGroup();
    EXPECT_EQ(under.lastSent(),
              "<iq from=\"me@svc.test\" type=\"set\" id=\"0\"><make-group xmlns=\"https://www.vormelian.com/sip-msg\" "
              "group-type=\"mms\"><member priority=\"1\" phone=\"+15550001111\"></member><member priority=\"2\" "
              "guid=\"3F2504E0-4F89-11D3-9A0C-0305E82C3301\"></member></make-group></iq>");
}

TEST_F(PYXGroupInfoStanzaHandlerTest, AMadeGroupStoresItsMembersWithTheUserAsAdministrator) {
    makeGroup();
    // The reply lists one usable and one invalid member; both are expected in the store, since a
    // successful result does not filter by type.
    under.answer("result", "<make-group-response xmlns=\"" + std::string(kNamespace) + "\"><group-id>" + kGroup +
                               "</group-id><message>Welcome</message><members>"
                               "<member member-type=\"qvrn\" guid=\"" + kOther + "\" priority=\"2\"/>"
                               "<member member-type=\"invalid\" phone=\"+15550001111\"/>"
                               "</members></make-group-response>");
    EXPECT_EQ(outcome, std::string("success ") + kGroup + " / Welcome");
    ASSERT_EQ(updates.size(), 1u);
    EXPECT_EQ(updates[0].first, kGroup);
    // Listed members keep the order of the reply and the user comes last. The invalid entry
    // carries no priority and is expected to get 1, although the one before it has 2.
    EXPECT_EQ(updates[0].second, (std::vector<GroupMemberInfo>{{kOther, 2, false, GroupMemberType::vormelian},
                                                               {"+15550001111", 1, false, GroupMemberType::invalid},
                                                               {kOwnGuid, 0, true, GroupMemberType::vormelian}}));
}

// Each case gives a reply and whether a profile exists, then the expected outcome, the number of
// store updates and the size of the first one. The maintenance case is a success because the group
// id is present; the error code only adds a text.
TEST_F(PYXGroupInfoStanzaHandlerTest, AMakeGroupResultIsReadAsTheProtocolSays) {
    struct Case {
        const char* name;
        std::string reply;
        bool profile;
        std::string outcome;
        std::size_t updates;
        std::size_t storedMembers;
    };
    const std::string id = "<group-id>" + std::string(kGroup) + "</group-id>";
    const std::string failure = "failure New groups cannot be created right now. Please try again in a few minutes.";
    const Case cases[] = {
        {"no members: the store is not touched", "<make-group-response>" + id + "</make-group-response>", true,
         "success " + std::string(kGroup), 0, 0},
        {"no profile: only the listed members", "<make-group-response>" + id + "<members/></make-group-response>", false,
         "success " + std::string(kGroup), 1, 0},
        {"maintenance", "<make-group-response>" + id + "<errorcode>2</errorcode></make-group-response>", true,
         "success " + std::string(kGroup) + " / The Vormelian servers are undergoing maintenance right now. Please try "
                                             "again in a few minutes.",
         0, 0},
        {"no group id", "<make-group-response><members/></make-group-response>", true, failure, 0, 0},
        {"another element", "<made-group>" + id + "</made-group>", true, failure, 0, 0},
        {"an empty result", "", true, failure, 0, 0},
    };
    for (const Case& c : cases) {
        // Cleared in each round so that a case in which no callback runs cannot pass on the
        // outcome of the one before.
        updates.clear();
        outcome.clear();
        hasProfile = c.profile;
        makeGroup();
        under.answer("result", c.reply);
        EXPECT_EQ(outcome, c.outcome) << c.name;
        // An assertion rather than an expectation, because the code below indexes updates[0].
        ASSERT_EQ(updates.size(), c.updates) << c.name;
        // storedMembers has a meaning only if an update is expected; with none there is no first
        // entry to look at. An update with 0 members is a valid result, as in the case without a
        // profile.
        if (c.updates) {
            EXPECT_EQ(updates[0].second.size(), c.storedMembers) << c.name;
        }
    }
}

// The member list holds one invalid and one valid member, and only the invalid one may be named.
// The maintenance case shows that a server text replaces the composed text but the names are still
// delivered.
TEST_F(PYXGroupInfoStanzaHandlerTest, ARefusedGroupNamesTheMembersThatCannotBeInvited) {
    const std::string members = "<members><member member-type=\"invalid\" phone=\"+15550001111\"/>"
                                "<member member-type=\"qvrn\" guid=\"" + std::string(kOther) + "\"/></members>";
    const std::string display = registry.formatter().formatNumber("+15550001111", true);
    // The temporary endpoint has no contact name, so the display form is expected twice: as the
    // name and after the label.
    const std::string name = display + " (unknown: " + display + ")";
    // The blank line before the name comes from two breaks, one ending the heading and one
    // starting the entry.
    const std::string listed =
        "failure The following contacts do not have valid phone numbers and cannot be invited to a group:\n\n   " + name;
    struct Case {
        const char* name;
        std::string response;
        std::string outcome;
        std::vector<std::string> names;
    };
    const Case cases[] = {
        {"maintenance", "<make-group-response><errorcode>2</errorcode>" + members + "</make-group-response>",
         "failure The Vormelian servers are undergoing maintenance right now. Please try again in a few minutes.", {name}},
        {"listed", "<make-group-response>" + members + "</make-group-response>", listed, {name}},
        {"server text without members", "<make-group-response><message>Not now</message></make-group-response>",
         "failure Not now", {}},
        {"no response", "<error type=\"cancel\"/>",
         "failure New groups cannot be created right now. Please try again in a few minutes.", {}},
    };
    for (const Case& c : cases) {
        // A stale value shows that the failure callback really delivered its names: the cases
        // expecting an empty list pass only if it was overwritten.
        refused = {"stale"};
        makeGroup();
        under.answer("error", c.response);
        EXPECT_EQ(outcome, c.outcome) << c.name;
        EXPECT_EQ(refused, c.names) << c.name;
    }
    // Refusals carry member lists too, but none of them may reach the store, as no group was made.
    EXPECT_TRUE(updates.empty());
}

// Both callbacks raise the same counter, so a count of 1 proves that exactly one of them ran, and
// the text shows it was the failure. The empty endpoint list does not stop the request from being
// sent.
TEST_F(PYXGroupInfoStanzaHandlerTest, AMakeGroupWithoutAnswerFailsOnceAfterTheTimeOut) {
    int calls = 0;
    handler->sendMakeGroupForEndpoints(
        {}, [&](const std::string&, const std::optional<std::string>&) { ++calls; },
        [&](const std::string& error, const std::vector<std::string>&) {
            ++calls;
            outcome = error;
        });
    // The test runtime's clock is moved on, so no real time passes; the time-out must fall within
    // these 150 seconds.
    rt.advanceBy(150s);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(outcome, "New groups cannot be created right now. Please try again in a few minutes.");
}

// One push holds three group entries: two with two members each, and a last one whose delete
// operation has no members. An accepted push therefore gives 2 updates, not 3.
TEST_F(PYXGroupInfoStanzaHandlerTest, PushedMemberListsAreTakenFromTheServiceOnly) {
    const std::string operations = "<group-operation operation-type=\"initial\">"
                                   "<member member-type=\"qvrn\" guid=\"a\"/><member member-type=\"qvrn\" guid=\"b\"/>"
                                   "</group-operation>";
    const std::string push = std::string("<group-operation-top group-id=\"") + kGroup + "\">" + operations +
                             "</group-operation-top><group-operation-top group-id=\"" + kOther + "\">" + operations +
                             "</group-operation-top><group-operation-top group-id=\"" + kOther +
                             "\"><group-operation operation-type=\"delete\"/></group-operation-top>";
    struct Case {
        const char* from;
        std::size_t updates;
    };
    // A stanza without a sender and one from the bare service address count as the service's own.
    // A user at that address, the address with a resource, and another host are each refused.
    for (Case c : {Case{nullptr, 2}, Case{"svc.test", 2}, Case{"peer@svc.test", 0}, Case{"svc.test/x", 0},
                   Case{"evil.test", 0}}) {
        updates.clear();
        // The from attribute is written only if the case has one, because a missing attribute and
        // an empty one are different input.
        under.feed(std::string("<group-operations") + (c.from ? std::string(" from=\"") + c.from + "\"" : "") + ">" +
                   push + "</group-operations>");
        ASSERT_EQ(updates.size(), c.updates) << (c.from ? c.from : "(none)");
        if (!c.updates) continue;
        // Each group numbers its members from 1; the empty third list leaves its group alone.
        EXPECT_EQ(updates[0].first, kGroup);
        EXPECT_EQ(updates[1].first, kOther);
        EXPECT_EQ(updates[1].second, (std::vector<GroupMemberInfo>{{"a", 1, false, GroupMemberType::vormelian},
                                                                   {"b", 2, false, GroupMemberType::vormelian}}));
    }
}

// Three notices arrive but a single request is expected: the first comes before there is a
// cut-off, the second from a user's address, and only the third meets both conditions. Its unknown
// child makes no difference.
TEST_F(PYXGroupInfoStanzaHandlerTest, ANewGroupMessageNoticeAsksForMessagesAfterTheAccountsCutoff) {
    under.feed("<group-operation-notification/>");  // no account yet
    cutoff = 1700000000123;
    under.feed("<group-operation-notification from=\"peer@svc.test\"/>");
    under.feed("<group-operation-notification><anything/></group-operation-notification>");
    EXPECT_EQ(cutoffsAsked, (std::vector<int64_t>{1700000000123}));
}

// Four queries in turn meet a list, a reply without operations, an error and silence. The answers
// must come in that order, so each query is settled before the next is sent.
TEST_F(PYXGroupInfoStanzaHandlerTest, AQueryGivesTheListReadFromTheReplyOrNothingOnFailure) {
    std::vector<std::optional<std::vector<GroupMemberInfo>>> answers;
    auto query = [&] {
        handler->queryGroup(kGroup, [&](std::optional<std::vector<GroupMemberInfo>> members) {
            answers.push_back(std::move(members));
        });
    };
    query();
    EXPECT_EQ(under.lastSent(), std::string("<iq from=\"me@svc.test\" type=\"set\" id=\"0\"><query-group xmlns=\"") +
                                    kNamespace + "\" group-id=\"" + kGroup + "\"></query-group></iq>");
    // The member has no priority and is expected as number 1; its admin attribute sets the
    // administrator flag.
    under.answer("result", std::string("<group-operation-top group-id=\"") + kGroup +
                               "\"><group-operation operation-type=\"create\"><member member-type=\"external\" "
                               "phone=\"+15550002222\" admin=\"true\"/></group-operation></group-operation-top>");
    query();
    // The differing group id is not compared with the one asked for; with no operations inside,
    // the reply reads as an empty list.
    under.answer("result", "<group-operation-top group-id=\"nope\"/>");
    query();
    under.answer("error", "");
    query();
    rt.advanceBy(150s);

    ASSERT_EQ(answers.size(), 4u);
    EXPECT_EQ(answers[0], (std::vector<GroupMemberInfo>{{"+15550002222", 1, true, GroupMemberType::external}}));
    EXPECT_EQ(answers[1], std::vector<GroupMemberInfo>{});
    EXPECT_EQ(answers[2], std::nullopt);
    EXPECT_EQ(answers[3], std::nullopt);
    // A query's list goes to its completion only, so the store must remain untouched.
    EXPECT_TRUE(updates.empty());
}

}  // namespace
}  // namespace qv
