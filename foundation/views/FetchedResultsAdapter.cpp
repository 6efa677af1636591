/*
 * Translates a fetched-results controller's change callbacks into batch updates of a table or
 * collection view. A batch opens empty, collects section and row changes, and is applied when the
 * controller reports that it has finished. Row counts and headers come from a cached copy of the
 * sections, refreshed just before the view is updated, while objects are read straight from the
 * controller. That keeps the counts the view sees at their old values while changes are still
 * being collected.
 */
#include "foundation/views/FetchedResultsAdapter.h"

#include <algorithm>

namespace qv {

namespace ui = platform::ui;
namespace store = platform::store;

namespace {

bool has(const std::vector<std::size_t>& sections, std::size_t section) {
    return std::find(sections.begin(), sections.end(), section) != sections.end();
}

}  // namespace

// The sections are read through `controller_`, since the parameter has been moved from by then.
// This relies on `controller_` being declared before `sections_`, and on a controller that is not
// null.
FetchedResultsAdapter::FetchedResultsAdapter(std::shared_ptr<store::FetchedResultsController> controller)
    : controller_(std::move(controller)), sections_(controller_->sections()) {}

// Wiring happens here and not in the constructor because the delegate and the data source need a
// shared pointer to the adapter. The cell function is in place before `reloadData`, so the first
// rows asked for can be built with it. The caller must keep the returned adapter.
std::shared_ptr<FetchedResultsAdapter> FetchedResultsAdapter::forTable(std::shared_ptr<store::FetchedResultsController> controller,
                                                                       const std::shared_ptr<ui::TableView>& table, TableCell cell) {
    auto adapter = std::make_shared<FetchedResultsAdapter>(std::move(controller));
    adapter->table_ = table;
    adapter->tableCell_ = std::move(cell);
    adapter->controller_->setDelegate(adapter);
    table->setDataSource(adapter);
    table->reloadData();
    return adapter;
}

std::shared_ptr<FetchedResultsAdapter> FetchedResultsAdapter::forCollection(std::shared_ptr<store::FetchedResultsController> controller,
                                                                            const std::shared_ptr<ui::CollectionView>& collection,
                                                                            CollectionCell cell) {
    auto adapter = std::make_shared<FetchedResultsAdapter>(std::move(controller));
    adapter->collection_ = collection;
    adapter->collectionCell_ = std::move(cell);
    adapter->controller_->setDelegate(adapter);
    collection->setDataSource(adapter);
    collection->reloadData();
    return adapter;
}

FetchedResultsAdapter::Object FetchedResultsAdapter::objectAt(ui::IndexPath path) const {
    return controller_->objectAtIndexPath(storePath(path));
}

std::optional<ui::IndexPath> FetchedResultsAdapter::indexPathFor(const store::ManagedObject& object) const {
    auto path = controller_->indexPathForObject(object);
    if (!path) return std::nullopt;
    return viewPath(*path);
}

std::size_t FetchedResultsAdapter::sectionCount() const { return sections_.size(); }

// A section past the cached ones counts as empty instead of being read out of range.
std::size_t FetchedResultsAdapter::rowCount(std::size_t section) const {
    return section < sections_.size() ? sections_[section].numberOfObjects : 0;
}

std::shared_ptr<ui::TableViewCell> FetchedResultsAdapter::cellForRow(ui::TableView& table, ui::IndexPath path) {
    // No object, no cell function or a null result from it all end in a blank cell.
    auto object = objectAt(path);
    auto cell = object && tableCell_ ? tableCell_(table, path, object) : nullptr;
    // The table needs a cell for every row it counts.
    return cell ? cell : std::make_shared<ui::TableViewCell>();
}

// An unnamed section gets no header, not an empty one.
std::optional<std::string> FetchedResultsAdapter::titleForHeader(ui::TableView&, std::size_t section) {
    if (section >= sections_.size() || sections_[section].name.empty()) return std::nullopt;
    return sections_[section].name;
}

std::shared_ptr<ui::CollectionViewCell> FetchedResultsAdapter::cellForItem(ui::CollectionView& collection, ui::IndexPath path) {
    auto object = objectAt(path);
    auto cell = object && collectionCell_ ? collectionCell_(collection, path, object) : nullptr;
    return cell ? cell : std::make_shared<ui::CollectionViewCell>();
}

// Drops anything left from an earlier batch, so paths from two different states of the results
// never mix.
void FetchedResultsAdapter::controllerWillChangeContent(store::FetchedResultsController&) { batch_ = Batch{}; }

void FetchedResultsAdapter::controllerDidChangeSection(store::FetchedResultsController&, const store::SectionInfo&, std::size_t index,
                                                       store::ResultsChangeType type) {
    if (type == store::ResultsChangeType::Delete) batch_.deletedSections.push_back(index);
    if (type == store::ResultsChangeType::Insert) batch_.insertedSections.push_back(index);
}

void FetchedResultsAdapter::controllerDidChangeObject(store::FetchedResultsController&, const Object&,
                                                      std::optional<store::IndexPath> oldPath, store::ResultsChangeType type,
                                                      std::optional<store::IndexPath> newPath) {
    // A row whose section is deleted or inserted in the same batch goes or comes with it.
    const bool oldGone = oldPath && has(batch_.deletedSections, oldPath->section);
    const bool newFresh = newPath && has(batch_.insertedSections, newPath->section);
    switch (type) {
        case store::ResultsChangeType::Delete:
            if (oldPath && !oldGone) batch_.deleted.push_back(viewPath(*oldPath));
            break;
        case store::ResultsChangeType::Insert:
            if (newPath && !newFresh) batch_.inserted.push_back(viewPath(*newPath));
            break;
        // A move is split when one end lies in a section that changes as a whole. If section 2 is
        // deleted and its row 0 moves to section 0, row 3, the section delete already covers the
        // old place, so just an insert at (0, 3) is recorded. A move into a new section leaves
        // just the delete, and one from a deleted section into an inserted one leaves nothing.
        case store::ResultsChangeType::Move:
            if (!oldPath || !newPath) break;
            if (oldGone && newFresh) break;
            if (oldGone) {
                batch_.inserted.push_back(viewPath(*newPath));
            } else if (newFresh) {
                batch_.deleted.push_back(viewPath(*oldPath));
            } else {
                batch_.moved.push_back({viewPath(*oldPath), viewPath(*newPath)});
            }
            break;
        case store::ResultsChangeType::Update:
            // Recorded at the old path, because the view resolves reloads inside a batch against
            // its state before the updates.
            if (oldPath && !oldGone) batch_.reloaded.push_back(viewPath(*oldPath));
            break;
    }
}

// The cached sections must be renewed before `apply`: the view checks its new counts against the
// old ones plus inserts and minus deletes. With 5 rows, 2 inserted and 1 deleted, `rowCount` has
// to answer 6 by then. The batch is taken out and the member reset first, so `apply` works on a
// copy that later callbacks cannot alter.
void FetchedResultsAdapter::controllerDidChangeContent(store::FetchedResultsController&) {
    sections_ = controller_->sections();
    const Batch batch = std::move(batch_);
    batch_ = Batch{};
    apply(batch);
}

void FetchedResultsAdapter::apply(const Batch& batch) {
    // Destinations are collected for the second pass below, which runs after the batch and so
    // needs paths in the new numbering.
    std::vector<ui::IndexPath> movedTo;
    for (const auto& [from, to] : batch.moved) movedTo.push_back(to);

    // Each factory sets one of the two view references, so one of these blocks runs, or neither
    // once the view is gone.
    if (auto table = table_.lock()) {
        table->performBatchUpdates([&] {
            if (!batch.deletedSections.empty()) table->deleteSections(batch.deletedSections, ui::RowAnimation::Automatic);
            if (!batch.insertedSections.empty()) table->insertSections(batch.insertedSections, ui::RowAnimation::Automatic);
            if (!batch.deleted.empty()) table->deleteRows(batch.deleted, ui::RowAnimation::Automatic);
            if (!batch.inserted.empty()) table->insertRows(batch.inserted, ui::RowAnimation::Automatic);
            for (const auto& [from, to] : batch.moved) table->moveRow(from, to);
            if (!batch.reloaded.empty()) table->reloadRows(batch.reloaded, ui::RowAnimation::Automatic);
        });
        // A moved row keeps its cell through the batch; its content changed too.
        if (!movedTo.empty()) table->reloadRows(movedTo, ui::RowAnimation::None);
    }
    if (auto collection = collection_.lock()) {
        collection->performBatchUpdates([&] {
            if (!batch.deletedSections.empty()) collection->deleteSections(batch.deletedSections);
            if (!batch.insertedSections.empty()) collection->insertSections(batch.insertedSections);
            if (!batch.deleted.empty()) collection->deleteItems(batch.deleted);
            if (!batch.inserted.empty()) collection->insertItems(batch.inserted);
            for (const auto& [from, to] : batch.moved) collection->moveItem(from, to);
            if (!batch.reloaded.empty()) collection->reloadItems(batch.reloaded);
        });
        // The same second pass as for the table: moved items are redrawn at their final places.
        if (!movedTo.empty()) collection->reloadItems(movedTo);
    }
}

}  // namespace qv
