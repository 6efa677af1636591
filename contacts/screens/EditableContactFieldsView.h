#pragma once

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "contacts/ZRContactFields.h"
#include "contacts/screens/ContactPhotoPicker.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TextField.h"

namespace qv {

class ContactsHelper;
class NMContact;

// One name field of the contact editor: a text field whose edits are reported with the field's
// index, trimmed when editing ends. Main queue only.
class SingleFieldCell : public ui::TableViewCell {
public:
    static constexpr const char* kIdentifier = "SingleFieldCell";

    explicit SingleFieldCell(std::string reuseIdentifier = kIdentifier);

    std::shared_ptr<ui::TextField> textField;
    std::function<void(const std::optional<std::string>& text, std::optional<ZRContactFieldIndex> index)> textChangeHandler;

    const std::optional<ZRContactFieldIndex>& fieldIndex() const { return fieldIndex_; }
    // Also gives the field the autofill content type of that name field.
    void setFieldIndex(std::optional<ZRContactFieldIndex> index);
    const std::string& textContentType() const { return contentType_; }
    void configure(const std::optional<std::string>& text, const std::string& placeholder);

    void textFieldEditingChanged();
    void textFieldEditingDidEnd();
    // Places the field and sends its edits to the two operations above (once).
    void connectTextField();

private:
    bool connected_ = false;
    std::optional<ZRContactFieldIndex> fieldIndex_;
    std::string contentType_;
};

// The upper part of the contact editor: the photo with its add/edit button and a table of the
// name fields in use (first name, last name and company always; the others once they hold a
// value or the user adds them). Edits a copy of the contact's fields and a candidate photo,
// which the editing screen reads back when it saves. Main queue only.
class EditableContactFieldsView : public ui::View, public ui::TableViewDataSource, public ui::TableViewDelegate {
public:
    static constexpr double kPhotoSide = 96;

    // `helper` tells whether the app may read the system contacts (for the placeholder).
    static std::shared_ptr<EditableContactFieldsView> make(std::shared_ptr<ContactsHelper> helper);
    explicit EditableContactFieldsView(std::shared_ptr<ContactsHelper> helper) : helper_(std::move(helper)) {}

    std::shared_ptr<ui::Button> btnEditAvatar;
    std::shared_ptr<ui::ImageView> imgAvatar;
    std::shared_ptr<ui::TableView> nameTable;
    std::function<void()> contentChangeHandler;

    const std::shared_ptr<NMContact>& nmContact() const { return nmContact_; }
    // Loads the contact's fields (a copy) and photo.
    void setNmContact(std::shared_ptr<NMContact> contact);
    const std::shared_ptr<ZRContactFields>& fields() const { return fields_; }
    void setFields(const std::shared_ptr<ZRContactFields>& fields);
    const ui::PictureRef& avatar() const { return avatar_; }
    void setAvatar(ui::PictureRef avatar);

    void reload();
    std::size_t inUseCount() const;
    // The labels of the fields not shown, in field order.
    std::vector<std::string> availableFields() const;
    // Shows the `n`-th field (from 0) of those not shown; nothing when there is none.
    void markAsUsedFor(std::size_t n);
    void onEditAvatarButtonTap();

    std::size_t numberOfRows(ui::TableView&, std::size_t) override { return inUseCount(); }
    std::shared_ptr<ui::TableViewCell> cellForRow(ui::TableView&, ui::IndexPath indexPath) override;
    std::optional<double> heightForHeader(ui::TableView&, std::size_t) override { return 0; }
    std::optional<double> heightForFooter(ui::TableView&, std::size_t) override { return 0; }

    // The picture drawn to fit, uncropped, in a 96-point square at scale 1.
    static ui::PictureRef squarePhoto(const ui::PictureRef& picture);

private:
    void build();
    void showAvatar();
    std::vector<ZRContactFieldIndex> shownFields() const;

    std::shared_ptr<ContactsHelper> helper_;
    std::shared_ptr<NMContact> nmContact_;
    std::array<bool, 7> fieldsInUse_{};
    std::shared_ptr<ZRContactFields> fields_;
    ui::PictureRef avatar_;
    std::shared_ptr<ContactPhotoPicker> picker_;
};

}  // namespace qv
