/*
 * Runs the group chats against a real store in a temporary folder, a real operation queue and a
 * test stream, so a query can be followed from the call that queues it to the rows its reply
 * leaves behind. Tests push lists in directly or answer the queries, then compare the stored
 * addresses, the announced groups and the number of queries sent. Time and queued work move only
 * when a test advances or runs the runtime, which is why most steps are followed by
 * `runUntilIdle`.
 */
#include "session/GroupChats.h"

#include <gtest/gtest.h>

#include "foundation/CoreDataHelper.h"
#include "platform/store/ManagedObjectContext.h"
#include "platform/testing/StoreTestSupport.h"
#include "platform/testing/TestRuntime.h"
#include "session/EndpointRegistry.h"
#include "session/testing/FakeContactDirectory.h"
#include "session/PYXGroupInfoStanzaHandler.h"
#include "session/QueryGroupOperation.h"
#include "session/XmppStreamIqHandler.h"
#include "session/testing/StreamUnderTest.h"

namespace qv {
namespace {

using namespace std::chrono_literals;

constexpr const char* kGroup = "7C9E6679-7425-40DE-944B-E07FC1F90AE7";
constexpr const char* kOther = "3F2504E0-4F89-11D3-9A0C-0305E82C3301";
constexpr const char* kOwnGuid = "0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0";

// Priorities count up from 1 in the order given: {"a", "b"} gives a 1 and b 2, so
// `storedAddresses` lists them in the same order.
std::vector<GroupMemberInfo> members(std::initializer_list<const char*> addresses) {
    std::vector<GroupMemberInfo> list;
    int64_t priority = 0;
    for (const char* address : addresses) list.push_back({address, ++priority, false, GroupMemberType::vormelian});
    return list;
}

// The members carry no priority, so the reader numbers them by their place in the reply. An empty
// list gives a valid element with no members.
std::string reply(const std::string& group, std::initializer_list<const char*> guids) {
    std::string text = "<group-operation-top group-id=\"" + group + "\"><group-operation operation-type=\"initial\">";
    for (const char* guid : guids) text += "<member member-type=\"qvrn\" guid=\"" + std::string(guid) + "\"/>";
    return text + "</group-operation></group-operation-top>";
}

class GroupChatsTest : public ::testing::Test {
protected:
    void SetUp() override {
        under.makeReady();
        handler = QVRNStanzaHandler::initWithStream<PYXGroupInfoStanzaHandler>(under.stream, ServiceNamespaces{},
                                                                                PYXGroupInfoStanzaHandler::Links{});
        // The store and queue are bound by reference, while the handler and profile are looked up
        // at each call. A test can therefore set `profile` later, but must not use `groups` after
        // it has replaced `store`.
        groups = std::make_shared<GroupChats>(GroupChats::Parts{
            rt.runtime, registry, *store, *queue, [this] { return handler; }, [this] { return profile; },
            [this](const std::string& address) -> std::shared_ptr<ZREndpointProtocol> {
                return registry.tempContactEndpointForGuid(address, nullptr);
            }});
        observer = rt.center.addObserver(PYXGroupInfoStanzaHandler::kXmppGroupContactMembersUpdatedNotification, nullptr,
                                         [this](const platform::Notification& note) {
                                             auto endpoint = note.objectAs<ZREndpointProtocol>();
                                             announced.push_back(endpoint ? endpoint->normalizedString() : "(none)");
                                         });
    }

    // The addresses stored for the group, by priority.
    std::vector<std::string> storedAddresses(const std::string& group) {
        auto rows = XmppGroupMember::fetchMembers(*store, group).value_or(std::vector<std::shared_ptr<XmppGroupMember>>{});
        // The order of fetched rows is not relied on. The stable sort leaves rows of equal
        // priority in the order they were fetched.
        std::stable_sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a->priority() < b->priority(); });
        std::vector<std::string> addresses;
        for (const auto& row : rows) addresses.push_back(row->endpoint());
        return addresses;
    }
    // Writes rows without going through `groups`, so no contact is made, nothing is announced and
    // no query is queued.
    void storeMembers(const std::string& group, const std::vector<GroupMemberInfo>& list) {
        XmppGroupMember::replaceMembers(*store, group, list);
    }
    // Counts over everything sent since the stream was made, so the expected numbers grow within a
    // test and are not reset by a reply.
    std::size_t queriesSent() const {
        std::size_t count = 0;
        for (const auto& text : under.sent()) count += text.find("<query-group") != std::string::npos;
        return count;
    }

    platform::testing::TestRuntime rt;
    testing::StreamUnderTest under{rt.runtime};
    testing::FakeEndpointRegistry registry;
    platform::testing::TemporaryFolder container;
    NamedTimers timers{rt.runtime};
    // Built from `rt`, `timers` and `container`, which must stay declared above it: members are
    // made in this order and destroyed in reverse.
    std::unique_ptr<CoreDataHelper> store = std::make_unique<CoreDataHelper>(
        rt.runtime, timers, container.path(), std::vector{XmppGroupMember::entityDescription()});
    std::shared_ptr<platform::OperationQueue> queue = platform::OperationQueue::make(rt.loop, "test");
    std::shared_ptr<PYXGroupInfoStanzaHandler> handler;
    std::shared_ptr<const XmppVCardInfo> profile;
    std::shared_ptr<GroupChats> groups;
    platform::ObserverToken observer;
    std::vector<std::string> announced;
};

TEST_F(GroupChatsTest, AGroupWithStoredMembersGetsItsContactWithoutAQuery) {
    storeMembers(kGroup, members({"a"}));
    auto contact = groups->makeGroupContactQueryingMembers(kGroup);
    EXPECT_EQ(contact->groupGuid(), kGroup);
    EXPECT_EQ(contact->endpoint()->normalizedString(), kGroup);
    EXPECT_TRUE(contact->endpoint()->isGroup());
    EXPECT_EQ(registry.guidForString(kGroup), contact->endpoint());
    rt.runUntilIdle();
    EXPECT_EQ(queue->operationCount(), 0u);
    EXPECT_EQ(queriesSent(), 0u);
}

TEST_F(GroupChatsTest, AGroupIdKeepsOneContactAndEachUseWithoutMembersQueriesThemOnce) {
    auto first = groups->makeGroupContactQueryingMembers(kGroup);
    // The first query has no reply yet, so the store is still empty and this call queues a second
    // one, though the contact is shared.
    auto second = groups->tempContactEndpointFor(kGroup);
    EXPECT_EQ(second, first->endpoint());
    EXPECT_EQ(groups->liveContactCount(), 1u);

    // The queue runs one query at a time; each reply is applied as it comes.
    rt.runUntilIdle();
    EXPECT_EQ(queriesSent(), 1u);
    under.answer("result", reply(kGroup, {"a", "b"}));
    rt.runUntilIdle();
    EXPECT_EQ(queriesSent(), 2u);
    under.answer("result", reply(kGroup, {"c"}));
    rt.runUntilIdle();
    // The second reply replaces the first list instead of adding to it: a and b are gone, and each
    // of the two lists was announced.
    EXPECT_EQ(storedAddresses(kGroup), (std::vector<std::string>{"c"}));
    EXPECT_EQ(announced, (std::vector<std::string>{kGroup, kGroup}));
    EXPECT_EQ(queue->operationCount(), 0u);
}

TEST_F(GroupChatsTest, ALostQueryHoldsTheQueueOnlyForTheRequestsOwnTimeOut) {
    // An earlier request started the IQ layer's sweep, which runs every 50 seconds from then on
    // and fails requests 100 seconds old: a request written just after a sweep fails only at
    // the third sweep after it, 150 seconds later.
    under.stream->iqHandler()->writeIqWithTypeBody("get", "<ping/>", nullptr, nullptr);
    // Puts the group query one second behind the sweep's start: it is 49 seconds old at the first
    // sweep, 99 at the second and 149 at the third, where it fails at last.
    rt.advanceBy(1s);
    groups->makeGroupContactQueryingMembers(kGroup);
    groups->makeGroupContactQueryingMembers(kOther);
    rt.runUntilIdle();
    ASSERT_EQ(queriesSent(), 1u);
    // One millisecond short of the time-out the second query must still wait; the next millisecond
    // lets it out. This shows that the operation ends by its own limit and not by the sweep.
    rt.advanceBy(XmppStreamIqHandler::kRequestTimeout - 1ms);
    EXPECT_EQ(queriesSent(), 1u);
    rt.advanceBy(1ms);
    rt.runUntilIdle();
    EXPECT_EQ(queriesSent(), 2u);
    EXPECT_NE(under.lastSent().find(kOther), std::string::npos);
    // The sweep's late failure of the first query changes nothing.
    rt.advanceBy(50s);
    // The operation left is the second group's query, which is still waiting for its reply.
    EXPECT_EQ(queue->operationCount(), 1u);
    EXPECT_TRUE(announced.empty());
}

TEST_F(GroupChatsTest, AnEmptyOrFailedQueryReplyLeavesStoredMembersAlone) {
    struct Case {
        const char* type;
        std::string body;
    };
    // In turn: a valid list without members, an element whose group id is not UUID text, a result
    // without a body, and an error.
    const Case cases[] = {{"result", reply(kGroup, {})}, {"result", "<group-operation-top group-id=\"nope\"/>"},
                          {"result", ""}, {"error", ""}};
    for (const Case& c : cases) {
        // Clears the rows of the case before, since stored rows would keep the next call from
        // queuing a query.
        storeMembers(kGroup, {});
        groups->makeGroupContactQueryingMembers(kGroup);
        rt.runUntilIdle();
        // Members arrive by a push while the query is out.
        groups->updateGroupMembers(kGroup, members({"pushed"}));
        under.answer(c.type, c.body);
        rt.runUntilIdle();
        // The late reply must not be taken for a group without members, which would wipe the
        // pushed list. The empty queue shows that the operation ended all the same, so it does not
        // block later queries.
        EXPECT_EQ(storedAddresses(kGroup), (std::vector<std::string>{"pushed"})) << c.body;
        EXPECT_EQ(queue->operationCount(), 0u) << c.body;
    }
}

TEST_F(GroupChatsTest, MemberListsAreStoredAndAnnouncedAsTheContactsAllowIt) {
    int resolved = 0;
    // A live contact: stored, announced, its handler run.
    auto contact = groups->makeGroupContactQueryingMembers(kGroup);
    contact->onMembersDidResolveHandler = [&] { ++resolved; };
    groups->updateGroupMembers(kGroup, members({"a", "b"}));
    // Rows but no live contact: only stored.
    storeMembers(kOther, members({"x"}));
    groups->updateGroupMembers(kOther, members({"y"}));
    // Neither: a contact is made and the list announced.
    const std::string third = "00000000-0000-0000-0000-000000000003";
    groups->updateGroupMembers(third, members({"z"}));

    EXPECT_EQ(resolved, 1);
    EXPECT_EQ(storedAddresses(kGroup), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(storedAddresses(kOther), (std::vector<std::string>{"y"}));
    EXPECT_EQ(storedAddresses(third), (std::vector<std::string>{"z"}));
    // `kOther` is absent because its list was only stored; the other two appear in the order of
    // the calls.
    EXPECT_EQ(announced, (std::vector<std::string>{kGroup, third}));
    EXPECT_FALSE(groups->groupContact(kOther));
    EXPECT_TRUE(groups->groupContact(third));
}

TEST_F(GroupChatsTest, PrioritiesBeyondTheRowsRangeAreStoredAtItsEnds) {
    // The rows keep 16-bit priorities. A plain narrowing would wrap -100000 to 31072 and INT64_MAX
    // to -1, which would turn the order around; clamping gives -32768 and 32767 and keeps low
    // before mid before high.
    groups->updateGroupMembers(kGroup, {{"low", -100000, false, GroupMemberType::vormelian},
                                        {"mid", 7, true, GroupMemberType::external},
                                        {"high", INT64_MAX, false, GroupMemberType::vormelian}});
    // Written to the store file with the coalesced save, and read back from it.
    rt.advanceBy(std::chrono::milliseconds(500));
    // No pending changes means that the save has run, so what is read below comes from the file
    // and not from memory.
    EXPECT_FALSE(store->managedObjectContext()->hasChanges());
    // The old store is closed before the new one is made. In a plain assignment the new one would
    // be built first, with both open on the same folder.
    store.reset();
    store = std::make_unique<CoreDataHelper>(rt.runtime, timers, container.path(),
                                             std::vector{XmppGroupMember::entityDescription()});
    auto rows = *XmppGroupMember::fetchMembers(*store, kGroup);
    ASSERT_EQ(rows.size(), 3u);
    std::map<std::string, std::pair<bool, int16_t>> stored;
    for (const auto& row : rows) {
        EXPECT_EQ(row->guid(), kGroup);
        stored[row->endpoint()] = {row->admin(), row->priority()};
    }
    EXPECT_EQ(stored, (std::map<std::string, std::pair<bool, int16_t>>{
                          {"low", {false, -32768}}, {"mid", {true, 7}}, {"high", {false, 32767}}}));
}

TEST_F(GroupChatsTest, AnUnavailableStoreStillGetsItsMembersAsked) {
    // Without a folder the store is unavailable and its fetch gives no rows. The null endpoint
    // function is enough here, as `start` is never called and no burn is handled.
    CoreDataHelper unavailable(rt.runtime, timers, std::nullopt, {XmppGroupMember::entityDescription()});
    auto withoutStore = std::make_shared<GroupChats>(GroupChats::Parts{
        rt.runtime, registry, unavailable, *queue, [this] { return handler; }, [] { return nullptr; }, nullptr});
    withoutStore->makeGroupContactQueryingMembers(kGroup);
    rt.runUntilIdle();
    EXPECT_EQ(queriesSent(), 1u);
}

TEST_F(GroupChatsTest, FindsAMemberRowOnlyByItsExactAddress) {
    storeMembers(kGroup, members({"+15550001111", "abc-Guid"}));
    const auto rows = *XmppGroupMember::fetchMembers(*store, kGroup);
    struct Case { const char* address; bool found; };
    // Each stored address is tried once as written and once slightly changed: the number without
    // its "+", the id in other case.
    for (Case c : {Case{"+15550001111", true}, Case{"15550001111", false}, Case{"abc-Guid", true},
                   Case{"ABC-GUID", false}, Case{"", false}}) {
        EXPECT_EQ(GroupChats::groupMembersContainEndpoint(rows, c.address), c.found) << c.address;
    }
    EXPECT_FALSE(GroupChats::groupMembersContainEndpoint({}, "+15550001111"));
}

// Posts burns with first the profile and then the number missing, so that only the last one, which
// has both, may change the rows.
TEST_F(GroupChatsTest, ABurnedNumberTakesThePlaceOfTheUsersOwnIdInEveryGroup) {
    groups->start();
    storeMembers(kGroup, members({kOwnGuid, "b"}));
    storeMembers(kOther, members({"c", kOwnGuid}));
    auto burn = [&](platform::Value info) {
        rt.center.post(GroupChats::kNumberDidBurnNotification, nullptr, std::move(info));
        rt.runUntilIdle();
    };
    platform::Value info;
    info[GroupChats::kPreviousNumberKey] = "(555) 000-9999";
    burn(info);  // without a profile nothing changes
    EXPECT_EQ(storedAddresses(kGroup)[0], kOwnGuid);

    auto stanza = ZRStanza::initWithName("sip-vCard");
    stanza->addAttributeNamed("qvrnguid", std::string(kOwnGuid));
    // `groups` was built before this, and sees the profile because its hook reads the fixture
    // member at each call.
    profile = XmppVCardInfo::initWithStanza(stanza);
    burn(platform::Value(platform::Value::Map{}));  // without the number nothing changes
    EXPECT_EQ(storedAddresses(kGroup)[0], kOwnGuid);
    burn(info);
    const std::string number = registry.formatter().normalizeNumber("(555) 000-9999");
    // The number stands where the id stood, first in one group and second in the other: only the
    // address of the row changes and its priority stays.
    EXPECT_EQ(storedAddresses(kGroup), (std::vector<std::string>{number, "b"}));
    EXPECT_EQ(storedAddresses(kOther), (std::vector<std::string>{"c", number}));
}

// A member list that names a member several times, and the user by both addresses, is stored
// with each member once and the user once, as first named.
TEST_F(GroupChatsTest, AListNamingMembersAgainIsStoredWithEachOnce) {
    auto stanza = ZRStanza::initWithName("sip-vCard");
    stanza->setAttributes({{"qvrnguid", kOwnGuid}, {"did", "+15550009999"}});
    profile = XmppVCardInfo::initWithStanza(stanza);
    groups->makeGroupContactQueryingMembers(kGroup);
    // The list is read from the front: a, the own id and b are kept where first named. The number
    // counts as the own id named again, because the profile holds both, and the later repeats of a
    // and the id are dropped.
    groups->updateGroupMembers(kGroup, members({"a", kOwnGuid, "a", "b", "+15550009999", "a", kOwnGuid}));
    EXPECT_EQ(storedAddresses(kGroup), (std::vector<std::string>{"a", kOwnGuid, "b"}));
}

}  // namespace
}  // namespace qv
