/*
 * Builds the privacy table directly from the stored state: sectionAt turns a section index into
 * its meaning, and the data source and delegate methods go through it, so they agree on which
 * sections exist. Turning the lock on or off or changing the ask interval elsewhere reaches the
 * table through two property observers that reload it. Selecting a row opens the passcode screen
 * in the mode that fits the row, or the interval chooser. Those screens write to the same state,
 * which brings their result back here without a callback.
 */
#include "settings/screens/SettingsPasscodeViewController.h"

#include "foundation/StringTable.h"
#include "foundation/cells/FlushLeftLabelTableFooter.h"
#include "foundation/cells/SharedCellRegistration.h"
#include "foundation/cells/TwoLabelsWithDisclosureCell.h"
#include "foundation/cells/ViewLayoutExtensions.h"
#include "foundation/styles/AppAssetCatalog.h"
#include "foundation/styles/QVRNFontStyle.h"
#include "foundation/styles/UIColorPalette.h"
#include "platform/ui/Constraint.h"
#include "platform/ui/NavigationController.h"
#include "session/VormelianState.h"
#include "settings/screens/SettingsCells.h"
#include "settings/screens/SettingsPasscodeChangeTimeoutViewController.h"
#include "shell/VCPresentationManager.h"

namespace qv {

namespace ui = platform::ui;

namespace {

// The same names serve for registering the nibs and for dequeuing in cellForRow; they must stay
// equal in both places.
constexpr const char* kTwoLabelsCell = "TwoLabelsWithDisclosureCell";
constexpr const char* kSwitchCell = "LabelWithRightSwitchTableCell";

std::string localized(std::string_view key) { return StringTable::main().localizedString(key); }

}  // namespace

SettingsPasscodeViewController::SettingsPasscodeViewController(platform::Runtime& runtime, VormelianState& state, Links links)
    : runtime_(runtime), state_(state), links_(std::move(links)) {
    setTitle(localized("Privacy Mode"));
}

void SettingsPasscodeViewController::viewDidLoad() {
    DetailViewController::viewDidLoad();
    view()->setBackgroundColor(UIColor::qvrnSecondaryBackground());
    ensureFoundationResources();
    installSettingsNibs(ui::Bundle::main());
    auto content = contentView();
    tableView_ = std::make_shared<ui::TableView>(ui::TableView::Style::Grouped);
    tableView_->setAccessibilityIdentifier("passcode.table");
    tableView_->setBackgroundColor(UIColor::qvrnSecondaryBackground());
    UITableView::registerNibsForCellIds(*tableView_, {{kTwoLabelsCell, kTwoLabelsCell}, {kSwitchCell, kSwitchCell}});
    FlushLeftLabelTableFooter::registerFor(tableView_.get());
    tableView_->setSectionFooterHeight(ui::TableView::automaticDimension);

    privacyLink_ = std::make_shared<LinkableTextView>();
    privacyLink_->setAccessibilityIdentifier("passcode.privacy");
    privacyLink_->setBackgroundColor(ui::Color::clear());
    privacyLink_->setScrollEnabled(false);
    privacyLink_->setEditable(false);
    privacyLink_->setAttributedText(NSAttributedString::make(localized("You can control the privacy of your notifications here."), 34));
    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    // The link handler holds the screen weakly, since the screen owns the text view that keeps the
    // handler; a strong pointer would form a cycle.
    privacyLink_->addLinkStyle(localized("here"), 37, [weak] {
        auto self = std::static_pointer_cast<SettingsPasscodeViewController>(weak.lock());
        if (self && self->links_.changeDetailToSoundAndNotifications) self->links_.changeDetailToSoundAndNotifications();
    });
    if (content) {
        content->setBackgroundColor(UIColor::qvrnSecondaryBackground());
        content->addSubview(tableView_);
        UIView::pinToSuperview(*tableView_);
        privacyLink_->setTranslatesAutoresizingMaskIntoConstraints(false);
        // Added after the table and tied to its frame, not to its content, so the text lies over
        // the table near the bottom edge and does not scroll with the rows.
        content->addSubview(privacyLink_);
        ui::LayoutConstraint::activate({
            privacyLink_->leadingAnchor().constraintEqualTo(tableView_->leadingAnchor(), 16),
            privacyLink_->trailingAnchor().constraintEqualTo(tableView_->trailingAnchor(), -16),
            privacyLink_->bottomAnchor().constraintEqualTo(tableView_->bottomAnchor(), -8),
        });
    }
    auto self = std::static_pointer_cast<SettingsPasscodeViewController>(shared_from_this());
    tableView_->setDataSource(std::static_pointer_cast<ui::TableViewDataSource>(self));
    tableView_->setDelegate(std::static_pointer_cast<ui::TableViewDelegate>(self));

    // Shared by both observers. The number of sections depends on the lock, so the whole table is
    // reloaded and not single rows.
    auto reload = [weak](const platform::PropertyChange&) {
        auto screen = std::static_pointer_cast<SettingsPasscodeViewController>(weak.lock());
        if (screen && screen->tableView_) screen->tableView_->reloadData();
    };
    // The tokens are kept as members so that the observations last as long as the screen. The
    // biometrics switch is not observed; its own closure reloads the table.
    usePinLockKVOObserver_ = state_.addPropertyObserver("usePinLock", false, reload);
    askPinIntervalObserver_ = state_.addPropertyObserver("askPinInterval", false, reload);
}

bool SettingsPasscodeViewController::showsBiometrics() const { return state_.usePinLock() && links_.canUseBiometrics; }

// One section with the lock off, two with it on, three if biometrics can be used as well.
std::size_t SettingsPasscodeViewController::numberOfSections(ui::TableView&) {
    if (!state_.usePinLock()) return 1;
    return showsBiometrics() ? 3 : 2;
}

// Index 1 has two meanings: biometrics when they are offered, otherwise the settings rows, which
// move to index 2 in the first case. Callers must compare the returned section, not the index.
SettingsPasscodeViewController::Section SettingsPasscodeViewController::sectionAt(std::size_t section) const {
    if (section == 0) return Section::passcode;
    if (section == 1 && showsBiometrics()) return Section::biometrics;
    return Section::settings;
}

std::size_t SettingsPasscodeViewController::numberOfRows(ui::TableView&, std::size_t section) {
    return sectionAt(section) == Section::settings ? 2 : 1;
}

std::shared_ptr<ui::TableViewCell> SettingsPasscodeViewController::cellForRow(ui::TableView& table, ui::IndexPath indexPath) {
    const Section section = sectionAt(indexPath.section);
    if (section == Section::biometrics) {
        auto cell = std::dynamic_pointer_cast<LabelWithRightSwitchTableCell>(table.dequeueReusableCell(kSwitchCell, indexPath));
        if (!cell) return std::make_shared<ui::TableViewCell>();
        // The complete sentence with the biometry name in it is the lookup key, so the string
        // table is asked for a different key for each name.
        cell->titleText = localized("Use " + links_.biometryName + " to unlock the app");
        cell->titleLabel->setText(cell->titleText);
        cell->switchActive = state_.usePinBiometrics();
        cell->cellSwitch->setOn(cell->switchActive, false);
        cell->cellSwitch->setAccessibilityIdentifier("passcode.biometrics");
        std::weak_ptr<ui::ViewController> weak = weak_from_this();
        cell->switchToggleClosure = [weak](bool on) {
            auto self = std::static_pointer_cast<SettingsPasscodeViewController>(weak.lock());
            if (!self) return;
            self->state_.setUsePinBiometrics(on);
            // The footer under the switch changes between "can be used" and "will be used", so the
            // table has to be rebuilt after the toggle.
            self->tableView_->reloadData();
        };
        return cell;
    }
    auto cell = std::dynamic_pointer_cast<TwoLabelsWithDisclosureCell>(table.dequeueReusableCell(kTwoLabelsCell, indexPath));
    if (!cell) return std::make_shared<ui::TableViewCell>();
    UILabel::styleWith(*cell->leftLabel, 14);
    UILabel::styleWith(*cell->rightLabel, 17);
    // Cells are reused, so the interval text of an earlier "Require Passcode" row has to be hidden
    // again. Only that row shows the label.
    cell->rightLabel->setHidden(true);
    if (section == Section::passcode) {
        cell->leftLabel->setText(localized(state_.usePinLock() ? "Turn Passcode Off" : "Turn Passcode On"));
        cell->setAccessibilityIdentifier("passcode.toggle");
    } else if (indexPath.row == 0) {
        cell->leftLabel->setText(localized("Change Passcode"));
        cell->setAccessibilityIdentifier("passcode.change");
    } else {
        cell->leftLabel->setText(localized("Require Passcode"));
        cell->rightLabel->setText(NSString::stringFromPassCodeInterval(state_.askPinInterval()));
        cell->rightLabel->setHidden(false);
        cell->setAccessibilityIdentifier("passcode.require");
    }
    return cell;
}

void SettingsPasscodeViewController::didSelectRow(ui::TableView& table, ui::IndexPath indexPath) {
    table.deselectRow(indexPath, true);
    switch (sectionAt(indexPath.section)) {
        // A tap on the row itself does nothing here; the switch in the cell does the work.
        case Section::biometrics: return;
        case Section::passcode:
            // Decided at the tap from the current lock state: with the lock on the screen asks for
            // the active passcode, with it off for a new one.
            changeVCMode_ = state_.usePinLock() ? ScreenMode::disable : ScreenMode::enable;
            return showInputPassView();
        case Section::settings:
            if (indexPath.row == 0) {
                changeVCMode_ = ScreenMode::change;
                return showInputPassView();
            }
            return showRequirePassView();
    }
}

void SettingsPasscodeViewController::showInputPassView() {
    auto navigation = navigationController();
    if (!navigation) return;
    auto screen = std::make_shared<SettingsPasscodeChangeViewController>(runtime_, state_, links_.presentation);
    // Set before the push, because the new screen reads its mode when its view loads.
    screen->setMode(changeVCMode_);
    navigation->pushViewController(screen, true);
}

void SettingsPasscodeViewController::showRequirePassView() {
    auto screen = std::make_shared<SettingsPasscodeChangeTimeoutViewController>(state_);
    // An unset function counts as no sheet support, and the chooser is then pushed. A pushed
    // chooser also needs a navigation controller; without one nothing opens.
    if (links_.isSheetPresentationAvailable && links_.isSheetPresentationAvailable()) {
        screen->presentAsHalfScreen(links_.presentation);
        return;
    }
    if (auto navigation = navigationController()) navigation->pushViewController(screen, true);
}

std::optional<std::string> SettingsPasscodeViewController::titleForHeader(ui::TableView&, std::size_t section) {
    if (sectionAt(section) == Section::passcode) return localized("PASSCODE SETTINGS");
    return std::nullopt;
}

std::optional<double> SettingsPasscodeViewController::heightForHeader(ui::TableView&, std::size_t section) {
    // The first section needs room for its title, the others only a gap: with the first footer
    // ending at 146, the next section's row starts at 158.
    return sectionAt(section) == Section::passcode ? 55 : 12;
}

void SettingsPasscodeViewController::willDisplayHeaderView(ui::TableView&, ui::View& view, std::size_t) {
    // The title style is applied at display time, and only to the standard header type, as other
    // views have no text label to style.
    if (auto* header = dynamic_cast<ui::TableViewHeaderFooterView*>(&view)) UILabel::styleWith(*header->textLabel(), 17);
}

std::shared_ptr<ui::View> SettingsPasscodeViewController::viewForFooter(ui::TableView& table, std::size_t section) {
    switch (sectionAt(section)) {
        case Section::passcode:
            return UITableView::flushLeftFooterWithText(table, localized("Keep your conversation history private and protect access with a passcode."));
        // The wording follows the stored switch at the moment the footer is built, and the name
        // again is part of the lookup key.
        case Section::biometrics:
            return UITableView::flushLeftFooterWithText(
                table, localized(links_.biometryName + (state_.usePinBiometrics() ? " will be used to unlock the app." : " can be used to unlock the app.")));
        case Section::settings: break;
    }
    // The settings section has no footer text and gets an empty view.
    return std::make_shared<ui::View>();
}

}  // namespace qv
