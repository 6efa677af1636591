/*
 * Shows the entries as a table of one section and derives the checkmarks from a single stored
 * entry, by comparing values. A tap stores the entry, reports it and reloads, which redraws the
 * marks. The table is created in `viewDidLoad` and held weakly here, while the view tree owns it.
 * Setting the title, the description or the selection does not reload; a visible table shows them
 * after its next reload.
 */
#include "foundation/views/SelectValueViewController.h"

#include "foundation/cells/FlushLeftLabelTableFooter.h"
#include "foundation/cells/SharedCellRegistration.h"
#include "foundation/cells/ViewLayoutExtensions.h"
#include "foundation/styles/QVRNFontStyle.h"

namespace qv {

namespace {
constexpr double kHeaderHeight = 55;

// A missing text and an empty one are treated alike.
bool hasText(const std::optional<std::string>& text) { return text && !text->empty(); }
}  // namespace

std::shared_ptr<SelectableValue> SelectableValue::valueWithDisplayName(std::string displayName, platform::Value value) {
    auto entry = std::make_shared<SelectableValue>();
    entry->displayName_ = std::move(displayName);
    entry->value_ = std::move(value);
    return entry;
}

void SelectValueViewController::setValues(std::vector<std::shared_ptr<SelectableValue>> values) {
    values_ = std::move(values);
    // Before the view is loaded storing is enough, because `viewWillAppear` reloads.
    if (auto table = tableView(); table && isViewLoaded()) table->reloadData();
}

void SelectValueViewController::didSelectValue(const std::shared_ptr<SelectableValue>& value) {
    // Calling an empty `std::function` would throw, so a screen without a handler skips the
    // report.
    if (selectionHandler_) selectionHandler_(value);
}

void SelectValueViewController::viewDidLoad() {
    DetailViewController::viewDidLoad();
    // The screen's list, filling its content area.
    auto table = std::make_shared<ui::TableView>(ui::TableView::Style::Grouped);
    // Registered before the data source is set, so that `cellForRow` can dequeue under this
    // identifier.
    table->registerCell(kCellIdentifier, [] { return std::make_shared<ui::TableViewCell>(ui::CellStyle::Default, kCellIdentifier); });
    if (auto content = contentView()) {
        content->addSubview(table);
        UIView::pinToSuperview(*table);
    }
    tableView_ = table;
    FlushLeftLabelTableFooter::registerFor(table.get());
    table->setTableFooterView(std::make_shared<ui::View>());
    auto self = std::static_pointer_cast<SelectValueViewController>(shared_from_this());
    table->setDataSource(std::static_pointer_cast<ui::TableViewDataSource>(self));
    table->setDelegate(std::static_pointer_cast<ui::TableViewDelegate>(self));
}

void SelectValueViewController::viewWillAppear(bool animated) {
    DetailViewController::viewWillAppear(animated);
    // Picks up whatever the setters changed while the screen was not showing.
    if (auto table = tableView()) table->reloadData();
}

// With no values there is no section, and so no header or footer either.
std::size_t SelectValueViewController::numberOfSections(ui::TableView&) { return values_.empty() ? 0 : 1; }

std::size_t SelectValueViewController::numberOfRows(ui::TableView&, std::size_t) { return values_.size(); }

std::shared_ptr<ui::TableViewCell> SelectValueViewController::cellForRow(ui::TableView& table, ui::IndexPath indexPath) {
    // A row past the end gets a plain cell instead of reading outside the list.
    if (indexPath.row >= values_.size()) return std::make_shared<ui::TableViewCell>();
    const auto& entry = values_[indexPath.row];
    auto cell = table.dequeueReusableCell(kCellIdentifier, indexPath);
    cell->textLabel()->setText(entry->displayName());
    UILabel::styleWith(*cell->textLabel(), 14);
    // Values are compared, not pointers, so an entry built elsewhere still marks its row, and two
    // rows with equal values would both be marked.
    const bool chosen = selectedValue_ && selectedValue_->value() == entry->value();
    // Both cases are set because a reused cell keeps the mark of its former row.
    cell->setAccessoryType(chosen ? ui::AccessoryType::Checkmark : ui::AccessoryType::None);
    return cell;
}

std::optional<std::string> SelectValueViewController::titleForHeader(ui::TableView&, std::size_t) { return mainSectionTitle_; }

std::optional<double> SelectValueViewController::heightForHeader(ui::TableView&, std::size_t) {
    // Without a title the height is an explicit 0, so no gap is left above the rows.
    return hasText(mainSectionTitle_) ? kHeaderHeight : 0;
}

void SelectValueViewController::willDisplayHeaderView(ui::TableView&, ui::View& view, std::size_t) {
    if (!hasText(mainSectionTitle_)) return;
    if (auto header = dynamic_cast<ui::TableViewHeaderFooterView*>(&view)) {
        header->textLabel()->setText(*mainSectionTitle_);
        UILabel::styleWith(*header->textLabel(), 17);
    }
}

std::shared_ptr<ui::View> SelectValueViewController::viewForFooter(ui::TableView& table, std::size_t) {
    if (!hasText(mainSectionDescription_)) return nullptr;
    return UITableView::flushLeftFooterWithText(table, *mainSectionDescription_);
}

void SelectValueViewController::didSelectRow(ui::TableView& table, ui::IndexPath indexPath) {
    if (indexPath.row >= values_.size()) return;
    table.deselectRow(indexPath, true);
    // Stored before the report, so a handler that reads `selectedValue` finds the new entry. The
    // reload comes last and also shows what the handler changed. Choosing the current row again
    // takes the same path and is reported again.
    selectedValue_ = values_[indexPath.row];
    didSelectValue(selectedValue_);
    table.reloadData();
}

}  // namespace qv
