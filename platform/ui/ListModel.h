#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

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

// Views made for reuse, kept by reuse identifier, and the factories that make new ones.
template <typename V>
class ReusePool {
public:
    using Factory = std::function<std::shared_ptr<V>()>;

    void registerFactory(const std::string& identifier, Factory factory) { factories_[identifier] = std::move(factory); }
    bool isRegistered(const std::string& identifier) const { return factories_.count(identifier) != 0; }
    // A kept view of that identifier, or a new one from its factory; none when unregistered.
    // `reused` tells which.
    std::shared_ptr<V> take(const std::string& identifier, bool& reused) {
        reused = false;
        auto& kept = pool_[identifier];
        if (!kept.empty()) {
            auto view = std::move(kept.back());
            kept.pop_back();
            reused = true;
            return view;
        }
        const auto it = factories_.find(identifier);
        if (it == factories_.end() || !it->second) return nullptr;
        return it->second();
    }
    void give(const std::string& identifier, std::shared_ptr<V> view) {
        if (view && !identifier.empty()) pool_[identifier].push_back(std::move(view));
    }

private:
    std::map<std::string, Factory> factories_;
    std::map<std::string, std::vector<std::shared_ptr<V>>> pool_;
};

}  // namespace qv::platform::ui
