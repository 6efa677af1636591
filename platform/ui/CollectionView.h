/*
 * Shows sectioned items in a scrolling grid: the data source supplies counts and cells, the
 * delegate may answer for sizes and selection, and FlowLayout holds the spacing and fallback
 * sizes. Cell and supplementary factories are registered under an identifier, and views are then
 * dequeued by that identifier. Scrolling only marks the view for layout, which leaves the work to
 * layoutSubviews. The count model, computed frames, visible cells and selection all speak of the
 * same index paths, so a change to the items concerns all four together.
 */
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/Bundle.h"
#include "platform/ui/ListModel.h"
#include "platform/ui/ListPrefetcher.h"
#include "platform/ui/Menu.h"
#include "platform/ui/ScrollView.h"

namespace qv::platform::ui {

// Declared ahead because the cell names the collection in a return type before that class is
// defined.
class CollectionView;

// An item of a collection: a content view holding its subviews, and selection state.
class CollectionViewCell : public View {
public:
    const std::string& reuseIdentifier() const { return reuseIdentifier_; }
    void setReuseIdentifier(std::string identifier) { reuseIdentifier_ = std::move(identifier); }
    const std::shared_ptr<View>& contentView();
    bool isSelected() const { return selected_; }
    // The base only stores the flag. selected_ is private, so an override that changes the cell's
    // look must call this one too, or isSelected() keeps its old answer.
    virtual void setSelected(bool selected) { selected_ = selected; }
    // The base clears nothing: the selected flag, index path and identifier stay as they are. A
    // subclass overrides this to drop what its last item left behind.
    virtual void prepareForReuse() {}
    // Returned by value, and empty in a new cell. There is no public setter; the friend
    // declaration below is what lets the collection write it.
    std::optional<IndexPath> indexPath() const { return indexPath_; }
    std::shared_ptr<CollectionView> collectionView() const;

    // The returned pointer is dropped, so the call matters only for what contentView() does to the
    // cell. A subclass that overrides this should call it as well.
    void didMoveToSuperview() override { contentView(); }
    void touchesEnded(const Touch& touch) override;
    void describe(ViewDescription& out) const override;

private:
    friend class CollectionView;
    std::string reuseIdentifier_;
    // Made together with the cell, so the pointer is already set before the cell joins any view
    // tree.
    std::shared_ptr<View> contentView_ = std::make_shared<View>();
    bool selected_ = false;
    std::optional<IndexPath> indexPath_;
};

// A section's header or footer in a collection, reusable like cells.
class CollectionReusableView : public View {
public:
    const std::string& reuseIdentifier() const { return reuseIdentifier_; }
    void setReuseIdentifier(std::string identifier) { reuseIdentifier_ = std::move(identifier); }
    virtual void prepareForReuse() {}

private:
    std::string reuseIdentifier_;
};

class CollectionViewDataSource {
public:
    virtual ~CollectionViewDataSource() = default;
    // A source with one flat list can leave this alone and implement just the two pure methods
    // below.
    virtual std::size_t numberOfSections(CollectionView&) { return 1; }
    virtual std::size_t numberOfItems(CollectionView&, std::size_t section) = 0;
    virtual std::shared_ptr<CollectionViewCell> cellForItem(CollectionView&, IndexPath indexPath) = 0;
    // `kind` is `CollectionView::headerKind` or `footerKind`.
    virtual std::shared_ptr<CollectionReusableView> viewForSupplementaryElement(CollectionView&, const std::string& /*kind*/,
                                                                                 IndexPath) {
        // Null is the default answer, so code that asks for a header or footer has to cope with
        // getting no view.
        return nullptr;
    }
};

// The collection's delegate, and the flow layout's questions (sizes left unanswered take the
// layout's own values).
class CollectionViewDelegate : public ScrollViewDelegate {
public:
    // The optional separates "no answer" from a size: a returned Size of zero is still an answer,
    // while nullopt leaves the choice to the layout. The two reference sizes below follow the same
    // rule.
    virtual std::optional<Size> sizeForItem(CollectionView&, IndexPath) { return std::nullopt; }
    virtual std::optional<Size> referenceSizeForHeader(CollectionView&, std::size_t) { return std::nullopt; }
    virtual std::optional<Size> referenceSizeForFooter(CollectionView&, std::size_t) { return std::nullopt; }
    virtual void willDisplayCell(CollectionView&, CollectionViewCell&, IndexPath) {}
    // Selection is allowed unless a delegate refuses it, so a delegate written only for scrolling
    // or sizes does not block it.
    virtual bool shouldSelectItem(CollectionView&, IndexPath) { return true; }
    virtual void didSelectItem(CollectionView&, IndexPath) {}
    virtual void didDeselectItem(CollectionView&, IndexPath) {}
    virtual std::optional<ContextMenuConfiguration> contextMenuConfiguration(CollectionView&, IndexPath, Point) { return std::nullopt; }
};

// The flow layout's values: items in lines, lines down (vertical) or across (horizontal).
struct FlowLayout {
    enum class Direction { Vertical = 0, Horizontal = 1 };
    Direction scrollDirection = Direction::Vertical;
    // With the default spacing, five items and the four gaps between them take 5 * 50 + 4 * 10 =
    // 290 along a line, and a sixth would bring that to 350.
    Size itemSize{50, 50};
    // Not zero: cells size themselves by their constraints, measured from this size at the
    // fitting priority (self-sizing cells); a delegate's size still wins.
    Size estimatedItemSize;
    // Between one line and the next, so it runs along the scroll direction; the interitem value
    // below runs along the line itself.
    double minimumLineSpacing = 10;
    double minimumInteritemSpacing = 10;
    EdgeInsets sectionInset;
    Size headerReferenceSize;
    Size footerReferenceSize;
};

// A grid of items in sections laid out by a flow layout, with the table's model of data source,
// reuse, recorded and checked updates, selection and context menus. Main queue only; holds its
// data source and delegate weakly.
class CollectionView : public ScrollView {
public:
    // The kinds are plain character pointers while the methods take std::string. Compare them
    // through std::string's ==, since == on two pointers compares addresses and not text.
    static constexpr const char* headerKind = "header";
    static constexpr const char* footerKind = "footer";

    CollectionView() = default;
    // Stores the layout directly without going through setLayout, as a new collection has nothing
    // laid out yet.
    explicit CollectionView(FlowLayout layout) : layout_(layout) {}

    void setDataSource(std::weak_ptr<CollectionViewDataSource> dataSource);
    // Gives a strong pointer, or null once the source is gone. Hold the result while using it
    // instead of locking twice, because the source could go away in between.
    std::shared_ptr<CollectionViewDataSource> dataSource() const { return dataSource_.lock(); }
    void setDelegate(std::weak_ptr<CollectionViewDelegate> delegate);
    std::shared_ptr<CollectionViewDelegate> delegate() const { return delegate_.lock(); }
    // Told of items about to come on screen as the collection scrolls (see `ListPrefetcher`).
    void setPrefetchDataSource(std::weak_ptr<CollectionViewDataSourcePrefetching> prefetching) {
        // Only stores the pointer; setting it does not itself ask for any prefetching.
        prefetching_ = std::move(prefetching);
    }
    std::shared_ptr<CollectionViewDataSourcePrefetching> prefetchDataSource() const { return prefetching_.lock(); }
    // Read only: to change one value, copy the layout, edit the copy and pass it to setLayout.
    const FlowLayout& layout() const { return layout_; }
    void setLayout(FlowLayout layout);

    void registerCell(const std::string& reuseIdentifier, std::function<std::shared_ptr<CollectionViewCell>()> factory);
    void registerNib(const Nib& nib, const std::string& reuseIdentifier);
    void registerSupplementary(const std::string& kind, const std::string& reuseIdentifier,
                               std::function<std::shared_ptr<CollectionReusableView>()> factory);
    std::shared_ptr<CollectionViewCell> dequeueReusableCell(const std::string& reuseIdentifier, IndexPath indexPath);
    std::shared_ptr<CollectionReusableView> dequeueReusableSupplementaryView(const std::string& kind,
                                                                             const std::string& reuseIdentifier, IndexPath indexPath);

    std::size_t numberOfSections();
    std::size_t numberOfItems(std::size_t section);
    Rect frameForItem(IndexPath indexPath);
    std::vector<IndexPath> indexPathsForVisibleItems();
    std::vector<std::shared_ptr<CollectionViewCell>> visibleCells();
    std::shared_ptr<CollectionViewCell> cellForItem(IndexPath indexPath);

    void reloadData();
    void insertItems(const std::vector<IndexPath>& paths);
    void deleteItems(const std::vector<IndexPath>& paths);
    void reloadItems(const std::vector<IndexPath>& paths);
    void moveItem(IndexPath from, IndexPath to);
    void insertSections(const std::vector<std::size_t>& sections);
    void deleteSections(const std::vector<std::size_t>& sections);
    void reloadSections(const std::vector<std::size_t>& sections);
    // The updates function is borrowed and good only during the call, while the completion is
    // taken by value and can be kept for later. It defaults to an empty function, which must be
    // tested before it is called, as calling an empty std::function throws.
    void performBatchUpdates(const std::function<void()>& updates, std::function<void(bool)> completion = {});
    // A reference to the live log, so copy it to compare the log before and after a change.
    const std::vector<ListChange>& changeLog() const { return changeLog_; }

    bool allowsSelection() const { return allowsSelection_; }
    // Only the flag changes here; items already selected stay selected.
    void setAllowsSelection(bool allows) { allowsSelection_ = allows; }
    bool allowsMultipleSelection() const { return selection_.multiple; }
    // Switching this off does not trim the selection: with two items selected, both paths remain
    // in selection_ after the call.
    void setAllowsMultipleSelection(bool allows) { selection_.multiple = allows; }
    const std::vector<IndexPath>& indexPathsForSelectedItems() const { return selection_.paths; }
    void selectItem(IndexPath indexPath, bool animated);
    void deselectItem(IndexPath indexPath, bool animated);
    void userSelectItem(IndexPath indexPath);
    std::optional<ContextMenuConfiguration> contextMenuForItem(IndexPath indexPath, Point point);

    void layoutSubviews() override;
    void describe(ViewDescription& out) const override;
    std::vector<std::shared_ptr<View>> visibleSubviews() const override;

protected:
    // Runs as the offset changes and defers the work to the layout pass. Anything added to
    // layoutSubviews therefore also runs during scrolling and should stay cheap.
    void didScroll() override { setNeedsLayout(); }
    void boundsSizeDidChange() override;

private:
    void ensureLoaded();
    std::vector<std::size_t> askCounts();
    void computeLayout();
    void change(ListChange::Kind kind, std::vector<IndexPath> paths, std::vector<std::size_t> sections);
    void applyBatch();
    void enqueue(const std::shared_ptr<CollectionViewCell>& cell);
    // The size an item's cell takes by its constraints; none when they give it none.
    std::optional<Size> measureItem(IndexPath indexPath);
    std::vector<IndexPath> indexPathsForItemsIn(Rect rect);
    void prefetchAhead();

    FlowLayout layout_;
    std::weak_ptr<CollectionViewDataSource> dataSource_;
    std::weak_ptr<CollectionViewDelegate> delegate_;
    std::weak_ptr<CollectionViewDataSourcePrefetching> prefetching_;
    ListPrefetcher prefetcher_;
    // Cells and supplementary views share no reusable base class beyond View, so each type has a
    // pool of its own.
    ReusePool<CollectionViewCell> cellPool_;
    ReusePool<CollectionReusableView> supplementaryPool_;
    ListModel model_;
    bool loaded_ = false;
    // Zero while no batch is open. Being a count and not a flag, it can follow a batch opened
    // inside another.
    int batchDepth_ = 0;
    std::vector<ListChange> changeLog_;
    // Nested to match the two parts of an index path, section first and then item.
    std::vector<std::vector<Rect>> itemFrames_;
    std::vector<std::pair<Rect, Rect>> sectionSupplementary_;  // header, footer
    Size contentExtent_;
    VisibleCells<CollectionViewCell> visible_;
    // Strong pointers, so a header or footer stays alive while it is listed here.
    std::vector<std::shared_ptr<CollectionReusableView>> supplementaryViews_;
    bool allowsSelection_ = true;
    // Holds both the multiple-selection mode and the selected paths, which the accessors above
    // read and write directly.
    ListSelection selection_;
};

}  // namespace qv::platform::ui
