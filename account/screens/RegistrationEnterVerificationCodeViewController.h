#pragma once

#include <array>
#include <memory>
#include <string>

#include "account/screens/RegistrationViewController.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/TextField.h"

namespace qv {

// The verification code: four characters typed into a hidden field and shown one per label; the
// fourth sends the code. "validated" leads to the personal info screen, "authenticated" finishes;
// a wrong code shakes the labels, shows the error and starts over. A new code can be asked for at
// any time; the screen says how many minutes a code stays valid. Main queue only.
class RegistrationEnterVerificationCodeViewController : public RegistrationViewController,
                                                       public platform::ui::TextFieldDelegate {
public:
    static constexpr std::size_t kCodeLength = 4;

    using RegistrationViewController::RegistrationViewController;

    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidLayoutSubviews() override;
    void viewDidAppear(bool animated) override;

    // Shows the code typed so far and sends it once complete.
    bool textField(const std::shared_ptr<platform::ui::TextField>& field, platform::ui::TextRange range,
                   std::string_view replacement) override;
    void sendVerificationCode(const std::string& code);
    void onResendCodeButtonClicked();
    void internalProcessStanza(const std::shared_ptr<ZRStanza>& reply);
    void didHandleBackendErrorStatus(const std::string& status);
    void updateVCodeTTL();
    void buildMiddleLabel();
    void resetVerificationCode();
    void focusToVerificationCode();

private:
    std::shared_ptr<platform::ui::TextField> codeTextField_;
    std::shared_ptr<platform::ui::ScrollView> scroll_;
    std::array<std::shared_ptr<platform::ui::Label>, kCodeLength> charLabels_;
    std::shared_ptr<platform::ui::View> viewVCodeLabels_;
    std::shared_ptr<platform::ui::Label> labelMiddle_;
    std::shared_ptr<platform::ui::Label> labelDontGet_;
    std::shared_ptr<platform::ui::Label> labelVCodeTTL_;
    std::shared_ptr<platform::ui::Button> buttonResend_;
    bool fullCodeEntered_ = false;
};

}  // namespace qv
