/*
 * Builds a fixed-size image view with a counter badge on its top edge and animates its changes.
 * `initWith` is the entry point: it makes the object, stores the table and then runs `build`,
 * which the other methods rely on for the badge. Counter changes and visibility run on separate
 * animations, the first on the badge's transform, the second on the whole view's alpha and
 * transform. Animation blocks hold their views weakly, so a pending one does not keep a closed
 * screen's button alive.
 */
#include "messaging/screens/ScrollDownButtonView.h"

#include <utility>

#include "foundation/cells/TableViewExtensions.h"
#include "foundation/styles/UIColorPalette.h"
#include "foundation/styles/UIImageIcons.h"
#include "platform/ui/Constraint.h"
#include "platform/ui/GestureRecognizer.h"

namespace qv {

namespace {
constexpr double kPopScale = 1.2;
constexpr double kHiddenScale = 0.5;
}  // namespace

std::shared_ptr<ScrollDownButtonView> ScrollDownButtonView::initWith(std::shared_ptr<ui::TableView> tableView) {
    auto button = std::make_shared<ScrollDownButtonView>();
    button->tableView_ = std::move(tableView);
    // Kept out of the constructor because `build` calls `shared_from_this`, which works only once
    // a shared_ptr owns the object.
    button->build();
    return button;
}

void ScrollDownButtonView::build() {
    badgeView_ = BadgeCounterView::make();
    badgeView_->setBackgroundColor(UIColor::qvrnBlue());
    badgeView_->setBorderColor(ui::Color::white());
    badgeView_->setMaxCounter(99);
    badgeView_->setAccessibilityIdentifier("scrollDown.badge");

    imgView_ = std::make_shared<ui::ImageView>(UIImage::loadNamed(kImageName));
    imgView_->setTranslatesAutoresizingMaskIntoConstraints(false);
    unreadCounter_ = 0;

    setFrame({});
    setTranslatesAutoresizingMaskIntoConstraints(false);
    setUserInteractionEnabled(true);
    setClipsToBounds(false);  // the badge reaches over the top edge
    setAccessibilityIdentifier("scrollDown");
    // The view keeps its recognizer and the recognizer its closure, so a strong pointer here would
    // be a cycle that keeps the button alive.
    std::weak_ptr<ScrollDownButtonView> weak = std::static_pointer_cast<ScrollDownButtonView>(shared_from_this());
    addGestureRecognizer(std::make_shared<ui::TapGestureRecognizer>([weak](ui::GestureRecognizer& tap) {
        if (tap.state() != ui::GestureRecognizer::State::Ended) return;
        if (auto self = weak.lock()) self->onTap();
    }));

    // Layout helper, one point square in the image's top left corner. The badge centres vertically
    // on it, half a point below the image's top edge, so about half the badge sticks out above.
    auto anchor = std::make_shared<ui::View>();
    anchor->setTranslatesAutoresizingMaskIntoConstraints(false);
    anchor->setHidden(true);
    addSubview(imgView_);
    addSubview(badgeView_);
    addSubview(anchor);
    ui::LayoutConstraint::activate({
        imgView_->widthAnchor().constraintEqualToConstant(kSide),
        imgView_->heightAnchor().constraintEqualToConstant(kSide),
        imgView_->leadingAnchor().constraintEqualTo(leadingAnchor()),
        imgView_->trailingAnchor().constraintEqualTo(trailingAnchor()),
        imgView_->topAnchor().constraintEqualTo(topAnchor()),
        imgView_->bottomAnchor().constraintEqualTo(bottomAnchor()),
        anchor->widthAnchor().constraintEqualToConstant(1),
        anchor->heightAnchor().constraintEqualToConstant(1),
        anchor->leftAnchor().constraintEqualTo(imgView_->leftAnchor()),
        anchor->topAnchor().constraintEqualTo(imgView_->topAnchor()),
        badgeView_->centerYAnchor().constraintEqualTo(anchor->centerYAnchor()),
        badgeView_->centerXAnchor().constraintEqualTo(imgView_->centerXAnchor()),
    });
}

void ScrollDownButtonView::setUnreadCounter(int64_t counter) {
    unreadCounter_ = counter;
    // Compared with the badge's own count, so a repeated number starts no second pop.
    if (badgeView_->counter() == counter) return;
    badgeView_->setCounter(counter);
    std::weak_ptr<BadgeCounterView> badge = badgeView_;
    View::animate(
        0.3, [badge] { if (auto b = badge.lock()) b->setTransform(ui::AffineTransform::scale(kPopScale, kPopScale)); },
        [badge](bool) {
            // Started from the completion, so the badge shrinks back only after its growth ends:
            // 0.45 s in total.
            View::animate(0.15, [badge] { if (auto b = badge.lock()) b->setTransform(ui::AffineTransform::identity()); });
        });
}

void ScrollDownButtonView::hide() {
    if (isHidden()) return;
    setAlpha(1);
    std::weak_ptr<View> weak = weak_from_this();
    View::animate(
        0.3,
        [weak] {
            if (auto self = weak.lock()) {
                self->setAlpha(0);
                self->setTransform(ui::AffineTransform::scale(kHiddenScale, kHiddenScale));
            }
        },
        [weak](bool) {
            // Hidden only after the fade, so `isHidden` stays false for those 0.3 s. The half-size
            // transform remains until `show` animates it back.
            if (auto self = weak.lock()) self->setHidden(true);
        });
}

void ScrollDownButtonView::show() {
    if (!isHidden()) return;
    setHidden(false);
    setAlpha(0);
    std::weak_ptr<View> weak = weak_from_this();
    View::animate(0.3, [weak] {
        if (auto self = weak.lock()) {
            self->setAlpha(1);
            self->setTransform(ui::AffineTransform::identity());
        }
    });
}

void ScrollDownButtonView::onTap() {
    if (tableView_) UITableView::scrollToBottomAnimated(*tableView_);
}

}  // namespace qv
