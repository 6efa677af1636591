/*
 * Checks phone endpoints on a test model: the label conversions, the display texts and what may be
 * done with a number, the recognition of the emergency number, and the table entry as an endpoint
 * is renumbered and removed. The label test needs only string tables; the others each build a
 * fresh `ContactModelRig` with a stored contact. Complete normalised and formatted numbers are
 * compared with what the rig's formatter gives, so these tests do not fix its output.
 */
#include "contacts/NMEndpoint.h"

#include <gtest/gtest.h>

#include "contacts/testing/ContactModelRig.h"

namespace qv {
namespace {

using Type = NMEndpointLabelType;

// Each label goes through all four conversions, so a label that changes its place in either key
// list shows up here.
TEST(NMEndpoint, LabelTableAndTheEditorsOrder) {
    const StringTable english;
    struct Case {
        Type type;
        const char* label;
        std::size_t sortedIndex;
    };
    // The last column is the editor's position and not the type's value: school is type 9 but
    // stands at 3, and iPhone is type 3 but stands at 4.
    const Case cases[] = {
        {Type::NMEndpointLabelTypeMobile, "mobile", 0},     {Type::NMEndpointLabelTypeHome, "home", 1},
        {Type::NMEndpointLabelTypeWork, "work", 2},         {Type::NMEndpointLabelTypeIPhone, "iPhone", 4},
        {Type::NMEndpointLabelTypeMain, "main", 6},         {Type::NMEndpointLabelTypeHomeFax, "home fax", 7},
        {Type::NMEndpointLabelTypeWorkFax, "work fax", 8},  {Type::NMEndpointLabelTypePager, "pager", 9},
        {Type::NMEndpointLabelTypeOther, "other", 10},      {Type::NMEndpointLabelTypeSchool, "school", 3},
        {Type::NMEndpointLabelTypeAppleWatch, "Apple Watch", 5},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(NMEndpoint::labelForPhoneLabelType(c.type, english), c.label);
        EXPECT_EQ(NMEndpoint::typeForLabelString(c.label, english), c.type) << c.label;
        EXPECT_EQ(NMEndpoint::indexForSortedAllPhonesType(c.type, english), c.sortedIndex) << c.label;
        EXPECT_EQ(NMEndpoint::typeForSortedAllPhoneIndex(c.sortedIndex, english), c.type) << c.label;
    }
    EXPECT_EQ(NMEndpoint::allSortedPhoneLabels(english).size(), 11u);
    EXPECT_EQ(NMEndpoint::labelForPhoneLabelType(Type::NMEndpointLabelTypeCustom, english), "custom");
    // 42 lies past the last type, 10, and is not custom, so it falls back to "other".
    EXPECT_EQ(NMEndpoint::labelForPhoneLabelType(static_cast<Type>(42), english), "other");
    EXPECT_EQ(NMEndpoint::typeForLabelString("boat", english), Type::NMEndpointLabelTypeCustom);
    EXPECT_EQ(NMEndpoint::typeForLabelString("Mobile", english), Type::NMEndpointLabelTypeCustom);  // exact texts only
    // The editor does not offer custom; this 0 is the fallback and not a position of its own.
    EXPECT_EQ(NMEndpoint::indexForSortedAllPhonesType(Type::NMEndpointLabelTypeCustom, english), 0u);
    EXPECT_EQ(NMEndpoint::typeForSortedAllPhoneIndex(11, english), Type::NMEndpointLabelTypeCustom);

    // Labels are compared in the app's language.
    const StringTable french({{"mobile", "portable"}, {"other", "autre"}});
    // Once "mobile" is translated, only the translated text is recognised; the English one becomes
    // a custom label.
    EXPECT_EQ(NMEndpoint::typeForLabelString("portable", french), Type::NMEndpointLabelTypeMobile);
    EXPECT_EQ(NMEndpoint::typeForLabelString("mobile", french), Type::NMEndpointLabelTypeCustom);
    // A negative value other than -1 is out of range too, and its fallback text is translated like
    // the rest.
    EXPECT_EQ(NMEndpoint::labelForPhoneLabelType(static_cast<Type>(-7), french), "autre");
}

TEST(NMEndpoint, DisplayTextsLabelsAndWhatMayBeDone) {
    testing::ContactModelRig rig;
    auto ann = rig.stored("1", rig.named("Ann", "Lee"));
    auto mobile = NMEndpoint::initWithNumberString("(212) 555-0100", Type::NMEndpointLabelTypeMobile, ann);
    auto boat = NMEndpoint::initWithNumberString("+44 20 7946 0018", "boat", ann);
    // An empty `std::string` picks the overload for custom labels, so the type is custom with no
    // text, and the labelled display has to supply "other".
    auto blank = NMEndpoint::initWithNumberString("2125550101", std::string(), ann);
    auto hidden = NMEndpoint::initWithNumberString("Restricted", Type::NMEndpointLabelTypeOther, ann);
    ASSERT_TRUE(mobile && boat && blank && hidden);

    EXPECT_EQ(mobile->normalizedString(), rig.normalized("2125550100"));
    EXPECT_EQ(mobile->rawNumberString(), "(212) 555-0100");
    // A number typed without "+" passes the trunk prefix step unchanged, so formatting alone gives
    // the expected text.
    EXPECT_EQ(mobile->displayString(), rig.formatter.formatNumber("(212) 555-0100", true));
    EXPECT_EQ(mobile->labeledDisplayString(), "mobile: " + mobile->displayString());
    EXPECT_EQ(mobile->description(), mobile->displayString() + ": mobile");
    EXPECT_EQ(boat->label(), "boat");
    EXPECT_EQ(boat->labelType(), Type::NMEndpointLabelTypeCustom);
    EXPECT_EQ(boat->displayString().rfind("011 ", 0), 0u) << boat->displayString();  // "+" as the trunk prefix
    EXPECT_EQ(blank->labeledDisplayString(), "other: " + blank->displayString());
    EXPECT_EQ(mobile->contactDisplayName(), "Ann Lee");
    EXPECT_EQ(std::dynamic_pointer_cast<NMContact>(mobile->contact()), ann);
    EXPECT_TRUE(mobile->isPhoneNumber());

    EXPECT_TRUE(mobile->callable());
    EXPECT_TRUE(mobile->blockable());
    EXPECT_FALSE(hidden->callable());
    EXPECT_FALSE(hidden->blockable());
    EXPECT_FALSE(NMEndpoint::initWithNumberString("anonymous", Type::NMEndpointLabelTypeOther, ann)->callable());
    EXPECT_FALSE(mobile->isBlocked());      // no facade: nobody is blocked
    EXPECT_FALSE(mobile->isVormelian());    // no service-user numbers known

    EXPECT_EQ(NMEndpoint::initWithNumberString(std::nullopt, Type::NMEndpointLabelTypeMobile, ann), nullptr);
    EXPECT_EQ(NMEndpoint::initWithNumberString("2125550100", Type::NMEndpointLabelTypeMobile, nullptr), nullptr);
    // Five are the four made at the top and the "anonymous" one; the two calls that returned null
    // added nothing.
    EXPECT_EQ(ann->nmEndpoints().size(), 5u);
}

TEST(NMEndpoint, EmergencyNumbersAreKnownTypedOrNormalised) {
    testing::ContactModelRig rig;
    auto someone = rig.stored("1", rig.named("Ann"));
    struct Case {
        const char* number;
        bool emergency;
    };
    // The false cases guard against matching a part of the number: "9110" begins with 911 and "+1
    // 212 555 0911" ends in it. "912,911" is cut to 912 before it is compared.
    const Case cases[] = {
        {"911", true},   {"9-1-1", true}, {"(911)", true},     {"9 1 1", true},
        {"+1911", false}, {"912", false},  {"9110", false},     {"+1 212 555 0911", false},
        {"", false},     {"*911", false}, {"2129110000", false},
        // A pause or a wait and the digits after it are dialled once the call runs: the number
        // is what comes before them.
        {"911,1", true},  {"911;", true},  {"9-1-1,,2", true},  {"(911);5", true},
        {"912,911", false}, {",911", false}, {"9110;1", false},
    };
    for (const auto& c : cases) {
        auto endpoint = NMEndpoint::initWithNumberString(c.number, Type::NMEndpointLabelTypeMobile, someone);
        // An empty text still counts as a number given, so "" yields an endpoint as well; only a
        // missing number or contact yields none.
        ASSERT_TRUE(endpoint) << c.number;
        EXPECT_EQ(endpoint->isEmergencyService(), c.emergency) << c.number << " -> " << endpoint->normalizedString();
    }
}

TEST(NMEndpoint, MovingToAnotherNumberRekeysTheTable) {
    testing::ContactModelRig rig;
    auto ann = rig.stored("1", rig.named("Ann"), {"2125550100"});
    // The same object is followed through every move, so the lookups below compare pointers and
    // not just numbers.
    auto endpoint = rig.lookUp("2125550100");
    ASSERT_TRUE(endpoint);

    endpoint->updateRawPhoneNumber("", "work");  // ignored
    EXPECT_EQ(rig.lookUp("2125550100"), endpoint);

    // The dashes do not matter to the lookup, since both spellings normalise to one key.
    endpoint->updateRawPhoneNumber("212-555-0199", "work");
    EXPECT_EQ(rig.lookUp("2125550100"), nullptr);
    EXPECT_EQ(rig.lookUp("2125550199"), endpoint);
    EXPECT_EQ(endpoint->rawNumberString(), "212-555-0199");
    EXPECT_EQ(endpoint->labelType(), Type::NMEndpointLabelTypeWork);
    EXPECT_EQ(endpoint->label(), "work");

    // The key is the same as before: its entry is erased and inserted again, and only the label
    // and the typed form change.
    endpoint->updateRawPhoneNumber("2125550199", "boat");
    EXPECT_EQ(endpoint->labelType(), Type::NMEndpointLabelTypeCustom);
    EXPECT_EQ(endpoint->label(), "boat");

    // The link is cut although `ann` is still alive, so the display name falls back to the number.
    endpoint->removeContact();
    EXPECT_EQ(rig.lookUp("2125550199"), nullptr);
    EXPECT_EQ(endpoint->contact(), nullptr);
    EXPECT_EQ(endpoint->contactDisplayName(), endpoint->displayString());
}

}  // namespace
}  // namespace qv
