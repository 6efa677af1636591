#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/Queue.h"
#include "platform/Runtime.h"
#include "platform/SerialQueue.h"
#include "platform/store/FetchRequest.h"
#include "platform/store/InsertedObjectIndex.h"
#include "platform/store/ManagedObject.h"
#include "platform/store/PersistentStoreCoordinator.h"
#include "platform/store/StoreError.h"

namespace qv::platform::store {

enum class ConcurrencyType { MainQueue, PrivateQueue };

// What a save does with an object whose row was changed in the store since the object was
// read. `Error` fails the save (`StoreError::kMergeConflict`). `MergeByPropertyObjectTrump`
// keeps the object's own changes, takes the store's values for everything else and saves
// again; a row that is gone from the store (a batch delete) stays gone and the object counts as
// deleted.
enum class MergePolicy { Error, MergeByPropertyObjectTrump };

// One batch of changes of a context's objects, announced once per turn of the context's queue
// and before each save.
struct ObjectChanges {
    std::vector<std::shared_ptr<ManagedObject>> inserted;
    std::vector<std::shared_ptr<ManagedObject>> updated;
    std::vector<std::shared_ptr<ManagedObject>> deleted;
    bool empty() const { return inserted.empty() && updated.empty() && deleted.empty(); }
};

class SortOrder;

class ChangeObserverRegistration;
using ChangeObserverToken = std::shared_ptr<ChangeObserverRegistration>;

// A scratch pad of stored objects, confined to one queue: the main queue, or a serial queue of
// its own. Every operation must be called on that queue (`perform` gets there); a call from
// another thread stops the program. A context over the coordinator saves into the store; a
// child context (whose parent is another context) saves into its parent, whose next save writes
// the changes to the store. Fetches and counts see the store and every unsaved change of the
// context and its ancestors; dictionary fetches and batch deletes see the store only.
// Objects are unique per context (one object per row) and held weakly unless they have
// unsaved changes. Each batch of changes is told to the change observers and posted as
// `kObjectsDidChangeNotification` (object: the context; user info: the entity names under
// "inserted", "updated" and "deleted"); each save that wrote something posts
// `kDidSaveNotification` with the same user info.
class ManagedObjectContext : public std::enable_shared_from_this<ManagedObjectContext> {
public:
    static constexpr const char* kObjectsDidChangeNotification = "store.context.objects.did.change";
    static constexpr const char* kDidSaveNotification = "store.context.did.save";

    // A context on the main queue over `coordinator`.
    static std::shared_ptr<ManagedObjectContext> makeMainQueueContext(Runtime& runtime,
                                                                      std::shared_ptr<PersistentStoreCoordinator> coordinator);
    // A child of `parent` on a serial queue of its own named `queueName`. Made on the parent's
    // queue (from then on the parent shares its unsaved state with the child under its lock).
    static std::shared_ptr<ManagedObjectContext> makePrivateQueueContext(std::shared_ptr<ManagedObjectContext> parent,
                                                                         std::string queueName);

    struct ConstructionKey {
        explicit ConstructionKey() = default;
    };
    ManagedObjectContext(ConstructionKey, Runtime& runtime, ConcurrencyType type,
                         std::shared_ptr<PersistentStoreCoordinator> coordinator,
                         std::shared_ptr<ManagedObjectContext> parent, std::string queueName);
    ~ManagedObjectContext();
    ManagedObjectContext(const ManagedObjectContext&) = delete;
    ManagedObjectContext& operator=(const ManagedObjectContext&) = delete;

    ConcurrencyType concurrencyType() const { return type_; }
    Queue& queue() const { return *queue_; }
    const std::shared_ptr<ManagedObjectContext>& parentContext() const { return parent_; }
    const std::shared_ptr<PersistentStoreCoordinator>& persistentStoreCoordinator() const { return coordinator_; }
    const ManagedObjectModel& model() const { return *coordinator_->model(); }
    MergePolicy mergePolicy() const { return mergePolicy_; }
    void setMergePolicy(MergePolicy policy) { mergePolicy_ = policy; }

    // Runs `task` on the context's queue, later. Dropped when the context is gone by then.
    void perform(std::function<void()> task);
    // Runs `task` on the context's queue and waits for it. Never from a queue the context's
    // queue is itself waiting for.
    void performAndWait(const std::function<void()>& task);

    // A new object of the entity, with its defaults; null for an entity the model lacks.
    std::shared_ptr<ManagedObject> insertNewObject(std::string_view entityName);
    template <typename T>
    std::shared_ptr<T> insertNewObject() {
        if (model().entity(T::entityDescription()->name()) != T::entityDescription()) return nullptr;
        return std::static_pointer_cast<T>(insertNewObject(T::entityDescription()->name()));
    }
    // The same, given its first values by `fill` before it becomes the context's: reads, children
    // and the change batch find it whole, and its sets in `fill` (where it has no context yet)
    // only store their values, which makes a new object much cheaper to fill.
    std::shared_ptr<ManagedObject> insertNewObject(std::string_view entityName,
                                                   const std::function<void(ManagedObject&)>& fill);
    template <typename T, typename Fill>
    std::shared_ptr<T> insertNewObject(Fill&& fill) {
        if (model().entity(T::entityDescription()->name()) != T::entityDescription()) return nullptr;
        return std::static_pointer_cast<T>(insertNewObject(
            T::entityDescription()->name(), [&fill](ManagedObject& object) { fill(static_cast<T&>(object)); }));
    }
    // Marks the object deleted; an object inserted since the last save is simply dropped.
    void deleteObject(const std::shared_ptr<ManagedObject>& object);
    // The object this context holds for `id`, without reading the store; null when none.
    std::shared_ptr<ManagedObject> registeredObject(ObjectID id) const;

    StoreResult<std::vector<std::shared_ptr<ManagedObject>>> executeFetch(const FetchRequest& request);
    template <typename T>
    StoreResult<std::vector<std::shared_ptr<T>>> fetch(const FetchRequest& request) {
        if (request.entityName != T::entityDescription()->name() ||
            model().entity(request.entityName) != T::entityDescription()) {
            return StoreError::store(StoreError::kInvalidRequest, "not an entity of this class");
        }
        auto objects = executeFetch(request);
        if (!objects) return objects.error();
        std::vector<std::shared_ptr<T>> typed;
        typed.reserve(objects.value().size());
        for (auto& object : objects.value()) typed.push_back(std::static_pointer_cast<T>(std::move(object)));
        return typed;
    }
    StoreResult<int64_t> count(const FetchRequest& request);
    // Rows as maps of `propertiesToFetch` (distinct when asked); missing values are null.
    StoreResult<std::vector<Value::Map>> fetchDictionaries(const FetchRequest& request);
    // Deletes the matching rows in the store, without loading them, and gives their ids. The
    // context's objects are not told (see `registeredObject`).
    StoreResult<std::vector<ObjectID>> executeBatchDelete(const FetchRequest& request);

    bool hasChanges();
    // Announces the changes made since the last batch, now.
    void processPendingChanges();
    // Writes the changes (into the store, or into the parent). Nothing to save is no error.
    // Fails on a value that does not fit its attribute (`kValueOfWrongType`, out-of-range
    // numbers, a missing mandatory value), on a store error, and on a conflict the merge policy
    // does not settle; the changes then stay unsaved.
    std::optional<StoreError> save();

    using ChangeObserver = std::function<void(const ObjectChanges&)>;
    [[nodiscard]] ChangeObserverToken addChangeObserver(ChangeObserver observer);

private:
    friend class ManagedObject;

    struct PushedChange;
    struct OverlayEntry;
    // A request's entity and its condition, checked.
    struct Target {
        std::shared_ptr<const EntityDescription> entity;
        std::optional<CompiledPredicate> predicate;
    };
    // By primary key, one entry per key (see `settle`).
    using Overlay = std::vector<OverlayEntry>;

    void confine(const char* operation) const;
    StoreResult<Target> resolve(const FetchRequest& request);
    std::unique_lock<std::mutex> lockForChildren();
    void setObjectValue(ManagedObject& object, std::size_t attribute, Value value);
    void notePending(ManagedObject& object, uint8_t flag);
    void scheduleProcessing();
    void announcePending();
    void drainIncoming();
    void applyIncoming(PushedChange& change, std::vector<std::pair<std::shared_ptr<ManagedObject>, uint8_t>>& touched);
    void markDeleted(ManagedObject& object);
    void detach(ManagedObject& object);
    std::shared_ptr<ManagedObject> adopt(const std::shared_ptr<const EntityDescription>& entity, int64_t key,
                                         int64_t version, std::vector<Value> values);
    // The object of a stored row read by its key alone (`Query::keysOnly`): the one held when it
    // has changes; else the row is read in full and made an object as a full read makes it. Null
    // when the row has gone meanwhile.
    StoreResult<std::shared_ptr<ManagedObject>> materializeKeyed(const std::shared_ptr<const EntityDescription>& entity,
                                                                 const PersistentStoreCoordinator::Row& row);
    std::shared_ptr<ManagedObject> materialize(const std::shared_ptr<const EntityDescription>& entity,
                                               PersistentStoreCoordinator::Row row);
    // An unsaved object as a read's overlay sees it (without its values).
    static OverlayEntry overlayEntry(const ManagedObject& object, bool mayBeStored, const CompiledPredicate* predicate,
                                     std::size_t rank);
    // A read's window: of the rows it merges, it shows only the first `size` in `order`.
    struct Window {
        const SortOrder* order = nullptr;
        std::size_t size = 0;
    };
    // The unsaved rows a read of `entity` with `predicate` merges (rows that are not stored and
    // do not match are left out). With `trustInserts`, the root's inserts count as not stored
    // unless one of its saves is under way; `rootSaves` gets the root's count of saves begun,
    // which `rootSavedSince` checks once the store was read. With `withValues`, an entry from an
    // ancestor that matches carries a copy of its values (a count needs none); with a `window`
    // too, only the parent's rows that can fall in it do (the others only hide their stored rows).
    Overlay collectOverlay(const EntityDescription& entity, const CompiledPredicate* predicate, bool trustInserts,
                           bool withValues, uint64_t& rootSaves, const Window* window = nullptr);
    void exportOverlay(const EntityDescription& entity, const CompiledPredicate* predicate, Overlay& overlay,
                       bool trustInserts, bool withValues, uint64_t& rootSaves, const Window* window);
    static void settle(Overlay& overlay);
    // Whether a settled overlay has an entry for `key`.
    static bool hides(const Overlay& overlay, int64_t key);
    // Calls `take(object, mayBeStored)` for each unsaved object of `entity` a read with
    // `predicate` merges: every one the store may hold and, when `insertsUnstored` (only ever for
    // a context over the store), each of the inserts, which the store does not hold, that matches.
    // `expect(n)` first hears how many inserts the index names, when it names them.
    struct UnsavedCount {
        std::size_t all = 0;
        std::size_t inserts = 0;
    };
    // Under the children's lock: `object` joins the unsaved objects (as an insert when `inserted`).
    void holdUnsaved(std::shared_ptr<ManagedObject> object, bool inserted);
    // How many unsaved objects of `entity` this context holds (under the lock, off its own queue).
    UnsavedCount unsavedOf(const EntityDescription& entity) const;
    template <typename Take, typename Expect>
    void forEachUnsaved(const EntityDescription& entity, const CompiledPredicate* predicate, bool insertsUnstored,
                        Take take, Expect expect);
    bool rootSavedSince(uint64_t rootSaves) const;
    std::optional<StoreError> validate() const;
    std::optional<StoreError> saveToStore();
    std::optional<StoreError> saveToParent();
    void finishSave();
    void announce(const char* name, const ObjectChanges& changes);
    void sweepRegistry();

    Runtime& runtime_;
    ConcurrencyType type_;
    std::shared_ptr<PersistentStoreCoordinator> coordinator_;
    std::shared_ptr<ManagedObjectContext> parent_;
    MergePolicy mergePolicy_ = MergePolicy::Error;
    Queue* queue_ = nullptr;

    // Children read this context's unsaved objects and the changes they pushed from their own
    // threads: every write of those (and of the objects' values) happens under `mutex_` once
    // the context has a child. The context's own thread reads them without it.
    std::atomic<bool> hasChildren_{false};
    std::mutex mutex_;
    std::vector<std::shared_ptr<ManagedObject>> unsaved_;
    // How many of them, and of their inserts, are of each entity: a read passes over the unsaved
    // objects of other entities without looking at each (a context may hold thousands of new
    // rows of one entity while it reads another).
    std::unordered_map<const EntityDescription*, UnsavedCount> unsavedOf_;
    // A context over the store keeps its inserts among them by the values reads look for (a
    // child's reads never leave one of its unsaved objects out, so it keeps none).
    InsertedObjectIndex inserted_;
    std::vector<PushedChange> incoming_;
    std::atomic<bool> hasIncoming_{false};
    // This context's saves into the store, begun and finished: a child that reads while none is
    // under way, and none begins before its read of the store ends, knows the inserts it saw
    // unsaved here are not in the store.
    std::atomic<uint64_t> storeSavesBegun_{0};
    std::atomic<uint64_t> storeSavesFinished_{0};

    // Conditions compiled by this context's reads, by shape.
    CompiledPredicateCache predicates_;
    std::unordered_map<ObjectID, std::weak_ptr<ManagedObject>, ObjectIDHash> registry_;
    std::size_t sweepAt_ = 64;
    std::vector<std::shared_ptr<ManagedObject>> pending_;
    bool processingScheduled_ = false;
    std::vector<std::weak_ptr<ChangeObserverRegistration>> observers_;

    // Last, so that it goes first: its thread finishes before the rest is torn down.
    std::unique_ptr<SerialQueue> ownQueue_;
};

class ChangeObserverRegistration {
public:
    explicit ChangeObserverRegistration(ManagedObjectContext::ChangeObserver observer) : observer_(std::move(observer)) {}
    void deliver(const ObjectChanges& changes) const { observer_(changes); }

private:
    ManagedObjectContext::ChangeObserver observer_;
};

}  // namespace qv::platform::store
