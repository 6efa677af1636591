#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "platform/Value.h"
#include "platform/store/ManagedObjectModel.h"
#include "platform/store/PersistentStoreCoordinator.h"
#include "platform/store/Predicate.h"

namespace qv::extension {

// A store file of the app, opened for reading only: nothing is created, migrated or written, and
// conditions reach SQL only as bound values. Rows come back as attribute values in the entity's
// order. Thread-safe (the coordinator serialises its connection).
class ReadOnlyStore {
public:
    // None when the file is missing or lacks what the model needs.
    static std::shared_ptr<ReadOnlyStore> open(const std::filesystem::path& file,
                                               std::shared_ptr<const platform::store::ManagedObjectModel> model);

    using Row = std::vector<platform::Value>;
    struct Sort {
        std::string key;
        bool ascending = true;
    };
    // Rows of `entity` matching `predicate`, in the order given (the primary key after it); none
    // on an error.
    std::optional<std::vector<Row>> fetch(const platform::store::EntityDescription& entity,
                                          const platform::store::Predicate& predicate, const std::vector<Sort>& sort = {},
                                          int64_t limit = -1) const;

private:
    explicit ReadOnlyStore(std::shared_ptr<platform::store::PersistentStoreCoordinator> coordinator)
        : coordinator_(std::move(coordinator)) {}

    std::shared_ptr<platform::store::PersistentStoreCoordinator> coordinator_;
};

}  // namespace qv::extension
