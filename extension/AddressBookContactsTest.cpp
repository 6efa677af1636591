// The extension names senders from the address book the app keeps: its folder of vCards and
// the permission recorded beside them, written here by the app's own `AddressBook`.
#include "extension/AddressBookContacts.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "contacts/AddressBookFolder.h"
#include "extension/testing/AppContainer.h"
#include "foundation/CUtilPhoneNumberFormatter.h"

namespace qv::extension {
namespace {

using testing::AppContainer;
using Access = AddressBook::Authorization;

VCardContact card(std::string first, std::string last, std::string number) {
    VCardContact contact;
    contact.fields[VCardContact::firstName] = std::move(first);
    contact.fields[VCardContact::lastName] = std::move(last);
    contact.phones.push_back({AddressBook::Label::mobile, std::move(number)});
    return contact;
}

class AddressBookContactsTest : public ::testing::Test {
protected:
    void SetUp() override {
        app.writePrivateContacts({{.contactId = "p-1", .names = {{1, "Private"}, {3, "Pat"}}, .phones = {"+12125550122"}}});
    }

    // A resolver as the extension program builds it, over the container's address book.
    std::string nameOf(const std::string& address) {
        SenderResolver resolver({.container = app.folder(), .systemContacts = contacts()});
        return resolver.resolveSenderName(address).name;
    }
    std::shared_ptr<AddressBookContacts> contacts() {
        return std::make_shared<AddressBookContacts>(AddressBookFolder::location(app.folder()),
                                                     CUtilPhoneNumberFormatter::sharedFormatter());
    }
    std::filesystem::path bookFolder() const { return AddressBookFolder::location(app.folder()); }
    void writeFile(const std::string& name, const std::string& text) {
        std::ofstream(bookFolder() / name, std::ios::binary) << text;
    }

    AppContainer app;
};

TEST_F(AddressBookContactsTest, NamesTheSenderFromTheAppsAddressBookOnlyWithAccess) {
    // Entered with punctuation, as people type numbers; found by its normalised form.
    VCardContact bea = card("Bea", "Brown", "+1 (212) 555-0122");
    bea.photo = {0x89, 'P', 'N', 'G'};
    auto identifier = app.addressBook().add(bea);
    ASSERT_TRUE(identifier);

    struct Case { Access access; std::string name; };
    for (const Case& c : {Case{Access::authorized, "Bea Brown"}, Case{Access::limited, "Bea Brown"},
                          // Without access the private store answers.
                          Case{Access::denied, "Private Pat"}, Case{Access::restricted, "Private Pat"},
                          Case{Access::notDetermined, "Private Pat"}}) {
        app.addressBook(c.access);
        EXPECT_EQ(contacts()->authorizationStatus(), static_cast<SystemContacts::Authorization>(c.access));
        EXPECT_EQ(nameOf("+12125550122"), c.name) << static_cast<int>(c.access);
    }

    app.addressBook(Access::authorized);
    auto found = contacts()->findSystemContact("+12125550122");
    ASSERT_TRUE(found);
    EXPECT_EQ(found->identifier, *identifier);
    EXPECT_EQ(found->phoneNumbers, std::vector<std::string>{"+1 (212) 555-0122"});
    EXPECT_EQ(found->imageData, bea.photo);
    EXPECT_EQ(nameOf("+12125550199"), "(212) 555-0199");  // nobody holds it: the number
}

// Pictures are decoded for the card found only, and it gets its own, wherever it is in its file.
// A search that meets the reader's card limit says so.
TEST_F(AddressBookContactsTest, TheCardFoundBringsItsOwnPictureAndTheLimitIsTold) {
    app.addressBook();
    VCardContact amy = card("Amy", "Ash", "+12125550131");
    amy.photo = {0xFF, 0xD8, 1};
    VCardContact ben = card("Ben", "Bay", "+12125550132");
    ben.photo = {0xFF, 0xD8, 2};
    writeFile("family.vcf", VCard::write(amy) + VCard::write(ben));
    std::vector<std::string> log;
    auto book = std::make_shared<AddressBookContacts>(bookFolder(), CUtilPhoneNumberFormatter::sharedFormatter(),
                                                      [&log](const std::string& line) { log.push_back(line); });
    auto found = book->findSystemContact("+12125550132");
    ASSERT_TRUE(found);
    EXPECT_EQ(found->givenName, "Ben");
    EXPECT_EQ(found->imageData, ben.photo);
    EXPECT_TRUE(log.empty());

    std::string many;
    for (std::size_t i = 0; i < VCard::kMaxCards; ++i) many += "BEGIN:VCARD\nTEL:1\nEND:VCARD\n";
    writeFile("a-many.vcf", many);
    EXPECT_FALSE(book->findSystemContact("+12125550132"));  // past the limit
    EXPECT_EQ(log, std::vector<std::string>{AddressBookFolder::truncationNote()});
}

TEST_F(AddressBookContactsTest, APermissionRecordThatCannotBeReadGrantsNothing) {
    app.addressBook().add(card("Bea", "Brown", "+12125550122"));
    for (const std::string& record : {std::string("granted\n"), std::string("authorized-ish"),
                                      std::string(100, 'a'), std::string()}) {
        writeFile(".permission", record);
        EXPECT_EQ(contacts()->authorizationStatus(), SystemContacts::Authorization::notDetermined) << record;
        EXPECT_EQ(nameOf("+12125550122"), "Private Pat") << record;
    }
    std::filesystem::remove_all(bookFolder());
    EXPECT_EQ(nameOf("+12125550122"), "Private Pat");  // no folder at all
}

TEST_F(AddressBookContactsTest, FilesThatAreNoReadableCardsAreSkipped) {
    app.addressBook();
    const std::string other = VCard::write(card("Wrong", "One", "+12125550122"));
    writeFile("a-garbage.vcf", "BEGIN:VCARD\r\nthis is no card");
    writeFile("b-notes.txt", other);  // not a card file
    writeFile(".c-hidden.vcf", other);
    // Over the reader's limit: a real card, then padding.
    writeFile("d-large.vcf", other + std::string(VCard::kMaxTextBytes, 'x'));
    const auto outside = app.folder() / "outside.vcf";
    std::ofstream(outside, std::ios::binary) << other;
    std::filesystem::create_symlink(outside, bookFolder() / "e-link.vcf");  // not a regular file
    ASSERT_EQ(::mkfifo((bookFolder() / "f-pipe.vcf").c_str(), 0600), 0);  // would block a reader
    std::filesystem::create_directory(bookFolder() / "g-folder.vcf");
    writeFile("z-bea.vcf", VCard::write(card("Bea", "Brown", "+12125550122")));

    EXPECT_EQ(nameOf("+12125550122"), "Bea Brown");
}

}  // namespace
}  // namespace qv::extension
