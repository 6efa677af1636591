/*
 * Runs the voicemail options table: an email switch, a row for the transcription plan, and a
 * Default or Custom greeting control with a player row that comes and goes beneath it. Saved
 * choices are flags in VormelianState, while the table delegate holds the greeting's bytes and
 * whether the player row is shown. Taps go from the cells through weak references to the
 * controller, which calls the service through its links. Answers come back by callback or
 * notification, update the flag, then the table. viewDidLoad must run first, as it creates the
 * table and the delegate that the later steps use.
 */
#include "settings/screens/SettingsVoicemailViewController.h"

#include <cmath>
#include <mutex>

#include "foundation/QVRNStrings.h"
#include "foundation/StringTable.h"
#include "foundation/cells/FlushLeftLabelTableFooter.h"
#include "foundation/cells/LabelExtensions.h"
#include "foundation/cells/RightLabelWithDisclosureTableCell.h"
#include "foundation/cells/SegmentedControlTableCell.h"
#include "foundation/cells/SharedCellRegistration.h"
#include "foundation/cells/ViewLayoutExtensions.h"
#include "foundation/styles/AppAssetCatalog.h"
#include "foundation/styles/QVRNFontStyle.h"
#include "foundation/styles/UIColorPalette.h"
#include "foundation/views/DismissibleNavController.h"
#include "history/screens/AudioPlaybackViewController.h"
#include "platform/Image.h"
#include "platform/Value.h"
#include "platform/ui/Bundle.h"
#include "platform/ui/Constraint.h"
#include "platform/ui/NavigationController.h"
#include "session/VormelianState.h"
#include "settings/screens/AudioRecorderViewController.h"
#include "settings/screens/SettingsCells.h"
#include "shell/VCPresentationManager.h"

namespace qv {

namespace ui = platform::ui;

namespace {

// These names serve both as nib names and as reuse identifiers; viewDidLoad registers each one
// under itself.
constexpr const char* kSwitchCell = "LabelWithRightSwitchTableCell";
constexpr const char* kValueCell = "RightLabelWithDisclosureTableCell";
constexpr const char* kSegmentsCell = "SegmentedControlTableCell";
// Has to appear word for word inside the footer text for an inactive plan, or the link has nothing
// to attach to. Both go through localization separately, so the same holds for their translations.
constexpr const char* kPlanLink = "buy Vormelian Plus subscription";
constexpr std::size_t kNotificationsSection = 0;
constexpr std::size_t kTranscriptionsSection = 1;
constexpr std::size_t kGreetingSection = 2;

std::string localized(std::string_view key) { return StringTable::main().localizedString(key); }

// Draws the record button's picture in code and adds it to the main bundle's catalog. It runs once
// per process, and a picture already present under that name is kept.
void installGreetingPictures() {
    static std::once_flag once;
    std::call_once(once, [] {
        auto& catalog = ui::Bundle::main().assets();
        if (catalog.pictureNamed("ic_recordgreeting")) return;
        // A red dot in a ring, drawn once.
        constexpr int side = 24;
        // Starts as zeros, so pixels that the loop skips stay fully transparent.
        Bytes pixels(static_cast<std::size_t>(side) * side * 4, 0);
        for (int y = 0; y < side; ++y) {
            for (int x = 0; x < side; ++x) {
                // Measures from the pixel's middle to the picture's middle. With a side of 24,
                // column 11 gives -0.5 and column 12 gives 0.5, which keeps the drawing symmetric.
                const double dx = x - side / 2.0 + 0.5, dy = y - side / 2.0 + 0.5;
                const double r = std::sqrt(dx * dx + dy * dy);
                // Paints a dot of radius 6 and a ring between 9 and 11. On row 12, column 12 has r
                // of about 0.71 and is painted, column 20 has 8.51 and falls in the gap, column 22
                // has 10.51 and is in the ring, and column 23 has 11.51 and stays clear.
                if (r >= 6 && (r <= 9 || r >= 11)) continue;
                // Rows follow one another with four bytes per pixel: x = 1, y = 2 starts at (2 *
                // 24 + 1) * 4 = 196.
                uint8_t* p = pixels.data() + (static_cast<std::size_t>(y) * side + x) * 4;
                p[0] = 0xE5;
                p[1] = 0x39;
                p[2] = 0x35;
                p[3] = 0xFF;
            }
        }
        ui::AssetCatalog::PictureEntry entry;
        entry.size = {side, side};
        // Keeps the red as drawn; a template picture would be recoloured with the bar's tint.
        entry.renderingMode = ui::RenderingMode::AlwaysOriginal;
        entry.bitmap = std::make_shared<platform::Image>(*platform::Image::make(side, side, std::move(pixels)));
        catalog.addPicture("ic_recordgreeting", entry);
    });
}

constexpr double kPlayerRowHeight = 96;

}  // namespace

// ---- AudioPlaybackTableCell

AudioPlaybackTableCell::AudioPlaybackTableCell(std::shared_ptr<AudioPlaybackViewController> controller) : controller_(std::move(controller)) {}

void AudioPlaybackTableCell::recordTapped() {
    // Stops a playing greeting before the recorder opens. The check for isPlaying matters because
    // togglePlayback on a paused player would start it.
    if (controller_ && controller_->player() && controller_->player()->isPlaying()) controller_->togglePlayback();
    if (onRecord) onRecord();
}

namespace {

// Builds the cell's player view with the record button in its toolbar.
std::shared_ptr<AudioPlaybackTableCell> makePlaybackCell(std::shared_ptr<AudioPlaybackViewController> controller) {
    // Must come before the picture is looked up by name below, or a first use would not find it.
    installGreetingPictures();
    auto cell = std::make_shared<AudioPlaybackTableCell>(controller);
    // The cell holds the controller, and the controller is given the button. A strong reference in
    // the button's closure would close that circle and the cell would not be released.
    std::weak_ptr<AudioPlaybackTableCell> weak = cell;
    auto record = std::make_shared<ui::BarButtonItem>(ui::Picture::named("ic_recordgreeting"), [weak](ui::BarButtonItem&) {
        if (auto self = weak.lock()) self->recordTapped();
    });
    record->setAccessibilityIdentifier("greeting.record");
    controller->addToolbarButton(record);
    auto playerView = controller->view();
    playerView->setAccessibilityIdentifier("greeting.player");
    cell->contentView()->addSubview(playerView);
    UIView::pinToSuperview(*playerView);
    if (auto downloading = controller->downloadingView()) downloading->setBackgroundColor(UIColor::qvrnSecondaryBackground());
    return cell;
}

}  // namespace

// ---- SettingsVoicemailTableDelegate

std::size_t SettingsVoicemailTableDelegate::numberOfRows(ui::TableView&, std::size_t section) {
    // The table's row count rests on playbackShown_ alone, so whoever changes it must also insert
    // or delete the row, as showGreetingPlayback and hideGreetingPlayback do.
    return section == kGreetingSection && playbackShown_ ? 2 : 1;
}

std::optional<double> SettingsVoicemailTableDelegate::heightForRow(ui::TableView&, ui::IndexPath indexPath) {
    // The player gets a fixed height; no value leaves the height of the other rows to the table.
    if (indexPath.section == kGreetingSection && indexPath.row == 1) return kPlayerRowHeight;
    return std::nullopt;
}

std::optional<std::string> SettingsVoicemailTableDelegate::titleForHeader(ui::TableView&, std::size_t section) {
    switch (section) {
        case kNotificationsSection: return localized("NOTIFICATIONS");
        case kTranscriptionsSection: return localized("TRANSCRIPTIONS");
        case kGreetingSection: return localized("GREETING");
        default: return std::nullopt;
    }
}

void SettingsVoicemailTableDelegate::willDisplayHeaderView(ui::TableView&, ui::View& view, std::size_t) {
    if (auto* header = dynamic_cast<ui::TableViewHeaderFooterView*>(&view)) UILabel::styleWith(*header->textLabel(), 17);
}

// Fills each cell from the current flags and links, so reloading a section is enough to undo a
// control the user moved. If the screen is gone or a nib yields another type, the table gets a
// plain cell and never null.
std::shared_ptr<ui::TableViewCell> SettingsVoicemailTableDelegate::cellForRow(ui::TableView& table, ui::IndexPath indexPath) {
    auto screen = parentViewController.lock();
    if (!screen) return std::make_shared<ui::TableViewCell>();
    std::weak_ptr<SettingsVoicemailViewController> weak = screen;
    if (indexPath.section == kNotificationsSection) {
        auto cell = std::dynamic_pointer_cast<LabelWithRightSwitchTableCell>(table.dequeueReusableCell(kSwitchCell, indexPath));
        if (!cell) return std::make_shared<ui::TableViewCell>();
        cell->titleText = localized("Email");
        cell->titleLabel->setText(cell->titleText);
        cell->switchActive = screen->state().flag(VormelianState::Flag::voicemailEmailSettingsShadow);
        cell->cellSwitch->setOn(cell->switchActive, false);
        cell->cellSwitch->setAccessibilityIdentifier("voicemail.email");
        // Replaces the closure of whatever row the cell served before. The screen is held weakly
        // because it owns the table, and through it the cells.
        cell->switchToggleClosure = [weak](bool on) {
            if (auto self = weak.lock()) self->setVoicemailNotifications(on);
        };
        return cell;
    }
    if (indexPath.section == kTranscriptionsSection) {
        auto cell = std::dynamic_pointer_cast<RightLabelWithDisclosureTableCell>(table.dequeueReusableCell(kValueCell, indexPath));
        if (!cell) return std::make_shared<ui::TableViewCell>();
        cell->textLabel()->setText(localized("Transcriptions"));
        // A missing link counts as no active plan, so the row reads "Off".
        const bool active = screen->links().isPlanActive && screen->links().isPlanActive();
        cell->rightLabel->setText(localized(active ? "On" : "Off"));
        cell->rightLabel->setAccessibilityIdentifier("voicemail.transcriptions");
        return cell;
    }
    if (indexPath.row == 1) {
        // The greeting's player, made once per row shown and loaded with the held bytes.
        auto controller = screen->links().makePlayer ? screen->links().makePlayer() : nullptr;
        // A blank cell keeps the row in place, since the table has already been told that the
        // section has two rows.
        if (!controller) return std::make_shared<ui::TableViewCell>();
        auto cell = makePlaybackCell(controller);
        cell->onRecord = [weak] {
            if (auto self = weak.lock()) self->recordGreeting();
        };
        // The bytes may still be unset here: viewWillAppear can open the row from the saved flag
        // before any greeting has arrived. showGreetingPlayback loads them into this player once
        // they come.
        controller->setAudio(greetingData_, 0);
        return cell;
    }
    auto cell = std::dynamic_pointer_cast<SegmentedControlTableCell>(table.dequeueReusableCell(kSegmentsCell, indexPath));
    if (!cell) return std::make_shared<ui::TableViewCell>();
    // The order fixes the indexes used elsewhere: Default is 0 and Custom is 1. Neither tap
    // changes the saved flag by itself; Default asks for confirmation first and Custom opens the
    // recorder.
    cell->setActions({{localized("Default"),
                       [weak] {
                           if (auto self = weak.lock()) self->confirmGreetingReset();
                       }},
                      {localized("Custom"), [weak] {
                           if (auto self = weak.lock()) self->recordGreeting();
                       }}});
    cell->mainControl()->setAccessibilityIdentifier("voicemail.greeting");
    // Set after the actions, which create the segments, and taken from the saved flag. A control
    // left on the wrong side by a cancelled choice is put right here on reload.
    cell->mainControl()->setSelectedSegmentIndex(screen->state().flag(VormelianState::Flag::useCustomVMGreeting) ? 1 : 0);
    return cell;
}

// Chooses the text by the email flag or by the plan; the greeting section has no footer. The texts
// are worked out at each call, so they follow a change as soon as the section is reloaded.
std::shared_ptr<ui::View> SettingsVoicemailTableDelegate::viewForFooter(ui::TableView& table, std::size_t section) {
    auto screen = parentViewController.lock();
    if (!screen || section == kGreetingSection) return nullptr;
    std::string text;
    if (section == kNotificationsSection) {
        text = localized(screen->state().flag(VormelianState::Flag::voicemailEmailSettingsShadow)
                             ? "You will be notified via email for incoming voicemails."
                             : "Enable to receive email notifications for voicemails.");
    } else {
        const bool active = screen->links().isPlanActive && screen->links().isPlanActive();
        text = localized(active ? "Voicemail transcriptions are active."
                                : "Voicemail transcription is a premium feature. You need to buy Vormelian Plus subscription in order to "
                                  "unlock it.");
    }
    auto footer = UITableView::flushLeftFooterWithText(table, text);
    if (!footer) return nullptr;
    // The label is held weakly by the footer, so it is locked before use. The link is set up for
    // the transcription section alone.
    if (auto label = footer->label.lock(); label && section == kTranscriptionsSection) {
        std::weak_ptr<SettingsVoicemailViewController> weak = screen;
        label->addLinkStyleForText(localized(kPlanLink), [weak] {
            auto self = weak.lock();
            if (self && self->links().changeDetailToVormelianPlus) self->links().changeDetailToVormelianPlus();
        });
    }
    return footer;
}

// Acts on the tap and then refuses the selection, so no row stays highlighted. Only the
// transcription row leads anywhere; the others are worked through their own controls.
std::optional<ui::IndexPath> SettingsVoicemailTableDelegate::willSelectRow(ui::TableView&, ui::IndexPath indexPath) {
    auto screen = parentViewController.lock();
    if (screen && indexPath.section == kTranscriptionsSection && screen->links().changeDetailToVormelianPlus) {
        screen->links().changeDetailToVormelianPlus();
    }
    return std::nullopt;
}

std::shared_ptr<AudioPlaybackTableCell> SettingsVoicemailTableDelegate::shownPlayerCell(ui::TableView& table) const {
    // Asks the table for its count and not playbackShown_, because hideGreetingPlayback clears
    // that flag while the row is still in the table.
    if (table.numberOfRows(kGreetingSection) < 2) return nullptr;
    return std::dynamic_pointer_cast<AudioPlaybackTableCell>(table.cellForRow({kGreetingSection, 1}));
}

// Moves the control without saving anything. If the cell is not there, nothing happens, and
// cellForRow picks the segment from the flag when the cell is next made. Index 1 is skipped while
// the control has a single segment.
void SettingsVoicemailTableDelegate::selectSegment(ui::TableView& table, int index) {
    auto cell = std::dynamic_pointer_cast<SegmentedControlTableCell>(table.cellForRow({kGreetingSection, 0}));
    if (!cell || !cell->mainControl()) return;
    if (index == 0 || cell->mainControl()->numberOfSegments() > 1) cell->mainControl()->setSelectedSegmentIndex(index);
}

// Passing no data means showing what is already held. With the row absent, it is inserted and
// cellForRow loads the bytes; with the row present, the audio is swapped in the existing player,
// so a second call does not add a third row.
void SettingsVoicemailTableDelegate::showGreetingPlayback(ui::TableView& table, const std::optional<Bytes>& data) {
    if (data) greetingData_ = data;
    selectSegment(table, 1);
    // Changed before insertRows, because the table compares its new count with numberOfRows: one
    // row plus one inserted has to find two.
    playbackShown_ = true;
    if (table.numberOfRows(kGreetingSection) >= 2) {
        if (auto cell = shownPlayerCell(table); cell && cell->controller()) cell->controller()->setAudio(greetingData_, 0);
        return;
    }
    table.insertRows({{kGreetingSection, 1}}, ui::RowAnimation::Automatic);
}

// The opposite of showGreetingPlayback, but the bytes are kept, so the row can come back with its
// audio when the screen appears again.
void SettingsVoicemailTableDelegate::hideGreetingPlayback(ui::TableView& table) {
    selectSegment(table, 0);
    playbackShown_ = false;
    if (table.numberOfRows(kGreetingSection) < 2) return;
    // Has to happen before the row is deleted, as the player can no longer be reached through the
    // table afterwards.
    if (auto cell = shownPlayerCell(table); cell && cell->controller()) cell->controller()->stop();
    table.deleteRows({{kGreetingSection, 1}}, ui::RowAnimation::Automatic);
}

// ---- SettingsVoicemailViewController

SettingsVoicemailViewController::SettingsVoicemailViewController(platform::Runtime& runtime, VormelianState& state, Links links)
    : runtime_(runtime), state_(state), links_(std::move(links)) {
    setTitle(localized("Voicemail Options"));
}

SettingsVoicemailViewController::~SettingsVoicemailViewController() = default;

void SettingsVoicemailViewController::viewDidLoad() {
    DetailViewController::viewDidLoad();
    view()->setBackgroundColor(UIColor::qvrnSecondaryBackground());
    // The shared resources and the settings nibs must be in place before their names are
    // registered with the table below.
    ensureFoundationResources();
    installSettingsNibs(ui::Bundle::main());
    auto content = contentView() ? contentView() : view();
    tableView_ = std::make_shared<ui::TableView>(ui::TableView::Style::Grouped);
    tableView_->setAccessibilityIdentifier("voicemail.table");
    UITableView::registerNibsForCellIds(*tableView_, {{kSwitchCell, kSwitchCell}, {kValueCell, kValueCell}, {kSegmentsCell, kSegmentsCell}});
    FlushLeftLabelTableFooter::registerFor(tableView_.get());
    tableView_->setSectionFooterHeight(ui::TableView::automaticDimension);
    tableView_->setTableFooterView(std::make_shared<ui::View>());
    content->setBackgroundColor(UIColor::qvrnSecondaryBackground());
    content->addSubview(tableView_);
    UIView::pinToSuperview(*tableView_);
    // Needs the screen to be owned by a shared_ptr already, which is why this wiring is done here
    // and not in the constructor.
    auto self = std::static_pointer_cast<SettingsVoicemailViewController>(shared_from_this());
    std::weak_ptr<SettingsVoicemailViewController> weak = self;
    delegate_ = std::make_shared<SettingsVoicemailTableDelegate>();
    delegate_->parentViewController = weak;
    tableView_->setDataSource(delegate_);
    tableView_->setDelegate(delegate_);

    if (links_.getVoicemailNotification) {
        // The answer updates the preference even when the screen has gone.
        links_.getVoicemailNotification([weak, &state = state_](std::optional<std::string> reply) {
            // No reply leaves the saved preference alone. Otherwise only the exact text "true"
            // turns it on, and any other answer turns it off. The state is held by reference and
            // so must outlive the request.
            if (!reply) return;
            state.setFlag(VormelianState::Flag::voicemailEmailSettingsShadow, *reply == "true");
            if (auto screen = weak.lock()) screen->reloadNotificationsSection();
        });
    }
    if (links_.requestCustomGreeting) links_.requestCustomGreeting();

    auto& center = runtime_.notificationCenter;
    // The tokens are kept in observers_ with the screen, and the handlers lock a weak reference,
    // so a late notification finds nothing to update.
    observers_.push_back(center.addObserver(kNewGreetingNotification, nullptr, [weak](const platform::Notification& note) {
        auto screen = weak.lock();
        if (!screen || !screen->tableView_) return;
        std::optional<Bytes> audio;
        // A note without an object, or with one that holds no bytes, leaves audio unset, which
        // means the account has no custom greeting.
        if (auto value = note.objectAs<platform::Value>(); value && value->asBytes()) audio = *value->asBytes();
        // The flag is saved before the table changes, so that cells built during the update read
        // the new choice.
        screen->state_.setFlag(VormelianState::Flag::useCustomVMGreeting, audio.has_value());
        if (audio) {
            screen->delegate_->showGreetingPlayback(*screen->tableView_, audio);
        } else {
            screen->delegate_->hideGreetingPlayback(*screen->tableView_);
        }
    }));
    observers_.push_back(center.addObserver(kSetFailureNotification, nullptr, [weak](const platform::Notification&) {
        auto screen = weak.lock();
        auto queue = screen ? screen->links_.presentation.lock() : nullptr;
        if (!queue) return;
        queue->showAlertWithTitle(localized("Network Error"),
                                  localized("Vormelian was unable to upload your audio. Please wait a moment and try again."), nullptr);
    }));
    observers_.push_back(center.addObserver(kVCardUpdatedNotification, nullptr, [weak](const platform::Notification&) {
        // Reloads everything, since both the transcription row and its footer ask for the plan
        // again when they are built.
        if (auto screen = weak.lock(); screen && screen->tableView_) screen->tableView_->reloadData();
    }));
}

void SettingsVoicemailViewController::viewWillAppear(bool animated) {
    DetailViewController::viewWillAppear(animated);
    // Brings back the row that viewWillDisappear removed. No bytes are passed, so the delegate
    // keeps those it has.
    if (state_.flag(VormelianState::Flag::useCustomVMGreeting) && tableView_) delegate_->showGreetingPlayback(*tableView_, std::nullopt);
}

void SettingsVoicemailViewController::viewWillDisappear(bool animated) {
    DetailViewController::viewWillDisappear(animated);
    // Stops playback and removes the row but leaves the saved flag alone. The control's move to
    // Default is visual and is undone when the screen appears again.
    if (tableView_) delegate_->hideGreetingPlayback(*tableView_);
}

void SettingsVoicemailViewController::reloadSection(std::size_t section) {
    if (!tableView_) return;
    // An animated reload of one section makes sense only while the table is in a window. Otherwise
    // the whole table is reloaded, which covers the section as well.
    if (isViewLoaded() && view()->window()) {
        tableView_->reloadSections({section}, ui::RowAnimation::Automatic);
    } else {
        tableView_->reloadData();
    }
}

void SettingsVoicemailViewController::reloadNotificationsSection() { reloadSection(kNotificationsSection); }

void SettingsVoicemailViewController::reloadGreetingSection() { reloadSection(kGreetingSection); }

// Saves the choice only after the service has accepted it. If the user turns the switch on and the
// call fails, the flag stays off and the reload at the end moves the switch back.
void SettingsVoicemailViewController::setVoicemailNotifications(bool enabled) {
    std::weak_ptr<SettingsVoicemailViewController> weak = std::static_pointer_cast<SettingsVoicemailViewController>(shared_from_this());
    // Carries its own copy of the error link and a reference to the state, so a success is
    // recorded even after the screen has gone. The error and the reload are skipped in that case.
    auto done = [weak, enabled, &state = state_, showError = links_.showErrorDialog](bool succeeded) {
        if (succeeded) state.setFlag(VormelianState::Flag::voicemailEmailSettingsShadow, enabled);
        auto screen = weak.lock();
        if (!screen) return;
        if (!succeeded && showError) {
            showError(localized("Network Error"), localized("Cannot change voicemail state. Please try again later."));
        }
        screen->reloadNotificationsSection();
    };
    // Without a link the change counts as failed, so the switch returns to the saved value instead
    // of showing a choice nobody received.
    if (!links_.setVoicemailNotification) return done(false);
    links_.setVoicemailNotification(enabled, std::move(done));
}

// Builds the recorder's save closure from copies and a weak reference, not from the screen itself,
// since recording can outlast it. Upload and flag work without a screen; the table is touched only
// if one is still there.
std::function<void(std::optional<Bytes>)> SettingsVoicemailViewController::greetingSaver(platform::Runtime&, VormelianState& state,
                                                                                        Links links,
                                                                                        std::weak_ptr<SettingsVoicemailViewController> screen) {
    return [&state, links = std::move(links), screen](std::optional<Bytes> data) {
        auto shown = screen.lock();
        if (!data) {
            // No take came back, but the tap had already moved the control to Custom. The reload
            // sets it to the saved choice again.
            if (shown) shown->reloadGreetingSection();
            return;
        }
        // A take is uploaded whenever it comes back: a custom greeting turned on but never sent
        // would leave the service playing its default one.
        if (links.setCustomGreeting) links.setCustomGreeting(data);
        state.setFlag(VormelianState::Flag::useCustomVMGreeting, true);
        if (shown && shown->tableView_) shown->delegate_->showGreetingPlayback(*shown->tableView_, data);
    };
}

void SettingsVoicemailViewController::recordGreeting() {
    auto recorder = links_.makeRecorder ? links_.makeRecorder() : nullptr;
    if (!recorder) return;
    // The shared pointer becomes a weak one on the way in, so the recorder's closure does not keep
    // this screen alive.
    recorder->setSaveClosure(greetingSaver(runtime_, state_, links_,
                                           std::static_pointer_cast<SettingsVoicemailViewController>(shared_from_this())));
    DismissibleNavController::presentWithRoot(links_.presentation, recorder);
}

void SettingsVoicemailViewController::confirmGreetingReset() {
    auto queue = links_.presentation.lock();
    // The question cannot be asked, so nothing is reset, and the control goes back from Default to
    // the saved choice.
    if (!queue) return reloadGreetingSection();
    std::weak_ptr<SettingsVoicemailViewController> weak = std::static_pointer_cast<SettingsVoicemailViewController>(shared_from_this());
    queue->showAlertWithTitle(localized("Reset Voicemail Greeting"),
                              localized("This will permanently discard your custom greeting. This action cannot be undone. Are you sure?"),
                              VCPresentationManager::okButtonArray(), localized("Cancel"), 1, [weak](int64_t, bool cancelled) {
                                  auto screen = weak.lock();
                                  if (!screen) return;
                                  // Cancelling changes nothing that is saved. With a custom
                                  // greeting set, the control has moved to index 0 while the flag
                                  // is still on, so the reload selects index 1 again.
                                  if (cancelled) return screen->reloadGreetingSection();
                                  // Cleared before the row goes, so cells rebuilt from here on
                                  // select Default. An empty greeting is then sent to tell the
                                  // service that the custom one is dropped.
                                  screen->state_.setFlag(VormelianState::Flag::useCustomVMGreeting, false);
                                  if (screen->tableView_) screen->delegate_->hideGreetingPlayback(*screen->tableView_);
                                  if (screen->links_.setCustomGreeting) screen->links_.setCustomGreeting(std::nullopt);
                              });
}

}  // namespace qv
