/*
 * Shows two table sections with one switch each and keeps both in step with the forwarding
 * destination in the profile: 0 for off, 1 for voicemail, 2 for a number. Switching on asks for
 * confirmation, after which voicemail is sent to the service and a number is entered on another
 * screen; switching off is sent at once. A successful reply is followed by a wait for the updated
 * profile, whose notification redraws the table. A failure shows an alert and reloads the table,
 * so the switches return to what the profile says.
 */
#include "settings/screens/SettingsCallForwardingViewController.h"

#include "foundation/QVRNStrings.h"
#include "foundation/StringTable.h"
#include "foundation/cells/LabelExtensions.h"
#include "foundation/cells/SharedCellRegistration.h"
#include "foundation/styles/UIColorPalette.h"
#include "platform/ui/Constraint.h"
#include "platform/ui/NavigationController.h"
#include "settings/screens/SettingsCells.h"
#include "shell/VCPresentationManager.h"

namespace qv {

namespace {

constexpr const char* kSwitchCell = "switchCell";
// This phrase stands word for word in the footer shown without the plan, where it becomes the
// link. Its translation must likewise occur inside the translated footer.
constexpr const char* kPlanLink = "buy Vormelian Plus subscription";

std::string localized(std::string_view key) { return StringTable::main().localizedString(key); }

// Replaces the first "%@" only and does not scan the inserted value again: "redirected to %@" with
// "+15550001111" gives "redirected to +15550001111". A format without the mark comes back
// unchanged.
std::string fill(std::string format, const std::string& value) {
    if (const auto at = format.find("%@"); at != std::string::npos) format.replace(at, 2, value);
    return format;
}

}  // namespace

SettingsCallForwardingViewController::SettingsCallForwardingViewController(platform::Runtime& runtime, Links links)
    : runtime_(runtime), links_(std::move(links)) {}

SettingsCallForwardingViewController::~SettingsCallForwardingViewController() = default;

// A missing link or profile reads as 0, so both switches are off until a profile is there.
int64_t SettingsCallForwardingViewController::destination() const {
    auto profile = links_.profile ? links_.profile() : nullptr;
    return profile ? static_cast<int64_t>(profile->forwardingDestination()) : 0;
}

std::string SettingsCallForwardingViewController::forwardingNumber() const {
    auto profile = links_.profile ? links_.profile() : nullptr;
    return profile ? profile->forwardingNumber() : std::string();
}

void SettingsCallForwardingViewController::viewDidLoad() {
    DetailViewController::viewDidLoad();
    view()->setBackgroundColor(UIColor::qvrnSecondaryBackground());
    setTitle(localized("Call Forwarding"));
    installSettingsNibs(ui::Bundle::main());
    // The table goes into the content view when there is one and otherwise straight into the
    // screen's view.
    const auto content = contentView() ? contentView() : view();
    tableView_ = std::make_shared<ui::TableView>(ui::TableView::Style::Grouped);
    tableView_->setAccessibilityIdentifier("forwarding.table");
    tableView_->setTranslatesAutoresizingMaskIntoConstraints(false);
    content->addSubview(tableView_);
    ui::LayoutConstraint::activate({tableView_->leadingAnchor().constraintEqualTo(content->leadingAnchor()),
                                    tableView_->trailingAnchor().constraintEqualTo(content->trailingAnchor()),
                                    tableView_->topAnchor().constraintEqualTo(content->topAnchor()),
                                    tableView_->bottomAnchor().constraintEqualTo(content->bottomAnchor())});
    FlushLeftLabelTableFooter::registerFor(tableView_.get());
    // The id given here must be the one cellForRow dequeues, or no switch row is found for it.
    UITableView::registerNibsForCellIds(*tableView_, {{"SettingsSwitchTableViewCell", kSwitchCell}});
    tableView_->setSectionFooterHeight(ui::TableView::automaticDimension);
    // This needs the screen to be owned by a shared_ptr already when its view loads.
    auto self = std::static_pointer_cast<SettingsCallForwardingViewController>(shared_from_this());
    tableView_->setDataSource(self);
    tableView_->setDelegate(self);
    // The observer holds the screen weakly, so waiting for profile updates does not keep a closed
    // screen alive.
    std::weak_ptr<SettingsCallForwardingViewController> weak = self;
    vcardObserver_ = runtime_.notificationCenter.addObserver(kVCardUpdatedNotification, nullptr, [weak](const platform::Notification&) {
        if (auto screen = weak.lock()) screen->updateTable();
    });
}

void SettingsCallForwardingViewController::viewWillAppear(bool animated) {
    DetailViewController::viewWillAppear(animated);
    // The profile may have changed while another screen was on top, and a switch may still be on
    // from a confirmed change to a number that was then abandoned. Redrawing puts both right.
    updateTable();
}

// A call before the view has loaded finds no table and does nothing. On a visible screen both
// sections reload with animation, because one change of destination can turn one switch off and
// the other on; off screen a plain reload is enough.
void SettingsCallForwardingViewController::updateTable() {
    if (!tableView_) return;
    if (isViewLoaded() && view()->window()) {
        tableView_->reloadSections({0, 1}, ui::RowAnimation::Automatic);
    } else {
        tableView_->reloadData();
    }
}

std::shared_ptr<ui::TableViewCell> SettingsCallForwardingViewController::cellForRow(ui::TableView& table, ui::IndexPath indexPath) {
    auto cell = std::dynamic_pointer_cast<SettingsSwitchTableViewCell>(table.dequeueReusableCell(kSwitchCell, indexPath));
    // A row of another type cannot be filled in, so an empty cell is returned in its place.
    if (!cell) return std::make_shared<ui::TableViewCell>();
    const bool voicemail = indexPath.section == 0;
    cell->labelTitle->setText(localized(voicemail ? "Forward to Voicemail" : "Forward to a Number"));
    cell->switchRight->setAccessibilityIdentifier(voicemail ? "forwarding.voicemail" : "forwarding.number");
    // With destination 2, section 0 compares 2 with 1 and is off, and section 1 compares 2 with 2
    // and is on. The two can't both be drawn on.
    cell->switchRight->setOn(destination() == (voicemail ? 1 : 2), false);
    // The screen owns the table that shows this cell, so a strong pointer in the switch's action
    // could form a cycle.
    std::weak_ptr<SettingsCallForwardingViewController> weak = std::static_pointer_cast<SettingsCallForwardingViewController>(shared_from_this());
    cell->switchRight->addAction(ui::ControlEventValueChanged, [weak, voicemail](ui::Control& sender) {
        auto screen = weak.lock();
        auto* toggle = dynamic_cast<ui::Switch*>(&sender);
        if (!screen || !toggle) return;
        if (voicemail) {
            screen->onVoicemailSwitchValueChanged(*toggle);
        } else {
            screen->onPhoneSwitchValueChanged(*toggle);
        }
    });
    return cell;
}

// Picks the footer from the destination first and the plan second. A number already in force is
// therefore named even if the plan is no longer active; the text about buying the plan appears
// when the destination is not 2 and no active plan is reported.
std::shared_ptr<ui::View> SettingsCallForwardingViewController::viewForFooter(ui::TableView& table, std::size_t section) {
    const int64_t current = destination();
    std::string text;
    std::optional<std::string> bold;
    if (section == 0) {
        text = localized(current == 1 ? "All incoming calls are redirected to your voicemail."
                                      : "Enable to automatically redirect all incoming calls to your voicemail.");
    } else if (current == 2) {
        const std::string number = links_.formatNumber ? links_.formatNumber(forwardingNumber()) : forwardingNumber();
        text = fill(localized("All incoming calls will be redirected to %@"), number);
        // The bold part must equal the inserted text, so the formatted number is reused rather
        // than the raw one.
        bold = number;
    } else if (links_.isPlanActive && links_.isPlanActive()) {
        text = localized("Enable to automatically redirect all incoming calls to the provided phone number.");
    } else {
        // The text is also the lookup key, so a change here needs the same change in the string
        // table.
        text = localized(
            "Automaticaly redirects all incoming calls to the provided phone number.\n\nCall forwarding to number is a premium feature. "
            "You need to buy Vormelian Plus subscription in order to unlock it.");
    }
    auto footer = UITableView::flushLeftFooterWithText(table, text);
    if (!footer) return nullptr;
    if (auto label = footer->label.lock()) {
        if (bold) UILabel::addBoldStyleForText(*label, bold);
        std::weak_ptr<SettingsCallForwardingViewController> weak =
            std::static_pointer_cast<SettingsCallForwardingViewController>(shared_from_this());
        label->addLinkStyleForText(localized(kPlanLink), [weak] {
            if (auto screen = weak.lock()) screen->changeDetailToVormelianPlus();
        });
    }
    return footer;
}

// The rows act through their switches; a tap on the row itself just clears its highlight.
void SettingsCallForwardingViewController::didSelectRow(ui::TableView& table, ui::IndexPath indexPath) { table.deselectRow(indexPath, true); }

// Asks with one action and a cancel button and reports true for the action, false for cancel. The
// button index can be ignored because there is a single action.
void SettingsCallForwardingViewController::showChangeAlert(const std::string& title, const std::string& message, const std::string& action,
                                                           std::function<void(bool)> completion) {
    auto queue = links_.presentation.lock();
    // With nowhere to show the question the change counts as declined, so the caller turns its
    // switch back.
    if (!queue) return completion(false);
    queue->showAlertWithTitle(title, message, {action}, QVRNStrings::shared().cancelButtonTitle(), 1,
                              [completion](int64_t, bool cancelled) { completion(!cancelled); });
}

// If calls already go to a number, the alert warns that voicemail will replace it, naming the new
// target first and the current one second. From any other state it explains what activation does.
// It only asks; the completion carries out the change.
void SettingsCallForwardingViewController::showForwardToVoicemailAlert(std::function<void(bool)> completion) {
    const auto& strings = QVRNStrings::shared();
    if (destination() == 2) {
        showChangeAlert(strings.forwardingWarningAlertTitle(),
                        strings.forwardingWarningAlertMessage(strings.forwardingToVoicemailAlertText(), strings.forwardingToANumberAlertText()),
                        strings.changeButtonTitle(), std::move(completion));
    } else {
        showChangeAlert(strings.forwardingToVoicemailAlertText(),
                        localized("You won't receive notifications about incoming calls. All calls will forward to voicemail."),
                        strings.activateButtonTitle(), std::move(completion));
    }
}

// Mirrors the voicemail question: the replacement warning appears when the destination is 1, with
// the two targets in the opposite order.
void SettingsCallForwardingViewController::showForwardToPhoneNumberAlert(std::function<void(bool)> completion) {
    const auto& strings = QVRNStrings::shared();
    if (destination() == 1) {
        showChangeAlert(strings.forwardingWarningAlertTitle(),
                        strings.forwardingWarningAlertMessage(strings.forwardingToANumberAlertText(), strings.forwardingToVoicemailAlertText()),
                        strings.changeButtonTitle(), std::move(completion));
    } else {
        showChangeAlert(strings.forwardToNumberAlertTitle(),
                        localized("You won't receive notifications about incoming calls. All calls will forward to the provided number."),
                        strings.activateButtonTitle(), std::move(completion));
    }
}

void SettingsCallForwardingViewController::onVoicemailSwitchValueChanged(ui::Switch& sender) {
    // Switching off needs no confirmation and sends 0 straight away.
    if (!sender.isOn()) return updateCallFowardingWithState(0);
    // The alert may outlive the row, so the switch is held weakly and put back only if it still
    // exists.
    std::weak_ptr<ui::Switch> toggle = std::static_pointer_cast<ui::Switch>(sender.shared_from_this());
    std::weak_ptr<SettingsCallForwardingViewController> weak = std::static_pointer_cast<SettingsCallForwardingViewController>(shared_from_this());
    showForwardToVoicemailAlert([weak, toggle](bool confirmed) {
        auto screen = weak.lock();
        if (!screen) return;
        if (confirmed) return screen->updateCallFowardingWithState(1);
        // Nothing was sent and the profile has not changed, so no redraw is due; the switch has to
        // be turned back by hand.
        if (auto on = toggle.lock()) on->setOn(false, true);
    });
}

void SettingsCallForwardingViewController::onPhoneSwitchValueChanged(ui::Switch& sender) {
    if (!sender.isOn()) return updateCallFowardingWithState(0);
    // The plan is checked before the question, so nobody confirms a change that can't be made. A
    // missing link counts as no plan.
    if (!links_.isPlanActive || !links_.isPlanActive()) {
        sender.setOn(false, true);
        changeDetailToVormelianPlus();
        return;
    }
    std::weak_ptr<ui::Switch> toggle = std::static_pointer_cast<ui::Switch>(sender.shared_from_this());
    std::weak_ptr<SettingsCallForwardingViewController> weak = std::static_pointer_cast<SettingsCallForwardingViewController>(shared_from_this());
    showForwardToPhoneNumberAlert([weak, toggle](bool confirmed) {
        auto screen = weak.lock();
        if (!screen) return;
        if (confirmed) {
            // Confirming sends nothing from here, since the number is still to be entered; the
            // segue leads to the screen for it.
            screen->performSegue(kForwardToNumberSegue);
            return;
        }
        if (auto on = toggle.lock()) on->setOn(false, true);
    });
}

// Raises the overlay, then sends the destination, 0 or 1 from the switches here. Without a sender
// the empty result takes the ordinary failure path, which lowers the overlay again and shows the
// time-out alert.
void SettingsCallForwardingViewController::updateCallFowardingWithState(int64_t destination) {
    CallForwardingWrapper wrapper;
    wrapper.destination = destination;
    if (links_.showHUD) links_.showHUD();
    if (!links_.setCallForwarding) return processChangeForwardingSettingsWithResult(std::nullopt);
    std::weak_ptr<SettingsCallForwardingViewController> weak = std::static_pointer_cast<SettingsCallForwardingViewController>(shared_from_this());
    links_.setCallForwarding(wrapper, [weak](std::optional<CallForwardingWrapper> result) {
        if (auto screen = weak.lock()) screen->processChangeForwardingSettingsWithResult(result);
    });
}

// Success means that the service accepted the request, not that the profile shows it yet. The
// overlay therefore stays up for the profile wait of at most 10 seconds, and running out of time
// is reported like a missing answer. An empty or unsuccessful result lowers the overlay first and
// then shows the alert.
void SettingsCallForwardingViewController::processChangeForwardingSettingsWithResult(const std::optional<CallForwardingWrapper>& result) {
    if (result && result->isSuccess()) {
        if (!links_.hideHUDAfterVCardUpdated) return;
        std::weak_ptr<SettingsCallForwardingViewController> weak =
            std::static_pointer_cast<SettingsCallForwardingViewController>(shared_from_this());
        links_.hideHUDAfterVCardUpdated(kProfileWait, [weak](bool timedOut) {
            auto screen = weak.lock();
            // When the profile arrives in time nothing is left to do here, as its notification
            // already redraws the table.
            if (screen && timedOut) screen->showFailureAlertForResult(std::nullopt);
        });
        return;
    }
    if (links_.hideHUD) links_.hideHUD();
    showFailureAlertForResult(result);
}

void SettingsCallForwardingViewController::showFailureAlertForResult(const std::optional<CallForwardingWrapper>& result) {
    if (auto queue = links_.presentation.lock()) {
        // The service's own message is preferred and shown without a title. No result, no message
        // or an empty one falls back to the time-out text.
        if (result && result->errorMessage && !result->errorMessage->empty()) {
            queue->showAlertWithTitle("", *result->errorMessage, nullptr);
        } else {
            const auto& strings = QVRNStrings::shared();
            queue->showAlertWithTitle(strings.timeoutTitle(), strings.timeoutMessage(), nullptr);
        }
    }
    // The switches show the profile again.
    if (tableView_) tableView_->reloadData();
}

// Goes back to the plan screen if it is already in the navigation stack, so that a second copy is
// not opened on top; otherwise the link opens it.
void SettingsCallForwardingViewController::changeDetailToVormelianPlus() {
    if (auto navigation = navigationController()) {
        for (const auto& screen : navigation->viewControllers()) {
            if (screen->storyboardIdentifier() == kPlanIdentifier) {
                navigation->popToViewController(screen, true);
                // Returning at once also ends the walk over the stack that was just popped.
                return;
            }
        }
    }
    if (links_.changeDetailToVormelianPlus) links_.changeDetailToVormelianPlus();
}

}  // namespace qv
