#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/store/EntityDescription.h"
#include "platform/store/StoreError.h"

namespace qv::platform::store {

// The set of entities a store holds, under a name ("Messages"). Immutable; shared by the
// coordinator, its contexts and their objects. Any thread.
class ManagedObjectModel {
public:
    ManagedObjectModel(std::string name, std::vector<std::shared_ptr<const EntityDescription>> entities);

    const std::string& name() const { return name_; }
    const std::vector<std::shared_ptr<const EntityDescription>>& entities() const { return entities_; }
    // Null for a name the model does not have.
    std::shared_ptr<const EntityDescription> entity(std::string_view name) const;
    // The position of `entity` in `entities()`; none when it is not this model's.
    std::optional<std::size_t> indexOf(const EntityDescription& entity) const;
    // Why no store can hold the model (an invalid entity, two entities of one name); none when it can.
    std::optional<StoreError> validate() const;

private:
    std::string name_;
    std::vector<std::shared_ptr<const EntityDescription>> entities_;
};

}  // namespace qv::platform::store
