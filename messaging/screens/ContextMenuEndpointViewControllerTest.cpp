/*
 * Checks the endpoint card for different kinds of person and device, and its empty form. Two fakes
 * stand in for the contact and its number, each overriding just the answers the card depends on.
 * The first test loads a card per case, checks its labels, badge and size, and gathers a text dump
 * of every card to compare with one golden file at the end. The second loads cards that have
 * nobody to show.
 */
#include "messaging/screens/ContextMenuEndpointViewController.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "foundation/views/testing/ScreenGolden.h"
#include "foundation/views/testing/ScreenPicture.h"
#include "platform/ui/testing/UITestHost.h"
#include "session/testing/FakeContactDirectory.h"

namespace qv {
namespace {

// A person as the contacts give one: saved or not, a user of the service or not.
class Person : public testing::FakeContact {
public:
    Person(std::string name, bool saved) : FakeContact(std::move(name)), saved_(saved) {}
    // The card decides by this type whether to make a number label, so the flag switches that
    // label on or off.
    ZRContactType type() const override { return saved_ ? ZRContactType::ZRContactTypeUser : ZRContactType::ZRContactTypeUnknown; }
    ui::PictureRef smallRoundedPhoto() const override { return ui::Picture::named("photo"); }

private:
    bool saved_;
};

// A phone number whose service membership is set by the test, which decides whether the card's
// badge is shown. The contact may be null, as the empty-card test needs.
class PersonNumber : public testing::FakePhoneEndpoint {
public:
    PersonNumber(const std::shared_ptr<ZRContactProtocol>& contact, bool user)
        : FakePhoneEndpoint("+15550001", "(555) 000-0001", contact), user_(user) {}
    bool isVormelian() const override { return user_; }

private:
    bool user_;
};

TEST(ContextMenuEndpointViewController, ShowsNameNumberAndMarkByKindOfPerson) {
    struct Case {
        const char* name;
        bool saved, user, pad;
        bool number, badge;
        double width;
    };
    // The first case is an unsaved number, whose name is the number itself and which gets no
    // number label. The two phone cases expect the host's full width of 390, the pad case the
    // fixed 320. Saved and user vary separately, so the number label and the badge are shown not
    // to depend on each other.
    const Case cases[] = {
        {"(555) 000-0001", false, false, false, false, false, 390},
        {"Anna Berg", true, true, false, true, true, 390},
        {"Anna Berg", true, false, true, true, false, 320},
    };
    std::string written;  // each card's text tree
    for (const auto& c : cases) {
        // The card reads the device idiom while loading, so the host for the case must exist
        // before loadViewIfNeeded().
        ui::testing::UITestHost host(c.pad ? ui::DeviceDescription::pad() : ui::DeviceDescription::phone());
        auto contact = std::make_shared<Person>(c.name, c.saved);
        auto endpoint = std::make_shared<PersonNumber>(contact, c.user);
        auto card = std::make_shared<ContextMenuEndpointViewController>(endpoint);
        card->loadViewIfNeeded();
        SCOPED_TRACE(c.name);
        // The flags make each name distinct: the second case gives
        // "preview-endpoint-saved-user-phone", the third "preview-endpoint-saved-pad".
        const std::string name = std::string("preview-endpoint-") + (c.saved ? "saved" : "number") + (c.user ? "-user" : "") + (c.pad ? "-pad" : "-phone");
        written += name + "\n" + host.driver.dump(*card->view(), {.frames = true});
        qv::testing::screenPicture(*card->view(), name, card->preferredContentSize());
        // An assertion that ends the test here, since the next line dereferences the label.
        ASSERT_TRUE(card->nameLabel());
        EXPECT_EQ(card->nameLabel()->text(), c.name);
        EXPECT_EQ(card->numberLabel() != nullptr, c.number);
        if (card->numberLabel()) {
            EXPECT_EQ(card->numberLabel()->text(), "(555) 000-0001");
        }
        EXPECT_EQ(!card->badge()->isHidden(), c.badge);
        EXPECT_EQ(card->preferredContentSize().width, c.width);
        EXPECT_GE(card->preferredContentSize().height, 92);  // the 60-point picture with 16 above and below
        // The mark sits on the picture's lower trailing corner.
        const auto picture = card->picture()->frame();
        // Both frames are in the card's coordinates, because the picture and the badge are
        // siblings, so their edges compare directly.
        const auto badge = card->badge()->frame();
        EXPECT_EQ(badge.x + badge.width, picture.x + picture.width + 2);
        EXPECT_EQ(badge.y + badge.height, picture.y + picture.height + 2);
    }
    // The comparison covers all cases at once, in table order, so reordering the cases changes the
    // expected text too.
    EXPECT_EQ(written, qv::testing::readScreenGolden("conversation-preview-endpoint"));
}

TEST(ContextMenuEndpointViewController, StaysEmptyWithoutAContact) {
    ui::testing::UITestHost host;
    // Covers both ways to have no contact: no endpoint at all, and an endpoint whose contact is
    // null. The second is a user of the service, so the badge flag alone must not produce a view.
    for (auto endpoint : {std::shared_ptr<ZREndpointProtocol>(), std::shared_ptr<ZREndpointProtocol>(std::make_shared<PersonNumber>(nullptr, true))}) {
        auto card = std::make_shared<ContextMenuEndpointViewController>(endpoint);
        card->loadViewIfNeeded();
        EXPECT_TRUE(card->view()->subviews().empty());
        EXPECT_FALSE(card->nameLabel());
    }
}

}  // namespace
}  // namespace qv
