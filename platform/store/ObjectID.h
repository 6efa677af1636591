#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace qv::platform::store {

class EntityDescription;

// The identity of a stored object: its entity and its primary key, which the store hands out
// when the object is inserted and which never changes.
struct ObjectID {
    const EntityDescription* entity = nullptr;
    int64_t primaryKey = 0;

    bool operator==(const ObjectID&) const = default;
    explicit operator bool() const { return entity != nullptr; }
};

struct ObjectIDHash {
    std::size_t operator()(const ObjectID& id) const noexcept {
        const auto a = std::hash<const void*>{}(id.entity);
        const auto b = std::hash<int64_t>{}(id.primaryKey);
        return a ^ (b + 0x9e3779b97f4a7c15ULL + (a << 6) + (a >> 2));
    }
};

}  // namespace qv::platform::store
