/*
 * Sets up layout constraints for common arrangements of a view and its container, and checks a
 * person's handle. pinToSuperview and pinToCenter expect the view to be in place already, while
 * pin and the two wrapping functions add it to the container themselves. Margins made by pin with
 * an identifier can be changed later through updatePinnedMargins, which finds them by name alone,
 * so names and signs in the two functions must stay in step.
 */
#include "foundation/cells/ViewLayoutExtensions.h"

namespace qv {

void UIView::pinToSuperview(ui::View& view) {
    auto superview = view.superview();
    // Leaves before the autoresizing constraints are turned off, so a view without a superview
    // keeps its layout untouched.
    if (!superview) return;
    view.setTranslatesAutoresizingMaskIntoConstraints(false);
    ui::LayoutConstraint::activate({
        view.leftAnchor().constraintEqualTo(superview->leftAnchor()),
        view.rightAnchor().constraintEqualTo(superview->rightAnchor()),
        view.topAnchor().constraintEqualTo(superview->topAnchor()),
        view.bottomAnchor().constraintEqualTo(superview->bottomAnchor()),
    });
}

void UIView::pinToCenter(ui::View& view) {
    auto superview = view.superview();
    if (!superview) return;
    view.setTranslatesAutoresizingMaskIntoConstraints(false);
    ui::LayoutConstraint::activate({
        view.centerXAnchor().constraintEqualTo(superview->centerXAnchor()),
        view.centerYAnchor().constraintEqualTo(superview->centerYAnchor()),
    });
}

void UIView::constrainWidth(ui::View& view, double width, double height) {
    view.setTranslatesAutoresizingMaskIntoConstraints(false);
    ui::LayoutConstraint::activate({
        view.widthAnchor().constraintEqualToConstant(width),
        view.heightAnchor().constraintEqualToConstant(height),
    });
}

void UIView::pin(const std::shared_ptr<ui::View>& view, const std::shared_ptr<ui::View>& container, ui::EdgeInsets insets,
                 const std::optional<std::string>& identifier) {
    view->setTranslatesAutoresizingMaskIntoConstraints(false);
    // Constraints between the two views need a common ancestor, so the view joins the container
    // before they are activated.
    container->addSubview(view);
    const ui::ConstraintRef left = view->leadingAnchor().constraintEqualTo(container->leadingAnchor(), insets.left);
    // Right and bottom run from the view to the container, which keeps their constants positive:
    // an inset of 12 puts the container's edge 12 beyond the view's. updatePinnedMargins can
    // therefore store all four insets without changing a sign.
    const ui::ConstraintRef right = container->trailingAnchor().constraintEqualTo(view->trailingAnchor(), insets.right);
    const ui::ConstraintRef top = view->topAnchor().constraintEqualTo(container->topAnchor(), insets.top);
    const ui::ConstraintRef bottom = container->bottomAnchor().constraintEqualTo(view->bottomAnchor(), insets.bottom);
    if (identifier) {
        left->setIdentifier(*identifier + ".margin.left");
        right->setIdentifier(*identifier + ".margin.right");
        top->setIdentifier(*identifier + ".margin.top");
        bottom->setIdentifier(*identifier + ".margin.bottom");
    }
    ui::LayoutConstraint::activate({left, right, top, bottom});
}

void UIView::updatePinnedMargins(ui::View& container, const std::string& identifier, ui::EdgeInsets insets) {
    const std::string prefix = identifier + ".margin";
    auto endsWith = [](const std::string& name, const std::string& suffix) {
        return name.size() >= suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0;
    };
    for (const auto& constraint : container.constraints()) {
        const std::string& name = constraint->identifier();
        // rfind at position 0 matches only at the start. For the identifier "card",
        // "card.margin.top" passes, and its ending then picks the inset; constraints without such
        // a name are left alone.
        if (name.rfind(prefix, 0) != 0) continue;
        if (endsWith(name, "top")) {
            constraint->setConstant(insets.top);
        } else if (endsWith(name, "bottom")) {
            constraint->setConstant(insets.bottom);
        } else if (endsWith(name, "left")) {
            constraint->setConstant(insets.left);
        } else if (endsWith(name, "right")) {
            constraint->setConstant(insets.right);
        }
    }
}

std::shared_ptr<ui::View> UIView::wrappedInContainer(const std::shared_ptr<ui::View>& view, ui::EdgeInsets insets) {
    auto container = std::make_shared<ui::View>();
    container->setTranslatesAutoresizingMaskIntoConstraints(false);
    view->setTranslatesAutoresizingMaskIntoConstraints(false);
    container->addSubview(view);
    // Here the view's edges come first, so right and bottom insets are negated; the constraints
    // get no names, and updatePinnedMargins cannot find them.
    ui::LayoutConstraint::activate({
        view->leadingAnchor().constraintEqualTo(container->leadingAnchor(), insets.left),
        view->trailingAnchor().constraintEqualTo(container->trailingAnchor(), -insets.right),
        view->topAnchor().constraintEqualTo(container->topAnchor(), insets.top),
        view->bottomAnchor().constraintEqualTo(container->bottomAnchor(), -insets.bottom),
    });
    return container;
}

std::shared_ptr<ui::View> UIImageView::centeredInSquare(const std::shared_ptr<ui::ImageView>& imageView, double side, double inset) {
    auto container = std::make_shared<ui::View>();
    container->setTranslatesAutoresizingMaskIntoConstraints(false);
    container->widthAnchor().constraintEqualToConstant(side)->setActive(true);
    container->heightAnchor().constraintEqualToConstant(side)->setActive(true);
    const ui::PictureRef image = imageView->image();
    // The empty square still comes back at its full size, so a layout around it does not shift.
    if (!image) return container;
    imageView->setTranslatesAutoresizingMaskIntoConstraints(false);
    container->addSubview(imageView);
    // A side of 40 and an inset of 8 give a width of 24; an image of 30 by 20 has a ratio of 2/3
    // and so a height of 16. A zero image width gives ratio 0 instead of a division by zero.
    const double ratio = image->size().width > 0 ? image->size().height / image->size().width : 0;
    ui::LayoutConstraint::activate({
        imageView->widthAnchor().constraintEqualToConstant(side - 2 * inset),
        imageView->heightAnchor().constraintEqualTo(imageView->widthAnchor(), ratio, 0),
        imageView->centerXAnchor().constraintEqualTo(container->centerXAnchor()),
        imageView->centerYAnchor().constraintEqualTo(container->centerYAnchor()),
    });
    return container;
}

bool INPerson::hasPhoneNumberHandle(const platform::IntentPerson& person) {
    // The handle and its value are both optional, so each is tested before it is read.
    return person.personHandle && person.personHandle->type == platform::IntentPersonHandle::Type::PhoneNumber &&
           person.personHandle->value && !person.personHandle->value->empty();
}

}  // namespace qv
