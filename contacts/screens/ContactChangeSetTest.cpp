/*
 * Tests the rule for offering Done and the change set built by a save. The first test is a table
 * of inputs for the Done rule. The second edits a stored contact in several ways at once, checks
 * the change set before it is applied, then saves it through the contact and reads the result
 * back. The two stages matter because numbers and labels change while the set is built, whereas
 * additions, removals, tones and photo wait for the save.
 */
#include "contacts/screens/ContactChangeSet.h"

#include <gtest/gtest.h>

#include "contacts/NMContact.h"
#include "contacts/screens/testing/ContactScreensRig.h"
#include "foundation/views/WidgetTestSupport.h"

namespace qv {
namespace {

using testing::ContactScreensRig;

TEST(ContactChangeSet, DoneNeedsAChangeANameAndANumber) {
    auto named = ContactScreensRig::record("x", "Ann", "", {}).fields;
    ZRContactFields nameless;
    // The three rows cover a filled number, an empty string and no value at all; the last two must
    // both count as no number.
    const PhoneRowInfo number{"2125550100", NMEndpointLabelType::NMEndpointLabelTypeMobile, "mobile"};
    const PhoneRowInfo empty{"", NMEndpointLabelType::NMEndpointLabelTypeMobile, "mobile"};
    const PhoneRowInfo none{std::nullopt, NMEndpointLabelType::NMEndpointLabelTypeMobile, "mobile"};
    struct Case {
        const char* what;
        bool changed;
        const ZRContactFields* fields;
        std::vector<PhoneRowInfo> phones;
        bool enabled;
    };
    // The first case puts the empty row ahead of the filled one, so a check of just the first row
    // would fail. Each later case takes away one condition.
    const Case cases[] = {
        {"all there", true, &named, {empty, number}, true},
        {"nothing changed", false, &named, {number}, false},
        {"no name", true, &nameless, {number}, false},
        {"no fields", true, nullptr, {number}, false},
        {"no number", true, &named, {empty, none}, false},
        {"no rows", true, &named, {}, false},
    };
    for (const Case& c : cases) EXPECT_EQ(ContactChangeSet::doneEnabled(c.changed, c.fields, c.phones), c.enabled) << c.what;
}

// A stored contact with three numbers edited as the table says, saved through the contact.
TEST(ContactChangeSet, ASaveChangesNumbersInPlaceDropsEmptiedAndDeletedOnesAndAddsNewRows) {
    ContactScreensRig rig;
    auto record = ContactScreensRig::record("a", "Ann", "Lee", {"2125550100", "2125550101", "2125550102", "2125550103"});
    // The contact starts with a ring tone and a photo of its own, so that their absence at the end
    // shows a removal.
    record.ringTone = "bells.caf";
    record.photo = testing::namedPicture("photo", {96, 96});
    rig.load({record});
    auto ann = rig.contact("a");
    ASSERT_TRUE(ann->ringTone());
    // This is a copy of the list, so the four endpoints can still be compared after the save has
    // dropped two of them.
    auto endpoints = ann->nmEndpoints();
    ASSERT_EQ(endpoints.size(), 4u);
    auto& strings = rig.contacts.strings;

    ContactEditState state;
    // Rows 0-2 show endpoints 0-2; endpoint 3's row was deleted with the delete control.
    state.displayedNumbers = {endpoints[0], endpoints[1], endpoints[2]};
    state.deletedNumbers = {endpoints[3]};
    // Five rows stand against three displayed endpoints: rows 0 to 2 edit existing numbers, and
    // rows 3 and 4 count as new.
    state.phones = {PhoneRowInfo::initFrom(*endpoints[0]), PhoneRowInfo::initFrom(*endpoints[1]),
                    PhoneRowInfo::initFrom(*endpoints[2]), PhoneRowInfo::defaultPhoneInfo(strings),
                    PhoneRowInfo::initWithPhone("212 555 0199", NMEndpointLabelType::NMEndpointLabelTypeHome, std::nullopt, strings)};
    state.phones[0].label = "work";     // only the label
    state.phones[0].type = NMEndpointLabelType::NMEndpointLabelTypeWork;
    state.phones[1].phone = "";         // emptied
    state.phones[2].phone = "2125550150";  // another number, same row
    // The fields are copied before editing, so the contact keeps its own until updateFrom() runs.
    state.fields = std::make_shared<ZRContactFields>(*ann->fields());
    state.fields->setObject("Acme", ZRContactFieldIndex::ZRContactFieldCompany);
    state.selectedRingToneName = "app-ring.caf";  // the app-wide tone: the contact's own goes
    state.selectedTextToneName = "ping.caf";
    // No photo: removed.

    auto update = ContactChangeSet::build(state, rig.contacts.formatter, "app-ring.caf", "app-text.caf");
    EXPECT_EQ(update.addedPhones.size(), 1u);  // the empty new row is ignored
    ASSERT_EQ(update.deletedPhones.size(), 2u);
    EXPECT_EQ(update.deletedPhones[0], endpoints[1]);
    EXPECT_EQ(update.deletedPhones[1], endpoints[3]);
    EXPECT_FALSE(update.ringTone);
    EXPECT_EQ(update.textTone, "ping.caf");
    // In place: the same endpoint objects carry the new label and number at once.
    EXPECT_EQ(endpoints[0]->normalizedString(), "+12125550100");
    EXPECT_EQ(endpoints[0]->label(), "work");
    EXPECT_EQ(endpoints[2]->normalizedString(), "+12125550150");

    ann->updateFrom(update);
    rig.host.settle();
    std::vector<std::string> numbers;
    for (const auto& e : ann->nmEndpoints()) numbers.push_back(e->normalizedString() + " " + e->label());
    // Endpoint 2 keeps its label "mobile" with the new number, and "212 555 0199" from row 4
    // arrives normalised and labelled "home".
    EXPECT_EQ(numbers, (std::vector<std::string>{"+12125550100 work", "+12125550150 mobile", "+12125550199 home"}));
    EXPECT_EQ((*ann->fields())[ZRContactFieldIndex::ZRContactFieldCompany], "Acme");
    EXPECT_FALSE(ann->originalPhoto());
    EXPECT_FALSE(ann->ringTone());
    EXPECT_EQ(ann->textTone(), "ping.caf");
    EXPECT_EQ(rig.contacts.lookUp("2125550101"), nullptr);  // the dropped number is no one's now
}

}  // namespace
}  // namespace qv
