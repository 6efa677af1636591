#include "foundation/CoreDataHelper.h"

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <string>
#include <system_error>

#include "foundation/AppGroupContainer.h"

namespace qv {

namespace store = platform::store;

namespace {

std::mutex& sharedMutex() {
    static std::mutex mutex;
    return mutex;
}

// Guarded by `sharedMutex()`.
std::vector<std::shared_ptr<const store::EntityDescription>>& sharedEntities() {
    static std::vector<std::shared_ptr<const store::EntityDescription>> entities;
    return entities;
}
bool& sharedCreated() {
    static bool created = false;
    return created;
}

// SQLite's primary result codes the store's failures are read by.
constexpr int kSQLiteIOError = 10;
constexpr int kSQLiteFull = 13;
constexpr int kSQLiteCannotOpen = 14;

// Never reused within the process, unlike an address: a helper made where another stood does not
// inherit its pending save window.
std::string nextSaveThrottleName() {
    static std::atomic<uint64_t> made{0};
    return std::string(CoreDataHelper::kSaveThrottleName) + "#" + std::to_string(++made);
}

}  // namespace

CoreDataHelper::CoreDataHelper(platform::Runtime& runtime, NamedTimers& timers,
                               std::optional<std::filesystem::path> container,
                               std::vector<std::shared_ptr<const store::EntityDescription>> entities)
    : runtime_(runtime), timers_(timers), saveThrottleName_(nextSaveThrottleName()), container_(std::move(container)),
      model_(std::make_shared<const store::ManagedObjectModel>(kModelName, std::move(entities))) {
    // Whatever is unsaved when the app leaves the foreground is saved at once.
    backgroundObserver_ = runtime_.notificationCenter.addObserver(
        kDidEnterBackgroundNotification, nullptr, [this](const platform::Notification&) { save(); });
}

CoreDataHelper::~CoreDataHelper() {
    alive_.reset();
    // Background work under way holds the background context, and through it the store. Let it
    // end here: were the last hold of the context dropped on its own queue, the store would be
    // closed on that thread after the helper is gone, writing (its WAL file) into a folder the
    // owner may already be removing.
    std::shared_ptr<store::ManagedObjectContext> background;
    {
        std::lock_guard lock(mutex_);
        background = std::move(backgroundContext_);
    }
    if (background && !background->queue().isCurrent()) background->performAndWait([] {});
}

CoreDataHelper& CoreDataHelper::shared() {
    static CoreDataHelper helper(platform::Runtime::shared(), NamedTimers::shared(),
                                 AppGroupContainer::shared().containerURL(), [] {
                                     std::lock_guard lock(sharedMutex());
                                     sharedCreated() = true;
                                     return sharedEntities();
                                 }());
    return helper;
}

bool CoreDataHelper::setSharedEntities(std::vector<std::shared_ptr<const store::EntityDescription>> entities) {
    std::lock_guard lock(sharedMutex());
    if (sharedCreated()) return false;
    sharedEntities() = std::move(entities);
    return true;
}

std::shared_ptr<store::PersistentStoreCoordinator> CoreDataHelper::persistentStoreCoordinator() {
    std::unique_lock lock(mutex_);
    if (coordinator_) return coordinator_;
    if (!container_) {
        lock.unlock();
        postDbFatalErrorNotificationWithError(store::StoreError::store(store::StoreError::kNoStore, "no app-group container"));
        return nullptr;
    }
    const auto folder = *container_ / kStoreFolder;
    std::error_code error;
    if (!std::filesystem::exists(folder, error)) {
        std::filesystem::create_directories(folder, error);
        if (!error) std::filesystem::permissions(folder, std::filesystem::perms::owner_all, error);
        if (error) {
            lock.unlock();
            postDbFatalErrorNotificationWithError(store::StoreError{"POSIX", error.value(), error.message(), error.value()});
            return nullptr;
        }
    }
    coordinator_ = std::make_shared<store::PersistentStoreCoordinator>(model_);
    std::optional<store::StoreError> failure;
    if (openStore(*coordinator_, folder, failure)) return coordinator_;
    // The coordinator stays without a store: later requests get it, and fail on it.
    lock.unlock();
    postDbFatalErrorNotificationWithError(std::move(failure));
    return nullptr;
}

bool CoreDataHelper::openStore(store::PersistentStoreCoordinator& coordinator, const std::filesystem::path& folder,
                               std::optional<store::StoreError>& failure) {
    failure = coordinator.addSQLiteStore(folder / kStoreFile);
    return !failure;
}

std::shared_ptr<store::ManagedObjectContext> CoreDataHelper::managedObjectContext() {
    if (mainContextMade_.load(std::memory_order_acquire)) return mainContext_;
    auto coordinator = persistentStoreCoordinator();
    if (!coordinator) return nullptr;
    std::lock_guard lock(mutex_);
    if (!mainContext_) {
        mainContext_ = store::ManagedObjectContext::makeMainQueueContext(runtime_, std::move(coordinator));
        mainContext_->setMergePolicy(store::MergePolicy::MergeByPropertyObjectTrump);
        mainContextMade_.store(true, std::memory_order_release);
    }
    return mainContext_;
}

std::shared_ptr<store::ManagedObjectContext> CoreDataHelper::backgroundObjectContext() {
    {
        std::lock_guard lock(mutex_);
        if (backgroundContext_) return backgroundContext_;
    }
    auto main = managedObjectContext();
    if (!main) return nullptr;
    std::lock_guard lock(mutex_);
    if (!backgroundContext_) {
        backgroundContext_ = store::ManagedObjectContext::makePrivateQueueContext(std::move(main), kBackgroundQueueName);
        backgroundContext_->setMergePolicy(store::MergePolicy::MergeByPropertyObjectTrump);
    }
    return backgroundContext_;
}

void CoreDataHelper::performInBackground(std::function<void(store::ManagedObjectContext&)> block) {
    auto context = backgroundObjectContext();
    if (!context) return;
    context->perform([weak = std::weak_ptr(context), block = std::move(block)] {
        auto held = weak.lock();
        if (!held) return;
        const store::PersistentStoreCoordinator::ReadHold reads(held->persistentStoreCoordinator());
        block(*held);
    });
}

void CoreDataHelper::holdReadsForThisTurn() {
    if (!turnReads_.expired()) return;
    auto coordinator = persistentStoreCoordinator();
    if (!coordinator) return;
    auto hold = std::make_shared<store::PersistentStoreCoordinator::ReadHold>(coordinator);
    turnReads_ = hold;
    // Released when the task goes, run or dropped.
    runtime_.mainQueue.async([hold] {});
}

void CoreDataHelper::requestSave() {
    // Asked for with every stored message: within a window there is nothing to add, not even
    // the save's block to make.
    if (timers_.isThrottling(saveThrottleName_)) return;
    // The timers may outlive this helper (an app's own store, on the app's timers): a save that
    // comes after it is gone does nothing (even when another helper now stands where it stood).
    timers_.throttle(saveThrottleName_, kSaveInterval, [this, alive = lifetime()] {
        if (!alive.expired()) save();
    });
}

void CoreDataHelper::save() {
    auto context = managedObjectContext();
    if (!context) return;
    // Every successful save of the main context writes all it held, so it covers every waiting task.
    if (context->hasChanges()) {
        if (auto error = context->save()) return postDbFatalErrorNotificationWithError(std::move(error));
        // A save that went through while a retry for room waited: the store keeps again.
        if (recoveryTimer_.isActive()) return tryToRecover();
    }
    runTasksWaitingForSave();
}

void CoreDataHelper::runTasksWaitingForSave() {
    if (waitingForSave_.empty()) return;
    // Tasks may ask for more (a save, another wait): they run from a list of their own.
    auto tasks = std::move(waitingForSave_);
    waitingForSave_.clear();
    for (auto& task : tasks) task();
}

void CoreDataHelper::scheduleRecovery() {
    if (recoveryTimer_.isActive()) return;
    recoveryTimer_ = runtime_.clock.schedule(platform::seconds(kRetryInterval), [this, alive = lifetime()] {
        if (!alive.expired()) tryToRecover();
    });
}

void CoreDataHelper::tryToRecover() {
    recoveryTimer_.cancel();
    if (!container_) return;
    const auto folder = *container_ / kStoreFolder;
    std::shared_ptr<store::PersistentStoreCoordinator> coordinator;
    {
        std::lock_guard lock(mutex_);
        if (!coordinator_) {
            // The folder could not be made: make it now, quietly (its failure was told).
            std::error_code error;
            std::filesystem::create_directories(folder, error);
            if (!error) std::filesystem::permissions(folder, std::filesystem::perms::owner_all, error);
            if (!error) coordinator_ = std::make_shared<store::PersistentStoreCoordinator>(model_);
        }
        coordinator = coordinator_;
    }
    std::optional<store::StoreError> failure;
    if (!coordinator || (!coordinator->hasStore() && !openStore(*coordinator, folder, failure))) return scheduleRecovery();
    // What the main context kept while the disk was full goes into the file now.
    auto context = managedObjectContext();
    if (!context) return scheduleRecovery();
    if (context->hasChanges() && context->save()) return scheduleRecovery();
    {
        std::lock_guard lock(failureMutex_);
        lastFailure_.reset();
        failing_.store(false, std::memory_order_release);
    }
    runtime_.notificationCenter.post(kDbRecoveredNotification);
    runTasksWaitingForSave();
}

void CoreDataHelper::whenSaved(std::function<void()> task) {
    auto context = managedObjectContext();
    if (!context) return;  // nothing can be stored, so nothing is acknowledged
    if (!context->hasChanges()) return task();
    waitingForSave_.push_back(std::move(task));
}

void CoreDataHelper::saveContext(store::ManagedObjectContext& context) {
    if (!context.hasChanges()) return;
    if (auto error = context.save()) postDbFatalErrorNotificationWithError(std::move(error));
}

void CoreDataHelper::deleteAllEntitiesOfType(const std::optional<std::string>& entityName) {
    if (!entityName || !model_->entity(*entityName)) return;
    doBatchDeleteForFetchRequest(store::FetchRequest(*entityName));
}

void CoreDataHelper::doBatchDeleteForFetchRequest(const store::FetchRequest& request) {
    auto context = managedObjectContext();
    if (!context) return;
    // The batch delete works on the file: what the main context holds unsaved goes there first,
    // or its new objects would outlive the delete and be written by the next save.
    save();
    auto deleted = context->executeBatchDelete(request);
    if (!deleted) {
        postDbFatalErrorNotificationWithError(deleted.error());
        return;
    }
    // The context forgets the objects it holds for the rows that are gone.
    for (const auto& id : deleted.value()) {
        if (auto object = context->registeredObject(id)) context->deleteObject(object);
    }
    requestSave();
}

void CoreDataHelper::clearAllEntities() {
    if (allMessagesDeleter_) allMessagesDeleter_();
    deleteAllEntitiesOfType("HistoryEventCall");
    deleteAllEntitiesOfType("ContactExtension");
}

std::optional<store::StoreError> CoreDataHelper::standingFailure() const {
    std::lock_guard lock(failureMutex_);
    return lastFailure_;
}

bool CoreDataHelper::isNoSpaceError(const store::StoreError& error) {
    if (error.systemErrno == ENOSPC || error.systemErrno == EDQUOT) return true;
    return error.domain == store::StoreError::kSQLiteDomain && error.code == kSQLiteFull;
}

bool CoreDataHelper::isOutOfSpace(const store::StoreError& error) const {
    if (isNoSpaceError(error)) return true;
    // A failure of the file layer: an I/O error, a file that cannot be opened or made.
    const bool fileLayer = error.domain == "POSIX" ||
                           (error.domain == store::StoreError::kSQLiteDomain && (error.code == kSQLiteIOError || error.code == kSQLiteCannotOpen));
    if (!fileLayer) return false;
    const auto room = freeSpace();
    return room && *room < kLowSpaceBytes;
}

std::optional<std::uintmax_t> CoreDataHelper::freeSpace() const {
    if (!container_) return std::nullopt;
    std::error_code error;
    // The store's folder, or the container while the folder is not made.
    auto info = std::filesystem::space(*container_ / kStoreFolder, error);
    if (error) info = std::filesystem::space(*container_, error);
    if (error) return std::nullopt;
    return info.available;
}

store::StoreError CoreDataHelper::errorWithCode(int code, std::optional<std::string> description) {
    return store::StoreError{kErrorDomain, code, description.value_or(std::string())};
}

void CoreDataHelper::postDbFatalErrorNotificationWithError(std::optional<store::StoreError> error) {
    auto object = std::make_shared<store::StoreError>(
        error ? std::move(*error) : errorWithCode(kGeneralFailureCode, kGeneralFailureDescription));
    {
        std::lock_guard lock(failureMutex_);
        lastFailure_ = *object;
        failing_.store(true, std::memory_order_release);
    }
    // Room may come back: the store is tried again (from the main queue, where its timer lives).
    if (isOutOfSpace(*object)) {
        runtime_.mainQueue.async([this, alive = lifetime()] {
            if (!alive.expired()) scheduleRecovery();
        });
    }
    runtime_.notificationCenter.post(kDbFatalErrorNotification, std::move(object));
}

}  // namespace qv
