/*
 * Asks for a typed word, a login check and a last alert before it starts the account closing. Each
 * edit of the field decides whether the button is enabled, a tap on the button leads to the alert,
 * and the alert's answer leads to close(). That method puts the screen's spinner and alert
 * callbacks into the parts from links_.closing and then starts AccountClosing::run with them. The
 * spinner_ field ties showing and dismissing the spinner together. The callbacks hold the screen
 * weakly, so a control, an alert or a running closing does not keep it alive.
 */
#include "account/screens/ConfirmCloseAccountViewController.h"

#include "foundation/StringHelpers.h"
#include "foundation/StringTable.h"
#include "foundation/cells/ViewAnimations.h"
#include "foundation/styles/QVRNButtonStyle.h"
#include "foundation/styles/QVRNFontStyle.h"
#include "foundation/views/HapticHelper.h"
#include "foundation/views/ModalPresentationQueue.h"
#include "platform/ui/Constraint.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"

namespace qv {

namespace {

std::string localized(std::string_view key) { return StringTable::main().localizedString(key); }

}  // namespace

void ConfirmCloseAccountViewController::viewDidLoad() {
    DetailViewController::viewDidLoad();
    setTitle(localized("Close Account"));
    // The screen's own view stands in when the base class gives no content view.
    const auto content = contentView() ? contentView() : view();
    auto prompt = std::make_shared<ui::Label>();
    prompt->setTranslatesAutoresizingMaskIntoConstraints(false);
    prompt->setNumberOfLines(0);
    prompt->setText(localized("To close your account, type CLOSE below and tap Close Account."));
    UILabel::styleWith(*prompt, 34);
    textField_ = std::make_shared<ui::TextField>();
    textField_->setTranslatesAutoresizingMaskIntoConstraints(false);
    textField_->setAccessibilityIdentifier("closeAccount.word");
    textField_->setPlaceholder(kConfirmationWord);
    closeButton_ = std::make_shared<ui::Button>();
    closeButton_->setTranslatesAutoresizingMaskIntoConstraints(false);
    closeButton_->setAccessibilityIdentifier("closeAccount.close");
    closeButton_->setTitle(localized("Close Account"), ui::ControlStateNormal);
    UIButton::styleWith(*closeButton_, QVRNButtonStyle(11));
    // The button starts disabled because the empty field does not match the word, and
    // onTextChange() runs only after an edit.
    closeButton_->setEnabled(false);
    for (const auto& subview : std::vector<std::shared_ptr<ui::View>>{prompt, textField_, closeButton_}) content->addSubview(subview);
    ui::LayoutConstraint::activate({
        prompt->leadingAnchor().constraintEqualTo(content->leadingAnchor(), 16),
        prompt->trailingAnchor().constraintEqualTo(content->trailingAnchor(), -16),
        prompt->topAnchor().constraintEqualTo(content->safeAreaLayoutGuide().topAnchor(), 24),
        textField_->leadingAnchor().constraintEqualTo(prompt->leadingAnchor()),
        textField_->trailingAnchor().constraintEqualTo(prompt->trailingAnchor()),
        textField_->topAnchor().constraintEqualTo(prompt->bottomAnchor(), 16),
        textField_->heightAnchor().constraintEqualToConstant(44),
        closeButton_->leadingAnchor().constraintEqualTo(prompt->leadingAnchor()),
        closeButton_->trailingAnchor().constraintEqualTo(prompt->trailingAnchor()),
        closeButton_->topAnchor().constraintEqualTo(textField_->bottomAnchor(), 24),
        closeButton_->heightAnchor().constraintEqualToConstant(48),
    });

    // The screen owns the field and the button, and these own their actions. A strong pointer in
    // an action would close that circle and the screen would never be freed.
    std::weak_ptr<ConfirmCloseAccountViewController> weak =
        std::static_pointer_cast<ConfirmCloseAccountViewController>(shared_from_this());
    textField_->addAction(ui::ControlEventEditingChanged, [weak](ui::Control&) {
        if (auto self = weak.lock()) self->onTextChange();
    });
    closeButton_->addAction(ui::ControlEventTouchUpInside, [weak](ui::Control&) {
        if (auto self = weak.lock()) self->onCloseButtonTap();
    });
    auto tap = std::make_shared<ui::TapGestureRecognizer>([weak](ui::GestureRecognizer&) {
        if (auto self = weak.lock()) self->onViewTap();
    });
    // The recognizer covers the whole view, the button included. Touches must still reach the
    // control under the finger, or the tap that hides the keyboard would swallow the button's own
    // tap.
    tap->setCancelsTouchesInView(false);
    view()->addGestureRecognizer(tap);
}

void ConfirmCloseAccountViewController::viewDidAppear(bool animated) {
    DetailViewController::viewDidAppear(animated);
    textField_->becomeFirstResponder();
}

void ConfirmCloseAccountViewController::onViewTap() { view()->endEditing(); }

// Runs on each edit, so the button is disabled again as soon as a matching word is changed.
void ConfirmCloseAccountViewController::onTextChange() {
    const std::string text = textField_->text();
    // The comparison is exact: "close" and "CLOSE " both leave the button disabled.
    const bool matches = text == kConfirmationWord;
    closeButton_->setEnabled(matches);
    // A wrong word of the right length.
    if (!matches && characterCount(text) == characterCount(std::string_view(kConfirmationWord))) {
        // Waiting for the full length keeps unfinished typing quiet. "CLO" has 3 characters
        // against 5 and only leaves the button disabled, while "CLOSR" has 5 and shakes the field.
        HapticHelper::heavyTap();
        UIView::shake(*textField_);
    }
}

// Checks the login first, then asks for the last confirmation. Nothing is closed here directly:
// only the alert's callback calls close().
void ConfirmCloseAccountViewController::onCloseButtonTap() {
    textField_->resignFirstResponder();
    // A link that is not set counts as not logged in, so the closing does not start without a
    // positive answer.
    if (!links_.isLogged || !links_.isLogged()) {
        if (links_.showConnectingAlert) links_.showConnectingAlert();
        return;
    }
    // Without a presenter the last question cannot be asked, so the tap ends here and the account
    // stays open.
    if (!links_.alerts) return;
    std::weak_ptr<ConfirmCloseAccountViewController> weak =
        std::static_pointer_cast<ConfirmCloseAccountViewController>(shared_from_this());
    links_.alerts->showAlertWithTitle(localized("Close Account"), localized("Really close your account?\nThis is the last step."),
                                      {localized("Continue")}, localized("Cancel"), 1, [weak](int, bool cancelled) {
                                          auto self = weak.lock();
                                          if (!self) return;
                                          if (cancelled) {
                                              // Cancelling leaves the whole flow for the root
                                              // screen and does not return to the typed word.
                                              if (auto stack = self->navigationController()) stack->popToRootViewController(true);
                                              return;
                                          }
                                          // Sent before the closing starts, so the event counts
                                          // confirmed requests and not successful closings.
                                          if (self->links_.analyticsEvent) self->links_.analyticsEvent("close_account");
                                          self->close();
                                      });
}

std::shared_ptr<ModalPresentationQueue> ConfirmCloseAccountViewController::presentation() const {
    return links_.presentation ? links_.presentation : ModalPresentationQueue::instance();
}

// Sets three callbacks on the parts object, replacing what it held for them, and must do so before
// the run begins. Without a closing link, or when the link gives null, nothing happens.
void ConfirmCloseAccountViewController::close() {
    auto parts = links_.closing ? links_.closing() : nullptr;
    if (!parts) return;
    std::weak_ptr<ConfirmCloseAccountViewController> weak =
        std::static_pointer_cast<ConfirmCloseAccountViewController>(shared_from_this());
    // A plain wait with no title and no time-out: the request's own time-out ends it.
    parts->showSpinner = [weak] {
        auto self = weak.lock();
        if (!self) return;
        auto spinner = std::make_shared<ModalSpinnerViewController>();
        spinner->setModalPresentationStyle(ui::ModalPresentationStyle::OverCurrentContext);
        spinner->view()->setBackgroundColor(ui::Color::make(0, 0, 0, ModalSpinnerViewController::kBackgroundAlpha));
        spinner->titleLabel()->setHidden(true);
        spinner->actionButton()->setHidden(true);
        spinner->iconView()->setHidden(true);
        // Kept so that dismissSpinner can name the very controller that was shown.
        self->spinner_ = spinner;
        if (auto queue = self->presentation()) queue->showAgnosticModalViewController(spinner, 1);
    };
    // The caller goes on through `gone`, so each path either calls it at once or hands it to the
    // queue with the dismissal.
    parts->dismissSpinner = [weak](std::function<void()> gone) {
        auto self = weak.lock();
        // The exchange empties spinner_ before the dismissal begins. A second call then finds no
        // spinner and runs `gone` at once, without dismissing the same controller twice.
        auto spinner = self ? std::exchange(self->spinner_, nullptr) : nullptr;
        auto queue = self ? self->presentation() : nullptr;
        // Without a spinner or a queue to take it down there is nothing to wait for.
        if (!spinner || !queue) return gone();
        queue->dismissPresentedViewController(spinner, std::move(gone));
    };
    // The showAlert link is copied into the callback, so it still works after the screen is gone.
    // Only the way through the queue needs the living screen.
    parts->showAlert = [weak, show = links_.showAlert](const std::string& title, const std::string& message,
                                                       std::function<void()> dismissed) {
        // Title and message come in as string table keys and are localized here, on both ways out.
        if (show) return show(localized(title), localized(message), std::move(dismissed));
        auto self = weak.lock();
        auto queue = self ? self->presentation() : nullptr;
        // With no way to show the alert it counts as dismissed, so a closing that waits for it can
        // go on.
        if (!queue) return dismissed();
        queue->showAlertWithTitle(localized(title), localized(message), std::move(dismissed));
    };
    // The result is ignored here: what the user sees of the outcome comes through the callbacks
    // set above.
    AccountClosing::run(parts, [](bool) {});
}

}  // namespace qv
