#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/store/FetchRequest.h"
#include "platform/store/ManagedObjectContext.h"
#include "platform/store/SortOrder.h"

namespace qv::platform::store {

struct IndexPath {
    std::size_t section = 0;
    std::size_t row = 0;
    bool operator==(const IndexPath&) const = default;
};

enum class ResultsChangeType { Insert = 1, Delete = 2, Move = 3, Update = 4 };

struct SectionInfo {
    std::string name;
    std::size_t numberOfObjects = 0;
};

class FetchedResultsController;

// Told, in one batch per change of the context, how the results changed: sections removed and
// added, then objects removed (at their old index paths), added (at their new ones), moved
// (old and new) and updated in place (old and new).
class FetchedResultsControllerDelegate {
public:
    virtual ~FetchedResultsControllerDelegate() = default;
    virtual void controllerWillChangeContent(FetchedResultsController&) {}
    virtual void controllerDidChangeSection(FetchedResultsController&, const SectionInfo&, std::size_t, ResultsChangeType) {}
    virtual void controllerDidChangeObject(FetchedResultsController&, const std::shared_ptr<ManagedObject>&,
                                           std::optional<IndexPath>, ResultsChangeType, std::optional<IndexPath>) {}
    virtual void controllerDidChangeContent(FetchedResultsController&) {}
};

// The results of a fetch request kept current as the context's objects change, optionally in
// sections of equal `sectionNameKeyPath` values (the request must then sort by that key first).
// The whole result is tracked: the request's limit and offset are not used. An object moves
// when its own change moved it among the objects that did not change; objects that only shift
// because others came or went keep their place. Confined to the context's queue; holds its
// delegate weakly.
class FetchedResultsController {
public:
    FetchedResultsController(std::shared_ptr<ManagedObjectContext> context, FetchRequest request,
                             std::optional<std::string> sectionNameKeyPath = std::nullopt);
    FetchedResultsController(const FetchedResultsController&) = delete;
    FetchedResultsController& operator=(const FetchedResultsController&) = delete;

    // Fetches the results and starts following the context's changes.
    std::optional<StoreError> performFetch();

    const std::vector<std::shared_ptr<ManagedObject>>& fetchedObjects() const { return objects_; }
    std::vector<SectionInfo> sections() const;
    std::shared_ptr<ManagedObject> objectAtIndexPath(IndexPath path) const;
    std::optional<IndexPath> indexPathForObject(const ManagedObject& object) const;
    const std::shared_ptr<ManagedObjectContext>& managedObjectContext() const { return context_; }

    void setDelegate(std::weak_ptr<FetchedResultsControllerDelegate> delegate) { delegate_ = std::move(delegate); }

private:
    struct Section {
        std::string name;
        std::size_t begin = 0;
        std::size_t count = 0;
    };

    void contextChanged(const ObjectChanges& changes);
    std::vector<Section> sectionsOf(const std::vector<std::shared_ptr<ManagedObject>>& objects) const;
    std::string sectionName(const ManagedObject& object) const;

    std::shared_ptr<ManagedObjectContext> context_;
    FetchRequest request_;
    std::optional<std::string> sectionNameKeyPath_;
    std::shared_ptr<const EntityDescription> entity_;
    std::optional<CompiledPredicate> predicate_;
    SortOrder order_;
    std::optional<std::size_t> sectionAttribute_;
    std::vector<std::shared_ptr<ManagedObject>> objects_;
    std::vector<Section> sections_;
    std::weak_ptr<FetchedResultsControllerDelegate> delegate_;
    ChangeObserverToken observation_;
};

}  // namespace qv::platform::store
