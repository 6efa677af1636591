/*
 * Shows rows in sections from a data source, keeping cells only for the rows in view. Counts go
 * into model_, computeGeometry turns them into a top and height per row, and layoutSubviews then
 * makes, places and retires cells, headers and footers for the current bounds. Row changes are
 * noted in the model and committed against fresh counts, at once or at the end of a batch; cells
 * and selection are then carried to their new paths. Methods starting with user stand for touches,
 * and cells forward theirs to them.
 */
#include "platform/ui/TableView.h"

#include <algorithm>

#include "platform/ui/Application.h"

namespace qv::platform::ui {

namespace {

const char* accessoryName(AccessoryType type) {
    switch (type) {
        case AccessoryType::None: return "none";
        case AccessoryType::DisclosureIndicator: return "disclosure";
        case AccessoryType::DetailDisclosureButton: return "detailDisclosure";
        case AccessoryType::Checkmark: return "checkmark";
        case AccessoryType::DetailButton: return "detail";
    }
    return "none";
}

}  // namespace

TableViewCell::TableViewCell(CellStyle style, std::string reuseIdentifier)
    : style_(style), reuseIdentifier_(std::move(reuseIdentifier)) {}

// Attached on first use instead of at construction, and put at index 0 so that editing controls
// and accessory views lie in front of it.
const std::shared_ptr<View>& TableViewCell::contentView() {
    if (contentView_->superview().get() != this) insertSubview(contentView_, 0);
    return contentView_;
}

std::shared_ptr<Label> TableViewCell::makeLabel(std::shared_ptr<Label>& slot) {
    if (!slot) {
        slot = std::make_shared<Label>();
        contentView()->addSubview(slot);
    }
    return slot;
}

std::shared_ptr<Label> TableViewCell::textLabel() { return makeLabel(textLabel_); }

std::shared_ptr<Label> TableViewCell::detailTextLabel() {
    // The default style has no detail line, so callers must be ready for null.
    if (style_ == CellStyle::Default) return nullptr;
    return makeLabel(detailTextLabel_);
}

std::shared_ptr<ImageView> TableViewCell::imageView() {
    if (!imageView_) {
        imageView_ = std::make_shared<ImageView>();
        contentView()->insertSubview(imageView_, 0);
    }
    return imageView_;
}

void TableViewCell::setAccessoryView(std::shared_ptr<View> view) {
    if (accessoryView_) accessoryView_->removeFromSuperview();
    accessoryView_ = std::move(view);
    if (accessoryView_) addSubview(accessoryView_);
}

// The room the accessory takes from the content, its trailing margin included. A custom view wins
// over the standard types; its frame width counts if positive, else its intrinsic width, with
// anything below zero taken as zero.
double TableViewCell::accessoryWidth() const {
    if (showsDeleteConfirmation_) return 0;  // the confirmation takes the accessory's place
    if (accessoryView_) {
        const double width = accessoryView_->frame().width > 0 ? accessoryView_->frame().width : accessoryView_->intrinsicContentSize().width;
        return kAccessoryTrailing + std::max(0.0, width);
    }
    // The pictures a row draws for its standard accessory, each followed by a 12-point gap.
    switch (editing_ ? editingAccessoryType_ : accessoryType_) {
        case AccessoryType::None: return 0;
        case AccessoryType::Checkmark: return kAccessoryTrailing + 16;
        case AccessoryType::DisclosureIndicator: return kAccessoryTrailing + 14;
        case AccessoryType::DetailButton: return kAccessoryTrailing + kDetailButtonSide;
        // Must agree with accessoryButtonRect, which skips the same 14-point chevron and 12-point
        // gap to find the button.
        case AccessoryType::DetailDisclosureButton: return kAccessoryTrailing + 14 + 12 + kDetailButtonSide;
    }
    return 0;
}

// Places the picture, text and detail that are not under constraints. In a content box of 320 by
// 44 with a 30-point-wide picture and no accessory, the picture is 30 square at x 16 and y 7; the
// text starts at 16 + 30 + 12 = 58 and ends at 304, so it is 246 wide.
void TableViewCell::layoutStandardViews() {
    const Rect box = contentView_->bounds();
    constexpr double kInset = 16;
    // A view whose autoresizing mask is not translated is positioned by constraints, and setting
    // its frame here would fight them.
    const auto placeable = [](const auto& view) { return view && view->translatesAutoresizingMaskIntoConstraints(); };
    double left = kInset;
    if (placeable(imageView_) && imageView_->image()) {
        const Size size = imageView_->image()->size();
        // The picture's box is square, at most 60 points and at least 4 points clear of the row's
        // top and bottom; a picture that reports no width counts as 40.
        const double side = std::max(0.0, std::min({box.height - 8, size.width > 0 ? size.width : 40.0, 60.0}));
        imageView_->setFrameFromLayout({left, (box.height - side) / 2, side, side});
        left += side + 12;
    }
    // The content ends where the accessory begins: the text keeps 8 points from its picture.
    const double right = box.width - (accessoryWidth() > 0 ? 8 : kInset);
    const double width = std::max(0.0, right - left);
    const bool hasDetail = detailTextLabel_ && detailTextLabel_->text() && !detailTextLabel_->text()->empty();
    Rect text{left, 0, width, box.height};
    std::optional<Rect> detail;
    if (hasDetail && style_ == CellStyle::Subtitle) {
        text = {left, box.height * 0.12, width, box.height * 0.44};
        detail = Rect{left, box.height * 0.52, width, box.height * 0.36};
    } else if (hasDetail) {
        // The detail held to the right, the text in what is left of the row.
        const double detailWidth = std::min(std::ceil(detailTextLabel_->intrinsicContentSize().width) + 2, width / 2);
        // With 288 points to share and a detail 60 wide, the detail gets 62 and the text 288 - 62
        // - 8 = 218. The detail is held to half the width at most.
        text = {left, 0, std::max(0.0, width - detailWidth - 8), box.height};
        detail = Rect{left + width - detailWidth, 0, detailWidth, box.height};
    }
    if (placeable(textLabel_)) textLabel_->setFrameFromLayout(text);
    // Without a detail its label shrinks to no width at the trailing edge, so a reused cell does
    // not keep the old box.
    if (placeable(detailTextLabel_)) detailTextLabel_->setFrameFromLayout(detail.value_or(Rect{left + width, 0, 0, box.height}));
}

// Sizes the content first, because the standard views are placed inside its bounds, then the
// editing buttons and the accessory view around it.
void TableViewCell::layoutSubviews() {
    const auto& content = contentView();
    if (content->translatesAutoresizingMaskIntoConstraints()) {
        // The editing control, the accessory and the delete confirmation (which takes the
        // accessory's place) take their room out of the content's, so what a row places at its
        // content's trailing edge stays clear of them.
        const Rect b = bounds();
        const double left = editingControl() ? kEditingControlWidth : 0;
        // The confirmation button exists whenever the flag is set, since setEditingState calls
        // updateEditingViews right after raising it. In a 390-point row without an editing
        // control, an 80-point button leaves the content 310.
        const double right = showsDeleteConfirmation_ ? deleteConfirmation_->intrinsicContentSize().width : accessoryWidth();
        content->setFrame({b.x + left, b.y, std::max(0.0, b.width - left - right), b.height});
    }
    layoutStandardViews();
    layoutEditingViews();
    if (accessoryView_ && accessoryView_->translatesAutoresizingMaskIntoConstraints()) {
        // A frame size the app gave is kept; each missing dimension is filled from the intrinsic
        // size.
        Size size = accessoryView_->frame().size();
        const Size intrinsic = accessoryView_->intrinsicContentSize();
        if (size.width <= 0 && intrinsic.width > 0) size.width = intrinsic.width;
        if (size.height <= 0 && intrinsic.height > 0) size.height = intrinsic.height;
        const Rect band = accessoryBand();
        accessoryView_->setFrame({bounds().width - kAccessoryTrailing - size.width, band.y + (band.height - size.height) / 2,
                                  size.width, size.height});
    }
}

void TableViewCell::setSelected(bool selected, bool) { selected_ = selected; }

void TableViewCell::setEditing(bool editing, bool) {
    if (editing_ == editing) return;
    editing_ = editing;
    // Leaving editing takes the confirmation with it, so a row is not left asking to delete
    // outside editing.
    if (!editing_) showsDeleteConfirmation_ = false;
    updateEditingViews();
}

void TableViewCell::setEditingState(EditingStyle style, bool confirmingDelete) {
    // A confirmation shows only on an editing row whose style is delete, so setEditing has to run
    // before this; layoutCells and the table's setEditing both keep that order.
    confirmingDelete = confirmingDelete && editing_ && style == EditingStyle::Delete;
    if (editingStyle_ == style && showsDeleteConfirmation_ == confirmingDelete) return;
    editingStyle_ = style;
    showsDeleteConfirmation_ = confirmingDelete;
    updateEditingViews();
}

void TableViewCell::updateEditingViews() {
    // The buttons' actions find the row again through a weak link (none for a cell not held by
    // a shared pointer, which no table shows).
    std::weak_ptr<TableViewCell> weak = std::static_pointer_cast<TableViewCell>(weak_from_this().lock());
    if (showsEditingControl() && !editingControl_) {
        editingControl_ = std::make_shared<Button>(Button::Type::Custom);
        editingControl_->addAction(ControlEventTouchUpInside, [weak](Control&) {
            // The index path is read at the moment of the tap, not captured: the same cell serves
            // other rows after reuse, and a batch can move its row.
            auto cell = weak.lock();
            auto table = cell ? cell->tableView() : nullptr;
            if (table && cell->indexPath_) table->userTapEditingControl(*cell->indexPath_);
        });
        addSubview(editingControl_);
    }
    if (editingControl_) {
        const bool insert = editingStyle_ == EditingStyle::Insert;
        editingControl_->setImage(Picture::systemNamed(insert ? "plus.circle.fill" : "minus.circle.fill"), ControlStateNormal);
        editingControl_->setTintColor(insert ? Color::systemGreen() : Color::systemRed());
        editingControl_->setAccessibilityIdentifier(insert ? "editing.insert" : "editing.delete");
        editingControl_->setHidden(!showsEditingControl());
    }
    if (showsDeleteConfirmation_ && !deleteConfirmation_) {
        deleteConfirmation_ = std::make_shared<Button>(Button::Type::Custom);
        deleteConfirmation_->setTitle("Delete", ControlStateNormal);
        deleteConfirmation_->setTitleColor(Color::white(), ControlStateNormal);
        deleteConfirmation_->setBackgroundColor(Color::systemRed());
        deleteConfirmation_->setContentEdgeInsets({0, 16, 0, 16});
        deleteConfirmation_->setAccessibilityIdentifier("editing.confirmDelete");
        deleteConfirmation_->addAction(ControlEventTouchUpInside, [weak](Control&) {
            auto cell = weak.lock();
            auto table = cell ? cell->tableView() : nullptr;
            if (table && cell->indexPath_) table->userCommitEditing(*cell->indexPath_);
        });
        addSubview(deleteConfirmation_);
    }
    if (deleteConfirmation_) deleteConfirmation_->setHidden(!showsDeleteConfirmation_);
    if (accessoryView_) accessoryView_->setHidden(showsDeleteConfirmation_);
    setNeedsLayout();
}

void TableViewCell::layoutEditingViews() {
    const Rect b = bounds();
    if (editingControl_ && !editingControl_->isHidden()) {
        // A finger's square at the leading edge, centred down the row, the round picture in its middle.
        const double side = std::min(kEditingControlWidth, b.height);
        editingControl_->setFrame({b.x, b.y + (b.height - side) / 2, kEditingControlWidth, side});
    }
    if (deleteConfirmation_ && !deleteConfirmation_->isHidden()) {
        const double width = deleteConfirmation_->intrinsicContentSize().width;
        deleteConfirmation_->setFrame({b.maxX() - width, b.y, width, b.height});
    }
}

// Walks up through the superviews, so it also works when the cell does not sit directly in the
// table; null for a cell waiting in the reuse pool.
std::shared_ptr<TableView> TableViewCell::tableView() const {
    for (auto v = superview(); v; v = v->superview()) {
        if (auto table = std::dynamic_pointer_cast<TableView>(v)) return table;
    }
    return nullptr;
}

// Where the standard detail button is drawn, or none if a custom accessory view, a delete
// confirmation or another type takes its place. With a chevron the button lies 26 points further
// from the edge.
std::optional<Rect> TableViewCell::accessoryButtonRect() const {
    if (accessoryView_ || showsDeleteConfirmation_) return std::nullopt;
    const AccessoryType shown = editing_ ? editingAccessoryType_ : accessoryType_;
    if (shown != AccessoryType::DetailButton && shown != AccessoryType::DetailDisclosureButton) return std::nullopt;
    constexpr double kChevron = 14, kGap = 12;
    const double right = bounds().width - kAccessoryTrailing - (shown == AccessoryType::DetailDisclosureButton ? kChevron + kGap : 0);
    const Rect band = accessoryBand();
    return Rect{right - kDetailButtonSide, band.y + (band.height - kDetailButtonSide) / 2, kDetailButtonSide, kDetailButtonSide};
}

void TableViewCell::touchesEnded(const Touch& touch) {
    auto table = tableView();
    if (!table || !indexPath_) return;
    // While a row shows its delete confirmation, a tap on a row only takes it away.
    if (table->deleteConfirmationRow()) {
        table->hideDeleteConfirmation();
        return;
    }
    if (const auto button = accessoryButtonRect()) {
        // The button takes a finger's width around its picture.
        const Point at = touch.locationIn(this);
        // The hit area adds 11 points on each side of the picture. A tap inside it does not select
        // the row, as the accessory has its own callback.
        if (at.x >= button->x - 11 && at.x <= button->maxX() + 11 && at.y >= button->y - 11 && at.y <= button->maxY() + 11) {
            table->userTapAccessoryButton(*indexPath_);
            return;
        }
    }
    table->userSelectRow(*indexPath_);
}

void TableViewCell::describe(ViewDescription& out) const {
    View::describe(out);
    if (indexPath_) out.add("row", indexPath_->describe());
    const AccessoryType shown = editing_ ? editingAccessoryType_ : accessoryType_;
    if (shown != AccessoryType::None) out.add("accessory", accessoryName(shown));
    if (selected_) out.flag("selected");
    if (editing_) out.flag("editing");
    if (showsDeleteConfirmation_) out.flag("confirmingDelete");
}

std::vector<std::string> TableViewCell::searchableTexts() const { return {}; }

const std::shared_ptr<View>& TableViewHeaderFooterView::contentView() {
    if (contentView_->superview().get() != this) insertSubview(contentView_, 0);
    return contentView_;
}

void TableViewHeaderFooterView::layoutSubviews() {
    // Laid out with the header, as the layout pass does (snapshots show it only with frames).
    const auto& content = contentView();
    if (content->translatesAutoresizingMaskIntoConstraints()) content->setFrameFromLayout(bounds());
    // The title inset from the edges, across the view's height.
    if (textLabel_ && textLabel_->translatesAutoresizingMaskIntoConstraints()) {
        const Rect box = content->bounds();
        // The label sits in the content's coordinates: in a header 390 wide it gets x 16 and a
        // width of 358.
        textLabel_->setFrameFromLayout({16, 0, std::max(0.0, box.width - 32), box.height});
    }
}

std::shared_ptr<Label> TableViewHeaderFooterView::textLabel() {
    if (!textLabel_) {
        textLabel_ = std::make_shared<Label>();
        contentView()->addSubview(textLabel_);
    }
    return textLabel_;
}

TableView::TableView(Style style) : style_(style) {
    // Styles other than plain start with 18-point headers and footers; computeGeometry applies the
    // value only to sections with a title.
    if (style != Style::Plain) sectionHeaderHeight_ = sectionFooterHeight_ = 18;
}

void TableView::setDataSource(std::weak_ptr<TableViewDataSource> dataSource) {
    dataSource_ = std::move(dataSource);
    loaded_ = false;
    setNeedsLayout();
}

void TableView::setDelegate(std::weak_ptr<TableViewDelegate> delegate) {
    // The same object also hears the scroll view's events, so it is locked and converted before
    // the weak pointer is moved away.
    std::weak_ptr<ScrollViewDelegate> scroll = delegate.lock();
    delegate_ = std::move(delegate);
    ScrollView::setDelegate(std::move(scroll));
    if (loaded_) computeGeometry();
}

// Before the first load the value is only stored, as no counts exist yet to lay out; ensureLoaded
// uses it later.
void TableView::setGeometryValue(double& field, double value) {
    field = value;
    if (loaded_) computeGeometry();
}

void TableView::setRowHeight(double height) { setGeometryValue(rowHeight_, height); }

void TableView::setEstimatedRowHeight(double height) { setGeometryValue(estimatedRowHeight_, height); }

void TableView::setSectionHeaderHeight(double height) { setGeometryValue(sectionHeaderHeight_, height); }

void TableView::setSectionFooterHeight(double height) { setGeometryValue(sectionFooterHeight_, height); }

void TableView::setTableHeaderView(std::shared_ptr<View> view) {
    if (tableHeaderView_ && tableHeaderView_ != view) tableHeaderView_->removeFromSuperview();
    tableHeaderView_ = std::move(view);
    if (tableHeaderView_ && tableHeaderView_->superview().get() != this) addSubview(tableHeaderView_);
    if (loaded_) computeGeometry();
    setNeedsLayout();
}

void TableView::setTableFooterView(std::shared_ptr<View> view) {
    if (tableFooterView_ && tableFooterView_ != view) tableFooterView_->removeFromSuperview();
    tableFooterView_ = std::move(view);
    if (tableFooterView_ && tableFooterView_->superview().get() != this) addSubview(tableFooterView_);
    if (loaded_) computeGeometry();
    setNeedsLayout();
}

void TableView::registerCell(const std::string& reuseIdentifier, std::function<std::shared_ptr<TableViewCell>()> factory) {
    cellPool_.registerFactory(reuseIdentifier, std::move(factory));
}

void TableView::registerNib(const Nib& nib, const std::string& reuseIdentifier) { cellPool_.registerNib(reuseIdentifier, nib); }

void TableView::registerHeaderFooter(const std::string& reuseIdentifier,
                                     std::function<std::shared_ptr<TableViewHeaderFooterView>()> factory) {
    headerFooterPool_.registerFactory(reuseIdentifier, std::move(factory));
}

void TableView::registerHeaderFooterNib(const Nib& nib, const std::string& reuseIdentifier) {
    headerFooterPool_.registerNib(reuseIdentifier, nib);
}

std::shared_ptr<TableViewCell> TableView::dequeueReusableCell(const std::string& reuseIdentifier, IndexPath) {
    return cellPool_.dequeue(reuseIdentifier);
}

std::shared_ptr<TableViewHeaderFooterView> TableView::dequeueReusableHeaderFooterView(const std::string& reuseIdentifier) {
    return headerFooterPool_.dequeue(reuseIdentifier);
}

std::vector<std::size_t> TableView::askCounts() {
    auto ds = dataSource();
    if (!ds) return {};
    return askRowCounts(ds->numberOfSections(*this), [&](std::size_t s) { return ds->numberOfRows(*this, s); });
}

void TableView::ensureLoaded() {
    if (loaded_) return;
    // Set before the counts are asked for, because a data source may call numberOfRows or
    // rectForRow on the table, and that would start loading again without end.
    loaded_ = true;
    model_.reset(askCounts());
    computeGeometry();
}

// Finds a row's height from its constraints: the content view is fitted to the table's width, held
// as required, while the height is left to the content. A result of zero or less gives way to the
// fallback.
double TableView::measureRow(IndexPath indexPath, double fallback) {
    auto ds = dataSource();
    if (!ds) return fallback;
    // A row on screen is measured in its own cell; otherwise the data source makes one, which
    // then waits in the reuse pool.
    std::shared_ptr<TableViewCell> cell = visible_.at(indexPath);
    const bool borrowed = !cell;
    if (borrowed) cell = ds->cellForRow(*this, indexPath);
    if (!cell) return fallback;
    const double height =
        cell->contentView()->systemLayoutSizeFitting({bounds().width, 0}, LayoutPriority::required, View::fittingSizeLevel).height;
    // A cell made only for measuring goes back to the pool. This method gives it no index path, so
    // enqueue does not tell the delegate that a fresh cell stopped being displayed.
    if (borrowed && cell->superview().get() != this) enqueue(cell);
    return height > 0 ? height : fallback;
}

// Measures the delegate's view if there is one, else looks for a title, else returns the fallback,
// which computeGeometry passes as 0.
double TableView::measureHeaderFooter(std::size_t section, bool header, double fallback) {
    auto d = delegate();
    auto view = d ? (header ? d->viewForHeader(*this, section) : d->viewForFooter(*this, section)) : nullptr;
    if (!view) {
        // A title alone shows in the plain header or footer, one line high.
        auto ds = dataSource();
        const bool titled = ds && (header ? ds->titleForHeader(*this, section) : ds->titleForFooter(*this, section));
        return titled ? 28 : fallback;
    }
    if (auto plain = std::dynamic_pointer_cast<TableViewHeaderFooterView>(view)) view = plain->contentView();
    const double height = view->systemLayoutSizeFitting({bounds().width, 0}, LayoutPriority::required, View::fittingSizeLevel).height;
    return height > 0 ? height : fallback;
}

// Rebuilds the tops and heights of all sections from model_, stacking them downwards. With a table
// header 50 high, a section header of 28 and two rows of 44, the section's top is 50, its rows
// start at 78 and 122, and with no footer its bottom is 166. model_ must hold the current counts
// before this runs.
void TableView::computeGeometry() {
    // Remembered so that layoutSubviews can tell when automatic heights were measured at another
    // width.
    measuredWidth_ = bounds().width;
    auto ds = dataSource();
    auto d = delegate();
    const double defaultRow = rowHeight_ == automaticDimension ? (estimatedRowHeight_ > 0 ? estimatedRowHeight_ : 44) : rowHeight_;
    double y = tableHeaderView_ ? tableHeaderView_->frame().height : 0;
    geometry_.assign(model_.numberOfSections(), {});
    for (std::size_t s = 0; s < geometry_.size(); ++s) {
        SectionGeometry& g = geometry_[s];
        g.top = y;
        // The delegate's height wins, then the measured one, then the fixed height for a section
        // with a title; a section without a title gets none.
        std::optional<double> header = d ? d->heightForHeader(*this, s) : std::nullopt;
        if (!header && sectionHeaderHeight_ == automaticDimension) header = measureHeaderFooter(s, true, 0);
        if (!header) header = ds && ds->titleForHeader(*this, s) ? sectionHeaderHeight_ : 0;
        g.header = std::max(0.0, *header);
        y += g.header;
        const std::size_t rows = model_.numberOfRows(s);
        g.rowTops.resize(rows);
        g.rowHeights.resize(rows);
        for (std::size_t r = 0; r < rows; ++r) {
            std::optional<double> height = d ? d->heightForRow(*this, {s, r}) : std::nullopt;
            // Automatic heights measure each row the delegate gives no height for, so the data
            // source is asked for cells even for rows far out of view.
            if (!height && rowHeight_ == automaticDimension) height = measureRow({s, r}, defaultRow);
            g.rowTops[r] = y;
            // Negative heights become zero, which keeps the row tops in ascending order for the
            // binary search in indexPathsForRowsIn.
            g.rowHeights[r] = std::max(0.0, height.value_or(defaultRow));
            y += g.rowHeights[r];
        }
        std::optional<double> footer = d ? d->heightForFooter(*this, s) : std::nullopt;
        if (!footer && sectionFooterHeight_ == automaticDimension) footer = measureHeaderFooter(s, false, 0);
        if (!footer) footer = ds && ds->titleForFooter(*this, s) ? sectionFooterHeight_ : 0;
        g.footer = std::max(0.0, *footer);
        y += g.footer;
        g.bottom = y;
    }
    contentHeight_ = y + (tableFooterView_ ? tableFooterView_->frame().height : 0);
    setContentSize({bounds().width, contentHeight_});
    setNeedsLayout();
}

std::size_t TableView::numberOfSections() {
    ensureLoaded();
    return model_.numberOfSections();
}

std::size_t TableView::numberOfRows(std::size_t section) {
    ensureLoaded();
    return model_.numberOfRows(section);
}

Rect TableView::rectForRow(IndexPath indexPath) {
    ensureLoaded();
    if (!model_.contains(indexPath)) return {};
    const SectionGeometry& g = geometry_[indexPath.section];
    return {0, g.rowTops[indexPath.row], bounds().width, g.rowHeights[indexPath.row]};
}

Rect TableView::rectForHeader(std::size_t section) {
    ensureLoaded();
    if (section >= geometry_.size()) return {};
    return {0, geometry_[section].top, bounds().width, geometry_[section].header};
}

Rect TableView::rectForFooter(std::size_t section) {
    ensureLoaded();
    if (section >= geometry_.size()) return {};
    const SectionGeometry& g = geometry_[section];
    return {0, g.bottom - g.footer, bounds().width, g.footer};
}

std::vector<IndexPath> TableView::indexPathsForVisibleRows() {
    ensureLoaded();
    return indexPathsForRowsIn(bounds());
}

// The rows touching a band of the content, in order. It relies on geometry_ being built, so
// callers load first.
std::vector<IndexPath> TableView::indexPathsForRowsIn(Rect visible) {
    std::vector<IndexPath> out;
    if (visible.height <= 0) return out;
    for (std::size_t s = 0; s < geometry_.size(); ++s) {
        const SectionGeometry& g = geometry_[s];
        if (g.bottom <= visible.minY() || g.top >= visible.maxY()) continue;
        // The first row whose bottom is below the top of the bounds.
        auto first = std::upper_bound(g.rowTops.begin(), g.rowTops.end(), visible.minY());
        // The search finds the first top beyond the band's start, so the row before it may reach
        // into the band. With tops 0, 44 and 88 and a band from 50, it finds 88 and steps back to
        // the row at 44.
        std::size_t r = first == g.rowTops.begin() ? 0 : static_cast<std::size_t>(first - g.rowTops.begin()) - 1;
        for (; r < g.rowTops.size() && g.rowTops[r] < visible.maxY(); ++r) {
            // Rows of zero height are skipped: no cell is made for them.
            if (g.rowTops[r] + g.rowHeights[r] > visible.minY() && g.rowHeights[r] > 0) out.push_back({s, r});
        }
    }
    return out;
}

std::vector<std::shared_ptr<TableViewCell>> TableView::visibleCells() {
    layoutIfNeeded();
    std::vector<std::shared_ptr<TableViewCell>> cells;
    for (const auto& [path, cell] : visible_.cells) cells.push_back(cell);
    return cells;
}

std::shared_ptr<TableViewCell> TableView::cellForRow(IndexPath indexPath) {
    layoutIfNeeded();
    return visible_.at(indexPath);
}

std::optional<IndexPath> TableView::indexPathForCell(const TableViewCell& cell) {
    for (const auto& [path, shown] : visible_.cells) {
        if (shown.get() == &cell) return path;
    }
    return std::nullopt;
}

std::shared_ptr<View> TableView::headerView(std::size_t section) {
    layoutIfNeeded();
    const auto it = headerViews_.find(section);
    return it == headerViews_.end() ? nullptr : it->second;
}

// Works out the offset for the row and clamps it to what the table can scroll. In a 400-point view
// at offset 0, a row from 420 to 464 gives 420 for top, 242 for middle and 64 for bottom; with 500
// points of content and no insets the highest offset is 100, so the first two end there.
void TableView::scrollToRow(IndexPath indexPath, ScrollPosition position, bool animated) {
    const Rect row = rectForRow(indexPath);
    if (!model_.contains(indexPath)) return;
    const Rect b = bounds();
    double y = b.y;
    switch (position) {
        case ScrollPosition::Top: y = row.minY(); break;
        case ScrollPosition::Middle: y = row.midY() - b.height / 2; break;
        case ScrollPosition::Bottom: y = row.maxY() - b.height; break;
        case ScrollPosition::None:
            // Scrolls the least that shows the row, and not at all if it is in view. The top is
            // tested last, so a row taller than the view shows its beginning.
            if (row.maxY() > b.maxY()) y = row.maxY() - b.height;
            if (row.minY() < y) y = row.minY();
            break;
    }
    const EdgeInsets inset = adjustedContentInset();
    const double lowest = -inset.top;
    // Content shorter than the view would put this below the lowest offset, and std::clamp needs
    // its bounds in order.
    const double highest = std::max(lowest, contentHeight_ + inset.bottom - b.height);
    setContentOffset({b.x, std::clamp(y, lowest, highest)}, animated);
}

void TableView::record(ListChange::Kind kind, std::vector<IndexPath> paths, std::vector<std::size_t> sections,
                       RowAnimation animation) {
    changeLog_.push_back(ListChange{kind, std::move(paths), std::move(sections), animation});
}

void TableView::dropAllCells() {
    deleteConfirmationRow_.reset();
    for (const auto& [path, cell] : visible_.cells) enqueue(cell);
    visible_.cells.clear();
    selection_.paths.clear();
}

void TableView::reloadData() {
    record(ListChange::Kind::ReloadData, {}, {}, RowAnimation::None);
    dropAllCells();
    for (auto& [section, view] : headerViews_) view->removeFromSuperview();
    for (auto& [section, view] : footerViews_) view->removeFromSuperview();
    headerViews_.clear();
    footerViews_.clear();
    loaded_ = true;
    model_.reset(askCounts());
    prefetcher_.reset();
    computeGeometry();
}

// Like the other row and section changes, it logs the call, notes it in the model and applies it
// at once unless a batch is open. The data source must already hold the new rows by then, as
// applying asks it for its counts: three rows and one insert have to come out as four.
void TableView::insertRows(const std::vector<IndexPath>& paths, RowAnimation animation) {
    record(ListChange::Kind::InsertRows, paths, {}, animation);
    model_.insertRows(paths);
    applyBatchIfOutside();
}

void TableView::deleteRows(const std::vector<IndexPath>& paths, RowAnimation animation) {
    record(ListChange::Kind::DeleteRows, paths, {}, animation);
    model_.deleteRows(paths);
    applyBatchIfOutside();
}

void TableView::reloadRows(const std::vector<IndexPath>& paths, RowAnimation animation) {
    record(ListChange::Kind::ReloadRows, paths, {}, animation);
    model_.reloadRows(paths);
    applyBatchIfOutside();
}

void TableView::moveRow(IndexPath from, IndexPath to) {
    record(ListChange::Kind::MoveRow, {from, to}, {}, RowAnimation::None);
    model_.moveRow(from, to);
    applyBatchIfOutside();
}

void TableView::insertSections(const std::vector<std::size_t>& sections, RowAnimation animation) {
    record(ListChange::Kind::InsertSections, {}, sections, animation);
    model_.insertSections(sections);
    applyBatchIfOutside();
}

void TableView::deleteSections(const std::vector<std::size_t>& sections, RowAnimation animation) {
    record(ListChange::Kind::DeleteSections, {}, sections, animation);
    model_.deleteSections(sections);
    applyBatchIfOutside();
}

void TableView::reloadSections(const std::vector<std::size_t>& sections, RowAnimation animation) {
    record(ListChange::Kind::ReloadSections, {}, sections, animation);
    model_.reloadSections(sections);
    applyBatchIfOutside();
}

void TableView::moveSection(std::size_t from, std::size_t to) {
    record(ListChange::Kind::MoveSection, {}, {from, to}, RowAnimation::None);
    model_.moveSection(from, to);
    applyBatchIfOutside();
}

void TableView::beginUpdates() {
    record(ListChange::Kind::BeginUpdates, {}, {}, RowAnimation::None);
    ++batchDepth_;
}

void TableView::endUpdates() {
    record(ListChange::Kind::EndUpdates, {}, {}, RowAnimation::None);
    if (batchDepth_ == 0 || --batchDepth_ > 0) return;
    if (batchDirty_) {
        applyBatch();
    } else if (loaded_) {
        // A batch without changes keeps its cells but measures the heights again, which is how a
        // row can grow without being reloaded.
        computeGeometry();
    }
}

void TableView::performBatchUpdates(const std::function<void()>& updates, std::function<void(bool)> completion) {
    beginUpdates();
    if (updates) updates();
    endUpdates();
    if (completion) {
        // The completion gets true in all cases, also after a batch whose counts did not match.
        Application::shared().afterTransition(View::areAnimationsEnabled(), [completion = std::move(completion)] { completion(true); });
    }
}

void TableView::applyBatchIfOutside() {
    if (batchDepth_ == 0) {
        applyBatch();
    } else {
        batchDirty_ = true;
    }
}

// Commits the noted changes against the data source's new counts and moves what is tied to index
// paths along with them. Cells, selection and prefetching are carried by the outcome before the
// geometry is rebuilt, so the next layout finds cells under their new paths.
void TableView::applyBatch() {
    batchDirty_ = false;
    const bool wasLoaded = loaded_;
    loaded_ = true;
    const ListModel::Outcome outcome = model_.commit(askCounts());
    // The confirmation belongs to a row that may have moved or gone.
    deleteConfirmationRow_.reset();
    // A table that had not loaded has no earlier counts of its own to check the changes against,
    // so nothing is reported.
    if (wasLoaded && !outcome.consistent) {
        record(ListChange::Kind::Inconsistent, {}, {}, RowAnimation::None);
        Application::reportInconsistentBatch("a table's batch of updates did not match its data source's counts");
    }
    visible_.carry(outcome, [](TableViewCell& cell, IndexPath path) { cell.indexPath_ = path; },
                   [this](const std::shared_ptr<TableViewCell>& cell) { enqueue(cell); });
    selection_.carry(outcome);
    prefetcher_.carry(outcome);
    // Headers may belong to other sections now.
    for (auto& [section, view] : headerViews_) view->removeFromSuperview();
    for (auto& [section, view] : footerViews_) view->removeFromSuperview();
    headerViews_.clear();
    footerViews_.clear();
    computeGeometry();
}

// Takes a cell out of the table and gives it to the pool. The delegate is told first, while the
// path is still known; a cell without a path was not on display and is passed on silently.
void TableView::enqueue(const std::shared_ptr<TableViewCell>& cell) {
    if (auto d = delegate(); d && cell->indexPath_) d->didEndDisplayingCell(*this, *cell, *cell->indexPath_);
    cell->removeFromSuperview();
    cell->indexPath_.reset();
    cellPool_.give(cell->reuseIdentifier(), cell);
}

// The order is load, geometry, cells, headers and footers, then prefetching; the later steps read
// the geometry the earlier ones settled.
void TableView::layoutSubviews() {
    ScrollView::layoutSubviews();
    ensureLoaded();
    // Heights from content follow the width.
    const bool automatic = rowHeight_ == automaticDimension || sectionHeaderHeight_ == automaticDimension ||
                           sectionFooterHeight_ == automaticDimension;
    // Only automatic heights are measured again when the width changes: a table turned from 390 to
    // 844 wide measures its rows anew, since their text may wrap differently.
    if (automatic && measuredWidth_ != bounds().width) computeGeometry();
    // A header sized by its constraints gets its height only now: the rows start below it.
    const double header = tableHeaderView_ ? tableHeaderView_->frame().height : 0;
    // The first section's top is the header height used last time, so a difference shows that the
    // header has grown or shrunk.
    if (!geometry_.empty() && geometry_.front().top != header) computeGeometry();
    if (contentSize().width != bounds().width) setContentSize({bounds().width, contentHeight_});
    layoutCells();
    placeHeaderAndFooterViews();
    prefetchAhead();
}

void TableView::prefetchAhead() {
    auto prefetching = prefetchDataSource();
    if (!prefetching || bounds().height <= 0) return;
    const Rect region = prefetcher_.regionAhead(bounds(), true);
    const ListPrefetcher::Step step = prefetcher_.update(indexPathsForRowsIn(region), indexPathsForVisibleRows());
    if (!step.cancel.empty()) prefetching->cancelPrefetchingForRowsAt(*this, step.cancel);
    if (!step.prefetch.empty()) prefetching->prefetchRowsAt(*this, step.prefetch);
}

// Brings the cells in step with the visible rows. The three functions given to visible_ make a
// cell for a row, retire one and place one.
void TableView::layoutCells() {
    auto ds = dataSource();
    auto d = delegate();
    visible_.show(
        indexPathsForVisibleRows(),
        [&](IndexPath path) -> std::shared_ptr<TableViewCell> {
            auto cell = ds ? ds->cellForRow(*this, path) : nullptr;
            if (!cell) return nullptr;
            cell->indexPath_ = path;
            // Editing comes before the editing state, which ignores a confirmation on a row that
            // is not editing. All of this is set each time because a pooled cell still carries the
            // state of its last row.
            cell->setEditing(editing_, false);
            cell->setEditingState(editing_ ? editingStyleOf(path) : EditingStyle::None, deleteConfirmationRow_ == path);
            cell->setSelected(selection_.contains(path), false);
            // A configured cell lays its views out for what it now shows before it is shown.
            cell->setNeedsLayout();
            if (cell->superview().get() != this) addSubview(cell);
            // Told last, so that the delegate's changes to the cell are not overwritten by the
            // settings above.
            if (d) d->willDisplayCell(*this, *cell, path);
            return cell;
        },
        [this](const std::shared_ptr<TableViewCell>& cell) { enqueue(cell); },
        [this](TableViewCell& cell, IndexPath path) { cell.setFrame(rectForRow(path)); });
}

void TableView::setBackgroundView(std::shared_ptr<View> view) {
    if (backgroundView_ && backgroundView_ != view) backgroundView_->removeFromSuperview();
    backgroundView_ = std::move(view);
    if (backgroundView_ && backgroundView_->superview().get() != this) insertSubview(backgroundView_, 0);
    setNeedsLayout();
}

void TableView::placeHeaderAndFooterViews() {
    if (backgroundView_) {
        // Over the visible part: it stays where it is while the rows scroll.
        if (subviews().empty() || subviews().front() != backgroundView_) insertSubview(backgroundView_, 0);
        backgroundView_->setFrame(bounds());
    }
    if (tableHeaderView_) {
        const Rect f = tableHeaderView_->frame();
        tableHeaderView_->setFrame({f.x, 0, f.width > 0 ? f.width : bounds().width, f.height});
    }
    if (tableFooterView_) {
        const Rect f = tableFooterView_->frame();
        tableFooterView_->setFrame({f.x, contentHeight_ - f.height, f.width > 0 ? f.width : bounds().width, f.height});
    }
    const Rect visible = bounds();
    auto ds = dataSource();
    auto d = delegate();
    // Shows, moves or drops one section's header or footer. A view is made when its strip comes
    // into the bounds and discarded when it leaves, and it scrolls with its rows because its frame
    // is simply that strip.
    auto place = [&](std::map<std::size_t, std::shared_ptr<View>>& views, std::size_t s, Rect rect, bool header) {
        const bool shown = rect.height > 0 && visible.height > 0 && rect.minY() < visible.maxY() && rect.maxY() > visible.minY();
        auto it = views.find(s);
        if (!shown) {
            if (it != views.end()) {
                it->second->removeFromSuperview();
                views.erase(it);
            }
            return;
        }
        if (it == views.end()) {
            std::shared_ptr<View> view = d ? (header ? d->viewForHeader(*this, s) : d->viewForFooter(*this, s)) : nullptr;
            if (!view && ds) {
                if (auto title = header ? ds->titleForHeader(*this, s) : ds->titleForFooter(*this, s)) {
                    auto plain = std::make_shared<TableViewHeaderFooterView>();
                    plain->textLabel()->setText(*title);
                    view = plain;
                }
            }
            if (!view) return;
            it = views.emplace(s, view).first;
            // The delegate hears of the view before it is added, and only when it is new, not on
            // each layout.
            if (d) header ? d->willDisplayHeaderView(*this, *view, s) : d->willDisplayFooterView(*this, *view, s);
            if (view->superview().get() != this) addSubview(view);
        }
        it->second->setFrame(rect);
    };
    for (std::size_t s = 0; s < geometry_.size(); ++s) {
        place(headerViews_, s, rectForHeader(s), true);
        place(footerViews_, s, rectForFooter(s), false);
    }
}

std::vector<std::shared_ptr<View>> TableView::visibleSubviews() const {
    std::vector<std::shared_ptr<View>> views = ScrollView::visibleSubviews();
    // Cells are added as they come into view, so sorting by top gives the order a reader sees; a
    // stable sort leaves views with the same top as the scroll view listed them.
    std::stable_sort(views.begin(), views.end(), [](const auto& a, const auto& b) { return a->frame().y < b->frame().y; });
    return views;
}

std::optional<IndexPath> TableView::indexPathForSelectedRow() const {
    if (selection_.paths.empty()) return std::nullopt;
    return *std::min_element(selection_.paths.begin(), selection_.paths.end());
}

void TableView::selectRow(std::optional<IndexPath> indexPath, bool animated, ScrollPosition position) {
    if (!indexPath) {
        // Loops over a copy, because deselectRow removes paths from the list being read.
        for (const IndexPath& p : std::vector(selection_.paths)) deselectRow(p, animated);
        return;
    }
    for (const IndexPath& p : selection_.select(*indexPath)) {
        if (auto cell = visible_.at(p)) cell->setSelected(false, animated);
    }
    if (auto cell = visible_.at(*indexPath)) cell->setSelected(true, animated);
    if (position != ScrollPosition::None) scrollToRow(*indexPath, position, animated);
}

void TableView::deselectRow(IndexPath indexPath, bool animated) {
    if (!selection_.deselect(indexPath)) return;
    if (auto cell = visible_.at(indexPath)) cell->setSelected(false, animated);
}

void TableView::userTapAccessoryButton(IndexPath indexPath) {
    if (!model_.contains(indexPath)) return;
    // Holds the table for the length of the call, in case the delegate lets go of it while
    // handling the tap.
    auto keep = shared_from_this();
    if (auto d = delegate()) d->accessoryButtonTapped(*this, indexPath);
}

// A tap on a row. The delegate may refuse it at the highlight step, then refuse or redirect it in
// willSelectRow; only after that does the selection change, and the callbacks for rows that lost
// it come before didSelectRow.
void TableView::userSelectRow(IndexPath indexPath) {
    if (!allowsSelection_ || !model_.contains(indexPath)) return;
    auto keep = shared_from_this();
    auto d = delegate();
    if (d && !d->shouldHighlightRow(*this, indexPath)) return;
    const std::optional<IndexPath> target = d ? d->willSelectRow(*this, indexPath) : indexPath;
    // Checked again, because the delegate may have named another row or changed the table.
    if (!target || !model_.contains(*target)) return;
    if (selection_.multiple && selection_.contains(*target)) {
        deselectRow(*target, false);
        if (d) d->didDeselectRow(*this, *target);
        return;
    }
    // Copied before the change to find out which rows lost their selection. In single selection,
    // tapping the selected row again leaves it selected, so didSelectRow is called without a
    // didDeselectRow.
    const std::vector<IndexPath> before = selection_.paths;
    selectRow(*target, false, ScrollPosition::None);
    for (const IndexPath& p : before) {
        if (!selection_.contains(p) && d) d->didDeselectRow(*this, p);
    }
    if (d) d->didSelectRow(*this, *target);
}

void TableView::setEditing(bool editing, bool animated) {
    editing_ = editing;
    if (!editing_) deleteConfirmationRow_.reset();
    for (const auto& [path, cell] : visible_.cells) cell->setEditing(editing, animated);
    updateEditingControls();
}

// The data source can rule a row out before the delegate is asked; without a delegate an editable
// row offers delete.
EditingStyle TableView::editingStyleOf(IndexPath indexPath) {
    auto ds = dataSource();
    if (!ds || !model_.contains(indexPath) || !ds->canEditRow(*this, indexPath)) return EditingStyle::None;
    auto d = delegate();
    return d ? d->editingStyleForRow(*this, indexPath) : EditingStyle::Delete;
}

void TableView::updateEditingControls() {
    for (const auto& [path, cell] : visible_.cells) {
        cell->setEditingState(editing_ ? editingStyleOf(path) : EditingStyle::None, deleteConfirmationRow_ == path);
    }
}

void TableView::hideDeleteConfirmation() {
    if (!deleteConfirmationRow_) return;
    deleteConfirmationRow_.reset();
    updateEditingControls();
}

// Inserting commits at once, but a delete first asks: the tap opens the confirmation, and a second
// tap on the same row closes it. Opening it on another row closes the first, as just one path is
// held.
void TableView::userTapEditingControl(IndexPath indexPath) {
    if (!editing_) return;
    const EditingStyle style = editingStyleOf(indexPath);
    if (style == EditingStyle::Insert) {
        userCommitEditing(indexPath);
    } else if (style == EditingStyle::Delete) {
        deleteConfirmationRow_ = deleteConfirmationRow_ == indexPath ? std::nullopt : std::optional(indexPath);
        updateEditingControls();
    }
}

void TableView::userCommitEditing(IndexPath indexPath) {
    // The confirmation goes before the data source changes its rows, while index paths still fit.
    hideDeleteConfirmation();
    const EditingStyle style = editingStyleOf(indexPath);
    // None is also the answer when there is no data source, which is why the pointer is used below
    // without a test.
    if (style == EditingStyle::None) return;
    auto keep = shared_from_this();
    dataSource()->commitEditingStyle(*this, style, indexPath);
}

bool TableView::userMoveRow(IndexPath from, IndexPath to) {
    auto ds = dataSource();
    if (!ds || !model_.contains(from) || !ds->canMoveRow(*this, from)) return false;
    ds->moveRow(*this, from, to);
    // The data source already holds the new order: take its counts without an update.
    dropAllCells();
    model_.reset(askCounts());
    computeGeometry();
    return true;
}

std::optional<SwipeActionsConfiguration> TableView::userSwipeRow(IndexPath indexPath, SwipeEdge edge) {
    ensureLoaded();
    // A new swipe closes the one shown before, even if this row turns out to have no actions.
    shownSwipe_.reset();
    swipedRow_.reset();
    if (!model_.contains(indexPath)) return std::nullopt;
    auto d = delegate();
    auto ds = dataSource();
    std::optional<SwipeActionsConfiguration> config;
    if (d) config = edge == SwipeEdge::Trailing ? d->trailingSwipeActions(*this, indexPath) : d->leadingSwipeActions(*this, indexPath);
    // A delegate that answers with an empty configuration suppresses the built-in delete: only a
    // missing answer leads here, and an empty list is turned into none further down.
    if (!config && edge == SwipeEdge::Trailing && ds && ds->canEditRow(*this, indexPath) &&
        (!d || d->editingStyleForRow(*this, indexPath) == EditingStyle::Delete)) {
        // The platform's own delete action for rows the data source lets go.
        std::weak_ptr<TableView> weak = std::static_pointer_cast<TableView>(shared_from_this());
        auto remove = std::make_shared<ContextualAction>(
            ContextualAction::Style::Destructive, "Delete", [weak, indexPath](ContextualAction&, View&, std::function<void(bool)> done) {
                if (auto table = weak.lock()) table->userCommitEditing(indexPath);
                done(true);
            });
        config = SwipeActionsConfiguration{{remove}, true};
    }
    if (!config || config->actions.empty()) return std::nullopt;
    shownSwipe_ = config;
    swipedRow_ = indexPath;
    return config;
}

bool TableView::userTapSwipeAction(const std::string& title) {
    if (!shownSwipe_ || !swipedRow_) return false;
    std::shared_ptr<ContextualAction> chosen;
    for (const auto& action : shownSwipe_->actions) {
        // An action is found by its title, or by its image's name if it has no title; an empty
        // string finds one without a title. The first match wins.
        const bool match = title.empty()   ? !action->title
                           : action->title ? *action->title == title
                                           : action->image && action->image->name() == title;
        if (match) {
            chosen = action;
            break;
        }
    }
    if (!chosen || !chosen->handler) return false;
    auto keep = shared_from_this();
    std::shared_ptr<View> source = cellForRow(*swipedRow_);
    if (!source) source = shared_from_this();
    std::weak_ptr<TableView> weak = std::static_pointer_cast<TableView>(shared_from_this());
    lastSwipeCompletion_.reset();
    // The handler may report at once or much later, so the table is held weakly. The swipe counts
    // as shown until then, and chosen keeps the action alive if the configuration is dropped in
    // the middle of the call.
    chosen->handler(*chosen, *source, [weak](bool done) {
        auto table = weak.lock();
        if (!table) return;
        table->lastSwipeCompletion_ = done;
        table->shownSwipe_.reset();
        table->swipedRow_.reset();
    });
    return true;
}

std::optional<ContextMenuConfiguration> TableView::contextMenuForRow(IndexPath indexPath, Point point) {
    ensureLoaded();
    auto d = delegate();
    if (!d || !model_.contains(indexPath)) return std::nullopt;
    return d->contextMenuConfiguration(*this, indexPath, point);
}

std::vector<std::string> TableView::sectionIndexTitles() {
    auto ds = dataSource();
    return ds ? ds->sectionIndexTitles(*this) : std::vector<std::string>{};
}

// Scrolls to the section the data source names for an index title. The lookup takes the first of
// equal titles, and a section number past the end is refused.
bool TableView::userTapSectionIndexTitle(const std::string& title) {
    auto ds = dataSource();
    if (!ds) return false;
    const std::vector<std::string> titles = ds->sectionIndexTitles(*this);
    const auto it = std::find(titles.begin(), titles.end(), title);
    if (it == titles.end()) return false;
    const std::size_t section = ds->sectionForSectionIndexTitle(*this, title, static_cast<std::size_t>(it - titles.begin()));
    // numberOfSections also loads the table, so contentHeight_ and the header's place can be read
    // below.
    if (section >= numberOfSections()) return false;
    const Rect b = bounds();
    const EdgeInsets inset = adjustedContentInset();
    // A section near the end cannot reach the top: with 500 points of content in a 400-point view
    // and no insets, a header at 300 stops at offset 100.
    const double highest = std::max(-inset.top, contentHeight_ + inset.bottom - b.height);
    setContentOffset({b.x, std::clamp(rectForHeader(section).y, -inset.top, highest)}, false);
    return true;
}

void TableView::describe(ViewDescription& out) const {
    ScrollView::describe(out);
    std::string counts;
    for (const std::size_t c : model_.counts()) counts += (counts.empty() ? "" : ",") + std::to_string(c);
    out.addRaw("rows", "[" + counts + "]");
    if (editing_) out.flag("editing");
}

}  // namespace qv::platform::ui
