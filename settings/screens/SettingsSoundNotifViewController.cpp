/*
 * Runs a settings screen for sounds and notifications, plus the chooser it pushes to pick a tone
 * or a notification content mode. The sounds screen builds four fixed sections, answers the
 * table's queries from them and reads current values out of the shared VormelianState. Switches
 * write to that state directly, while tapping a detail row records a type number (0 incoming, 1
 * outgoing, 3 ringtone, 4 content mode) that configures the chooser. The chooser saves a tone as
 * soon as it is picked and plays a preview, which ends when it disappears. Returning to the sounds
 * screen reloads the table, so new choices show up.
 */
#include "settings/screens/SettingsSoundNotifViewController.h"

#include "foundation/StringTable.h"
#include "foundation/cells/FlushLeftLabelTableFooter.h"
#include "foundation/cells/SharedCellRegistration.h"
#include "foundation/cells/ViewLayoutExtensions.h"
#include "foundation/styles/AppAssetCatalog.h"
#include "foundation/styles/QVRNFontStyle.h"
#include "foundation/styles/UIColorPalette.h"
#include "platform/ui/NavigationController.h"
#include "session/VormelianState.h"
#include "settings/SoundDef.h"
#include "settings/screens/SettingsCells.h"

namespace qv {

namespace ui = platform::ui;

namespace {

constexpr const char* kSwitchCell = "switchCell";
constexpr const char* kDetailCell = "commonDetailCell";
// These strings are the header text on screen, the keys of sectionData_ and the values that row
// logic compares against. Changing how one is displayed therefore also affects lookup and row
// handling.
constexpr const char* kIncoming = "INCOMING SOUNDS";
constexpr const char* kOutgoing = "OUTGOING SOUNDS";
constexpr const char* kLocal = "LOCAL NOTIFICATIONS";
constexpr const char* kActivity = "NOTIFICATION ACTIVITY";

std::string localized(std::string_view key) { return StringTable::main().localizedString(key); }

// Type 0 reaches the default branch, and so would any unlisted number. Both callers therefore
// return early for type 4, which would otherwise be treated as the incoming text tone.
VormelianState::Tone toneOf(int64_t type) {
    switch (type) {
        case 1: return VormelianState::Tone::outgoingTextSound;
        case 3: return VormelianState::Tone::ringtone;
        default: return VormelianState::Tone::incomingTextSound;
    }
}

}  // namespace

// ---- The chooser ----------------------------------------------------------------------------------

SettingsToneViewController::SettingsToneViewController(VormelianState& state, TonePreview preview)
    : state_(state), preview_(std::move(preview)) {}

// Covers destruction without a preceding viewWillDisappear, so a preview cannot outlive the
// chooser that holds its stop callback.
SettingsToneViewController::~SettingsToneViewController() { stopPreview(); }

void SettingsToneViewController::setRingtoneType(int64_t type) {
    ringtoneType_ = type;
    // Other types, such as 4 for content mode, are only recorded. Values, selection and title set
    // by the caller beforehand stay as they are.
    if (type != 0 && type != 1 && type != 3) return;
    const auto& table = type == 3 ? SoundTables::callSounds() : SoundTables::textSounds();
    std::vector<std::shared_ptr<SelectableValue>> values;
    // The name is what the user reads; the file is the payload that didSelectValue later gets
    // back, previews and stores.
    for (const auto& sound : table) values.push_back(SelectableValue::valueWithDisplayName(sound.name, platform::Value(sound.file)));
    setValues(std::move(values));
    setSelectedValue(SelectableValue::valueWithDisplayName("", platform::Value(state_.tone(toneOf(type)))));
    setTitle(localized(type == 0 ? "Incoming Message Tone" : type == 1 ? "Outgoing Message Tone" : "Ring Tone"));
}

void SettingsToneViewController::didSelectValue(const std::shared_ptr<SelectableValue>& value) {
    SelectValueViewController::didSelectValue(value);
    // Content mode choices are saved by the selection handler installed in showToneView, so they
    // must not go on to the tone code.
    if (ringtoneType_ == 4 || !value) return;
    const auto* file = value->value().asText();
    if (!file) return;
    // The old preview has to stop before the new one starts, because the assignment below replaces
    // the only callback that can stop it. Without a preview function the tone is still saved.
    stopPreview();
    if (preview_) stopPreview_ = preview_(*file);
    state_.setTone(toneOf(ringtoneType_), *file);
}

void SettingsToneViewController::viewDidLoad() {
    SelectValueViewController::viewDidLoad();
    view()->setBackgroundColor(UIColor::qvrnSecondaryBackground());
}

void SettingsToneViewController::viewWillDisappear(bool animated) {
    SelectValueViewController::viewWillDisappear(animated);
    stopPreview();
}

// Safe to call repeatedly: the callback is moved out and the member cleared before it runs, so a
// second or nested call finds nothing to stop. The explicit nullptr matters because a moved-from
// callable is not guaranteed to be empty.
void SettingsToneViewController::stopPreview() {
    if (!stopPreview_) return;
    auto stop = std::move(stopPreview_);
    stopPreview_ = nullptr;
    stop();
}

// ---- The sounds screen ----------------------------------------------------------------------------

SettingsSoundNotifViewController::SettingsSoundNotifViewController(VormelianState& state, TonePreview preview)
    : state_(state), preview_(std::move(preview)) {
    setTitle(localized("Sounds & Notifications"));
}

std::string SettingsSoundNotifViewController::descriptionForContentMode(int64_t mode) {
    switch (mode) {
        case 0: return localized("All the content will be presented in notifications.");
        case 1: return localized("Only the contact's name will be included in notifications.");
        case 2: return localized("All the content will be hidden in notifications.");
        default: return localized("Unknown mode is selected.");
    }
}

void SettingsSoundNotifViewController::viewDidLoad() {
    DetailViewController::viewDidLoad();
    view()->setBackgroundColor(UIColor::qvrnSecondaryBackground());
    ensureFoundationResources();
    installSettingsNibs(ui::Bundle::main());
    tableView_ = std::make_shared<ui::TableView>(ui::TableView::Style::Grouped);
    tableView_->setAccessibilityIdentifier("sounds.table");
    tableView_->setBackgroundColor(UIColor::qvrnSecondaryBackground());
    FlushLeftLabelTableFooter::registerFor(tableView_.get());
    tableView_->setSectionFooterHeight(ui::TableView::automaticDimension);
    tableView_->setTableFooterView(std::make_shared<ui::View>());
    UITableView::registerNibsForCellIds(*tableView_, {{"SettingsSwitchTableViewCell", kSwitchCell}});
    tableView_->registerCell(kDetailCell, [] { return std::make_shared<ui::TableViewCell>(ui::CellStyle::Value1, kDetailCell); });
    headerData_ = {kIncoming, kOutgoing, kLocal, kActivity};
    // Entries line up by index with headerData_. Index 3 is the content mode description, which
    // viewWillAppear rewrites.
    footerData_ = {"", "", localized("In-app notifications appear while the app is open."), descriptionForContentMode(state_.notificationContentMode())};
    sectionData_ = {{kIncoming, {"Vibrate in Foreground", "Message Tone", "Ring Tone"}},
                    {kOutgoing, {"Message Tone"}},
                    {kLocal, {"Enable in-app notifications"}},
                    {kActivity, {"Notification Content"}}};
    if (auto content = contentView()) {
        content->setBackgroundColor(UIColor::qvrnSecondaryBackground());
        content->addSubview(tableView_);
        UIView::pinToSuperview(*tableView_);
    }
    // shared_from_this requires this controller to be owned by a shared_ptr already. The table is
    // connected last, so its first queries find the section data filled in.
    auto self = std::static_pointer_cast<SettingsSoundNotifViewController>(shared_from_this());
    tableView_->setDataSource(std::static_pointer_cast<ui::TableViewDataSource>(self));
    tableView_->setDelegate(std::static_pointer_cast<ui::TableViewDelegate>(self));
}

void SettingsSoundNotifViewController::viewWillAppear(bool animated) {
    DetailViewController::viewWillAppear(animated);
    // The size check skips the update while viewDidLoad has not yet filled the footers. The mode
    // may have changed in the chooser, so the text is derived again before the reload.
    if (footerData_.size() == 4) footerData_[3] = descriptionForContentMode(state_.notificationContentMode());
    if (tableView_) tableView_->reloadData();
}

std::size_t SettingsSoundNotifViewController::numberOfRows(ui::TableView&, std::size_t section) {
    if (section >= headerData_.size()) return 0;
    // operator[] would insert an empty list for an unknown header, so each header needs a matching
    // key in sectionData_.
    return sectionData_[headerData_[section]].size();
}

std::shared_ptr<ui::TableViewCell> SettingsSoundNotifViewController::cellForRow(ui::TableView& table, ui::IndexPath indexPath) {
    const std::string& header = headerData_.at(indexPath.section);
    const std::string& title = sectionData_[header].at(indexPath.row);
    // Rows are recognised by section and position, not title, since "Message Tone" occurs in both
    // the incoming and outgoing sections.
    const bool vibrate = header == kIncoming && indexPath.row == 0;
    const bool toasters = header == kLocal;
    if (vibrate || toasters) {
        auto cell = std::dynamic_pointer_cast<SettingsSwitchTableViewCell>(table.dequeueReusableCell(kSwitchCell, indexPath));
        if (!cell) return std::make_shared<ui::TableViewCell>();
        cell->labelTitle->setText(title);
        // Tags 0 and 2 are the contract with onSwitch, which uses them to choose the setting to
        // write.
        const int tag = vibrate ? 0 : 2;
        cell->switchRight->setTag(tag);
        cell->switchRight->setAccessibilityIdentifier(vibrate ? "sounds.vibrate" : "sounds.toasters");
        // Cells are reused, so without this each pass would add another action and one flip would
        // call onSwitch several times.
        cell->switchRight->removeAllActions();
        // A weak reference keeps the switch's action from extending the controller's lifetime; if
        // the controller is gone, the action does nothing.
        std::weak_ptr<ui::ViewController> weak = weak_from_this();
        cell->switchRight->addAction(ui::ControlEventValueChanged, [weak](ui::Control& control) {
            auto& toggle = static_cast<ui::Switch&>(control);
            if (auto self = std::static_pointer_cast<SettingsSoundNotifViewController>(weak.lock())) self->onSwitch(toggle.tag(), toggle.isOn());
        });
        cell->switchRight->setOn(vibrate ? state_.incomingMessageVibrateInFg() : state_.useMessageToasters(), false);
        return cell;
    }
    auto cell = table.dequeueReusableCell(kDetailCell, indexPath);
    if (!cell) return std::make_shared<ui::TableViewCell>();
    cell->textLabel()->setText(title);
    UILabel::styleWith(*cell->textLabel(), 14);
    std::optional<std::string> detail;
    if (header == kIncoming && indexPath.row == 1) detail = SoundTables::soundNameForFile(state_.incomingTextSound());
    if (header == kIncoming && indexPath.row == 2) detail = SoundTables::soundNameForFile(state_.ringtone());
    if (header == kOutgoing) detail = SoundTables::soundNameForFile(state_.outgoingTextSound());
    if (header == kActivity) detail = VormelianState::stringForNotificationContentMode(state_.notificationContentMode());
    // Always assigned, even when there is no detail, so a reused cell does not keep another row's
    // text.
    cell->detailTextLabel()->setText(detail.value_or(""));
    UILabel::styleWith(*cell->detailTextLabel(), 17);
    cell->setAccessoryType(ui::AccessoryType::DisclosureIndicator);
    cell->setAccessibilityIdentifier("sounds.row." + std::to_string(indexPath.section) + "." + std::to_string(indexPath.row));
    return cell;
}

void SettingsSoundNotifViewController::onSwitch(int tag, bool on) {
    if (tag == 0) state_.setIncomingMessageVibrateInFg(on);
    if (tag == 2) state_.setUseMessageToasters(on);
}

void SettingsSoundNotifViewController::didSelectRow(ui::TableView& table, ui::IndexPath indexPath) {
    // Done before the row is examined, so switch rows, which open nothing, lose their highlight
    // too.
    table.deselectRow(indexPath, true);
    const std::string& header = headerData_.at(indexPath.section);
    if (header == kIncoming && indexPath.row == 1) {
        selectedRingtoneType_ = 0;
    } else if (header == kIncoming && indexPath.row == 2) {
        selectedRingtoneType_ = 3;
    } else if (header == kOutgoing) {
        selectedRingtoneType_ = 1;
    } else if (header == kActivity) {
        selectedRingtoneType_ = 4;
    } else {
        return;
    }
    showToneView();
}

void SettingsSoundNotifViewController::showToneView() {
    auto navigation = navigationController();
    if (!navigation) return;
    auto chooser = std::make_shared<SettingsToneViewController>(state_, preview_);
    if (selectedRingtoneType_ == 4) {
        chooser->setMainSectionTitle(localized("PRIVACY MODE"));
        chooser->setMainSectionDescription(descriptionForContentMode(state_.notificationContentMode()));
        chooser->setTitle(localized("Notification Content"));
        std::vector<std::shared_ptr<SelectableValue>> values;
        // The range matches the modes descriptionForContentMode knows; a new mode needs both
        // places extended.
        for (int64_t mode = 0; mode <= 2; ++mode) {
            values.push_back(SelectableValue::valueWithDisplayName(VormelianState::stringForNotificationContentMode(mode), platform::Value(mode)));
        }
        chooser->setValues(std::move(values));
        chooser->setSelectedValue(SelectableValue::valueWithDisplayName("", platform::Value(state_.notificationContentMode())));
        // The chooser stores this handler, so a strong pointer to itself would form a cycle and
        // keep it alive. The state is held by raw pointer and must outlive the chooser.
        std::weak_ptr<ui::ViewController> weakChooser = chooser;
        VormelianState* state = &state_;
        chooser->setSelectionHandler([weakChooser, state](const std::shared_ptr<SelectableValue>& value) {
            const auto* mode = value ? value->value().asInteger() : nullptr;
            if (!mode) return;
            state->setNotificationContentMode(*mode);
            if (auto screen = std::static_pointer_cast<SettingsToneViewController>(weakChooser.lock())) {
                screen->setMainSectionDescription(descriptionForContentMode(*mode));
            }
        });
    } else {
        chooser->setMainSectionTitle(localized("BUILT-IN TONES"));
    }
    // Must follow the type 4 setup but works for both branches: for 0, 1 and 3 it fills the list
    // and title, for 4 it just records the type.
    chooser->setRingtoneType(selectedRingtoneType_);
    navigation->pushViewController(chooser, true);
}

std::optional<std::string> SettingsSoundNotifViewController::titleForHeader(ui::TableView&, std::size_t section) {
    if (section >= headerData_.size()) return std::nullopt;
    return headerData_[section];
}

void SettingsSoundNotifViewController::willDisplayHeaderView(ui::TableView&, ui::View& view, std::size_t) {
    auto* header = dynamic_cast<ui::TableViewHeaderFooterView*>(&view);
    if (!header) return;
    header->setBackgroundColor(UIColor::qvrnSecondaryBackground());
    UILabel::styleWith(*header->textLabel(), 17);
}

std::shared_ptr<ui::View> SettingsSoundNotifViewController::viewForFooter(ui::TableView& table, std::size_t section) {
    if (section < footerData_.size() && !footerData_[section].empty()) return UITableView::flushLeftFooterWithText(table, footerData_[section]);
    return std::make_shared<ui::View>();
}

// Uses the same test as viewForFooter, and the two must agree. Sections 0 and 1 have empty text,
// so they get a blank view of height 0.0; sections 2 and 3 return nullopt and are sized from their
// text.
std::optional<double> SettingsSoundNotifViewController::heightForFooter(ui::TableView&, std::size_t section) {
    if (section < footerData_.size() && !footerData_[section].empty()) return std::nullopt;  // measured
    return 0.0;
}

}  // namespace qv
