/*
 * Shows a data source's items in a flow layout, with cells only for the items that meet the
 * visible bounds. Counts from the data source fill a model, computeLayout turns the model into
 * frames for items, headers and footers, and layoutSubviews uses those frames to obtain, place and
 * recycle cells. Edits are recorded in the model and committed against fresh counts when the
 * outermost batch ends, after which visible cells, selection and prefetching are carried over to
 * the new index paths. The frame arrays mirror the model's sections and rows, so a change of
 * counts must be followed by computeLayout before frames are read.
 */
#include "platform/ui/CollectionView.h"

#include <algorithm>

#include "platform/ui/Application.h"

namespace qv::platform::ui {

const std::shared_ptr<View>& CollectionViewCell::contentView() {
    // Attached on first access, at index 0 so that it lies behind the cell's other subviews.
    if (contentView_->superview().get() != this) insertSubview(contentView_, 0);
    return contentView_;
}

// Walks up the superviews, so a cell waiting in the reuse pool, which has been taken out of the
// hierarchy, finds no collection.
std::shared_ptr<CollectionView> CollectionViewCell::collectionView() const {
    for (auto v = superview(); v; v = v->superview()) {
        if (auto collection = std::dynamic_pointer_cast<CollectionView>(v)) return collection;
    }
    return nullptr;
}

void CollectionViewCell::touchesEnded(const Touch&) {
    auto collection = collectionView();
    // The path is cleared when a cell is recycled, so a touch that ends after that selects
    // nothing.
    if (collection && indexPath_) collection->userSelectItem(*indexPath_);
}

void CollectionViewCell::describe(ViewDescription& out) const {
    View::describe(out);
    if (indexPath_) out.add("item", indexPath_->describe());
    if (selected_) out.flag("selected");
}

void CollectionView::setDataSource(std::weak_ptr<CollectionViewDataSource> dataSource) {
    dataSource_ = std::move(dataSource);
    // Counts are not asked for here; the next call to ensureLoaded does that, at the latest during
    // layout.
    loaded_ = false;
    setNeedsLayout();
}

void CollectionView::setDelegate(std::weak_ptr<CollectionViewDelegate> delegate) {
    // Must be taken before the move below, which leaves `delegate` empty. The base class gets the
    // same object as its own delegate, so scroll callbacks reach it too.
    std::weak_ptr<ScrollViewDelegate> scroll = delegate.lock();
    delegate_ = std::move(delegate);
    ScrollView::setDelegate(std::move(scroll));
    // The delegate can supply item, header and footer sizes, so frames worked out with the
    // previous one no longer hold. Before loading there are no frames to redo.
    if (loaded_) computeLayout();
}

void CollectionView::setLayout(FlowLayout layout) {
    layout_ = layout;
    if (loaded_) computeLayout();
}

void CollectionView::boundsSizeDidChange() {
    if (loaded_) computeLayout();
    setNeedsLayout();
}

void CollectionView::registerCell(const std::string& reuseIdentifier, std::function<std::shared_ptr<CollectionViewCell>()> factory) {
    cellPool_.registerFactory(reuseIdentifier, std::move(factory));
}

void CollectionView::registerNib(const Nib& nib, const std::string& reuseIdentifier) { cellPool_.registerNib(reuseIdentifier, nib); }

void CollectionView::registerSupplementary(const std::string& kind, const std::string& reuseIdentifier,
                                           std::function<std::shared_ptr<CollectionReusableView>()> factory) {
    // The kind is part of the key, so a header and a footer may share a reuse identifier without
    // receiving each other's views. Dequeuing builds the same key.
    supplementaryPool_.registerFactory(kind + "/" + reuseIdentifier, std::move(factory));
}

std::shared_ptr<CollectionViewCell> CollectionView::dequeueReusableCell(const std::string& reuseIdentifier, IndexPath) {
    return cellPool_.dequeue(reuseIdentifier);
}

std::shared_ptr<CollectionReusableView> CollectionView::dequeueReusableSupplementaryView(const std::string& kind,
                                                                                         const std::string& reuseIdentifier,
                                                                                         IndexPath) {
    return supplementaryPool_.dequeue(kind + "/" + reuseIdentifier);
}

std::vector<std::size_t> CollectionView::askCounts() {
    auto ds = dataSource();
    if (!ds) return {};
    return askRowCounts(ds->numberOfSections(*this), [&](std::size_t s) { return ds->numberOfItems(*this, s); });
}

void CollectionView::ensureLoaded() {
    if (loaded_) return;
    // Set before the calls below, since the data source and delegate may ask this view for its
    // counts in return; with the flag still false, that would load again without end.
    loaded_ = true;
    model_.reset(askCounts());
    computeLayout();
}

void CollectionView::computeLayout() {
    // Laid out as if vertical: "along" is the scrolling axis, "across" the other; a horizontal
    // layout swaps the axes of every rectangle at the end.
    const bool vertical = layout_.scrollDirection == FlowLayout::Direction::Vertical;
    auto d = delegate();
    const EdgeInsets in = layout_.sectionInset;
    const double insetStart = vertical ? in.top : in.left;
    const double insetEnd = vertical ? in.bottom : in.right;
    const double crossStart = vertical ? in.left : in.top;
    const double crossEnd = vertical ? in.right : in.bottom;
    const double crossExtent = vertical ? bounds().width : bounds().height;
    // Its own inverse: for a horizontal layout {0, 100, 320, 44} becomes {100, 0, 44, 320}.
    auto swap = [vertical](Rect r) { return vertical ? r : Rect{r.y, r.x, r.height, r.width}; };
    auto along = [vertical](Size s) { return vertical ? s.height : s.width; };
    auto across = [vertical](Size s) { return vertical ? s.width : s.height; };

    itemFrames_.assign(model_.numberOfSections(), {});
    sectionSupplementary_.assign(model_.numberOfSections(), {});
    double position = 0;
    double widest = 0;
    for (std::size_t s = 0; s < itemFrames_.size(); ++s) {
        // A delegate that gives no size for a section leaves it with the layout's reference size.
        const Size header = (d ? d->referenceSizeForHeader(*this, s) : std::nullopt).value_or(layout_.headerReferenceSize);
        const Size footer = (d ? d->referenceSizeForFooter(*this, s) : std::nullopt).value_or(layout_.footerReferenceSize);
        sectionSupplementary_[s].first = swap({0, position, crossExtent, along(header)});
        position += along(header) + insetStart;
        double cross = crossStart;
        double lineExtent = 0;
        for (std::size_t i = 0; i < model_.numberOfRows(s); ++i) {
            // The delegate's size comes first, then a measured one if the layout has an estimated
            // size, and last the fixed item size, which also serves when measuring fails.
            std::optional<Size> asked = d ? d->sizeForItem(*this, {s, i}) : std::nullopt;
            if (!asked && layout_.estimatedItemSize != Size{}) asked = measureItem({s, i});
            const Size size = asked.value_or(layout_.itemSize);
            // With an extent of 320, insets and spacing of 10 and items 100 wide, items start at
            // 10 and 120; a third at 230 would end at 330, past the limit of 310, so it opens a
            // new line. The first item of a line is never wrapped, so an item that is too wide
            // still gets placed. A zero extent, as before the view is sized, turns wrapping off.
            if (cross > crossStart && crossExtent > 0 && cross + across(size) > crossExtent - crossEnd) {
                position += lineExtent + layout_.minimumLineSpacing;
                cross = crossStart;
                lineExtent = 0;
            }
            itemFrames_[s].push_back(swap({cross, position, across(size), along(size)}));
            widest = std::max(widest, cross + across(size) + crossEnd);
            cross += across(size) + layout_.minimumInteritemSpacing;
            // The largest item decides how far the next line moves on; smaller ones keep the
            // line's starting position.
            lineExtent = std::max(lineExtent, along(size));
        }
        // The last line is closed here, because the loop adds a line's extent only when another
        // line follows. An empty section adds just its insets, header and footer.
        position += lineExtent + insetEnd;
        sectionSupplementary_[s].second = swap({0, position, crossExtent, along(footer)});
        position += along(footer);
    }
    // Across the scrolling axis the content is at least as large as the bounds, and larger only
    // when an item sticks out.
    contentExtent_ = vertical ? Size{std::max(widest, bounds().width), position} : Size{position, std::max(widest, bounds().height)};
    setContentSize(contentExtent_);
    setNeedsLayout();
}

std::size_t CollectionView::numberOfSections() {
    ensureLoaded();
    return model_.numberOfSections();
}

std::size_t CollectionView::numberOfItems(std::size_t section) {
    ensureLoaded();
    return model_.numberOfRows(section);
}

Rect CollectionView::frameForItem(IndexPath indexPath) {
    ensureLoaded();
    // Guards the indexing below; a path outside the model gets an empty rectangle.
    if (!model_.contains(indexPath)) return {};
    return itemFrames_[indexPath.section][indexPath.row];
}

std::vector<IndexPath> CollectionView::indexPathsForVisibleItems() {
    ensureLoaded();
    return indexPathsForItemsIn(bounds());
}

std::vector<IndexPath> CollectionView::indexPathsForItemsIn(Rect visible) {
    std::vector<IndexPath> out;
    for (std::size_t s = 0; s < itemFrames_.size(); ++s) {
        for (std::size_t i = 0; i < itemFrames_[s].size(); ++i) {
            if (itemFrames_[s][i].intersects(visible)) out.push_back({s, i});
        }
    }
    return out;
}

std::vector<std::shared_ptr<CollectionViewCell>> CollectionView::visibleCells() {
    // Pending layout is run first so that the cells match the current frames and scroll position.
    layoutIfNeeded();
    std::vector<std::shared_ptr<CollectionViewCell>> cells;
    for (const auto& [path, cell] : visible_.cells) cells.push_back(cell);
    return cells;
}

std::shared_ptr<CollectionViewCell> CollectionView::cellForItem(IndexPath indexPath) {
    layoutIfNeeded();
    return visible_.at(indexPath);
}

// Records the edit in the model and the log. Outside a batch it is applied at once, so the data
// source must already return the new counts when an insert or delete is called.
void CollectionView::change(ListChange::Kind kind, std::vector<IndexPath> paths, std::vector<std::size_t> sections) {
    switch (kind) {
        case ListChange::Kind::InsertRows: model_.insertRows(paths); break;
        case ListChange::Kind::DeleteRows: model_.deleteRows(paths); break;
        case ListChange::Kind::ReloadRows: model_.reloadRows(paths); break;
        // The two paths are the source and the destination, in the order moveItem passes them.
        case ListChange::Kind::MoveRow: model_.moveRow(paths.at(0), paths.at(1)); break;
        case ListChange::Kind::InsertSections: model_.insertSections(sections); break;
        case ListChange::Kind::DeleteSections: model_.deleteSections(sections); break;
        case ListChange::Kind::ReloadSections: model_.reloadSections(sections); break;
        default: break;
    }
    changeLog_.push_back(ListChange{kind, std::move(paths), std::move(sections), RowAnimation::Automatic});
    if (batchDepth_ == 0) applyBatch();
}

void CollectionView::reloadData() {
    changeLog_.push_back(ListChange{ListChange::Kind::ReloadData, {}, {}, RowAnimation::None});
    // Cells are recycled before the counts are asked for again, so every visible item is requested
    // afresh in the next layout. Selection is dropped as well, since the old paths may now name
    // other items.
    for (const auto& [path, cell] : visible_.cells) enqueue(cell);
    visible_.cells.clear();
    selection_.paths.clear();
    loaded_ = true;
    model_.reset(askCounts());
    prefetcher_.reset();
    computeLayout();
}

void CollectionView::insertItems(const std::vector<IndexPath>& paths) { change(ListChange::Kind::InsertRows, paths, {}); }
void CollectionView::deleteItems(const std::vector<IndexPath>& paths) { change(ListChange::Kind::DeleteRows, paths, {}); }
void CollectionView::reloadItems(const std::vector<IndexPath>& paths) { change(ListChange::Kind::ReloadRows, paths, {}); }
void CollectionView::moveItem(IndexPath from, IndexPath to) { change(ListChange::Kind::MoveRow, {from, to}, {}); }
void CollectionView::insertSections(const std::vector<std::size_t>& sections) { change(ListChange::Kind::InsertSections, {}, sections); }
void CollectionView::deleteSections(const std::vector<std::size_t>& sections) { change(ListChange::Kind::DeleteSections, {}, sections); }
void CollectionView::reloadSections(const std::vector<std::size_t>& sections) { change(ListChange::Kind::ReloadSections, {}, sections); }

void CollectionView::performBatchUpdates(const std::function<void()>& updates, std::function<void(bool)> completion) {
    // Batches may nest: inner ones only lower the depth again, and the outermost applies all
    // recorded edits in one commit.
    ++batchDepth_;
    if (updates) updates();
    if (--batchDepth_ == 0) applyBatch();
    if (completion) {
        // The completion receives true in every case, even after a batch whose counts did not
        // match.
        Application::shared().afterTransition(View::areAnimationsEnabled(), [completion = std::move(completion)] { completion(true); });
    }
}

void CollectionView::applyBatch() {
    // Remembered because a view that had not loaded has no earlier counts to compare with, so a
    // mismatch is reported only for a loaded one. For example, inserting one item into a section
    // of three requires the data source to answer four.
    const bool wasLoaded = loaded_;
    loaded_ = true;
    const ListModel::Outcome outcome = model_.commit(askCounts());
    if (wasLoaded && !outcome.consistent) {
        changeLog_.push_back(ListChange{ListChange::Kind::Inconsistent, {}, {}, RowAnimation::None});
        Application::reportInconsistentBatch("a collection's batch of updates did not match its data source's counts");
    }
    // Cells of surviving items take their new paths and the others go back to the pool. This has
    // to precede computeLayout, which may measure items through their visible cells.
    visible_.carry(outcome, [](CollectionViewCell& cell, IndexPath path) { cell.indexPath_ = path; },
                   [this](const std::shared_ptr<CollectionViewCell>& cell) { enqueue(cell); });
    selection_.carry(outcome);
    prefetcher_.carry(outcome);
    computeLayout();
}

std::optional<Size> CollectionView::measureItem(IndexPath indexPath) {
    auto ds = dataSource();
    if (!ds) return std::nullopt;
    // An item on screen is measured in its own cell; otherwise the data source makes one,
    // which then waits in the reuse pool.
    std::shared_ptr<CollectionViewCell> cell = visible_.at(indexPath);
    const bool borrowed = !cell;
    if (borrowed) cell = ds->cellForItem(*this, indexPath);
    if (!cell) return std::nullopt;
    const Size size = cell->contentView()->systemLayoutSizeFitting(layout_.estimatedItemSize);
    // A cell made only for measuring goes back to the pool, unless it is already a subview of this
    // collection and therefore in use.
    if (borrowed && cell->superview().get() != this) enqueue(cell);
    // A size without area is treated as no answer, so the caller falls back to the fixed item
    // size.
    if (size.width <= 0 || size.height <= 0) return std::nullopt;
    return size;
}

void CollectionView::enqueue(const std::shared_ptr<CollectionViewCell>& cell) {
    cell->removeFromSuperview();
    // Cleared so that a pooled cell no longer claims an item and cannot select one.
    cell->indexPath_.reset();
    cellPool_.give(cell->reuseIdentifier(), cell);
}

void CollectionView::layoutSubviews() {
    ScrollView::layoutSubviews();
    ensureLoaded();
    auto ds = dataSource();
    auto d = delegate();
    // The helper receives the wanted paths and three callbacks: one to obtain a cell, one to
    // recycle a cell and one to set its frame.
    visible_.show(
        indexPathsForVisibleItems(),
        [&](IndexPath path) -> std::shared_ptr<CollectionViewCell> {
            auto cell = ds ? ds->cellForItem(*this, path) : nullptr;
            if (!cell) return nullptr;
            cell->indexPath_ = path;
            // A recycled cell may still carry the look of its former item, so its selected state
            // is set from the selection on each use.
            cell->setSelected(selection_.contains(path));
            if (cell->superview().get() != this) addSubview(cell);
            // Called once the cell has its path and selected state and is in the hierarchy, so the
            // delegate sees it set up.
            if (d) d->willDisplayCell(*this, *cell, path);
            return cell;
        },
        [this](const std::shared_ptr<CollectionViewCell>& cell) { enqueue(cell); },
        [this](CollectionViewCell& cell, IndexPath path) { cell.setFrame(frameForItem(path)); });
    prefetchAhead();
    // Headers and footers of the sections on screen.
    for (const auto& view : supplementaryViews_) view->removeFromSuperview();
    supplementaryViews_.clear();
    if (!ds) return;
    const Rect bounds = this->bounds();
    for (std::size_t s = 0; s < sectionSupplementary_.size(); ++s) {
        const auto& [header, footer] = sectionSupplementary_[s];
        for (const auto& [rect, kind] : {std::pair{header, headerKind}, std::pair{footer, footerKind}}) {
            // A reference size of zero along the scrolling axis yields an empty rectangle, which
            // is how a section goes without a header or footer.
            if (rect.isEmpty() || !rect.intersects(bounds)) continue;
            auto view = ds->viewForSupplementaryElement(*this, kind, {s, 0});
            if (!view) continue;
            view->setFrame(rect);
            addSubview(view);
            supplementaryViews_.push_back(view);
        }
    }
}

void CollectionView::prefetchAhead() {
    auto prefetching = prefetchDataSource();
    const Rect visible = bounds();
    if (!prefetching || visible.isEmpty()) return;
    const Rect region = prefetcher_.regionAhead(visible, layout_.scrollDirection == FlowLayout::Direction::Vertical);
    const ListPrefetcher::Step step = prefetcher_.update(indexPathsForItemsIn(region), indexPathsForVisibleItems());
    // Cancellations are sent before new requests, so the data source can drop stale work first.
    if (!step.cancel.empty()) prefetching->cancelPrefetchingForItemsAt(*this, step.cancel);
    if (!step.prefetch.empty()) prefetching->prefetchItemsAt(*this, step.prefetch);
}

std::vector<std::shared_ptr<View>> CollectionView::visibleSubviews() const {
    std::vector<std::shared_ptr<View>> views = ScrollView::visibleSubviews();
    // Recycling leaves the subviews in no useful order, so they are listed from top to bottom and
    // then left to right. The stable sort keeps views at the same position in their existing
    // order.
    std::stable_sort(views.begin(), views.end(), [](const auto& a, const auto& b) {
        return a->frame().y != b->frame().y ? a->frame().y < b->frame().y : a->frame().x < b->frame().x;
    });
    return views;
}

void CollectionView::selectItem(IndexPath indexPath, bool) {
    // The selection returns the paths it dropped to make room, and their visible cells are updated
    // here. No delegate call is made; those belong to userSelectItem.
    for (const IndexPath& p : selection_.select(indexPath)) {
        if (auto cell = visible_.at(p)) cell->setSelected(false);
    }
    if (auto cell = visible_.at(indexPath)) cell->setSelected(true);
}

void CollectionView::deselectItem(IndexPath indexPath, bool) {
    if (!selection_.deselect(indexPath)) return;
    if (auto cell = visible_.at(indexPath)) cell->setSelected(false);
}

void CollectionView::userSelectItem(IndexPath indexPath) {
    if (!allowsSelection_ || !model_.contains(indexPath)) return;
    // Holds the collection alive for the whole method, because a delegate callback may release the
    // last other reference to it.
    auto keep = shared_from_this();
    auto d = delegate();
    if (d && !d->shouldSelectItem(*this, indexPath)) return;
    // Copied before the selection changes, so the loop below can tell which items lost it. If a
    // tap on {0,4} replaces {0,1}, the delegate hears of the deselection of {0,1} first and the
    // selection of {0,4} after it.
    const std::vector<IndexPath> before = selection_.paths;
    selectItem(indexPath, false);
    for (const IndexPath& p : before) {
        if (!selection_.contains(p) && d) d->didDeselectItem(*this, p);
    }
    if (d) d->didSelectItem(*this, indexPath);
}

std::optional<ContextMenuConfiguration> CollectionView::contextMenuForItem(IndexPath indexPath, Point point) {
    ensureLoaded();
    auto d = delegate();
    if (!d || !model_.contains(indexPath)) return std::nullopt;
    return d->contextMenuConfiguration(*this, indexPath, point);
}

void CollectionView::describe(ViewDescription& out) const {
    ScrollView::describe(out);
    std::string counts;
    // Uses the counts the model already holds and does not trigger loading; sections of 3, 0 and 5
    // items print as [3,0,5].
    for (const std::size_t c : model_.counts()) counts += (counts.empty() ? "" : ",") + std::to_string(c);
    out.addRaw("items", "[" + counts + "]");
}

}  // namespace qv::platform::ui
