/*
 * Shows a dialog that asks for agreement to the terms and reports the outcome once through a
 * completion. show() creates and presents it, loadView() builds the views, and viewDidLoad() sets
 * the starting state and connects the actions. The switch enables the accept button, and accepting
 * dismisses the dialog and passes the completion on to the consent handler. The presentation queue
 * is held weakly, so it is locked again for each use.
 */
#include "account/screens/PYXGDPRConsentRequestViewController.h"

#include "foundation/styles/QVRNFontStyle.h"
#include "foundation/styles/UIColorPalette.h"
#include "platform/ui/DimmingView.h"
#include "platform/ui/Constraint.h"

namespace qv {

namespace ui = platform::ui;
using Screen = PYXGDPRConsentRequestViewController;

// Returns the dialog even when the presentation queue is gone. It is then not on show, and the
// completion stays with it uncalled.
std::shared_ptr<Screen> Screen::show(Parts parts, Completion completion) {
    // Locked before `parts` is moved into the dialog, as it must not be read afterwards.
    auto presentation = parts.presentation.lock();
    auto dialog = std::make_shared<Screen>(std::move(parts));
    // Set before the dialog is presented, because acceptTapped() does nothing without a
    // completion.
    dialog->completion_ = std::move(completion);
    if (presentation) presentation->showAgnosticModalViewController(dialog, 1);
    return dialog;
}

void Screen::loadView() {
    auto root = std::make_shared<ui::View>();
    root->setAccessibilityIdentifier("consent");
    // A clear root lets the screen behind show through around the white dialog.
    root->setBackgroundColor(ui::Color::clear());
    dialogView_ = std::make_shared<ui::View>();
    dialogView_->setAccessibilityIdentifier("consent.dialog");
    dialogView_->setBackgroundColor(ui::Color::white());
    mainTextField_ = std::make_shared<LinkableTextView>();
    mainTextField_->setAccessibilityIdentifier("consent.text");
    mainTextField_->setEditable(false);
    mainTextField_->setText(std::string("We have updated our terms. Please read the ") + kTermsLinkText + " and the " +
                            kPrivacyLinkText + ", and agree to them to go on using Vormelian.");
    consentSwitch_ = std::make_shared<ui::Switch>();
    consentSwitch_->setAccessibilityIdentifier("consent.switch");
    auto switchLabel = std::make_shared<ui::Label>();
    switchLabel->setText("I agree");
    acceptButton_ = std::make_shared<ui::Button>(ui::Button::Type::Custom);
    acceptButton_->setAccessibilityIdentifier("consent.accept");
    acceptButton_->setTitle("Accept", ui::ControlStateNormal);
    acceptButton_->setBackgroundColor(UIColor::qvrnGreen());
    dialogView_->setTranslatesAutoresizingMaskIntoConstraints(false);
    // The screen behind the dialog shows darkened and takes no touch.
    ui::DimmingView::coverBehind(*root);
    // Added after the dimming cover, since later subviews lie above earlier ones.
    root->addSubview(dialogView_);
    for (const auto& view : std::vector<std::shared_ptr<ui::View>>{mainTextField_, consentSwitch_, switchLabel, acceptButton_}) {
        view->setTranslatesAutoresizingMaskIntoConstraints(false);
        dialogView_->addSubview(view);
    }
    // The dialog's height is the sum of its column: 16 + 120 + 12 + 31 + 16 + 44 + 16 = 255. The
    // button's top is tied to the switch and its bottom to the dialog, so a changed height or gap
    // must be changed in the sum too, or the constraints conflict.
    ui::LayoutConstraint::activate({
        dialogView_->centerYAnchor().constraintEqualTo(root->centerYAnchor()),
        dialogView_->leadingAnchor().constraintEqualTo(root->leadingAnchor(), 24),
        dialogView_->trailingAnchor().constraintEqualTo(root->trailingAnchor(), -24),
        mainTextField_->topAnchor().constraintEqualTo(dialogView_->topAnchor(), 16),
        mainTextField_->leadingAnchor().constraintEqualTo(dialogView_->leadingAnchor(), 16),
        mainTextField_->trailingAnchor().constraintEqualTo(dialogView_->trailingAnchor(), -16),
        mainTextField_->heightAnchor().constraintEqualToConstant(120),
        consentSwitch_->topAnchor().constraintEqualTo(mainTextField_->bottomAnchor(), 12),
        consentSwitch_->leadingAnchor().constraintEqualTo(dialogView_->leadingAnchor(), 16),
        consentSwitch_->widthAnchor().constraintEqualToConstant(51),
        consentSwitch_->heightAnchor().constraintEqualToConstant(31),
        dialogView_->heightAnchor().constraintEqualToConstant(16 + 120 + 12 + 31 + 16 + 44 + 16),
        switchLabel->centerYAnchor().constraintEqualTo(consentSwitch_->centerYAnchor()),
        switchLabel->leadingAnchor().constraintEqualTo(consentSwitch_->trailingAnchor(), 12),
        acceptButton_->topAnchor().constraintEqualTo(consentSwitch_->bottomAnchor(), 16),
        acceptButton_->leadingAnchor().constraintEqualTo(dialogView_->leadingAnchor(), 16),
        acceptButton_->trailingAnchor().constraintEqualTo(dialogView_->trailingAnchor(), -16),
        acceptButton_->heightAnchor().constraintEqualToConstant(44),
        acceptButton_->bottomAnchor().constraintEqualTo(dialogView_->bottomAnchor(), -16),
    });
    setView(root);
}

void Screen::viewDidLoad() {
    ViewController::viewDidLoad();
    setModalPresentationStyle(ui::ModalPresentationStyle::OverCurrentContext);
    dialogView_->layer().cornerRadius = 10;
    // Switch and button are set together here, because consentSwitchChanged() brings them in line
    // only after the user moves the switch.
    consentSwitch_->setOn(false);
    acceptButton_->setEnabled(false);
    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    // Each action copies this small helper and gets the screen, or null once it is gone, at the
    // moment it runs. The views belong to the screen, so a strong pointer in their actions would
    // keep it alive for good.
    auto self = [weak] { return std::static_pointer_cast<Screen>(weak.lock()); };
    mainTextField_->addLinkStyle(kTermsLinkText, QVRNFontStyle(15), [self] {
        if (auto screen = self()) screen->parts_.showTermsOfUse();
    });
    mainTextField_->addLinkStyle(kPrivacyLinkText, QVRNFontStyle(15), [self] {
        // The address is asked for at the tap, not when the link is set up.
        if (auto screen = self()) screen->parts_.showModalBrowser(screen->parts_.privacyPolicyURL());
    });
    consentSwitch_->addAction(ui::ControlEventValueChanged, [self](ui::Control&) {
        if (auto screen = self()) screen->consentSwitchChanged();
    });
    acceptButton_->addAction(ui::ControlEventTouchUpInside, [self](ui::Control&) {
        if (auto screen = self()) screen->acceptTapped();
    });
}

void Screen::consentSwitchChanged() { acceptButton_->setEnabled(consentSwitch_->isOn()); }

// Takes the completion out first, so that a second tap, for instance while the dialog is going
// away, returns at once and the consent is sent only once.
void Screen::acceptTapped() {
    if (!completion_) return;
    Completion completion = std::move(completion_);
    // A moved-from std::function may still hold something, so it is emptied by hand for the check
    // above to work.
    completion_ = nullptr;
    // The consent does not wait for the dismissal: the callback is empty and the sending follows
    // straight on. If the queue is gone, the consent is sent all the same.
    if (auto presentation = parts_.presentation.lock())
        presentation->dismissPresentedViewController(std::static_pointer_cast<ui::ViewController>(shared_from_this()), {});
    auto handler = parts_.consentHandler ? parts_.consentHandler() : nullptr;
    if (!handler) {
        // Nothing to send it through: the waiting permission queue must still go on.
        completion(false, std::nullopt);
        return;
    }
    // From here on the handler owns the completion and the dialog has no more part in the result.
    handler->sendConsent(std::move(completion));
}

}  // namespace qv
