/*
 * Builds the tooltip's content when the view loads and sizes the popover around it when it is
 * presented. The styling fields and the tooltip are read once into the labels in viewDidLoad,
 * while present reads contentMargin again for its sums, so the margin must not change between the
 * two. The object has to be owned by a shared_ptr, because present hands it on as both delegate
 * and presented controller.
 */
#include "foundation/views/ToolTipViewController.h"

#include <limits>

#include "foundation/cells/ViewLayoutExtensions.h"
#include "foundation/styles/UIColorPalette.h"
#include "foundation/styles/UIImageIcons.h"

namespace qv {

ToolTipViewController::ToolTipViewController() : titleColor(UIColor::qvrnBlue()) {}

void ToolTipViewController::viewDidLoad() {
    ui::ViewController::viewDidLoad();
    view()->setBackgroundColor(UIColor::qvrnToolTipBackgroundColor());

    auto tipLabel = std::make_shared<ui::Label>();
    tipLabel->setFont(textFont);
    tipLabel->setTextColor(textColor);
    tipLabel->setNumberOfLines(0);
    // Without a tooltip the label is still added, only with no text, so the stack is complete in
    // either case.
    tipLabel->setText(tooltip ? std::optional<std::string>(tooltip->tip) : std::nullopt);
    auto titleLabel = std::make_shared<ui::Label>();
    titleLabel->setFont(titleFont);
    titleLabel->setTextColor(titleColor);
    titleLabel->setNumberOfLines(1);
    titleLabel->setText(tooltip ? tooltip->title : std::nullopt);

    auto icon = std::make_shared<ui::ImageView>(UIImage::icInfoRectBubble());
    icon->setTintColor(UIColor::qvrnBlue());
    UIView::constrainWidth(*icon, 33, 31);

    auto textStack = std::make_shared<ui::StackView>();
    textStack->setAxis(ui::StackView::Axis::Vertical);
    // Tests whether a title is set, not whether it has text: an empty string still adds its row
    // and the spacing of 4.
    if (tooltip && tooltip->title) {
        textStack->setSpacing(4);
        textStack->addArrangedSubview(titleLabel);
    }
    textStack->addArrangedSubview(tipLabel);

    contentStack_ = std::make_shared<ui::StackView>();
    contentStack_->setAxis(ui::StackView::Axis::Horizontal);
    contentStack_->setAlignment(ui::StackView::Alignment::Center);
    contentStack_->setSpacing(contentMargin);
    if (useIcon) contentStack_->addArrangedSubview(icon);
    contentStack_->addArrangedSubview(textStack);
    contentStack_->setTranslatesAutoresizingMaskIntoConstraints(false);
    view()->addSubview(contentStack_);
    // The top has no margin and the bottom has contentMargin - 4, which is 12 by default. The
    // height worked out in present adds the same amount, so change both together.
    ui::LayoutConstraint::activate({
        contentStack_->leftAnchor().constraintEqualTo(view()->leftAnchor(), contentMargin),
        view()->rightAnchor().constraintEqualTo(contentStack_->rightAnchor(), contentMargin),
        contentStack_->topAnchor().constraintEqualTo(view()->topAnchor()),
        view()->bottomAnchor().constraintEqualTo(contentStack_->bottomAnchor(), contentMargin - 4),
    });
}

void ToolTipViewController::present(const std::shared_ptr<ui::ViewController>& presenter,
                                    const std::shared_ptr<ui::View>& sourceView, const ui::View& widthReference) {
    // Loading comes first because viewDidLoad creates contentStack_, which is measured below.
    loadViewIfNeeded();
    ui::PresentationController* popover = popoverPresentationController();
    if (!popover) return;
    // The content's fitting size at the reference's width plus the margins, its height free.
    const double targetWidth = widthReference.frame().width + 2 * contentMargin;
    // For a reference 200 wide and a margin of 16 the popover is 232 wide and the content is
    // measured at 200. A content height of 40 becomes 40 + 12 = 52, and with two more margins the
    // preferred height is 84.
    const ui::Size content = contentStack_->sizeThatFits({targetWidth - 2 * contentMargin, 0});
    const ui::Size fitted{targetWidth, content.height + contentMargin - 4};
    setPreferredContentSize({fitted.width, fitted.height + 2 * contentMargin});
    popover->permittedArrowDirections = ui::PresentationController::ArrowDown;
    popover->sourceView = sourceView;
    // The bounds are in sourceView's own coordinates, so the arrow points at the whole view.
    // sourceView must not be null here.
    popover->sourceRect = sourceView->bounds();
    popover->setDelegate(std::static_pointer_cast<ToolTipViewController>(shared_from_this()));
    presenter->present(shared_from_this(), true);
}

std::optional<ui::ModalPresentationStyle> ToolTipViewController::adaptivePresentationStyle(ui::PresentationController&,
                                                                                         const ui::TraitCollection&) {
    return ui::ModalPresentationStyle::None;
}

}  // namespace qv
