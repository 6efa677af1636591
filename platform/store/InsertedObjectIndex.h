#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/Value.h"

namespace qv::platform::store {

class CompiledPredicate;
class EntityDescription;
class ManagedObject;

// A context's new, unsaved objects by the values of their entity's lookup attributes
// (`EntityDescription::lookupAttributes`): a read whose condition requires one of those
// attributes to hold a value tests only the new objects that hold it, not every new object of
// the entity. Objects are kept by address while their context holds them as inserted; the
// context tells the index of every change of such a value, before (`remove`) and after (`add`).
// Values are filed by hash: a list may hold objects of other values, which the condition then
// turns away. A missing value is not filed (a read that asks for one tests every new object).
// Not thread-safe: its context guards it like its unsaved objects.
class InsertedObjectIndex {
public:
    // The objects filed under one value: most values (ids) have one, held without a vector.
    class Objects {
    public:
        ManagedObject* const* begin() const { return more_.empty() ? &one_ : more_.data(); }
        ManagedObject* const* end() const { return more_.empty() ? &one_ + (one_ ? 1 : 0) : more_.data() + more_.size(); }
        std::size_t size() const { return more_.empty() ? (one_ ? 1 : 0) : more_.size(); }
        bool empty() const { return size() == 0; }
        void add(ManagedObject* object);
        // False when the object is not filed here.
        bool remove(ManagedObject* object);
        // Empty, keeping the room it had.
        void clear() {
            one_ = nullptr;
            more_.clear();
        }

    private:
        ManagedObject* one_ = nullptr;            // the only object, while `more_` is empty
        std::vector<ManagedObject*> more_;        // every object, once there were two
    };

    void add(ManagedObject& object);
    void remove(ManagedObject& object);
    // The same for one attribute (which need not be a lookup attribute).
    void add(ManagedObject& object, std::size_t attribute);
    void remove(ManagedObject& object, std::size_t attribute);
    // Forgets every object; the table keeps its room for the next ones (a context files about as
    // many between two saves each time), unless it was mostly empty.
    void clear();

    // The new objects of `entity` that may match `predicate`: those holding the value it
    // requires of a lookup attribute (the fewest, when it requires several). Null when it
    // requires none: every new object must be tested. Valid until the next `add`.
    const Objects* candidates(const EntityDescription& entity, const CompiledPredicate& predicate) const;

private:
    struct Key {
        const EntityDescription* entity;
        std::size_t attribute;
        std::size_t hash;
        bool operator==(const Key&) const = default;
    };
    // An open-addressing table (linear probing, at most half full): filing an object allocates
    // nothing once the table and its lists have grown to what a context files between saves.
    struct Slot {
        bool used = false;
        Key key{};
        Objects objects;
    };
    static Key keyOf(const EntityDescription& entity, std::size_t attribute, const Value& value);
    std::size_t home(const Key& key) const;
    Slot* find(const Key& key);
    const Slot* find(const Key& key) const;
    Objects& insert(const Key& key);
    void erase(Slot& slot);
    void grow();

    std::vector<Slot> slots_;  // a power of two in size, or empty
    std::size_t used_ = 0;
    std::size_t peak_ = 0;  // the most slots used since the last `clear`
};

}  // namespace qv::platform::store
