#include "platform/store/InsertedObjectIndex.h"

#include <algorithm>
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
    return content * 31 + static_cast<std::size_t>(value.kind());
}

}  // namespace

std::size_t InsertedObjectIndex::KeyHash::operator()(const Key& key) const noexcept {
    return key.hash ^ (std::hash<const void*>{}(key.entity) + (key.attribute << 16));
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
    if (value.isNull() || !object.entity().isLookupAttribute(attribute)) return;
    lists_[keyOf(object.entity(), attribute, value)].add(&object);
}

void InsertedObjectIndex::remove(ManagedObject& object, std::size_t attribute) {
    const Value& value = object.value(attribute);
    if (value.isNull() || !object.entity().isLookupAttribute(attribute)) return;
    const auto list = lists_.find(keyOf(object.entity(), attribute, value));
    if (list == lists_.end()) return;
    if (list->second.remove(&object) && list->second.empty()) lists_.erase(list);
}

void InsertedObjectIndex::Objects::add(ManagedObject* object) {
    if (more_.empty() && !one_) {
        one_ = object;
        return;
    }
    if (more_.empty()) {
        // A value that two objects hold is one many hold (a conversation, a flag).
        more_.reserve(8);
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
    more_.pop_back();
    return true;
}

const InsertedObjectIndex::Objects* InsertedObjectIndex::candidates(const EntityDescription& entity,
                                                                    const CompiledPredicate& predicate) const {
    static const Objects none;
    const Objects* fewest = nullptr;
    for (const auto& [attribute, binding] : predicate.requiredBindings()) {
        const Value& value = predicate.binding(binding);
        // Objects without a value are not filed.
        if (value.isNull() || !entity.isLookupAttribute(attribute)) continue;
        const auto list = lists_.find(keyOf(entity, attribute, value));
        if (list == lists_.end()) return &none;
        if (!fewest || list->second.size() < fewest->size()) fewest = &list->second;
    }
    return fewest;
}

}  // namespace qv::platform::store
