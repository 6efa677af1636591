/*
 * Tests contact rows, the avatar view and the button that opens the limited-access contact picker,
 * on screens shown through a shared rig. Each test loads contact records into the rig, sets up
 * service users, blocked numbers or access status, and then shows a screen. Results are read from
 * text dumps of the view tree, from the views' properties or by driving the interface with taps.
 * The avatar tests also post notifications by hand to check which ones the view reacts to. The
 * picker test installs process-wide instances and clears them after each case.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "contacts/NMContact.h"
#include "contacts/screens/ContactAvatarView.h"
#include "contacts/screens/ContactsViewTableCell.h"
#include "contacts/screens/LimitedContactAccessPickerButton.h"
#include "contacts/screens/testing/ContactScreensRig.h"
#include "foundation/cells/SharedCellRegistration.h"
#include "foundation/views/SignedInProfile.h"
#include "platform/testing/StoreTestSupport.h"
#include "platform/UserDefaults.h"
#include "session/ZRStanza.h"
#include "session/testing/FakeContactDirectory.h"
#include "contacts/DIDRegistry.h"
#include "settings/Blacklist.h"

namespace qv {
namespace {

using testing::ContactScreensRig;

// A table of contact rows, one per contact given.
class RowsScreen : public ui::ViewController, public ui::TableViewDataSource {
public:
    // The row index is the index into contacts, in a single section. The screen is its own data
    // source and gets itself through shared_from_this(), so it has to be created with make_shared.
    explicit RowsScreen(std::vector<std::shared_ptr<NMContact>> contacts) : contacts_(std::move(contacts)) {}
    void viewDidLoad() override {
        table->setFrame({0, 0, 390, 400});
        table->setRowHeight(55);
        table->setAccessibilityIdentifier("list");
        // Registration comes before the data source is set, so that the identifier is known by the
        // time the table asks for a row.
        UITableView::registerContactsViewCell(*table);
        table->setDataSource(std::static_pointer_cast<RowsScreen>(shared_from_this()));
        view()->addSubview(table);
    }
    std::size_t numberOfRows(ui::TableView&, std::size_t) override { return contacts_.size(); }
    std::shared_ptr<ui::TableViewCell> cellForRow(ui::TableView& t, ui::IndexPath path) override {
        auto cell = UITableView::dequeueContactsViewCellFor(t, path);
        // The dequeue may give no cell, in which case null is handed on to the table instead of
        // being dereferenced.
        if (cell) cell->setContact(contacts_[path.row]);
        return cell;
    }
    std::shared_ptr<ui::TableView> table = std::make_shared<ui::TableView>();

private:
    std::vector<std::shared_ptr<NMContact>> contacts_;
};

// Each of the three contacts carries a different mark: Ann is the favourite, the number-only
// contact is blocked and Cy is a service user. The dump therefore shows one badge per row, and a
// badge on the wrong row would fail the comparison. Three rows of 55 points give the content
// height of 165.
TEST(ContactsViewTableCell, ShowsTheNameAndTheMarksOfItsContact) {
    ContactScreensRig rig;
    rig.load({ContactScreensRig::record("a", "Ann", "Lee", {"2125550100"}, true),
              ContactScreensRig::record("b", "", "", {"2125550101"}),
              ContactScreensRig::record("c", "Cy", "", {"2125550102"})});
    // Service users and blocked numbers are given in normalised form, while the records hold the
    // numbers without a country code. Both are set before the screen appears, so the first drawing
    // of the rows already has them.
    rig.serviceUsers = {"+12125550102"};
    rig.block({"+12125550101"});
    auto screen = std::make_shared<RowsScreen>(std::vector{rig.contact("a"), rig.contact("b"), rig.contact("c")});
    auto window = rig.host.show(screen);
    // A name from the fields sets the last name off; a number-only contact shows its number plain.
    EXPECT_EQ(rig.host.driver.dump(*screen->table),
              "TableView#list frame=(0,0,390,400) offset=(0,-47) content=390x165 rows=[3]\n"
              "  ContactsViewTableCell frame=(0,0,390,55) row=0.0\n"
              "    View\n"
              "      ImageView#photo layer={corner=20 clips} image=\"bitmap 38x38\"\n"
              "      Label#name text=\"Ann Lee\" font=17.25/regular color=colorQvrnBlack runs=\"Ann \"{17.25/regular} \"Lee\"{17.25/medium}\n"
              "      StackView axis=horizontal spacing=4 alignment=center\n"
              "        ImageView#favouriteBadge image=ic_star_fill_30x30(template)\n"
              "  ContactsViewTableCell frame=(0,55,390,55) row=0.1\n"
              "    View\n"
              "      ImageView#photo layer={corner=20 clips} image=\"bitmap 38x38\"\n"
              "      Label#name text=\"(212) 555-0101\" font=17.25/regular color=colorQvrnBlack\n"
              "      StackView axis=horizontal spacing=4 alignment=center\n"
              "        ImageView#blockedBadge image=ic_blocked_small\n"
              "  ContactsViewTableCell frame=(0,110,390,55) row=0.2\n"
              "    View\n"
              "      ImageView#photo layer={corner=20 clips} image=\"bitmap 38x38\"\n"
              "      Label#name text=\"Cy\" font=17.25/regular color=colorQvrnBlack\n"
              "      StackView axis=horizontal spacing=4 alignment=center\n"
              "        ImageView#serviceUserBadge image=qvrnCallIndicatorSmall\n");
    rig.writePicture(*window, "contact-rows", {390, 200});
}


// An avatar of `size` alone on a screen.
struct AvatarScreen {
    // The default size goes through fromInterfaceFile() and other sizes through initWithSize(), so
    // both ways of making the view are exercised. The left and top constraints place it at
    // (20,100); its width and height come from its own constraints. The screen member is
    // initialised before this body runs, so it can be used here.
    AvatarScreen(ContactScreensRig& rig, double size = ContactAvatarView::kInterfaceFileSize)
        : avatar(size == ContactAvatarView::kInterfaceFileSize ? ContactAvatarView::fromInterfaceFile()
                                                               : ContactAvatarView::initWithSize(size)) {
        screen->loadViewIfNeeded();
        screen->view()->addSubview(avatar);
        ui::LayoutConstraint::activate({avatar->leftAnchor().constraintEqualTo(screen->view()->leftAnchor(), 20),
                                        avatar->topAnchor().constraintEqualTo(screen->view()->topAnchor(), 100)});
        window = rig.host.show(screen);
    }
    std::shared_ptr<ContactAvatarView> avatar;
    std::shared_ptr<ui::ViewController> screen = std::make_shared<ui::ViewController>();
    std::shared_ptr<ui::Window> window;
};

// Number and block list are set up before the endpoint is assigned, so the refresh in
// setEndpoint() shows both marks without a notification.
TEST(ContactAvatarView, IsBuiltForItsSizeWithTheMarksInTheirCorners) {
    ContactScreensRig rig;
    rig.load({ContactScreensRig::record("a", "Ann", "Lee", {"2125550100"})});
    rig.serviceUsers = {"+12125550100"};
    rig.block({"+12125550100"});
    AvatarScreen shown(rig);
    shown.avatar->setEndpoint(rig.contacts.lookUp("2125550100"));
    // Layout has to settle before the dump, which compares frames.
    rig.host.settle();
    // 80 points: corner 40, the blocked mark a third of the side at the top left, the badge
    // 80 / 3.4 points 2 points in from the bottom right.
    EXPECT_EQ(rig.host.driver.dump(*shown.avatar, {.frames = true}),
              "ContactAvatarView frame=(20,100,80,80)\n"
              "  ImageView#avatar frame=(0,0,80,80) layer={corner=40 border=2/white shadow=0.15/3/(0,0)} image=\"bitmap 38x38\"\n"
              "  ImageView#avatar.blocked frame=(0,0,26.667,26.667) image=ic_blocked_small\n"
              "  BorderedImageView#avatar.badge frame=(54.471,54.471,23.529,23.529) tint=systemBackground image=ic_circle_48x48(template)\n"
              "    ImageView frame=(2,2,19.529,19.529) image=qvrnCallIndicatorSmall\n");
    // The layer is also checked value by value, since the dump prints the shadow and border in a
    // shortened form.
    const auto& layer = shown.avatar->avatarImgView()->layer();
    EXPECT_EQ(layer.cornerRadius, 40);
    EXPECT_EQ(layer.borderWidth, 2);
    EXPECT_EQ(layer.borderColor, ui::Color::white());
    EXPECT_FALSE(layer.masksToBounds);
    EXPECT_GT(layer.shadowOpacity, 0);
    EXPECT_EQ(shown.avatar->heightConstraint()->constant(), 80);
    EXPECT_EQ(shown.avatar->qvrnBadgeImgView()->borderWidth(), 2);
    rig.writePicture(*shown.window, "avatar-80", {390, 300});
}


// The same avatar goes through the cases in turn, so the last one also proves that an endpoint
// without a contact takes down the picture and the badge which the stored contact brought.
TEST(ContactAvatarView, ShowsThePlaceholderWithoutAContactPicture) {
    ContactScreensRig rig;
    rig.load({ContactScreensRig::record("a", "Ann", "Lee", {"2125550100"})});
    rig.serviceUsers = {"+12125550100"};
    AvatarScreen shown(rig, 60);
    // A number nobody holds and no name: no picture from the contact.
    auto noContact = std::make_shared<testing::FakePhoneEndpoint>("+12125550109", "(212) 555-0109", nullptr);
    struct Case {
        const char* what;
        std::shared_ptr<ZREndpointProtocol> endpoint;
        const char* picture;
        bool badge;
    };
    const Case cases[] = {
        {"no endpoint", nullptr, "incoming_unknown", false},
        {"a stored contact's number", rig.contacts.lookUp("2125550100"), "bitmap 38x38", true},
        {"an endpoint without a contact", noContact, "incoming_unknown", false},
    };
    for (const Case& c : cases) {
        shown.avatar->setEndpoint(c.endpoint);
        const auto& image = shown.avatar->avatarImgView()->image();
        ASSERT_TRUE(image) << c.what;
        // A named image is compared by its name, and one without a name, such as the contact's
        // picture, by its description.
        EXPECT_EQ(image->name().empty() ? image->describe() : image->name(), c.picture) << c.what;
        EXPECT_EQ(!shown.avatar->qvrnBadgeImgView()->isHidden(), c.badge) << c.what;
    }
    // At 60 points the blocked mark is 60 / 3 = 20 wide, so the marks scale with the size given.
    EXPECT_EQ(shown.avatar->blockedImgView()->frame().size().width, 20);
}

// Drives both observers by posting to the rig's notification centre, the same one the view
// registered with. The endpoint is assigned once and stays, so the changes that follow come from
// the notices.
TEST(ContactAvatarView, FollowsTheBlockListAndNumberChecksOfItsNumberOnly) {
    ContactScreensRig rig;
    rig.load({ContactScreensRig::record("a", "Ann", "Lee", {"2125550100"})});
    AvatarScreen shown(rig);
    shown.avatar->setEndpoint(rig.contacts.lookUp("2125550100"));
    auto& center = rig.host.rt.runtime.notificationCenter;
    // The folder is declared before the preferences that are stored in it, so it is destroyed
    // after them.
    platform::testing::TemporaryFolder folder;
    platform::UserDefaults preferences{folder.path(), "group.com.vormelian.main"};
    // This list is built separately from the one the rig blocks numbers in. The mark can follow it
    // because the handler asks the list that comes with the notice.
    auto blockList = std::make_shared<Blacklist>(Blacklist::Parts{rig.host.rt.runtime, preferences, {}, {}});
    // Both helpers look at the avatar through shown, so they may not be called once shown.avatar
    // is reset.
    auto blocked = [&] { return !shown.avatar->blockedImgView()->isHidden(); };
    auto badge = [&] { return !shown.avatar->qvrnBadgeImgView()->isHidden(); };

    // Blocked elsewhere: the mark shows at once; unblocked, it goes. A notice from anything
    // but the block list changes nothing.
    blockList->setBlacklistedStrings({"+12125550100"});
    center.post(Blacklist::kUpdateNotification, blockList);
    EXPECT_TRUE(blocked());
    // The list no longer holds the avatar's number, yet the mark must stay: the next notice
    // carries a string instead of a list and is ignored. The one after it carries the list and
    // hides the mark.
    blockList->setBlacklistedStrings({"+12125550199"});
    center.post(Blacklist::kUpdateNotification, std::make_shared<std::string>("+12125550100"));
    EXPECT_TRUE(blocked());
    center.post(Blacklist::kUpdateNotification, blockList);
    EXPECT_FALSE(blocked());

    // A number check found the number a service user's: only the exact normalised form of the
    // avatar's own number brings the badge.
    rig.serviceUsers = {"+12125550100"};
    // Another number, the avatar's own number in two other spellings and an empty string: none
    // equals "+12125550100" character for character, so none may cause a refresh.
    for (const char* other : {"+12125550101", "2125550100", "(212) 555-0100", ""}) {
        center.post(DIDRegistry::kDIDPhoneStatusUpdatedNotification, std::make_shared<std::string>(other));
        EXPECT_FALSE(badge()) << other;
    }
    center.post(DIDRegistry::kDIDPhoneStatusUpdatedNotification, std::make_shared<std::string>("+12125550100"));
    EXPECT_TRUE(badge());

    // Once the view is gone, nothing reaches it.
    std::weak_ptr<ContactAvatarView> gone = shown.avatar;
    // The superview holds a reference of its own, so the view has to leave it before the reset can
    // destroy the avatar.
    shown.avatar->removeFromSuperview();
    shown.avatar.reset();
    EXPECT_TRUE(gone.expired());
    // Posting after the view is gone must be harmless; the test passes by getting through this
    // call.
    center.post(Blacklist::kUpdateNotification, blockList);
}

// Walks through the whole path for the one combination that offers the button, system version 18
// with limited access, and checks for the others that no button appears. Version 17 with limited
// access and version 18 with full or denied access each change one condition.
TEST(LimitedContactAccessPickerButton, OpensThePickerAndReloadsTheContactsWhenItFinishes) {
    struct Case {
        int systemVersion;
        ContactScreensRig::Status access;
        bool offered;
    };
    const Case cases[] = {
        {18, ContactScreensRig::Status::limited, true},
        {17, ContactScreensRig::Status::limited, false},
        {18, ContactScreensRig::Status::authorized, false},
        {18, ContactScreensRig::Status::denied, false},
    };
    for (const Case& c : cases) {
        ui::DeviceDescription device;
        device.systemVersion = c.systemVersion;
        // Every case gets a rig of its own, since access status and system version are fixed when
        // it is constructed.
        ContactScreensRig rig(c.access, device);
        rig.load({ContactScreensRig::record("a", "Ann", "Lee", {"2125550100"})});
        auto access = std::make_shared<ContactsLimitedAccess>(rig.helper);
        // The access object is installed before the row is built, so that it is in place when the
        // button is looked for.
        LimitedContactsAccess::setInstance(access);
        auto number = XmppVCardInfo::initWithStanza([] {
            auto stanza = ZRStanza::initWithName("sip-vCard");
            stanza->addAttributeNamed("did", "+12125550000");
            return stanza;
        }());
        // The row shows the user's own number, which it takes from this source; the profile is
        // made from a stanza holding just the number.
        SignedInProfile::setSource([number] { return number; });
        auto screen = std::make_shared<ui::ViewController>();
        auto table = std::make_shared<ui::TableView>();
        UITableView::registerSingleLabelCell(*table);
        // A minimal data source with a single row, which is the user's own phone row. The empty
        // long-tap handler is enough, as the test never presses the row.
        struct OwnRow : ui::TableViewDataSource {
            std::size_t numberOfRows(ui::TableView&, std::size_t) override { return 1; }
            std::shared_ptr<ui::TableViewCell> cellForRow(ui::TableView& t, ui::IndexPath path) override {
                auto cell = UITableView::dequeueSingleLabelCellFor(t, path);
                if (cell) cell->showMyPhoneWithLongTapHandler({});
                return cell;
            }
        };
        auto rows = std::make_shared<OwnRow>();
        table->setDataSource(rows);
        table->setFrame({0, 0, 390, 300});
        screen->loadViewIfNeeded();
        screen->view()->addSubview(table);
        auto window = rig.host.show(screen);
        ASSERT_EQ(rig.host.driver.exists("limitedContactAccess.button"), c.offered) << c.systemVersion;
        if (c.offered) {
            rig.writePicture(*window, "limited-access-row", {390, 120});
            // The user shares one more contact in the picker and closes it: the contacts load again.
            ASSERT_TRUE(rig.host.driver.tap("limitedContactAccess.button")) << rig.host.driver.lastError();
            // Presentation has to finish before the picker can be found as the presented
            // controller.
            rig.host.settle();
            auto picker = std::dynamic_pointer_cast<ContactAccessPicker>(screen->presentedViewController());
            ASSERT_TRUE(picker);
            auto button = std::dynamic_pointer_cast<LimitedContactAccessPickerButton>(
                rig.host.driver.find("limitedContactAccess"));
            ASSERT_TRUE(button);
            EXPECT_TRUE(button->isPickerPresent());
            // The new contact is added to the store while the picker is open. Contact "b" was not
            // in the records loaded at the start, so finding it at the end proves that closing the
            // picker caused a second load.
            auto records = rig.dispatcher->records();
            records.push_back(ContactScreensRig::record("b", "Bo", "Ray", {"2125550101"}));
            rig.dispatcher->setRecords(records);
            ASSERT_TRUE(rig.host.driver.tap("contactAccessPicker.done")) << rig.host.driver.lastError();
            rig.host.settle();
            EXPECT_FALSE(screen->presentedViewController());
            EXPECT_FALSE(button->isPickerPresent());
            EXPECT_TRUE(rig.contact("b"));
        }
        // Both settings are shared by the whole process and are cleared here, so the next case or
        // test doesn't inherit them.
        SignedInProfile::setSource({});
        LimitedContactsAccess::setInstance({});
    }
}

}  // namespace
}  // namespace qv
