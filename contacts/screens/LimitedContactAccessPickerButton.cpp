/*
 * Shows a small button that opens a contact-access picker over whatever is on screen and runs a
 * handler once the picker has closed. A tap goes to toggle(), which finds the topmost view
 * controller and presents a ContactAccessPicker there. Its Done button calls finish(), and when
 * the dismissal completes the callback reaches pickerClosed(), which lowers isPickerPresent_ and
 * runs the handler.
 */
#include "contacts/screens/LimitedContactAccessPickerButton.h"

#include "contacts/screens/ContactsViewTableCell.h"
#include "foundation/styles/UIImageIcons.h"
#include "platform/ui/Application.h"
#include "platform/ui/Constraint.h"
#include "platform/ui/Window.h"

namespace qv {

void ContactAccessPicker::viewDidLoad() {
    view()->setBackgroundColor(ui::Color::white());
    auto done = std::make_shared<ui::Button>();
    done->setTitle("Done", ui::ControlStateNormal);
    done->setAccessibilityIdentifier("contactAccessPicker.done");
    done->setTranslatesAutoresizingMaskIntoConstraints(false);
    view()->addSubview(done);
    ui::LayoutConstraint::activate({done->centerXAnchor().constraintEqualTo(view()->centerXAnchor()),
                                    done->centerYAnchor().constraintEqualTo(view()->centerYAnchor())});
    // The picker owns its view and so the button, whose action must therefore not own the picker.
    std::weak_ptr<ContactAccessPicker> weak = std::static_pointer_cast<ContactAccessPicker>(shared_from_this());
    done->addAction(ui::ControlEventTouchUpInside, [weak](ui::Control&) {
        if (auto self = weak.lock()) self->finish();
    });
}

// The callback is moved out and the member cleared, so a second call cannot run it again. The
// dismissal closure holds its own copy and does not need the picker to be alive by then.
void ContactAccessPicker::finish() {
    auto onFinish = std::move(onFinish_);
    onFinish_ = nullptr;
    dismiss(true, [onFinish] {
        if (onFinish) onFinish();
    });
}

std::shared_ptr<LimitedContactAccessPickerButton> LimitedContactAccessPickerButton::make(std::function<void()> handler) {
    ensureContactsScreensResources();
    auto view = std::make_shared<LimitedContactAccessPickerButton>();
    view->handler_ = std::move(handler);
    view->setAccessibilityIdentifier("limitedContactAccess");
    view->setTranslatesAutoresizingMaskIntoConstraints(false);
    auto button = std::make_shared<ui::Button>(ui::Button::Type::Custom);
    button->setImage(UIImage::loadNamed("ic_contact_book"), ui::ControlStateNormal);
    button->setAccessibilityIdentifier("limitedContactAccess.button");
    button->setTranslatesAutoresizingMaskIntoConstraints(false);
    auto& layer = button->layer();
    layer.shadowColor = ui::Color::black();
    layer.shadowOpacity = 0.2f;
    layer.shadowRadius = 1;
    layer.shadowOffset = {2, 2};
    view->addSubview(button);
    ui::LayoutConstraint::activate({
        button->widthAnchor().constraintEqualToConstant(28),
        button->heightAnchor().constraintEqualToConstant(28),
        button->centerXAnchor().constraintEqualTo(view->centerXAnchor()),
        button->centerYAnchor().constraintEqualTo(view->centerYAnchor()),
    });
    // The host wraps the button where its container lets it.
    for (const auto& wrap : {view->widthAnchor().constraintGreaterThanOrEqualToConstant(28),
                             view->heightAnchor().constraintGreaterThanOrEqualToConstant(28)}) {
        // Below required priority, so a container that forces a smaller size wins without a
        // conflict. The button itself stays 28 by 28, centred.
        wrap->setPriority(ui::LayoutPriority::defaultHigh);
        wrap->setActive(true);
    }
    // The view keeps the button in button_, so a strong capture would form a cycle.
    std::weak_ptr<LimitedContactAccessPickerButton> weak = view;
    button->addAction(ui::ControlEventTouchUpInside, [weak](ui::Control&) {
        if (auto self = weak.lock()) self->toggle();
    });
    view->button_ = std::move(button);
    return view;
}

// The flag is flipped first, and only a change to true presents anything.
void LimitedContactAccessPickerButton::toggle() {
    isPickerPresent_ = !isPickerPresent_;
    if (!isPickerPresent_) return;
    auto window = ui::Application::shared().keyWindow();
    // Follows the chain of presented controllers to its end, since one that is already presenting
    // cannot present another.
    auto presenter = window ? window->rootViewController() : nullptr;
    while (presenter && presenter->presentedViewController()) presenter = presenter->presentedViewController();
    // With no window or root controller nothing can be shown. The flag is put back so that the
    // next tap tries again.
    if (!presenter) {
        isPickerPresent_ = false;
        return;
    }
    std::weak_ptr<LimitedContactAccessPickerButton> weak =
        std::static_pointer_cast<LimitedContactAccessPickerButton>(shared_from_this());
    // If the button has gone by the time the picker closes, its handler is not run.
    presenter->present(std::make_shared<ContactAccessPicker>([weak] {
                           if (auto self = weak.lock()) self->pickerClosed();
                       }),
                       true);
}

// The flag is lowered before the handler runs, so a handler that asks isPickerPresent() gets
// false.
void LimitedContactAccessPickerButton::pickerClosed() {
    isPickerPresent_ = false;
    if (handler_) handler_();
}

}  // namespace qv
