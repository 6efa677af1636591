/*
 * Works out which rows to fetch before they scroll into view. regionAhead() sets the scroll
 * direction that update() then uses to order the rows, so it has to run first. The set of pending
 * rows carries over between updates, and each Step is the difference from it.
 */
#include "platform/ui/ListPrefetcher.h"

#include <algorithm>

namespace qv::platform::ui {

Rect ListPrefetcher::regionAhead(Rect visible, bool vertical) {
    const double offset = vertical ? visible.y : visible.x;
    // An unchanged offset, as after a plain relayout, keeps the last direction.
    if (hasOffset_ && offset != lastOffset_) forward_ = offset > lastOffset_;
    hasOffset_ = true;
    lastOffset_ = offset;
    if (vertical) {
        return {visible.x, forward_ ? visible.maxY() : visible.y - visible.height, visible.width, visible.height};
    }
    return {forward_ ? visible.maxX() : visible.x - visible.width, visible.y, visible.width, visible.height};
}

ListPrefetcher::Step ListPrefetcher::update(std::vector<IndexPath> ahead, const std::vector<IndexPath>& visible) {
    const std::set<IndexPath> onScreen(visible.begin(), visible.end());
    std::erase_if(ahead, [&](const IndexPath& p) { return onScreen.contains(p); });
    // The nearest rows first: after the visible ones going forward, before them going back.
    if (!forward_) std::reverse(ahead.begin(), ahead.end());
    // Cut after the reversal, so the far rows go: moving back from row 199, 198 down to 179 stay.
    if (ahead.size() > kMaxAhead) ahead.resize(kMaxAhead);

    Step step;
    const std::set<IndexPath> wanted(ahead.begin(), ahead.end());
    for (const IndexPath& p : pending_) {
        // Rows now on screen were fetched for; only rows left behind are cancelled.
        if (!wanted.contains(p) && !onScreen.contains(p)) step.cancel.push_back(p);
    }
    for (const IndexPath& p : ahead) {
        if (!pending_.contains(p)) step.prefetch.push_back(p);
    }
    pending_ = wanted;
    return step;
}

void ListPrefetcher::carry(const ListModel::Outcome& outcome) {
    std::set<IndexPath> moved;
    for (const IndexPath& p : pending_) {
        // Reloaded rows have no entry in `moved`, so they are forgotten and can be asked for
        // again.
        if (const auto it = outcome.moved.find(p); it != outcome.moved.end()) moved.insert(it->second);
    }
    pending_ = std::move(moved);
}

}  // namespace qv::platform::ui
