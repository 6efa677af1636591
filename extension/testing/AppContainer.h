/*
 * Builds on disk the files that the extension's resolver reads, using the app's own writing
 * classes so that both sides share one format. Each write method saves before it returns, so a
 * reader can be opened on the folder afterwards. The message store is created on its first write
 * and then reused, while private contacts are written through a coordinator that lasts for one
 * call. Since a resolver remembers a store it failed to open, write the data before the resolver
 * first needs it.
 */
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "contacts/AddressBook.h"
#include "contacts/PrivateContactEntities.h"
#include "foundation/AppGroupContainer.h"
#include "foundation/CoreDataHelper.h"
#include "foundation/NamedTimers.h"
#include "platform/store/ManagedObjectContext.h"
#include "platform/testing/StoreTestSupport.h"
#include "platform/testing/TestRuntime.h"
#include "session/GroupMemberInfo.h"
#include "session/XmppAccount.h"
#include "session/XmppGroupMember.h"
#include "session/XmppVCardInfo.h"
#include "session/ZRStanza.h"

namespace qv::extension::testing {

// An app-group container in a folder of its own, filled the way the app fills it: the account
// archive, the message store (group members, contact tones), the private contacts store and the
// shared suite. Removed at the end. Test thread only.
class AppContainer {
public:
    AppContainer() : group_(std::make_unique<AppGroupContainer>(temporary_.path())) {}
    // Pending work runs first, while the objects it may use still exist. The message store and
    // then the group container go next, before the members they were built on.
    ~AppContainer() {
        rt_.runUntilIdle();
        store_.reset();
        group_.reset();
    }
    AppContainer(const AppContainer&) = delete;
    AppContainer& operator=(const AppContainer&) = delete;

    const std::filesystem::path& folder() const { return temporary_.path(); }
    platform::UserDefaults& suite() { return group_->appUserDefaults(); }

    // The signed-in account with its own number and service id (either may be left out).
    void writeAccount(std::optional<std::string> ownNumber, std::optional<std::string> ownGuid) {
        auto archive = std::make_shared<XmppAccountArchive>();
        XmppAccount::accountFromUrl(rt_.runtime, folder() / "AccountCache", archive);
        auto stanza = ZRStanza::initWithName("sip-vCard");
        // A value left out adds no attribute at all, which is different from an empty one.
        if (ownNumber) stanza->addAttributeNamed("did", *ownNumber);
        if (ownGuid) stanza->addAttributeNamed("qvrnguid", *ownGuid);
        auto account = XmppAccount::initWithUsername(rt_.runtime, "client-1@example.net", 0, 0, std::nullopt,
                                                     XmppVCardInfo::initWithStanza(stanza), archive);
        account->save();
        // Waits until the save queue has run this empty block, so work queued ahead of it is not
        // still under way when the method returns.
        archive->saveQueue().sync([] {});
    }

    // The system address book in the container, kept by the app's own code, with `access` given.
    AddressBook& addressBook(AddressBook::Authorization access = AddressBook::Authorization::authorized) {
        // The book is made once, so contacts added through an earlier call remain. The access is
        // set on every call, also to the default: calling this without an argument after denying
        // access grants it again.
        if (!book_) {
            const auto bookFolder = AddressBookFolder::location(folder());
            std::filesystem::create_directories(bookFolder);
            book_ = std::make_unique<AddressBook>(rt_.runtime, bookFolder, access);
        }
        book_->setAuthorizationStatus(access);
        return *book_;
    }

    void writeGroup(const std::string& groupGuid, const std::vector<GroupMemberInfo>& members) {
        // Goes through the app's replaceMembers, unlike writeGroupRows, which inserts row by row
        // and is the one to use for testing repeats.
        XmppGroupMember::replaceMembers(messageStore(), groupGuid, members);
        messageStore().save();
    }

    // One row per entry, repeats included, as a store kept them before repeats were dropped.
    void writeGroupRows(const std::string& groupGuid, const std::vector<GroupMemberInfo>& members) {
        for (const auto& member : members) {
            auto row = messageStore().managedObjectContext()->insertNewObject<XmppGroupMember>();
            row->setValue(XmppGroupMember::kGuid, platform::Value(groupGuid));
            row->setValue(XmppGroupMember::kEndpoint, platform::Value(member.endpointString));
            row->setValue(XmppGroupMember::kPriority, platform::Value(member.priority));
        }
        messageStore().save();
    }

    // Inserts a new row on each call and does not update an old one. The resolver reads a single
    // row per identifier, so call this once for each contact. A tone left out stays unset and is
    // read back as none.
    void writeContactTones(const std::string& identifier, std::optional<std::string> ringTone,
                           std::optional<std::string> textTone) {
        auto row = messageStore().managedObjectContext()->insertNewObject<ContactExtension>();
        row->setValue(ContactExtension::kIdentifier, platform::Value(identifier));
        if (ringTone) row->setValue(ContactExtension::kRingTone, platform::Value(*ringTone));
        if (textTone) row->setValue(ContactExtension::kTextTone, platform::Value(*textTone));
        messageStore().save();
    }

    // contactId is the link between the tables: it is stored in the contact row and repeated in
    // each of its name and phone rows. Phones must already be normalised because the resolver
    // searches for the exact normalised text.
    struct PrivateEntry {
        std::string contactId{};
        std::vector<std::pair<int, std::string>> names{};  // field index, text
        std::vector<std::string> phones{};                 // normalised
        std::optional<std::string> ringTone{};
        std::optional<std::string> textTone{};
    };
    // Must return void, as the ASSERT macros leave with a plain return. They end only this method:
    // the calling test runs on after a failure unless it checks for one.
    void writePrivateContacts(const std::vector<PrivateEntry>& entries) {
        const auto file = PrivateContactsFile::storeFile(folder());
        // SQLite creates a missing database file but not its folder.
        std::filesystem::create_directories(file.parent_path());
        auto coordinator = std::make_shared<platform::store::PersistentStoreCoordinator>(PrivateContactsFile::model());
        ASSERT_FALSE(coordinator->addSQLiteStore(file));
        auto context = platform::store::ManagedObjectContext::makeMainQueueContext(rt_.runtime, coordinator);
        for (const auto& entry : entries) {
            auto contact = context->insertNewObject<PrivateContact>();
            contact->setValue(PrivateContact::kContactId, platform::Value(entry.contactId));
            if (entry.ringTone) contact->setValue(PrivateContact::kRingTone, platform::Value(*entry.ringTone));
            if (entry.textTone) contact->setValue(PrivateContact::kTextTone, platform::Value(*entry.textTone));
            for (const auto& [type, title] : entry.names) {
                auto name = context->insertNewObject<NameComponent>();
                name->setValue(NameComponent::kTitle, platform::Value(title));
                // The type is the index the resolver uses to choose a name field, so {1, "Ann"}
                // and {3, "Lee"} come back as given name Ann and family name Lee.
                name->setValue(NameComponent::kType, platform::Value(type));
                name->setValue(NameComponent::kContact, platform::Value(entry.contactId));
            }
            for (std::size_t i = 0; i < entry.phones.size(); ++i) {
                auto phone = context->insertNewObject<PhoneComponent>();
                phone->setValue(PhoneComponent::kPhone, platform::Value(entry.phones[i]));
                // The position in the list becomes the sort key: phones[0] gets order 0 and is
                // read back first.
                phone->setValue(PhoneComponent::kOrder, platform::Value(static_cast<int64_t>(i)));
                phone->setValue(PhoneComponent::kContact, platform::Value(entry.contactId));
            }
        }
        // Nothing inserted above reaches the file before this save, and the context ends with the
        // method.
        ASSERT_FALSE(context->save());
    }

private:
    // Both entities go into one model here because they share one file, although the resolver
    // opens that file separately for each of them.
    CoreDataHelper& messageStore() {
        if (!store_) {
            store_ = std::make_unique<CoreDataHelper>(
                rt_.runtime, timers_, folder(),
                std::vector{XmppGroupMember::entityDescription(), ContactExtension::entityDescription()});
        }
        return *store_;
    }

    // The order of these members matters. They are built from top to bottom and destroyed in
    // reverse, so the folder exists before anything uses it and is removed last, and the runtime
    // outlives the timers, stores and address book that were given it.
    platform::testing::TemporaryFolder temporary_;
    platform::testing::TestRuntime rt_;
    NamedTimers timers_{rt_.runtime};
    std::unique_ptr<AppGroupContainer> group_;
    std::unique_ptr<CoreDataHelper> store_;
    std::unique_ptr<AddressBook> book_;
};

}  // namespace qv::extension::testing
