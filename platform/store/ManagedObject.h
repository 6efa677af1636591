#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Bytes.h"
#include "platform/Value.h"
#include "platform/store/ObjectID.h"

namespace qv::platform::store {

class EntityDescription;
class ManagedObjectContext;

// One stored object: the values of its entity's attributes, in declaration order, and its state
// in the context that holds it. Entity classes derive from it and add typed accessors by
// attribute index (see `EntityDescription::make`). Confined, like its context, to the context's
// queue. Setting a value marks the object updated in its context.
class ManagedObject : public std::enable_shared_from_this<ManagedObject> {
public:
    struct ConstructionKey {
        explicit ConstructionKey() = default;
    };
    ManagedObject(ConstructionKey, std::shared_ptr<const EntityDescription> entity);
    virtual ~ManagedObject();
    ManagedObject(const ManagedObject&) = delete;
    ManagedObject& operator=(const ManagedObject&) = delete;

    const EntityDescription& entity() const { return *entity_; }
    ObjectID objectID() const { return ObjectID{entity_.get(), primaryKey_}; }
    // The context that holds the object; null once it was deleted and saved, or its context is gone.
    ManagedObjectContext* managedObjectContext() const { return context_; }

    const std::vector<Value>& values() const { return values_; }
    const Value& value(std::size_t attribute) const { return values_[attribute]; }
    // Null for a name the entity does not have.
    const Value& valueForKey(std::string_view key) const;
    void setValue(std::size_t attribute, Value value);
    // False, changing nothing, for a name the entity does not have.
    bool setValueForKey(std::string_view key, Value value);

    bool isInserted() const { return (state_ & kInserted) != 0; }
    bool isUpdated() const { return (state_ & kUpdated) != 0; }
    bool isDeleted() const { return (state_ & kDeleted) != 0; }
    bool hasChanges() const { return (state_ & (kInserted | kUpdated | kDeleted)) != 0; }
    // Bit i set: attribute i was changed since the object was last saved.
    uint64_t changedAttributes() const { return changed_; }

protected:
    // Typed reads for entity classes; a missing value or one of another kind reads as the fallback.
    std::string text(std::size_t attribute) const;
    std::optional<std::string> optionalText(std::size_t attribute) const;
    int64_t integer(std::size_t attribute, int64_t fallback = 0) const;
    std::optional<int64_t> optionalInteger(std::size_t attribute) const;
    bool boolean(std::size_t attribute, bool fallback = false) const;
    double real(std::size_t attribute, double fallback = 0) const;
    std::optional<Value::Date> date(std::size_t attribute) const;
    Bytes bytes(std::size_t attribute) const;

private:
    friend class ManagedObjectContext;
    friend class EntityDescription;

    static constexpr uint8_t kInserted = 1;
    static constexpr uint8_t kUpdated = 2;
    static constexpr uint8_t kDeleted = 4;
    // Changes not yet announced in a change batch of the context (`pending_`).
    static constexpr uint8_t kPendingInsert = 1;
    static constexpr uint8_t kPendingUpdate = 2;
    static constexpr uint8_t kPendingDelete = 4;

    std::shared_ptr<const EntityDescription> entity_;
    std::vector<Value> values_;
    int64_t primaryKey_ = 0;
    // The row version the values were read at; 0 while the store is not known to hold the row.
    int64_t version_ = 0;
    uint64_t changed_ = 0;
    // Read by child contexts under the context's lock.
    uint8_t state_ = 0;
    // Only ever touched on the context's queue.
    uint8_t pending_ = 0;
    ManagedObjectContext* context_ = nullptr;
};

}  // namespace qv::platform::store
