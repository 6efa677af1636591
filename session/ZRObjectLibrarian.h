#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <typeinfo>
#include <unordered_map>

#include "session/ZRUUID.h"

namespace qv {

// The register of live objects by identifier (a call, for one), through which other parts of
// the app find an object they only know the identifier of. Objects are held strongly until
// removed, with the type they were added as: a look-up for another type finds nothing, so a
// caller never reinterprets an object. Main queue only.
class ZRObjectLibrarian {
public:
    // The process's register, made on first use.
    static ZRObjectLibrarian& sharedLibrarian();

    // Stores `object` under `id` only when nothing is stored there yet; the first stays. An
    // identifier that holds none stores nothing.
    template <class T>
    void addObject(std::shared_ptr<T> object, const ZRUUID& id) {
        if (!object || !id.nsuuid() || objects_.count(id)) return;
        objects_.emplace(id, Entry{std::move(object), &typeid(T)});
    }
    void removeObjectByZRUUID(const std::optional<ZRUUID>& id);

    // The object stored under `id` when it was added as a `T`; otherwise null.
    template <class T>
    std::shared_ptr<T> objectForZRUUID(const ZRUUID& id) const {
        auto found = objects_.find(id);
        if (found == objects_.end() || *found->second.type != typeid(T)) return nullptr;
        return std::static_pointer_cast<T>(found->second.object);
    }

    std::size_t count() const { return objects_.size(); }

private:
    struct Entry {
        std::shared_ptr<void> object;
        const std::type_info* type;
    };
    std::unordered_map<ZRUUID, Entry> objects_;
};

}  // namespace qv
