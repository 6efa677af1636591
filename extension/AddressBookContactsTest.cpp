// The extension names senders from the address book the app keeps: its folder of vCards and
// the permission recorded beside them, written here by the app's own `AddressBook`.
#include "extension/AddressBookContacts.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "contacts/AddressBookFolder.h"
#include "contacts/SenderIndex.h"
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
    std::filesystem::path indexFile() const { return app.folder() / SenderIndex::kFileName; }
    // The book as the extension program reads it: through the app's sender index when current.
    std::shared_ptr<AddressBookContacts> indexed(std::vector<std::string>* log = nullptr) {
        return std::make_shared<AddressBookContacts>(
            bookFolder(), CUtilPhoneNumberFormatter::sharedFormatter(),
            [log](const std::string& line) {
                if (log) log->push_back(line);
            },
            indexFile());
    }
    // Writes the index as the app does, with the extension's own normalisation unless told.
    void writeIndex(SenderIndex::Normalize normalize = {}) {
        if (!normalize) {
            normalize = [](const std::string& number) {
                return CUtilPhoneNumberFormatter::sharedFormatter().normalizeNumber(number);
            };
        }
        ASSERT_TRUE(SenderIndex::write(bookFolder(), indexFile(), normalize));
    }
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

// A current index names the card to read, and that no card holds a number: the folder is not
// read then. The index here leaves Ben's number out on purpose, so the scan alone would find him.
TEST_F(AddressBookContactsTest, TheAppsSenderIndexLeadsToTheCardWhileItIsCurrent) {
    app.addressBook();
    VCardContact amy = card("Amy", "Ash", "+12125550131");
    amy.photo = {0xFF, 0xD8, 1};
    VCardContact ben = card("Ben", "Bay", "+12125550132");
    VCardContact cy = card("Cy", "Cole", "+12125550133");
    cy.photo = {0xFF, 0xD8, 3};
    cy.uid = "cy-uid";
    writeFile("family.vcf", VCard::write(amy) + VCard::write(cy));
    writeFile("ben.vcf", VCard::write(ben));
    auto& formatter = CUtilPhoneNumberFormatter::sharedFormatter();
    writeIndex([&formatter](const std::string& number) {
        const auto normalized = formatter.normalizeNumber(number);
        return normalized == "+12125550132" ? std::string() : normalized;
    });

    auto found = indexed()->findSystemContact("+12125550133");
    ASSERT_TRUE(found);
    EXPECT_EQ(found->givenName, "Cy");
    EXPECT_EQ(found->identifier, "cy-uid");
    EXPECT_EQ(found->imageData, cy.photo);
    found = indexed()->findSystemContact("+12125550131");
    ASSERT_TRUE(found);
    EXPECT_EQ(found->identifier, "family#0");
    EXPECT_FALSE(indexed()->findSystemContact("+12125550132"));  // the index said nobody
    EXPECT_TRUE(contacts()->findSystemContact("+12125550132"));   // a scan finds him

    // A change of the book makes the index stale: the folder is read again.
    writeFile("ben.vcf", VCard::write(ben) + VCard::write(card("Dee", "Dale", "+12125550134")));
    found = indexed()->findSystemContact("+12125550132");
    ASSERT_TRUE(found);
    EXPECT_EQ(found->givenName, "Ben");
    EXPECT_EQ(indexed()->findSystemContact("+12125550134")->givenName, "Dee");
    // Without access, the index grants nothing either.
    writeIndex();
    app.addressBook(Access::denied);
    EXPECT_FALSE(indexed()->findSystemContact("+12125550133"));
}

// An index that cannot be read, or that names a card not holding the number, is passed over
// for the folder.
TEST_F(AddressBookContactsTest, ADamagedIndexFallsBackToReadingTheFolder) {
    app.addressBook();
    writeFile("family.vcf", VCard::write(card("Amy", "Ash", "+12125550131")) +
                                VCard::write(card("Ben", "Bay", "+12125550132")));
    auto& formatter = CUtilPhoneNumberFormatter::sharedFormatter();
    // Ben's number pointing at Amy's card: a valid, current index that is wrong.
    writeIndex([&formatter](const std::string& number) {
        const auto normalized = formatter.normalizeNumber(number);
        if (normalized == "+12125550131") return std::string("+12125550132");
        return normalized == "+12125550132" ? std::string() : normalized;
    });
    std::ifstream in(indexFile(), std::ios::binary);
    const std::string wrong((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::pair<const char*, std::string> cases[] = {
        {"names the wrong card", wrong},
        {"cut short", wrong.substr(0, wrong.size() - 3)},
        {"garbage", std::string(4096, '\x7F')},
        {"empty", ""},
    };
    for (const auto& [what, text] : cases) {
        std::ofstream(indexFile(), std::ios::binary | std::ios::trunc) << text;
        auto found = indexed()->findSystemContact("+12125550132");
        ASSERT_TRUE(found) << what;
        EXPECT_EQ(found->givenName, "Ben") << what;
    }
}

// The index keeps the reader's limit: a number it does not hold, in a book past the limit, is
// told as the scan tells it.
TEST_F(AddressBookContactsTest, AnIndexOfABookPastTheCardLimitSaysSo) {
    app.addressBook();
    std::string many;
    for (std::size_t i = 0; i < VCard::kMaxCards; ++i) many += "BEGIN:VCARD\nTEL:1\nEND:VCARD\n";
    writeFile("a-many.vcf", many);
    writeFile("b-late.vcf", VCard::write(card("Late", "Comer", "+12125550140")));
    writeIndex();
    std::vector<std::string> log;
    EXPECT_FALSE(indexed(&log)->findSystemContact("+12125550140"));
    EXPECT_EQ(log, std::vector<std::string>{AddressBookFolder::truncationNote()});
}

}  // namespace
}  // namespace qv::extension
