#include "platform/store/ManagedObjectContext.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <set>

#include "platform/store/SortOrder.h"

namespace qv::platform::store {

// A change a child saved into this context, waiting to be applied on this context's queue.
struct ManagedObjectContext::PushedChange {
    enum class Kind { Insert, Update, Delete };
    Kind kind = Kind::Update;
    std::shared_ptr<const EntityDescription> entity;
    int64_t key = 0;
    int64_t version = 0;
    std::vector<Value> values;
    uint64_t changed = 0;
};

// An unsaved state of one row as a read must see it: this context's own object, or an
// ancestor's state of it.
struct ManagedObjectContext::OverlayEntry {
    int64_t key = 0;
    // Entries of one key: the one added last (the nearest context's) stands.
    std::size_t rank = 0;
    bool deleted = false;
    // The store may hold the row (then its stored values are checked too when counting).
    bool mayBeStored = true;
    // Not deleted, its unsaved values match the read's condition, and it may fall in the read's
    // window.
    bool matches = false;
    int64_t version = 0;
    // An ancestor's values, when the entry matches and the read wants them.
    std::vector<Value> values;
    std::shared_ptr<ManagedObject> own;
};

namespace {

// Saves that meet a conflict settle it and try again this many times.
constexpr int kMaxSaveAttempts = 4;
// A child's reads that met a save of the root try again this many times in all.
constexpr int kMaxReadAttempts = 3;

StoreError invalid(std::string why) { return StoreError::store(StoreError::kInvalidRequest, std::move(why)); }

std::optional<StoreError> checkRange(const AttributeDescription& attribute, int64_t value) {
    int64_t low = std::numeric_limits<int64_t>::min();
    int64_t high = std::numeric_limits<int64_t>::max();
    if (attribute.type == AttributeType::Integer16) {
        low = std::numeric_limits<int16_t>::min();
        high = std::numeric_limits<int16_t>::max();
    } else if (attribute.type == AttributeType::Integer32) {
        low = std::numeric_limits<int32_t>::min();
        high = std::numeric_limits<int32_t>::max();
    }
    if (value > high) return StoreError::store(StoreError::kNumberTooLarge, attribute.name + " is too large");
    if (value < low) return StoreError::store(StoreError::kNumberTooSmall, attribute.name + " is too small");
    return std::nullopt;
}

Value entityNames(const std::vector<std::shared_ptr<ManagedObject>>& objects) {
    std::set<std::string> names;
    const EntityDescription* last = nullptr;
    for (const auto& object : objects) {
        // Objects come in runs of one entity (a burst of messages): a run adds its name once.
        if (&object->entity() == last) continue;
        last = &object->entity();
        names.insert(last->name());
    }
    Value::Array array;
    for (const auto& name : names) array.emplace_back(name);
    return Value(std::move(array));
}

}  // namespace

std::shared_ptr<ManagedObjectContext> ManagedObjectContext::makeMainQueueContext(
    Runtime& runtime, std::shared_ptr<PersistentStoreCoordinator> coordinator) {
    return std::make_shared<ManagedObjectContext>(ConstructionKey{}, runtime, ConcurrencyType::MainQueue,
                                                  std::move(coordinator), nullptr, std::string());
}

std::shared_ptr<ManagedObjectContext> ManagedObjectContext::makePrivateQueueContext(
    std::shared_ptr<ManagedObjectContext> parent, std::string queueName) {
    auto& runtime = parent->runtime_;
    auto coordinator = parent->coordinator_;
    parent->hasChildren_ = true;
    return std::make_shared<ManagedObjectContext>(ConstructionKey{}, runtime, ConcurrencyType::PrivateQueue,
                                                  std::move(coordinator), std::move(parent), std::move(queueName));
}

ManagedObjectContext::ManagedObjectContext(ConstructionKey, Runtime& runtime, ConcurrencyType type,
                                           std::shared_ptr<PersistentStoreCoordinator> coordinator,
                                           std::shared_ptr<ManagedObjectContext> parent, std::string queueName)
    : runtime_(runtime), type_(type), coordinator_(std::move(coordinator)), parent_(std::move(parent)) {
    if (type_ == ConcurrencyType::MainQueue) {
        queue_ = &runtime_.mainQueue;
    } else {
        ownQueue_ = std::make_unique<SerialQueue>(std::move(queueName));
        queue_ = ownQueue_.get();
    }
}

ManagedObjectContext::~ManagedObjectContext() {
    // Let the queue's remaining tasks (which find the context gone) run out first.
    ownQueue_.reset();
    for (auto& [id, weak] : registry_) {
        if (auto object = weak.lock()) object->context_ = nullptr;
    }
}

void ManagedObjectContext::confine(const char* operation) const {
    if (queue_->isCurrent()) return;
    std::fprintf(stderr, "store: %s called off the context's queue\n", operation);
    std::abort();
}

std::unique_lock<std::mutex> ManagedObjectContext::lockForChildren() {
    if (hasChildren_.load(std::memory_order_acquire)) return std::unique_lock(mutex_);
    return {};
}

void ManagedObjectContext::perform(std::function<void()> task) {
    queue_->async([weak = weak_from_this(), task = std::move(task)] {
        if (auto self = weak.lock()) task();
    });
}

void ManagedObjectContext::performAndWait(const std::function<void()>& task) { queue_->sync(task); }

ChangeObserverToken ManagedObjectContext::addChangeObserver(ChangeObserver observer) {
    auto token = std::make_shared<ChangeObserverRegistration>(std::move(observer));
    std::erase_if(observers_, [](const auto& weak) { return weak.expired(); });
    observers_.push_back(token);
    return token;
}

// ---- Objects ----

std::shared_ptr<ManagedObject> ManagedObjectContext::insertNewObject(std::string_view entityName) {
    return insertNewObject(entityName, nullptr);
}

std::shared_ptr<ManagedObject> ManagedObjectContext::insertNewObject(std::string_view entityName,
                                                                     const std::function<void(ManagedObject&)>& fill) {
    confine("insertNewObject");
    auto entity = model().entity(entityName);
    if (!entity) return nullptr;
    auto object = entity->instantiate();
    object->primaryKey_ = coordinator_->newPrimaryKey(*entity);
    if (fill) fill(*object);
    object->context_ = this;
    {
        auto lock = lockForChildren();
        object->state_ = ManagedObject::kInserted;
        holdUnsaved(object, true);
        if (!parent_) inserted_.add(*object);
    }
    registry_[object->objectID()] = object;
    sweepRegistry();
    notePending(*object, ManagedObject::kPendingInsert);
    return object;
}

void ManagedObjectContext::deleteObject(const std::shared_ptr<ManagedObject>& object) {
    confine("deleteObject");
    if (!object || object->context_ != this || object->isDeleted()) return;
    {
        auto lock = lockForChildren();
        markDeleted(*object);
    }
    notePending(*object, ManagedObject::kPendingDelete);
}

// Under the children's lock.
void ManagedObjectContext::markDeleted(ManagedObject& object) {
    if (object.isInserted()) {
        // Never saved: it simply goes.
        if (!parent_) inserted_.remove(object);
        object.state_ = 0;
        std::erase_if(unsaved_, [&](const auto& held) { return held.get() == &object; });
        auto& count = unsavedOf_[&object.entity()];
        --count.all;
        --count.inserts;
        registry_.erase(object.objectID());
        object.context_ = nullptr;
        return;
    }
    if (!object.hasChanges()) holdUnsaved(object.shared_from_this(), false);
    object.state_ = ManagedObject::kDeleted;
}

void ManagedObjectContext::holdUnsaved(std::shared_ptr<ManagedObject> object, bool inserted) {
    auto& count = unsavedOf_[&object->entity()];
    ++count.all;
    if (inserted) ++count.inserts;
    unsaved_.push_back(std::move(object));
}

ManagedObjectContext::UnsavedCount ManagedObjectContext::unsavedOf(const EntityDescription& entity) const {
    const auto found = unsavedOf_.find(&entity);
    return found == unsavedOf_.end() ? UnsavedCount{} : found->second;
}

std::shared_ptr<ManagedObject> ManagedObjectContext::registeredObject(ObjectID id) const {
    confine("registeredObject");
    auto found = registry_.find(id);
    return found == registry_.end() ? nullptr : found->second.lock();
}

void ManagedObjectContext::setObjectValue(ManagedObject& object, std::size_t attribute, Value value) {
    {
        auto lock = lockForChildren();
        const bool indexed = !parent_ && object.isInserted() && object.entity().isLookupAttribute(attribute) &&
                             object.values_[attribute] != value;
        if (indexed) inserted_.remove(object, attribute);
        object.values_[attribute] = std::move(value);
        if (indexed) inserted_.add(object, attribute);
        if (object.isDeleted()) return;
        // A new object is written whole when saved; a stored one remembers what changed.
        if (!object.isInserted()) {
            object.changed_ |= uint64_t{1} << attribute;
            if (!object.isUpdated()) {
                object.state_ |= ManagedObject::kUpdated;
                holdUnsaved(object.shared_from_this(), false);
            }
        }
    }
    notePending(object, ManagedObject::kPendingUpdate);
}

void ManagedObjectContext::notePending(ManagedObject& object, uint8_t flag) {
    if (object.pending_ == 0) pending_.push_back(object.shared_from_this());
    object.pending_ |= flag;
    scheduleProcessing();
}

void ManagedObjectContext::scheduleProcessing() {
    if (processingScheduled_) return;
    processingScheduled_ = true;
    queue_->async([weak = weak_from_this()] {
        auto self = weak.lock();
        if (!self) return;
        self->processingScheduled_ = false;
        self->processPendingChanges();
    });
}

void ManagedObjectContext::detach(ManagedObject& object) {
    registry_.erase(object.objectID());
    object.context_ = nullptr;
}

std::shared_ptr<ManagedObject> ManagedObjectContext::adopt(const std::shared_ptr<const EntityDescription>& entity,
                                                           int64_t key, int64_t version, std::vector<Value> values) {
    auto object = entity->instantiate(std::move(values));
    object->primaryKey_ = key;
    object->version_ = version;
    object->context_ = this;
    registry_[object->objectID()] = object;
    sweepRegistry();
    return object;
}

std::shared_ptr<ManagedObject> ManagedObjectContext::materialize(const std::shared_ptr<const EntityDescription>& entity,
                                                                 PersistentStoreCoordinator::Row row) {
    auto [slot, added] = registry_.try_emplace(ObjectID{entity.get(), row.primaryKey});
    if (!added) {
        if (auto object = slot->second.lock()) {
            // A clean object takes the stored values when the row moved on since it was read.
            if (!object->hasChanges() && object->version_ != row.version) {
                auto lock = lockForChildren();
                object->values_ = std::move(row.values);
                object->version_ = row.version;
            }
            return object;
        }
    }
    auto object = entity->instantiate(std::move(row.values));
    object->primaryKey_ = row.primaryKey;
    object->version_ = row.version;
    object->context_ = this;
    slot->second = object;
    sweepRegistry();
    return object;
}

StoreResult<std::shared_ptr<ManagedObject>> ManagedObjectContext::materializeKeyed(
    const std::shared_ptr<const EntityDescription>& entity, const PersistentStoreCoordinator::Row& row) {
    if (auto found = registry_.find(ObjectID{entity.get(), row.primaryKey}); found != registry_.end()) {
        // An object with changes shows them whatever is stored; a clean one is checked against
        // the row, which the read of its key alone does not give.
        if (auto object = found->second.lock(); object && object->hasChanges()) return object;
    }
    auto full = coordinator_->row(*entity, row.primaryKey);
    if (!full) return full.error();
    if (!full.value()) return std::shared_ptr<ManagedObject>();
    return materialize(entity, std::move(*full.value()));
}

void ManagedObjectContext::sweepRegistry() {
    if (registry_.size() < sweepAt_) return;
    std::erase_if(registry_, [](const auto& entry) { return entry.second.expired(); });
    sweepAt_ = std::max<std::size_t>(64, registry_.size() * 2);
}

// ---- Change batches ----

void ManagedObjectContext::processPendingChanges() {
    confine("processPendingChanges");
    drainIncoming();
    announcePending();
}

void ManagedObjectContext::announcePending() {
    if (pending_.empty()) return;
    auto batch = std::move(pending_);
    pending_.clear();
    ObjectChanges changes;
    for (auto& object : batch) {
        const uint8_t pending = std::exchange(object->pending_, 0);
        const bool gone = object->isDeleted() || (object->state_ == 0 && (pending & ManagedObject::kPendingDelete));
        if (gone) {
            // Inserted and deleted again within one batch: nobody ever saw it.
            if (!(pending & ManagedObject::kPendingInsert)) changes.deleted.push_back(std::move(object));
        } else if (pending & ManagedObject::kPendingInsert) {
            changes.inserted.push_back(std::move(object));
        } else if (pending & ManagedObject::kPendingUpdate) {
            changes.updated.push_back(std::move(object));
        }
    }
    if (changes.empty()) return;
    auto observers = observers_;
    for (const auto& weak : observers) {
        if (auto observer = weak.lock()) observer->deliver(changes);
    }
    announce(kObjectsDidChangeNotification, changes);
}

void ManagedObjectContext::announce(const char* name, const ObjectChanges& changes) {
    Value::Map info;
    info.emplace("inserted", entityNames(changes.inserted));
    info.emplace("updated", entityNames(changes.updated));
    info.emplace("deleted", entityNames(changes.deleted));
    runtime_.notificationCenter.post(name, shared_from_this(), Value(std::move(info)));
}

// ---- Changes from children ----

void ManagedObjectContext::drainIncoming() {
    if (!hasIncoming_.load(std::memory_order_acquire)) return;
    std::vector<std::pair<std::shared_ptr<ManagedObject>, uint8_t>> touched;
    {
        // Applied under the lock, so that a child's fetch sees each change either still waiting
        // or applied, never neither.
        std::lock_guard lock(mutex_);
        for (auto& change : incoming_) applyIncoming(change, touched);
        incoming_.clear();
        hasIncoming_ = false;
    }
    for (auto& [object, flag] : touched) notePending(*object, flag);
}

// Under the lock.
void ManagedObjectContext::applyIncoming(PushedChange& change,
                                         std::vector<std::pair<std::shared_ptr<ManagedObject>, uint8_t>>& touched) {
    using Kind = PushedChange::Kind;
    const ObjectID id{change.entity.get(), change.key};
    std::shared_ptr<ManagedObject> object;
    if (auto found = registry_.find(id); found != registry_.end()) object = found->second.lock();
    if (!object) {
        object = adopt(change.entity, change.key, change.kind == Kind::Insert ? 0 : change.version,
                       std::move(change.values));
        uint8_t flag = ManagedObject::kPendingDelete;
        if (change.kind == Kind::Insert) {
            object->state_ = ManagedObject::kInserted;
            holdUnsaved(object, true);
            if (!parent_) inserted_.add(*object);
            flag = ManagedObject::kPendingInsert;
        } else if (change.kind == Kind::Update) {
            object->state_ = ManagedObject::kUpdated;
            object->changed_ = change.changed;
            holdUnsaved(object, false);
            flag = ManagedObject::kPendingUpdate;
        } else {
            markDeleted(*object);
        }
        touched.emplace_back(std::move(object), flag);
        return;
    }
    if (object->isDeleted()) return;  // deleted here: the deletion stands
    if (change.kind == Kind::Delete) {
        markDeleted(*object);
        touched.emplace_back(std::move(object), ManagedObject::kPendingDelete);
        return;
    }
    const uint64_t changed = change.kind == Kind::Insert ? ~uint64_t{0} : change.changed;
    const bool indexed = !parent_ && object->isInserted();
    if (indexed) inserted_.remove(*object);
    for (std::size_t i = 0; i < object->values_.size(); ++i) {
        if (changed & (uint64_t{1} << i)) object->values_[i] = std::move(change.values[i]);
    }
    if (indexed) inserted_.add(*object);
    if (!object->isInserted()) {
        object->changed_ |= changed;
        if (!object->isUpdated()) {
            object->state_ |= ManagedObject::kUpdated;
            holdUnsaved(object, false);
        }
    }
    touched.emplace_back(std::move(object), ManagedObject::kPendingUpdate);
}

// ---- Reading ----

// Orders an overlay by key, keeping of each key the entry added last.
void ManagedObjectContext::settle(Overlay& overlay) {
    if (overlay.size() < 2) return;
    std::sort(overlay.begin(), overlay.end(), [](const auto& a, const auto& b) {
        return a.key != b.key ? a.key < b.key : a.rank > b.rank;
    });
    overlay.erase(std::unique(overlay.begin(), overlay.end(), [](const auto& a, const auto& b) { return a.key == b.key; }),
                  overlay.end());
}

bool ManagedObjectContext::hides(const Overlay& overlay, int64_t key) {
    const auto found = std::lower_bound(overlay.begin(), overlay.end(), key,
                                        [](const auto& entry, int64_t k) { return entry.key < k; });
    return found != overlay.end() && found->key == key;
}

template <typename Take, typename Expect>
void ManagedObjectContext::forEachUnsaved(const EntityDescription& entity, const CompiledPredicate* predicate,
                                          bool insertsUnstored, Take take, Expect expect) {
    // Those of other entities are not looked at: with none of this one there is nothing to see.
    const UnsavedCount count = unsavedOf(entity);
    if (count.all == 0) return;
    // The index names the few inserts that may match; without it each one is tested.
    const auto* candidates = insertsUnstored && predicate ? inserted_.candidates(entity, *predicate) : nullptr;
    if (candidates) expect(candidates->size());
    // With the index naming the inserts, only the other unsaved objects (those the store may
    // hold) need a look, when there are any.
    if (!candidates || count.inserts < count.all) {
        for (const auto& object : unsaved_) {
            if (&object->entity() != &entity) continue;
            const bool mayBeStored = !insertsUnstored || !object->isInserted();
            if (!mayBeStored && (candidates || (predicate && !predicate->evaluate(object->values_)))) continue;
            take(*object, mayBeStored);
        }
    }
    if (!candidates) return;
    for (ManagedObject* object : *candidates) {
        if (predicate->evaluate(object->values_)) take(*object, false);
    }
}

ManagedObjectContext::OverlayEntry ManagedObjectContext::overlayEntry(const ManagedObject& object, bool mayBeStored,
                                                                     const CompiledPredicate* predicate, std::size_t rank) {
    OverlayEntry entry;
    entry.key = object.primaryKey_;
    entry.rank = rank;
    entry.deleted = object.isDeleted();
    entry.mayBeStored = mayBeStored;
    // An insert the store does not hold is only taken when it matches.
    entry.matches = !entry.deleted && (!mayBeStored || !predicate || predicate->evaluate(object.values_));
    entry.version = object.version_;
    return entry;
}

ManagedObjectContext::Overlay ManagedObjectContext::collectOverlay(const EntityDescription& entity,
                                                                   const CompiledPredicate* predicate, bool trustInserts,
                                                                   bool withValues, uint64_t& rootSaves,
                                                                   const Window* window) {
    Overlay overlay;
    if (parent_) {
        // An unsaved object here stands for its row over the parent's state of it, which may then
        // leave the parent's window (or move into it): the parent narrows its rows to the window
        // only when this context has none of the entity.
        const bool ownRows = unsavedOf(entity).all > 0;
        parent_->exportOverlay(entity, predicate, overlay, trustInserts, withValues, rootSaves, ownRows ? nullptr : window);
    }
    // Only a context over the store knows its own inserts are not stored yet.
    forEachUnsaved(
        entity, predicate, !parent_,
        [&](ManagedObject& object, bool mayBeStored) {
            auto& entry = overlay.emplace_back(overlayEntry(object, mayBeStored, predicate, overlay.size()));
            entry.own = object.shared_from_this();
        },
        [&](std::size_t candidates) { overlay.reserve(overlay.size() + candidates); });
    settle(overlay);
    return overlay;
}

// Called by a child, on the child's queue.
void ManagedObjectContext::exportOverlay(const EntityDescription& entity, const CompiledPredicate* predicate,
                                         Overlay& overlay, bool trustInserts, bool withValues, uint64_t& rootSaves,
                                         const Window* window) {
    // This context's rows stand over its ancestors', so theirs are not narrowed (see `collectOverlay`).
    if (parent_) parent_->exportOverlay(entity, predicate, overlay, trustInserts, withValues, rootSaves, nullptr);
    std::lock_guard lock(mutex_);
    // The root's inserts (its own and those a child pushed into it) are not in the store while
    // none of its saves is under way; `rootSavedSince` tells whether one began since.
    bool insertsUnstored = false;
    if (!parent_) {
        rootSaves = storeSavesBegun_.load();
        insertsUnstored = trustInserts && rootSaves == storeSavesFinished_.load();
    }
    // Likewise a change a child pushed stands over this context's object for its row.
    if (!withValues || std::any_of(incoming_.begin(), incoming_.end(),
                                   [&](const auto& change) { return change.entity.get() == &entity; })) {
        window = nullptr;
    }
    // Values are copied only where the read will show them: an entry deleted or not matching
    // only hides the stored row. Within a window, of the rows that match only the first
    // `window->size` can show: the others hide their stored rows, if any, and are left out.
    std::vector<std::pair<OverlayEntry, const ManagedObject*>> shown;
    forEachUnsaved(
        entity, predicate, insertsUnstored,
        [&](const ManagedObject& object, bool mayBeStored) {
            auto entry = overlayEntry(object, mayBeStored, predicate, overlay.size());
            if (entry.matches && window) {
                shown.emplace_back(std::move(entry), &object);
                return;
            }
            if (entry.matches && withValues) entry.values = object.values_;
            overlay.push_back(std::move(entry));
        },
        [&](std::size_t candidates) {
            if (window) {
                shown.reserve(candidates);
            } else {
                overlay.reserve(overlay.size() + candidates);
            }
        });
    if (!shown.empty()) {
        const std::size_t showing = std::min(shown.size(), window->size);
        const auto before = [&](const auto& a, const auto& b) {
            return (*window->order)(a.second->values_, a.first.key, b.second->values_, b.first.key);
        };
        if (showing == 1) {
            std::iter_swap(shown.begin(), std::min_element(shown.begin(), shown.end(), before));
        } else if (showing < shown.size()) {
            std::nth_element(shown.begin(), shown.begin() + static_cast<std::ptrdiff_t>(showing), shown.end(), before);
        }
        overlay.reserve(overlay.size() + shown.size());
        for (std::size_t i = 0; i < shown.size(); ++i) {
            auto& [entry, object] = shown[i];
            if (i < showing) {
                entry.values = object->values_;
            } else {
                if (!entry.mayBeStored) continue;
                entry.matches = false;
            }
            entry.rank = overlay.size();
            overlay.push_back(std::move(entry));
        }
    }
    for (const auto& change : incoming_) {
        if (change.entity.get() != &entity) continue;
        OverlayEntry entry;
        entry.key = change.key;
        entry.rank = overlay.size();
        entry.deleted = change.kind == PushedChange::Kind::Delete;
        entry.mayBeStored = !insertsUnstored || change.kind != PushedChange::Kind::Insert;
        entry.matches = !entry.deleted && (!predicate || predicate->evaluate(change.values));
        if (!entry.mayBeStored && !entry.matches) continue;
        entry.version = change.version;
        if (entry.matches && withValues) entry.values = change.values;
        overlay.push_back(std::move(entry));
    }
}

bool ManagedObjectContext::rootSavedSince(uint64_t rootSaves) const {
    const ManagedObjectContext* root = this;
    while (root->parent_) root = root->parent_.get();
    return root != this && root->storeSavesBegun_.load() != rootSaves;
}

StoreResult<ManagedObjectContext::Target> ManagedObjectContext::resolve(const FetchRequest& request) {
    Target target;
    target.entity = model().entity(request.entityName);
    if (!target.entity) return invalid("no entity \"" + request.entityName + "\"");
    if (request.predicate) {
        auto compiled = predicates_.compile(*request.predicate, *target.entity);
        if (!compiled) return compiled.error();
        target.predicate = std::move(compiled.value());
    }
    return target;
}

StoreResult<std::vector<std::shared_ptr<ManagedObject>>> ManagedObjectContext::executeFetch(const FetchRequest& request) {
    confine("executeFetch");
    drainIncoming();
    auto target = resolve(request);
    if (!target) return target.error();
    const auto& entity = target.value().entity;
    const auto& predicate = target.value().predicate;
    auto order = SortOrder::resolve(request.sortDescriptors, *entity);
    if (!order) return order.error();
    Overlay overlay;
    const Window shownRows{&order.value(), request.fetchOffset + request.fetchLimit};
    std::vector<PersistentStoreCoordinator::Row> stored;
    bool keysOnly = false;
    for (int attempt = 1;; ++attempt) {
        // A child trusts that its root's inserts are not stored unless a save of the root began
        // meanwhile; then it reads again, at last without that trust.
        const bool trustInserts = attempt < kMaxReadAttempts;
        uint64_t rootSaves = 0;
        overlay = collectOverlay(*entity, predicate ? &*predicate : nullptr, trustInserts, true, rootSaves,
                                 request.fetchLimit > 0 ? &shownRows : nullptr);
        PersistentStoreCoordinator::Query query;
        query.entity = entity.get();
        query.predicate = predicate ? &*predicate : nullptr;
        query.sort = order.value().keys();
        if (request.fetchLimit > 0) query.limit = static_cast<int64_t>(request.fetchLimit);
        query.offset = static_cast<int64_t>(request.fetchOffset);
        // Stored rows read by key come with their order's values, which merging compares.
        query.keysOnly = !request.includesPropertyValues;
        if (!overlay.empty() && (query.limit >= 0 || query.offset > 0)) {
            // Rows with unsaved changes are taken from memory; every stored one of them may fall
            // out of the window, so read that many more and cut the window after merging.
            const auto hidden = std::count_if(overlay.begin(), overlay.end(),
                                              [](const auto& entry) { return entry.mayBeStored; });
            query.limit = query.limit >= 0 ? query.offset + query.limit + static_cast<int64_t>(hidden) : -1;
            query.offset = 0;
        }
        auto rows = coordinator_->fetchRows(query);
        if (!rows) return rows.error();
        stored = std::move(rows.value());
        keysOnly = query.keysOnly;
        if (!trustInserts || !rootSavedSince(rootSaves)) break;
    }

    if (overlay.empty()) {
        std::vector<std::shared_ptr<ManagedObject>> results;
        results.reserve(stored.size());
        for (auto& row : stored) {
            if (!keysOnly) {
                results.push_back(materialize(entity, std::move(row)));
                continue;
            }
            auto object = materializeKeyed(entity, row);
            if (!object) return object.error();
            if (object.value()) results.push_back(std::move(object.value()));
        }
        return results;
    }

    // A row of the answer: an object of this context, a stored row it has none for, or an
    // ancestor's unsaved state; the last two become objects of this context only when they fall
    // in the window.
    struct Candidate {
        std::shared_ptr<ManagedObject> object;
        OverlayEntry* entry = nullptr;
        PersistentStoreCoordinator::Row* row = nullptr;
        int64_t key = 0;
        const std::vector<Value>& values() const {
            return object ? object->values() : (row ? row->values : entry->values);
        }
    };
    const auto& by = order.value();
    const auto before = [&by](const Candidate& a, const Candidate& b) { return by(a.values(), a.key, b.values(), b.key); };
    std::vector<Candidate> changed;
    // The overlay is done with after this: an ancestor's values move into this context's objects.
    for (auto& entry : overlay) {
        if (!entry.matches) continue;
        std::shared_ptr<ManagedObject> object = entry.own;
        if (!object) {
            // An ancestor's unsaved state: this context's object for the row, if it has one, shows it.
            if (auto found = registry_.find(ObjectID{entity.get(), entry.key}); found != registry_.end()) {
                object = found->second.lock();
            }
            if (object) {
                auto lock = lockForChildren();
                object->values_ = std::move(entry.values);
                object->version_ = entry.version;
            }
        }
        changed.push_back(Candidate{std::move(object), &entry, nullptr, entry.key});
    }
    std::sort(changed.begin(), changed.end(), before);
    std::vector<Candidate> merged;
    merged.reserve(stored.size() + changed.size());
    for (auto& row : stored) {
        if (hides(overlay, row.primaryKey)) continue;
        // An object this context holds for the row takes the stored values as ever, in the window
        // or not.
        std::shared_ptr<ManagedObject> object;
        if (auto found = registry_.find(ObjectID{entity.get(), row.primaryKey}); found != registry_.end() &&
                                                                                  !found->second.expired()) {
            if (!keysOnly) {
                object = materialize(entity, std::move(row));
            } else {
                auto keyed = materializeKeyed(entity, row);
                if (!keyed) return keyed.error();
                if (!keyed.value()) continue;  // gone since its key was read
                object = std::move(keyed.value());
            }
        }
        merged.push_back(Candidate{std::move(object), nullptr, &row, row.primaryKey});
    }
    if (by.empty()) {
        // No order asked for: stored rows first, then the unsaved ones.
        std::move(changed.begin(), changed.end(), std::back_inserter(merged));
    } else {
        const auto middle = static_cast<std::ptrdiff_t>(merged.size());
        std::move(changed.begin(), changed.end(), std::back_inserter(merged));
        std::inplace_merge(merged.begin(), merged.begin() + middle, merged.end(), before);
    }
    const std::size_t begin = std::min(merged.size(), request.fetchOffset);
    std::size_t end = merged.size();
    if (request.fetchLimit > 0) end = std::min(end, begin + request.fetchLimit);
    std::vector<std::shared_ptr<ManagedObject>> window;
    window.reserve(end - begin);
    for (std::size_t i = begin; i < end; ++i) {
        auto& candidate = merged[i];
        if (!candidate.object && candidate.row && keysOnly) {
            auto keyed = materializeKeyed(entity, *candidate.row);
            if (!keyed) return keyed.error();
            if (!keyed.value()) continue;  // gone since its key was read
            candidate.object = std::move(keyed.value());
        } else if (!candidate.object && candidate.row) {
            candidate.object = materialize(entity, std::move(*candidate.row));
        } else if (!candidate.object) {
            auto& entry = *candidate.entry;
            candidate.object = adopt(entity, entry.key, entry.version, std::move(entry.values));
        }
        window.push_back(std::move(candidate.object));
    }
    return window;
}

StoreResult<int64_t> ManagedObjectContext::count(const FetchRequest& request) {
    confine("count");
    drainIncoming();
    auto target = resolve(request);
    if (!target) return target.error();
    const auto& entity = target.value().entity;
    const auto& predicate = target.value().predicate;
    Overlay overlay;
    PersistentStoreCoordinator::CountResult counted;
    for (int attempt = 1;; ++attempt) {
        // As in `executeFetch`.
        const bool trustInserts = attempt < kMaxReadAttempts;
        uint64_t rootSaves = 0;
        overlay = collectOverlay(*entity, predicate ? &*predicate : nullptr, trustInserts, false, rootSaves);
        std::vector<int64_t> keys;
        for (const auto& entry : overlay) {
            if (entry.mayBeStored) keys.push_back(entry.key);
        }
        auto result = coordinator_->count(*entity, predicate ? &*predicate : nullptr, keys);
        if (!result) return result.error();
        counted = std::move(result.value());
        if (!trustInserts || !rootSavedSince(rootSaves)) break;
    }
    int64_t total = counted.count;
    // Rows with unsaved changes count as they are in memory, not as they are stored.
    for (const auto& row : counted.rows) {
        if (!predicate || predicate->evaluate(row.values)) --total;
    }
    for (const auto& entry : overlay) {
        if (entry.matches) ++total;
    }
    return total;
}

StoreResult<std::vector<Value::Map>> ManagedObjectContext::fetchDictionaries(const FetchRequest& request) {
    confine("fetchDictionaries");
    auto target = resolve(request);
    if (!target) return target.error();
    const auto& entity = target.value().entity;
    const auto& predicate = target.value().predicate;
    std::vector<std::size_t> properties;
    for (const auto& name : request.propertiesToFetch) {
        const auto attribute = entity->attributeIndex(name);
        if (!attribute) return invalid("no attribute \"" + name + "\" to fetch");
        properties.push_back(*attribute);
    }
    if (properties.empty()) return invalid("no properties to fetch");
    auto order = SortOrder::resolve(request.sortDescriptors, *entity);
    if (!order) return order.error();
    PersistentStoreCoordinator::Query query;
    query.entity = entity.get();
    query.predicate = predicate ? &*predicate : nullptr;
    query.sort = order.value().keys();
    if (request.returnsDistinctResults && !query.sort.empty()) {
        return invalid("distinct results come in no particular order");
    }
    if (request.fetchLimit > 0) query.limit = static_cast<int64_t>(request.fetchLimit);
    query.offset = static_cast<int64_t>(request.fetchOffset);
    return coordinator_->fetchDictionaries(query, properties, request.returnsDistinctResults);
}

StoreResult<std::vector<ObjectID>> ManagedObjectContext::executeBatchDelete(const FetchRequest& request) {
    confine("executeBatchDelete");
    auto target = resolve(request);
    if (!target) return target.error();
    const auto& entity = target.value().entity;
    const auto& predicate = target.value().predicate;
    auto keys = coordinator_->batchDelete(*entity, predicate ? &*predicate : nullptr);
    if (!keys) return keys.error();
    std::vector<ObjectID> ids;
    ids.reserve(keys.value().size());
    for (int64_t key : keys.value()) ids.push_back(ObjectID{entity.get(), key});
    return ids;
}

// ---- Saving ----

bool ManagedObjectContext::hasChanges() {
    confine("hasChanges");
    drainIncoming();
    return !unsaved_.empty();
}

std::optional<StoreError> ManagedObjectContext::validate() const {
    for (const auto& object : unsaved_) {
        if (object->isDeleted()) continue;
        const auto& entity = object->entity();
        const auto& values = object->values_;
        for (std::size_t i = 0; i < values.size(); ++i) {
            const Value::Kind kind = values[i].kind();
            if (kind == Value::Kind::Null) {
                if (entity.isMandatory(i)) {
                    return StoreError::store(StoreError::kMissingMandatoryValue,
                                             entity.name() + "." + entity.attributes()[i].name + " is missing");
                }
                continue;
            }
            // Values were brought to their attribute's kind when set; what is left did not fit.
            if (kind != entity.storedKind(i)) {
                return StoreError::store(StoreError::kValueOfWrongType, entity.name() + "." + entity.attributes()[i].name +
                                                                            " has a value of another type");
            }
            if (kind == Value::Kind::Integer) {
                if (auto error = checkRange(entity.attributes()[i], *values[i].asInteger())) return error;
            }
        }
    }
    return std::nullopt;
}

std::optional<StoreError> ManagedObjectContext::save() {
    confine("save");
    processPendingChanges();
    if (unsaved_.empty()) return std::nullopt;
    if (auto error = validate()) return error;
    return parent_ ? saveToParent() : saveToStore();
}

std::optional<StoreError> ManagedObjectContext::saveToStore() {
    // Counted finished once the saved objects are no longer unsaved (see `exportOverlay`).
    storeSavesBegun_.fetch_add(1);
    struct Finished {
        std::atomic<uint64_t>& count;
        ~Finished() { count.fetch_add(1); }
    } finished{storeSavesFinished_};
    for (int attempt = 1;; ++attempt) {
        auto transaction = coordinator_->beginWrite();
        if (!transaction) return transaction.error();
        auto& tx = transaction.value();
        std::vector<std::shared_ptr<ManagedObject>> conflicts;
        for (const auto& object : unsaved_) {
            const auto& entity = object->entity();
            if (object->isDeleted()) {
                if (auto error = tx.remove(entity, object->primaryKey_)) return error;
            } else if (object->isInserted()) {
                if (auto error = tx.insert(entity, object->primaryKey_, object->values_)) return error;
            } else {
                // An object whose stored version is not known (built from a child's change after
                // this context let go of it) updates whatever is stored.
                const auto expected = object->version_ > 0 ? std::optional<int64_t>(object->version_) : std::nullopt;
                auto updated = tx.update(entity, object->primaryKey_, object->values_, expected, object->changed_);
                if (!updated) return updated.error();
                if (!updated.value()) conflicts.push_back(object);
            }
        }
        if (conflicts.empty()) {
            if (auto error = tx.commit()) return error;
            break;
        }
        if (mergePolicy_ == MergePolicy::Error || attempt == kMaxSaveAttempts) {
            return StoreError::store(StoreError::kMergeConflict, std::to_string(conflicts.size()) +
                                                                     " object(s) changed in the store since they were read");
        }
        // Settle each conflict with the stored row, then write again.
        for (const auto& object : conflicts) {
            auto row = tx.row(object->entity(), object->primaryKey_);
            if (!row) return row.error();
            auto lock = lockForChildren();
            if (!row.value()) {
                object->state_ = ManagedObject::kDeleted;
                object->changed_ = 0;
                lock = {};
                notePending(*object, ManagedObject::kPendingDelete);
                continue;
            }
            for (std::size_t i = 0; i < object->values_.size(); ++i) {
                if (!(object->changed_ & (uint64_t{1} << i))) object->values_[i] = row.value()->values[i];
            }
            object->version_ = row.value()->version;
        }
    }
    // Objects found deleted in the store: tell observers before the save's own notice (changes a
    // child pushed meanwhile wait for the next save).
    announcePending();
    finishSave();
    return std::nullopt;
}

std::optional<StoreError> ManagedObjectContext::saveToParent() {
    using Kind = PushedChange::Kind;
    std::vector<PushedChange> changes;
    changes.reserve(unsaved_.size());
    for (const auto& object : unsaved_) {
        PushedChange change;
        change.kind = object->isDeleted() ? Kind::Delete : (object->isInserted() ? Kind::Insert : Kind::Update);
        change.entity = object->entity_;
        change.key = object->primaryKey_;
        change.version = object->version_;
        change.values = object->values_;
        change.changed = object->changed_;
        changes.push_back(std::move(change));
    }
    {
        std::lock_guard lock(parent_->mutex_);
        std::move(changes.begin(), changes.end(), std::back_inserter(parent_->incoming_));
        parent_->hasIncoming_.store(true, std::memory_order_release);
    }
    parent_->perform([weak = std::weak_ptr<ManagedObjectContext>(parent_)] {
        if (auto parent = weak.lock()) parent->processPendingChanges();
    });
    finishSave();
    return std::nullopt;
}

void ManagedObjectContext::finishSave() {
    ObjectChanges saved;
    {
        auto lock = lockForChildren();
        for (auto& object : unsaved_) {
            if (object->isDeleted()) {
                detach(*object);
                saved.deleted.push_back(object);
            } else if (object->isInserted()) {
                // In the store now, or (for a child) in the parent, which knows the version.
                object->version_ = parent_ ? 0 : 1;
                saved.inserted.push_back(object);
            } else {
                object->version_ = (parent_ || object->version_ == 0) ? object->version_ : object->version_ + 1;
                saved.updated.push_back(object);
            }
            object->state_ = 0;
            object->changed_ = 0;
        }
        unsaved_.clear();
        unsavedOf_.clear();
        inserted_.clear();
    }
    announce(kDidSaveNotification, saved);
}

}  // namespace qv::platform::store
