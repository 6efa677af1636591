/*
 * Builds a card for one endpoint from its contact: a round picture with a badge at its corner, and
 * a column with the name and sometimes a number. All the work happens in viewDidLoad(), so the
 * view accessors return null until the view has loaded. The parts are created first, then added
 * and constrained, and the card is measured last to give the preferred content size.
 */
#include "messaging/screens/ContextMenuEndpointViewController.h"

#include <utility>
#include <vector>

#include "foundation/styles/QVRNFontStyle.h"
#include "foundation/styles/UIColorPalette.h"
#include "foundation/styles/UIImageIcons.h"
#include "platform/ui/Application.h"
#include "platform/ui/Constraint.h"
#include "session/ZRContactProtocol.h"
#include "session/ZREndpointProtocol.h"

namespace qv {

ContextMenuEndpointViewController::ContextMenuEndpointViewController(std::shared_ptr<ZREndpointProtocol> endpoint)
    : endpoint_(std::move(endpoint)) {}

void ContextMenuEndpointViewController::viewDidLoad() {
    ui::ViewController::viewDidLoad();
    auto contact = endpoint_ ? endpoint_->contact() : nullptr;
    // Leaving here keeps the picture, badge and labels null and sets no preferred size, so callers
    // must check the accessors before using them.
    if (!contact) return;
    auto& card = *view();
    card.setBackgroundColor(UIColor::qvrnBackground());

    picture_ = std::make_shared<ui::ImageView>(contact->smallRoundedPhoto());
    picture_->setAccessibilityIdentifier("endpointPreview.picture");
    badge_ = BorderedImageView::make(UIImage::icQvrnSmallIndicator(), 2, nullptr);
    // A hidden badge still takes part in the layout. The text column is anchored to its trailing
    // edge, so names start at the same place with or without the mark.
    badge_->setHidden(!endpoint_->isVormelian());
    badge_->setAccessibilityIdentifier("endpointPreview.badge");

    auto stack = std::make_shared<ui::StackView>();
    stack->setAxis(ui::StackView::Axis::Vertical);
    stack->setAlignment(ui::StackView::Alignment::Leading);
    nameLabel_ = std::make_shared<ui::Label>();
    nameLabel_->setNumberOfLines(2);
    nameLabel_->setText(contact->name());
    nameLabel_->setLineBreakMode(ui::LineBreakMode::TruncateTail);
    nameLabel_->setTextAlignment(ui::TextAlignment::Natural);
    UILabel::styleWith(*nameLabel_, 2);
    stack->addArrangedSubview(nameLabel_);
    // For other contact types numberLabel_ stays null and the column holds the name alone.
    if (contact->type() == ZRContactType::ZRContactTypeUser) {
        numberLabel_ = std::make_shared<ui::Label>();
        numberLabel_->setNumberOfLines(1);
        numberLabel_->setText(endpoint_->displayString());
        UILabel::styleWith(*numberLabel_, 8);
        stack->addArrangedSubview(numberLabel_);
    }

    // The badge is added after the picture, so it draws over the picture's corner.
    for (const auto& part : std::vector<std::shared_ptr<ui::View>>{picture_, badge_, stack}) {
        part->setTranslatesAutoresizingMaskIntoConstraints(false);
        card.addSubview(part);
    }
    const bool pad = ui::Application::shared().device().idiom == ui::InterfaceIdiom::Pad;
    // Off the pad the card takes the width its view has at load time, read here before the frame
    // is replaced below.
    const double width = pad ? kPadWidth : card.frame().width;
    // Across the card, the text starts at 24 + 60 + 2 + 8 = 94 points and ends 24 before the
    // trailing edge. The column sets the height through its 16-point margins, while the picture's
    // two inequalities keep the card at least 16 + 60 + 16 = 92 points high when the text is
    // short.
    ui::LayoutConstraint::activate({
        card.widthAnchor().constraintEqualToConstant(width),
        picture_->widthAnchor().constraintEqualToConstant(60),
        picture_->heightAnchor().constraintEqualToConstant(60),
        picture_->leadingAnchor().constraintEqualTo(card.leadingAnchor(), 24),
        picture_->centerYAnchor().constraintEqualTo(card.centerYAnchor()),
        picture_->topAnchor().constraintGreaterThanOrEqualTo(card.topAnchor(), 16),
        card.bottomAnchor().constraintGreaterThanOrEqualTo(picture_->bottomAnchor(), 16),
        badge_->widthAnchor().constraintEqualToConstant(20),
        badge_->heightAnchor().constraintEqualToConstant(20),
        badge_->bottomAnchor().constraintEqualTo(picture_->bottomAnchor(), 2),
        badge_->trailingAnchor().constraintEqualTo(picture_->trailingAnchor(), 2),
        stack->topAnchor().constraintEqualTo(card.topAnchor(), 16),
        card.bottomAnchor().constraintEqualTo(stack->bottomAnchor(), 16),
        stack->leadingAnchor().constraintEqualTo(badge_->trailingAnchor(), 8),
        card.trailingAnchor().constraintEqualTo(stack->trailingAnchor(), 24),
    });
    // Priority 1000 makes the width binding, while the target height of 0 yields at the low
    // fitting level. The result is the smallest height the constraints allow at this width.
    const auto size = card.systemLayoutSizeFitting({width, 0}, 1000, ui::View::fittingSizeLevel);
    card.setFrame({0, 0, size.width, size.height});
    card.layoutIfNeeded();
    setPreferredContentSize(card.bounds().size());
}

}  // namespace qv
