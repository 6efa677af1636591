#pragma once

#include <cstddef>
#include <set>
#include <vector>

#include "platform/ui/Geometry.h"
#include "platform/ui/ListModel.h"

namespace qv::platform::ui {

class CollectionView;
class TableView;

// A table's source of work to start before rows show: told of rows about to come on screen in
// the direction the table scrolls, and of rows it was told of that are no longer ahead.
class TableViewDataSourcePrefetching {
public:
    virtual ~TableViewDataSourcePrefetching() = default;
    virtual void prefetchRowsAt(TableView&, const std::vector<IndexPath>& indexPaths) = 0;
    virtual void cancelPrefetchingForRowsAt(TableView&, const std::vector<IndexPath>& /*indexPaths*/) {}
};

// The same for a collection's items.
class CollectionViewDataSourcePrefetching {
public:
    virtual ~CollectionViewDataSourcePrefetching() = default;
    virtual void prefetchItemsAt(CollectionView&, const std::vector<IndexPath>& indexPaths) = 0;
    virtual void cancelPrefetchingForItemsAt(CollectionView&, const std::vector<IndexPath>& /*indexPaths*/) {}
};

// Which rows of a list are ahead of what it shows, shared by the table and the collection view.
// The window ahead is the length of the visible part (one screen) past its far edge in the
// direction of the last scroll (forward until the list has scrolled back), at most `kMaxAhead`
// rows, the nearest first. Rows told of once are not told of again while they stay ahead; rows
// that come on screen are done with; rows left behind are cancelled. Main queue only.
class ListPrefetcher {
public:
    static constexpr std::size_t kMaxAhead = 20;

    struct Step {
        std::vector<IndexPath> prefetch;
        std::vector<IndexPath> cancel;
        bool empty() const { return prefetch.empty() && cancel.empty(); }
    };

    // The part of the content to look at ahead of `visible` (in content coordinates, along y
    // when `vertical`, else along x), after the list scrolled to `visible`.
    Rect regionAhead(Rect visible, bool vertical);
    // `ahead`: the rows in the region ahead, in list order; `visible`: the rows on screen.
    Step update(std::vector<IndexPath> ahead, const std::vector<IndexPath>& visible);
    // The list reloaded: what was told of is forgotten.
    void reset() { pending_.clear(); }
    // A batch moved the rows: rows told of follow it; rows that went are forgotten.
    void carry(const ListModel::Outcome& outcome);
    bool isForward() const { return forward_; }

private:
    std::set<IndexPath> pending_;
    bool forward_ = true;
    bool hasOffset_ = false;
    double lastOffset_ = 0;
};

}  // namespace qv::platform::ui
