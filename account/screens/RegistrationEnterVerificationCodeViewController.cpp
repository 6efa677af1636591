/*
 * Takes the verification code through a text field one point in size with clear text, and draws
 * the typed characters in a row of labels instead. Each edit reaches the field's delegate method,
 * which repaints the labels and sends the code once enough characters are there. Replies to a sent
 * code and to a resend both end in internalProcessStanza, which moves on, finishes, renews the
 * lifetime or reports an error and empties the entry. The info must be set before the view loads,
 * because viewDidLoad reads the flow, the destination and the lifetime from it.
 */
#include "account/screens/RegistrationEnterVerificationCodeViewController.h"

#include <cstdio>

#include "foundation/cells/ViewAnimations.h"
#include "foundation/styles/QVRNButtonStyle.h"
#include "foundation/styles/QVRNFontStyle.h"
#include "foundation/styles/UIColorPalette.h"
#include "foundation/views/HapticHelper.h"
#include "foundation/views/KeyboardAvoidance.h"
#include "platform/ui/Constraint.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Text.h"

namespace qv {

namespace ui = platform::ui;
using Screen = RegistrationEnterVerificationCodeViewController;

// Builds the tree and its constraints without reading the info. Texts and styles that depend on it
// follow in viewDidLoad.
void Screen::loadView() {
    auto root = std::make_shared<ui::View>();
    root->setAccessibilityIdentifier("code");
    codeTextField_ = std::make_shared<ui::TextField>();
    codeTextField_->setAccessibilityIdentifier("code.field");
    codeTextField_->setKeyboardType(ui::KeyboardType::NumberPad);
    // The labels show what is typed; the field itself shows nothing.
    codeTextField_->setTextColor(ui::Color::clear());
    // The tint colours the cursor, which would otherwise show as a speck in the corner of the
    // screen.
    codeTextField_->setTintColor(ui::Color::clear());
    viewVCodeLabels_ = std::make_shared<ui::View>();
    viewVCodeLabels_->setAccessibilityIdentifier("code.labels");
    labelMiddle_ = std::make_shared<ui::Label>();
    labelMiddle_->setAccessibilityIdentifier("code.middle");
    labelMiddle_->setNumberOfLines(0);
    labelMiddle_->setTextColor(ui::Color::white());
    labelMiddle_->setTextAlignment(ui::TextAlignment::Center);
    labelDontGet_ = std::make_shared<ui::Label>();
    labelDontGet_->setAccessibilityIdentifier("code.dontGet");
    labelDontGet_->setText("Didn't get a code?");
    labelDontGet_->setTextAlignment(ui::TextAlignment::Center);
    buttonResend_ = std::make_shared<ui::Button>(ui::Button::Type::Custom);
    buttonResend_->setAccessibilityIdentifier("code.resend");
    buttonResend_->setTitle("Resend Code", ui::ControlStateNormal);
    labelVCodeTTL_ = std::make_shared<ui::Label>();
    labelVCodeTTL_->setAccessibilityIdentifier("code.ttl");
    labelVCodeTTL_->setNumberOfLines(0);
    labelVCodeTTL_->setTextAlignment(ui::TextAlignment::Center);
    // Gathered here and activated together at the end, when the views they connect all hang under
    // root.
    std::vector<ui::ConstraintRef> constraints;
    for (std::size_t i = 0; i < kCodeLength; ++i) {
        auto label = std::make_shared<ui::Label>();
        label->setAccessibilityIdentifier("code.char" + std::to_string(i + 1));
        label->setTextAlignment(ui::TextAlignment::Center);
        label->setFont(ui::Font::system(32, ui::FontWeight::Medium));
        label->setTextColor(ui::Color::white());
        label->setTranslatesAutoresizingMaskIntoConstraints(false);
        auto line = std::make_shared<ui::View>();
        line->setBackgroundColor(ui::Color::white());
        line->setTranslatesAutoresizingMaskIntoConstraints(false);
        viewVCodeLabels_->addSubview(label);
        viewVCodeLabels_->addSubview(line);
        // A cell is 44 wide with a gap of 12, so the cells start at 0, 56, 112 and 168. The last
        // one ends at 212, which is the fixed row width of 56 * 3 + 44 set below. That width and
        // kCodeLength have to change together.
        const double x = static_cast<double>(i) * 56;
        constraints.insert(constraints.end(),
                           {label->leadingAnchor().constraintEqualTo(viewVCodeLabels_->leadingAnchor(), x),
                            label->topAnchor().constraintEqualTo(viewVCodeLabels_->topAnchor()),
                            label->widthAnchor().constraintEqualToConstant(44),
                            label->heightAnchor().constraintEqualToConstant(48),
                            line->leadingAnchor().constraintEqualTo(label->leadingAnchor()),
                            line->widthAnchor().constraintEqualTo(label->widthAnchor()),
                            line->topAnchor().constraintEqualTo(label->bottomAnchor()),
                            line->heightAnchor().constraintEqualToConstant(2)});
        // The labels are kept because the delegate method writes to them. The underlines need no
        // later access and stay owned by the row.
        charLabels_[i] = label;
    }
    // The content lies in a scroll view that starts below the bars, so that the keyboard can lift
    // it and a finger bring back what it lifted past the top.
    scroll_ = std::make_shared<ui::ScrollView>();
    scroll_->setAccessibilityIdentifier("code.scroll");
    // The top of the scroll view is already pinned to the safe area, so an automatic inset would
    // allow for the bars a second time.
    scroll_->setContentInsetAdjustmentBehavior(ui::ScrollView::ContentInsetAdjustmentBehavior::Never);
    scroll_->setClipsToBounds(true);
    codeTextField_->setTranslatesAutoresizingMaskIntoConstraints(false);
    // The field is a child of root and not of the scroll view, so it stays in place while the
    // content moves. It has to be in the tree to take the keyboard.
    root->addSubview(codeTextField_);
    scroll_->setTranslatesAutoresizingMaskIntoConstraints(false);
    root->addSubview(scroll_);
    for (const auto& view : std::vector<std::shared_ptr<ui::View>>{labelMiddle_, viewVCodeLabels_, labelDontGet_, buttonResend_, labelVCodeTTL_}) {
        view->setTranslatesAutoresizingMaskIntoConstraints(false);
        scroll_->addSubview(view);
    }
    // Pins a view to root instead of the scroll view, so its width comes from the screen and long
    // text wraps. A root 390 wide leaves 342 between the margins.
    auto sides = [&](const std::shared_ptr<ui::View>& view) {
        constraints.push_back(view->leadingAnchor().constraintEqualTo(root->leadingAnchor(), 24));
        constraints.push_back(view->trailingAnchor().constraintEqualTo(root->trailingAnchor(), -24));
    };
    sides(labelMiddle_);
    sides(labelDontGet_);
    sides(labelVCodeTTL_);
    // The content forms a chain in which each view hangs from the one above, so a sentence that
    // wraps to more lines pushes the rest down. Nothing ties the chain to the bottom of the scroll
    // view, which is why the content size is set by hand after layout.
    constraints.insert(constraints.end(), {
        codeTextField_->topAnchor().constraintEqualTo(root->topAnchor()),
        codeTextField_->leadingAnchor().constraintEqualTo(root->leadingAnchor()),
        codeTextField_->widthAnchor().constraintEqualToConstant(1),
        codeTextField_->heightAnchor().constraintEqualToConstant(1),
        scroll_->topAnchor().constraintEqualTo(root->safeAreaLayoutGuide().topAnchor()),
        scroll_->bottomAnchor().constraintEqualTo(root->bottomAnchor()),
        scroll_->leadingAnchor().constraintEqualTo(root->leadingAnchor()),
        scroll_->trailingAnchor().constraintEqualTo(root->trailingAnchor()),
        labelMiddle_->topAnchor().constraintEqualTo(scroll_->topAnchor(), 44 + 24),
        viewVCodeLabels_->topAnchor().constraintEqualTo(labelMiddle_->bottomAnchor(), 32),
        viewVCodeLabels_->centerXAnchor().constraintEqualTo(root->centerXAnchor()),
        viewVCodeLabels_->widthAnchor().constraintEqualToConstant(56 * 3 + 44),
        viewVCodeLabels_->heightAnchor().constraintEqualToConstant(50),
        labelDontGet_->topAnchor().constraintEqualTo(viewVCodeLabels_->bottomAnchor(), 40),
        buttonResend_->topAnchor().constraintEqualTo(labelDontGet_->bottomAnchor(), 8),
        buttonResend_->centerXAnchor().constraintEqualTo(root->centerXAnchor()),
        labelVCodeTTL_->topAnchor().constraintEqualTo(buttonResend_->bottomAnchor(), 24),
    });
    ui::LayoutConstraint::activate(constraints);
    setView(root);
}

void Screen::viewDidLoad() {
    RegistrationViewController::viewDidLoad();
    // The sentence is built once as the view loads, while the lifetime text is refreshed again
    // after a resend.
    buildMiddleLabel();
    UIButton::styleWith(*buttonResend_, QVRNButtonStyle(14));
    UILabel::styleWith(*labelDontGet_, QVRNFontStyle(19));
    UILabel::styleWith(*labelVCodeTTL_, QVRNFontStyle(19));
    // The closures are held by views that the screen owns, so a strong pointer in them would form
    // a cycle and keep the screen alive.
    std::weak_ptr<Screen> weak = weakSelf<Screen>();
    codeTextField_->setDelegate(weak);
    buttonResend_->addAction(ui::ControlEventTouchUpInside, [weak](ui::Control&) {
        if (auto self = weak.lock()) self->onResendCodeButtonClicked();
    });
    // A tap on the screen brings the keyboard back, since the field itself is too small to be hit.
    auto tap = std::make_shared<ui::TapGestureRecognizer>([weak](ui::GestureRecognizer&) {
        if (auto self = weak.lock()) self->focusToVerificationCode();
    });
    // Without this the recogniser would take the touch away from Resend, which lies within the
    // same view.
    tap->setCancelsTouchesInView(false);
    view()->addGestureRecognizer(tap);
    // The keyboard lifts the content until the lifetime, and with it Resend, clears the keys; on a
    // phone too short for both, no further than keeps the typed code in sight below the bar.
    UIScrollView::avoidKeyboardFor(scroll_, labelVCodeTTL_, 0, viewVCodeLabels_);
    // Tracked for the plain sign-up flow. A sign-up that was turned into a sign-in has another
    // flow by now and is not counted.
    if (info()->flow == RegistrationFlowType::signUp) trackEvent("reg_start_verify");
    updateVCodeTTL();
}

// The content scrolls as far as the lifetime and a margin under it, so that with the keyboard up
// a finger can bring the sentence above the code back into view, and Resend again after it.
void Screen::viewDidLayoutSubviews() {
    RegistrationViewController::viewDidLayoutSubviews();
    // The label's frame is up to date once layout has run. With its lower edge at 420, for
    // example, the content becomes 444 high, and a width equal to the bounds leaves nothing to
    // scroll sideways.
    scroll_->setContentSize({scroll_->bounds().width, labelVCodeTTL_->frame().maxY() + 24});
}

// Blanks the labels when the screen comes back. After a complete code fullCodeEntered_ is still
// set, so the next key starts a new code and the old text in the field does not return.
void Screen::viewWillAppear(bool animated) {
    RegistrationViewController::viewWillAppear(animated);
    resetVerificationCode();
    // The screen may be shown outside a navigation controller, in which case there is no bar to
    // reveal.
    if (auto stack = navigationController()) stack->setNavigationBarHidden(false, animated);
}

void Screen::viewDidAppear(bool animated) {
    RegistrationViewController::viewDidAppear(animated);
    // The focus waits until the screen is up, and is requested again each time it reappears.
    focusToVerificationCode();
}

// Names the place the code went to as exactly as the info allows. An address or number is shown if
// the code went to the very endpoint the user typed. A user who typed a phone number but gets the
// code by mail reads "your email address".
void Screen::buildMiddleLabel() {
    const auto& state = *info();
    // These defaults remain for a text message to a user who did not type a number, and for a
    // destination that is neither sms nor email.
    std::string target = "your phone number";
    std::string tail = ". Please enter this code to complete verification:";
    if (state.destination == RegistrationVerificationDestinationType::email) {
        target = state.endpointType == VerificationEndpointType::email && state.verificationEndpointString
                     ? *state.verificationEndpointString
                     : "your email address";
        tail = ". Please check your email and enter this code to complete verification:";
    } else if (state.destination == RegistrationVerificationDestinationType::sms &&
               state.endpointType == VerificationEndpointType::phone && state.verificationEndpointString) {
        target = parts().formatNumber(*state.verificationEndpointString, false);
    }
    // Three runs make up the sentence, with the target in a font of size 27 between body text of
    // size 19.
    const ui::TextAttributes body{UIFont::fontFor(QVRNFontStyle(19)), UIColor::qvrnWhite(), std::nullopt};
    ui::AttributedString text("We have sent a 4 digit code to ", body);
    text.append(ui::AttributedString(target, ui::TextAttributes{UIFont::fontFor(QVRNFontStyle(27)), UIColor::qvrnWhite(), std::nullopt}));
    text.append(ui::AttributedString(tail, body));
    labelMiddle_->setAttributedText(text);
}

// Shows the lifetime in whole minutes with a hint that depends on the destination. Runs as the
// view loads and after a resend is confirmed.
void Screen::updateVCodeTTL() {
    const auto destination = info()->destination;
    // Each format takes at most one long, matching the single argument passed to snprintf. The
    // empty one ignores the argument and gives an empty text.
    const char* format = destination == RegistrationVerificationDestinationType::sms
                             ? "Your code is valid for %ld minutes only. We may also send your code to the email address "
                               "associated with your account."
                         : destination == RegistrationVerificationDestinationType::email
                             ? "Your code is valid for %ld minutes only. Please check your spam folder before resending."
                             : "";
    // Zero and negative values mean that no lifetime is known, so a blank takes the place of the
    // sentence.
    if (info()->verificationCodeTTL <= 0) {
        labelVCodeTTL_->setText(" ");
        return;
    }
    // Integer division rounds down: both 600 and 659 seconds give 10 minutes.
    const long minutes = static_cast<long>(info()->verificationCodeTTL / 60);
    char text[256];
    // The longer format has well under 150 characters, so it fits the buffer even with the widest
    // long. snprintf would cut off anything beyond 255.
    std::snprintf(text, sizeof text, format, minutes);
    labelVCodeTTL_->setText(std::string(text));
}

// Blanks the labels and leaves the field's text alone, so a caller that wants to start over has to
// empty the field as well.
void Screen::resetVerificationCode() {
    for (const auto& label : charLabels_) label->setText(" ");
}

void Screen::focusToVerificationCode() {
    if (!codeTextField_->isFirstResponder()) codeTextField_->becomeFirstResponder();
}

// Called before the field applies an edit, so the resulting text is worked out here first.
// Returning true lets the field apply the edit, false refuses it.
bool Screen::textField(const std::shared_ptr<ui::TextField>& field, ui::TextRange range, std::string_view replacement) {
    // This may refer to the field's own string, so it must not be read after the setText further
    // down.
    const std::string& old = field->text();
    // The range counts UTF-16 units while the string holds bytes, and an accented letter can be
    // one unit but two bytes. For digits the two agree: typing "3" after "12" has location 2 and
    // length 0, which gives "123".
    const std::size_t from = ui::byteOffsetOfUtf16(old, range.location);
    const std::size_t to = ui::byteOffsetOfUtf16(old, range.end());
    std::string text = old.substr(0, from) + std::string(replacement) + old.substr(to);
    // Typing after a complete code starts a new code: the field then holds the typed text alone
    // (set here, since applying the edit to the emptied field would place it past the end).
    const bool restart = fullCodeEntered_;
    // With "1234" in the field and "5" typed, the text becomes "5" and the labels show that alone.
    // A deletion brings an empty replacement and so clears the entry.
    if (restart) {
        fullCodeEntered_ = false;
        text = std::string(replacement);
        field->setText(text);
    }
    const auto offsets = ui::characterOffsets(text);  // start of each character, then the end
    // There is one offset more than there are characters: "123" gives 0, 1, 2, 3 and therefore
    // three characters.
    const std::size_t characters = offsets.empty() ? 0 : offsets.size() - 1;
    // Labels past the end of the text are emptied, which also covers deletions. Reading offsets[i
    // + 1] stays in range because it happens just for i below characters.
    for (std::size_t i = 0; i < kCodeLength; ++i)
        charLabels_[i]->setText(i < characters ? std::string(ui::substringInUtf16Range(text, {offsets[i], offsets[i + 1] - offsets[i]})) : std::string());
    // A pasted code gets here in a single edit, just as the last typed digit does.
    if (characters >= kCodeLength) {
        // Set before sending, so whatever the server answers, the next edit begins a new code.
        fullCodeEntered_ = true;
        // The text is passed along because the field still holds the previous one until this
        // method returns true.
        sendVerificationCode(text);
    }
    // After a restart the field already holds the new text, so the edit must not be applied on top
    // of it.
    return !restart;
}

void Screen::sendVerificationCode(const std::string& code) {
    // The keyboard goes away while the reply is awaited, and a failed attempt brings it back
    // through didHandleBackendErrorStatus.
    codeTextField_->resignFirstResponder();
    // Overwritten by a resend with its own prefix, so it belongs to whichever request was started
    // last.
    info()->fabricPrefix = "reg_validation_";
    std::weak_ptr<Screen> weak = weakSelf<Screen>();
    std::make_shared<SendVerificationCodeOperation>(parts().operations, code, [weak](const std::shared_ptr<ZRStanza>& reply) {
        // A reply that arrives after the screen has gone finds nothing to lock and is dropped.
        if (auto self = weak.lock()) self->internalProcessStanza(reply);
    })->enqueue();
}

// Asks for a new code and leaves the typed characters in place. Success comes back as "sms_sent"
// or "email_sent", and other failures take the same path as a wrong code.
void Screen::onResendCodeButtonClicked() {
    info()->fabricPrefix = "reg_resendCode_";
    std::weak_ptr<Screen> weak = weakSelf<Screen>();
    std::make_shared<ReSendVerificationCodeOperation>(parts().operations, [weak](const std::shared_ptr<ZRStanza>& reply) {
        if (auto self = weak.lock()) self->internalProcessStanza(reply);
    })->enqueue();
}

// Sorts the reply by its status. A missing status equals none of the strings and so ends in the
// error handling at the bottom.
void Screen::internalProcessStanza(const std::shared_ptr<ZRStanza>& reply) {
    const auto status = statusOf(reply);
    // The code was accepted but registration has further steps, so the next screen follows.
    if (status == "validated") {
        performSegue("segueValidationCodeAccepted");
        return;
    }
    // Here the account is ready for use and registration ends without another screen.
    if (status == "authenticated") {
        finishRegistration(*status);
        return;
    }
    if (status == "sms_sent" || status == "email_sent") {
        // The alert is skipped when the parts carry no alerts object, but the lifetime below is
        // still renewed.
        if (parts().alerts)
            parts().alerts->showAlertWithTitle("New Verification Code Sent",
                                               "Please check your email or messages for your new code. Note that your "
                                               "previous code is no longer valid.",
                                               {}, std::nullopt, 1, [](int, bool) {});
        // Without the attribute, or with an empty one, the previous lifetime stays.
        if (const auto* expires = reply->attributes().find("expires"); expires && !expires->empty()) {
            // The leading whole number; 0 when the text does not begin with one.
            long long value = 0;
            // "600" and "600s" both give 600, while "ten" converts nothing and is set to 0.
            if (std::sscanf(expires->c_str(), "%lld", &value) != 1) value = 0;
            // A value of 0 or less is stored too, and updateVCodeTTL then shows a blank instead of
            // a lifetime.
            info()->verificationCodeTTL = value;
        }
        updateVCodeTTL();
        return;
    }
    // Whatever is left counts as a failure, of a resend as well as of a code, and is felt and seen
    // before the error is reported.
    HapticHelper::heavyTap();
    UIView::shake(*viewVCodeLabels_);
    std::weak_ptr<Screen> weak = weakSelf<Screen>();
    // The entry is emptied from this callback and not right away, so the typed code stays visible
    // until the error has been handled.
    processServerErrorWithStatus(status, StreamReadyHUDStanzaOperation::lastEnqueued(), [weak](const std::string& handled) {
        if (auto self = weak.lock()) self->didHandleBackendErrorStatus(handled);
    });
}

// The status is ignored because the screen recovers in the same way from each of them: it returns
// to an empty entry with the keyboard up.
void Screen::didHandleBackendErrorStatus(const std::string&) {
    // The labels are painted by the delegate method and not by the field, so they have to be
    // blanked separately.
    codeTextField_->setText("");
    resetVerificationCode();
    focusToVerificationCode();
}

}  // namespace qv
