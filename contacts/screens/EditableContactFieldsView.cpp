/*
 * Builds the photo and name part of a contact editor and keeps the values being edited. make()
 * creates the view, and setNmContact() then fills it through setFields() and setAvatar(). The
 * flags in fieldsInUse_ decide which fields have a row, and the table turns row numbers back into
 * fields through shownFields(). Each cell reports its edits with its field index, and the closure
 * set in cellForRow() writes them into fields_ and then runs contentChangeHandler. The photo
 * follows a separate path, from the picker through squarePhoto() to setAvatar().
 */
#include "contacts/screens/EditableContactFieldsView.h"

#include "contacts/ContactsHelper.h"
#include "contacts/NMContact.h"
#include "contacts/screens/ContactsViewTableCell.h"
#include "foundation/StringTable.h"
#include "foundation/TextExtensions.h"
#include "foundation/styles/QVRNFontStyle.h"
#include "foundation/styles/UIColorPalette.h"
#include "foundation/styles/UIImageIcons.h"
#include "foundation/views/GraphicsImageRenderer.h"
#include "platform/ui/Application.h"
#include "platform/ui/Constraint.h"

namespace qv {

namespace {

std::string localized(const char* key) { return StringTable::main().localizedString(key); }

// The switch has no default label, so a compiler that checks enum switches can point out an
// enumerator that was added but not handled. A value outside the enumerators falls through to
// "givenName".
const char* contentTypeFor(ZRContactFieldIndex index) {
    switch (index) {
        case ZRContactFieldIndex::ZRContactFieldPrefix: return "namePrefix";
        case ZRContactFieldIndex::ZRContactFieldFirstName: return "name";
        case ZRContactFieldIndex::ZRContactFieldMiddleName: return "middleName";
        case ZRContactFieldIndex::ZRContactFieldLastName: return "familyName";
        case ZRContactFieldIndex::ZRContactFieldSuffix: return "nameSuffix";
        case ZRContactFieldIndex::ZRContactFieldNickname: return "nickname";
        case ZRContactFieldIndex::ZRContactFieldCompany: return "organizationName";
    }
    return "givenName";
}

// Spaces and tabs only (line breaks count as content here).
bool blankOfSpacesAndTabs(const std::string& text) { return text.find_first_not_of(" \t") == std::string::npos; }

}  // namespace

// Only creates the text field and puts it in the content view. Layout and actions wait for
// connectTextField(), because shared_from_this() cannot be used until a shared_ptr owns the cell.
SingleFieldCell::SingleFieldCell(std::string reuseIdentifier) : TableViewCell(ui::CellStyle::Default, std::move(reuseIdentifier)) {
    textField = std::make_shared<ui::TextField>();
    textField->setTranslatesAutoresizingMaskIntoConstraints(false);
    const auto& content = contentView();
    content->setTranslatesAutoresizingMaskIntoConstraints(false);
    content->addSubview(textField);
}

// cellForRow() calls this each time it hands out a cell, and cells are reused. Without the
// connected_ guard a reused cell would gather a second set of constraints and actions, and one
// keystroke would be reported twice.
void SingleFieldCell::connectTextField() {
    if (connected_) return;
    connected_ = true;
    // The content view has its autoresizing constraints turned off, so it must be pinned to the
    // cell by hand. In the table's 44-point rows the 32-point text field, centred, leaves 6 points
    // above and below.
    ui::LayoutConstraint::activate({contentView()->leadingAnchor().constraintEqualTo(leadingAnchor()),
                                    contentView()->trailingAnchor().constraintEqualTo(trailingAnchor()),
                                    contentView()->topAnchor().constraintEqualTo(topAnchor()),
                                    contentView()->bottomAnchor().constraintEqualTo(bottomAnchor()),
                                    textField->leadingAnchor().constraintEqualTo(contentView()->leadingAnchor(), 8),
                                    textField->trailingAnchor().constraintEqualTo(contentView()->trailingAnchor(), -8),
                                    textField->centerYAnchor().constraintEqualTo(contentView()->centerYAnchor()),
                                    textField->heightAnchor().constraintEqualToConstant(32)});
    // The cell owns the text field and the field holds these actions, so capturing a strong
    // pointer would make a cycle and the cell would never be freed.
    std::weak_ptr<SingleFieldCell> weak = std::static_pointer_cast<SingleFieldCell>(shared_from_this());
    textField->addAction(ui::ControlEventEditingChanged, [weak](ui::Control&) {
        if (auto c = weak.lock()) c->textFieldEditingChanged();
    });
    textField->addAction(ui::ControlEventEditingDidEnd, [weak](ui::Control&) {
        if (auto c = weak.lock()) c->textFieldEditingDidEnd();
    });
}

// The index goes along with every later edit report. The content type is kept in contentType_ and
// read through textContentType(); passing nullopt clears the index but leaves the previous type in
// place.
void SingleFieldCell::setFieldIndex(std::optional<ZRContactFieldIndex> index) {
    fieldIndex_ = index;
    if (index) contentType_ = contentTypeFor(*index);
}

// A missing text is shown as an empty field, so the text of the row that used this cell before
// does not remain.
void SingleFieldCell::configure(const std::optional<std::string>& text, const std::string& placeholder) {
    UITextField::styleWith(*textField, 14);
    textField->setText(text.value_or(""));
    textField->setPlaceholder(placeholder);
}

// Reports the text as typed, spaces included. Trimming here would remove the space in "Mary Ann"
// before the second word could be typed.
void SingleFieldCell::textFieldEditingChanged() {
    if (textChangeHandler) textChangeHandler(textField->text(), fieldIndex_);
}

// Puts the trimmed text back in the field and reports it, so what is shown and what is stored
// agree. The report is sent even if trimming changed nothing.
void SingleFieldCell::textFieldEditingDidEnd() {
    std::string trimmed = whiteSpaceTrimmed(textField->text());
    textField->setText(trimmed);
    if (textChangeHandler) textChangeHandler(trimmed, fieldIndex_);
}

// The order matters. build() needs shared_from_this(), so it cannot run in the constructor;
// setFields(nullptr) then installs an empty set of fields with the three permanent rows;
// showAvatar() needs the image view and button that build() made.
std::shared_ptr<EditableContactFieldsView> EditableContactFieldsView::make(std::shared_ptr<ContactsHelper> helper) {
    ensureContactsScreensResources();
    auto view = std::make_shared<EditableContactFieldsView>(std::move(helper));
    view->build();
    view->setFields(nullptr);
    view->showAvatar();
    return view;
}

void EditableContactFieldsView::build() {
    setAccessibilityIdentifier("contactFields");
    imgAvatar = std::make_shared<ui::ImageView>();
    imgAvatar->setAccessibilityIdentifier("contactPhoto");
    // Half of the 80-point side set in the constraints below, which makes the photo a circle.
    // Change both together; masksToBounds clips the picture to that shape.
    imgAvatar->layer().cornerRadius = 40;
    imgAvatar->layer().masksToBounds = true;
    btnEditAvatar = std::make_shared<ui::Button>();
    btnEditAvatar->setAccessibilityIdentifier("editPhoto");
    nameTable = std::make_shared<ui::TableView>();
    nameTable->setAccessibilityIdentifier("nameFields");
    // The empty footer keeps separators from being drawn below the last row.
    nameTable->setTableFooterView(std::make_shared<ui::View>());
    nameTable->setRowHeight(44);
    nameTable->registerCell(SingleFieldCell::kIdentifier, [] { return std::make_shared<SingleFieldCell>(); });
    auto self = std::static_pointer_cast<EditableContactFieldsView>(shared_from_this());
    nameTable->setDataSource(self);
    nameTable->setDelegate(self);
    // The parts join the view before any constraint is activated, because constraints between two
    // views need a common ancestor.
    for (const std::shared_ptr<ui::View>& part : {std::static_pointer_cast<ui::View>(imgAvatar), std::static_pointer_cast<ui::View>(btnEditAvatar),
                                                  std::static_pointer_cast<ui::View>(nameTable)}) {
        part->setTranslatesAutoresizingMaskIntoConstraints(false);
        addSubview(part);
    }
    // From the left edge the photo takes 16 to 96 points and the table starts at 108, 12 points
    // further on. The edit button starts 100 points from the top, just below the photo, and is as
    // wide as the photo.
    ui::LayoutConstraint::activate({
        imgAvatar->leadingAnchor().constraintEqualTo(leadingAnchor(), 16),
        imgAvatar->topAnchor().constraintEqualTo(topAnchor(), 16),
        imgAvatar->widthAnchor().constraintEqualToConstant(80),
        imgAvatar->heightAnchor().constraintEqualToConstant(80),
        btnEditAvatar->centerXAnchor().constraintEqualTo(imgAvatar->centerXAnchor()),
        btnEditAvatar->topAnchor().constraintEqualTo(imgAvatar->bottomAnchor(), 4),
        btnEditAvatar->widthAnchor().constraintEqualTo(imgAvatar->widthAnchor()),
        nameTable->leadingAnchor().constraintEqualTo(imgAvatar->trailingAnchor(), 12),
        nameTable->trailingAnchor().constraintEqualTo(trailingAnchor()),
        nameTable->topAnchor().constraintEqualTo(topAnchor(), 8),
        nameTable->bottomAnchor().constraintEqualTo(bottomAnchor()),
    });
    std::weak_ptr<EditableContactFieldsView> weak = self;
    btnEditAvatar->addAction(ui::ControlEventTouchUpInside, [weak](ui::Control&) {
        if (auto me = weak.lock()) me->onEditAvatarButtonTap();
    });
}

// nmContact_ is replaced first because showAvatar(), reached through setAvatar(), takes the
// initials from it. A null contact gives empty fields and no photo.
void EditableContactFieldsView::setNmContact(std::shared_ptr<NMContact> contact) {
    nmContact_ = std::move(contact);
    auto fields = nmContact_ ? nmContact_->fields() : nullptr;
    setFields(fields);
    setAvatar(nmContact_ ? nmContact_->originalPhoto() : nullptr);
}

void EditableContactFieldsView::setFields(const std::shared_ptr<ZRContactFields>& fields) {
    if (fields) {
        // A copy: the contact's own fields change only when the editor saves.
        fields_ = std::make_shared<ZRContactFields>(*fields);
        // The loop counter serves both as field index and as position in fieldsInUse_, so the
        // array needs one entry per field. Flags are only switched on here: a row the user has
        // added stays when fields are loaded again, even if its new value is blank.
        for (std::size_t i = 0; i < fieldsInUse_.size(); ++i) {
            if (!blankOfSpacesAndTabs(fields_->objectAtIndexedSubscript(i))) fieldsInUse_[i] = true;
        }
    } else {
        fields_ = std::make_shared<ZRContactFields>();
    }
    // These three get their rows whatever they hold, so an empty contact still has something to
    // type into.
    for (auto always : {ZRContactFieldIndex::ZRContactFieldFirstName, ZRContactFieldIndex::ZRContactFieldLastName,
                        ZRContactFieldIndex::ZRContactFieldCompany}) {
        fieldsInUse_[static_cast<std::size_t>(always)] = true;
    }
    reload();
}

void EditableContactFieldsView::setAvatar(ui::PictureRef avatar) {
    avatar_ = std::move(avatar);
    showAvatar();
}

// A real photo wins, then the contact's initials, then the placeholder. Initials and placeholder
// are never stored in avatar_, so avatar() stays null for them and the picker opens without its
// clear option.
void EditableContactFieldsView::showAvatar() {
    if (avatar_) {
        imgAvatar->setImage(avatar_);
        btnEditAvatar->setTitle(localized("edit"), ui::ControlStateNormal);
        return;
    }
    // Without a helper the view counts as having no access to the system contacts and uses the
    // private placeholder.
    const bool systemContacts = helper_ && helper_->isAuthorized();
    auto placeholder = UIImage::loadNamed(systemContacts ? "blank_contact_83x83" : "blank_private_contact_83x83");
    ui::PictureRef initials = nmContact_ ? nmContact_->initialsImage() : nullptr;
    imgAvatar->setImage(initials ? initials : placeholder);
    imgAvatar->setTintColor(UIColor::qvrnGray());
    btnEditAvatar->setTitle(localized("add"), ui::ControlStateNormal);
}

void EditableContactFieldsView::reload() {
    if (nameTable) nameTable->reloadData();
}

// Row n of the table is the n-th flag that is on. With flags 1, 3 and 6 on, rows 0, 1 and 2 stand
// for fields 1, 3 and 6. The row count and cellForRow() both rely on this list, which keeps them
// in step.
std::vector<ZRContactFieldIndex> EditableContactFieldsView::shownFields() const {
    std::vector<ZRContactFieldIndex> shown;
    for (std::size_t i = 0; i < fieldsInUse_.size(); ++i) {
        if (fieldsInUse_[i]) shown.push_back(static_cast<ZRContactFieldIndex>(i));
    }
    return shown;
}

std::size_t EditableContactFieldsView::inUseCount() const { return shownFields().size(); }

std::vector<std::string> EditableContactFieldsView::availableFields() const {
    std::vector<std::string> labels;
    for (std::size_t i = 0; i < fieldsInUse_.size(); ++i) {
        if (!fieldsInUse_[i]) labels.push_back(ZRContactFields::labelForIndex(i));
    }
    return labels;
}

// `n` is a position in the list availableFields() returns at that moment. With fields 0, 2, 4 and
// 5 not shown, n = 2 passes over 0 and 2 and switches on 4; the next call counts over 0, 2 and 5.
// The table is not reloaded here, so the new row needs a call to reload().
void EditableContactFieldsView::markAsUsedFor(std::size_t n) {
    std::size_t seen = 0;
    for (std::size_t i = 0; i < fieldsInUse_.size(); ++i) {
        if (fieldsInUse_[i]) continue;
        if (seen++ == n) {
            fieldsInUse_[i] = true;
            return;
        }
    }
}

std::shared_ptr<ui::TableViewCell> EditableContactFieldsView::cellForRow(ui::TableView& table, ui::IndexPath indexPath) {
    auto dequeued = table.dequeueReusableCell(SingleFieldCell::kIdentifier, indexPath);
    auto cell = std::dynamic_pointer_cast<SingleFieldCell>(dequeued);
    if (!cell) return std::make_shared<ui::TableViewCell>();
    std::weak_ptr<EditableContactFieldsView> weak = std::static_pointer_cast<EditableContactFieldsView>(shared_from_this());
    // The field index comes from the cell at the time of the edit and is not captured here, so a
    // reused cell writes to the field it shows now. The weak pointer avoids a cycle, as the view
    // owns the table and the table its cells.
    cell->textChangeHandler = [weak](const std::optional<std::string>& text, std::optional<ZRContactFieldIndex> index) {
        auto self = weak.lock();
        if (!self) return;
        // An edit without text or index stores nothing, yet contentChangeHandler still runs.
        if (text && index && self->fields_) self->fields_->setObject(*text, *index);
        if (self->contentChangeHandler) self->contentChangeHandler();
    };
    const auto shown = shownFields();
    // A row beyond the current list gets the cell without index or text being set.
    if (indexPath.row >= shown.size()) return cell;
    const ZRContactFieldIndex index = shown[indexPath.row];
    // The index is set before the text is filled in, so the cell already stands for the new field
    // when its content changes.
    cell->setFieldIndex(index);
    const std::string label = ZRContactFields::labelForIndex(static_cast<std::size_t>(index));
    cell->textField->setAccessibilityIdentifier("field." + label);
    cell->connectTextField();
    cell->configure(fields_ ? std::optional<std::string>((*fields_)[index]) : std::nullopt, label);
    return cell;
}

// Aspect fit keeps the whole picture: one of 192 by 96 is drawn as 96 by 48, with 24 points left
// free above and below. The view and renderer are static and shared by all callers, so calls must
// not overlap.
ui::PictureRef EditableContactFieldsView::squarePhoto(const ui::PictureRef& picture) {
    if (!picture) return nullptr;
    // The one drawing path: an image view of the square, drawn by the renderer, both made once.
    static const auto frame = [] {
        auto view = std::make_shared<ui::ImageView>();
        view->setFrame({0, 0, kPhotoSide, kPhotoSide});
        view->setContentMode(ui::ContentMode::ScaleAspectFit);
        return view;
    }();
    static const GraphicsImageRenderer renderer({kPhotoSide, kPhotoSide}, 1);
    frame->setImage(picture);
    auto drawn = renderer.picture(*frame);
    // Lets go of the picture; otherwise the static view would keep it in memory until the next
    // call.
    frame->setImage(nullptr);
    return drawn;
}

// The picker is held in picker_ while the user chooses and released when the result arrives. The
// clear option is offered only if there is a photo to clear.
void EditableContactFieldsView::onEditAvatarButtonTap() {
    picker_ = avatar_ ? ContactPhotoPicker::initWithClearOption() : ContactPhotoPicker::init();
    std::weak_ptr<EditableContactFieldsView> weak = std::static_pointer_cast<EditableContactFieldsView>(shared_from_this());
    picker_->pickImageWithResultBlock(
        [weak](ContactPhotoPicker::Result result) {
            auto self = weak.lock();
            if (!self) return;
            self->picker_.reset();
            // This test must come before the image is looked at. A cancelled pick leaves the photo
            // alone, while a finished one without an image means the photo was cleared.
            if (result.cancelled) return;
            self->setAvatar(result.image ? squarePhoto(result.image) : nullptr);
            if (self->contentChangeHandler) self->contentChangeHandler();
        },
        true, 15, btnEditAvatar, {});
}

}  // namespace qv
