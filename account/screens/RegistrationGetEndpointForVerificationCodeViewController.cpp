/*
 * Collects an email address or phone number, or signs in through a provider, and turns the
 * server's reply into the next registration step. A typed endpoint goes from continueTapped to an
 * authenticate or register operation. A tapped provider button goes through providerTapped and
 * signInWithProvider to continueWithThirdPartyInfo, which checks the age and queues its own
 * operation. Both routes end in processReply, which opens the code screen, finishes, repeats a
 * provider sign-up once as a sign-in, or reports an error. The flow in info() steers the wording
 * and the choice of operation, and a reply can change it.
 */
#include "account/screens/RegistrationGetEndpointForVerificationCodeViewController.h"

#include <cctype>
#include <cstring>
#include <ctime>

#include "foundation/PhoneNumberDetector.h"
#include "foundation/views/KeyboardAvoidance.h"
#include "foundation/styles/QVRNFontStyle.h"
#include "foundation/styles/UIColorPalette.h"
#include "platform/ui/Constraint.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/TextLayout.h"

namespace qv {

namespace ui = platform::ui;
using Screen = RegistrationGetEndpointForVerificationCodeViewController;

namespace {

// Serves both as the words put into the prompt and as the measure of the tappable range, so the
// two stay in step.
constexpr const char* kLinkText = "why we ask";
constexpr const char* kExplanation =
    "\u2022 You can sign in on other devices\n\u2022 You can recover your account if needed\n\u2022 You can confirm your "
    "identity when interacting with our support\n\u2022 (Optional) You can receive voicemail recordings and "
    "transcriptions via email";

// Cuts blanks from both ends and keeps the inner ones: "  a b " has its first other character at 2
// and its last at 4, so 3 characters, "a b", are kept.
std::string trimmed(const std::string& text) {
    const char* blanks = " \t\n\r\f\v";
    const auto first = text.find_first_not_of(blanks);
    // Text of nothing but blanks gives an empty string here; substr would throw on a start of
    // npos.
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

// The title is left to the caller, because Google's wording follows the flow while Facebook's is
// fixed. The height is a constraint of the button on itself, so it can be activated before the
// button has a parent.
std::shared_ptr<ui::Button> providerButton(const std::string& identifier) {
    auto button = std::make_shared<ui::Button>(ui::Button::Type::Custom);
    button->setAccessibilityIdentifier(identifier);
    button->setBackgroundColor(ui::Color::white());
    button->setTitleColor(ui::Color::black(), ui::ControlStateNormal);
    button->layer().cornerRadius = 4;
    button->heightAnchor().constraintEqualToConstant(53)->setActive(true);
    return button;
}

// The calendar year in the device's local time zone. tm_year counts from 1900, so 124 becomes
// 2024.
int yearOf(platform::Clock::WallTime time) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(time);
    std::tm local{};
    localtime_r(&seconds, &local);
    return local.tm_year + 1900;
}

// The dialog and the event of a provider failure; no dialog for a cancelled sign-in.
struct ProviderFailure {
    // The title and message go to the dialog; the suffix ends the event's name, and the key and
    // value become its one property.
    const char* title;
    const char* message;
    const char* suffix;
    const char* key;
    const char* value;
};

// Maps a provider error to what is shown and tracked. The fields point at string literals, which
// live as long as the program, so the result may outlive this call.
std::optional<ProviderFailure> failureFor(ThirdPartyRegError error) {
    constexpr const char* kConnection = "Connection Failure";
    constexpr const char* kTrouble =
        "We've having trouble communicating with your social network. Please try again in a few moments.";
    constexpr const char* kProfile =
        "There was a problem obtaining your profile information and we cannot create a Vormelian account for you.";
    switch (error) {
    case ThirdPartyRegError::generic:
        return ProviderFailure{kConnection, "Login failed, please make sure to authorize Vormelian with your social network.",
                               "Error", "error", "Generic error"};
    case ThirdPartyRegError::userCancelled: return std::nullopt;
    case ThirdPartyRegError::loginFailed: return ProviderFailure{kConnection, kTrouble, "Error", "error", "Connection failed"};
    case ThirdPartyRegError::missingEmail:
        return ProviderFailure{kConnection,
                               "We could not obtain a valid email address from your profile and cannot create a Vormelian "
                               "account for you.",
                               "Info Invalid", "Bad Email", "No email provided"};
    case ThirdPartyRegError::missingUserID:
        return ProviderFailure{kConnection, kProfile, "Info Invalid", "No user ID", "No user ID provided"};
    case ThirdPartyRegError::missingToken: return ProviderFailure{kConnection, kProfile, "Info Invalid", "No token", "No token provided"};
    case ThirdPartyRegError::timedOut: return ProviderFailure{kConnection, kTrouble, "Error", "error", "Connection timed out"};
    case ThirdPartyRegError::signInFailed:
        return ProviderFailure{"Authorization Failure", "Authorization failed, please try again in a few moments.", "Error",
                               "error", "Authorization failed"};
    }
    // A value outside the cases above is handled like a cancelled sign-in: neither a dialog nor an
    // event.
    return std::nullopt;
}

}  // namespace

// The wording is fixed at construction, so the button is built in viewDidLoad, where the flow can
// be read, and not with the others in loadView.
AppleSignInButton::AppleSignInButton(Kind kind) : Button(Type::Custom), kind_(kind) {
    setTitle(kind == Kind::signUp ? "Sign up with Apple" : "Sign in with Apple", ui::ControlStateNormal);
    setBackgroundColor(ui::Color::white());
    setTitleColor(ui::Color::black(), ui::ControlStateNormal);
    layer().cornerRadius = 4;
}

std::optional<std::string> Screen::emailLinkIn(const std::string& text) {
    // An address is a local part and a dotted domain around one "@", set off by blanks.
    auto isLocal = [](unsigned char c) { return std::isalnum(c) || std::strchr("!#$%&'*+-/=?^_`{|}~.", c); };
    auto isDomain = [](unsigned char c) { return std::isalnum(c) || c == '-' || c == '.'; };
    for (std::size_t at = text.find('@'); at != std::string::npos; at = text.find('@', at + 1)) {
        std::size_t begin = at;
        while (begin > 0 && isLocal(static_cast<unsigned char>(text[begin - 1]))) --begin;
        std::size_t end = at + 1;
        while (end < text.size() && isDomain(static_cast<unsigned char>(text[end]))) ++end;
        std::string local = text.substr(begin, at - begin);
        std::string domain = text.substr(at + 1, end - at - 1);
        while (!domain.empty() && domain.back() == '.') domain.pop_back();
        const auto dot = domain.rfind('.');
        // The last label needs at least two characters: "b.co" leaves 4 - 1 - 1 = 2 and passes,
        // "b.c" leaves 1 and doesn't. The npos test has to stand on its own, since the unsigned
        // arithmetic would wrap and let an undotted "localhost" through with 9.
        if (local.empty() || dot == std::string::npos || dot == 0 || domain.size() - dot - 1 < 2) continue;
        return "mailto:" + local + "@" + domain;
    }
    return std::nullopt;
}

// A sign-up that turned out to belong to an existing account counts as a sign-in here, so it gets
// the authenticate operations. Places that compare the flow with signIn directly treat the
// redirected case differently.
bool Screen::isSignInFlow() const {
    return info()->flow == RegistrationFlowType::signIn || info()->flow == RegistrationFlowType::signUpRedirectedToSignIn;
}

// Builds the views and their constraints; texts that depend on the flow, the actions and the Apple
// button come later. The label "or" hangs from the bottom of the stack, so everything below moves
// down when viewDidLoad adds the third button.
void Screen::loadView() {
    auto root = std::make_shared<ui::View>();
    root->setAccessibilityIdentifier("endpoint");
    googleButton_ = providerButton("endpoint.google");
    facebookButton_ = providerButton("endpoint.facebook");
    facebookButton_->setTitle("Login with Facebook", ui::ControlStateNormal);
    stackView_ = std::make_shared<ui::StackView>();
    stackView_->setAxis(ui::StackView::Axis::Vertical);
    stackView_->setSpacing(12);
    stackView_->addArrangedSubview(googleButton_);
    stackView_->addArrangedSubview(facebookButton_);
    orLabel_ = std::make_shared<ui::Label>();
    orLabel_->setAccessibilityIdentifier("endpoint.or");
    orLabel_->setText("or");
    orLabel_->setTextAlignment(ui::TextAlignment::Center);
    mainPromptLabel_ = std::make_shared<ui::Label>();
    mainPromptLabel_->setAccessibilityIdentifier("endpoint.prompt");
    mainPromptLabel_->setNumberOfLines(0);
    textField_ = std::make_shared<ui::TextField>();
    textField_->setAccessibilityIdentifier("endpoint.field");
    textField_->setKeyboardType(ui::KeyboardType::EmailAddress);
    continueButton_ = std::make_shared<ui::Button>(ui::Button::Type::Custom);
    continueButton_->setAccessibilityIdentifier("endpoint.continue");
    continueButton_->setTitle("Continue", ui::ControlStateNormal);
    continueButton_->setBackgroundColor(UIColor::qvrnGreen());
    scrollView_ = std::make_shared<ui::ScrollView>();
    const auto& scrollView = scrollView_;
    scrollView->setAccessibilityIdentifier("endpoint.scroll");
    scrollView->setTranslatesAutoresizingMaskIntoConstraints(false);
    // The scroll view starts below the bars, so it adds no inset of its own: it rests at the top
    // and only the keyboard and a finger move it.
    scrollView->setContentInsetAdjustmentBehavior(ui::ScrollView::ContentInsetAdjustmentBehavior::Never);
    // What scrolls past its top goes out of sight at the bar's edge rather than under the title.
    scrollView->setClipsToBounds(true);
    root->addSubview(scrollView);
    // The views must be in the tree before the constraints are activated, because a constraint
    // needs a common ancestor for its two ends. With the autoresizing translation left on,
    // generated constraints would compete with the ones below.
    for (const auto& view : std::vector<std::shared_ptr<ui::View>>{stackView_, orLabel_, mainPromptLabel_, textField_, continueButton_}) {
        view->setTranslatesAutoresizingMaskIntoConstraints(false);
        scrollView->addSubview(view);
    }
    // The sides are tied to the root rather than to the scroll view, so the width comes from the
    // screen, 24 points in from each edge, and not from the scrollable content.
    auto pinSides = [&](const std::shared_ptr<ui::View>& view) {
        return std::vector<ui::ConstraintRef>{view->leadingAnchor().constraintEqualTo(root->leadingAnchor(), 24),
                                              view->trailingAnchor().constraintEqualTo(root->trailingAnchor(), -24)};
    };
    // The content lies in the scroll view, so that the keyboard and a finger can scroll it.
    std::vector<ui::ConstraintRef> constraints = {
        scrollView->leadingAnchor().constraintEqualTo(root->leadingAnchor()),
        scrollView->trailingAnchor().constraintEqualTo(root->trailingAnchor()),
        scrollView->topAnchor().constraintEqualTo(root->safeAreaLayoutGuide().topAnchor()),
        scrollView->bottomAnchor().constraintEqualTo(root->bottomAnchor()),
        stackView_->topAnchor().constraintEqualTo(scrollView->topAnchor(), 44 + 24),
        orLabel_->topAnchor().constraintEqualTo(stackView_->bottomAnchor(), 16),
        mainPromptLabel_->topAnchor().constraintEqualTo(orLabel_->bottomAnchor(), 16),
        textField_->topAnchor().constraintEqualTo(mainPromptLabel_->bottomAnchor(), 12),
        textField_->heightAnchor().constraintEqualToConstant(44),
        continueButton_->topAnchor().constraintEqualTo(textField_->bottomAnchor(), 16),
        continueButton_->heightAnchor().constraintEqualToConstant(48),
    };
    for (const auto& view : std::vector<std::shared_ptr<ui::View>>{stackView_, orLabel_, mainPromptLabel_, textField_, continueButton_})
        for (auto& c : pinSides(view)) constraints.push_back(c);
    ui::LayoutConstraint::activate(constraints);
    setView(root);
}

// Wires up the controls and fills in the texts chosen by the flow. The closures hold the screen
// weakly: it owns the controls and they own the closures, so a strong capture would keep all of
// them alive for good.
void Screen::viewDidLoad() {
    RegistrationViewController::viewDidLoad();
    const auto flow = info()->flow;
    const bool signUp = flow == RegistrationFlowType::signUp;
    std::weak_ptr<Screen> weak = weakSelf<Screen>();

    // The field starts empty, so Continue starts disabled; onTextFieldDidChange takes over from
    // the first edit.
    continueButton_->setEnabled(false);
    textField_->addAction(ui::ControlEventEditingChanged, [weak](ui::Control&) {
        if (auto self = weak.lock()) self->onTextFieldDidChange();
    });
    textField_->setDelegate(weak);
    UITextField::styleWith(*textField_, QVRNFontStyle(19));
    textField_->setTintColor(UIColor::qvrnWhite());
    textField_->setPlaceholder(signUp ? "EMAIL" : "EMAIL OR PHONE NUMBER");

    if (isSignInFlow()) setTitle("Sign-in");
    if (signUp) setTitle("Register");
    UILabel::styleWith(*orLabel_, QVRNFontStyle(19));
    UILabel::styleWith(*mainPromptLabel_, QVRNFontStyle(19));

    continueButton_->addAction(ui::ControlEventTouchUpInside, [weak](ui::Control&) {
        if (auto self = weak.lock()) self->continueTapped();
    });
    googleButton_->addAction(ui::ControlEventTouchUpInside, [weak](ui::Control&) {
        if (auto self = weak.lock()) self->providerTapped(ThirdPartyRegistrationProvider::google);
    });
    facebookButton_->addAction(ui::ControlEventTouchUpInside, [weak](ui::Control&) {
        if (auto self = weak.lock()) self->providerTapped(ThirdPartyRegistrationProvider::facebook);
    });
    appleButton_ = std::make_shared<AppleSignInButton>(signUp ? AppleSignInButton::Kind::signUp : AppleSignInButton::Kind::signIn);
    appleButton_->setAccessibilityIdentifier("endpoint.apple");
    appleButton_->heightAnchor().constraintEqualToConstant(53)->setActive(true);
    appleButton_->addAction(ui::ControlEventTouchUpInside, [weak](ui::Control&) {
        if (auto self = weak.lock()) self->providerTapped(ThirdPartyRegistrationProvider::apple);
    });
    stackView_->addArrangedSubview(appleButton_);

    // The prompt with its tappable link.
    const std::string format = signUp ? "Enter your email address (%@):" : "Enter your email address or phone number (%@):";
    // Both formats contain the placeholder, so the position is valid. In the sign-up text it is
    // 26, right after the opening bracket.
    const auto hole = std::string(format).find("%@");
    const std::string prompt = std::string(format).replace(hole, 2, kLinkText);
    ui::AttributedString text(prompt, ui::TextAttributes{UIFont::fontFor(QVRNFontStyle(19)), UIColor::qvrnWhite(), std::nullopt});
    // Text ranges count UTF-16 units, not bytes, so both numbers are measured that way. In the
    // sign-up prompt the link starts at 26 and is 10 long; handlePromptTap reads the same range to
    // recognise a hit.
    clickableRange_ = ui::TextRange{ui::utf16Length(prompt.substr(0, hole)), ui::utf16Length(kLinkText)};
    text.addAttributes(ui::TextAttributes{std::nullopt, nullptr, ui::UnderlineSingle}, *clickableRange_);
    mainPromptLabel_->setAttributedText(text);
    mainPromptLabel_->setUserInteractionEnabled(true);

    // The Continue button stays above the keyboard; a tap anywhere on the screen puts the
    // keyboard away (and opens the explanation when it lands on the link).
    UIScrollView::avoidKeyboardFor(scrollView_, continueButton_, 8);
    // The tap is read where it landed before the keyboard goes: the keyboard going scrolls the
    // content back down, which would move the prompt from under the finger.
    auto tap = std::make_shared<ui::TapGestureRecognizer>([weak](ui::GestureRecognizer& recognizer) {
        auto self = weak.lock();
        if (!self) return;
        const ui::Point inPrompt = recognizer.locationIn(self->mainPromptLabel_.get());
        if (self->textField_->isFirstResponder()) {
            // Queued, so that handlePromptTap below runs first, while the layout is unchanged.
            // Focus is checked again inside because it may have moved by the time the block runs.
            self->runtime().mainQueue.async([weak] {
                if (auto screen = weak.lock(); screen && screen->textField_->isFirstResponder()) screen->textField_->resignFirstResponder();
            });
        }
        self->handlePromptTap(inPrompt);
    });
    // The recognizer covers the whole view; without this it would cancel the touches of the
    // buttons beneath it, and their taps would be lost.
    tap->setCancelsTouchesInView(false);
    view()->addGestureRecognizer(tap);
}

// The content scrolls as far as Continue and a margin under it: while the keyboard keeps
// Continue above it, the provider buttons scrolled past the top can be brought back by a finger
// on a short phone, and Continue again after them.
void Screen::viewDidLayoutSubviews() {
    RegistrationViewController::viewDidLayoutSubviews();
    // Continue is a direct child of the scroll view, so its frame is already in content
    // coordinates. The content is as wide as the bounds, which leaves nothing to scroll sideways.
    // This has to follow layout, when the frame is final.
    scrollView_->setContentSize({scrollView_->bounds().width, continueButton_->frame().maxY() + 24});
}

// Google's title is chosen on each appearance, since processReply can turn a sign-up into a
// redirected sign-in before the user comes back here from the code screen.
void Screen::viewWillAppear(bool animated) {
    RegistrationViewController::viewWillAppear(animated);
    googleButton_->setTitle(info()->flow == RegistrationFlowType::signUp ? "Sign up with Google  " : "Sign in with Google  ",
                            ui::ControlStateNormal);
}

// Decides whether a point, given in the prompt label's own coordinates, lies on the link, and if
// so shows the explanation. It lays the text out again to find the glyph under the finger.
void Screen::handlePromptTap(ui::Point point) {
    if (!clickableRange_ || !mainPromptLabel_->attributedText()) return;
    // The container must match how the label draws: same size, same line limit and no side
    // padding. Otherwise the computed glyphs would sit beside the visible ones and the link would
    // answer in the wrong place.
    ui::TextContainer container;
    container.size = mainPromptLabel_->bounds().size();
    container.lineFragmentPadding = 0;
    container.maximumNumberOfLines = mainPromptLabel_->numberOfLines();
    const ui::TextLayout layout(*mainPromptLabel_->attributedText(), UIFont::fontFor(QVRNFontStyle(19)), container);
    const ui::TextRange glyphs = layout.glyphRangeForCharacterRange(*clickableRange_);
    const std::size_t index = layout.glyphIndexForPoint(point);
    // The end is exclusive: with one glyph per character, a link at 26 of length 10 covers the
    // indexes 26 to 35.
    if (index < glyphs.location || index >= glyphs.end()) return;
    // The layout answers with the nearest glyph even for a point in empty space, so a tap next to
    // the link could otherwise count as a hit.
    if (!layout.boundingRectForGlyph(index).contains(point)) return;
    const std::string title = info()->flow == RegistrationFlowType::signUp
                                  ? "Your privacy matters to us. However, we do need a confirmed email address so:"
                                  : "Your privacy matters to us. However, we do need a confirmed email address or phone number so:";
    if (parts().alerts) parts().alerts->showAlertWithTitle(title, kExplanation, {}, std::nullopt, 1, [](int, bool) {});
}

// Text made of blanks alone counts as empty and keeps Continue disabled.
void Screen::onTextFieldDidChange() { continueButton_->setEnabled(!trimmed(textField_->text()).empty()); }

// The return key goes straight to continueTapped, whatever the state of the Continue button, so an
// empty field ends in the input alert there.
bool Screen::textFieldShouldReturn(const std::shared_ptr<ui::TextField>& field) {
    field->resignFirstResponder();
    continueTapped();
    return true;
}

// Focus goes back to the field once the alert is answered, so the user can correct the entry at
// once. Without an alert presenter nothing happens.
void Screen::showInputAlert(const std::string& title, const std::string& message) {
    if (!parts().alerts) return;
    std::weak_ptr<Screen> weak = weakSelf<Screen>();
    parts().alerts->showAlertWithTitle(title, message, {}, std::nullopt, 1, [weak](int, bool) {
        if (auto self = weak.lock()) self->textField_->becomeFirstResponder();
    });
}

// Classifies the typed text, stores it in info() and queues the matching operation. A rejected
// entry returns before info() is touched, so the previous endpoint survives it.
void Screen::continueTapped() {
    if (textField_->isFirstResponder()) textField_->resignFirstResponder();
    const std::string text = trimmed(textField_->text());
    std::string endpoint;
    std::string key;
    VerificationEndpointType type = VerificationEndpointType::none;
    const PhoneNumberDetector phones(parts().region);
    // The phone test comes first; text is tried as an email address when no number is found in it.
    if (auto phone = phones.firstMatch(text); phone && !phone->empty()) {
        // Phone numbers are accepted in a plain sign-in and nowhere else. A redirected sign-up is
        // refused too, although isSignInFlow would count it as a sign-in.
        if (info()->flow != RegistrationFlowType::signIn) {
            trackEvent("reg_try_signup_with_phone");
            showInputAlert("Not supported", "Registration by phone number is not supported, use email address.");
            return;
        }
        endpoint = *phone;
        key = "phone";
        type = VerificationEndpointType::phone;
    } else if (emailLinkIn(text)) {
        endpoint = text;
        key = "email";
        type = VerificationEndpointType::email;
    } else {
        showInputAlert("Input Error", info()->flow == RegistrationFlowType::signIn
                                          ? "Please enter an email address or phone number."
                                          : "Please enter an email address.");
        return;
    }
    info()->updateVerificationWithNewEndpointString(endpoint, type);
    // Marks the coming reply as one to a typed endpoint, so that "account_exists" is reported as
    // an error and doesn't start a provider sign-in.
    sentProviderRegistration_ = false;
    std::weak_ptr<Screen> weak = weakSelf<Screen>();
    // A reply that arrives after the screen is gone is dropped. Both operations below share this
    // handler.
    auto done = [weak](const std::shared_ptr<ZRStanza>& reply) {
        if (auto self = weak.lock()) self->processReply(reply);
    };
    if (isSignInFlow()) {
        info()->fabricPrefix = "reg_auth_";
        std::make_shared<RegAuthenticateOperation>(parts().operations, endpoint, key, done)->enqueue();
    } else {
        std::make_shared<RegPRegisterOperation>(parts().operations, endpoint, key, done)->enqueue();
    }
}

// Reaches the controls in the stack, which are the provider buttons. Continue lies outside it and
// keeps the state its text gives it.
void Screen::setControlsEnabled(bool enabled) {
    for (const auto& view : stackView_->arrangedSubviews())
        if (auto control = std::dynamic_pointer_cast<ui::Control>(view)) control->setEnabled(enabled);
}

// The buttons stay disabled until the provider's callback runs, so a second tap can't start a
// parallel sign-in. Every outcome, cancelling included, must therefore reach that callback.
void Screen::providerTapped(ThirdPartyRegistrationProvider provider) {
    setControlsEnabled(false);
    signInWithProvider(provider, false);
}

// Used for a tap, with reusingSession false, and for the redirect in processReply, with true. The
// result holds either an error or the profile, and the buttons are enabled again before either is
// handled.
void Screen::signInWithProvider(ThirdPartyRegistrationProvider provider, bool reusingSession) {
    std::weak_ptr<Screen> weak = weakSelf<Screen>();
    parts().providerSignIn(provider, reusingSession, [weak](const ThirdPartyRegResult& result) {
        auto self = weak.lock();
        if (!self) return;
        self->setControlsEnabled(true);
        if (const auto* error = std::get_if<ThirdPartyRegError>(&result))
            self->showThirdPartyError(*error);
        else
            self->continueWithThirdPartyInfo(std::get<ThirdPartyRegInfo>(result));
    });
}

// Takes the provider's profile through the age check and then sends it, as an authentication or a
// registration depending on the flow. After a redirect the same path runs a second time and takes
// the sign-in branch.
void Screen::continueWithThirdPartyInfo(const ThirdPartyRegInfo& regInfo) {
    const auto now = runtime().clock.wallNow();
    // Compares calendar years; month and day play no part. In 2024 a birth year of 2009 gives 15
    // and is turned away, while 2008 gives 16 and goes on. A refusal also signs the user out of
    // the provider, and nothing is sent to the server.
    if (yearOf(now) - yearOf(regInfo.birthday) <= 15) {
        trackThirdPartyEvent("Info Invalid", "Bad DOB", "Age is too young");
        parts().providerSignOut(regInfo.provider);
        if (parts().flow.errorDialogs)
            parts().flow.errorDialogs->showErrorDialogWithTitle(
                "Login Failure",
                "You need to be at least 16 years old to sign up for Vormelian. Your profile indicates you do not meet this "
                "requirement.",
                false, std::nullopt, std::nullopt, "0", [](bool) {});
        return;
    }
    // Drops an address typed earlier, since the endpoint is now the provider.
    info()->verificationEndpointString.reset();
    const int provider = static_cast<int>(regInfo.provider);
    // Providers 0 to 2 map to endpoint types 3 to 5, and a value outside that range falls back to
    // google. processReply subtracts the same 3 to get the provider back, so the order of both
    // enums and the two offsets must change together.
    info()->endpointType = provider >= 0 && provider <= 2 ? static_cast<VerificationEndpointType>(provider + 3)
                                                          : VerificationEndpointType::google;
    std::weak_ptr<Screen> weak = weakSelf<Screen>();
    auto done = [weak](const std::shared_ptr<ZRStanza>& reply) {
        if (auto self = weak.lock()) self->processReply(reply);
    };
    if (isSignInFlow()) {
        info()->fabricPrefix = "reg_auth_third_party_" + info()->thirdPartyProviderName();
        sentProviderRegistration_ = false;
        std::make_shared<Authenticate3dPartyOperation>(parts().operations, regInfo, done)->enqueue();
    } else {
        info()->fabricPrefix = "reg_third_party_" + info()->thirdPartyProviderName();
        // Set before the operation is queued, because processReply uses it to tell an answered
        // provider sign-up from an answered sign-in.
        sentProviderRegistration_ = true;
        std::make_shared<Register3dPartyOperation>(parts().operations, regInfo, std::string(), done)->enqueue();
    }
}

// The provider's name goes into the event's name between brackets, and the detail into a single
// property. A generic failure ends in ")_Error" with the property "error" set to "Generic error".
void Screen::trackThirdPartyEvent(const std::string& suffix, const std::string& key, const std::string& value) {
    trackEvent("reg_third_party_(" + info()->thirdPartyProviderName() + ")_" + suffix, {{key, platform::Value(value)}});
}

// A cancelled sign-in leaves at once, without a trace. Other failures are tracked even when there
// is no dialog presenter.
void Screen::showThirdPartyError(ThirdPartyRegError error) {
    const auto failure = failureFor(error);
    if (!failure) return;
    trackThirdPartyEvent(failure->suffix, failure->key, failure->value);
    if (parts().flow.errorDialogs)
        parts().flow.errorDialogs->showErrorDialogWithTitle(failure->title, failure->message, false, std::nullopt,
                                                            std::nullopt, "0", [](bool) {});
}

// Common end of the typed and the provider requests. It first takes over what the reply says about
// the account and the code's lifetime, then branches on the status. A missing reply goes to the
// error handler without a status.
void Screen::processReply(const std::shared_ptr<ZRStanza>& reply) {
    const auto failed = StreamReadyHUDStanzaOperation::lastEnqueued();
    if (!reply) {
        processServerErrorWithStatus(std::nullopt, failed);
        return;
    }
    const auto status = reply->status();
    const auto& attributes = reply->attributes();
    // The server knows the account although the user was signing up, so later requests from this
    // screen authenticate instead of registering.
    if (const auto* isNew = attributes.find("new"); isNew && *isNew == "false" && info()->flow == RegistrationFlowType::signUp)
        info()->flow = RegistrationFlowType::signUpRedirectedToSignIn;
    if (const auto* expires = attributes.find("expires")) {
        const std::string& text = *expires;
        // Accepts an optional sign followed by 1 to 18 digits. The limit keeps std::stoll from
        // throwing, as 18 digits always fit into 64 bits. "+300" is stored as 300; "-5", "0", ""
        // and "5m" leave the previous lifetime in place.
        std::size_t digits = (!text.empty() && (text[0] == '+' || text[0] == '-')) ? 1 : 0;
        const bool whole = text.size() > digits &&
                           text.find_first_not_of("0123456789", digits) == std::string::npos && text.size() - digits <= 18;
        if (whole) {
            const int64_t value = std::stoll(text);
            if (value > 0) info()->verificationCodeTTL = value;
        }
    }
    if (status == "sms_sent" || status == "email_sent") {
        // The destination is recorded before the segue, so it is in place when the next screen
        // opens.
        info()->destination = status == "sms_sent" ? RegistrationVerificationDestinationType::sms
                                                   : RegistrationVerificationDestinationType::email;
        performSegue("AuthContinueToVerifyCode");
        return;
    }
    if (status == "created" || status == "authenticated") {
        // The status is known to be present here, because an empty optional doesn't equal either
        // text.
        finishRegistration(*status);
        return;
    }
    // The account of a provider sign-up exists: sign in with the same provider instead, once. A
    // sign-in answered the same way (or a second redirect) is an error, not another round.
    if (status == "account_exists" && info()->isThirdPartyProviderEndpointType() && sentProviderRegistration_ &&
        !redirectedToSignIn_) {
        // Both flags change before the new sign-in starts. This one isn't cleared again here,
        // which limits the screen to one redirect and rules out a loop between sign-up and
        // sign-in.
        redirectedToSignIn_ = true;
        sentProviderRegistration_ = false;
        trackEvent(info()->thirdPartyProviderName() + "_signup_into_signin");
        info()->flow = RegistrationFlowType::signUpRedirectedToSignIn;
        setControlsEnabled(true);
        // Undoes the offset from continueWithThirdPartyInfo: endpoint type 4 gives provider 1. The
        // condition above has made sure that the endpoint belongs to a provider.
        signInWithProvider(static_cast<ThirdPartyRegistrationProvider>(static_cast<int>(info()->endpointType) - 3), true);
        return;
    }
    // Reached by unknown statuses, by a reply without a status and by an "account_exists" that
    // doesn't qualify for the redirect.
    processServerErrorWithStatus(status, failed);
}

}  // namespace qv
