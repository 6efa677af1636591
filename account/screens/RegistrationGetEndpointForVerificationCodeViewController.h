#pragma once

#include <memory>
#include <optional>
#include <string>

#include "account/screens/RegistrationViewController.h"
#include "platform/ui/Button.h"
#include "platform/ui/Constraint.h"
#include "platform/ui/Label.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/TextField.h"

namespace qv {

// The provider sign-in button of the platform's kind ("Sign up with Apple" or "Sign in with
// Apple"), white, with rounded corners. Main queue only.
class AppleSignInButton : public platform::ui::Button {
public:
    enum class Kind { signIn, signUp };
    explicit AppleSignInButton(Kind kind);
    Kind kind() const { return kind_; }

private:
    Kind kind_;
};

// The endpoint of a sign-up or sign-in: an e-mail address (or, signing in, a phone number) typed
// into one field, or a Google, Apple or Facebook account. One reply handler serves the four
// requests: a sent code leads to the code screen, "created" and "authenticated" finish, and a
// provider sign-up answered "account_exists" is turned into a sign-in once. Main queue only.
class RegistrationGetEndpointForVerificationCodeViewController : public RegistrationViewController,
                                                                 public platform::ui::TextFieldDelegate {
public:
    using RegistrationViewController::RegistrationViewController;

    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidLayoutSubviews() override;

    void continueTapped();
    bool textFieldShouldReturn(const std::shared_ptr<platform::ui::TextField>& field) override;
    void onTextFieldDidChange();
    void handlePromptTap(platform::ui::Point pointInPrompt);
    void providerTapped(ThirdPartyRegistrationProvider provider);
    void setControlsEnabled(bool enabled);
    void continueWithThirdPartyInfo(const ThirdPartyRegInfo& regInfo);
    void showThirdPartyError(ThirdPartyRegError error);
    void processReply(const std::shared_ptr<ZRStanza>& reply);

    // The e-mail address in `text` as a "mailto" link, or none.
    static std::optional<std::string> emailLinkIn(const std::string& text);

private:
    void signInWithProvider(ThirdPartyRegistrationProvider provider, bool reusingSession);
    void trackThirdPartyEvent(const std::string& suffix, const std::string& key, const std::string& value);
    void showInputAlert(const std::string& title, const std::string& message);
    bool isSignInFlow() const;

    std::shared_ptr<platform::ui::ScrollView> scrollView_;
    std::shared_ptr<platform::ui::Button> googleButton_;
    std::shared_ptr<platform::ui::Button> facebookButton_;
    std::shared_ptr<AppleSignInButton> appleButton_;
    std::shared_ptr<platform::ui::Label> orLabel_;
    std::shared_ptr<platform::ui::Label> mainPromptLabel_;
    std::shared_ptr<platform::ui::TextField> textField_;
    std::shared_ptr<platform::ui::Button> continueButton_;
    std::shared_ptr<platform::ui::StackView> stackView_;
    std::optional<platform::ui::TextRange> clickableRange_;
    // Whether the request whose reply comes next registers a provider account, and whether this
    // screen already turned a provider sign-up into a sign-in.
    bool sentProviderRegistration_ = false;
    bool redirectedToSignIn_ = false;
};

}  // namespace qv
