/*
 * Builds two plain pages of the registration: the terms of use with an agree button, and a short
 * text about the service. On the terms page loadView makes the views, viewDidLoad wires the
 * button, and viewWillAppear fills in the rest at each appearance: it picks text, title and
 * agreement flag by type_, so setType has to come before that. The two flags are static, so an
 * agreement outlives the screen on which it was given.
 */
#include "account/screens/RegistrationShowTOSViewController.h"

#include "foundation/styles/QVRNFontStyle.h"
#include "foundation/styles/UIColorPalette.h"

namespace qv {

namespace ui = platform::ui;

bool RegistrationShowTOSViewController::outboundTermsAgreed = false;
bool RegistrationShowTOSViewController::inboundTermsAgreed = false;

void RegistrationShowTOSViewController::loadView() {
    auto root = std::make_shared<ui::View>();
    tosLabel_ = std::make_shared<ui::TextView>();
    tosLabel_->setAccessibilityIdentifier("tos.text");
    tosLabel_->setEditable(false);
    tosLabel_->setTextColor(ui::Color::white());
    tosLabel_->setBackgroundColor(ui::Color::clear());
    tosLabel_->setTranslatesAutoresizingMaskIntoConstraints(false);
    buttonAgree_ = std::make_shared<ui::Button>(ui::Button::Type::Custom);
    buttonAgree_->setAccessibilityIdentifier("tos.agree");
    buttonAgree_->setTitle("Agree", ui::ControlStateNormal);
    buttonAgree_->setBackgroundColor(UIColor::qvrnGreen());
    buttonAgree_->setTranslatesAutoresizingMaskIntoConstraints(false);
    root->addSubview(tosLabel_);
    root->addSubview(buttonAgree_);
    // The text ends above the agree button; with the button hidden it reaches the bottom instead.
    bottomConstraint_ = tosLabel_->bottomAnchor().constraintEqualTo(root->safeAreaAnchor(ui::LayoutAttribute::Bottom), -16);
    bottomConstraint_->setPriority(999);
    ui::LayoutConstraint::activate({
        tosLabel_->topAnchor().constraintEqualTo(root->safeAreaAnchor(ui::LayoutAttribute::Top), 44 + 8),
        tosLabel_->leadingAnchor().constraintEqualTo(root->leadingAnchor(), 16),
        tosLabel_->trailingAnchor().constraintEqualTo(root->trailingAnchor(), -16),
        buttonAgree_->topAnchor().constraintGreaterThanOrEqualTo(tosLabel_->bottomAnchor(), 8),
        buttonAgree_->centerXAnchor().constraintEqualTo(root->centerXAnchor()),
        buttonAgree_->widthAnchor().constraintEqualToConstant(200),
        buttonAgree_->heightAnchor().constraintEqualToConstant(44),
        buttonAgree_->bottomAnchor().constraintEqualTo(root->safeAreaAnchor(ui::LayoutAttribute::Bottom), -16),
    });
    setView(root);
}

void RegistrationShowTOSViewController::viewDidLoad() {
    RegistrationViewController::viewDidLoad();
    // The button's action holds the screen weakly: the screen owns the button, so a strong capture
    // would make a cycle and neither would be freed.
    std::weak_ptr<RegistrationShowTOSViewController> weak = weakSelf<RegistrationShowTOSViewController>();
    buttonAgree_->addAction(ui::ControlEventTouchUpInside, [weak](ui::Control&) {
        if (auto self = weak.lock()) self->onAgreeButtonClicked();
    });
}

void RegistrationShowTOSViewController::viewWillAppear(bool animated) {
    RegistrationViewController::viewWillAppear(animated);
    // Type 1 alone selects the outbound terms; 0, the default, and every other value select the
    // inbound ones. Text, title and flag all follow this one test, so they cannot disagree.
    const bool outbound = type_ == 1;
    const std::string terms = outbound ? parts().regOutboundTos() : parts().regInboundTos();
    setTitle(outbound ? "Outbound TOS" : "Inbound TOS");
    // After an agreement with type 1, a later outbound screen hides the button, while an inbound
    // one still shows it until its own flag is set.
    const bool agreed = outbound ? outboundTermsAgreed : inboundTermsAgreed;
    buttonAgree_->setHidden(agreed);
    bottomConstraint_->setActive(agreed);
    // Links are put in before the text is parsed, as the styled text is made from the finished
    // page. page_ keeps the result so that page() reports what is on show.
    page_ = TermsPage::read(replaceLinksFor(terms));
    tosLabel_->setAttributedText(page_.attributed());
}

std::string RegistrationShowTOSViewController::replaceLinksFor(const std::string& text) const {
    return TermsPage::replaceLinksFor(text, parts().termsOfServiceURL(), parts().privacyPolicyURL());
}

// Marks only the kind of terms on show as agreed; without a navigation stack nothing is popped,
// but the flag is still set.
void RegistrationShowTOSViewController::onAgreeButtonClicked() {
    if (auto stack = navigationController()) stack->popViewController(true);
    (type_ == 1 ? outboundTermsAgreed : inboundTermsAgreed) = true;
}

void RegistrationLearnMoreViewController::loadView() {
    auto root = std::make_shared<ui::View>();
    labelTop_ = std::make_shared<ui::Label>();
    labelTop_->setAccessibilityIdentifier("learnMore.text");
    // Zero means no line limit, so the text wraps to as many lines as it needs between the side
    // margins.
    labelTop_->setNumberOfLines(0);
    labelTop_->setText(
        "Vormelian gives you a free U.S. phone number for calls and texts over WiFi or cell data. Calls and texts "
        "between Vormelian users are free anywhere in the world.");
    labelTop_->setTranslatesAutoresizingMaskIntoConstraints(false);
    root->addSubview(labelTop_);
    ui::LayoutConstraint::activate({
        labelTop_->topAnchor().constraintEqualTo(root->safeAreaAnchor(ui::LayoutAttribute::Top), 44 + 16),
        labelTop_->leadingAnchor().constraintEqualTo(root->leadingAnchor(), 24),
        labelTop_->trailingAnchor().constraintEqualTo(root->trailingAnchor(), -24),
    });
    setView(root);
}

void RegistrationLearnMoreViewController::viewWillAppear(bool animated) {
    RegistrationViewController::viewWillAppear(animated);
    UILabel::styleWith(*labelTop_, QVRNFontStyle(19));
}

}  // namespace qv
