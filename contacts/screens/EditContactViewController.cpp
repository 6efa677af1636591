/*
 * Shows a contact as an editable table and gathers the user's changes until Done turns them into
 * one change set for the contact. Phone rows, deleted endpoints and chosen tones are held by the
 * screen; the name fields and photo sit in the table's header view. A phone cell writes typed text
 * into a row object it shares with the screen. A picker's choice comes back through the delegate
 * method, which reads `selectMode_` to know what was asked. `phones_` and `displayedNumbers_` must
 * stay in step, as rows are matched to stored endpoints by index.
 */
#include "contacts/screens/EditContactViewController.h"

#include <algorithm>

#include "contacts/ContactModel.h"
#include "contacts/NMContact.h"
#include "contacts/screens/ContactsViewTableCell.h"
#include "foundation/CUtilPhoneNumberFormatter.h"
#include "foundation/PhoneNumberDetector.h"
#include "foundation/StringTable.h"
#include "foundation/cells/SharedCellRegistration.h"
#include "foundation/styles/QVRNFontStyle.h"
#include "foundation/styles/UIColorPalette.h"
#include "foundation/styles/UIImageIcons.h"
#include "foundation/views/KeyboardAvoidance.h"
#include "foundation/views/ModalPresentationQueue.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/Application.h"
#include "platform/ui/Constraint.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Window.h"

namespace qv {

namespace {

std::string localized(const char* key) { return StringTable::main().localizedString(key); }

// The gap above a section, in points; `heightForHeader` drops it for an empty "Add field" section.
constexpr double kHeaderHeight = 12;

// Places a shared row's pieces by constraints once (the shared cells leave that to their user):
// the content fills the row from `leadingInset` (the room an editable row's editing control takes);
// `leading` views follow one another from the left, `trailing` sits at the right.
void placeRow(ui::TableViewCell& cell, const std::vector<std::shared_ptr<ui::View>>& leading, const std::shared_ptr<ui::View>& trailing,
              double leadingInset = 0) {
    const auto& content = cell.contentView();
    // The flag doubles as the "already placed" mark: it is cleared just below, so a reused cell
    // returns here and does not collect a second set of constraints.
    if (!content->translatesAutoresizingMaskIntoConstraints()) return;
    content->setTranslatesAutoresizingMaskIntoConstraints(false);
    ui::LayoutConstraint::activate({content->leadingAnchor().constraintEqualTo(cell.leadingAnchor(), leadingInset),
                                    content->trailingAnchor().constraintEqualTo(cell.trailingAnchor()),
                                    content->topAnchor().constraintEqualTo(cell.topAnchor()),
                                    content->bottomAnchor().constraintEqualTo(cell.bottomAnchor())});
    std::shared_ptr<ui::View> previous;
    for (const auto& view : leading) {
        // A piece that the cell does not have is skipped, and the next one is tied to the last
        // piece that was placed.
        if (!view) continue;
        view->setTranslatesAutoresizingMaskIntoConstraints(false);
        // Images get a fixed 30 by 30 points; labels and buttons take their width from the
        // constraints on both sides.
        if (std::dynamic_pointer_cast<ui::ImageView>(view)) {
            ui::LayoutConstraint::activate({view->widthAnchor().constraintEqualToConstant(30), view->heightAnchor().constraintEqualToConstant(30)});
        }
        ui::LayoutConstraint::activate({previous ? view->leadingAnchor().constraintEqualTo(previous->trailingAnchor(), 12)
                                                 : view->leadingAnchor().constraintEqualTo(content->leadingAnchor(), 16),
                                        view->centerYAnchor().constraintEqualTo(content->centerYAnchor())});
        previous = view;
    }
    // The last leading piece takes the room up to the trailing one (140 points at the right).
    const double room = trailing ? 140 : 16;
    // With a trailing view the last leading piece ends 140 points before the content's right edge.
    // The trailing view then runs from 132 to 16 points before that edge, so it is 116 points wide
    // with a gap of 8. Without one, the leading piece itself runs up to the 16 point margin.
    if (previous) previous->trailingAnchor().constraintEqualTo(content->trailingAnchor(), -room)->setActive(true);
    if (trailing) {
        trailing->setTranslatesAutoresizingMaskIntoConstraints(false);
        ui::LayoutConstraint::activate({trailing->trailingAnchor().constraintEqualTo(content->trailingAnchor(), -16),
                                        trailing->leadingAnchor().constraintEqualTo(content->trailingAnchor(), -room + 8),
                                        trailing->centerYAnchor().constraintEqualTo(content->centerYAnchor())});
    }
}

}  // namespace

EditablePhoneNumberCell::EditablePhoneNumberCell() : TableViewCell(ui::CellStyle::Default, kIdentifier) {}

// Builds and wires the row once. It is separate from the constructor because the handlers need
// `shared_from_this`, which works only when a shared pointer already owns the cell. `cellForRow`
// calls it for each dequeued phone cell, and the flag keeps a reused one from getting its actions
// twice.
void EditablePhoneNumberCell::connect() {
    if (connected_) return;
    connected_ = true;
    // The row sizes the content view: it starts after the editing control and ends before a
    // shown "Delete", so the number gives way to it.
    const auto& content = contentView();
    labelButton->setTintColor(UIColor::qvrnBlue());
    labelButton->setAccessibilityIdentifier("phoneLabel");
    UITextField::styleWith(*phoneField, 14);
    phoneField->setKeyboardType(ui::KeyboardType::PhonePad);
    for (const std::shared_ptr<ui::View>& part : {std::static_pointer_cast<ui::View>(labelButton), std::static_pointer_cast<ui::View>(phoneField)}) {
        part->setTranslatesAutoresizingMaskIntoConstraints(false);
        content->addSubview(part);
    }
    // Across the row: the label button spans 4 to 84 points, the number field starts at 92 and
    // stretches to 16 points before the content's right edge.
    ui::LayoutConstraint::activate({
        labelButton->leadingAnchor().constraintEqualTo(content->leadingAnchor(), 4),
        labelButton->centerYAnchor().constraintEqualTo(content->centerYAnchor()),
        labelButton->widthAnchor().constraintEqualToConstant(80),
        phoneField->leadingAnchor().constraintEqualTo(labelButton->trailingAnchor(), 8),
        phoneField->trailingAnchor().constraintEqualTo(content->trailingAnchor(), -16),
        phoneField->centerYAnchor().constraintEqualTo(content->centerYAnchor()),
        phoneField->heightAnchor().constraintEqualToConstant(32),
    });
    // The cell owns the controls and the controls own these actions, so a strong pointer to the
    // cell would keep it alive for good.
    std::weak_ptr<EditablePhoneNumberCell> weak = std::static_pointer_cast<EditablePhoneNumberCell>(shared_from_this());
    labelButton->addAction(ui::ControlEventTouchUpInside, [weak](ui::Control& control) {
        auto self = weak.lock();
        if (self && self->buttonHandler) self->buttonHandler(static_cast<ui::Button&>(control));
    });
    phoneField->addAction(ui::ControlEventEditingChanged, [weak](ui::Control&) {
        if (auto self = weak.lock()) self->textFieldEditingChanged();
    });
    phoneField->addAction(ui::ControlEventEditingDidEnd, [weak](ui::Control&) {
        if (auto self = weak.lock()) self->textFieldEditingDidEnd();
    });
}

// Takes the row object itself, not a copy, so what is typed here is at once visible in the
// screen's `phones_`. A reused cell is switched to another row this way. Passing null detaches the
// cell and leaves the controls showing their last content.
void EditablePhoneNumberCell::setPhoneInfo(std::shared_ptr<PhoneRowInfo> info) {
    phoneInfo_ = std::move(info);
    if (!phoneInfo_) return;
    labelButton->setTitle(phoneInfo_->label, ui::ControlStateNormal);
    phoneField->setText(phoneInfo_->phone.value_or(""));
    phoneField->setAccessibilityIdentifier("phone." + phoneInfo_->phone.value_or(""));
}

void EditablePhoneNumberCell::textFieldEditingChanged() {
    // While the text holds no number the row has no phone, even if it had one a keystroke ago. The
    // text itself is left alone so that typing is not disturbed.
    if (phoneInfo_) {
        phoneInfo_->phone = CUtilPhoneNumberFormatter::sharedFormatter().phoneNumberDetector().firstMatch(phoneField->text());
    }
    // Runs after the row was updated, because the screen's handler judges the Done button from the
    // rows' current numbers.
    if (phoneChangeHandler) phoneChangeHandler();
}

// Tidies the field when it loses focus. The row keeps the number as it was found and the field
// shows the formatted form, so the two strings may differ. `onDoneButtonClicked` relies on this
// step by ending editing before it reads the rows.
void EditablePhoneNumberCell::textFieldEditingDidEnd() {
    if (!phoneInfo_) return;
    auto& formatter = CUtilPhoneNumberFormatter::sharedFormatter();
    auto found = formatter.phoneNumberDetector().firstMatch(phoneField->text());
    if (found) {
        phoneField->setText(formatter.formatNumber(*found, true));
        phoneInfo_->phone = *found;
    } else {
        phoneField->setText("");
        phoneInfo_->phone.reset();
    }
}

EditContactViewController::EditContactViewController(Parts parts, std::shared_ptr<NMContact> baseContact,
                                                     std::optional<std::string> phoneStringToAdd)
    : parts_(std::move(parts)), baseContact_(std::move(baseContact)), phoneStringToAdd_(std::move(phoneStringToAdd)) {}

// For callbacks kept by objects that this screen owns, or that may outlive it: they lock the
// pointer when they run and do nothing once the screen is gone. It must not be used in the
// constructor, where no shared pointer owns the screen yet.
std::weak_ptr<EditContactViewController> EditContactViewController::weakSelf() {
    return std::static_pointer_cast<EditContactViewController>(shared_from_this());
}

void EditContactViewController::loadView() {
    auto root = std::make_shared<ui::View>();
    root->setBackgroundColor(ui::Color::white());
    root->addSubview(phoneTable_);
    // Rows and the name fields scrolled up for the keyboard go under the bar, not past it.
    phoneTable_->setClipsToBounds(true);
    phoneTable_->setTranslatesAutoresizingMaskIntoConstraints(false);
    tableTop_ = phoneTable_->topAnchor().constraintEqualTo(root->safeAreaAnchor(ui::LayoutAttribute::Top));
    ui::LayoutConstraint::activate({phoneTable_->leadingAnchor().constraintEqualTo(root->leadingAnchor()),
                                    phoneTable_->trailingAnchor().constraintEqualTo(root->trailingAnchor()),
                                    phoneTable_->bottomAnchor().constraintEqualTo(root->bottomAnchor()), tableTop_});
    setView(root);
}

// Prepares the table first and fills the lists afterwards. The data source is set while `phones_`
// is still empty, so the reload inside `updateZRFieldsView` has to come after the lists are
// filled.
void EditContactViewController::viewDidLoad() {
    ensureContactsScreensResources();
    auto weak = weakSelf();
    // The tones are edited as copies. No value means that the contact has no tone of its own and
    // follows the app-wide one.
    if (baseContact_) {
        selectedRingToneName_ = baseContact_->ringTone();
        selectedTextToneName_ = baseContact_->textTone();
    }
    // Keyboard notifications are sent to the whole app, so the handlers act only while this
    // screen's view is in a window. The tokens are kept in `observers_` with the screen.
    auto& center = ui::Application::shared().runtime().notificationCenter;
    observers_.push_back(center.addObserver(ui::Application::keyboardDidShowNotification, nullptr, [weak](const platform::Notification& note) {
        auto self = weak.lock();
        if (self && self->view()->window()) self->processKeyboardShowWith(NSNotification::keyboardFrame(note));
    }));
    observers_.push_back(center.addObserver(ui::Application::keyboardDidHideNotification, nullptr, [weak](const platform::Notification&) {
        auto self = weak.lock();
        if (self && self->view()->window()) self->processKeyboardHide();
    }));
    phoneTable_->setAccessibilityIdentifier("editContact");
    UITableView::registerButtonLabelCell(*phoneTable_);
    UITableView::registerNibsForCellIds(*phoneTable_, {{"ButtonLabelDisclosureCell", "ButtonLabelDisclosureCell"}});
    phoneTable_->registerCell(EditablePhoneNumberCell::kIdentifier, [] { return std::make_shared<EditablePhoneNumberCell>(); });
    tcFieldsView_ = EditableContactFieldsView::make(parts_.helper);
    tcFieldsView_->setNmContact(baseContact_);
    tcFieldsView_->makeAttachmentPicker = parts_.makeAttachmentPicker;
    tcFieldsView_->contentChangeHandler = [weak] {
        if (auto self = weak.lock()) self->setIsContentChanged(true);
    };
    phoneTable_->setTableHeaderView(tcFieldsView_);
    phoneTable_->setTableFooterView(std::make_shared<ui::View>());
    phoneTable_->setRowHeight(48);
    phoneTable_->setDataSource(std::static_pointer_cast<EditContactViewController>(shared_from_this()));
    phoneTable_->setDelegate(std::static_pointer_cast<EditContactViewController>(shared_from_this()));

    const bool systemContacts = parts_.helper->isAuthorized();
    // A contact of unknown type counts as one to be added although an object exists. For example,
    // with such a contact and no access to the system contacts the title is "Add Private Contact";
    // a contact of another type would give "Edit Private Contact".
    const bool editing = baseContact_ && baseContact_->type() != ZRContactType::ZRContactTypeUnknown;
    setTitle(localized(editing ? (systemContacts ? "Edit Contact" : "Edit Private Contact")
                               : (systemContacts ? "Add Contact" : "Add Private Contact")));
    doneButton_ = std::make_shared<ui::BarButtonItem>(ui::BarButtonItem::SystemItem::Done, [weak](ui::BarButtonItem&) {
        if (auto self = weak.lock()) self->onDoneButtonClicked();
    });
    navigationItem().setRightBarButtonItem(doneButton_);
    navigationItem().setLeftBarButtonItem(std::make_shared<ui::BarButtonItem>(ui::BarButtonItem::SystemItem::Cancel, [weak](ui::BarButtonItem&) {
        if (auto self = weak.lock()) self->onCancelButtonClicked();
    }));

    // Stored endpoints come first and in the same order in both lists; new numbers are appended to
    // `phones_` alone. With two stored endpoints and a number to add, rows 0 and 1 belong to
    // `displayedNumbers_` and row 2 has no endpoint behind it.
    if (baseContact_) displayedNumbers_ = baseContact_->nmEndpoints();
    for (const auto& endpoint : displayedNumbers_) phones_.push_back(std::make_shared<PhoneRowInfo>(PhoneRowInfo::initFrom(*endpoint)));
    if (phoneStringToAdd_) {
        phones_.push_back(std::make_shared<PhoneRowInfo>(PhoneRowInfo::initWithPhone(
            *phoneStringToAdd_, NMEndpointLabelType::NMEndpointLabelTypeMobile, std::nullopt, StringTable::main())));
    }
    updateZRFieldsView();
    // The form starts out as unchanged. This also sets the Done button for the first time from the
    // filled rows and fields.
    setIsContentChanged(false);
    // The table stays in editing mode for the whole life of the screen; this is what makes the
    // rows show the delete and insert controls chosen by `editingStyleForRow`.
    phoneTable_->setEditing(true, false);
}

// Also runs when a picker is pushed over this screen, so an open number field is tidied before the
// picker covers it, and a tone that is playing is stopped.
void EditContactViewController::viewWillDisappear(bool) {
    view()->endEditing();
    if (parts_.preview) parts_.preview(std::nullopt);
}

void EditContactViewController::viewDidLayoutSubviews() {
    ui::ViewController::viewDidLayoutSubviews();
    const double width = phoneTable_->bounds().width;
    // Nothing is done before the fields view exists or before the table has a width. The
    // comparison ends the work once the widths agree, so a layout pass set off by the new frame
    // does not repeat it. The height stays as `updateZRFieldsView` chose it.
    if (!tcFieldsView_ || width <= 0 || tcFieldsView_->frame().width == width) return;
    ui::Rect frame = tcFieldsView_->frame();
    frame.width = width;
    tcFieldsView_->setFrame(frame);
    tcFieldsView_->layoutIfNeeded();
}

// Decides whether section 3 has its "Delete Contact" row. A new contact, or one of a type other
// than user, has none.
bool EditContactViewController::isDeletable() const {
    return baseContact_ && baseContact_->type() == ZRContactType::ZRContactTypeUser;
}

// The Done button is judged again even when the flag keeps its value, since a further keystroke
// can change whether the rows are fit to save.
void EditContactViewController::setIsContentChanged(bool changed) {
    isContentChanged_ = changed;
    updateDoneButton();
}

void EditContactViewController::updateDoneButton() {
    // The check takes plain values, so the shared rows are copied. The fields view and the button
    // are tested for null because a change can be reported before `viewDidLoad` has made them.
    std::vector<PhoneRowInfo> rows;
    for (const auto& p : phones_) rows.push_back(*p);
    auto fields = tcFieldsView_ ? tcFieldsView_->fields() : nullptr;
    if (doneButton_) doneButton_->setEnabled(ContactChangeSet::doneEnabled(isContentChanged_, fields.get(), rows));
}

// Sizes the name editor for the fields in use and hands it to the table again, so that the table
// takes up the new height. The rows are reloaded too, as using up the last available field empties
// section 1.
void EditContactViewController::updateZRFieldsView() {
    tcFieldsView_->reload();
    // 50 points for a field in use, but at least 154: three fields would need 150 and get 154,
    // four get 200.
    const double height = std::max(154.0, 50.0 * static_cast<double>(tcFieldsView_->inUseCount()));
    tcFieldsView_->setFrame({0, 0, phoneTable_->bounds().width, height});
    phoneTable_->setTableHeaderView(tcFieldsView_);
    phoneTable_->reloadData();
}

// Section 0 has one row more than there are phones, its last being "Add phone". Section 1 offers
// "Add field" while unused fields remain, section 2 holds the two tones and section 3 the
// deletion. The other table methods rely on this layout.
std::size_t EditContactViewController::numberOfRows(ui::TableView&, std::size_t section) {
    switch (section) {
        case 0: return phones_.size() + 1;
        case 1: return tcFieldsView_->availableFields().empty() ? 0 : 1;
        case 2: return 2;
        case 3: return isDeletable() ? 1 : 0;
        default: return 0;
    }
}

// Gives the name to show for a tone: the contact's own choice, else the app-wide one. An empty
// result means that neither is set.
std::string EditContactViewController::toneName(const std::optional<std::string>& selected, bool ring) const {
    const auto& appWide = ring ? parts_.appRingTone : parts_.appTextTone;
    const std::string file = selected ? *selected : (appWide ? appWide() : "");
    // As the settings name a stored tone file: the first tone whose file begins with it, the
    // message tones before the ring tones.
    if (!file.empty()) {
        for (const auto* tones : {&parts_.textSounds, &parts_.callSounds}) {
            for (const auto& tone : *tones) {
                // A stored "chime" matches a tone whose file is "chime.wav", but a stored
                // "chime.wav" does not match a file "chime".
                if (tone.file.compare(0, file.size(), file) == 0) return tone.name;
            }
        }
    }
    // A file that no list knows is shown by its own name instead of a blank.
    return file;
}

std::shared_ptr<ui::TableViewCell> EditContactViewController::cellForRow(ui::TableView& table, ui::IndexPath indexPath) {
    auto weak = weakSelf();
    if (indexPath.section == 0 && indexPath.row < phones_.size()) {
        auto cell = std::dynamic_pointer_cast<EditablePhoneNumberCell>(table.dequeueReusableCell(EditablePhoneNumberCell::kIdentifier, indexPath));
        if (!cell) return std::make_shared<ui::TableViewCell>();
        cell->connect();
        // The handler keeps the row object and not its index, because deleting a row above would
        // shift the index and the label would go to the wrong phone.
        auto info = phones_[indexPath.row];
        cell->setPhoneInfo(info);
        cell->buttonHandler = [weak, info](ui::Button&) {
            if (auto self = weak.lock()) self->selectPhoneLabelTypeForPhoneInfo(info);
        };
        cell->phoneChangeHandler = [weak] {
            if (auto self = weak.lock()) self->setIsContentChanged(true);
        };
        return cell;
    }
    // Phone rows have returned above, so section 0 here means its last row, "Add phone".
    if (indexPath.section == 0 || indexPath.section == 1) {
        auto cell = UITableView::dequeueButtonLabelCellFor(table, indexPath);
        if (!cell) return std::make_shared<ui::TableViewCell>();
        const bool addPhone = indexPath.section == 0;
        // The row's green plus lies at its leading edge, the title after it.
        placeRow(*cell, {cell->button.lock()}, nullptr, ui::TableViewCell::kEditingControlWidth);
        cell->styleDefaultWithTitle(localized(addPhone ? "Add phone" : "Add field"));
        cell->setAccessibilityIdentifier(addPhone ? "addPhone" : "addField");
        // A tap on the button, on the row or on the green plus arrives by different ways: here, in
        // `didSelectRow` and in `commitEditingStyle`. They end in the same two methods.
        cell->setHandler([weak, addPhone](ui::Button&) {
            auto self = weak.lock();
            if (!self) return;
            if (addPhone) {
                self->addPhoneInfo();
            } else {
                self->onAddField();
            }
        });
        return cell;
    }
    // What is left are the tone rows and the delete row, which share one cell class. A reused cell
    // may come from either kind, so the texts, the icon and the identifier are set again on each
    // pass.
    auto cell = UITableView::dequeueButtonLabelDisclosureCellFor(table, indexPath);
    if (!cell) return std::make_shared<ui::TableViewCell>();
    placeRow(*cell, {cell->imgView.lock(), cell->leftLabel.lock()}, cell->rightLabel.lock());
    if (indexPath.section == 2) {
        const bool ring = indexPath.row == 0;
        cell->styleWith(localized(ring ? "Ring Tone" : "Message Tone"), toneName(ring ? selectedRingToneName_ : selectedTextToneName_, ring),
                        ring ? "change_ringtone" : "change_texttone");
        cell->setAccessibilityIdentifier(ring ? "ringTone" : "messageTone");
    } else {
        cell->styleDestructiveWith(localized("Delete Contact"), "ic_trash_32x32");
        cell->setAccessibilityIdentifier("deleteContact");
    }
    return cell;
}

// Tone and delete rows take no editing control, which is why `placeRow` gives them no leading
// inset.
bool EditContactViewController::canEditRow(ui::TableView&, ui::IndexPath indexPath) { return indexPath.section <= 1; }

ui::EditingStyle EditContactViewController::editingStyleForRow(ui::TableView&, ui::IndexPath indexPath) {
    if (indexPath.section == 0) return indexPath.row < phones_.size() ? ui::EditingStyle::Delete : ui::EditingStyle::Insert;
    if (indexPath.section == 1) return ui::EditingStyle::Insert;
    return ui::EditingStyle::None;
}

// Handles the tap on a row's plus or the confirmed "Delete". The index is checked against
// `phones_`, so the "Add phone" row can't be deleted.
void EditContactViewController::commitEditingStyle(ui::TableView& table, ui::EditingStyle style, ui::IndexPath indexPath) {
    if (style == ui::EditingStyle::Insert) {
        if (indexPath.section == 0) addPhoneInfo();
        if (indexPath.section == 1) onAddField();
        return;
    }
    if (style != ui::EditingStyle::Delete || indexPath.section != 0 || indexPath.row >= phones_.size()) return;
    // A stored number moves to the deleted list so that saving can remove it, and leaves
    // `displayedNumbers_` to keep the indexes in step. With two stored numbers and one new,
    // deleting row 0 leaves one stored and two rows; deleting row 2 instead touches `phones_`
    // alone.
    if (indexPath.row < displayedNumbers_.size()) {
        deletedNumbers_.push_back(displayedNumbers_[indexPath.row]);
        displayedNumbers_.erase(displayedNumbers_.begin() + static_cast<std::ptrdiff_t>(indexPath.row));
    }
    // The list shrinks before the table is told, so that `numberOfRows` already agrees with the
    // removed row.
    phones_.erase(phones_.begin() + static_cast<std::ptrdiff_t>(indexPath.row));
    table.deleteRows({indexPath}, ui::RowAnimation::Automatic);
    setIsContentChanged(true);
}

std::optional<double> EditContactViewController::heightForHeader(ui::TableView& table, std::size_t section) {
    // Without its row, section 1 would otherwise leave a double gap between the phones and the
    // tones.
    if (section == 1 && numberOfRows(table, 1) == 0) return 0;
    return kHeaderHeight;
}

std::shared_ptr<ui::View> EditContactViewController::viewForHeader(ui::TableView&, std::size_t) { return std::make_shared<ui::View>(); }

void EditContactViewController::didSelectRow(ui::TableView& table, ui::IndexPath indexPath) {
    table.deselectRow(indexPath, true);
    // Taps on the phone rows themselves do nothing here; they are edited through their button and
    // field.
    if (indexPath.section == 0 && indexPath.row == phones_.size()) addPhoneInfo();
    if (indexPath.section == 1) onAddField();
    if (indexPath.section == 2) {
        if (indexPath.row == 0) {
            selectRingTone();
        } else {
            selectTextTone();
        }
    }
    // The row's view goes along as the place where a popover can point.
    if (indexPath.section == 3) deleteContactFrom(table.cellForRow(indexPath));
}

// Appends the row before the table is told. With two phones the new one gets index 2 and "Add
// phone" moves to 3. An empty row does not count as a change; typing in it does, through the
// cell's `phoneChangeHandler`.
void EditContactViewController::addPhoneInfo() {
    phones_.push_back(std::make_shared<PhoneRowInfo>(PhoneRowInfo::defaultPhoneInfo(StringTable::main())));
    phoneTable_->insertRows({{0, phones_.size() - 1}}, ui::RowAnimation::Automatic);
}

// Opens a list for one of four questions: mode 0 asks for a name field, 1 for a phone label, 2 for
// a ring tone and 3 for a message tone. The mode is remembered because the answer comes later and
// carries just an index and a text. A `selected` of -1 is passed when no entry is to be marked.
void EditContactViewController::openPicker(int mode, std::vector<std::string> list, std::int64_t selected, const char* title,
                                           const char* icon) {
    selectMode_ = mode;
    picker_ = std::make_shared<SelectViewController>();
    picker_->list = std::move(list);
    picker_->setSelectedItem(selected);
    picker_->icon = UIImage::loadNamed(icon);
    picker_->setTitle(localized(title));
    picker_->setDelegate(std::static_pointer_cast<EditContactViewController>(shared_from_this()));
    // The field list is short: a half-height sheet where sheets are available.
    if (mode == 0 && parts_.isSheetPresentationAvailable && parts_.isSheetPresentationAvailable()) {
        picker_->presentAsHalfScreen(parts_.presentation);
        return;
    }
    // Without a navigation stack a picker that is not a sheet is not shown.
    if (auto stack = navigationController()) stack->pushViewController(picker_, true);
}

void EditContactViewController::onAddField() {
    openPicker(0, tcFieldsView_->availableFields(), -1, "Add field", "ic_new_field");
}

void EditContactViewController::processKeyboardShowWith(ui::Rect keyboardFrame) {
    // The focused phone row, else a focused name field (a contact with many name fields puts the
    // last ones under the keyboard of a short phone), moves up to 8 points above the keyboard.
    std::shared_ptr<ui::View> focused;
    for (std::size_t row = 0; row < phones_.size() && !focused; ++row) {
        // A row that is scrolled out of sight may have no cell; the cast then gives null and the
        // search goes on.
        auto cell = std::dynamic_pointer_cast<EditablePhoneNumberCell>(phoneTable_->cellForRow({0, row}));
        if (cell && cell->hasFocus()) focused = cell;
    }
    if (!focused) {
        auto window = view()->window();
        auto responder = window ? window->firstResponder() : nullptr;
        if (responder && tcFieldsView_ && responder->isDescendantOf(*tcFieldsView_)) focused = responder;
    }
    if (!focused) return;
    const ui::Rect inWindow = focused->convertRectTo(focused->bounds(), nullptr);
    // Both values are measured from the top of the window. A row ending at 500 with the keyboard
    // starting at 460 overlaps by 40, so the table scrolls 48 points further. Zero or less means
    // that the keyboard does not cover it.
    const double overlap = inWindow.y + inWindow.height - keyboardFrame.y;
    if (overlap > 0) {
        const ui::Point offset{0, phoneTable_->contentOffset().y + overlap + 8};
        auto table = phoneTable_;
        ui::View::animate(0.3, [table, offset] { table->setContentOffset(offset); });
    }
}

void EditContactViewController::processKeyboardHide() {
    // A table already at the top needs no animation.
    if (phoneTable_->contentOffset().y == 0) return;
    auto table = phoneTable_;
    ui::View::animate(0.3, [table] { table->setContentOffset({0, 0}); });
}

void EditContactViewController::selectPhoneLabelTypeForPhoneInfo(const std::shared_ptr<PhoneRowInfo>& info) {
    // Looks for the same object, not for an equal one, so two rows with the same number stay
    // apart. A row deleted in the meantime is not found and no picker opens.
    auto found = std::find(phones_.begin(), phones_.end(), info);
    if (found == phones_.end()) return;
    phoneInfoIndex_ = static_cast<std::size_t>(found - phones_.begin());
    auto labels = NMEndpoint::allSortedPhoneLabels(StringTable::main());
    // Custom labels go after the sorted standard ones, so the standard labels keep the positions
    // by which `typeForSortedAllPhoneIndex` later finds the type.
    if (auto custom = parts_.model->customLabels()) labels.insert(labels.end(), custom->begin(), custom->end());
    auto at = std::find(labels.begin(), labels.end(), info->label);
    // A label missing from the list marks the first entry, unlike the tone pickers, which mark
    // none.
    openPicker(1, labels, at == labels.end() ? 0 : at - labels.begin(), "Phone type", "ic_tag");
}

void EditContactViewController::selectRingTone() {
    std::vector<std::string> names;
    // The names keep the order of the tone list, since the answer uses the picked index to look up
    // the tone there.
    for (const auto& tone : parts_.callSounds) names.push_back(tone.name);
    auto at = std::find(names.begin(), names.end(), toneName(selectedRingToneName_, true));
    openPicker(2, names, at == names.end() ? -1 : at - names.begin(), "Ring Tone", "ic_melody_note");
}

void EditContactViewController::selectTextTone() {
    std::vector<std::string> names;
    for (const auto& tone : parts_.textSounds) names.push_back(tone.name);
    auto at = std::find(names.begin(), names.end(), toneName(selectedTextToneName_, false));
    openPicker(3, names, at == names.end() ? -1 : at - names.begin(), "Message Tone", "ic_melody_note");
}

// Applies a picker's answer according to the mode it was opened with. Field and label pickers
// close after one choice; a tone picker stays open so that several tones can be heard in turn.
void EditContactViewController::selectViewControllerDidSelectRowAtIndexPath(SelectViewController& picker, ui::IndexPath indexPath,
                                                                            const std::string& text) {
    auto stack = navigationController();
    const std::size_t r = indexPath.row;
    if (selectMode_ == 0) {
        // The index counts within the available fields as they were when the picker opened, so
        // they must not change while it is shown.
        tcFieldsView_->markAsUsedFor(r);
        if (picker.isHalfScreenPresented()) {
            // A sheet is dismissed, a pushed picker is popped. The pop happens only while the
            // picker is on top, so that another screen is not taken off in its place.
            picker.dismissAsHalfScreen();
        } else if (stack && stack->topViewController().get() == &picker) {
            stack->popViewController(true);
        }
        setIsContentChanged(true);
        updateZRFieldsView();
    } else if (selectMode_ == 1) {
        // Choosing the label the row already has changes nothing and just closes the picker.
        if (phoneInfoIndex_ < phones_.size() && text != phones_[phoneInfoIndex_]->label) {
            auto& row = *phones_[phoneInfoIndex_];
            row.type = NMEndpoint::typeForSortedAllPhoneIndex(r, StringTable::main());
            row.label = text;
            phoneTable_->reloadRows({{0, phoneInfoIndex_}}, ui::RowAnimation::Automatic);
            setIsContentChanged(row.phone && !row.phone->empty());
        }
        if (stack && stack->topViewController().get() == &picker) stack->popViewController(true);
    } else {
        const bool ring = selectMode_ == 2;
        const auto& tones = ring ? parts_.callSounds : parts_.textSounds;
        if (r >= tones.size()) return;
        std::optional<std::string> chosen = tones[r].file;
        // The preview comes before the choice is compared with the app-wide tone, because that
        // step may clear it and there would be no file to play.
        if (parts_.preview) parts_.preview(chosen);
        const auto appWide = ring ? (parts_.appRingTone ? parts_.appRingTone() : "") : (parts_.appTextTone ? parts_.appTextTone() : "");
        // Picking the app-wide tone is kept as "no own tone", so the row goes on showing whatever
        // the app-wide tone is.
        if (*chosen == appWide) chosen.reset();
        (ring ? selectedRingToneName_ : selectedTextToneName_) = chosen;
        phoneTable_->reloadRows({{2, ring ? 0u : 1u}}, ui::RowAnimation::Automatic);
        setIsContentChanged(true);
    }
}

void EditContactViewController::selectViewControllerWillDisappear(SelectViewController&) {
    // Leaving the picker silences the last preview.
    if (parts_.preview) parts_.preview(std::nullopt);
}

void EditContactViewController::onCancelButtonClicked() {
    // Number and tone edits live in this screen's members, so leaving drops them without anything
    // to undo.
    if (auto stack = navigationController()) stack->popViewController(true);
}

void EditContactViewController::onDoneButtonClicked() {
    // Ends typing first: the focused number field then cleans its text and its row before the rows
    // are copied below.
    view()->endEditing();
    // The screen stays open with its edits, so the user can press Done again later.
    if (!parts_.helper->isReady()) {
        if (auto queue = parts_.presentation.lock()) {
            queue->showAlertWithTitle(localized("Contacts unavailable"), localized("Contacts are not ready yet, please try again later"), {});
        }
        return;
    }
    ContactEditState state;
    // A snapshot of the form. Stored endpoints and rows keep their shared order here, with new
    // numbers at the end of `phones`.
    state.displayedNumbers = displayedNumbers_;
    for (const auto& p : phones_) state.phones.push_back(*p);
    state.deletedNumbers = deletedNumbers_;
    state.fields = tcFieldsView_->fields();
    state.avatar = tcFieldsView_->avatar();
    state.selectedRingToneName = selectedRingToneName_;
    state.selectedTextToneName = selectedTextToneName_;
    auto update = ContactChangeSet::build(state, CUtilPhoneNumberFormatter::sharedFormatter(),
                                          parts_.appRingTone ? parts_.appRingTone() : "", parts_.appTextTone ? parts_.appTextTone() : "");
    // A contact object for a new entry is made only at saving, so a cancelled form leaves none
    // behind. It is kept in `baseContact_`, where `afterSave` finds it. The event is sent only for
    // a new contact made without access to the system contacts.
    if (!baseContact_) {
        baseContact_ = NMContact::initWithFields(*parts_.model, nullptr);
        if (!parts_.helper->isAuthorized() && parts_.trackEvent) parts_.trackEvent("private_contact_creation");
    }
    auto contact = baseContact_;
    auto weak = weakSelf();
    // Runs after the save, perhaps much later through the overlay, so it holds the screen weakly
    // and does nothing if the screen is gone.
    auto afterSave = [weak] {
        auto self = weak.lock();
        if (!self) return;
        auto stack = self->navigationController();
        auto navigation = self->parts_.navigation.lock();
        // With fewer than two screens on the stack there is nothing to go back to, so the
        // navigation is asked to put the contact's details in this place. Otherwise the editor is
        // popped.
        if (!stack || stack->viewControllers().size() < 2) {
            if (!navigation) return;
            // The saved contact as the model holds it now (a save may replace the object).
            auto shown = self->baseContact_;
            if (auto id = shown ? shown->contactId() : std::nullopt) {
                if (auto live = self->parts_.model->contactWithContactId(id)) shown = live;
            }
            if (shown) {
                navigation->changeDetailToContactDetailsForContact(shown, true);
            } else {
                navigation->displayEmptyContactScreen();
            }
        } else {
            stack->popViewController(true);
        }
    };
    contact->updateFrom(update);
    // The contact has already been given the change set. With an overlay the closing step is
    // handed to it; without one the screen closes at once.
    if (parts_.hud) {
        parts_.hud->showWhileContactsUpdated(afterSave);
    } else {
        afterSave();
    }
}

// Asks before deleting. The sheet goes through the presentation queue, which has to be told when
// the sheet closes, so both of its actions call `released`.
void EditContactViewController::deleteContactFrom(const std::shared_ptr<ui::View>& cell) {
    auto sheet = std::make_shared<ui::AlertController>(localized("Are you sure you want to delete this contact?"), std::nullopt,
                                                       ui::AlertController::Style::ActionSheet);
    auto weak = weakSelf();
    // The sheet owns its actions and they hold `released`, so a strong pointer in there would keep
    // the sheet alive.
    std::weak_ptr<ui::ViewController> weakSheet = sheet;
    // A tapped sheet dismisses itself: the queue hears of it, so what waits behind it is shown.
    auto released = [weakSheet, presentation = parts_.presentation] {
        auto gone = weakSheet.lock();
        auto queue = presentation.lock();
        if (gone && queue) queue->notifyAboutDismissal(gone);
    };
    sheet->addAction({localized("Delete Contact"), ui::AlertController::Action::Style::Destructive, [weak, released] {
                          // Comes first, so that the queue is freed even when the checks below end
                          // the deletion.
                          released();
                          auto self = weak.lock();
                          if (!self || !self->baseContact_) return;
                          // If the helper reports failure, the editor stays open and nothing is
                          // popped.
                          if (!self->parts_.helper->deleteContact(self->baseContact_)) return;
                          auto done = [weak] {
                              auto me = weak.lock();
                              auto stack = me ? me->navigationController() : nullptr;
                              // Goes back to the root and not one step, so that screens in
                              // between, which may show the deleted contact, go too.
                              if (stack) stack->popToRootViewController(true);
                          };
                          if (self->parts_.hud) {
                              self->parts_.hud->showWhileContactsUpdated(done);
                          } else {
                              done();
                          }
                      }});
    sheet->addAction({localized("Cancel"), ui::AlertController::Action::Style::Cancel, released});
    // Where the sheet is shown as a popover it needs a view to point at; otherwise there is no
    // popover controller and this is skipped.
    if (auto* popover = sheet->popoverPresentationController(); popover && cell) {
        popover->sourceView = cell;
        popover->sourceRect = cell->bounds();
    }
    if (auto queue = parts_.presentation.lock()) queue->showAgnosticModalViewController(sheet, 1);
}

}  // namespace qv
