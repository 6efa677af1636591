/*
 * Checks how a group's stored member rows become an ordered list of endpoints, a name and a
 * subtitle. Each test writes rows for the fixture's group and queries them through the fixture's
 * context, while the signed-in profile decides which row counts as the user. Without a profile no
 * row does, so the same rows can give a different order.
 */
#include "messaging/model/GroupChatMembers.h"

#include <gtest/gtest.h>

#include "messaging/testing/MessagingFixture.h"
#include "messaging/testing/StanzaText.h"

namespace qv {
namespace {

constexpr const char* kOwnGuid = "0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0";

class GroupChatMembersTest : public testing::MessagingFixture {
protected:
    // Gives the user two addresses, the service id and the number +15550009999; a member row may
    // carry either.
    void signIn() {
        profile = XmppVCardInfo::initWithStanza(
            testing::stanzaOf(std::string("<sip-vCard did=\"+15550009999\" qvrnguid=\"") + kOwnGuid + "\"/>"));
        ASSERT_TRUE(profile);
    }
    // The order of `list` matters where priorities are equal, since ties keep the stored order.
    void members(const std::vector<std::pair<std::string, int64_t>>& list) {
        std::vector<GroupMemberInfo> infos;
        for (const auto& [address, priority] : list) infos.push_back(GroupMemberInfo{address, priority});
        XmppGroupMember::replaceMembers(store, kGroup, infos);
    }
    // Reads the rows anew on each call, so a changed profile shows without storing the members
    // again.
    std::vector<std::string> order() {
        std::vector<std::string> addresses;
        for (const auto& endpoint : GroupChatMembers::sortedEndpoints(*context, kGroup)) {
            addresses.push_back(endpoint->normalizedString());
        }
        return addresses;
    }
};

TEST_F(GroupChatMembersTest, MembersGoByPriorityWithTheUserLast) {
    signIn();
    // The user's row ties for the smallest priority and is listed first, so sorting alone would
    // put it at the front; only the move to the end gives 1, 5, user.
    members({{"+15550000005", 5}, {kOwnGuid, 1}, {"+15550000001", 1}});
    EXPECT_EQ(order(), (std::vector<std::string>{"+15550000001", "+15550000005", kOwnGuid}));
    EXPECT_TRUE(GroupChatMembers::isUserInGroup(*context, kGroup));
    EXPECT_EQ(GroupChatMembers::name(*context, kGroup), endpoint("+15550000001")->contactDisplayName() + ", " +
                                                            endpoint("+15550000005")->contactDisplayName() + ", You");
    // Leaving out the sender names only the other member.
    EXPECT_EQ(GroupChatMembers::otherMembersSubtitle(*context, kGroup, endpoint("+15550000005")),
              "To You & " + endpoint("+15550000001")->contactDisplayName());
    // Signed out: no one is the user, and the order stays the service's.
    profile.reset();
    EXPECT_EQ(order(), (std::vector<std::string>{kOwnGuid, "+15550000001", "+15550000005"}));
    EXPECT_FALSE(GroupChatMembers::isUserInGroup(*context, kGroup));
}

TEST_F(GroupChatMembersTest, AGroupOfTheUserAloneOrOfNobodyHasItsOwnWords) {
    EXPECT_EQ(GroupChatMembers::name(*context, kGroup), "Group");
    signIn();
    members({{kOwnGuid, 1}});
    EXPECT_EQ(GroupChatMembers::name(*context, kGroup), "You");
    // With no sender to exclude, leaving out the user still empties the list, which brings the
    // general wording.
    EXPECT_EQ(GroupChatMembers::otherMembersSubtitle(*context, kGroup, nullptr), "To You & other members of the group");
}

// Rows a store kept before repeats were dropped: each member shows once, the user once, by
// either address, everywhere the members are named.
TEST_F(GroupChatMembersTest, EachMemberAndTheUserShowOnceHoweverOftenTheRowsNameThem) {
    signIn();
    // Inserted one by one, not through members(), so that the repeats reach the reading side: the
    // member at priorities 1, 3 and 5, the user by id at 2 and 6 and by number at 4. Six rows must
    // come out as two endpoints.
    auto main = store.managedObjectContext();
    for (const auto& [address, priority] : std::vector<std::pair<std::string, int64_t>>{
             {"+15550000001", 1}, {kOwnGuid, 2}, {"+15550000001", 3}, {"+15550009999", 4}, {"+15550000001", 5}, {kOwnGuid, 6}}) {
        auto row = main->insertNewObject<XmppGroupMember>();
        row->setValue(XmppGroupMember::kGuid, platform::Value(std::string(kGroup)));
        row->setValue(XmppGroupMember::kEndpoint, platform::Value(address));
        row->setValue(XmppGroupMember::kPriority, platform::Value(priority));
    }
    EXPECT_EQ(order(), (std::vector<std::string>{"+15550000001", kOwnGuid}));
    const std::string member = endpoint("+15550000001")->contactDisplayName();
    EXPECT_EQ(GroupChatMembers::name(*context, kGroup), member + ", You");
    EXPECT_EQ(GroupChatMembers::otherMembersSubtitle(*context, kGroup, nullptr), "To You & " + member);
}

}  // namespace
}  // namespace qv
