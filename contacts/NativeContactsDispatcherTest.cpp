/*
 * Drives the address-book back end through `ContactsHelper`: vCard files go into a temporary
 * folder, a load turns them into contacts, and the checks look at the model, the files, the log
 * and the settings store. The fixture keeps the dispatcher the helper's factory made, so tests can
 * also ask it directly for its save error and flags. Loads normally run on the test runtime's main
 * queue and delays on its clock, so a test decides when a reload happens. One test uses a real
 * queue instead to overlap loading with reading, and the two that watch the folder run the loop
 * until the change arrives.
 */
#include "contacts/NativeContactsDispatcher.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "contacts/AddressBookFolder.h"
#include "contacts/ContactsHelper.h"
#include "contacts/NMContact.h"
#include "contacts/PrivateContactEntities.h"
#include "contacts/SenderIndex.h"
#include "contacts/testing/ContactModelRig.h"
#include "foundation/CoreDataHelper.h"
#include "foundation/NamedTimers.h"
#include "platform/Image.h"
#include "platform/SerialQueue.h"
#include "platform/testing/RunLoopWait.h"
#include "platform/testing/StoreTestSupport.h"
#include "platform/testing/TestRuntime.h"
#include "platform/graphics/Picture.h"

namespace qv {
namespace {

using Type = NMEndpointLabelType;
using testing::ContactModelRig;
using namespace std::chrono_literals;

class NativeContactsDispatcherTest : public ::testing::Test {
protected:
    // The folder must exist before the first load or save. Passing the main queue as loading queue
    // lets `runUntilIdle` carry out a whole load on the test's thread.
    void SetUp() override {
        std::filesystem::create_directories(bookFolder);
        helper = makeHelper(rt.runtime.mainQueue);
        updates = rt.center.addObserver(ContactsHelper::kContactsUpdatedNotification, nullptr,
                                        [this](const platform::Notification&) { ++reloads; });
    }

    // `loadingQueue` is captured by reference, so it must live as long as the factory may be
    // called. `rig.model` is read here and again in the factory; a test that wants another model
    // replaces it before calling this.
    std::shared_ptr<ContactsHelper> makeHelper(platform::Queue& loadingQueue) {
        ContactsHelper::Parts parts{rt.runtime, rig.model};
        parts.authorizationStatus = [this] {
            // The cast goes by number, so the two enumerations must give the same value to the
            // same status.
            return static_cast<ContactsHelper::AuthorizationStatus>(book->authorizationStatus());
        };
        parts.makeNativeDispatcher = [this, &loadingQueue] {
            // The assignment hands the helper the same dispatcher that the fixture keeps; a second
            // helper's dispatcher replaces the first one in `dispatcher`.
            return dispatcher = NativeContactsDispatcher::create(
                       {rt.runtime, rig.model, book, loadingQueue, &store,
                        [this](const std::string& line) { log.push_back(line); }, indexFile});
        };
        parts.makePrivateDispatcher = [] { return nullptr; };
        return ContactsHelper::create(std::move(parts));
    }

    void writeFile(const std::string& name, const std::string& text) {
        // The temporary stream closes at the end of the statement, so the text is on disk when the
        // method returns. Binary mode keeps CRLF and LF as given, which the byte-for-byte
        // comparisons need.
        std::ofstream(bookFolder / name, std::ios::binary) << text;
    }
    std::vector<VCardContact> cardsIn(const std::string& name) {
        std::ifstream in(bookFolder / name, std::ios::binary);
        return VCard::read(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()));
    }
    // Queues the load through the helper, then drains the queue, so the model already holds the
    // result when this returns.
    void load() {
        helper->loadAll();
        rt.runUntilIdle();
    }
    std::shared_ptr<NMContact> named(const std::string& first) {
        // Returns the first match in model order, or null. Index 1 is the first name; contacts
        // without fields are passed over.
        for (const auto& contact : rig.model->all()) {
            if (contact->fields() && contact->fields()->objectAtIndexedSubscript(1) == first) return contact;
        }
        return nullptr;
    }
    // The address book changes (as the watcher reports it).
    void changed() { rt.center.post(AddressBook::kDidChangeNotification); }

    platform::testing::TemporaryFolder folder;
    std::filesystem::path bookFolder = folder / "AddressBook";
    // Lies beside the address-book folder, not in it, as do the store's files: a test that expects
    // `bookFolder` to be empty relies on that.
    std::filesystem::path indexFile = folder / SenderIndex::kFileName;
    platform::testing::TestRuntime rt;
    NamedTimers timers{rt.runtime};
    CoreDataHelper store{rt.runtime, timers, folder.path(), {ContactExtension::entityDescription()}};
    ContactModelRig rig;
    std::shared_ptr<AddressBook> book =
        std::make_shared<AddressBook>(rt.runtime, bookFolder, AddressBook::Authorization::authorized);
    std::shared_ptr<NativeContactsDispatcher> dispatcher;
    std::shared_ptr<ContactsHelper> helper;
    std::vector<std::string> log;
    // Counts every contacts update, the first load included, so tests compare it with a value
    // noted beforehand.
    int reloads = 0;
    // Declared last and so destroyed first: the observer uses `reloads` through `this` and must be
    // gone before the other members are.
    platform::ObserverToken updates;
};

// Each of the five phones carries its label in another form: a plain type, a grouped and wrapped
// custom label, an X- type, a quoted pair of types, and no type at all. The numbers are also
// punctuated differently, so finding them depends on normalization.
const char* kAnn =
    "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:ann\r\nN:Lee;Ann;;Dr;\r\nORG:Acme;\r\nNICKNAME:Annie\r\n"
    "TEL;TYPE=CELL:(212) 555-0100\r\nitem1.TEL;TYPE=\"_$!<Boat>!$_\":212 555 0101\r\nTEL;TYPE=X-SCHOOL:2125550102\r\n"
    "TEL;TYPE=\"HOME,FAX\":2125550103\r\nTEL:2125550104\r\nEND:VCARD\r\n";

TEST_F(NativeContactsDispatcherTest, LoadsNamesLabelsAndPicturesButNotANamelessSingleNumber) {
    writeFile("ann.vcf", kAnn);
    // The upper-case extension is read as well, while the dot file and the .txt file below add no
    // contacts.
    writeFile("others.VCF",
              "BEGIN:VCARD\r\nN:;;;;\r\nTEL:2125550200\r\nEND:VCARD\r\n"                         // skipped
              "BEGIN:VCARD\r\nN:;;;;\r\nTEL:2125550201\r\nTEL:2125550202\r\nEND:VCARD\r\n"       // two numbers
              "BEGIN:VCARD\r\nN:;;;;\r\nEND:VCARD\r\n");                                          // no number
    writeFile(".hidden.vcf", kAnn);
    writeFile("notes.txt", kAnn);
    load();
    ASSERT_TRUE(helper->isReady());
    // Ann, the nameless card with two numbers and the nameless card with none. Only a nameless
    // card with exactly one number is left out.
    EXPECT_EQ(rig.model->all().size(), 3u);
    EXPECT_FALSE(rig.lookUp("2125550200"));
    auto twoNumbers = rig.lookUp("2125550201");
    ASSERT_TRUE(twoNumbers && twoNumbers->nmContact());
    // A card without a UID is named by file stem and zero-based place. The skipped card still
    // counts as place 0, so this one is #1.
    EXPECT_EQ(*twoNumbers->nmContact()->contactId(), "others#1");

    auto ann = rig.model->contactWithContactId("ann");
    ASSERT_TRUE(ann);
    EXPECT_EQ(ann->fields()->objectAtIndexedSubscript(0), "Dr");
    EXPECT_EQ(ann->fields()->objectAtIndexedSubscript(5), "Annie");
    EXPECT_EQ(ann->fields()->objectAtIndexedSubscript(6), "Acme");
    struct Case {
        const char* number;
        Type type;
        const char* label;  // custom labels only
    };
    const Case cases[] = {
        {"2125550100", Type::NMEndpointLabelTypeMobile, ""},
        {"2125550101", Type::NMEndpointLabelTypeCustom, "Boat"},
        {"2125550102", Type::NMEndpointLabelTypeSchool, ""},
        {"2125550103", Type::NMEndpointLabelTypeHomeFax, ""},
        {"2125550104", Type::NMEndpointLabelTypeCustom, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.number);
        auto endpoint = rig.lookUp(c.number);
        ASSERT_TRUE(endpoint);
        EXPECT_EQ(endpoint->nmContact(), ann);
        EXPECT_EQ(endpoint->labelType(), c.type);
        if (c.type == Type::NMEndpointLabelTypeCustom) {
            EXPECT_EQ(endpoint->label(), c.label);
        }
    }
}

TEST_F(NativeContactsDispatcherTest, LabelsWriteBackAsTheAddressBookNamesThem) {
    struct Case {
        Type type;
        const char* custom;
        const char* written;
    };
    // The value 42 belongs to no label type and stands for the fallback: it must still give a
    // writable label.
    const Case cases[] = {
        {Type::NMEndpointLabelTypeMobile, "", "CELL"},       {Type::NMEndpointLabelTypeSchool, "", "X-SCHOOL"},
        {Type::NMEndpointLabelTypeOther, "", "OTHER"},       {Type::NMEndpointLabelTypeWorkFax, "", "WORK,FAX"},
        {Type::NMEndpointLabelTypeAppleWatch, "", "X-WATCH"}, {Type::NMEndpointLabelTypeCustom, "Boat", "Boat"},
        {static_cast<Type>(42), "", "OTHER"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(NativeContactsDispatcher::labelFor(c.type, c.custom), c.written);
        // 42 cannot make the way back, since it is written as OTHER just like the real type; OTHER
        // itself is checked in the writing direction only.
        if (c.type != static_cast<Type>(42) && c.type != Type::NMEndpointLabelTypeOther) {
            EXPECT_EQ(NativeContactsDispatcher::labelTypeFor(c.written), c.type) << c.written;
        }
    }
}

// The picture's lines as the address book writes them (folded Base64).
std::string photoLinesOf(const Bytes& picture) {
    VCardContact card;
    card.photo = picture;
    const std::string text = VCard::write(card);
    const auto begin = text.find("PHOTO");
    // Cutting from PHOTO up to END:VCARD yields just the picture because the card holds nothing
    // else that would be written after it.
    return text.substr(begin, text.find("END:VCARD") - begin);
}

std::string fileText(const std::filesystem::path& file) {
    // A missing file reads as empty text, so a comparison with expected contents fails instead of
    // throwing.
    std::ifstream in(file, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// What the app does not model (e-mail, address, birthday, note, URL, X- properties, a second
// unit of the organisation, a grouped label, other cards, text between cards) and what the edit
// left alone (phones as written, a large picture the model holds only small) stays byte for
// byte; the changed name is all that changes, then the removed picture.
TEST_F(NativeContactsDispatcherTest, SavingAnExistingContactChangesOnlyWhatTheEditChanged) {
    // 300 by 200 pixels at 4 bytes each. The longer side exceeds 256, so the model has to reduce
    // the picture; writing that copy back would show up as changed PHOTO lines.
    const Bytes photo = platform::Image::make(300, 200, Bytes(300 * 200 * 4, 0x7F))->pngData().value_or(Bytes());
    const std::string head =
        "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:ann\r\n";
    const std::string name = "N:Lee;Ann;;Dr;\r\n";
    const std::string rest =
        "ORG:Acme;Sales\r\nNICKNAME:Annie\r\nEMAIL;TYPE=INTERNET:ann@example.com\r\n"
        "ADR;TYPE=HOME:;;1 Main St;Springfield;;12345;USA\r\nBDAY:1980-02-03\r\nNOTE:met at the fair\\, 2019\r\n"
        "URL:https://ann.example\r\nX-CUSTOM;X-PARAM=1:kept\r\n"
        "TEL;TYPE=CELL:(212) 555-0100\r\nitem1.TEL;TYPE=\"_$!<Boat>!$_\":212 555 0101\r\nitem1.X-ABLabel:Boat\r\n"
        "TEL;TYPE=X-SCHOOL:2125550102\r\nTEL;TYPE=\"HOME,FAX\":2125550103\r\nTEL:2125550104\r\n";
    const std::string pictureLines = photoLinesOf(photo);
    const std::string bob = "a note between cards\r\nBEGIN:VCARD\r\nUID:bob\r\nN:Ray;Bob\r\nTEL:1\r\nEND:VCARD\r\n";
    // Original and expected texts are joined from the same pieces, so each expectation differs
    // from the original only in the piece the edit touches.
    const std::string original = head + name + rest + pictureLines + "END:VCARD\r\n" + bob;
    writeFile("ann.vcf", original);
    load();
    auto ann = rig.model->contactWithContactId("ann");
    ASSERT_TRUE(ann && ann->originalPhoto() && ann->originalPhoto()->bitmap());
    // The model keeps a small copy of the picture.
    EXPECT_EQ(ann->originalPhoto()->bitmap()->width(), NativeContactsDispatcher::kMaxPhotoSide);
    EXPECT_LE(ann->originalPhoto()->bitmap()->height(), NativeContactsDispatcher::kMaxPhotoSide);

    ann->updateFrom(std::nullopt);  // saved as it is: nothing changes
    EXPECT_FALSE(dispatcher->lastSaveError());
    EXPECT_EQ(fileText(bookFolder / "ann.vcf"), original);

    // The new name goes into a separate fields object, so the contact still has its old name to
    // compare with when the update arrives.
    auto fields = std::make_shared<ZRContactFields>(*ann->fields());
    fields->setObject("Anne", ZRContactFieldIndex::ZRContactFieldFirstName);
    ContactUpdateData rename;
    rename.fields = fields;
    // Handing back the picture the contact already has means "unchanged", and the file keeps its
    // full-size lines. Leaving `avatar` empty would remove the picture, as the last step does.
    rename.avatar = ann->originalPhoto();  // the picture the contact has
    ann->updateFrom(rename);
    EXPECT_FALSE(dispatcher->lastSaveError());
    // The card had no FN, so one is added as its last property, after the picture. It is built
    // from first and last name; the prefix "Dr" stays out of it.
    const std::string renamed = head + "N:Lee;Anne;;Dr;\r\n" + rest + pictureLines + "FN:Anne Lee\r\nEND:VCARD\r\n" + bob;
    EXPECT_EQ(fileText(bookFolder / "ann.vcf"), renamed);

    load();
    // A load replaces the model's contacts, so the contact is looked up again before the next
    // edit.
    ann = rig.model->contactWithContactId("ann");
    ASSERT_TRUE(ann);
    ContactUpdateData noPicture;  // no avatar: the picture goes
    noPicture.fields = std::make_shared<ZRContactFields>(*ann->fields());
    ann->updateFrom(noPicture);
    EXPECT_FALSE(dispatcher->lastSaveError());
    EXPECT_EQ(fileText(bookFolder / "ann.vcf"), head + "N:Lee;Anne;;Dr;\r\n" + rest + "FN:Anne Lee\r\nEND:VCARD\r\n" + bob);
}

// The reader stops at its card limit; the log says so instead of leaving the rest out silently.
TEST_F(NativeContactsDispatcherTest, ALoadThatMeetsTheCardLimitSaysSo) {
    std::string many;
    // Nameless single-number cards are read but not made contacts: the model stays small.
    for (std::size_t i = 0; i < VCard::kMaxCards; ++i) many += "BEGIN:VCARD\nTEL:1\nEND:VCARD\n";
    writeFile("many.vcf", many);
    load();
    EXPECT_EQ(std::count(log.begin(), log.end(), AddressBookFolder::truncationNote()), 0);
    // One card beyond the limit. The file name sorts after many.vcf, and the test relies on it
    // being read last: that makes Zoe the card left out.
    writeFile("more.vcf", "BEGIN:VCARD\nN:Zed;Zoe\nEND:VCARD\n");
    load();
    EXPECT_EQ(std::count(log.begin(), log.end(), AddressBookFolder::truncationNote()), 1);
    EXPECT_FALSE(named("Zoe"));
}

// Cards without a UID are known by their place in the file: an edit first writes that name
// into them, so removing one card never hands another person's identifier to the app.
TEST_F(NativeContactsDispatcherTest, IdentifiersOfCardsWithoutAUidStayTheirOwn) {
    // These cards use bare LF, and the lines an edit adds must end the same way.
    const std::string amy = "BEGIN:VCARD\nN:Ash;Amy\nTEL:2125550301\nEND:VCARD\n";
    const std::string ben = "BEGIN:VCARD\nN:Bay;Ben\nTEL:2125550302\nEND:VCARD\n";
    const std::string cat = "BEGIN:VCARD\nN:Cox;Cat\nTEL:2125550303\nEND:VCARD\n";
    writeFile("family.vcf", amy + ben + cat);
    load();
    auto ben0 = rig.lookUp("2125550302");
    ASSERT_TRUE(ben0 && ben0->nmContact());
    EXPECT_EQ(*ben0->nmContact()->contactId(), "family#1");

    // `remove` and `update` return an error, if any, so a false value means success.
    ASSERT_FALSE(book->remove("family#0"));
    // Ben moves from place 1 to place 0 and Cat from 2 to 1. Named by place alone they would now
    // be family#0 and family#1, Cat taking over Ben's identifier; the written UIDs keep them at #1
    // and #2.
    EXPECT_EQ(fileText(bookFolder / "family.vcf"),
              "BEGIN:VCARD\nN:Bay;Ben\nTEL:2125550302\nUID:family#1\nEND:VCARD\n"
              "BEGIN:VCARD\nN:Cox;Cat\nTEL:2125550303\nUID:family#2\nEND:VCARD\n");
    for (auto [identifier, first] : {std::pair{"family#1", "Ben"}, std::pair{"family#2", "Cat"}}) {
        auto entry = book->contact(identifier);
        ASSERT_TRUE(entry) << identifier;
        EXPECT_EQ(entry->card.fields[VCardContact::firstName], first);
    }
    // The removed identifier finds nobody, although Ben now stands at place 0.
    EXPECT_FALSE(book->contact("family#0"));

    // An edited card without a UID keeps its name as its UID.
    writeFile("solo.vcf", "BEGIN:VCARD\nN:Dee;Dan\nEND:VCARD\n");
    // The only card of a file goes by the bare stem, without "#0".
    auto dan = book->contact("solo");
    ASSERT_TRUE(dan);
    dan->card.fields[VCardContact::nickname] = "D";
    ASSERT_FALSE(book->update("solo", dan->card));
    EXPECT_EQ(fileText(bookFolder / "solo.vcf"), "BEGIN:VCARD\nN:Dee;Dan\nNICKNAME:D\nUID:solo\nEND:VCARD\n");
}

TEST_F(NativeContactsDispatcherTest, AnAddReloadsOnceTheAddressBookIsQuietAndThenRunsItsHandler) {
    load();
    const int afterLoad = reloads;
    auto contact = NMContact::initWithFields(*rig.model, ContactModelRig::named("Cy", "Dunn"));
    NMEndpoint::registerEndpoint("2125550300", Type::NMEndpointLabelTypeWork, contact);
    int handled = 0;
    // Saving a contact that has no identifier yet adds it. The handler waits for the reload that
    // follows, not for the save itself.
    helper->updateFor(contact, [&] { ++handled; });
    // The save gives the new contact its identifier, which is also the stem of the file it is
    // written to.
    ASSERT_TRUE(contact->contactId());
    EXPECT_TRUE(dispatcher->isNewContact());
    EXPECT_EQ(cardsIn(*contact->contactId() + ".vcf").size(), 1u);

    // Changes come at 0, 1 and 2 s, each starting the quiet period anew. The loop ends at 3 s, 1 s
    // after the last change, so nothing has reloaded yet.
    for (int i = 0; i < 3; ++i) {
        changed();
        rt.advanceBy(1s);
    }
    EXPECT_EQ(reloads, afterLoad);
    // Now 2.4 s after the last change, just short of the 2.5 s.
    rt.advanceBy(1400ms);
    EXPECT_EQ(reloads, afterLoad);
    EXPECT_EQ(handled, 0);
    rt.advanceBy(100ms);  // 2.5 s after the third change
    rt.runUntilIdle();
    EXPECT_EQ(reloads, afterLoad + 1);
    EXPECT_EQ(handled, 1);
    EXPECT_FALSE(dispatcher->isNewContact());
    auto loaded = rig.model->contactWithContactId(contact->contactId());
    ASSERT_TRUE(loaded);
    // The reload built a new object for the same identifier; the pointer held from before is no
    // longer the one in the model.
    EXPECT_NE(loaded, contact);
    // The two earlier changes must not bring reloads of their own later on.
    rt.advanceBy(10s);
    EXPECT_EQ(reloads, afterLoad + 1);
}

// For edits of existing contacts the delays are not merged. Changes at 0 and 100 ms reload at 200
// and 300 ms, so the count goes up by one at each of those times.
TEST_F(NativeContactsDispatcherTest, EachChangeOfAnExistingContactReloadsAfterItsOwnDelay) {
    writeFile("ann.vcf", kAnn);
    load();
    const int afterLoad = reloads;
    auto ann = rig.model->contactWithContactId("ann");
    helper->updateFor(ann);
    changed();
    rt.advanceBy(100ms);
    helper->updateFor(ann);
    changed();
    rt.advanceBy(100ms);
    rt.runUntilIdle();
    EXPECT_EQ(reloads, afterLoad + 1);
    rt.advanceBy(100ms);
    rt.runUntilIdle();
    EXPECT_EQ(reloads, afterLoad + 2);
}

TEST_F(NativeContactsDispatcherTest, SettingsLiveInTheMainStoreAndGoWithADeletedContact) {
    writeFile("ann.vcf", kAnn);
    writeFile("bob.vcf", "BEGIN:VCARD\r\nUID:bob\r\nN:Ray;Bob\r\nEND:VCARD\r\n");
    load();
    auto ann = rig.model->contactWithContactId("ann");
    auto bob = rig.model->contactWithContactId("bob");
    ASSERT_TRUE(ann && bob);
    helper->setFavouriteFor(*ann, true);
    helper->setRingToneFor(*ann, std::string("bells"));
    EXPECT_TRUE(dispatcher->favourite(*ann, ContactSettingKind::favourite));
    // The kinds are kept apart: setting the favourite flag does not set the flag of the same
    // contact's ring tone.
    EXPECT_FALSE(dispatcher->favourite(*ann, ContactSettingKind::ringTone));
    EXPECT_EQ(dispatcher->tone(*ann, ContactSettingKind::ringTone), "bells");
    EXPECT_EQ(dispatcher->tone(*ann, ContactSettingKind::textTone), std::nullopt);
    EXPECT_FALSE(dispatcher->favourite(*bob, ContactSettingKind::favourite));
    // Saves the settings row first, so the deletion below has to remove a stored row and not just
    // an unsaved one.
    store.save();

    EXPECT_TRUE(helper->deleteContact(ann));
    EXPECT_TRUE(helper->deleteContact(bob));  // no settings row
    EXPECT_FALSE(helper->deleteContact(bob));  // gone already
    EXPECT_FALSE(std::filesystem::exists(bookFolder / "ann.vcf"));
    store.save();
    // The request has no filter, so a row left behind for either contact would be found.
    auto rows = store.managedObjectContext()->fetch<ContactExtension>(
        platform::store::FetchRequest(ContactExtension::entityDescription()->name()));
    ASSERT_TRUE(rows);
    EXPECT_TRUE(rows.value().empty());
}

TEST_F(NativeContactsDispatcherTest, AFailedSaveIsReportedAndNothingIsWritten) {
    writeFile("ann.vcf", kAnn);
    load();
    auto ann = rig.model->contactWithContactId("ann");
    // The model still holds Ann with her identifier while her card is gone, so the save has
    // nothing to update. It must fail and not bring the deleted contact back.
    std::filesystem::remove(bookFolder / "ann.vcf");  // deleted in the address book meanwhile
    int handled = 0;
    helper->updateFor(ann, [&] { ++handled; });
    ASSERT_TRUE(dispatcher->lastSaveError());
    EXPECT_TRUE(std::filesystem::is_empty(bookFolder));  // not added again

    std::filesystem::remove_all(bookFolder);  // nowhere to write
    auto added = NMContact::initWithFields(*rig.model, ContactModelRig::named("Cy"));
    helper->updateFor(added);
    ASSERT_TRUE(dispatcher->lastSaveError());
    // Without an identifier the contact still counts as unsaved, so the retry below adds it. The
    // new-contact flag stays off too, or later changes would wait for the longer quiet period.
    EXPECT_FALSE(added->contactId());
    EXPECT_FALSE(dispatcher->isNewContact());
    // One line for each failed save; the load before them logs nothing.
    EXPECT_EQ(log.size(), 2u);

    std::filesystem::create_directories(bookFolder);
    // The same contact can be saved once the folder is back, and success clears the earlier error.
    helper->updateFor(added);
    EXPECT_FALSE(dispatcher->lastSaveError());
    load();
    EXPECT_EQ(handled, 0);  // the failed save's handler never runs
}

// A refused load makes the helper not ready but leaves the contacts of the last good load in
// place.
TEST_F(NativeContactsDispatcherTest, WithoutAccessTheLoadFailsAndTheModelStays) {
    writeFile("ann.vcf", kAnn);
    load();
    ASSERT_TRUE(helper->isReady());
    book->setAuthorizationStatus(AddressBook::Authorization::denied);
    load();
    EXPECT_FALSE(helper->isReady());
    EXPECT_TRUE(rig.model->contactWithContactId("ann"));
}

TEST_F(NativeContactsDispatcherTest, ReadersNeverSeeAnEmptyModelWhileAReloadRuns) {
    std::string many;
    for (int i = 0; i < 400; ++i) {
        many += "BEGIN:VCARD\r\nUID:c" + std::to_string(i) + "\r\nN:Lee;P" + std::to_string(i) + "\r\nTEL:212555" +
                std::to_string(1000 + i) + "\r\nEND:VCARD\r\n";
    }
    writeFile("many.vcf", many);
    // A real queue, so loading overlaps with the reads below; on the main queue the two would only
    // take turns.
    platform::SerialQueue loads("contacts.load.test");
    ContactModelRig own;
    // Must come before `makeHelper`, which takes its model from `rig`.
    rig.model = own.model;
    auto threaded = makeHelper(loads);
    bool done = false;
    threaded->dispatcher()->loadAll([&](bool) { done = true; });
    ASSERT_TRUE(platform::testing::runLoopUntil(rt.loop, [&] { return done; }));
    ASSERT_EQ(own.model->all().size(), 400u);
    for (int round = 0; round < 3; ++round) {
        done = false;
        threaded->dispatcher()->loadAll([&](bool) { done = true; });
        // Real time, since the load runs on a real queue: a completion that never comes fails the
        // test instead of hanging it.
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        auto& context = rt.loop.context();
        while (!done) {
            ASSERT_LT(std::chrono::steady_clock::now(), deadline);
            ASSERT_EQ(own.model->all().size(), 400u);
            // The number of the last card, 1000 + 399, so a list filled only in part would be
            // noticed as well.
            ASSERT_TRUE(own.lookUp("2125551399"));
            // A context that ran out of work stays stopped, and `poll` would then do nothing, so
            // the completion would never arrive.
            if (context.stopped()) context.restart();
            context.poll();
        }
    }
}

TEST_F(NativeContactsDispatcherTest, AnotherProgramsChangeOfTheFolderReloadsTheContacts) {
    load();
    ASSERT_TRUE(book->startWatching());
    // Written the way other programs write: a temporary file renamed into place.
    writeFile(".incoming.tmp", "BEGIN:VCARD\r\nUID:dee\r\nN:Fox;Dee\r\nTEL:2125550400\r\nEND:VCARD\r\n");
    std::filesystem::rename(bookFolder / ".incoming.tmp", bookFolder / "dee.vcf");
    const int before = reloads;
    ASSERT_TRUE(platform::testing::runLoopUntil(rt.loop, [&] {
        // The watcher reports in real time but the reload delay runs on the test clock. Advancing
        // on each check lets the delay pass whenever the report happens to arrive.
        rt.advanceBy(NativeContactsDispatcher::kReloadDelay);
        return reloads > before;
    }));
    EXPECT_TRUE(rig.model->contactWithContactId("dee"));
}

// Each load leaves the extension an index of the book as it was read; a change makes it stale
// until the reload after it writes it again.
TEST_F(NativeContactsDispatcherTest, EveryLoadRewritesTheSenderIndex) {
    // The index is searched by normalized number, so the numbers looked up here go through the
    // same function.
    const SenderIndex::Normalize normalize = [this](const std::string& number) { return rig.normalized(number); };
    writeFile("ann.vcf", kAnn);
    load();
    auto index = SenderIndex::load(indexFile, bookFolder, normalize);
    ASSERT_TRUE(index);
    auto hit = index->find(rig.normalized("212 555 0101"));
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->file, bookFolder / "ann.vcf");
    EXPECT_FALSE(index->find(rig.normalized("2125550400")));

    ASSERT_TRUE(book->startWatching());
    writeFile("dee.vcf", "BEGIN:VCARD\r\nUID:dee\r\nN:Fox;Dee\r\nTEL:2125550400\r\nEND:VCARD\r\n");
    // The index is refused as soon as the folder differs from what was read, before any reload has
    // run.
    EXPECT_FALSE(SenderIndex::load(indexFile, bookFolder, normalize));
    const int before = reloads;
    ASSERT_TRUE(platform::testing::runLoopUntil(rt.loop, [&] {
        rt.advanceBy(NativeContactsDispatcher::kReloadDelay);
        return reloads > before;
    }));
    index = SenderIndex::load(indexFile, bookFolder, normalize);
    ASSERT_TRUE(index);
    hit = index->find(rig.normalized("2125550400"));
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->file, bookFolder / "dee.vcf");
}

}  // namespace
}  // namespace qv
