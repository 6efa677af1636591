#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "foundation/views/DetailViewController.h"
#include "foundation/views/UITextFieldPhoneNumberMaskingDelegate.h"
#include "platform/KeyValueObserving.h"
#include "platform/Runtime.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/TextField.h"
#include "session/XmppBlockCallForwardingHandler.h"

namespace qv {

class VCPresentationManager;
class ZREndpointProtocol;

// The number calls are forwarded to: a masked field (pre-filled with the last forwarding number)
// whose Save is enabled once the number is complete, and a button that takes a contact's number.
// Save sends the change behind the overlay and closes the screen once the profile shows it;
// a failure is explained and the field gets the focus again. Main queue only.
class SettingsForwardToViewController : public DetailViewController {
public:
    static constexpr double kProfileWait = 10;

    struct Links {
        std::function<std::optional<std::string>()> cachedCallForwardingNumber{};
        std::function<void(const CallForwardingWrapper&, XmppBlockCallForwardingHandler::Completion)> setCallForwarding{};
        std::function<void()> showHUD{};
        std::function<void()> hideHUD{};
        std::function<void(double timeout, std::function<void(bool timedOut)>)> hideHUDAfterVCardUpdated{};
        std::function<bool()> contactsReady{};
        std::function<void()> showContactsAlert{};
        // The contact picker and, for a contact of several numbers, the number chooser: hands back
        // the chosen endpoint, or none when dismissed.
        std::function<void(std::function<void(std::shared_ptr<ZREndpointProtocol>)>)> selectContactEndpoint{};
        std::weak_ptr<VCPresentationManager> presentation{};
    };

    SettingsForwardToViewController(platform::Runtime& runtime, CUtilPhoneNumberFormatter& formatter, Links links);
    ~SettingsForwardToViewController() override;

    const std::shared_ptr<ui::TextField>& phoneTextField() const { return phoneTextField_; }
    const std::shared_ptr<ui::Button>& saveButton() const { return saveButton_; }
    const std::shared_ptr<ui::Label>& descriptionLabel() const { return descriptionLabel_; }
    const std::shared_ptr<UITextFieldPhoneNumberMaskingDelegate>& fieldDelegate() const { return fieldDelegate_; }

    void viewDidLoad() override;
    void viewDidAppear(bool animated) override;
    void saveButtonTapped();
    void cancelButtonTapped();
    void contactsButtonTapped();
    void processEndpointToAdd(const std::shared_ptr<ZREndpointProtocol>& endpoint);
    void updateCallFowardingPhoneNumberWithString(const std::string& normalized);

private:
    void alertThenFocus(const std::string& title, const std::string& message);

    platform::Runtime& runtime_;
    Links links_;
    std::shared_ptr<UITextFieldPhoneNumberMaskingDelegate> fieldDelegate_;
    std::shared_ptr<ui::TextField> phoneTextField_;
    std::shared_ptr<ui::Button> saveButton_;
    std::shared_ptr<ui::Button> cancelButton_;
    std::shared_ptr<ui::Button> selectContactButton_;
    std::shared_ptr<ui::Label> descriptionLabel_;
    platform::PropertyObservationToken validObservation_;
};

}  // namespace qv
