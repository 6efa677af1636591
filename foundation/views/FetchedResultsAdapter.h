#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/store/FetchedResultsController.h"
#include "platform/ui/CollectionView.h"
#include "platform/ui/TableView.h"

namespace qv {

// Shows a fetched-results controller in a table or a collection view, the one way a list screen
// shows the store: sections and counts come from the controller, cells from the screen's
// `cell` function, and each batch of the controller's changes becomes one batch of the view's
// updates (sections first, then rows; a row in a section that comes or goes travels with its
// section). A row whose own change moved it is drawn again at its new place once the batch is
// applied. The view never reloads as a whole for a change of the store. Confined to the
// controller's context queue, which must be the main queue; holds its view weakly, and the
// view holds it weakly as its data source, so the screen keeps it.
class FetchedResultsAdapter : public platform::store::FetchedResultsControllerDelegate,
                              public platform::ui::TableViewDataSource,
                              public platform::ui::CollectionViewDataSource,
                              public std::enable_shared_from_this<FetchedResultsAdapter> {
public:
    using Object = std::shared_ptr<platform::store::ManagedObject>;
    using TableCell = std::function<std::shared_ptr<platform::ui::TableViewCell>(platform::ui::TableView&, platform::ui::IndexPath,
                                                                                 const Object&)>;
    using CollectionCell = std::function<std::shared_ptr<platform::ui::CollectionViewCell>(
        platform::ui::CollectionView&, platform::ui::IndexPath, const Object&)>;

    // The adapter becomes the controller's delegate and the view's data source. The controller
    // must have fetched already.
    static std::shared_ptr<FetchedResultsAdapter> forTable(std::shared_ptr<platform::store::FetchedResultsController> controller,
                                                           const std::shared_ptr<platform::ui::TableView>& table, TableCell cell);
    static std::shared_ptr<FetchedResultsAdapter> forCollection(
        std::shared_ptr<platform::store::FetchedResultsController> controller,
        const std::shared_ptr<platform::ui::CollectionView>& collection, CollectionCell cell);

    // The two index-path types: the store's and the list's.
    static platform::ui::IndexPath viewPath(platform::store::IndexPath path) { return {path.section, path.row}; }
    static platform::store::IndexPath storePath(platform::ui::IndexPath path) { return {path.section, path.row}; }

    const std::shared_ptr<platform::store::FetchedResultsController>& controller() const { return controller_; }
    // The object a row or item shows; none outside the results.
    Object objectAt(platform::ui::IndexPath path) const;
    // Where the list shows `object`, when it does.
    std::optional<platform::ui::IndexPath> indexPathFor(const platform::store::ManagedObject& object) const;

    // Table.
    std::size_t numberOfSections(platform::ui::TableView&) override { return sectionCount(); }
    std::size_t numberOfRows(platform::ui::TableView&, std::size_t section) override { return rowCount(section); }
    std::shared_ptr<platform::ui::TableViewCell> cellForRow(platform::ui::TableView& table, platform::ui::IndexPath path) override;
    // A sectioned list's header is its section's name.
    std::optional<std::string> titleForHeader(platform::ui::TableView&, std::size_t section) override;

    // Collection.
    std::size_t numberOfSections(platform::ui::CollectionView&) override { return sectionCount(); }
    std::size_t numberOfItems(platform::ui::CollectionView&, std::size_t section) override { return rowCount(section); }
    std::shared_ptr<platform::ui::CollectionViewCell> cellForItem(platform::ui::CollectionView& collection,
                                                                  platform::ui::IndexPath path) override;

    // The controller's batch.
    void controllerWillChangeContent(platform::store::FetchedResultsController&) override;
    void controllerDidChangeSection(platform::store::FetchedResultsController&, const platform::store::SectionInfo&,
                                    std::size_t index, platform::store::ResultsChangeType type) override;
    void controllerDidChangeObject(platform::store::FetchedResultsController&, const Object&,
                                   std::optional<platform::store::IndexPath> oldPath, platform::store::ResultsChangeType type,
                                   std::optional<platform::store::IndexPath> newPath) override;
    void controllerDidChangeContent(platform::store::FetchedResultsController&) override;

    explicit FetchedResultsAdapter(std::shared_ptr<platform::store::FetchedResultsController> controller);

private:
    // One batch of changes in the list's terms: deletes and reloads at old paths, inserts at new.
    struct Batch {
        std::vector<std::size_t> deletedSections, insertedSections;
        std::vector<platform::ui::IndexPath> deleted, inserted, reloaded;
        std::vector<std::pair<platform::ui::IndexPath, platform::ui::IndexPath>> moved;
    };

    std::size_t sectionCount() const;
    std::size_t rowCount(std::size_t section) const;
    void apply(const Batch& batch);

    std::shared_ptr<platform::store::FetchedResultsController> controller_;
    std::weak_ptr<platform::ui::TableView> table_;
    std::weak_ptr<platform::ui::CollectionView> collection_;
    TableCell tableCell_;
    CollectionCell collectionCell_;
    std::vector<platform::store::SectionInfo> sections_;
    Batch batch_;
};

}  // namespace qv
