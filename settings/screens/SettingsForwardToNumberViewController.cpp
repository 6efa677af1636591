/*
 * Shows whether calls are forwarded to a number, with a switch and, when there is one, the number
 * itself, plus a panel offering the plan to those without it. Nothing about the forwarding is
 * stored here: the profile is read through `links_` whenever it is needed, and `updateUI` redraws
 * the table when the screen appears and when the profile changes. Turning the switch on asks first
 * and then goes to the next screen; turning it off sends the change at once. If either falls
 * through, the switch is flipped back. Each link is optional and is tested before use.
 */
#include "settings/screens/SettingsForwardToNumberViewController.h"

#include "foundation/QVRNStrings.h"
#include "foundation/StringTable.h"
#include "foundation/cells/SharedCellRegistration.h"
#include "foundation/styles/AppAssetCatalog.h"
#include "foundation/styles/QVRNButtonStyle.h"
#include "foundation/styles/QVRNFontStyle.h"
#include "foundation/styles/UIColorPalette.h"
#include "platform/ui/Constraint.h"
#include "settings/screens/SettingsCells.h"
#include "shell/VCPresentationManager.h"

namespace qv {

namespace ui = platform::ui;

namespace {

// Reuse identifiers, tied to their nibs in `viewDidLoad`; the dequeuing calls must use the same
// ones.
constexpr const char* kSwitchCell = "switchCell";
constexpr const char* kCommonDetailCell = "commonDetailCell";

std::string localized(std::string_view key) { return StringTable::main().localizedString(key); }

}  // namespace

// The runtime is kept as a reference and must outlive the screen.
SettingsForwardToNumberViewController::SettingsForwardToNumberViewController(platform::Runtime& runtime, Links links)
    : runtime_(runtime), links_(std::move(links)) {
    setTitle(localized("Forward to a Number"));
}

SettingsForwardToNumberViewController::~SettingsForwardToNumberViewController() = default;

// As used below, 2 is forwarding to a number, 1 to voicemail and 0 none. A missing link or profile
// counts as 0, so the switch is then off.
int64_t SettingsForwardToNumberViewController::destination() const {
    auto profile = links_.profile ? links_.profile() : nullptr;
    return profile ? static_cast<int64_t>(profile->forwardingDestination()) : 0;
}

// Empty when there is no profile, which also takes the number's row out of the table.
std::string SettingsForwardToNumberViewController::forwardingNumber() const {
    auto profile = links_.profile ? links_.profile() : nullptr;
    return profile ? profile->forwardingNumber() : std::string();
}

void SettingsForwardToNumberViewController::viewDidLoad() {
    DetailViewController::viewDidLoad();
    view()->setBackgroundColor(UIColor::qvrnSecondaryBackground());
    ensureFoundationResources();
    // The nibs must be in the bundle before the table ties its cell identifiers to them further
    // down.
    installSettingsNibs(ui::Bundle::main());
    sectionHeaderViewHeight_ = UILabel::heightForStyle(14);
    // Falls back to the screen's own view if there is no separate content view. `updateUI` makes
    // the same choice, and the two must agree because the table is pinned to this view.
    auto content = contentView() ? contentView() : view();
    content->setBackgroundColor(UIColor::qvrnSecondaryBackground());

    // The unlock panel: what the plan gives, and the way to it.
    unlockPanel_ = std::make_shared<ui::View>();
    unlockPanel_->setAccessibilityIdentifier("forwardnumber.unlock");
    unlockPanel_->setTranslatesAutoresizingMaskIntoConstraints(false);
    unlockDescription_ = std::make_shared<ui::Label>();
    unlockDescription_->setText(localized("Forwarding calls to a number is a premium feature. Unlock it with Vormelian Plus."));
    unlockDescription_->setNumberOfLines(0);
    unlockDescription_->setTextAlignment(ui::TextAlignment::Center);
    UILabel::styleWith(*unlockDescription_, 31);
    unlockDescription_->setTranslatesAutoresizingMaskIntoConstraints(false);
    unlockButton_ = std::make_shared<ui::Button>();
    unlockButton_->setAccessibilityIdentifier("forwardnumber.unlockButton");
    unlockButton_->setTitle(localized("Unlock"), ui::ControlStateNormal);
    UIButton::styleWith(*unlockButton_, 12);
    unlockButton_->setTranslatesAutoresizingMaskIntoConstraints(false);
    // The screen holds the button and the button holds its action, so a strong pointer would keep
    // the screen alive for good. The observer below uses the same weak pointer.
    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    unlockButton_->addAction(ui::ControlEventTouchUpInside, [weak](ui::Control&) {
        if (auto self = std::static_pointer_cast<SettingsForwardToNumberViewController>(weak.lock())) self->unlockButtonTapped();
    });
    unlockPanel_->addSubview(unlockDescription_);
    unlockPanel_->addSubview(unlockButton_);
    content->addSubview(unlockPanel_);

    tableView_ = std::make_shared<ui::TableView>(ui::TableView::Style::Grouped);
    tableView_->setAccessibilityIdentifier("forwardnumber.table");
    tableView_->setTranslatesAutoresizingMaskIntoConstraints(false);
    tableView_->setTableFooterView(std::make_shared<ui::View>());
    // The rows take the height their cells' titles need (about 48 points).
    tableView_->setRowHeight(ui::TableView::automaticDimension);
    tableView_->setEstimatedRowHeight(48);
    UITableView::registerNibsForCellIds(*tableView_, {{"SettingsSwitchTableViewCell", kSwitchCell}, {"SettingsCommonTableCell", kCommonDetailCell}});
    content->addSubview(tableView_);
    // The table hangs from the bottom of the panel, so the panel's height pushes it down: 24, the
    // text, 16, the button's 44 and 16 again, which is 100 points plus the text. `updateUI` has to
    // give the table a new top when it removes the panel.
    ui::LayoutConstraint::activate({
        unlockPanel_->topAnchor().constraintEqualTo(content->topAnchor()),
        unlockPanel_->leadingAnchor().constraintEqualTo(content->leadingAnchor()),
        unlockPanel_->trailingAnchor().constraintEqualTo(content->trailingAnchor()),
        unlockDescription_->topAnchor().constraintEqualTo(unlockPanel_->topAnchor(), 24),
        unlockDescription_->leadingAnchor().constraintEqualTo(unlockPanel_->leadingAnchor(), 24),
        unlockPanel_->trailingAnchor().constraintEqualTo(unlockDescription_->trailingAnchor(), 24),
        unlockButton_->topAnchor().constraintEqualTo(unlockDescription_->bottomAnchor(), 16),
        unlockButton_->centerXAnchor().constraintEqualTo(unlockPanel_->centerXAnchor()),
        unlockButton_->widthAnchor().constraintEqualToConstant(200),
        unlockButton_->heightAnchor().constraintEqualToConstant(44),
        unlockPanel_->bottomAnchor().constraintEqualTo(unlockButton_->bottomAnchor(), 16),
        tableView_->topAnchor().constraintEqualTo(unlockPanel_->bottomAnchor()),
        tableView_->leadingAnchor().constraintEqualTo(content->leadingAnchor()),
        tableView_->trailingAnchor().constraintEqualTo(content->trailingAnchor()),
        tableView_->bottomAnchor().constraintEqualTo(content->bottomAnchor()),
    });
    // Needs the screen to be owned by a `shared_ptr` already, which is why this is done here and
    // not in the constructor.
    auto self = std::static_pointer_cast<SettingsForwardToNumberViewController>(shared_from_this());
    tableView_->setDataSource(std::static_pointer_cast<ui::TableViewDataSource>(self));
    tableView_->setDelegate(std::static_pointer_cast<ui::TableViewDelegate>(self));
    // A new profile may change the switch, the number's row and its text, so the whole table is
    // redrawn.
    vcardObserver_ = runtime_.notificationCenter.addObserver(kVCardUpdatedNotification, nullptr, [weak](const platform::Notification&) {
        if (auto screen = std::static_pointer_cast<SettingsForwardToNumberViewController>(weak.lock())) screen->updateUI();
    });
}

// Picks up a plan or a number that changed while another screen was in front.
void SettingsForwardToNumberViewController::viewWillAppear(bool animated) {
    DetailViewController::viewWillAppear(animated);
    updateUI();
}

void SettingsForwardToNumberViewController::updateUI() {
    // Read once per update and kept, so the rows of one reload agree on whether the plan is there.
    vormelianPlusPurchased_ = links_.isPlanActive && links_.isPlanActive();
    // Once the plan is there the panel goes for good, even should the plan end while the screen lives.
    if (vormelianPlusPurchased_ && unlockPanel_ && unlockPanel_->superview()) {
        unlockPanel_->removeFromSuperview();
        auto content = contentView() ? contentView() : view();
        // With the panel gone from the view tree, the table needs something else to hold its top.
        ui::LayoutConstraint::activate({tableView_->topAnchor().constraintEqualTo(content->topAnchor())});
    }
    if (tableView_) tableView_->reloadData();
}

// The switch's row is there with or without the plan; the number's row only while the profile has
// a number.
std::size_t SettingsForwardToNumberViewController::numberOfRows(ui::TableView&, std::size_t section) {
    if (section == 0) return 1;
    return forwardingNumber().empty() ? 0 : 1;
}

// Only the switch's section gets a gap above it, one line of text high, filled by the empty view
// from `viewForHeader`.
std::optional<double> SettingsForwardToNumberViewController::heightForHeader(ui::TableView&, std::size_t section) {
    return section == 0 ? sectionHeaderViewHeight_ : 0;
}

std::shared_ptr<ui::View> SettingsForwardToNumberViewController::viewForHeader(ui::TableView&, std::size_t section) {
    return section == 0 ? std::make_shared<ui::View>() : nullptr;
}

std::shared_ptr<ui::TableViewCell> SettingsForwardToNumberViewController::cellForRow(ui::TableView& table, ui::IndexPath indexPath) {
    return indexPath.section == 0 ? switchCellForIndexPath(table, indexPath) : commonCellForIndexPath(table, indexPath);
}

// Relies on `prepareForReuse` having removed the last action; otherwise each reload would add one
// more handler to the same switch. A cell of another type is answered with a blank one.
std::shared_ptr<ui::TableViewCell> SettingsForwardToNumberViewController::switchCellForIndexPath(ui::TableView& table, ui::IndexPath indexPath) {
    auto cell = std::dynamic_pointer_cast<SettingsSwitchTableViewCell>(table.dequeueReusableCell(kSwitchCell, indexPath));
    if (!cell) return std::make_shared<ui::TableViewCell>();
    cell->labelTitle->setText(localized("Forward to a Number"));
    if (vormelianPlusPurchased_) {
        UILabel::styleWith(*cell->labelTitle, 14);
    } else {
        UILabel::styleWith(*cell->labelTitle, 17);
    }
    cell->switchRight->setAccessibilityIdentifier("forwardnumber.switch");
    // The state comes from the profile, so a reload also undoes a flip that the profile does not
    // bear out.
    cell->switchRight->setOn(destination() == 2, true);
    // Without the plan the whole row ignores touches, so the switch still shows its state but
    // can't be flipped.
    cell->setUserInteractionEnabled(vormelianPlusPurchased_);
    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    cell->switchRight->addAction(ui::ControlEventValueChanged, [weak](ui::Control& sender) {
        auto screen = std::static_pointer_cast<SettingsForwardToNumberViewController>(weak.lock());
        auto* toggle = dynamic_cast<ui::Switch*>(&sender);
        if (screen && toggle) screen->onSwitchValueChanged(*toggle);
    });
    return cell;
}

std::shared_ptr<ui::TableViewCell> SettingsForwardToNumberViewController::commonCellForIndexPath(ui::TableView& table, ui::IndexPath indexPath) {
    auto cell = std::dynamic_pointer_cast<SettingsCommonTableCell>(table.dequeueReusableCell(kCommonDetailCell, indexPath));
    if (!cell) return std::make_shared<ui::TableViewCell>();
    const std::string number = forwardingNumber();
    // Without a formatter the number is shown just as the profile has it.
    cell->text->setText(links_.formatNumber ? links_.formatNumber(number) : number);
    UILabel::styleWith(*cell->text, 14);
    cell->text->setAccessibilityIdentifier("forwardnumber.number");
    cell->setUserInteractionEnabled(vormelianPlusPurchased_);
    return cell;
}

// Selecting does nothing further; the highlight is only taken off again.
void SettingsForwardToNumberViewController::didSelectRow(ui::TableView& table, ui::IndexPath indexPath) { table.deselectRow(indexPath, false); }

// Calls `completion` with true if the user agrees and false on Cancel. With no presenter to ask
// through it answers false at once, so the caller puts the switch back and doesn't go on unasked.
void SettingsForwardToNumberViewController::showForwardToPhoneNumberAlert(std::function<void(bool)> completion) {
    auto queue = links_.presentation.lock();
    if (!queue) return completion(false);
    const auto& strings = QVRNStrings::shared();
    std::string title = strings.forwardToNumberAlertTitle();
    std::string message = localized("You won't receive notifications about incoming calls. All calls will forward to the provided number.");
    std::string action = strings.activateButtonTitle();
    // Voicemail is on, and turning on a number would end it, so the alert warns of the change and
    // its button reads accordingly.
    if (destination() == 1) {
        title = strings.forwardingWarningAlertTitle();
        message = strings.forwardingWarningAlertMessage(strings.forwardingToANumberAlertText(), strings.forwardingToVoicemailAlertText());
        action = strings.changeButtonTitle();
    }
    // There is a single action button, so its index doesn't matter: whatever is not a cancel is a
    // yes.
    queue->showAlertWithTitle(title, message, {action}, strings.cancelButtonTitle(), 1,
                              [completion](int64_t, bool cancelled) { completion(!cancelled); });
}

// Runs after the switch has moved, so `isOn()` is what the user wants, not what the profile says.
void SettingsForwardToNumberViewController::onSwitchValueChanged(ui::Switch& sender) {
    if (!sender.isOn()) return resetCallFowardingState(sender);
    // Held weakly because the alert may be answered after the table has dropped the cell.
    std::weak_ptr<ui::Switch> toggle = std::static_pointer_cast<ui::Switch>(sender.shared_from_this());
    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    showForwardToPhoneNumberAlert([weak, toggle](bool confirmed) {
        auto screen = std::static_pointer_cast<SettingsForwardToNumberViewController>(weak.lock());
        if (!screen) return;
        // Nothing is sent yet. The switch stays on while the next screen opens, and the next
        // `updateUI` sets it from the profile again.
        if (confirmed) {
            screen->performSegue(kForwardToSegue);
            return;
        }
        if (auto on = toggle.lock()) on->setOn(!on->isOn(), true);
    });
}

// Turns forwarding off with destination 0. The overlay goes up before the request, and `done`
// takes it down and deals with the outcome.
void SettingsForwardToNumberViewController::resetCallFowardingState(ui::Switch& sender) {
    CallForwardingWrapper wrapper;
    wrapper.destination = 0;
    if (links_.showHUD) links_.showHUD();
    std::weak_ptr<ui::Switch> toggle = std::static_pointer_cast<ui::Switch>(sender.shared_from_this());
    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    auto done = [weak, toggle](std::optional<CallForwardingWrapper> result) {
        auto screen = std::static_pointer_cast<SettingsForwardToNumberViewController>(weak.lock());
        if (!screen) return;
        if (screen->links_.hideHUD) screen->links_.hideHUD();
        // Success needs nothing more: the profile that follows redraws the screen.
        if (result && result->isSuccess()) return;
        if (auto queue = screen->links_.presentation.lock()) {
            // The service's own words come first. No reply, or a failure with a missing or empty
            // message, gets the general timeout text.
            if (result && result->errorMessage && !result->errorMessage->empty()) {
                queue->showAlertWithTitle("", *result->errorMessage, nullptr);
            } else {
                const auto& strings = QVRNStrings::shared();
                queue->showAlertWithTitle(strings.timeoutTitle(), strings.timeoutMessage(), nullptr);
            }
        }
        // The user had turned the switch off, so inverting it brings it back on, in line with the
        // unchanged profile. This happens even when there was no presenter for an alert.
        if (auto on = toggle.lock()) on->setOn(!on->isOn(), true);
    };
    // A missing link is treated like a request without a reply: the overlay goes, the timeout
    // alert shows and the switch returns.
    if (!links_.setCallForwarding) return done(std::nullopt);
    links_.setCallForwarding(wrapper, std::move(done));
}

// The plan isn't checked here on return; the panel goes at the next `updateUI` that finds it
// active.
void SettingsForwardToNumberViewController::unlockButtonTapped() {
    if (links_.changeDetailToVormelianPlus) links_.changeDetailToVormelianPlus();
}

}  // namespace qv
