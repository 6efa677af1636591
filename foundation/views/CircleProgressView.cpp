/*
 * Draws a progress ring from two shape layers and a label. Layout rebuilds the geometry through
 * redraw, while setProgress only replaces the arc's animation and the text, so the two may run in
 * either order.
 */
#include "foundation/views/CircleProgressView.h"

#include <cmath>
#include <cstdint>
#include <numbers>
#include <string>

namespace qv {

namespace {
constexpr double kCircleLineWidth = 3;
constexpr double kProgressLineWidth = 7;
constexpr double kProgressInset = 5;

// The integer part of `progress` x 100 followed by "%". A value with no such integer (not a
// number, infinite, beyond 64 bits) shows no percentage.
std::string percentage(double progress) {
    // Cuts off rather than rounds, so 0.999 gives 99% and not 100%.
    const double percent = std::trunc(progress * 100);
    // Converting a double outside the range of int64_t is undefined behaviour. The limit lies just
    // below 2^63, about 9.22e18.
    if (!std::isfinite(percent) || std::abs(percent) >= 9.2e18) return "";
    return std::to_string(static_cast<std::int64_t>(percent)) + "%";
}
}  // namespace

CircleProgressView::CircleProgressView(ui::ColorRef color) : color_(std::move(color)) {}

CircleProgressView::CircleProgressView() : CircleProgressView(ui::Color::lightGray()) {}

void CircleProgressView::layoutSubviews() {
    View::layoutSubviews();
    redraw();
}

// Empties the view first, including any child added from outside this class, then puts the same
// layers and label back, so repeated layouts do not pile up.
void CircleProgressView::redraw() {
    while (!subviews().empty()) subviews().back()->removeFromSuperview();
    while (!layer().sublayers().empty()) layer().sublayers().back()->removeFromSuperlayer();

    const double w = frame().width;
    const double h = frame().height;
    const ui::Point center{w / 2, h / 2};
    constexpr double top = -std::numbers::pi / 2;
    constexpr double onceAround = 3 * std::numbers::pi / 2;

    layerCircle_->path = ui::BezierPath::arc(center, w / 2, top, onceAround, true);
    layerCircle_->fillColor = ui::Color::clear();
    layerCircle_->lineWidth = kCircleLineWidth;
    // A colour given to setColor reaches the layers and the label here, so it shows at the next
    // layout.
    layerCircle_->strokeColor = color_;

    // In a view 72 wide the radii are 36 and 31. With strokes centred on their paths, the arc
    // covers 27.5 to 34.5 and the circle 34.5 to 37.5, so they just touch.
    layerProgress_->path = ui::BezierPath::arc(center, w / 2 - kProgressInset, top, onceAround, true);
    layerProgress_->fillColor = ui::Color::clear();
    layerProgress_->lineWidth = kProgressLineWidth;
    layerProgress_->strokeColor = color_;
    layerProgress_->strokeEnd = 0;

    layer().addSublayer(layerCircle_);
    layer().addSublayer(layerProgress_);

    labelPercentage_->setFrame(bounds());
    labelPercentage_->setTextColor(color_);
    labelPercentage_->setTextAlignment(ui::TextAlignment::Center);
    addSubview(labelPercentage_);
}

void CircleProgressView::setProgress(double progress, double duration) {
    ui::BasicAnimation animation("strokeEnd");
    animation.duration = duration;
    animation.fromValue = progress_;
    animation.toValue = progress;
    // Together with staying on the layer after it ends, this holds the arc at its target.
    // Otherwise it would fall back to the layer's own strokeEnd of 0.
    animation.fillMode = ui::FillMode::Both;
    animation.isRemovedOnCompletion = false;
    layerProgress_->addAnimation(animation, "animation");
    // Updated only after the animation has taken the old value as its start.
    progress_ = progress;
    labelPercentage_->setText(percentage(progress));
}

}  // namespace qv
