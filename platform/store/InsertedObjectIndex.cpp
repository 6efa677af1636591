/*
 * Files unsaved objects in a hash table keyed by entity, attribute and value hash, and hands a
 * read the shortest list that can hold its matches. Adding and removing both compute the key from
 * the object's current value, so a value may change only between a `remove` and the following
 * `add`. Lookups walk from a key's home slot to the first unused one, which is why removal closes
 * gaps and growth places every key anew.
 */
#include "platform/store/InsertedObjectIndex.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string_view>
#include <utility>

#include "platform/store/EntityDescription.h"
#include "platform/store/ManagedObject.h"
#include "platform/store/Predicate.h"

namespace qv::platform::store {

namespace {

// Equal values (`Value::operator==`, which tells kinds apart) hash alike.
std::size_t hashOf(const Value& value) {
    // Stays 0 for a null, which `add` and `remove` turn away before hashing.
    std::size_t content = 0;
    if (const auto* text = value.asText()) {
        content = std::hash<std::string_view>{}(*text);
    } else if (const auto* number = value.asInteger()) {
        content = std::hash<int64_t>{}(*number);
    } else if (const auto* flag = value.asBool()) {
        content = *flag ? 1 : 0;
    } else if (const auto* real = value.asReal()) {
        content = std::hash<double>{}(*real);
    } else if (const auto* date = value.asDate()) {
        content = std::hash<int64_t>{}(static_cast<int64_t>(date->time_since_epoch().count()));
    } else if (const auto* bytes = value.asBytes()) {
        content = std::hash<std::string_view>{}(
            std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
    }
    // The kind keeps apart values whose contents hash alike: a true flag has content 1, giving 31
    // plus its kind, and an integer that hashes to 1 gets 31 plus another kind.
    return content * 31 + static_cast<std::size_t>(value.kind());
}

}  // namespace

// Needs a table with slots: the mask works because the size is a power of two, such as 63 for 64
// slots, and would be meaningless for size 0.
std::size_t InsertedObjectIndex::home(const Key& key) const {
    uint64_t mixed = key.hash ^ (reinterpret_cast<uintptr_t>(key.entity) + (uint64_t{key.attribute} << 16));
    // Spread every bit over the table's index (a fixed multiplier, then the high bits).
    mixed *= 0x9E3779B97F4A7C15ull;
    mixed ^= mixed >> 32;
    return static_cast<std::size_t>(mixed) & (slots_.size() - 1);
}

const InsertedObjectIndex::Slot* InsertedObjectIndex::find(const Key& key) const {
    // Also covers the table that has no slots yet, for which `home` cannot be called.
    if (used_ == 0) return nullptr;
    const std::size_t mask = slots_.size() - 1;
    // The walk ends because at least half of the slots are unused.
    for (std::size_t i = home(key);; i = (i + 1) & mask) {
        const Slot& slot = slots_[i];
        if (!slot.used) return nullptr;
        if (slot.key == key) return &slot;
    }
}

InsertedObjectIndex::Slot* InsertedObjectIndex::find(const Key& key) {
    return const_cast<Slot*>(std::as_const(*this).find(key));
}

InsertedObjectIndex::Objects& InsertedObjectIndex::insert(const Key& key) {
    // Checked before the search, so a full table grows even if the key turns out to be filed
    // already. With 64 slots and 32 used, 33 * 2 > 64 doubles it. References to lists from before
    // are then invalid.
    if ((used_ + 1) * 2 > slots_.size()) grow();
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = home(key);; i = (i + 1) & mask) {
        Slot& slot = slots_[i];
        if (slot.used && slot.key == key) return slot.objects;
        if (!slot.used) {
            slot.used = true;
            slot.key = key;
            peak_ = std::max(peak_, ++used_);
            return slot.objects;
        }
    }
}

void InsertedObjectIndex::grow() {
    std::vector<Slot> old = std::exchange(slots_, std::vector<Slot>(std::max<std::size_t>(64, slots_.size() * 2)));
    const std::size_t mask = slots_.size() - 1;
    for (Slot& slot : old) {
        if (!slot.used) continue;
        // The mask has changed, so each key needs a new home. Keys are known to be distinct, so
        // the first unused slot will do without comparing.
        std::size_t i = home(slot.key);
        while (slots_[i].used) i = (i + 1) & mask;
        slots_[i] = std::move(slot);
    }
}

// The slots after it that probed past it move up, so that every key stays reachable from its
// home without a gap.
void InsertedObjectIndex::erase(Slot& erased) {
    const std::size_t mask = slots_.size() - 1;
    std::size_t hole = static_cast<std::size_t>(&erased - slots_.data());
    // The caller has emptied the list already, so the slot can be taken again without clearing it.
    slots_[hole].used = false;
    --used_;
    for (std::size_t next = (hole + 1) & mask; slots_[next].used; next = (next + 1) & mask) {
        // Example with 64 slots, the hole at 62 and `next` at 1: homes 63, 0 and 1 stay, while
        // home 62 moves, as its walk would stop at the hole.
        const std::size_t wanted = home(slots_[next].key);
        // Stays when its home lies cyclically after the hole and up to itself.
        const bool stays = hole <= next ? (hole < wanted && wanted <= next) : (hole < wanted || wanted <= next);
        if (stays) continue;
        // Swapping moves the `used` flags too, so `next` becomes the new hole, and the unused slot
        // keeps its list's room.
        std::swap(slots_[hole], slots_[next]);
        hole = next;
    }
}

void InsertedObjectIndex::clear() {
    // With 2048 slots, a peak of 255 (2040 < 2048) frees the table and a peak of 256 keeps it. The
    // peak counts rather than `used_`, which removals may have lowered just before.
    if (slots_.size() > 1024 && peak_ * 8 < slots_.size()) {
        slots_ = {};
    } else {
        for (Slot& slot : slots_) {
            if (!slot.used) continue;
            slot.used = false;
            slot.objects.clear();
        }
    }
    used_ = 0;
    peak_ = 0;
}

InsertedObjectIndex::Key InsertedObjectIndex::keyOf(const EntityDescription& entity, std::size_t attribute,
                                                    const Value& value) {
    return Key{&entity, attribute, hashOf(value)};
}

void InsertedObjectIndex::add(ManagedObject& object) {
    for (std::size_t attribute : object.entity().lookupAttributes()) add(object, attribute);
}

void InsertedObjectIndex::remove(ManagedObject& object) {
    for (std::size_t attribute : object.entity().lookupAttributes()) remove(object, attribute);
}

void InsertedObjectIndex::add(ManagedObject& object, std::size_t attribute) {
    const Value& value = object.value(attribute);
    // Must mirror the test in `remove`, so that both skip the same objects.
    if (value.isNull() || !object.entity().isLookupAttribute(attribute)) return;
    insert(keyOf(object.entity(), attribute, value)).add(&object);
}

void InsertedObjectIndex::remove(ManagedObject& object, std::size_t attribute) {
    const Value& value = object.value(attribute);
    if (value.isNull() || !object.entity().isLookupAttribute(attribute)) return;
    Slot* slot = find(keyOf(object.entity(), attribute, value));
    // The slot goes only with its last object. `erase` may move another key into it, so `slot`
    // must not be used afterwards.
    if (slot && slot->objects.remove(&object) && slot->objects.empty()) erase(*slot);
}

void InsertedObjectIndex::Objects::add(ManagedObject* object) {
    // True also for a list whose vector was emptied by removals: it starts again with the single
    // pointer and keeps the vector's room.
    if (more_.empty() && !one_) {
        one_ = object;
        return;
    }
    if (more_.empty()) {
        // A value that two objects hold is one many hold (a conversation, a flag).
        more_.reserve(8);
        // The first object moves over and `one_` becomes null, so an object is held in one place
        // only.
        more_.push_back(std::exchange(one_, nullptr));
    }
    more_.push_back(object);
}

bool InsertedObjectIndex::Objects::remove(ManagedObject* object) {
    if (more_.empty()) {
        if (one_ != object) return false;
        one_ = nullptr;
        return true;
    }
    // The object changed most lately is the likeliest to change again: search from the end.
    const auto found = std::find(more_.rbegin(), more_.rend(), object);
    if (found == more_.rend()) return false;
    *found = more_.back();
    // The last object has taken the removed one's place, which avoids shifting the rest but
    // changes the order. A vector down to one object stays in use.
    more_.pop_back();
    return true;
}

const InsertedObjectIndex::Objects* InsertedObjectIndex::candidates(const EntityDescription& entity,
                                                                    const CompiledPredicate& predicate) const {
    // An empty list says that nothing can match, unlike null, which says that the index cannot
    // narrow the read.
    static const Objects none;
    const Objects* fewest = nullptr;
    for (const auto& [attribute, binding] : predicate.requiredBindings()) {
        const Value& value = predicate.binding(binding);
        // Objects without a value are not filed.
        if (value.isNull() || !entity.isLookupAttribute(attribute)) continue;
        const Slot* slot = find(keyOf(entity, attribute, value));
        // The bindings are all required, so one value that no new object holds rules out every
        // match.
        if (!slot) return &none;
        if (!fewest || slot->objects.size() < fewest->size()) fewest = &slot->objects;
    }
    return fewest;
}

}  // namespace qv::platform::store
