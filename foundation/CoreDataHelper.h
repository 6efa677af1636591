#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "foundation/NamedTimers.h"
#include "platform/NotificationCenter.h"
#include "platform/Runtime.h"
#include "platform/store/EntityDescription.h"
#include "platform/store/FetchRequest.h"
#include "platform/store/ManagedObjectContext.h"
#include "platform/store/ManagedObjectModel.h"
#include "platform/store/PersistentStoreCoordinator.h"
#include "platform/store/StoreError.h"

namespace qv {

// The app's main object store: the model "Messages", the one store file "Vormelian.sqlite" in
// the folder "CoreDataStore" of the app-group container (the notification extension reads the
// same file), a main-queue context for screens and stanza handlers, and a background child of
// it for work off the main thread. Each object is made on first request and kept. Every store
// failure is posted as "db.fatal.error" with the `StoreError` as object. A failure for want of
// room (a full disk) is no end: the helper tries again every `kRetryInterval` to open the store
// and save what the main context holds, and once that succeeds posts "db.recovered" (main queue)
// and runs the tasks that waited for the save. Both contexts merge a
// conflicting save by property (in-memory changes win) and try again, so a row changed under
// them is no failure. Destroying the helper lets the background work already given run out
// first, so the store is closed (on the destroying thread) when the helper is gone; a background
// block must therefore never wait for the main queue. Main queue, except `performInBackground` and `postDbFatalErrorNotificationWithError`
// (any thread) and `saveContext` of the background context (on its queue).
class CoreDataHelper {
public:
    static constexpr const char* kDbFatalErrorNotification = "db.fatal.error";
    // The domain of the store's own errors (`errorWithCode`).
    static constexpr const char* kErrorDomain = "com.vormelian.datastore";
    static constexpr int kGeneralFailureCode = 1000;
    static constexpr const char* kGeneralFailureDescription = "General coredata failure";
    static constexpr const char* kModelName = "Messages";
    static constexpr const char* kStoreFolder = "CoreDataStore";
    static constexpr const char* kStoreFile = "Vormelian.sqlite";
    static constexpr const char* kSaveThrottleName = "requestSaveContext";
    static constexpr double kSaveInterval = 0.5;
    static constexpr const char* kBackgroundQueueName = "store.background";
    static constexpr const char* kDidEnterBackgroundNotification = "UIApplicationDidEnterBackgroundNotification";
    // Posted on the main queue when a store that could not keep for want of room keeps again.
    static constexpr const char* kDbRecoveredNotification = "db.recovered";
    static constexpr double kRetryInterval = 5.0;
    // Less room than this on the store's disk counts as none: SQLite needs a few pages of room
    // for any write (its log, its shared memory), and a disk this full cannot keep a message.
    static constexpr std::uintmax_t kLowSpaceBytes = std::uintmax_t(1) << 20;

    // `container` is the app-group folder (none when the app has none); the model holds the
    // entities of every subsystem that keeps objects in the store.
    CoreDataHelper(platform::Runtime& runtime, NamedTimers& timers, std::optional<std::filesystem::path> container,
                   std::vector<std::shared_ptr<const platform::store::EntityDescription>> entities);
    ~CoreDataHelper();
    CoreDataHelper(const CoreDataHelper&) = delete;
    CoreDataHelper& operator=(const CoreDataHelper&) = delete;

    // The app's store, in the shared app-group container, with the entities given to
    // `setSharedEntities`.
    static CoreDataHelper& shared();
    // Names the entities of `shared()`'s model (the app does this at start-up). Only before its
    // first use; false, changing nothing, after.
    static bool setSharedEntities(std::vector<std::shared_ptr<const platform::store::EntityDescription>> entities);

    const std::shared_ptr<const platform::store::ManagedObjectModel>& managedObjectModel() const { return model_; }
    // Null while the store's folder cannot be made (each request tries again). Once made, the
    // coordinator stays, with no store when the file could not be opened: contexts on it then
    // fail their fetches and saves.
    std::shared_ptr<platform::store::PersistentStoreCoordinator> persistentStoreCoordinator();
    // Null when there is no coordinator.
    std::shared_ptr<platform::store::ManagedObjectContext> managedObjectContext();
    // Null when there is no main context.
    std::shared_ptr<platform::store::ManagedObjectContext> backgroundObjectContext();

    // Runs `block` later on the background context's queue with that context. The block's reads
    // share one read of the store file.
    void performInBackground(std::function<void(platform::store::ManagedObjectContext&)> block);
    // Lets the reads of the main queue share one read of the store file until this turn of the
    // main queue ends: a burst of look-ups (a batch of received messages) locks the file once.
    void holdReadsForThisTurn();

    // Saves the main context once, `kSaveInterval` after the first request of a window; later
    // requests within the window add nothing. Each helper has a window of its own, also when
    // several share their timers.
    void requestSave();
    // Saves the main context now. A save that leaves it with nothing unsaved runs the tasks of
    // `whenSaved`; a failed one is posted and keeps them waiting.
    void save();
    // Runs `task` (on the main queue) once everything the main context holds now is in the store
    // file: at once when it has nothing unsaved, else after the next `save` that succeeds. What
    // the app acknowledges to the service waits here for the commit that holds it.
    void whenSaved(std::function<void()> task);
    // Saves `context` when it has changes; a failure is posted.
    void saveContext(platform::store::ManagedObjectContext& context);

    // Deletes every object of the entity in the store; nothing for none or an entity the model
    // does not have.
    void deleteAllEntitiesOfType(const std::optional<std::string>& entityName);
    // Saves the main context, deletes the matching rows in the store, drops those the main
    // context holds, and asks for a save.
    void doBatchDeleteForFetchRequest(const platform::store::FetchRequest& request);
    // Deletes all messages (through the messaging subsystem's deleter, when it has set one), all
    // call history and all contact extensions.
    void clearAllEntities();
    void setAllMessagesDeleter(std::function<void()> deleter) { allMessagesDeleter_ = std::move(deleter); }

    // Expires as the helper starts to go. Work that may run after it (on timers or queues that
    // outlive it, or through an owner that references it) keeps this and checks it first.
    std::weak_ptr<const void> lifetime() const { return alive_; }

    // Whether a failure stands: from any failure posted until a later save (or, after a failure
    // to open, the store's opening) succeeds. Any thread.
    bool isFailing() const { return failing_.load(std::memory_order_acquire); }
    // The last failure while one stands, none otherwise: what a later observer learns of a
    // failure posted before it looked (the store may fail to open early in the launch). Any thread.
    std::optional<platform::store::StoreError> standingFailure() const;
    // Whether `error` says the disk is full (`isNoSpaceError`), or is a failure of the file layer
    // while the store's disk has less than `kLowSpaceBytes` of room. Any thread.
    bool isOutOfSpace(const platform::store::StoreError& error) const;
    // SQLite's "full" (13), or the system's "no space" or "quota exceeded" beneath a failure.
    static bool isNoSpaceError(const platform::store::StoreError& error);
    // The room left on the store's disk, none when it cannot be told. Any thread.
    std::optional<std::uintmax_t> freeSpace() const;

    static platform::store::StoreError errorWithCode(int code, std::optional<std::string> description);
    // Posts "db.fatal.error" with `error`, or with a general failure (code 1000) when none.
    void postDbFatalErrorNotificationWithError(std::optional<platform::store::StoreError> error);

private:
    // Opens the store in `folder` on `coordinator` without reporting a failure; true once open.
    static bool openStore(platform::store::PersistentStoreCoordinator& coordinator, const std::filesystem::path& folder,
                          std::optional<platform::store::StoreError>& failure);
    // Main queue. Tries again `kRetryInterval` from now unless a try is already waiting.
    void scheduleRecovery();
    void tryToRecover();
    void runTasksWaitingForSave();

    platform::Runtime& runtime_;
    NamedTimers& timers_;
    // This helper's own slot in `timers_` for its delayed save: `kSaveThrottleName` and a number
    // no other helper of the process has, so that two stores never take each other's window.
    const std::string saveThrottleName_;
    std::optional<std::filesystem::path> container_;
    std::shared_ptr<const platform::store::ManagedObjectModel> model_;
    std::function<void()> allMessagesDeleter_;
    std::shared_ptr<const bool> alive_ = std::make_shared<const bool>(true);
    // Tasks of `whenSaved` waiting for a save (main queue only).
    std::vector<std::function<void()>> waitingForSave_;
    std::atomic<bool> failing_{false};
    mutable std::mutex failureMutex_;
    std::optional<platform::store::StoreError> lastFailure_;  // guarded by `failureMutex_`
    platform::TimerHandle recoveryTimer_;  // main queue
    platform::ObserverToken backgroundObserver_;
    // The hold of this turn's reads, kept alive by a task at the end of the main queue.
    std::weak_ptr<platform::store::PersistentStoreCoordinator::ReadHold> turnReads_;

    // The lazily made objects may be asked for from the background queue too.
    std::mutex mutex_;
    std::shared_ptr<platform::store::PersistentStoreCoordinator> coordinator_;
    std::shared_ptr<platform::store::ManagedObjectContext> mainContext_;
    // Set once the main context is made, which then stays as it is: each message's look-up asks
    // for it, and takes it without the lock.
    std::atomic<bool> mainContextMade_{false};
    std::shared_ptr<platform::store::ManagedObjectContext> backgroundContext_;
};

}  // namespace qv
