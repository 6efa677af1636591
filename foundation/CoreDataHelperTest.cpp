/*
 * Runs the helper against real SQLite files in temporary folders, on a clock that moves when a
 * test advances it, so save windows and retries can be checked to the millisecond. The fixture
 * records the failure, recovery and save notifications that pass through the runtime's centre.
 * Tests insert objects in the main context, save or request a save, advance the clock, and compare
 * those records with what a separate coordinator reads from the file. One test uses real
 * background threads to catch the helper in the middle of its work, and two run on a tiny mounted
 * disk that can be filled.
 */
#include "foundation/CoreDataHelper.h"

#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <gtest/gtest.h>

#include "foundation/ManagedObjectContextCounts.h"
#include "platform/testing/RunLoopWait.h"
#include "platform/testing/SmallFilesystem.h"
#include "platform/store/SQLiteDatabase.h"
#include "platform/testing/StoreTestSupport.h"
#include "platform/testing/TestRuntime.h"

namespace qv {
namespace {

namespace store = platform::store;
using namespace std::chrono_literals;

// The shape of a stored message as these tests need it.
std::shared_ptr<const store::EntityDescription> messageEntity() {
    using store::AttributeType;
    // Built on the first call and shared afterwards, so the helpers in these tests get the same
    // description. `unread` must have a value and defaults to false; the failing-save tests set it
    // to null for that reason. The other attributes may stay unset.
    static const auto entity = store::EntityDescription::make(
        "Message", {{"guid", AttributeType::String},
                    {"channelGuid", AttributeType::String},
                    {"unread", AttributeType::Boolean, false, platform::Value(false)},
                    {"timestamp", AttributeType::Date}});
    return entity;
}

// The order of the members matters. `helper` is made from `rt`, `container` and `timers`, so it
// stands after them, and being destroyed before them it closes its store while its folder, its
// timers and the observers are still there.
struct CoreDataHelperTest : ::testing::Test {
    platform::testing::TestRuntime rt;
    platform::testing::TemporaryFolder container;
    NamedTimers timers{rt.runtime};
    std::vector<std::shared_ptr<store::StoreError>> fatalErrors;
    std::vector<std::chrono::milliseconds> saves;
    // No sender is named, so failures of other helpers made on the same runtime land here too; the
    // test with the blocked folder counts on that.
    platform::ObserverToken fatalToken = rt.center.addObserver(
        CoreDataHelper::kDbFatalErrorNotification, nullptr,
        [this](const platform::Notification& note) { fatalErrors.push_back(note.objectAs<store::StoreError>()); });
    int recoveries = 0;
    platform::ObserverToken recoveredToken = rt.center.addObserver(
        CoreDataHelper::kDbRecoveredNotification, nullptr, [this](const platform::Notification&) { ++recoveries; });
    // Notes when each save happened, as time since the clock's epoch. The test clock starts at
    // zero, so a save half a second into a test is recorded as 500 ms.
    platform::ObserverToken saveToken = rt.center.addObserver(
        store::ManagedObjectContext::kDidSaveNotification, nullptr, [this](const platform::Notification&) {
            saves.push_back(std::chrono::duration_cast<std::chrono::milliseconds>(rt.clock.now().time_since_epoch()));
        });

    // Each helper made here shares the fixture's `timers`, as several stores of one app would.
    std::unique_ptr<CoreDataHelper> makeHelper(std::optional<std::filesystem::path> folder) {
        return std::make_unique<CoreDataHelper>(rt.runtime, timers, std::move(folder),
                                                std::vector{messageEntity(), platform::testing::Note::entityDescription()});
    }
    // Making the helper touches no file: the folder and the store appear with the first request
    // for a context, so a test can still prepare or damage the folder in its first lines.
    std::unique_ptr<CoreDataHelper> helper = makeHelper(container.path());

    // Inserts into the main context of whichever helper `helper` holds at the moment and leaves
    // the object unsaved. The guids run g1, g2 and so on within one test.
    std::shared_ptr<store::ManagedObject> insertMessage(std::string channel, bool unread) {
        auto message = helper->managedObjectContext()->insertNewObject("Message");
        message->setValueForKey("guid", "g" + std::to_string(++made));
        message->setValueForKey("channelGuid", std::move(channel));
        message->setValueForKey("unread", unread);
        return message;
    }
    // What reached the file in `folder` (the test's container when none), read through a
    // coordinator of its own.
    int64_t storedCount(const std::string& entity, std::optional<std::filesystem::path> folder = std::nullopt) {
        // A second coordinator sees what has been committed to the file and nothing that is still
        // unsaved in the helper's contexts, so a count here proves a write rather than a change in
        // memory.
        auto coordinator = std::make_shared<store::PersistentStoreCoordinator>(helper->managedObjectModel());
        EXPECT_EQ(coordinator->addSQLiteStore(folder.value_or(container.path()) / "CoreDataStore" / "Vormelian.sqlite"), std::nullopt);
        auto context = store::ManagedObjectContext::makeMainQueueContext(rt.runtime, coordinator);
        return context->count(store::FetchRequest(entity)).value();
    }
    int made = 0;
};

TEST_F(CoreDataHelperTest, TheFirstRequestMakesTheFolderAndOpensTheStore) {
    ASSERT_FALSE(std::filesystem::exists(container / "CoreDataStore"));
    auto context = helper->managedObjectContext();
    ASSERT_NE(context, nullptr);
    // The second request must return the same object, since objects and unsaved changes belong to
    // one context.
    EXPECT_EQ(context, helper->managedObjectContext());
    const auto file = container / "CoreDataStore" / "Vormelian.sqlite";
    ASSERT_TRUE(std::filesystem::exists(file));
    struct stat status {};
    ASSERT_EQ(::stat(file.c_str(), &status), 0);
    // The mask drops the file-type bits and keeps the permissions: read and write for the owner,
    // nothing for group or others.
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    EXPECT_EQ(context->concurrencyType(), store::ConcurrencyType::MainQueue);
    auto background = helper->backgroundObjectContext();
    ASSERT_NE(background, nullptr);
    // As a child of the main context, the background context hands its saves to that context and
    // not to the file.
    EXPECT_EQ(background->parentContext(), context);
    EXPECT_TRUE(fatalErrors.empty());
}

TEST_F(CoreDataHelperTest, TenSaveRequestsWithinTheWindowGiveOneSaveHalfASecondAfterTheFirst) {
    // The requests fall at 0, 40, up to 360 ms, and the loop ends at 400 ms. The window counts
    // from the request at 0, so the save is due at 500 ms however many requests follow.
    for (int i = 0; i < 10; ++i) {
        insertMessage("a", true);
        helper->requestSave();
        rt.advanceBy(40ms);
    }
    rt.advanceBy(99ms);  // 499 ms after the first request
    EXPECT_TRUE(saves.empty());
    EXPECT_EQ(storedCount("Message"), 0);
    rt.advanceBy(1ms);
    EXPECT_EQ(saves, (std::vector<std::chrono::milliseconds>{500ms}));
    EXPECT_EQ(storedCount("Message"), 10);
    // Had each request started a delay of its own, the last save would come at 860 ms. Two more
    // seconds without another save rule that out.
    rt.advanceBy(2s);
    EXPECT_EQ(saves.size(), 1u);

    // A request after the save opens a new window; one without changes saves nothing.
    helper->requestSave();
    rt.advanceBy(1s);
    EXPECT_EQ(saves.size(), 1u);
    EXPECT_TRUE(fatalErrors.empty());
}

TEST_F(CoreDataHelperTest, TwoStoresOnTheSameTimersEachSaveHalfASecondAfterTheirOwnFirstRequest) {
    // An app may keep a second store on the same timers (a test's, the extension's): neither's
    // request may take the other's window and leave its rows unsaved.
    const auto entities = std::vector{messageEntity(), platform::testing::Note::entityDescription()};
    // The second store's request comes at the same moment as the first's, in the middle of its
    // window, or 1 ms before its end.
    for (auto gap : {0ms, 200ms, 499ms}) {
        SCOPED_TRACE(gap.count());
        // Declared before the helpers so that the helpers go first and close their stores while
        // the folders still exist.
        platform::testing::TemporaryFolder firstFolder, secondFolder;
        CoreDataHelper first(rt.runtime, timers, firstFolder.path(), entities);
        CoreDataHelper second(rt.runtime, timers, secondFolder.path(), entities);
        first.managedObjectContext()->insertNewObject("Message")->setValueForKey("guid", "first");
        first.requestSave();
        rt.advanceBy(gap);
        second.managedObjectContext()->insertNewObject("Message")->setValueForKey("guid", "second");
        second.requestSave();
        first.requestSave();  // within its own window: adds nothing

        // With a gap of 200 ms, this step of 300 ms brings the clock to 500 ms after the first
        // store's request. The second store is due at 700 ms: nothing is in its file after another
        // 199 ms, and its row is there 1 ms later.
        rt.advanceBy(500ms - gap);
        EXPECT_EQ(storedCount("Message", firstFolder.path()), 1);
        EXPECT_FALSE(first.managedObjectContext()->hasChanges());
        // With no gap both stores are due at the same moment, and `gap - 1ms` would be negative.
        if (gap > 0ms) {
            rt.advanceBy(gap - 1ms);
            EXPECT_EQ(storedCount("Message", secondFolder.path()), 0);
            rt.advanceBy(1ms);
        }
        EXPECT_EQ(storedCount("Message", secondFolder.path()), 1);
        EXPECT_FALSE(second.managedObjectContext()->hasChanges());
    }
    EXPECT_TRUE(fatalErrors.empty());
}

TEST_F(CoreDataHelperTest, StoreErrorsAreAnnounced) {
    // A value the store refuses, found by a coalesced save.
    auto message = insertMessage("a", true);
    // Setting the null is accepted; the refusal comes when the context is saved, so the error
    // appears once the window ends.
    message->setValueForKey("unread", nullptr);
    helper->requestSave();
    rt.advanceBy(500ms);
    ASSERT_EQ(fatalErrors.size(), 1u);
    EXPECT_EQ(fatalErrors[0]->code, store::StoreError::kMissingMandatoryValue);

    // No error given: the general failure.
    helper->postDbFatalErrorNotificationWithError(std::nullopt);
    ASSERT_EQ(fatalErrors.size(), 2u);
    EXPECT_EQ(fatalErrors[1]->domain, CoreDataHelper::kErrorDomain);
    EXPECT_EQ(fatalErrors[1]->code, 1000);
    EXPECT_EQ(fatalErrors[1]->localizedDescription, "General coredata failure");
}

TEST_F(CoreDataHelperTest, WhatWaitsForASaveRunsOnlyOnceTheFileHoldsItsRows) {
    // Nothing unsaved: at once.
    int ran = 0;
    helper->whenSaved([&] { ++ran; });
    EXPECT_EQ(ran, 1);

    // Unsaved rows: after the throttled save, with the rows in the file when it runs.
    auto message = insertMessage("a", true);
    helper->requestSave();
    std::vector<int64_t> storedWhenRun;
    // The task counts the rows itself, at the moment it runs. Counting after the clock has moved
    // could not tell whether the task ran before or after the commit.
    helper->whenSaved([&] { storedWhenRun.push_back(storedCount("Message")); });
    rt.advanceBy(499ms);
    EXPECT_TRUE(storedWhenRun.empty());
    rt.advanceBy(1ms);
    EXPECT_EQ(storedWhenRun, std::vector<int64_t>{1});

    // A save that fails (a value the store refuses, as a full disk would) keeps it waiting, however
    // often it is tried; the first that succeeds runs it, once.
    message->setValueForKey("unread", nullptr);
    helper->whenSaved([&] { storedWhenRun.push_back(storedCount("Message")); });
    // This save fails at once and the requested one fails 500 ms later, which gives the two posted
    // errors below. The waiting task survives both.
    helper->save();
    helper->requestSave();
    rt.advanceBy(1s);
    EXPECT_EQ(fatalErrors.size(), 2u);
    EXPECT_EQ(storedWhenRun.size(), 1u);
    // A valid value lets the whole context save again. The file then holds the first message and
    // the new one, so the task that waited through the failures records 2.
    message->setValueForKey("unread", false);
    insertMessage("b", true);
    helper->save();
    EXPECT_EQ(storedWhenRun, (std::vector<int64_t>{1, 2}));
    // Tasks are dropped once they have run, so another successful save does not repeat them.
    helper->save();
    EXPECT_EQ(storedWhenRun.size(), 2u);
}

TEST_F(CoreDataHelperTest, ASaveRequestedJustBeforeTheHelperGoesDoesNothingLater) {
    // The timers outlive the helper (an app's own store on the app's timers): the throttled save
    // must not reach a helper that is gone.
    insertMessage("a", true);
    helper->requestSave();
    // Destroying the helper does not save: the message inserted above is lost, as the empty list
    // of saves shows. Whoever needs the rows must call `save` first.
    helper.reset();
    rt.advanceBy(1s);
    EXPECT_TRUE(saves.empty());
}

TEST_F(CoreDataHelperTest, ASaveRequestedBeforeTheHelperGoesNeverReachesAHelperMadeInItsPlace) {
    // A helper made in the same storage stands at the same address: only its own requests save it.
    helper.reset();
    platform::testing::TemporaryFolder otherContainer;
    const auto entities = std::vector{messageEntity(), platform::testing::Note::entityDescription()};
    // An optional keeps its object inside itself, so a second `emplace` builds the new helper at
    // the address of the old one. The assertion on the address below makes sure that the case
    // really arises.
    std::optional<CoreDataHelper> slot;
    slot.emplace(rt.runtime, timers, container.path(), entities);
    slot->managedObjectContext()->insertNewObject("Message")->setValueForKey("guid", "first");
    slot->requestSave();
    const void* firstAddress = &*slot;
    slot.reset();
    slot.emplace(rt.runtime, timers, otherContainer.path(), entities);
    ASSERT_EQ(&*slot, firstAddress);
    slot->managedObjectContext()->insertNewObject("Message")->setValueForKey("guid", "second");
    // Well past the 500 ms of the old helper's request. If that request were tied to the address
    // alone, it would now save the second helper, which never asked; its row must still be
    // unsaved.
    rt.advanceBy(1s);
    EXPECT_TRUE(saves.empty());
    EXPECT_TRUE(slot->managedObjectContext()->hasChanges());
}

TEST_F(CoreDataHelperTest, AStoreThatCannotOpenIsAnnouncedAndLeavesContextsThatFail) {
    std::filesystem::create_directories(container / "CoreDataStore");
    // A page of plain letters has no SQLite header, so opening it fails for a reason that more
    // disk space cannot cure.
    std::ofstream(container / "CoreDataStore" / "Vormelian.sqlite") << std::string(4096, 'x');
    // The request that meets the failure returns null and posts the error. Later ones get a
    // context over the coordinator that was kept, and post nothing for the same failure.
    EXPECT_EQ(helper->managedObjectContext(), nullptr);
    ASSERT_EQ(fatalErrors.size(), 1u);
    EXPECT_EQ(fatalErrors[0]->domain, store::StoreError::kSQLiteDomain);
    EXPECT_EQ(fatalErrors[0]->code, 26);  // not a database

    auto context = helper->managedObjectContext();  // over the coordinator without a store
    ASSERT_NE(context, nullptr);
    EXPECT_EQ(context->count(store::FetchRequest("Message")).error().code, store::StoreError::kNoStore);
    EXPECT_EQ(fatalErrors.size(), 1u);
    // A damaged file does not heal by waiting: nothing tries again, the failure stands.
    rt.advanceBy(std::chrono::seconds(int(CoreDataHelper::kRetryInterval) * 3));
    EXPECT_EQ(recoveries, 0);
    EXPECT_TRUE(helper->isFailing());
    ASSERT_TRUE(helper->standingFailure());
    EXPECT_EQ(helper->standingFailure()->code, 26);
}

TEST(CoreDataHelperErrors, AFullDiskIsToldByItsCodeOrBySystemErrorBeneath) {
    struct Case {
        store::StoreError error;
        bool noSpace;
    };
    const std::string sqlite(store::StoreError::kSQLiteDomain);
    // The code 13 means a full disk in SQLite's domain alone: in the POSIX case it is "permission
    // denied", and in the helper's own domain it is just a number. A system error of `ENOSPC` or
    // `EDQUOT` beneath decides for the other codes, so the I/O error 10 counts with `ENOSPC` and
    // not with `EIO`.
    for (const Case& c : {Case{store::StoreError::sqlite(13, "database or disk is full"), true},
                          Case{store::StoreError::sqlite(10, "disk I/O error", ENOSPC), true},
                          Case{store::StoreError::sqlite(14, "unable to open database file", EDQUOT), true},
                          Case{store::StoreError{"POSIX", ENOSPC, "No space left on device", ENOSPC}, true},
                          Case{store::StoreError::sqlite(10, "disk I/O error", EIO), false},
                          Case{store::StoreError::sqlite(26, "file is not a database"), false},
                          Case{store::StoreError{"POSIX", 13, "Permission denied", EACCES}, false},
                          Case{CoreDataHelper::errorWithCode(13, std::nullopt), false}}) {
        EXPECT_EQ(CoreDataHelper::isNoSpaceError(c.error), c.noSpace) << c.error.domain << " " << c.error.code << " " << c.error.localizedDescription;
    }
}

// A real full disk: a small filesystem of the test's own under the container.
struct CoreDataHelperFullDiskTest : CoreDataHelperTest {
    // Where the small disk cannot be mounted, the test is skipped with the reason and its body
    // does not run. Otherwise the base fixture's helper, which has not opened a store yet, gives
    // way to one whose container is that disk.
    void SetUp() override {
        std::string why;
        disk = platform::testing::SmallFilesystem::mountAt(container / "disk", 1u << 20, why);
        if (!disk) GTEST_SKIP() << why;
        helper = makeHelper(container / "disk");
    }
    // `disk` belongs to the derived fixture and would be destroyed before the base's `helper`,
    // while the store on it was still open. Resetting the helper first closes the store, and then
    // the disk can go. This also runs after a skip, when `disk` is null.
    void TearDown() override {
        helper.reset();
        disk.reset();
    }
    std::unique_ptr<platform::testing::SmallFilesystem> disk;
};

TEST_F(CoreDataHelperFullDiskTest, AStoreThatCannotOpenForWantOfRoomOpensOnceThereIsRoom) {
    ASSERT_TRUE(disk->fill());
    EXPECT_EQ(helper->managedObjectContext(), nullptr);
    ASSERT_EQ(fatalErrors.size(), 1u);
    EXPECT_TRUE(helper->isOutOfSpace(*fatalErrors[0])) << fatalErrors[0]->code << " " << fatalErrors[0]->systemErrno;
    EXPECT_TRUE(helper->isFailing());
    bool ran = false;
    // Although the store is not open, the context exists and takes new objects. They stay in
    // memory, unsaved, until a retry opens the file.
    auto context = helper->managedObjectContext();
    ASSERT_NE(context, nullptr);
    insertMessage("c1", true);
    helper->whenSaved([&] { ran = true; });

    // Still full: the tries fail quietly.
    rt.advanceBy(std::chrono::seconds(int(CoreDataHelper::kRetryInterval) * 2));
    EXPECT_EQ(recoveries, 0);
    EXPECT_EQ(fatalErrors.size(), 1u);
    EXPECT_FALSE(ran);

    disk->makeRoom();
    // The next retry opens the store and also saves the main context, which is why the waiting
    // task has run and the row is in the file without any call to `save` here.
    rt.advanceBy(std::chrono::seconds(int(CoreDataHelper::kRetryInterval)));
    EXPECT_EQ(recoveries, 1);
    EXPECT_TRUE(ran);
    EXPECT_FALSE(helper->isFailing());
    EXPECT_FALSE(helper->standingFailure());
    EXPECT_EQ(storedCount("Message", container / "disk"), 1);
}

TEST_F(CoreDataHelperFullDiskTest, WhatASaveOnAFullDiskCouldNotWriteIsWrittenOnceThereIsRoom) {
    ASSERT_NE(helper->managedObjectContext(), nullptr);
    insertMessage("c1", true);
    // Creates the store and its first row while there is room, so the failure later comes from a
    // commit and not from opening.
    helper->save();
    ASSERT_TRUE(fatalErrors.empty());
    // An empty log file: the next commit needs new room.
    {
        // This checkpoint copies the write-ahead log into the database and cuts the log to zero
        // length. Otherwise the next commit could reuse space the log already has and succeed on a
        // full disk. The block closes this connection before the disk is filled.
        auto db = store::SQLiteDatabase::open(container / "disk" / "CoreDataStore" / "Vormelian.sqlite", false);
        ASSERT_TRUE(db.ok());
        auto checkpoint = db.value()->prepare("PRAGMA wal_checkpoint(TRUNCATE)");
        ASSERT_TRUE(checkpoint.ok());
        ASSERT_EQ(checkpoint.value().step(), 100);  // a row
    }
    ASSERT_TRUE(disk->fill());
    for (int i = 0; i < 50; ++i) insertMessage("c2", true);
    bool ran = false;
    helper->whenSaved([&] { ran = true; });
    helper->save();
    ASSERT_FALSE(fatalErrors.empty());
    EXPECT_TRUE(helper->isOutOfSpace(*fatalErrors.back())) << fatalErrors.back()->code << " " << fatalErrors.back()->systemErrno;
    EXPECT_FALSE(ran);

    disk->makeRoom();
    rt.advanceBy(std::chrono::seconds(int(CoreDataHelper::kRetryInterval)));
    EXPECT_EQ(recoveries, 1);
    EXPECT_TRUE(ran);
    // The 50 rows that could not be written and the one saved at the start.
    EXPECT_EQ(storedCount("Message", container / "disk"), 51);
}

TEST_F(CoreDataHelperTest, AFolderThatCannotBeMadeIsAnnouncedOnEveryRequest) {
    // A plain file stands where a directory is needed, so the store folder cannot be created
    // beneath it.
    std::ofstream(container / "blocker") << "a file where the container should be";
    auto blocked = makeHelper(container / "blocker");
    EXPECT_EQ(blocked->managedObjectContext(), nullptr);
    EXPECT_EQ(blocked->managedObjectContext(), nullptr);
    // No coordinator is kept when the folder is missing, so each request starts again and posts
    // again. That differs from a damaged file, whose coordinator stays and is announced once.
    ASSERT_EQ(fatalErrors.size(), 2u);
    EXPECT_EQ(fatalErrors[0]->domain, "POSIX");
}

TEST_F(CoreDataHelperTest, SavingAContextWithoutChangesDoesNothing) {
    helper->saveContext(*helper->managedObjectContext());
    helper->deleteAllEntitiesOfType(std::nullopt);
    helper->deleteAllEntitiesOfType("NotAnEntity");
    rt.advanceBy(1s);
    EXPECT_TRUE(saves.empty());
    EXPECT_TRUE(fatalErrors.empty());
}

TEST_F(CoreDataHelperTest, BatchDeleteDropsLoadedObjectsAndSavesSoon) {
    std::vector<std::shared_ptr<store::ManagedObject>> messages;
    // Three messages in channel "a" and one in "b".
    for (int i = 0; i < 4; ++i) messages.push_back(insertMessage(i < 3 ? "a" : "b", false));
    helper->save();
    auto note = helper->managedObjectContext()->insertNewObject("Note");
    note->setValueForKey("rank", 1);
    helper->save();
    // Letting go of the last references unloads the other two, since the context does not keep
    // saved, unchanged objects alive. The batch delete must therefore work on rows in the file and
    // not just on loaded objects.
    messages.resize(2);  // two stay loaded, two are not

    helper->deleteAllEntitiesOfType("Message");
    EXPECT_TRUE(messages[0]->isDeleted());
    EXPECT_TRUE(messages[1]->isDeleted());
    // The rows are gone from the file before the clock moves; the save half a second later is for
    // what the main context still has to settle.
    EXPECT_EQ(storedCount("Message"), 0);
    rt.advanceBy(500ms);
    EXPECT_FALSE(helper->managedObjectContext()->hasChanges());
    EXPECT_EQ(storedCount("Note"), 1);
    EXPECT_TRUE(fatalErrors.empty());

    bool cleared = false;
    helper->setAllMessagesDeleter([&] { cleared = true; });
    // This model has neither call history nor contact extensions. Entities the model lacks are
    // passed over, so the call still works and reaches the deleter set above.
    helper->clearAllEntities();
    EXPECT_TRUE(cleared);
}

TEST_F(CoreDataHelperTest, BatchDeleteTakesTheMainContextsUnsavedNewObjectsToo) {
    insertMessage("a", false);
    helper->save();
    auto unsaved = insertMessage("b", true);
    auto note = helper->managedObjectContext()->insertNewObject("Note");
    note->setValueForKey("rank", 2);

    // The main context is saved before the rows are deleted, so the unsaved message reaches the
    // file first and is then deleted with the older one. Without that save it would escape the
    // delete and be written later.
    helper->deleteAllEntitiesOfType("Message");
    EXPECT_TRUE(unsaved->isDeleted());
    rt.advanceBy(500ms);
    EXPECT_FALSE(helper->managedObjectContext()->hasChanges());
    EXPECT_EQ(storedCount("Message"), 0);
    EXPECT_EQ(storedCount("Note"), 1);
    EXPECT_TRUE(fatalErrors.empty());
}

TEST_F(CoreDataHelperTest, ARowChangedByAnotherWriterIsMergedNotFatal) {
    auto message = insertMessage("a", true);
    helper->save();
    {
        auto coordinator = std::make_shared<store::PersistentStoreCoordinator>(helper->managedObjectModel());
        ASSERT_EQ(coordinator->addSQLiteStore(container / "CoreDataStore" / "Vormelian.sqlite"), std::nullopt);
        auto other = store::ManagedObjectContext::makeMainQueueContext(rt.runtime, coordinator);
        auto theirs = other->executeFetch(store::FetchRequest("Message")).value().front();
        // Commits through a different coordinator, as another process would, so the row changes
        // beneath the copy that `message` holds.
        theirs->setValueForKey("channelGuid", "moved");
        ASSERT_EQ(other->save(), std::nullopt);
    }
    // Touches a different property from the other writer's. The save meets the conflict, keeps
    // "moved" from the file and `unread` from memory, and tries again.
    message->setValueForKey("unread", false);
    helper->requestSave();
    rt.advanceBy(500ms);
    EXPECT_TRUE(fatalErrors.empty());
    EXPECT_EQ(message->valueForKey("channelGuid"), platform::Value("moved"));
    store::FetchRequest unreadMoved("Message");
    // Both conditions must hold on one row, which shows that neither writer's change overwrote the
    // other's in the file.
    unreadMoved.predicate = store::Predicate::equal("channelGuid", "moved") && store::Predicate::equal("unread", false);
    auto coordinator = std::make_shared<store::PersistentStoreCoordinator>(helper->managedObjectModel());
    ASSERT_EQ(coordinator->addSQLiteStore(container / "CoreDataStore" / "Vormelian.sqlite"), std::nullopt);
    EXPECT_EQ(store::ManagedObjectContext::makeMainQueueContext(rt.runtime, coordinator)->count(unreadMoved).value(), 1);
}

TEST_F(CoreDataHelperTest, BackgroundWorkReachesTheFileThroughTheMainContext) {
    // Set on the background queue and read on this thread, hence atomic. The block refers to
    // locals of this test, so the wait below must see it finish.
    std::atomic<bool> done{false};
    helper->performInBackground([&](store::ManagedObjectContext& background) {
        auto message = background.insertNewObject("Message");
        message->setValueForKey("channelGuid", "bg");
        message->setValueForKey("unread", true);
        helper->saveContext(background);
        done = true;
    });
    ASSERT_TRUE(platform::testing::runLoopUntil(rt.loop, [&] { return done.load(); }));
    rt.runUntilIdle();
    // The background save has reached the main context, whose count includes the new message,
    // while the file still has none. The main context needs a save of its own.
    EXPECT_EQ(totalUnreadCount(*helper->managedObjectContext()).value(), 1);
    EXPECT_EQ(storedCount("Message"), 0);
    // The row is in the file right after the post, with no advance of the clock: this save does
    // not wait for the throttle window.
    rt.center.post(CoreDataHelper::kDidEnterBackgroundNotification);  // leaving the foreground saves
    EXPECT_EQ(storedCount("Message"), 1);
}

TEST_F(CoreDataHelperTest, TheStoreIsClosedWhenTheHelperGoesEvenWithBackgroundWorkUnderWay) {
    // Real threads: each round, background work is still reading when the helper goes. The
    // store must be closed (its WAL file gone) by the time the helper's destruction returns, not
    // later on the background thread, where it would race whoever removes the folder next.
    const auto wal = container / "CoreDataStore" / "Vormelian.sqlite-wal";
    for (int round = 0; round < 20; ++round) {
        helper = makeHelper(container.path());
        insertMessage("c", true);
        helper->save();
        // A weak reference, so that the test can watch the coordinator without keeping the store
        // open itself.
        std::weak_ptr<store::PersistentStoreCoordinator> coordinator = helper->persistentStoreCoordinator();
        std::atomic<bool> started{false};
        std::atomic<bool> go{false};
        std::atomic<int> reads{0};
        // The block reports that it has started, then spins until `go`. Its 50 reads thus begin
        // just as the helper is being destroyed.
        helper->performInBackground([&](store::ManagedObjectContext& background) {
            started = true;
            while (!go) std::this_thread::yield();
            for (int i = 0; i < 50; ++i) {
                if (background.count(store::FetchRequest("Message")).ok()) ++reads;
            }
        });
        while (!started) std::this_thread::yield();
        go = true;
        helper.reset();
        const bool closed = coordinator.expired();
        EXPECT_TRUE(closed) << "round " << round;
        // Work already handed over runs to its end before the destructor returns, so none of the
        // reads may be missing or have failed.
        EXPECT_EQ(reads.load(), 50) << "round " << round;
        // SQLite removes the log file when the last connection to the database closes, so its
        // absence shows from outside that the store was closed.
        EXPECT_FALSE(std::filesystem::exists(wal)) << "round " << round;
        if (!closed) {
            // The block still uses this round's counters: let it end before they go.
            while (reads < 50) std::this_thread::yield();
            break;
        }
    }
}

TEST_F(CoreDataHelperTest, UnreadCountsAndChannelsOfTheStoredMessages) {
    insertMessage("a", true);
    insertMessage("a", true);
    insertMessage("a", false);
    insertMessage("b", false);
    insertMessage("", true);
    helper->managedObjectContext()->insertNewObject("Message")->setValueForKey("unread", true);  // no channel
    helper->save();
    auto& context = *helper->managedObjectContext();
    EXPECT_EQ(unreadCount(context, "a").value(), 2);
    EXPECT_EQ(unreadCount(context, "b").value(), 0);
    EXPECT_EQ(unreadCount(context, "never").value(), 0);
    // Four of the six rows are unread: two in "a", one with an empty channel and one without a
    // channel. The total is 3, so it is not a plain count of unread rows.
    EXPECT_EQ(totalUnreadCount(context).value(), 3);

    auto channels = distinctChannelGuids(context);
    ASSERT_TRUE(channels.ok() && channels.value().has_value());
    // A multiset keeps repeats, so a channel returned twice would fail the comparison. The six
    // rows give four distinct values, with the empty channel and the missing one kept apart.
    std::multiset<std::string> names;
    for (const auto& row : *channels.value()) {
        names.insert(row.at("channelGuid").isNull() ? "<none>" : *row.at("channelGuid").asText());
    }
    EXPECT_EQ(names, (std::multiset<std::string>{"", "<none>", "a", "b"}));

    // A model without messages answers none without fetching.
    CoreDataHelper other(rt.runtime, timers, container / "other",
                         std::vector{platform::testing::Note::entityDescription()});
    auto otherChannels = distinctChannelGuids(*other.managedObjectContext());
    ASSERT_TRUE(otherChannels.ok());
    // A success that holds no list tells "this model has no messages" apart from both a failed
    // fetch and an empty list of channels.
    EXPECT_FALSE(otherChannels.value().has_value());
}

}  // namespace
}  // namespace qv
