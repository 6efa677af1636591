/*
 * Keeps a count, its label text and two size constraints in step. Changes of count go through
 * updateCounterLabel, which sets text and visibility and then resizes a visible badge; padding and
 * font changes resize it directly. Layout then rounds the corners to match the resulting frame.
 */
#include "foundation/views/BadgeCounterView.h"

#include <algorithm>
#include <string>

#include "foundation/ApplicationState.h"

namespace qv {

namespace {
constexpr double kBorderWidth = 0.5;
constexpr double kBumpScale = 1.2;
}  // namespace

std::shared_ptr<BadgeCounterView> BadgeCounterView::make() {
    auto badge = std::make_shared<BadgeCounterView>();
    badge->setUp();
    // Needed because setUp leaves the badge hidden at zero, and updateCounterLabel does not size a
    // hidden badge; the constraints would otherwise stay at 0.
    badge->updateSize();
    return badge;
}

void BadgeCounterView::setUp() {
    label_->setTranslatesAutoresizingMaskIntoConstraints(false);
    label_->setFont(ui::Font::system(fontSize_, ui::FontWeight::Bold));
    label_->setTextColor(ui::Color::white());
    counter_ = 0;
    updateCounterLabel();
    setTranslatesAutoresizingMaskIntoConstraints(false);
    addSubview(label_);
    widthConstraint_ = widthAnchor().constraintEqualToConstant(0);
    heightConstraint_ = heightAnchor().constraintEqualToConstant(0);
    ui::LayoutConstraint::activate({
        label_->centerXAnchor().constraintEqualTo(centerXAnchor()),
        label_->centerYAnchor().constraintEqualTo(centerYAnchor()),
        widthConstraint_,
        heightConstraint_,
    });
}

void BadgeCounterView::setPadding(double padding) {
    padding_ = padding;
    updateSize();
}

void BadgeCounterView::setCounter(std::int64_t counter) {
    counter_ = counter;
    updateCounterLabel();
}

void BadgeCounterView::setCounterAnimated(std::int64_t counter, bool ignoreFirstAnimation) {
    // Returning here also leaves the one ignored animation unspent.
    if (counter == counter_) return;
    setCounter(counter);
    if (ignoreFirstAnimation && !isFistAnimationIgnored_) {
        isFistAnimationIgnored_ = true;
        return;
    }
    // The animation closures hold the badge weakly, so a running bump does not keep it alive.
    std::weak_ptr<View> weak = weak_from_this();
    View::animate(
        0.3, [weak] { if (auto self = weak.lock()) self->setTransform(ui::AffineTransform::scale(kBumpScale, kBumpScale)); },
        [weak](bool) {
            View::animate(0.15, [weak] { if (auto self = weak.lock()) self->setTransform(ui::AffineTransform{}); });
        });
}

void BadgeCounterView::setFontSize(double size) {
    fontSize_ = size;
    label_->setFont(ui::Font::system(size, ui::FontWeight::Bold));
    updateSize();
}

void BadgeCounterView::setBorderColor(ui::ColorRef color) {
    borderColor_ = std::move(color);
    applyBorder();
}

void BadgeCounterView::applyBorder() {
    layer().borderWidth = kBorderWidth;
    layer().borderColor = borderColor_;
}

void BadgeCounterView::updateCounterLabel() {
    // With a maximum of 99, a count of 99 shows "99" and 100 shows "99+"; counter_ itself keeps
    // the real value.
    label_->setText(counter_ > maxCounter_ ? std::to_string(maxCounter_) + "+" : std::to_string(counter_));
    if (hideOnZero_) setHidden(counter_ == 0);
    if (!isHidden()) updateSize();
}

void BadgeCounterView::updateSize() {
    label_->sizeToFit();
    const ui::Size text = label_->sizeThatFits({0, 0});
    const double height = text.height + 2 * padding_;
    if (heightConstraint_) heightConstraint_->setConstant(height);
    // With padding 3, text 7 by 14 gives height 20 and, as 7 is below 12, width 20: a circle. Text
    // 22 wide gives 22 + 12 = 34: a pill.
    if (widthConstraint_) widthConstraint_->setConstant(text.width < text.height - 2 ? height : text.width + 4 * padding_);
}

void BadgeCounterView::layoutSubviews() {
    View::layoutSubviews();
    // Half the shorter side gives fully round ends: a 34 by 20 badge gets radius 10.
    layer().cornerRadius = std::min(frame().width, frame().height) / 2;
}

void BadgeCounterView::traitCollectionDidChange(const ui::TraitCollection& previous) {
    View::traitCollectionDidChange(previous);
    // Without a colour set, applying the border would still give the layer a border width.
    if (ApplicationState::shared().isBackgrounded() || !borderColor_) return;
    applyBorder();
}

}  // namespace qv
