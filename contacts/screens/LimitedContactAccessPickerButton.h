#pragma once

#include <functional>
#include <memory>

#include "contacts/ContactsHelper.h"
#include "foundation/cells/SingleLabelCell.h"
#include "platform/ui/Button.h"
#include "platform/ui/ViewController.h"

namespace qv {

// The system's contact-access picker as the app meets it: presented over the app, it lets the
// user share more contacts and ends with "Done". Stand-in of the platform's picker. Main queue only.
class ContactAccessPicker : public ui::ViewController {
public:
    // `onFinish` runs once, after the picker has gone.
    explicit ContactAccessPicker(std::function<void()> onFinish) : onFinish_(std::move(onFinish)) {}

    void viewDidLoad() override;
    // The user closes the picker.
    void finish();

private:
    std::function<void()> onFinish_;
};

// The small address-book button of the own-number row: shown while the user shares only part of
// the address book, it opens the system's contact-access picker and runs `handler` when the
// picker finishes (the contacts added are not looked at). Main queue only.
class LimitedContactAccessPickerButton : public ui::View {
public:
    static std::shared_ptr<LimitedContactAccessPickerButton> make(std::function<void()> handler);

    bool isPickerPresent() const { return isPickerPresent_; }
    const std::shared_ptr<ui::Button>& button() const { return button_; }

private:
    void toggle();
    void pickerClosed();

    std::function<void()> handler_;
    std::shared_ptr<ui::Button> button_;
    bool isPickerPresent_ = false;
};

// What the own-number row asks of contacts, answered by the contacts facade: whether access is
// limited, the picker button, and reloading every contact. The app installs one at launch.
class ContactsLimitedAccess : public LimitedContactsAccess {
public:
    explicit ContactsLimitedAccess(std::shared_ptr<ContactsHelper> helper) : helper_(std::move(helper)) {}

    bool isAuthorizationLimited() override { return helper_->isLimitedAccessAuthorization(); }
    std::shared_ptr<ui::View> makeLimitedContactAccessPickerButton(std::function<void()> onPicked) override {
        return LimitedContactAccessPickerButton::make(std::move(onPicked));
    }
    void loadAll() override { helper_->loadAll(); }

private:
    std::shared_ptr<ContactsHelper> helper_;
};

}  // namespace qv
