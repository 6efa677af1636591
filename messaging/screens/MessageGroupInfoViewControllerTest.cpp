/*
 * Tests the group information screen as shown in a test window, with members written to a real
 * store first. The fixture's show method replaces the stored members, builds the links from the
 * fixture's own sets and pictures, and puts the screen in a navigation controller. The tests then
 * check rows, heights and recorded navigation steps, let pictures arrive while the grid is
 * visible, and post update notifications. Names, service users and favourites have to be filled in
 * before show, because the rows are built from them.
 */
#include "messaging/screens/MessageGroupInfoViewController.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/views/testing/RecordingNavigation.h"
#include "foundation/views/testing/ScreenGolden.h"
#include "foundation/views/ZRInitialsImage.h"
#include "foundation/views/testing/ScreenPicture.h"
#include "messaging/attachments/AttachmentItem.h"
#include "messaging/screens/testing/ConversationListRig.h"
#include "messaging/testing/StanzaText.h"
#include "platform/ui/LayoutCheck.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/testing/UITestHost.h"
#include "session/GroupMemberInfo.h"
#include "session/PYXGroupInfoStanzaHandler.h"
#include "session/XmppGroupContact.h"
#include "session/XmppGroupMember.h"

namespace qv {
namespace {

namespace ui = platform::ui;

// Serves as the user's address in the member lists and as the identity in the profile. The
// isCurrentUserContact link compares it with a normalized string, so it must be written in the
// normalized form.
constexpr const char* kOwnGuid = "0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0";

class MessageGroupInfoViewControllerTest : public testing::ConversationListRig {
protected:
    MessageGroupInfoViewControllerTest() {
        // An empty block run with performAndWait returns after the work queued before it, so the
        // driver can wait for the store's background context when it settles the screen.
        host.driver.addBackgroundQueue([this] {
            if (auto background = store.backgroundObjectContext()) background->performAndWait([] {});
        });
        profile = XmppVCardInfo::initWithStanza(
            testing::stanzaOf(std::string("<sip-vCard did=\"+15550009999\" qvrnguid=\"") + kOwnGuid + "\"/>"));
    }

    ~MessageGroupInfoViewControllerTest() override {
        // The window and the controller are released while the host and the rest of the rig still
        // exist.
        window.reset();
        root.reset();
    }

    std::shared_ptr<MessageGroupInfoViewController> show(const std::vector<std::pair<std::string, int64_t>>& list) {
        std::vector<GroupMemberInfo> infos;
        for (const auto& [address, priority] : list) infos.push_back(GroupMemberInfo{address, priority});
        // The members must be stored before setGroupContact below, which reads them straight away.
        XmppGroupMember::replaceMembers(store, kGroup, infos);
        MessageInfoLinks links;
        links.isCurrentUserContact = [this](const ZRContactProtocol& contact) {
            const auto endpoints = contact.endpoints();
            // A contact without endpoints is not the user; the check also keeps front() from being
            // called on an empty list.
            return !endpoints.empty() && endpoints.front()->normalizedString() == kOwnGuid;
        };
        links.isFavorite = [this](const ZRContactProtocol& contact) { return favorites.count(contact.name()) > 0; };
        ownInitials = ZRInitialsImage::createDefaultPhotoFromString("YU", ui::Color::white(), nullptr, false);
        links.currentUserSkittleImage = [this] { return ownInitials; };
        links.showContactDetails = [this](const std::shared_ptr<ZRContactProtocol>& contact, bool replacing) {
            // Contact details are written to the same list as the navigation's own steps, so one
            // comparison covers both what was opened and in which order.
            navigation->steps.push_back("details " + contact->name() + (replacing ? " (replacing)" : ""));
        };
        auto screen = std::make_shared<MessageGroupInfoViewController>(context, navigation, links);
        // Set before the window shows the screen, since the grid's data source is created from the
        // group contact when the view loads.
        screen->setGroupContact(XmppGroupContact::initWithGroupGuid(registry, kGroup));
        root = std::make_shared<ui::NavigationController>(screen);
        window = host.show(root);
        return screen;
    }

    ui::testing::UITestHost host{rt};
    std::shared_ptr<testing::RecordingNavigation> navigation = std::make_shared<testing::RecordingNavigation>();
    std::shared_ptr<ui::NavigationController> root;
    std::shared_ptr<ui::Window> window;
    std::set<std::string> favorites;
    // The user's initials, drawn as the app draws them.
    ui::PictureRef ownInitials;
};

TEST_F(MessageGroupInfoViewControllerTest, ListsTheMembersWithTheUserLastAndActsOnThem) {
    names["+15550001"] = "Ann Lee";
    names["+15550002"] = "Bob Roe";
    serviceUsers.insert("+15550002");
    favorites.insert("Ann Lee");
    // The members are passed out of order, and the user shares the lowest priority with Ann, so a
    // last place for the user can't come from the priority alone.
    auto screen = show({{kOwnGuid, 1}, {"+15550002", 2}, {"+15550001", 1}, {"+15550003", 3}});
    ASSERT_EQ(screen->members().size(), 4u);
    EXPECT_EQ(screen->tableHeight(), 330);  // 4 members of 55 points and the 110-point header

    struct Case {
        std::string member;
        std::string name;
        bool buttons, favorite, service;
    };
    // The cases are in the expected row order, as the loop uses their index as the row. The third
    // member has no name and is expected under the bare number, and the user's row has no buttons.
    const std::vector<Case> cases{
        {"+15550001", "Ann Lee", true, true, false},
        {"+15550002", "Bob Roe", true, false, true},
        {"+15550003", "+15550003", true, false, false},
        {kOwnGuid, "You", false, false, false},
    };
    for (std::size_t row = 0; row < cases.size(); ++row) {
        const auto& c = cases[row];
        auto cell = std::dynamic_pointer_cast<GroupChatInfoMemberTableViewCell>(screen->tableView()->cellForRow({1, row}));
        ASSERT_TRUE(cell) << c.member;
        EXPECT_EQ(cell->endpoint()->normalizedString(), c.member);
        EXPECT_EQ(cell->lblName->text(), c.name);
        EXPECT_EQ(!cell->btnMsg->isHidden(), c.buttons) << c.member;
        EXPECT_EQ(!cell->imgFavBadge->isHidden(), c.favorite) << c.member;
        EXPECT_EQ(!cell->imgQvrnBadge->isHidden(), c.service) << c.member;
        // Every row has a picture: a member's photo or placeholder, the user's initials.
        EXPECT_TRUE(cell->imgContact->image()) << c.member;
    }
    auto own = std::dynamic_pointer_cast<GroupChatInfoMemberTableViewCell>(screen->tableView()->cellForRow({1, 3}));
    ASSERT_TRUE(own);
    // Ties the user's row to the picture the link returned, where the loop only checked that there
    // is one.
    EXPECT_EQ(own->imgContact->image(), ownInitials);
    testing::screenPicture(*window, "group-info");
    EXPECT_EQ(host.driver.dump(*screen->view()), testing::readScreenGolden("group-info"));

    auto ann = std::dynamic_pointer_cast<GroupChatInfoMemberTableViewCell>(screen->tableView()->cellForRow({1, 0}));
    for (const auto& button : {ann->btnInfo, ann->btnMsg, ann->btnCall}) button->sendActions(ui::ControlEventTouchUpInside);
    // Each button must reach its own callback with Ann's endpoint. The absent "(replacing)" shows
    // that details are opened with replaceNavStack false.
    EXPECT_EQ(navigation->steps, (std::vector<std::string>{"details Ann Lee", "chat +15550001", "call +15550001"}));
}

// A picture sent to the group while its screen is open joins the grid, which grows to show it whole.
TEST_F(MessageGroupInfoViewControllerTest, TheGridGrowsForAPictureThatArrivesWhileItIsOpen) {
    names["+15550001"] = "Ann Lee";
    auto screen = show({{"+15550001", 1}, {kOwnGuid, 2}});
    ASSERT_TRUE(screen->photoDataSource());
    auto grid = std::dynamic_pointer_cast<ui::CollectionView>(host.driver.find("groupinfo.pictures"));
    ASSERT_TRUE(grid);
    double before = grid->bounds().height;
    // The digit in each id doubles as the number of pictures expected so far: "G2" gives '2' - '0'
    // = 2.
    for (const char* id : {"G1", "G2", "G3"}) {
        SCOPED_TRACE(id);
        auto message = receive(std::string("<m id=\"") + id + "\" group-id=\"" + kGroup + "\" from=\"+15550001\" timestamp=\"" +
                               at(std::chrono::hours(1)) + "\"><body>\nhttp://qvrn.link/" + id + ".jpg\n</body></m>");
        ASSERT_TRUE(message);
        // Four bytes per pixel: 200 * 300 * 4 = 240,000 bytes, all of the same value.
        auto image = platform::Image::make(200, 300, Bytes(std::size_t(200) * 300 * 4, 0x80));
        ASSERT_TRUE(image);
        message->setAttachmentItem(*context, AttachmentItem::withImage(*image));
        // The queued work and the layout both have to finish before the grid is measured.
        drain();
        host.driver.settle();
        ASSERT_EQ(screen->photoDataSource()->messages().size(), std::size_t(id[1] - '0'));
        // Picture identifiers count from zero, so the third picture is "picture.2".
        EXPECT_TRUE(host.driver.exists("picture." + std::to_string(screen->photoDataSource()->messages().size() - 1)))
            << host.driver.dump();
        // A picture that starts a line makes the grid taller; one beside it on its line does not.
        if (id[1] != '2') {
            EXPECT_GT(grid->bounds().height, before);
        }
        // Equal heights mean the grid shows its whole content and has no scrolling of its own.
        EXPECT_EQ(grid->bounds().height, grid->contentSize().height);
        for (const auto& cell : grid->visibleCells()) EXPECT_LE(cell->frame().maxY(), grid->bounds().height);
        auto scroll = std::dynamic_pointer_cast<ui::ScrollView>(host.driver.find("groupinfo.scroll"));
        ASSERT_TRUE(scroll);
        // With two members the table takes 110 + 2 * 55 = 220 points, and the grid's height is
        // added to that.
        EXPECT_EQ(scroll->contentSize().height, screen->tableHeight() + grid->bounds().height);
        EXPECT_EQ(ui::LayoutCheck::faultsIn(*window), std::vector<std::string>{});
        // Moves the baseline on, so the third picture is compared with the height after the
        // second.
        before = grid->bounds().height;
    }
    testing::screenPicture(*window, "group-info-pictures");
}

// The member list can change, or first arrive, while the screen is open: the contacts' update and
// the group's own members update both redraw it; another group's update does not.
TEST_F(MessageGroupInfoViewControllerTest, FollowsTheMembershipOnContactAndMemberUpdates) {
    struct Case {
        std::string notification;
        bool otherGroup;
        std::size_t members;
    };
    // The last case sends the same notification as the second but for another group, so the screen
    // must keep showing one member although the store already holds two.
    const std::vector<Case> cases{
        {MessageGroupInfoViewController::kContactsUpdatedNotification, false, 2},
        {PYXGroupInfoStanzaHandler::kXmppGroupContactMembersUpdatedNotification, false, 2},
        {PYXGroupInfoStanzaHandler::kXmppGroupContactMembersUpdatedNotification, true, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.notification + (c.otherGroup ? " of another group" : ""));
        auto screen = show({{"+15550001", 1}});
        // One member: 110 + 55 = 165 points, the starting point for the comparison after the
        // notification.
        EXPECT_EQ(screen->tableHeight(), 165);
        XmppGroupMember::replaceMembers(store, kGroup, {GroupMemberInfo{"+15550001", 1}, GroupMemberInfo{"+15550004", 2}});
        // Posted with a group endpoint object of its own, as the group query's store does.
        auto poster = XmppGroupContact::initWithGroupGuid(registry, c.otherGroup ? "7C9E6679-7425-40DE-944B-E07FC1F90AE7" : kGroup);
        // No settling follows, so the checks below rely on the observers having run by the time
        // post returns.
        rt.center.post(c.notification, std::shared_ptr<ZREndpointProtocol>(poster->endpoint()));
        EXPECT_EQ(screen->members().size(), c.members);
        EXPECT_EQ(screen->tableHeight(), 110 + 55 * static_cast<double>(c.members));
        auto header = std::dynamic_pointer_cast<GroupChatInfoNameTableViewCell>(screen->tableView()->cellForRow({0, 0}));
        ASSERT_TRUE(header);
        // Neither number has a name here, so the title joins the numbers with a comma. It shows
        // that the header is redrawn along with the rows.
        EXPECT_EQ(header->label->text(), c.members == 2 ? "+15550001, +15550004" : "+15550001");
        EXPECT_TRUE(screen->photoDataSource());
        XmppGroupMember::replaceMembers(store, kGroup, {GroupMemberInfo{"+15550001", 1}});
    }
}

}  // namespace
}  // namespace qv
