/*
 * Shows the one-to-one information screen in a test host and checks its action rows, taps, picture
 * grid and response to contact updates. A test first fills the rig's tables (`names`,
 * `serviceUsers`, `inContactBook`), then calls show(), which answers the screen's links from those
 * tables and from the test's own `favorites` and `account`. What the screen asks of the app lands
 * in `requests` or in `navigation->steps`, so the tests read outcomes there, from the table's
 * cells and from the laid out views.
 */
#include "messaging/screens/MessageInfoViewController.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "foundation/cells/ButtonLabelCell.h"
#include "foundation/views/testing/RecordingNavigation.h"
#include "foundation/views/testing/ScreenGolden.h"
#include "foundation/views/testing/ScreenPicture.h"
#include "messaging/attachments/AttachmentItem.h"
#include "messaging/screens/testing/ConversationListRig.h"
#include "platform/ui/LayoutCheck.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/testing/UITestHost.h"

namespace qv {
namespace {

namespace ui = platform::ui;

// The partner's screen with the rig's endpoints: people of the address book are the rig's
// contacts (stored when listed in `inContactBook`), favourites and the account are the test's.
class MessageInfoViewControllerTest : public testing::ConversationListRig {
protected:
    // The empty block gives the driver something to wait on in the store's background context. A
    // store without that context adds no wait.
    MessageInfoViewControllerTest() {
        host.driver.addBackgroundQueue([this] {
            if (auto background = store.backgroundObjectContext()) background->performAndWait([] {});
        });
    }

    // Members die in reverse order of declaration, so `requests` and `favorites` would go before
    // the window. The screen's links reach both through `this`, hence the window and the root are
    // released here, while the two still exist.
    ~MessageInfoViewControllerTest() override {
        window.reset();
        root.reset();
    }

    // Each call replaces `root` and `window`, so a test can show one partner after another. The
    // closures read the test's members when they are called, not when show() runs, so a later
    // change of `account` or `favorites` takes effect on the open screen.
    std::shared_ptr<MessageInfoViewController> show(const std::string& address) {
        MessageInfoPersonLinks links;
        // Favourites are keyed by the contact's name, so the tests give their partners different
        // names.
        links.info.isFavorite = [this](const ZRContactProtocol& contact) { return favorites.count(contact.name()) > 0; };
        links.info.showContactDetails = [this](const std::shared_ptr<ZRContactProtocol>& contact, bool) {
            requests.push_back("details " + contact->name());
        };
        // The emptiness check has to come first, since front() on an empty list is undefined.
        links.isAddressBookPerson = [](const ZRContactProtocol& contact) { return !contact.endpoints().empty() && contact.endpoints().front()->isPhoneNumber(); };
        links.isInContactBook = [](const ZRContactProtocol& contact) { return contact.type() == ZRContactType::ZRContactTypeUser; };
        links.flipFavorite = [this](const std::shared_ptr<ZRContactProtocol>& contact) {
            // erase() returns how many names it removed. With "Bob Roe" absent it returns 0 and
            // the name is inserted; on the next flip it returns 1 and the name stays out.
            if (!favorites.erase(contact->name())) favorites.insert(contact->name());
        };
        links.findOrCreateEndpoint = [this](const std::string& phone) { return listEndpoint(phone, false); };
        links.hasAccount = [this] { return account; };
        links.showConnectingAlert = [this] { requests.push_back("connecting alert"); };
        links.showAlert = [this](const std::string& message) { requests.push_back("alert " + message); };
        links.showInviteFriendsDialog = [this](const std::shared_ptr<ZREndpointProtocol>& endpoint, ui::View&, ui::Rect,
                                               const std::string& origin) {
            requests.push_back("invite " + endpoint->normalizedString() + " " + origin);
        };
        auto screen = std::make_shared<MessageInfoViewController>(context, navigation, links);
        // The endpoint must be set before host.show(), because the screen expects it before its
        // view loads.
        screen->setEndpoint(listEndpoint(address, false));
        root = std::make_shared<ui::NavigationController>(screen);
        window = host.show(root);
        return screen;
    }

    // A received picture of the partner's, 300 by 200, as if downloaded.
    void picture(const std::string& id, const std::string& from) {
        // All pictures get the same timestamp argument, so a test should not lean on the time to
        // tell them apart. The ASSERTs here only leave this helper; a caller that must stop as
        // well wraps the call in ASSERT_NO_FATAL_FAILURE.
        auto message = receive("<m id=\"" + id + "\" from=\"" + from + "\" timestamp=\"" + at(std::chrono::hours(1)) +
                               "\"><body>\nhttp://qvrn.link/" + id + ".jpg\n</body></m>");
        ASSERT_TRUE(message);
        // Four bytes for each pixel: 300 * 200 * 4 = 240000, all of the same value.
        auto image = platform::Image::make(300, 200, Bytes(std::size_t(300) * 200 * 4, 0x80));
        ASSERT_TRUE(image);
        message->setAttachmentItem(*context, AttachmentItem::withImage(*image));
    }

    // Asks the table for fresh cells of section 1, the action rows. A row without a button or a
    // title yields "?", so the result keeps one entry per row and a mismatch shows its position.
    std::vector<std::string> actionTitles(MessageInfoViewController& screen) {
        std::vector<std::string> titles;
        auto& table = *screen.tableView();
        for (std::size_t row = 0; row < table.numberOfRows(1); ++row) {
            auto cell = std::dynamic_pointer_cast<ButtonLabelCell>(table.cellForRow({1, row}));
            auto button = cell ? cell->button.lock() : nullptr;
            titles.push_back(button ? button->title(ui::ControlStateNormal).value_or("?") : "?");
        }
        return titles;
    }

    // Declared before the root and the window, so it outlives them.
    ui::testing::UITestHost host{rt};
    std::shared_ptr<testing::RecordingNavigation> navigation = std::make_shared<testing::RecordingNavigation>();
    std::shared_ptr<ui::NavigationController> root;
    std::shared_ptr<ui::Window> window;
    std::set<std::string> favorites;
    std::vector<std::string> requests;
    bool account = true;
};

// The favourite row follows from being saved and the invite row from not using the service, and
// the last case shows their order when both apply.
TEST_F(MessageInfoViewControllerTest, OffersTheActionsThatFitThePartner) {
    names = {{"+15550001", "Ann Lee"}, {"+15550002", "Bob Roe"}};
    serviceUsers = {"+15550001"};
    inContactBook = {"+15550001", "+15550002"};
    struct Case {
        std::string partner;
        std::vector<std::string> titles;
    };
    const std::vector<Case> cases{
        {"+15550001", {"Add to Favorites"}},                         // saved, uses the service
        {"+15550003", {"Invite to Vormelian"}},                      // unsaved, does not
        {"+15550002", {"Add to Favorites", "Invite to Vormelian"}},  // saved, does not
    };
    for (const auto& c : cases) {
        auto screen = show(c.partner);
        EXPECT_EQ(actionTitles(*screen), c.titles) << c.partner;
        // substr(1) drops the plus sign: "+15550001" gives "message-info-15550001", the name of
        // both the picture and the golden dump.
        testing::screenPicture(*window, "message-info-" + c.partner.substr(1));
        EXPECT_EQ(host.driver.dump(*screen->view()), testing::readScreenGolden("message-info-" + c.partner.substr(1))) << c.partner;
    }
}

// Bob is saved and does not use the service, so row 0 of section 1 is the favourite action and row
// 1 the invite.
TEST_F(MessageInfoViewControllerTest, FlipsTheFavouriteAndInvitesOnlyWithAnAccount) {
    names = {{"+15550002", "Bob Roe"}};
    inContactBook = {"+15550002"};
    auto screen = show("+15550002");
    auto favorite = std::dynamic_pointer_cast<ButtonLabelCell>(screen->tableView()->cellForRow({1, 0}));
    ASSERT_TRUE(favorite);
    favorite->onButtonTap();
    EXPECT_EQ(favorites, std::set<std::string>{"Bob Roe"});
    EXPECT_EQ(actionTitles(*screen).front(), "Remove from Favorites");

    // The same call is made with and without an account. The exact comparison of `requests` also
    // shows that the favourite tap asked for nothing else, since flipFavorite only touches the
    // set.
    screen->invite({1, 1});
    account = false;
    screen->invite({1, 1});
    EXPECT_EQ(requests, (std::vector<std::string>{"invite +15550002 chatDetails_invite", "connecting alert"}));

    // The partner's detail button opens the contact card; the call button, beside it, calls.
    ASSERT_TRUE(host.driver.tapAccessoryButton("partner.name")) << host.driver.lastError();
    EXPECT_EQ(requests.back(), "details Bob Roe");
    // No step yet: the detail button must not set off the call button next to it.
    EXPECT_TRUE(navigation->steps.empty());
    ASSERT_TRUE(host.driver.tap("partner.call")) << host.driver.lastError();
    EXPECT_EQ(navigation->steps, std::vector<std::string>{"call +15550002"});
}

// A picture exchanged while the screen is open joins the grid, which grows to show it whole.
TEST_F(MessageInfoViewControllerTest, TheGridGrowsForAPictureThatArrivesWhileItIsOpen) {
    names = {{"+15550001", "Ann Lee"}};
    inContactBook = {"+15550001"};
    serviceUsers = {"+15550001"};
    auto screen = show("+15550001");
    auto grid = std::dynamic_pointer_cast<ui::CollectionView>(host.driver.find("info.pictures"));
    ASSERT_TRUE(grid);
    // With no pictures the grid is just its header, 46 points high.
    EXPECT_EQ(grid->bounds().height, MessageInfoPhotoDataSource::kHeaderHeight);
    double before = grid->bounds().height;
    // Two pictures share a line: P1 starts the first, P2 joins it and P3 starts the second. Growth
    // is therefore expected at P1 and P3, measured against the height after the previous picture.
    for (const char* id : {"P1", "P2", "P3"}) {
        ASSERT_NO_FATAL_FAILURE(picture(id, "+15550001"));
        drain();
        host.driver.settle();
        SCOPED_TRACE(id);
        // The cells are numbered from 0, so the last one is "picture.0" after P1 and "picture.2"
        // after P3.
        EXPECT_TRUE(host.driver.exists(std::string("picture.") + std::to_string(screen->photoDataSource()->messages().size() - 1)))
            << host.driver.dump();
        // The grid is as tall as its content (a picture that starts a line makes it taller, one
        // beside it on its line does not), and the scroll view scrolls over all of it.
        if (std::string(id) != "P2") {
            EXPECT_GT(grid->bounds().height, before);
        }
        // Equal heights mean the grid has nothing left to scroll itself; the outer scroll view
        // does all the scrolling.
        EXPECT_EQ(grid->bounds().height, grid->contentSize().height);
        for (const auto& cell : grid->visibleCells()) EXPECT_LE(cell->frame().maxY(), grid->bounds().height);
        auto scroll = std::dynamic_pointer_cast<ui::ScrollView>(host.driver.find("info.scroll"));
        ASSERT_TRUE(scroll);
        EXPECT_EQ(scroll->contentSize().height, screen->tableView()->frame().height + grid->bounds().height);
        EXPECT_EQ(ui::LayoutCheck::faultsIn(*window), std::vector<std::string>{});
        before = grid->bounds().height;
    }
    testing::screenPicture(*window, "message-info-pictures");
}

TEST_F(MessageInfoViewControllerTest, AContactsUpdateRebuildsTheActions) {
    auto screen = show("+15550003");
    EXPECT_EQ(actionTitles(*screen), std::vector<std::string>{"Invite to Vormelian"});
    // The number is saved to a contact that uses the service: the endpoint is looked up again.
    endpoints.erase("+15550003");
    // The tables must be complete before the post, because the screen looks the endpoint up in
    // answer to it. The actions are read straight after the post, without draining a queue.
    names["+15550003"] = "Cy Doe";
    inContactBook.insert("+15550003");
    serviceUsers.insert("+15550003");
    rt.center.post(MessageInfoViewController::kContactsUpdatedNotification);
    EXPECT_EQ(actionTitles(*screen), std::vector<std::string>{"Add to Favorites"});
    auto partner = std::dynamic_pointer_cast<MessageInfoEndpointTableViewCell>(screen->tableView()->cellForRow({0, 0}));
    ASSERT_TRUE(partner);
    EXPECT_EQ(partner->nameLabel->text(), "Cy Doe");
    EXPECT_FALSE(partner->badge->isHidden());
}

}  // namespace
}  // namespace qv
