/*
 * Offers a fixed list of intervals in seconds as a table, marks the one in force and stores the
 * one tapped. The state object is the only place the choice is kept: cells compare their value
 * with it, saveValue writes to it, and a reload then moves the checkmark. The text of a row comes
 * from stringFromPassCodeInterval, which words a number of seconds.
 */
#include "settings/screens/SettingsPasscodeChangeTimeoutViewController.h"

#include "foundation/StringTable.h"
#include "foundation/cells/SharedCellRegistration.h"
#include "foundation/cells/SingleLabelCell.h"
#include "foundation/styles/AppAssetCatalog.h"
#include "foundation/styles/QVRNFontStyle.h"
#include "foundation/styles/UIColorPalette.h"
#include "foundation/cells/ViewLayoutExtensions.h"
#include "session/VormelianState.h"

namespace qv {

namespace ui = platform::ui;

namespace NSString {

// The limits are tested in rising order, so each branch can rely on the ones before it. For
// example 300 gives "After 5 minutes" and 5400 gives "After 1 hour 30 minutes".
std::string stringFromPassCodeInterval(int64_t seconds) {
    // Replaces the first "%ld" left for each value, so values go in from left to right. The digits
    // put in cannot be taken for a placeholder, and surplus values are ignored.
    auto fill = [](std::string format, std::initializer_list<int64_t> values) {
        for (int64_t value : values) {
            const auto at = format.find("%ld");
            if (at == std::string::npos) break;
            format.replace(at, 3, std::to_string(value));
        }
        return format;
    };
    // Negative values read the same as zero.
    if (seconds <= 0) return "Immediately";
    if (seconds < 60) return fill("After %ld seconds", {seconds});
    // Covers 60 to 119 with the singular; 90 also reads "After 1 minute", as the seconds are
    // dropped.
    if (seconds < 120) return fill("After %ld minute", {1});
    if (seconds < 3600) return fill("After %ld minutes", {seconds / 60});
    const int64_t hours = seconds / 3600;
    const int64_t minutes = seconds % 3600 / 60;
    if (seconds < 7200) return minutes == 0 && seconds % 3600 == 0 ? fill("After %ld hour", {1}) : fill("After %ld hour %ld minutes", {1, minutes});
    return seconds % 3600 == 0 ? fill("After %ld hours", {hours}) : fill("After %ld hours %ld minutes", {hours, minutes});
}

}  // namespace NSString

// The state is kept by reference and must outlive the screen.
SettingsPasscodeChangeTimeoutViewController::SettingsPasscodeChangeTimeoutViewController(VormelianState& state) : state_(state) {
    setTitle(StringTable::main().localizedString("Require Passcode"));
}

void SettingsPasscodeChangeTimeoutViewController::viewDidLoad() {
    HalfScreenPresentableViewController::viewDidLoad();
    view()->setBackgroundColor(UIColor::qvrnSecondaryBackground());
    ensureFoundationResources();
    tableView_ = std::make_shared<ui::TableView>(ui::TableView::Style::Grouped);
    tableView_->setAccessibilityIdentifier("passcode.interval.table");
    tableView_->setBackgroundColor(UIColor::qvrnSecondaryBackground());
    tableView_->setTableFooterView(std::make_shared<ui::View>());
    tableView_->setRowHeight(ui::TableView::automaticDimension);
    UITableView::registerSingleLabelCell(*tableView_);
    // The position is the row number. The rows read "Immediately", "After 1 minute", "After 5
    // minutes" and "After 15 minutes".
    valuesList_ = {0, 60, 300, 900};
    if (auto content = contentView()) {
        content->setBackgroundColor(UIColor::qvrnSecondaryBackground());
        content->addSubview(tableView_);
        UIView::pinToSuperview(*tableView_);
    }
    auto self = std::static_pointer_cast<SettingsPasscodeChangeTimeoutViewController>(shared_from_this());
    tableView_->setDataSource(std::static_pointer_cast<ui::TableViewDataSource>(self));
    tableView_->setDelegate(std::static_pointer_cast<ui::TableViewDelegate>(self));
}

// Rebuilds the cells, so the checkmark is right even if the interval changed while the screen was
// hidden.
void SettingsPasscodeChangeTimeoutViewController::viewWillAppear(bool animated) {
    HalfScreenPresentableViewController::viewWillAppear(animated);
    if (tableView_) tableView_->reloadData();
}

std::shared_ptr<ui::TableViewCell> SettingsPasscodeChangeTimeoutViewController::cellForRow(ui::TableView& table, ui::IndexPath indexPath) {
    auto cell = UITableView::dequeueSingleLabelCellFor(table, indexPath);
    if (!cell || indexPath.row >= valuesList_.size()) return std::make_shared<ui::TableViewCell>();
    const int64_t value = valuesList_[indexPath.row];
    cell->labelName->setText(NSString::stringFromPassCodeInterval(value));
    UILabel::styleWith(*cell->labelName, 14);
    // If the stored interval is not one of the listed values, no row is checked.
    cell->setAccessoryType(value == state_.askPinInterval() ? ui::AccessoryType::Checkmark : ui::AccessoryType::None);
    cell->setAccessibilityIdentifier("passcode.interval." + std::to_string(indexPath.row));
    return cell;
}

// Saves before dismissing. When not presented as a half screen, the screen stays open and shows
// the moved checkmark.
void SettingsPasscodeChangeTimeoutViewController::didSelectRow(ui::TableView& table, ui::IndexPath indexPath) {
    table.deselectRow(indexPath, true);
    if (indexPath.row >= valuesList_.size()) return;
    saveValue(valuesList_[indexPath.row]);
    if (isHalfScreenPresented()) dismissAsHalfScreen();
}

// The state must be set before the reload, as the new cells read it. Before the view has loaded
// there is no table, and the value is just stored.
void SettingsPasscodeChangeTimeoutViewController::saveValue(int64_t seconds) {
    state_.setAskPinInterval(seconds);
    if (tableView_) tableView_->reloadData();
}

}  // namespace qv
