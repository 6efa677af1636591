/*
 * Exercises the contact model together with its contacts and endpoints: who owns a number or
 * contactId, how names, types and pictures are chosen, and what a clear or a rebuild leaves
 * behind. Every test makes a rig of its own, so no table carries over to the next. Stored contacts
 * come from the rig, while temporary ones are asked for through the registry, which passes the
 * request on to the model. The model is then read back by number, contactId or list, and endpoints
 * held from before a change show what became of their links.
 */
#include "contacts/ContactModel.h"

#include <gtest/gtest.h>

#include "contacts/NMContact.h"
#include "contacts/NMEndpoint.h"
#include "contacts/XmppContact.h"
#include "contacts/testing/ContactModelRig.h"
#include "session/XmppQvrnGuidEndpoint.h"

namespace qv {
namespace {

using Type = NMEndpointLabelType;
using testing::ContactModelRig;

// Used as a service id: `contactForString` gives no contact for it, while
// `tempContactEndpointForGuid` makes a service contact.
constexpr const char* kGuid = "0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0";

// Sets just the name, which is what the tests compare to tell one picture from another.
ui::PictureRef picture(const std::string& name) {
    ui::Picture::Description description;
    description.name = name;
    return std::make_shared<ui::Picture>(std::move(description));
}

// Keeps the order of the input, so that a comparison checks sorting as well as membership.
std::vector<std::string> namesOf(const std::vector<std::shared_ptr<NMContact>>& contacts) {
    std::vector<std::string> names;
    for (const auto& contact : contacts) names.push_back(contact->name());
    return names;
}

TEST(ContactModel, NumbersFindTheirContactAndTheLastRegisteredWins) {
    ContactModelRig rig;
    auto ann = rig.stored("a", rig.named("Ann", "Lee"), {"(212) 555-0100", "212 555 0101"});
    // The number repeats Ann's second one in another spelling; both normalise to the same key, so
    // this registration takes the table entry from her endpoint.
    auto bob = rig.stored("b", rig.named("Bob"), {"+1 212 555 0101"});

    EXPECT_EQ(rig.lookUp("2125550100")->nmContact(), ann);
    EXPECT_EQ(rig.lookUp("2125550101")->nmContact(), bob);  // registered last
    EXPECT_EQ(rig.model->contactForString("212.555.0100"), ann);
    EXPECT_EQ(rig.model->contactForString(kGuid), nullptr);
    EXPECT_EQ(rig.model->contactForString("2125559999"), nullptr);
    // The registry answers through the model installed in it, so both ways give the same endpoint
    // object.
    EXPECT_EQ(rig.registry.nmEndpointForPhoneString(rig.normalized("2125550100")), rig.lookUp("2125550100"));

    // Dropping the number from either contact leaves it to nobody until the next load.
    ann->nmEndpoints()[1]->removeContact();
    EXPECT_EQ(rig.lookUp("2125550101"), nullptr);
    // Removing Ann's endpoint cleared the number from the table although the entry was Bob's, but
    // his own list and his endpoint's link to him are untouched.
    EXPECT_EQ(bob->nmEndpoints().size(), 1u);
    EXPECT_EQ(bob->nmEndpoints()[0]->nmContact(), bob);
}

TEST(ContactModel, AnUnknownNumberGetsOneTemporaryContact) {
    ContactModelRig rig;
    auto endpoint = rig.registry.tempContactEndpointForPhone(rig.normalized("(212) 555-0100"));
    ASSERT_TRUE(endpoint);
    auto contact = std::dynamic_pointer_cast<NMContact>(endpoint->contact());
    ASSERT_TRUE(contact);
    EXPECT_EQ(contact->type(), ZRContactType::ZRContactTypeUnknown);
    EXPECT_FALSE(contact->isInContactBook());
    // Without fields there is no name to show, so the number in display form serves as one.
    EXPECT_EQ(contact->name(), endpoint->displayString());
    EXPECT_EQ(endpoint->label(), "unknown");
    EXPECT_EQ(endpoint->labeledDisplayString(), "unknown: " + endpoint->displayString());
    EXPECT_EQ(endpoint->contactDisplayName(), endpoint->displayString());
    EXPECT_EQ(rig.registry.nmEndpointForPhoneString(rig.normalized("212 555 0100")), endpoint);  // asked again
    EXPECT_EQ(rig.model->customLabels(), std::nullopt);  // not a stored contact's label
    // The registry hands out the protocol type; the two questions about the book are asked of the
    // concrete endpoint.
    auto phone = std::dynamic_pointer_cast<NMEndpoint>(endpoint);
    EXPECT_TRUE(phone->hasContactOutsideBook());
    EXPECT_FALSE(phone->hasContactInBook());

    // A stored contact taking the number takes the look-ups.
    auto ann = rig.stored("a", rig.named("Ann"), {"2125550100"});
    EXPECT_EQ(rig.lookUp("2125550100")->nmContact(), ann);
    EXPECT_TRUE(rig.lookUp("2125550100")->hasContactInBook());
    // With no contact at all both questions answer no, so a false `hasContactInBook` does not by
    // itself mean that the endpoint has a temporary contact.
    phone->removeContact();
    EXPECT_FALSE(phone->hasContactOutsideBook());
    EXPECT_FALSE(phone->hasContactInBook());
}

// The type follows the contactId: with one the contact is a User, without one it is Unknown, and
// `updateContactId` keeps type and table in step.
TEST(ContactModel, ContactIdsMoveTheTableEntryAndSetTheType) {
    ContactModelRig rig;
    auto ann = rig.stored("a", rig.named("Ann"));
    auto unsaved = NMContact::initWithFields(*rig.model, rig.named("New"));
    EXPECT_EQ(ann->type(), ZRContactType::ZRContactTypeUser);
    EXPECT_EQ(unsaved->type(), ZRContactType::ZRContactTypeUnknown);
    EXPECT_EQ(rig.model->contactWithContactId("a"), ann);
    EXPECT_EQ(rig.model->contactWithContactId(std::nullopt), nullptr);

    // The move drops the old key as well as adding the new one, so a look-up by the former id
    // finds nothing.
    ann->updateContactId("a2");
    EXPECT_EQ(rig.model->contactWithContactId("a"), nullptr);
    EXPECT_EQ(rig.model->contactWithContactId("a2"), ann);
    unsaved->updateContactId("n");
    EXPECT_EQ(unsaved->type(), ZRContactType::ZRContactTypeUser);
    ann->updateContactId(std::nullopt);
    EXPECT_EQ(ann->type(), ZRContactType::ZRContactTypeUnknown);
    EXPECT_EQ(rig.model->contactWithContactId("a2"), nullptr);

    // Two contacts with one id: the later owns the entry, and the earlier leaving it keeps it so.
    auto twin = rig.stored("n", rig.named("Twin"));
    EXPECT_EQ(rig.model->contactWithContactId("n"), twin);
    unsaved->updateContactId("other");
    EXPECT_EQ(rig.model->contactWithContactId("n"), twin);

    // Plain storage changes no table.
    twin->setContactId("plain");
    EXPECT_EQ(rig.model->contactWithContactId("plain"), nullptr);
    // Live contacts count with or without a contactId: Ann has none by now, yet she is one of the
    // three.
    EXPECT_EQ(rig.model->all().size(), 3u);
}

TEST(ContactModel, NamesComeFromFieldsThenTheFirstNumber) {
    ContactModelRig rig;
    auto named = rig.stored("a", rig.named("Ann", "Lee"), {"2125550100"});
    // Empty fields hold no name, so the first of the two numbers supplies it; the next contact has
    // neither and falls back to a fixed text.
    auto numbered = rig.stored("b", std::make_shared<ZRContactFields>(), {"2125550101", "2125550102"});
    auto nothing = rig.stored("c", nullptr);
    EXPECT_EQ(named->name(), "Ann Lee");
    EXPECT_EQ(numbered->name(), rig.lookUp("2125550101")->displayString());
    EXPECT_EQ(nothing->name(), "Unknown contact");
    // The two questions part here: the fixed text counts as a useful name for a stored contact,
    // but not as a valid one.
    EXPECT_TRUE(nothing->containsUsefulName());
    EXPECT_FALSE(nothing->containsValidName());

    // The name is kept: new fields show only through `updateNameFromFields`, and only when they
    // hold a name.
    named->setFields(rig.named("Anne", "Lee"));
    EXPECT_EQ(named->name(), "Ann Lee");
    named->updateNameFromFields();
    EXPECT_EQ(named->name(), "Anne Lee");
    named->setFields(std::make_shared<ZRContactFields>());
    named->updateNameFromFields();
    EXPECT_EQ(named->name(), "Anne Lee");

    // The form is the name in quotes, the contactId in parentheses, then label and display number
    // in brackets; the bracketed part is left out for a contact without numbers.
    EXPECT_EQ(named->description(), "NMContact:'Anne Lee'(a) [mobile: " + rig.lookUp("2125550100")->displayString() + "]");
    EXPECT_EQ(nothing->description(), "NMContact:'Unknown contact'(c)");
}

TEST(ContactModel, ClearingLeavesHeldEndpointsWithoutTheirContact) {
    ContactModelRig rig;
    rig.stored("a", rig.named("Ann"), {"2125550100"});
    auto held = rig.lookUp("2125550100");  // a call holds it
    // Held in a local so that the endpoint outlives the clear and the loss of its contact can be
    // checked.
    auto temporary = rig.registry.tempContactEndpointForPhone(rig.normalized("2125550199"));
    ASSERT_TRUE(held);
    EXPECT_EQ(held->contactDisplayName(), "Ann");

    rig.model->clearAll();
    EXPECT_TRUE(rig.model->all().empty());
    EXPECT_EQ(rig.model->contactWithContactId("a"), nullptr);
    EXPECT_EQ(rig.lookUp("2125550100"), nullptr);
    EXPECT_EQ(rig.lookUp("2125550199"), nullptr);
    EXPECT_EQ(held->contact(), nullptr);
    EXPECT_EQ(temporary->contact(), nullptr);
    // The name depends on the contact the endpoint has when asked: it was "Ann" before the clear
    // and is the number's display form now, while the normalised number belongs to the endpoint
    // and stays.
    EXPECT_EQ(held->contactDisplayName(), held->displayString());
    EXPECT_EQ(held->normalizedString(), rig.normalized("2125550100"));
}

TEST(ContactModel, ARebuildIsSwappedInWhole) {
    ContactModelRig rig;
    auto old = rig.stored("a", rig.named("Ann"), {"2125550100"});
    auto oldEndpoint = rig.lookUp("2125550100");
    auto temporary = rig.registry.tempContactEndpointForPhone(rig.normalized("2125550199"));

    // Built aside: in no table until swapped in.
    auto fresh = NMContact::initAside(*rig.model, rig.named("Ann", "Lee"), "a", nullptr);
    // Registering for a contact made aside leaves the number table alone, which is why the look-up
    // below still gives the old endpoint.
    NMEndpoint::registerEndpoint("2125550100", Type::NMEndpointLabelTypeHome, fresh);
    auto other = NMContact::initAside(*rig.model, rig.named("Bob"), "b", nullptr);
    NMEndpoint::initWithNumberString("2125550101", "boat", other);
    EXPECT_EQ(rig.lookUp("2125550100"), oldEndpoint);
    EXPECT_EQ(rig.model->contactWithContactId("b"), nullptr);
    EXPECT_FALSE(fresh->isLive());

    // The id "a" and the first number exist in both models, so the checks after the swap tell
    // whether their entries went to the fresh contact.
    rig.model->replaceAll({fresh, other});
    EXPECT_TRUE(fresh->isLive());
    EXPECT_FALSE(old->isLive());
    EXPECT_EQ(namesOf(rig.model->all()), (std::vector<std::string>{"Ann Lee", "Bob"}));
    EXPECT_EQ(rig.lookUp("2125550100")->nmContact(), fresh);
    EXPECT_EQ(rig.lookUp("2125550101")->nmContact(), other);
    EXPECT_EQ(rig.lookUp("2125550199"), nullptr);  // temporary contacts go with the old model
    EXPECT_EQ(rig.model->contactWithContactId("a"), fresh);
    EXPECT_EQ(oldEndpoint->contact(), nullptr);
    EXPECT_EQ(temporary->contact(), nullptr);
    // The label given as text is listed; the one given as a label type (home) is not.
    EXPECT_EQ(rig.model->customLabels(), (std::vector<std::string>{"boat"}));

    // An endpoint of the old model leaving its contact leaves the new model's entry alone.
    oldEndpoint->removeContact();
    EXPECT_EQ(rig.lookUp("2125550100")->nmContact(), fresh);
}

TEST(ContactModel, ServiceIdsGetServiceContacts) {
    ContactModelRig rig;
    // Null fields give the service contact a fixed name and the type Named; the contact made from
    // empty fields further down is Unknown instead.
    auto unnamed = rig.registry.tempContactEndpointForGuid(kGuid, nullptr);
    ASSERT_TRUE(unnamed);
    EXPECT_EQ(rig.registry.guidForString(kGuid), unnamed);
    auto contact = std::dynamic_pointer_cast<XmppContact>(unnamed->contact());
    ASSERT_TRUE(contact);  // kept by the model for the process
    EXPECT_EQ(contact->name(), "Vormelian");
    EXPECT_EQ(contact->type(), ZRContactType::ZRContactTypeNamed);
    EXPECT_EQ(unnamed->contactDisplayName(), "Vormelian");
    EXPECT_EQ(contact->endpoints(), (std::vector<std::shared_ptr<ZREndpointProtocol>>{unnamed}));
    EXPECT_TRUE(contact->isVormelianUser());
    EXPECT_FALSE(contact->isBlocked());

    const std::string other = "3F2504E0-4F89-11D3-9A0C-0305E82C3301";
    // Fields that hold a name take precedence over the fixed service name.
    auto named = rig.registry.tempContactEndpointForGuid(other, rig.named("Ann", "Lee"));
    EXPECT_EQ(named->contactDisplayName(), "Ann Lee");

    auto empty = XmppContact::initWithFields(*rig.model, std::make_shared<ZRContactFields>());
    EXPECT_EQ(empty->type(), ZRContactType::ZRContactTypeUnknown);
    EXPECT_EQ(empty->name(), "Unknown contact");
    // Differs from `NMContact`, where a nameless stored contact still answers yes.
    EXPECT_FALSE(empty->containsUsefulName());
    EXPECT_TRUE(empty->endpoints().empty());
    // One call takes in the fields and renews the name, where an `NMContact` needs `setFields` and
    // then `updateNameFromFields`.
    empty->updateFromFields(rig.named("Cy"));
    EXPECT_EQ(empty->name(), "Cy");
    EXPECT_TRUE(empty->containsUsefulName());
}

TEST(ContactModel, InitialsPicturesAreAskedForAndKept) {
    ContactModelRig rig;
    struct Asked {
        std::string initials;
        bool hasPhoneNumber;
    };
    // Records the requests, so that its size shows whether a picture was asked for again or the
    // kept one was used.
    std::vector<Asked> asked;
    rig.model->tables()->initialsPicture = [&](const ZRContactFields& fields, bool hasPhoneNumber, bool) {
        asked.push_back({fields.initials(NameOrder::givenNameFirst), hasPhoneNumber});
        // No initials and no number leave nothing to draw; the null picture says so, and
        // `smallRoundedPhoto` passes it on as null.
        if (fields.initials(NameOrder::givenNameFirst).empty() && !hasPhoneNumber) return ui::PictureRef();
        return picture("initials");
    };
    auto numbersOnly = rig.stored("a", nullptr, {"2125550100", "2125550101"});
    auto drawn = numbersOnly->smallRoundedPhoto();
    ASSERT_TRUE(drawn);
    EXPECT_EQ(drawn->name(), "initials");
    EXPECT_EQ(numbersOnly->smallRoundedPhoto(), drawn);  // kept
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].initials, "");
    EXPECT_TRUE(asked[0].hasPhoneNumber);  // the "#" picture
    EXPECT_TRUE(numbersOnly->fields());     // given empty fields on the way

    auto service = XmppContact::initWithFields(*rig.model, std::make_shared<ZRContactFields>());
    EXPECT_EQ(service->smallRoundedPhoto(), nullptr);
    EXPECT_FALSE(asked.back().hasPhoneNumber);

    auto photo = picture("photo");
    auto withPhoto = NMContact::initWithFields(*rig.model, rig.named("Ann"), "p", photo);
    rig.model->tables()->smallRoundedImage = [](const ui::PictureRef& original) { return picture("small " + original->name()); };
    EXPECT_EQ(withPhoto->smallRoundedPhoto()->name(), "small photo");
    EXPECT_EQ(withPhoto->originalPhoto(), photo);
    // The two requests are those of `numbersOnly` and `service`; the small photo came from
    // `smallRoundedImage` instead.
    EXPECT_EQ(asked.size(), 2u);  // a photo needs no initials
}

TEST(ContactModel, TheContactListIsSectionedAndSorted) {
    ContactModelRig rig;
    rig.stored("1", rig.named("ann", "Zed"), {"2125550001"});
    rig.stored("2", rig.named("Bob", "Able"), {"2125550002"});
    rig.stored("3", rig.named("", "Young"), {"2125555503"});
    rig.stored("4", rig.named("7eleven"), {"2125550004"});
    rig.stored("5", rig.named("(Hm)"), {"2125550005"});
    rig.stored("6", rig.named("Émile"), {"2125550006"});
    rig.stored("7", std::make_shared<ZRContactFields>());  // no name and no number: "Unknown contact"
    auto company = std::make_shared<ZRContactFields>();
    // With no personal name the company becomes the contact's name, so it sorts as "Acme" in
    // either name order.
    company->setObject("Acme", ZRContactFieldIndex::ZRContactFieldCompany);
    rig.stored("8", company, {"2125550008"});
    NMContact::initWithFields(*rig.model, rig.named("Temp"));  // not stored: left out
    // This contact has a number but is not stored, so neither the sections nor the searches below
    // count it.
    rig.registry.tempContactEndpointForPhone(rig.normalized("2125550009"));

    // The empty text filters nothing out, and the order in force here goes by given name. Thus
    // "ann" and "Acme" share A despite the case, Bob gives B, the nameless contact comes under U
    // for "Unknown contact", and "Émile" has a section of its own after Y.
    auto result = rig.model->sortedUserContactsWithSearchString("", false, true);
    // The company only shows through the name; "7eleven" and "(Hm)" go under "#", last.
    EXPECT_EQ(result.sortedInitials, (std::vector<std::string>{"A", "B", "U", "Y", "É", "#"}));
    EXPECT_EQ(namesOf(result.contactsByIntial["A"]), (std::vector<std::string>{"Acme", "ann Zed"}));
    EXPECT_EQ(namesOf(result.contactsByIntial["#"]), (std::vector<std::string>{"(Hm)", "7eleven"}));
    // With no given name the family name alone forms the sort name, which puts this contact under
    // Y.
    EXPECT_EQ(result.contactsByIntial["Y"][0]->sortName(), "Young");

    // A result already made keeps its old sections, so the list must be asked for again after the
    // order changes.
    rig.model->tables()->sortOrder = NameOrder::familyNameFirst;
    result = rig.model->sortedUserContactsWithSearchString("", false, true);
    // Sorting now compares Able with Acme, so Bob comes first, yet his name still reads "Bob
    // Able": the order affects the sort name, not the name shown.
    EXPECT_EQ(namesOf(result.contactsByIntial["A"]), (std::vector<std::string>{"Bob Able", "Acme"}));
    EXPECT_EQ(namesOf(result.contactsByIntial["Z"]), (std::vector<std::string>{"ann Zed"}));

    // Search: names ignoring case, numbers as typed (the search text is not normalised).
    EXPECT_EQ(namesOf(rig.model->sortedUserContactsWithSearchString("ANN", false, true).contactsByIntial["Z"]),
              (std::vector<std::string>{"ann Zed"}));
    // 2125555503 has five 5s in a row and is the one number holding "5555"; the others, such as
    // 2125550001, have three.
    EXPECT_EQ(rig.model->allDisplaybleMatchedWithString("5555").size(), 1u);
    // Contacts 1 to 6 and 8 make seven; contact 7 has no number, and 2125550009 belongs to a
    // temporary contact.
    EXPECT_EQ(rig.model->allDisplaybleMatchedWithString("555").size(), 7u);  // all stored ones with a number
    EXPECT_TRUE(rig.model->allDisplaybleMatchedWithString("(555)").empty());
    EXPECT_EQ(rig.model->allDisplaybleMatchedWithString("temp").size(), 0u);  // not stored
}

}  // namespace
}  // namespace qv
