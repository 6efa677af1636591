/*
 * Builds the placeholder as two levels: the icon and label sit in a wrapper, and the wrapper sits
 * in the view that is returned. Content is set first, then the views are nested, then one batch of
 * constraints places them. The wrapper is given no size of its own and takes it from the label and
 * icon.
 */
#include "foundation/cells/NotFoundView.h"

#include "foundation/styles/UIImageIcons.h"

namespace qv {

std::shared_ptr<NotFoundView> NotFoundView::make(const ui::ColorRef& color, const std::string& text) {
    auto view = std::make_shared<NotFoundView>(Key{});
    const auto& label = view->label_;
    const auto& image = view->imgView_;
    const auto& wrap = view->wrapView_;
    label->setText(text);
    label->setTextColor(color);
    label->setFont(ui::Font::system(17, ui::FontWeight::Semibold));
    image->setImage(UIImage::icMagnify());
    image->setTintColor(color);
    wrap->addSubview(label);
    wrap->addSubview(image);
    view->addSubview(wrap);
    for (const auto& v : {std::static_pointer_cast<ui::View>(label), std::static_pointer_cast<ui::View>(image), wrap}) {
        // Left on, the mask would turn into constraints of its own that conflict with those below.
        v->setTranslatesAutoresizingMaskIntoConstraints(false);
    }
    // Activation must follow the nesting, since constrained views need a common ancestor. The
    // wrapper ends up 14 + 8 + the label's width wide.
    ui::LayoutConstraint::activate({
        image->leadingAnchor().constraintEqualTo(wrap->leadingAnchor()),
        image->widthAnchor().constraintEqualToConstant(14),
        image->heightAnchor().constraintEqualToConstant(14),
        image->centerYAnchor().constraintEqualTo(label->centerYAnchor()),
        image->trailingAnchor().constraintEqualTo(label->leadingAnchor(), -8),
        label->trailingAnchor().constraintEqualTo(wrap->trailingAnchor()),
        label->topAnchor().constraintEqualTo(wrap->topAnchor(), 8),
        label->bottomAnchor().constraintEqualTo(wrap->bottomAnchor(), -8),
        wrap->centerXAnchor().constraintEqualTo(view->centerXAnchor()),
        wrap->centerYAnchor().constraintEqualTo(view->centerYAnchor(), -40),
    });
    return view;
}

}  // namespace qv
