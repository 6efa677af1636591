#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/Bundle.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/ListModel.h"
#include "platform/ui/ListPrefetcher.h"
#include "platform/ui/Menu.h"
#include "platform/ui/ScrollView.h"

namespace qv::platform::ui {

class TableView;

enum class CellStyle { Default = 0, Value1 = 1, Value2 = 2, Subtitle = 3 };
enum class AccessoryType { None = 0, DisclosureIndicator = 1, DetailDisclosureButton = 2, Checkmark = 3, DetailButton = 4 };
enum class EditingStyle { None = 0, Delete = 1, Insert = 2 };

// A row of a table: a content view holding the row's subviews (the style's text labels and
// image view, made on first use, or a nib's outlets), an accessory, and selection state.
class TableViewCell : public View {
public:
    explicit TableViewCell(CellStyle style = CellStyle::Default, std::string reuseIdentifier = {});

    CellStyle style() const { return style_; }
    const std::string& reuseIdentifier() const { return reuseIdentifier_; }
    void setReuseIdentifier(std::string identifier) { reuseIdentifier_ = std::move(identifier); }
    const std::shared_ptr<View>& contentView();
    std::shared_ptr<Label> textLabel();
    std::shared_ptr<Label> detailTextLabel();
    std::shared_ptr<ImageView> imageView();

    AccessoryType accessoryType() const { return accessoryType_; }
    void setAccessoryType(AccessoryType type) { accessoryType_ = type; }
    AccessoryType editingAccessoryType() const { return editingAccessoryType_; }
    void setEditingAccessoryType(AccessoryType type) { editingAccessoryType_ = type; }
    const std::shared_ptr<View>& accessoryView() const { return accessoryView_; }
    void setAccessoryView(std::shared_ptr<View> view);
    bool isSelected() const { return selected_; }
    virtual void setSelected(bool selected, bool animated);
    bool isEditing() const { return editing_; }
    virtual void setEditing(bool editing, bool animated);
    // In edit mode a row its table lets edit shows its editing control at its leading edge (a
    // round red minus to delete, a green plus to insert) and its content moves right to make
    // room; a tapped minus shows the red "Delete" confirmation at the trailing edge, where the
    // content and the accessory give way to it. The table sets these as it shows the row.
    EditingStyle editingStyle() const { return editingStyle_; }
    bool showsDeleteConfirmation() const { return showsDeleteConfirmation_; }
    // The editing control and the confirmation while they are shown, else null.
    std::shared_ptr<Button> editingControl() const { return showsEditingControl() ? editingControl_ : nullptr; }
    std::shared_ptr<Button> deleteConfirmationButton() const { return showsDeleteConfirmation_ ? deleteConfirmation_ : nullptr; }
    // How far the content moves right for the editing control.
    static constexpr double kEditingControlWidth = 44;

    // Called when the table takes the cell out of its reuse pool.
    virtual void prepareForReuse() {}

    // The row the cell shows, while the table shows it.
    std::optional<IndexPath> indexPath() const { return indexPath_; }
    std::shared_ptr<TableView> tableView() const;

    // A tap on the accessory's info button tells the table's delegate of it; anywhere else it
    // selects the row.
    void touchesEnded(const Touch& touch) override;
    // The accessory's gap to the row's right edge, and the side of a detail accessory's info button.
    static constexpr double kAccessoryTrailing = 16;
    static constexpr double kDetailButtonSide = 22;

    // Where the info button of a detail accessory is drawn, at the row's right edge (a detail
    // disclosure's chevron to its right), centred down the accessory band; none without one.
    std::optional<Rect> accessoryButtonRect() const;
    // The part of the row the accessory is centred in: the whole row, unless a tall row keeps it
    // beside its first line.
    virtual Rect accessoryBand() const { return bounds(); }
    void didMoveToSuperview() override { contentView(); }
    // How much of the row's right edge the accessory takes: its view, or the standard one's
    // pictures with their gaps, and the trailing margin; 0 without one.
    double accessoryWidth() const;
    // Sizes the content view, unless constraints place it, to the width of the row the editing
    // control, the accessory (`accessoryWidth`) and the delete confirmation leave it, so content
    // held to its trailing edge never lies over them; and holds the accessory view at the right
    // edge, centred down the accessory band, at its own size (its frame's, else its intrinsic
    // size). The style's own picture and labels take their places in the content view: the
    // picture at the left, then the text alone, with the detail below it (subtitle) or held to
    // the right (value 1 and 2).
    void layoutSubviews() override;
    void describe(ViewDescription& out) const override;
    std::vector<std::string> searchableTexts() const override;

private:
    friend class TableView;
    std::shared_ptr<Label> makeLabel(std::shared_ptr<Label>& slot);
    void layoutStandardViews();
    bool showsEditingControl() const { return editing_ && editingStyle_ != EditingStyle::None; }
    void setEditingState(EditingStyle style, bool confirmingDelete);
    void updateEditingViews();
    void layoutEditingViews();

    CellStyle style_;
    std::string reuseIdentifier_;
    std::shared_ptr<View> contentView_ = std::make_shared<View>();
    std::shared_ptr<Label> textLabel_;
    std::shared_ptr<Label> detailTextLabel_;
    std::shared_ptr<ImageView> imageView_;
    AccessoryType accessoryType_ = AccessoryType::None;
    AccessoryType editingAccessoryType_ = AccessoryType::None;
    std::shared_ptr<View> accessoryView_;
    bool selected_ = false;
    bool editing_ = false;
    EditingStyle editingStyle_ = EditingStyle::None;
    bool showsDeleteConfirmation_ = false;
    std::shared_ptr<Button> editingControl_;
    std::shared_ptr<Button> deleteConfirmation_;
    std::optional<IndexPath> indexPath_;
};

// A section's header or footer view, reusable like cells.
class TableViewHeaderFooterView : public View {
public:
    explicit TableViewHeaderFooterView(std::string reuseIdentifier = {}) : reuseIdentifier_(std::move(reuseIdentifier)) {}

    const std::string& reuseIdentifier() const { return reuseIdentifier_; }
    void setReuseIdentifier(std::string identifier) { reuseIdentifier_ = std::move(identifier); }
    const std::shared_ptr<View>& contentView();
    std::shared_ptr<Label> textLabel();
    virtual void prepareForReuse() {}
    void didMoveToSuperview() override { contentView(); }
    // Sizes the content view to the view's bounds, unless constraints place it.
    void layoutSubviews() override;

private:
    std::string reuseIdentifier_;
    std::shared_ptr<View> contentView_ = std::make_shared<View>();
    std::shared_ptr<Label> textLabel_;
};

// The rows of a table. Only `numberOfRows` and `cellForRow` must be answered.
class TableViewDataSource {
public:
    virtual ~TableViewDataSource() = default;
    virtual std::size_t numberOfSections(TableView&) { return 1; }
    virtual std::size_t numberOfRows(TableView&, std::size_t section) = 0;
    virtual std::shared_ptr<TableViewCell> cellForRow(TableView&, IndexPath indexPath) = 0;
    virtual std::optional<std::string> titleForHeader(TableView&, std::size_t /*section*/) { return std::nullopt; }
    virtual std::optional<std::string> titleForFooter(TableView&, std::size_t /*section*/) { return std::nullopt; }
    // A data source that lets rows be deleted or inserted answers true and commits the edits.
    virtual bool canEditRow(TableView&, IndexPath) { return false; }
    virtual void commitEditingStyle(TableView&, EditingStyle, IndexPath) {}
    virtual bool canMoveRow(TableView&, IndexPath) { return false; }
    virtual void moveRow(TableView&, IndexPath /*from*/, IndexPath /*to*/) {}
    virtual std::vector<std::string> sectionIndexTitles(TableView&) { return {}; }
    virtual std::size_t sectionForSectionIndexTitle(TableView&, const std::string& /*title*/, std::size_t index) { return index; }
};

// How a table looks and what its user does. Heights left unanswered (none) take the table's
// own values.
class TableViewDelegate : public ScrollViewDelegate {
public:
    virtual std::optional<double> heightForRow(TableView&, IndexPath) { return std::nullopt; }
    virtual std::optional<double> heightForHeader(TableView&, std::size_t) { return std::nullopt; }
    virtual std::optional<double> heightForFooter(TableView&, std::size_t) { return std::nullopt; }
    virtual std::shared_ptr<View> viewForHeader(TableView&, std::size_t) { return nullptr; }
    virtual std::shared_ptr<View> viewForFooter(TableView&, std::size_t) { return nullptr; }
    virtual void willDisplayCell(TableView&, TableViewCell&, IndexPath) {}
    // A section's header or footer view is about to be shown.
    virtual void willDisplayHeaderView(TableView&, View&, std::size_t /*section*/) {}
    virtual void willDisplayFooterView(TableView&, View&, std::size_t /*section*/) {}
    virtual void didEndDisplayingCell(TableView&, TableViewCell&, IndexPath) {}
    virtual bool shouldHighlightRow(TableView&, IndexPath) { return true; }
    // The row to select instead, or none to select nothing.
    virtual std::optional<IndexPath> willSelectRow(TableView&, IndexPath indexPath) { return indexPath; }
    virtual void didSelectRow(TableView&, IndexPath) {}
    virtual void didDeselectRow(TableView&, IndexPath) {}
    virtual EditingStyle editingStyleForRow(TableView&, IndexPath) { return EditingStyle::Delete; }
    virtual std::optional<SwipeActionsConfiguration> trailingSwipeActions(TableView&, IndexPath) { return std::nullopt; }
    virtual std::optional<SwipeActionsConfiguration> leadingSwipeActions(TableView&, IndexPath) { return std::nullopt; }
    virtual std::optional<ContextMenuConfiguration> contextMenuConfiguration(TableView&, IndexPath, Point) { return std::nullopt; }
    virtual void accessoryButtonTapped(TableView&, IndexPath) {}
};

// A list of rows in sections with headers and footers, on the platform's model: rows come from
// the data source, cells are registered by reuse identifier (a factory or a nib) and reused as
// rows scroll, heights come from the delegate or the table, and only rows within the bounds
// have cells. Updates (reload, insert, delete, move, batches) are checked against the data
// source's new counts and recorded with their animation; an inconsistent batch reloads the
// table instead of failing. Swipe actions, context menus, editing and section index titles are
// offered to the driver. Main queue only; holds its data source and delegate weakly.
class TableView : public ScrollView {
public:
    enum class Style { Plain = 0, Grouped = 1, InsetGrouped = 2 };
    enum class ScrollPosition { None = 0, Top = 1, Middle = 2, Bottom = 3 };
    enum class SwipeEdge { Leading, Trailing };
    static constexpr double automaticDimension = -1;

    explicit TableView(Style style = Style::Plain);

    Style style() const { return style_; }
    void setDataSource(std::weak_ptr<TableViewDataSource> dataSource);
    std::shared_ptr<TableViewDataSource> dataSource() const { return dataSource_.lock(); }
    void setDelegate(std::weak_ptr<TableViewDelegate> delegate);
    std::shared_ptr<TableViewDelegate> delegate() const { return delegate_.lock(); }
    // Told of rows about to come on screen as the table scrolls (see `ListPrefetcher`).
    void setPrefetchDataSource(std::weak_ptr<TableViewDataSourcePrefetching> prefetching) { prefetching_ = std::move(prefetching); }
    std::shared_ptr<TableViewDataSourcePrefetching> prefetchDataSource() const { return prefetching_.lock(); }

    double rowHeight() const { return rowHeight_; }
    void setRowHeight(double height);
    double estimatedRowHeight() const { return estimatedRowHeight_; }
    void setEstimatedRowHeight(double height);
    double sectionHeaderHeight() const { return sectionHeaderHeight_; }
    void setSectionHeaderHeight(double height);
    double sectionFooterHeight() const { return sectionFooterHeight_; }
    void setSectionFooterHeight(double height);
    const std::shared_ptr<View>& tableHeaderView() const { return tableHeaderView_; }
    void setTableHeaderView(std::shared_ptr<View> view);
    const std::shared_ptr<View>& tableFooterView() const { return tableFooterView_; }
    void setTableFooterView(std::shared_ptr<View> view);
    // A view behind every row, header and footer, as large as the table and still while the
    // rows scroll (an empty list's placeholder).
    const std::shared_ptr<View>& backgroundView() const { return backgroundView_; }
    void setBackgroundView(std::shared_ptr<View> view);

    // Registration and reuse.
    void registerCell(const std::string& reuseIdentifier, std::function<std::shared_ptr<TableViewCell>()> factory);
    // The nib's view must be a cell; one that is not gives nothing when dequeued.
    void registerNib(const Nib& nib, const std::string& reuseIdentifier);
    void registerHeaderFooter(const std::string& reuseIdentifier,
                              std::function<std::shared_ptr<TableViewHeaderFooterView>()> factory);
    void registerHeaderFooterNib(const Nib& nib, const std::string& reuseIdentifier);
    // A reused or new cell of that identifier; none when nothing is registered for it.
    std::shared_ptr<TableViewCell> dequeueReusableCell(const std::string& reuseIdentifier, IndexPath indexPath);
    std::shared_ptr<TableViewHeaderFooterView> dequeueReusableHeaderFooterView(const std::string& reuseIdentifier);

    // Rows and geometry (in content coordinates).
    std::size_t numberOfSections();
    std::size_t numberOfRows(std::size_t section);
    Rect rectForRow(IndexPath indexPath);
    Rect rectForHeader(std::size_t section);
    Rect rectForFooter(std::size_t section);
    std::vector<IndexPath> indexPathsForVisibleRows();
    std::vector<std::shared_ptr<TableViewCell>> visibleCells();
    // The cell showing that row, when it is visible.
    std::shared_ptr<TableViewCell> cellForRow(IndexPath indexPath);
    std::optional<IndexPath> indexPathForCell(const TableViewCell& cell);
    std::shared_ptr<View> headerView(std::size_t section);
    void scrollToRow(IndexPath indexPath, ScrollPosition position, bool animated);

    // Updates.
    void reloadData();
    void insertRows(const std::vector<IndexPath>& paths, RowAnimation animation);
    void deleteRows(const std::vector<IndexPath>& paths, RowAnimation animation);
    void reloadRows(const std::vector<IndexPath>& paths, RowAnimation animation);
    void moveRow(IndexPath from, IndexPath to);
    void insertSections(const std::vector<std::size_t>& sections, RowAnimation animation);
    void deleteSections(const std::vector<std::size_t>& sections, RowAnimation animation);
    void reloadSections(const std::vector<std::size_t>& sections, RowAnimation animation);
    void moveSection(std::size_t from, std::size_t to);
    void beginUpdates();
    // Closing the outermost batch applies its changes; a batch without changes still asks the
    // rows' heights again (a row whose content grew or shrank takes its new height).
    void endUpdates();
    // Runs `updates` as one batch; `completion` runs with true when its animations end.
    void performBatchUpdates(const std::function<void()>& updates, std::function<void(bool)> completion = {});
    const std::vector<ListChange>& changeLog() const { return changeLog_; }
    void clearChangeLog() { changeLog_.clear(); }

    // Selection.
    bool allowsSelection() const { return allowsSelection_; }
    void setAllowsSelection(bool allows) { allowsSelection_ = allows; }
    bool allowsMultipleSelection() const { return selection_.multiple; }
    void setAllowsMultipleSelection(bool allows) { selection_.multiple = allows; }
    std::optional<IndexPath> indexPathForSelectedRow() const;
    const std::vector<IndexPath>& indexPathsForSelectedRows() const { return selection_.paths; }
    void selectRow(std::optional<IndexPath> indexPath, bool animated, ScrollPosition position);
    void deselectRow(IndexPath indexPath, bool animated);
    // The user taps a row: the delegate may redirect or refuse, then it is selected.
    void userSelectRow(IndexPath indexPath);
    // The user taps the row's accessory info button: the delegate hears of it.
    void userTapAccessoryButton(IndexPath indexPath);

    // Editing.
    bool isEditing() const { return editing_; }
    void setEditing(bool editing, bool animated);
    // The user deletes (or inserts at) a row in edit mode: the data source commits it.
    void userCommitEditing(IndexPath indexPath);
    // The user taps a row's editing control (see `TableViewCell::editingControl`): a minus shows
    // the row's "Delete" confirmation (or hides it when shown), a plus commits the insert.
    void userTapEditingControl(IndexPath indexPath);
    // The row showing its "Delete" confirmation; a tap on another row, leaving edit mode or a
    // change of the rows hides it.
    std::optional<IndexPath> deleteConfirmationRow() const { return deleteConfirmationRow_; }
    void hideDeleteConfirmation();
    // The user drags a row to another place in edit mode; false when the row cannot move.
    bool userMoveRow(IndexPath from, IndexPath to);

    // Swipe actions: the user swipes a row; its actions are shown until one is tapped.
    std::optional<SwipeActionsConfiguration> userSwipeRow(IndexPath indexPath, SwipeEdge edge);
    const std::optional<SwipeActionsConfiguration>& shownSwipeActions() const { return shownSwipe_; }
    // Taps a shown action (by title, or the first untitled one when `title` is empty; an
    // untitled action is also found by the name of its picture, which is all a person sees of
    // it); false when none is shown by that title.
    bool userTapSwipeAction(const std::string& title);
    // What the last tapped action's completion said (true: done), once it has been called.
    std::optional<bool> lastSwipeCompletion() const { return lastSwipeCompletion_; }

    std::optional<ContextMenuConfiguration> contextMenuForRow(IndexPath indexPath, Point point);

    std::vector<std::string> sectionIndexTitles();
    // The user taps a title of the section index: the table scrolls to that section.
    bool userTapSectionIndexTitle(const std::string& title);

    void layoutSubviews() override;
    void describe(ViewDescription& out) const override;
    // Rows in order, then headers and footers, within the bounds.
    std::vector<std::shared_ptr<View>> visibleSubviews() const override;

protected:
    void didScroll() override { setNeedsLayout(); }
    void boundsSizeDidChange() override { setNeedsLayout(); }

private:
    struct SectionGeometry {
        double top = 0;
        double header = 0;
        std::vector<double> rowTops;
        std::vector<double> rowHeights;
        double footer = 0;
        double bottom = 0;
    };

    void ensureLoaded();
    std::vector<std::size_t> askCounts();
    void computeGeometry();
    // The height a row's cell (or a section's header or footer view) takes at the table's
    // width by its constraints; `fallback` when it has none that give it one.
    double measureRow(IndexPath indexPath, double fallback);
    double measureHeaderFooter(std::size_t section, bool header, double fallback);
    void setGeometryValue(double& field, double value);
    void dropAllCells();
    void record(ListChange::Kind kind, std::vector<IndexPath> paths, std::vector<std::size_t> sections, RowAnimation animation);
    void applyBatchIfOutside();
    void applyBatch();
    void layoutCells();
    void placeHeaderAndFooterViews();
    void enqueue(const std::shared_ptr<TableViewCell>& cell);
    std::vector<IndexPath> indexPathsForRowsIn(Rect rect);
    void prefetchAhead();
    // What the row's editing control is: none unless the data source lets the row be edited.
    EditingStyle editingStyleOf(IndexPath indexPath);
    void updateEditingControls();

    Style style_;
    std::weak_ptr<TableViewDataSource> dataSource_;
    std::weak_ptr<TableViewDelegate> delegate_;
    std::weak_ptr<TableViewDataSourcePrefetching> prefetching_;
    ListPrefetcher prefetcher_;
    double rowHeight_ = 44;
    double estimatedRowHeight_ = 0;
    double measuredWidth_ = -1;  // the width automatic heights were measured at
    double sectionHeaderHeight_ = 28;
    double sectionFooterHeight_ = 28;
    std::shared_ptr<View> tableHeaderView_;
    std::shared_ptr<View> backgroundView_;
    std::shared_ptr<View> tableFooterView_;
    ReusePool<TableViewCell> cellPool_;
    ReusePool<TableViewHeaderFooterView> headerFooterPool_;
    ListModel model_;
    bool loaded_ = false;
    int batchDepth_ = 0;
    bool batchDirty_ = false;
    std::vector<ListChange> changeLog_;
    std::vector<SectionGeometry> geometry_;
    double contentHeight_ = 0;
    VisibleCells<TableViewCell> visible_;
    std::map<std::size_t, std::shared_ptr<View>> headerViews_;
    std::map<std::size_t, std::shared_ptr<View>> footerViews_;
    bool allowsSelection_ = true;
    ListSelection selection_;
    bool editing_ = false;
    std::optional<IndexPath> deleteConfirmationRow_;
    std::optional<SwipeActionsConfiguration> shownSwipe_;
    std::optional<IndexPath> swipedRow_;
    std::optional<bool> lastSwipeCompletion_;
};

}  // namespace qv::platform::ui
