/*
 * Builds the texting settings: a table with composing switches and a signature section, and a
 * separate plain editor for the same signature. Switches write their flags to the shared state,
 * the camera roll one after asking for photo access. Signature text takes a longer way: the editor
 * cell reports a change, the screen keeps it as pending text in the standard defaults, and it
 * reaches the state when the screen has disappeared. The cell knows nothing of the screen and
 * talks to it through two callbacks, which hold the screen weakly because cells and pending
 * answers may outlive it.
 */
#include "settings/screens/SettingsTextingViewController.h"

#include "foundation/views/KeyboardAvoidance.h"
#include "platform/ui/Application.h"

#include <cmath>

#include "foundation/StringHelpers.h"
#include "foundation/StringTable.h"
#include "foundation/cells/FlushLeftLabelTableFooter.h"
#include "foundation/cells/SharedCellRegistration.h"
#include "foundation/cells/ViewAnimations.h"
#include "foundation/cells/ViewLayoutExtensions.h"
#include "foundation/styles/AppAssetCatalog.h"
#include "foundation/styles/QVRNFontStyle.h"
#include "foundation/styles/UIColorPalette.h"
#include "platform/ui/Controls.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/Text.h"
#include "session/VormelianState.h"
#include "settings/screens/SettingsCells.h"

namespace qv {

namespace ui = platform::ui;

namespace {

// Reuse identifier under which viewDidLoad registers the switch cell and cellForRow asks for it;
// both have to use the same one.
constexpr const char* kSwitchCell = "switchCellTexting";

std::string localized(std::string_view key) { return StringTable::main().localizedString(key); }

}  // namespace

// ---- The signature editor row ---------------------------------------------------------------------

SettingsSignatureTextCell::SettingsSignatureTextCell() : ui::TableViewCell(ui::CellStyle::Default, kReuseIdentifier) {}

// Creates the editor and its constraints. Until this has run, textView and
// textViewHeightConstraint are null, so the registration in viewDidLoad calls it right after
// making the cell.
void SettingsSignatureTextCell::awakeFromNib() {
    ui::TableViewCell::awakeFromNib();
    textView = ChatTextView::make();
    textView->setAccessibilityIdentifier("texting.signature");
    textView->setTranslatesAutoresizingMaskIntoConstraints(false);
    const auto& content = contentView();
    content->addSubview(textView);
    // The starting height, replaced later through onTextViewHeightChanged. With the margins of 14
    // above and 8 below, an editor of 40 makes a row of 62 points.
    textViewHeightConstraint = textView->heightAnchor().constraintEqualToConstant(40);
    // The editor's height sizes the row; the bottom gives way while the row is still unsized.
    auto bottom = textView->bottomAnchor().constraintEqualTo(content->bottomAnchor(), -8);
    bottom->setPriority(999);
    ui::LayoutConstraint::activate({
        textView->topAnchor().constraintEqualTo(content->topAnchor(), 14),
        bottom,
        textView->leadingAnchor().constraintEqualTo(content->leadingAnchor(), 16),
        textView->trailingAnchor().constraintEqualTo(content->trailingAnchor(), -16),
        textViewHeightConstraint,
    });
    textView->setPlaceholderText(localized("Enter signature text..."));
    textView->setTextContainerInset({12, 0, 0, 0});
    textView->setBorderColor(ui::Color::clear());
    textView->setScrollEnabled(true);
    UITextView::styleWith(*textView, 36);
    auto& counter = *textView->counter();
    // The system's secondary grouped background: white, near black in dark mode.
    static const ui::ColorRef groupedBackground =
        ui::Color::make({1, 1, 1, 1}, ui::RGBA{28 / 255.0, 28 / 255.0, 30 / 255.0, 1}, "secondarySystemGroupedBackground");
    counter.setBgColor(groupedBackground);
    counter.setBorderColor(UIColor::qvrnGray());
    // The counter is given the limit here, while textViewShouldChangeText reads the field itself.
    // Change maxCharAllowed before this call so that the displayed limit and the refusal agree.
    counter.setMaxAllowedCharCount(maxCharAllowed);
    counter.setMinCharCountForAppearance(minCharToShow);
    counter.setVerticalOffset(-6);
    // Needs the cell to be owned by a shared_ptr already, so this cannot move into the
    // constructor.
    textView->setDelegate(std::static_pointer_cast<SettingsSignatureTextCell>(shared_from_this()));
}

// Runs textChanged itself, so text set from code also updates the counter, the stored text and the
// height. Both callbacks can therefore fire during this call and have to be assigned before it.
void SettingsSignatureTextCell::setCachedText(const std::optional<std::string>& text) {
    textView->setText(text.value_or(""));
    textChanged();
}

// Judges the text as it would be after the edit, not the length of the insertion. With 200
// characters of which 5 are selected, pasting 5 leaves 200 and is accepted; pasting 6 would give
// 201 and is refused as a whole, not cut short.
bool SettingsSignatureTextCell::textViewShouldChangeText(ui::TextView& view, ui::TextRange range, std::string_view replacement) {
    const std::string current = view.text();
    const auto result = ui::replacingCharactersInRange(current, range, replacement);
    if (characterCount(result) > maxCharAllowed) {
        // Refused: the counter shows that the limit was reached.
        UIView::shake(*textView->counter());
        return false;
    }
    return true;
}

void SettingsSignatureTextCell::textViewDidChange(ui::TextView&) { textChanged(); }

void SettingsSignatureTextCell::textChanged() {
    textView->counter()->setCurrentCharCount(characterCount(textView->text()));
    if (onTextChange) onTextChange(*textView);
    const double width = textView->frame().width;
    // Measures at the present width with practically unlimited height, which gives the height the
    // whole text needs.
    const double fitted = textView->sizeThatFits({width, 1e9}).height;
    // Reports a height only above the starting 40 and more than one point away from the current
    // one, so that rounding does not trigger a table update at each keystroke. From a frame of 40,
    // a fitted height of 58 is reported and 40.6 is not.
    if (fitted > 40 && std::abs(fitted - textView->frame().height) > 1 && onTextViewHeightChanged) {
        onTextViewHeightChanged(textViewHeightConstraint, *textView, fitted);
    }
}

// ---- The texting screen ---------------------------------------------------------------------------

SettingsTextingViewController::SettingsTextingViewController(VormelianState& state, platform::UserDefaults& standardDefaults, Links links)
    : state_(state), standard_(standardDefaults), links_(std::move(links)) {
    setTitle(localized("Texting"));
}

// Reads the defaults on first use and answers from memory afterwards. A missing key and a stored
// empty string both give an empty text here; code that needs to tell them apart has to ask the
// defaults.
const std::string& SettingsTextingViewController::cachedSignText() {
    if (!cachedSignText_) cachedSignText_ = standard_.stringForKey(kCachedSignatureKey).value_or("");
    return *cachedSignText_;
}

void SettingsTextingViewController::setCachedSignText(const std::optional<std::string>& text) {
    // Comparing the text alone is not enough, because a missing key also reads as empty. With an
    // empty string stored and no value passed in, the texts match but the presence differs, so the
    // key is still removed.
    if (text.value_or("") == cachedSignText() && text.has_value() == standard_.stringForKey(kCachedSignatureKey).has_value()) return;
    cachedSignText_ = text.value_or("");
    if (text) {
        standard_.setObject(platform::Value(*text), kCachedSignatureKey);
    } else {
        standard_.removeObjectForKey(kCachedSignatureKey);
    }
    standard_.synchronize();
}

void SettingsTextingViewController::viewDidLoad() {
    DetailViewController::viewDidLoad();
    view()->setBackgroundColor(UIColor::qvrnSecondaryBackground());
    ensureFoundationResources();
    installSettingsNibs(ui::Bundle::main());
    autocorrectTitle_ = localized("Autocorrect");
    pictureEditTitle_ = localized("Picture Edit");
    cameraRollTitle_ = localized("Save to Camera Roll");
    // The order is a contract with onSwitch, which gets the row as its tag: 0 autocorrection, 1
    // picture editing, 2 camera roll.
    composingItems_ = {autocorrectTitle_, pictureEditTitle_, cameraRollTitle_};
    const auto access = links_.photoLibraryStatus ? links_.photoLibraryStatus() : PhotoAccess::notDetermined;
    // Denied access clears the flag, so the switch shows off but can still be tried. Restricted
    // access removes the row instead; it is the last one, so the tags of the others stay valid.
    // Without a status link neither applies.
    if (access == PhotoAccess::denied) state_.setFlag(VormelianState::Flag::mmsSaveToCameraRoll, false);
    if (access == PhotoAccess::restricted) composingItems_.pop_back();

    tableView_ = std::make_shared<ui::TableView>(ui::TableView::Style::Grouped);
    tableView_->setAccessibilityIdentifier("texting.table");
    tableView_->setBackgroundColor(UIColor::qvrnSecondaryBackground());
    tableView_->setRowHeight(ui::TableView::automaticDimension);
    tableView_->setSectionFooterHeight(ui::TableView::automaticDimension);
    // The section titles' line (text style 17) with 8 points above and below it.
    tableView_->setSectionHeaderHeight(8 + UILabel::heightForStyle(17) + 8);
    UITableView::registerNibsForCellIds(*tableView_, {{"SettingsSwitchTableViewCell", kSwitchCell}});
    tableView_->registerCell(SettingsSignatureTextCell::kReuseIdentifier, [] {
        auto cell = std::make_shared<SettingsSignatureTextCell>();
        cell->awakeFromNib();
        return cell;
    });
    FlushLeftLabelTableFooter::registerFor(tableView_.get());
    // The saved signature decides whether the section starts switched on; pending text alone does
    // not.
    useSignature_ = !state_.taglineSms().empty();
    // The table owns the recognizer and the recognizer owns this closure, so a strong pointer
    // would keep the table alive for good.
    std::weak_ptr<ui::View> table = tableView_;
    tableView_->addGestureRecognizer(std::make_shared<ui::TapGestureRecognizer>([table](ui::GestureRecognizer&) {
        if (auto view = table.lock()) view->endEditing();
    }));
    if (auto content = contentView()) {
        content->setBackgroundColor(UIColor::qvrnSecondaryBackground());
        content->addSubview(tableView_);
        UIView::pinToSuperview(*tableView_);
    }
    // Connected last, because the row counts and cells are answered from composingItems_ and
    // useSignature_, which are filled by now.
    auto self = std::static_pointer_cast<SettingsTextingViewController>(shared_from_this());
    tableView_->setDataSource(std::static_pointer_cast<ui::TableViewDataSource>(self));
    tableView_->setDelegate(std::static_pointer_cast<ui::TableViewDelegate>(self));
    std::weak_ptr<SettingsTextingViewController> weak = self;
    auto& center = ui::Application::shared().runtime().notificationCenter;
    keyboardObservers_.push_back(center.addObserver(ui::Application::keyboardDidShowNotification, nullptr, [weak](const platform::Notification& note) {
        // A loaded screen may be off the window, covered by another one; it must not react to a
        // keyboard raised there.
        auto screen = weak.lock();
        if (screen && screen->view()->window()) screen->keyboardDidShow(NSNotification::keyboardFrame(note));
    }));
    keyboardObservers_.push_back(center.addObserver(ui::Application::keyboardDidHideNotification, nullptr, [weak](const platform::Notification&) {
        auto screen = weak.lock();
        if (screen && screen->view()->window()) screen->keyboardDidHide();
    }));
}

// Works in window coordinates and counts 42 points below the editor as part of it. An editor
// ending at 700 with the keyboard starting at 508 overlaps by 700 + 42 - 508 = 234, which becomes
// the table's offset. The bottom inset takes the keyboard's height, giving the table room to stay
// scrolled that far.
void SettingsTextingViewController::keyboardDidShow(ui::Rect keyboardFrame) {
    auto editor = textView_.lock();
    // Another field may have raised the keyboard, or the editor row may be gone; textView_ is weak
    // and then yields null.
    if (!editor || !editor->isFirstResponder() || !tableView_) return;
    const ui::Rect inWindow = editor->convertRectTo(editor->bounds(), nullptr);
    const double overlap = inWindow.y + inWindow.height + 42 - keyboardFrame.y;
    if (overlap <= 0) return;
    auto table = tableView_;
    const double height = keyboardFrame.height;
    ui::View::animate(0.3, [table, overlap, height] {
        table->setContentOffset({0, overlap});
        auto insets = table->contentInset();
        insets.bottom = height;
        table->setContentInset(insets);
    });
}

void SettingsTextingViewController::keyboardDidHide() {
    // An offset of zero is taken to mean that nothing was lifted.
    if (!tableView_ || tableView_->contentOffset().y == 0) return;
    auto table = tableView_;
    ui::View::animate(0.3, [table] {
        table->setContentOffset({0, 0});
        table->setContentInset({});
    });
}

// Turns the pending text into the signature. With the switch off or the text empty, an empty
// signature is stored, but the pending text itself stays in the defaults, so switching on again
// brings it back.
void SettingsTextingViewController::viewDidDisappear(bool animated) {
    DetailViewController::viewDidDisappear(animated);
    const std::string& pending = cachedSignText();
    state_.setTaglineSms(useSignature_ && !pending.empty() ? pending : std::string());
}

std::size_t SettingsTextingViewController::numberOfRows(ui::TableView&, std::size_t section) {
    if (section == 0) return composingItems_.size();
    // The switch row is always there; the editor is row 1 and exists only while the switch is on.
    return useSignature_ ? 2 : 1;
}

std::shared_ptr<ui::TableViewCell> SettingsTextingViewController::cellForRow(ui::TableView& table, ui::IndexPath indexPath) {
    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    auto screen = [weak] { return std::static_pointer_cast<SettingsTextingViewController>(weak.lock()); };
    if (indexPath.section == 1 && indexPath.row == 1) {
        auto cell = std::dynamic_pointer_cast<SettingsSignatureTextCell>(table.dequeueReusableCell(SettingsSignatureTextCell::kReuseIdentifier, indexPath));
        // A plain cell stands in when the dequeued one is missing or of another type, so the table
        // still gets a cell.
        if (!cell) return std::make_shared<ui::TableViewCell>();
        cell->onTextChange = [screen](ChatTextView& view) {
            if (auto self = screen()) self->setCachedSignText(view.trimmedText());
        };
        cell->onTextViewHeightChanged = [screen](const ui::ConstraintRef& height, ChatTextView&, double fitted) {
            auto self = screen();
            if (!self) return;
            // The constraint changes inside a batch update so that the table lays out the row at
            // its new height along with it.
            self->tableView_->performBatchUpdates([&] { height->setConstant(fitted); });
        };
        // The presence of the key decides, not its content: a stored empty string shows a blank
        // editor instead of the old signature. With no key, the saved signature is shown and goes
        // back through onTextChange as pending text. That is why the callback is set first;
        // otherwise leaving without typing would find nothing pending and clear the signature.
        cell->setCachedText(standard_.stringForKey(kCachedSignatureKey) ? cachedSignText() : state_.taglineSms());
        textView_ = cell->textView;
        return cell;
    }
    auto cell = std::dynamic_pointer_cast<SettingsSwitchTableViewCell>(table.dequeueReusableCell(kSwitchCell, indexPath));
    if (!cell) return std::make_shared<ui::TableViewCell>();
    UILabel::styleWith(*cell->labelTitle, 14);
    if (indexPath.section == 1) {
        cell->labelTitle->setText(localized("Add Signature"));
        cell->switchRight->setOn(useSignature_, true);
        cell->switchRight->setAccessibilityIdentifier("texting.useSignature");
        cell->switchRight->addAction(ui::ControlEventValueChanged, [screen](ui::Control& control) {
            if (auto self = screen()) self->onAddSignatureSwitch(static_cast<ui::Switch&>(control).isOn());
        });
        return cell;
    }
    const std::string& title = composingItems_[indexPath.row];
    cell->labelTitle->setText(title);
    cell->switchRight->setTag(static_cast<int>(indexPath.row));
    cell->switchRight->setAccessibilityIdentifier("texting.switch." + std::to_string(indexPath.row));
    bool on = false;
    // This flag is stored the other way round: the switch is on while disableAutocorrect is false.
    // onSwitch inverts it again when writing.
    if (title == autocorrectTitle_) on = !state_.flag(VormelianState::Flag::disableAutocorrect);
    if (title == pictureEditTitle_) on = state_.flag(VormelianState::Flag::mmsPickerAllowEdit);
    if (title == cameraRollTitle_) on = state_.flag(VormelianState::Flag::mmsSaveToCameraRoll);
    cell->switchRight->setOn(on, true);
    cell->switchRight->addAction(ui::ControlEventValueChanged, [screen](ui::Control& control) {
        auto& toggle = static_cast<ui::Switch&>(control);
        if (auto self = screen()) self->onSwitch(toggle.tag(), toggle.isOn(), toggle);
    });
    return cell;
}

// The first two switches are stored at once. The camera roll switch is stored at once only when
// turned off; turning it on waits for the answer about photo access, and the flag keeps its old
// value until then.
void SettingsTextingViewController::onSwitch(int tag, bool on, ui::Switch& sender) {
    switch (tag) {
        case 0: state_.setFlag(VormelianState::Flag::disableAutocorrect, !on); return;
        case 1: state_.setFlag(VormelianState::Flag::mmsPickerAllowEdit, on); return;
        case 2: break;
        default: return;
    }
    if (!on) {
        state_.setFlag(VormelianState::Flag::mmsSaveToCameraRoll, false);
        return;
    }
    // The answer may arrive after the screen or the cell is gone, so both are held weakly. Without
    // the screen nothing is stored.
    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    std::weak_ptr<ui::View> toggle = sender.weak_from_this();
    auto answered = [weak, toggle](bool granted, bool wasUndetermined) {
        auto self = std::static_pointer_cast<SettingsTextingViewController>(weak.lock());
        if (!self) return;
        // The alert is for access refused earlier, when the user would otherwise see the switch
        // jump back with no reason given. Someone who has just answered the system's question
        // needs no second message.
        if (!granted && !wasUndetermined && self->links_.showPhotosPermissionAlert) self->links_.showPhotosPermissionAlert();
        if (!granted) {
            if (auto view = std::dynamic_pointer_cast<ui::Switch>(toggle.lock())) view->setOn(false, true);
        }
        // The flag follows the answer: true when granted, false in both kinds of refusal, in step
        // with the switch set back above.
        self->state_.setFlag(VormelianState::Flag::mmsSaveToCameraRoll, granted);
    };
    // Without a way to ask, access counts as not granted.
    if (links_.askForPhotoLibrary) {
        links_.askForPhotoLibrary(answered);
    } else {
        // Passing true for the second value keeps the alert away, so the switch goes back and the
        // flag is cleared quietly.
        answered(false, true);
    }
}

void SettingsTextingViewController::onAddSignatureSwitch(bool on) {
    // The editor row is about to go, so the keyboard handling must no longer follow it; cellForRow
    // sets the pointer again when the row returns.
    if (!on) textView_.reset();
    useSignature_ = on;
    // Comes after useSignature_ is set, because the row count and the footer text are both read
    // from it during the reload.
    tableView_->reloadSections({1}, ui::RowAnimation::Automatic);
}

std::optional<std::string> SettingsTextingViewController::titleForHeader(ui::TableView&, std::size_t section) {
    return localized(section == 0 ? "COMPOSING" : "MESSAGING");
}

void SettingsTextingViewController::willDisplayHeaderView(ui::TableView&, ui::View& view, std::size_t) {
    if (auto* header = dynamic_cast<ui::TableViewHeaderFooterView*>(&view)) UILabel::styleWith(*header->textLabel(), 17);
}

std::shared_ptr<ui::View> SettingsTextingViewController::viewForFooter(ui::TableView& table, std::size_t section) {
    if (section == 0) return nullptr;
    return UITableView::flushLeftFooterWithText(table, localized(useSignature_ ? "The signature text will be added to all outgoing messages."
                                                                                : "Add signature text that will be attached to all outgoing messages."));
}

std::optional<double> SettingsTextingViewController::heightForFooter(ui::TableView&, std::size_t section) {
    // The first section has no footer and takes no space. The second leaves its height open, since
    // its text has two versions; viewDidLoad set automatic footer heights for the table.
    if (section == 0) return 0.0;
    return std::nullopt;
}

// ---- The plain signature editor -------------------------------------------------------------------

SettingsSignatureViewController::SettingsSignatureViewController(VormelianState& state) : state_(state) { setTitle(localized("Signature")); }

void SettingsSignatureViewController::viewDidLoad() {
    DetailViewController::viewDidLoad();
    view()->setBackgroundColor(UIColor::qvrnSecondaryBackground());
    auto content = contentView();
    // Without a content view no editor is made; textView() then gives null and the two methods
    // below skip their work.
    if (!content) return;
    content->setBackgroundColor(UIColor::qvrnSecondaryBackground());
    auto view = std::make_shared<ui::TextView>();
    view->setAccessibilityIdentifier("signature.text");
    content->addSubview(view);
    UIView::pinToSuperview(*view);
    // Held weakly, as the content view owns the editor.
    textView_ = view;
}

// Loads the signature at each appearance, so a change made elsewhere in the meantime is shown and
// not overwritten by old text on leaving.
void SettingsSignatureViewController::viewWillAppear(bool animated) {
    DetailViewController::viewWillAppear(animated);
    auto view = textView();
    if (!view) return;
    view->setText(state_.taglineSms());
    view->setFont(UIFont::fontFor(14));
}

// Stores the text untrimmed, even when unchanged or empty. The pending text of the texting screen
// is a separate value and is not touched.
void SettingsSignatureViewController::viewWillDisappear(bool animated) {
    DetailViewController::viewWillDisappear(animated);
    if (auto view = textView()) state_.setTaglineSms(view->text());
}

}  // namespace qv
