#pragma once

#include <algorithm>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/Bundle.h"
#include "platform/ui/Namespace.h"

namespace qv::platform::ui {

// A row (table) or item (collection) in a section.
struct IndexPath {
    std::size_t section = 0;
    std::size_t row = 0;

    std::size_t item() const { return row; }
    auto operator<=>(const IndexPath&) const = default;
    // "section.row"
    std::string describe() const;
};

// How inserted, deleted and reloaded rows move into place.
enum class RowAnimation { Fade = 0, Right = 1, Left = 2, Top = 3, Bottom = 4, None = 5, Middle = 6, Automatic = 100 };

const char* animationName(RowAnimation animation);

// One change asked of a list, as recorded for tests: "insertRows [0.1] fade".
struct ListChange {
    enum class Kind {
        ReloadData,
        InsertRows,
        DeleteRows,
        ReloadRows,
        MoveRow,
        InsertSections,
        DeleteSections,
        ReloadSections,
        MoveSection,
        BeginUpdates,
        EndUpdates,
        // The counts after a batch did not match the changes: the list reloaded everything.
        Inconsistent,
    };
    Kind kind;
    std::vector<IndexPath> indexPaths;  // rows; for a move, from and to
    std::vector<std::size_t> sections;  // sections; for a move, from and to
    RowAnimation animation = RowAnimation::None;

    std::string describe(bool items = false) const;
};

// The section and row counts a list shows, and the batches of changes that move it from one
// data source state to the next: a batch is checked against the new counts, and gives where
// each old row went. Shared by the table and the collection view. Main queue only.
class ListModel {
public:
    std::size_t numberOfSections() const { return counts_.size(); }
    std::size_t numberOfRows(std::size_t section) const { return section < counts_.size() ? counts_[section] : 0; }
    const std::vector<std::size_t>& counts() const { return counts_; }
    bool contains(IndexPath path) const { return path.section < counts_.size() && path.row < counts_[path.section]; }

    // Takes new counts without a batch (a reload).
    void reset(std::vector<std::size_t> counts) { counts_ = std::move(counts); }

    // Changes of the batch being collected (index paths of deletes and reloads count before the
    // batch, of inserts after it; a move goes from an old to a new path).
    void insertRows(const std::vector<IndexPath>& paths) { add(insertedRows_, paths); }
    void deleteRows(const std::vector<IndexPath>& paths) { add(deletedRows_, paths); }
    void reloadRows(const std::vector<IndexPath>& paths) { add(reloadedRows_, paths); }
    void moveRow(IndexPath from, IndexPath to) { movedRows_.push_back({from, to}); }
    void insertSections(const std::vector<std::size_t>& sections) { add(insertedSections_, sections); }
    void deleteSections(const std::vector<std::size_t>& sections) { add(deletedSections_, sections); }
    void reloadSections(const std::vector<std::size_t>& sections) { add(reloadedSections_, sections); }
    void moveSection(std::size_t from, std::size_t to) { movedSections_.push_back({from, to}); }

    // What became of the old rows.
    struct Outcome {
        bool consistent = true;
        // New path of each old row that stayed (moved rows included).
        std::map<IndexPath, IndexPath> moved;
        // New paths that show new content (inserted, reloaded, or in inserted or reloaded sections).
        std::vector<IndexPath> fresh;
    };
    // Ends the batch: checks it against `newCounts` and takes them. An inconsistent batch maps
    // nothing (the list reloads everything).
    Outcome commit(std::vector<std::size_t> newCounts);

private:
    template <typename T>
    static void add(std::vector<T>& into, const std::vector<T>& values) { into.insert(into.end(), values.begin(), values.end()); }
    void clearBatch();

    std::vector<std::size_t> counts_;
    std::vector<IndexPath> insertedRows_, deletedRows_, reloadedRows_;
    std::vector<std::pair<IndexPath, IndexPath>> movedRows_;
    std::vector<std::size_t> insertedSections_, deletedSections_, reloadedSections_;
    std::vector<std::pair<std::size_t, std::size_t>> movedSections_;
};

// Views made for reuse (cells, headers), kept by reuse identifier, and the factories that make
// new ones.
template <typename V>
class ReusePool {
public:
    using Factory = std::function<std::shared_ptr<V>()>;

    void registerFactory(const std::string& identifier, Factory factory) { factories_[identifier] = std::move(factory); }
    // The nib's view must be a V; one that is not gives nothing when dequeued.
    void registerNib(const std::string& identifier, const Nib& nib) {
        registerFactory(identifier, [nib] { return std::dynamic_pointer_cast<V>(nib.instantiate()); });
    }
    // A kept view of that identifier, prepared for reuse, or a new one from its factory; none
    // when nothing is registered under it.
    std::shared_ptr<V> dequeue(const std::string& identifier) {
        auto& kept = pool_[identifier];
        std::shared_ptr<V> view;
        if (!kept.empty()) {
            view = std::move(kept.back());
            kept.pop_back();
            view->prepareForReuse();
        } else if (const auto it = factories_.find(identifier); it != factories_.end() && it->second) {
            view = it->second();
        }
        if (view) view->setReuseIdentifier(identifier);
        return view;
    }
    void give(const std::string& identifier, std::shared_ptr<V> view) {
        if (view && !identifier.empty()) pool_[identifier].push_back(std::move(view));
    }

private:
    std::map<std::string, Factory> factories_;
    std::map<std::string, std::vector<std::shared_ptr<V>>> pool_;
};

// The selected rows (or items) of a list: one at a time unless `multiple`.
struct ListSelection {
    std::vector<IndexPath> paths;
    bool multiple = false;

    bool contains(IndexPath path) const;
    // Adds `path`; gives the paths it takes the place of (the others, for a single selection).
    std::vector<IndexPath> select(IndexPath path);
    // False when `path` was not selected.
    bool deselect(IndexPath path);
    // Follows the rows through a batch; rows that went are no longer selected.
    void carry(const ListModel::Outcome& outcome);
};

// The row counts of a data source with `sections` sections, asking `rows(section)`.
template <typename Rows>
std::vector<std::size_t> askRowCounts(std::size_t sections, Rows rows) {
    std::vector<std::size_t> counts(sections);
    for (std::size_t s = 0; s < counts.size(); ++s) counts[s] = rows(s);
    return counts;
}

// Cells of a list through its changes, shared by the table and the collection view: which rows
// have cells, and what becomes of them.
template <typename Cell>
struct VisibleCells {
    std::map<IndexPath, std::shared_ptr<Cell>> cells;

    // Moves the cells of rows that stayed to their new rows (`repath` tells each cell); the
    // others go to `drop`.
    template <typename Repath, typename Drop>
    void carry(const ListModel::Outcome& outcome, Repath repath, Drop drop) {
        std::map<IndexPath, std::shared_ptr<Cell>> kept;
        for (const auto& [path, cell] : std::map(cells)) {
            const auto it = outcome.moved.find(path);
            if (it == outcome.moved.end()) {
                drop(cell);
            } else {
                repath(*cell, it->second);
                kept[it->second] = cell;
            }
        }
        cells = std::move(kept);
    }
    // Keeps cells for exactly `wanted`: cells of other rows go to `drop`; rows without a cell
    // get one from `make` (none: the row stays without); every shown cell then goes through
    // `place`.
    template <typename Make, typename Drop, typename Place>
    void show(const std::vector<IndexPath>& wanted, Make make, Drop drop, Place place) {
        for (const auto& [path, cell] : std::map(cells)) {
            if (std::find(wanted.begin(), wanted.end(), path) != wanted.end()) continue;
            drop(cell);
            cells.erase(path);
        }
        for (const IndexPath& path : wanted) {
            auto it = cells.find(path);
            if (it == cells.end()) {
                auto cell = make(path);
                if (!cell) continue;
                it = cells.emplace(path, std::move(cell)).first;
            }
            place(*it->second, path);
        }
    }
    std::shared_ptr<Cell> at(IndexPath path) const {
        const auto it = cells.find(path);
        return it == cells.end() ? nullptr : it->second;
    }
};

}  // namespace qv::platform::ui
