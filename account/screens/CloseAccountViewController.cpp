/*
 * Builds the notice and its button in code once the view loads, then connects the two ways on. The
 * link in the notice runs `links_.manageSubscriptions`, and the button pushes a new confirmation
 * screen that receives `links_.confirmation`. Nothing is closed or sent from here.
 */
#include "account/screens/CloseAccountViewController.h"

#include "foundation/StringTable.h"
#include "foundation/styles/QVRNButtonStyle.h"
#include "foundation/styles/QVRNFontStyle.h"
#include "platform/ui/Constraint.h"
#include "platform/ui/NavigationController.h"

namespace qv {

namespace {

std::string localized(std::string_view key) { return StringTable::main().localizedString(key); }

}  // namespace

void CloseAccountViewController::viewDidLoad() {
    DetailViewController::viewDidLoad();
    setTitle(localized("Close Account"));
    // Uses the base class's content view where there is one, else the whole view.
    const auto content = contentView() ? contentView() : view();
    noticeLabel_ = std::make_shared<LinkableLabel>();
    noticeLabel_->setTranslatesAutoresizingMaskIntoConstraints(false);
    noticeLabel_->setAccessibilityIdentifier("closeAccount.notice");
    noticeLabel_->setNumberOfLines(0);
    UILabel::styleWith(*noticeLabel_, 34);
    noticeLabel_->setText(localized(
        "Closing your account gives up your Vormelian number and removes your calls, texts and voicemails from this "
        "device for good. It does not cancel your subscriptions: manage them first in Account Settings."));
    continueButton_ = std::make_shared<ui::Button>();
    continueButton_->setTranslatesAutoresizingMaskIntoConstraints(false);
    continueButton_->setAccessibilityIdentifier("closeAccount.continue");
    continueButton_->setTitle(localized("Continue"), ui::ControlStateNormal);
    UIButton::styleWith(*continueButton_, QVRNButtonStyle(11));
    // Both views join `content` before the constraints below tie them to its anchors.
    content->addSubview(noticeLabel_);
    content->addSubview(continueButton_);
    ui::LayoutConstraint::activate({
        noticeLabel_->leadingAnchor().constraintEqualTo(content->leadingAnchor(), 16),
        noticeLabel_->trailingAnchor().constraintEqualTo(content->trailingAnchor(), -16),
        noticeLabel_->topAnchor().constraintEqualTo(content->safeAreaLayoutGuide().topAnchor(), 24),
        continueButton_->leadingAnchor().constraintEqualTo(noticeLabel_->leadingAnchor()),
        continueButton_->trailingAnchor().constraintEqualTo(noticeLabel_->trailingAnchor()),
        continueButton_->topAnchor().constraintEqualTo(noticeLabel_->bottomAnchor(), 24),
        continueButton_->heightAnchor().constraintEqualToConstant(48),
    });
    // The controller owns the label and the button, and they keep these closures; a strong capture
    // would be a cycle that keeps the screen alive. `shared_from_this()` needs the controller to
    // be held by a shared_ptr already.
    std::weak_ptr<CloseAccountViewController> weak = std::static_pointer_cast<CloseAccountViewController>(shared_from_this());
    // The phrase is translated apart from the notice, so a translation of the notice must contain
    // it word for word.
    noticeLabel_->addLinkStyleForText(localized("Account Settings"), [weak] {
        auto self = weak.lock();
        if (self && self->links_.manageSubscriptions) self->links_.manageSubscriptions();
    });
    continueButton_->addAction(ui::ControlEventTouchUpInside, [weak](ui::Control&) {
        if (auto self = weak.lock()) self->onContinueTap();
    });
}

void CloseAccountViewController::onContinueTap() {
    auto stack = navigationController();
    // Outside a navigation stack the tap does nothing.
    if (!stack) return;
    // The links are passed without a move, so a user who comes back can continue again.
    stack->pushViewController(std::make_shared<ConfirmCloseAccountViewController>(links_.confirmation), true);
}

}  // namespace qv
