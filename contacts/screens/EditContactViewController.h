#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "contacts/ContactsHelper.h"
#include "contacts/screens/ContactChangeSet.h"
#include "contacts/screens/ContactsNavigation.h"
#include "contacts/screens/EditableContactFieldsView.h"
#include "foundation/views/ProgressHUD.h"
#include "foundation/views/SelectViewController.h"
#include "platform/NotificationCenter.h"
#include "platform/ui/Button.h"
#include "platform/ui/Constraint.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TextField.h"
#include "platform/ui/ViewController.h"
#include "settings/SoundDef.h"

namespace qv {

class ModalPresentationQueue;
class NMContact;

// One phone row of the contact editor: the label button and the number field. While typing the
// row keeps the first number found in the text; when editing ends the field shows that
// number's display form, or is emptied when there is none. Main queue only.
class EditablePhoneNumberCell : public ui::TableViewCell {
public:
    static constexpr const char* kIdentifier = "EditablePhoneNumberCell";

    EditablePhoneNumberCell();

    std::shared_ptr<ui::Button> labelButton = std::make_shared<ui::Button>();
    std::shared_ptr<ui::TextField> phoneField = std::make_shared<ui::TextField>();
    std::function<void(ui::Button&)> buttonHandler;
    std::function<void()> phoneChangeHandler;
    // The row's value, shared with the screen.
    const std::shared_ptr<PhoneRowInfo>& phoneInfo() const { return phoneInfo_; }
    void setPhoneInfo(std::shared_ptr<PhoneRowInfo> info);
    bool hasFocus() const { return phoneField->isFirstResponder(); }

    void textFieldEditingChanged();
    void textFieldEditingDidEnd();
    void connect();

private:
    std::shared_ptr<PhoneRowInfo> phoneInfo_;
    bool connected_ = false;
};

// Adds a contact (from nothing, for a number, or for a temporary contact) or edits a stored one:
// name fields and photo, numbers with labels, ring and message tones, deletion. Saving hands
// the change set to the contact and waits for the contacts to update under the overlay.
// Main queue only.
class EditContactViewController : public ui::ViewController,
                                  public ui::TableViewDataSource,
                                  public ui::TableViewDelegate,
                                  public SelectViewControllerDelegate {
public:
    // One tone of a tone list: its shown name and its file.
    using Tone = SoundDef;
    struct Parts {
        std::shared_ptr<ContactsHelper> helper;
        std::shared_ptr<ContactModel> model;
        std::weak_ptr<ContactsNavigation> navigation;
        ProgressHUD* hud = nullptr;
        // The presentation queue its alerts and sheets go through; none: they are not shown.
        std::weak_ptr<ModalPresentationQueue> presentation;
        // The tone lists the pickers offer: the app's built-in tones unless a test gives others.
        std::vector<Tone> callSounds = SoundTables::callSounds();
        std::vector<Tone> textSounds = SoundTables::textSounds();
        // The app-wide ring and message tone files.
        std::function<std::string()> appRingTone;
        std::function<std::string()> appTextTone;
        // Plays a tone file as a preview (stopping the earlier one); empty stops.
        std::function<void(const std::optional<std::string>& file)> preview;
        // Analytics events (to the analytics SDK).
        std::function<void(const std::string& name)> trackEvent{};
        // Whether screens may be presented as half-height sheets; none: never.
        std::function<bool()> isSheetPresentationAvailable{};
        // Makes the photo picker of the name and photo editor; none: the photo stays as it is.
        std::function<std::shared_ptr<AttachmentPicker>(bool withClear)> makeAttachmentPicker{};
    };

    EditContactViewController(Parts parts, std::shared_ptr<NMContact> baseContact, std::optional<std::string> phoneStringToAdd);

    void loadView() override;
    void viewDidLoad() override;
    void viewWillDisappear(bool animated) override;
    // The name and photo editor follows the table's width (a narrow phone, a pad turned).
    void viewDidLayoutSubviews() override;

    bool isDeletable() const;
    bool isContentChanged() const { return isContentChanged_; }
    void setIsContentChanged(bool changed);
    const std::shared_ptr<ui::BarButtonItem>& doneButton() const { return doneButton_; }
    const std::shared_ptr<EditableContactFieldsView>& fieldsView() const { return tcFieldsView_; }
    const std::vector<std::shared_ptr<PhoneRowInfo>>& phones() const { return phones_; }
    const std::shared_ptr<ui::TableView>& phoneTable() const { return phoneTable_; }
    const std::shared_ptr<NMContact>& baseContact() const { return baseContact_; }

    void addPhoneInfo();
    void onAddField();
    void selectPhoneLabelTypeForPhoneInfo(const std::shared_ptr<PhoneRowInfo>& info);
    void selectRingTone();
    void selectTextTone();
    void onDoneButtonClicked();
    void onCancelButtonClicked();
    // Keeps the focused phone row above the keyboard, and scrolls back once it hides.
    void processKeyboardShowWith(ui::Rect keyboardFrame);
    void processKeyboardHide();
    void deleteContactFrom(const std::shared_ptr<ui::View>& cell);

    std::size_t numberOfSections(ui::TableView&) override { return 4; }
    std::size_t numberOfRows(ui::TableView&, std::size_t section) override;
    std::shared_ptr<ui::TableViewCell> cellForRow(ui::TableView&, ui::IndexPath indexPath) override;
    bool canEditRow(ui::TableView&, ui::IndexPath indexPath) override;
    void commitEditingStyle(ui::TableView&, ui::EditingStyle style, ui::IndexPath indexPath) override;
    ui::EditingStyle editingStyleForRow(ui::TableView&, ui::IndexPath indexPath) override;
    std::optional<double> heightForHeader(ui::TableView&, std::size_t section) override;
    std::shared_ptr<ui::View> viewForHeader(ui::TableView&, std::size_t) override;
    void didSelectRow(ui::TableView&, ui::IndexPath indexPath) override;
    void selectViewControllerDidSelectRowAtIndexPath(SelectViewController&, ui::IndexPath indexPath, const std::string& text) override;
    void selectViewControllerWillDisappear(SelectViewController&) override;

private:
    void openPicker(int mode, std::vector<std::string> list, std::int64_t selected, const char* title, const char* icon);
    void updateDoneButton();
    void updateZRFieldsView();
    std::string toneName(const std::optional<std::string>& selected, bool ring) const;
    std::weak_ptr<EditContactViewController> weakSelf();

    Parts parts_;
    std::shared_ptr<NMContact> baseContact_;
    std::optional<std::string> phoneStringToAdd_;
    int selectMode_ = 0;
    std::vector<std::shared_ptr<PhoneRowInfo>> phones_;
    std::vector<std::shared_ptr<NMEndpoint>> displayedNumbers_;
    std::vector<std::shared_ptr<NMEndpoint>> deletedNumbers_;
    std::size_t phoneInfoIndex_ = 0;
    std::optional<std::string> selectedRingToneName_;
    std::optional<std::string> selectedTextToneName_;
    bool isContentChanged_ = false;
    std::shared_ptr<ui::BarButtonItem> doneButton_;
    std::shared_ptr<ui::TableView> phoneTable_ = std::make_shared<ui::TableView>();
    ui::ConstraintRef tableTop_;
    std::shared_ptr<EditableContactFieldsView> tcFieldsView_;
    std::shared_ptr<SelectViewController> picker_;
    std::vector<platform::ObserverToken> observers_;
};

}  // namespace qv
