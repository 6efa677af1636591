/*
 * Tests the private contacts dispatcher against a store in a temporary folder, with a test runtime
 * whose clock is moved by hand. One test saves contacts through the helper, checks the stored
 * records, loads them into a second, separate model and then deletes one. The other checks how
 * cloud events map to states and that a burst of finished imports ends in one reload. Both begin
 * with makeHelper() and loadAll(), after which the fixture's store and dispatcher are used.
 */
#include "contacts/PrivateContactsDispatcher.h"

#include <gtest/gtest.h>

#include <chrono>

#include "contacts/ContactUpdateData.h"
#include "contacts/ContactsHelper.h"
#include "contacts/NMContact.h"
#include "contacts/testing/ContactModelRig.h"
#include "foundation/NamedTimers.h"
#include "platform/testing/StoreTestSupport.h"
#include "platform/testing/TestRuntime.h"

namespace qv {
namespace {

using Type = NMEndpointLabelType;
using testing::ContactModelRig;
using namespace std::chrono_literals;

// Members are destroyed in reverse order, so the dispatcher, store and timers are released before
// the runtime and the folder they work on.
class PrivateContactsDispatcherTest : public ::testing::Test {
protected:
    // Access to the address book is denied and the native factory yields null, which leaves the
    // private dispatcher as the back end. Its factory also fills store and dispatcher, so both are
    // null until the helper has called it.
    std::shared_ptr<ContactsHelper> makeHelper() {
        ContactsHelper::Parts parts{rt.runtime, rig.model};
        parts.authorizationStatus = [] { return ContactsHelper::AuthorizationStatus::denied; };
        parts.makeNativeDispatcher = [] { return nullptr; };
        parts.makePrivateDispatcher = [this] {
            store = std::make_shared<PrivateContactsStore>(rt.runtime, folder.path());
            return dispatcher = PrivateContactsDispatcher::create(rt.runtime, timers, rig.model, store);
        };
        return ContactsHelper::create(std::move(parts));
    }

    // A contact saved through the facade as the editor does.
    std::shared_ptr<NMContact> add(ContactsHelper& helper, const std::string& first, const std::string& number) {
        // The number is registered before updateFor(), since a save writes the endpoints the
        // contact has at that moment.
        auto contact = NMContact::initWithFields(*rig.model, ContactModelRig::named(first, "Lee"));
        NMEndpoint::registerEndpoint(number, Type::NMEndpointLabelTypeWork, contact);
        helper.updateFor(contact);
        return contact;
    }

    platform::testing::TemporaryFolder folder;
    platform::testing::TestRuntime rt;
    NamedTimers timers{rt.runtime};
    ContactModelRig rig;
    std::shared_ptr<PrivateContactsStore> store;
    std::shared_ptr<PrivateContactsDispatcher> dispatcher;
};

TEST_F(PrivateContactsDispatcherTest, ContactsSavedThroughTheFacadeLoadAgainFromTheFile) {
    auto helper = makeHelper();
    helper->loadAll();
    rt.runUntilIdle();
    // A null dispatcher would mean that the helper never asked for the private back end; the steps
    // below would then dereference null pointers.
    ASSERT_TRUE(dispatcher && store->isLoaded());
    EXPECT_TRUE(store->isMirrored());

    auto ann = add(*helper, "Ann", "2125550100");
    ASSERT_TRUE(ann->contactId());
    // Set after the contact was saved and not followed by another updateFor(), so the values read
    // back below show that the setters themselves reach the stored record.
    ann->setRingTone("bells");
    ann->setFavorite(true);
    auto bob = add(*helper, "Bob", "2125550101");
    EXPECT_EQ(dispatcher->lastSaveError(), std::nullopt);

    // The file holds what the other program reads: names by field, numbers normalised, in order.
    auto record = store->fetchPrivateContact(*ann->contactId());
    ASSERT_TRUE(record);
    EXPECT_EQ(record->ringTone(), "bells");
    EXPECT_TRUE(record->favourite());
    ASSERT_EQ(store->phoneComponents(*record).size(), 1u);
    EXPECT_EQ(store->phoneComponents(*record)[0]->phone(), rig.normalized("2125550100"));
    EXPECT_EQ(store->phoneComponents(*record)[0]->type(), static_cast<int16_t>(Type::NMEndpointLabelTypeWork));
    EXPECT_EQ(store->privateContact(rig.normalized("2125550101"))->contactId(), *bob->contactId());

    // Another process's load of the same file.
    ContactModelRig other;
    // The second reader has its own runtime, timers, model and store and shares only the folder
    // path, so whatever it finds must have come from the file.
    platform::testing::TestRuntime otherRt;
    NamedTimers otherTimers{otherRt.runtime};
    auto otherStore = std::make_shared<PrivateContactsStore>(otherRt.runtime, folder.path());
    auto reader = PrivateContactsDispatcher::create(otherRt.runtime, otherTimers, other.model, otherStore);
    bool loaded = false;
    reader->loadAll([&](bool success) { loaded = success; });
    // Checked without running the second runtime, because loadAll() calls its completion before it
    // returns.
    EXPECT_TRUE(loaded);
    auto annAgain = other.lookUp("2125550100");
    ASSERT_TRUE(annAgain);
    EXPECT_EQ(annAgain->nmContact()->name(), "Ann Lee");
    EXPECT_EQ(annAgain->nmContact()->rawRingTone, "bells");
    EXPECT_EQ(annAgain->labelType(), Type::NMEndpointLabelTypeWork);
    ASSERT_TRUE(other.lookUp("2125550101"));
    EXPECT_EQ(reader->systemContact(*annAgain)->fullName, "Ann Lee");

    // Deleting removes the record and its components; the contacts are rebuilt without it and
    // the change announced, as after a save.
    rt.runUntilIdle();
    int updates = 0;
    auto token = rt.center.addObserver(ContactsHelper::kContactsUpdatedNotification, nullptr,
                                       [&](const platform::Notification&) { ++updates; });
    EXPECT_TRUE(helper->deleteContact(bob));
    // The record is gone at once, while the model drops Bob only with the rebuild, which is why
    // the lookup comes after the clock has moved.
    EXPECT_EQ(store->privateContact(rig.normalized("2125550101")), nullptr);
    // Equal to kReloadDelay, so the reload requested by the delete falls due here.
    rt.advanceBy(std::chrono::milliseconds(100));
    rt.runUntilIdle();
    EXPECT_EQ(updates, 1);
    EXPECT_EQ(rig.lookUp("2125550101"), nullptr);
    ASSERT_TRUE(rig.lookUp("2125550100"));
    // Ann's contact object was replaced in the rebuild too, so this checks that a reloaded contact
    // still counts as being in the contact book.
    EXPECT_TRUE(rig.lookUp("2125550100")->nmContact()->isInContactBook());
}

TEST_F(PrivateContactsDispatcherTest, AFinishedCloudImportReloadsOnceAfterTheBurst) {
    auto helper = makeHelper();
    helper->loadAll();
    rt.runUntilIdle();
    int updates = 0;
    auto token = rt.center.addObserver(ContactsHelper::kContactsUpdatedNotification, nullptr,
                                       [&](const platform::Notification&) { ++updates; });
    using Event = PrivateContactsStore::CloudEvent;
    struct Case { Event event; PrivateContactsStore::State state; };
    // For imports and exports, a false first flag gives the running state and two true flags the
    // finished one. An import with true and false is unknown, and so is a setup event even with
    // both true.
    for (const Case& c : {Case{{Event::Type::import, false, false}, PrivateContactsStore::State::importing},
                          Case{{Event::Type::import, true, true}, PrivateContactsStore::State::importFinished},
                          Case{{Event::Type::import, true, false}, PrivateContactsStore::State::unknown},
                          Case{{Event::Type::exportEvent, false, false}, PrivateContactsStore::State::exporting},
                          Case{{Event::Type::exportEvent, true, true}, PrivateContactsStore::State::exportFinished},
                          Case{{Event::Type::setup, true, true}, PrivateContactsStore::State::unknown}}) {
        EXPECT_EQ(PrivateContactsStore::stateFor(c.event), c.state);
    }
    rt.runUntilIdle();
    // Drops announcements counted so far, so that the checks below count only reloads caused by
    // the events.
    updates = 0;
    store->handleCloudEvent({Event::Type::import, true, true});
    rt.advanceBy(50ms);
    store->handleCloudEvent({Event::Type::import, true, true});
    store->handleCloudEvent({Event::Type::exportEvent, true, true});  // not an import: no reload
    // The second import at 50 ms moved the reload from 100 to 150 ms. The clock now stands at 140
    // ms, so nothing has run yet; the next 20 ms take it to 160 and past the due time.
    rt.advanceBy(90ms);
    EXPECT_EQ(updates, 0);
    rt.advanceBy(20ms);
    EXPECT_EQ(updates, 1);
}

}  // namespace
}  // namespace qv
