/*
 * Builds keyframe and stroke animations and attaches them to layers. The shake acts on the view's
 * own layer, while the pulse, spinner and stroke add new sublayers on each call and leave those
 * already there in place. Spinner and stroke share the same two stroke animations, tied together
 * by repeatingGroup, and a layer from strokedLayer; they differ in path, line width and the added
 * rotation.
 */
#include "foundation/cells/ViewAnimations.h"

#include <limits>
#include <memory>
#include <numbers>

#include "platform/ui/Animation.h"
#include "platform/ui/Application.h"
#include "platform/ui/Layer.h"

namespace qv::UIView {

namespace {

// The curve of the stroke ends and of the bars.
ui::TimingFunction strokeCurve() { return ui::TimingFunction::bezier(0.4, 0, 0.2, 1); }

std::shared_ptr<ui::BasicAnimation> strokeEnd() {
    auto animation = std::make_shared<ui::BasicAnimation>("strokeEnd");
    animation->fromValue = 0;
    animation->toValue = 1;
    animation->duration = 0.7;
    animation->timingFunction = strokeCurve();
    return animation;
}

// Starts 0.5 seconds in and runs 1.2, ending at 1.7 with the group. The stroke's end is complete
// at 0.7, so the line grows first and is then eaten up from its beginning; both ends meet at 1,
// and the next round starts with nothing drawn, which hides the restart.
std::shared_ptr<ui::BasicAnimation> strokeStart() {
    auto animation = std::make_shared<ui::BasicAnimation>("strokeStart");
    animation->fromValue = 0;
    animation->toValue = 1;
    animation->duration = 1.2;
    animation->beginTime = 0.5;
    animation->timingFunction = strokeCurve();
    return animation;
}

ui::AnimationGroup repeatingGroup(std::vector<std::shared_ptr<ui::Animation>> animations) {
    ui::AnimationGroup group;
    group.animations = std::move(animations);
    group.duration = 1.7;
    group.repeatCount = ui::Animation::infinity();
    group.isRemovedOnCompletion = false;
    group.fillMode = ui::FillMode::Forwards;
    return group;
}

std::shared_ptr<ui::ShapeLayer> strokedLayer(ui::View& view, ui::BezierPath path, double lineWidth) {
    // Only the size is used: a sublayer is placed in the view's own coordinates, where the origin
    // is 0, 0.
    const ui::Rect frame = view.frame();
    auto layer = std::make_shared<ui::ShapeLayer>();
    layer->frame = {0, 0, frame.width, frame.height};
    layer->path = std::move(path);
    layer->fillColor = nullptr;
    layer->strokeColor = view.tintColor();
    layer->lineWidth = lineWidth;
    return layer;
}

}  // namespace

void shake(ui::View& view) {
    ui::KeyframeAnimation animation("transform.translation.x");
    animation.timingFunction = ui::TimingFunction::named(ui::TimingFunction::Name::Linear);
    animation.duration = 0.3;
    // Four equal steps of 0.075 seconds; the last value is 0, so the view ends where it stood.
    animation.values = {-10, 10, -5, 5, 0};
    view.layer().addAnimation(animation, "shake");
}

void startPulseAnimation(ui::View& view) {
    const double width = view.frame().width;
    const double height = view.frame().height;
    ui::KeyframeAnimation pulse("transform.scale.y");
    pulse.keyTimes = {0, 0.5, 1};
    pulse.values = {1, 0.4, 1};
    const ui::TimingFunction curve = ui::TimingFunction::bezier(0.2, 0.68, 0.18, 1.08);
    pulse.timingFunctions = {curve, curve};
    pulse.duration = 1;
    pulse.repeatCount = std::numeric_limits<float>::max();
    pulse.isRemovedOnCompletion = false;

    const ui::BezierPath bar = ui::BezierPath::roundedRect({0, 0, width / 9, height}, width / 2);
    const double now = ui::Application::shared().currentMediaTime();
    // How far each bar is into its one-second cycle at the start: the first is 0.5 in, at its
    // lowest scale of 0.4, and the last 0.1.
    constexpr double kLead[] = {0.5, 0.4, 0.3, 0.2, 0.1};
    for (int i = 0; i < 5; ++i) {
        auto layer = std::make_shared<ui::ShapeLayer>();
        // A width of 90 gives bars 10 wide at 0, 20, 40, 60 and 80, with equal gaps.
        layer->frame = {i * 2 * width / 9, 0, width / 9, height};
        layer->path = bar;
        layer->fillColor = view.tintColor();
        pulse.beginTime = now - kLead[i];
        layer->addAnimation(pulse, "animation");
        view.layer().addSublayer(layer);
    }
}

void startSpinnerAnimation(ui::View& view) {
    const double width = view.frame().width;
    const double height = view.frame().height;
    auto rotation = std::make_shared<ui::BasicAnimation>("transform.rotation");
    // A whole turn ends at the angle it began with, so the repeats join without a jump.
    rotation->byValue = static_cast<float>(2 * std::numbers::pi);
    rotation->timingFunction = ui::TimingFunction::named(ui::TimingFunction::Name::Linear);
    const ui::AnimationGroup group = repeatingGroup({rotation, strokeEnd(), strokeStart()});

    const double pi = std::numbers::pi;
    auto layer = strokedLayer(view, ui::BezierPath::arc({width / 2, height / 2}, width / 2, -pi / 2, 3 * pi / 2, true), 3);
    layer->addAnimation(group, "animation");
    view.layer().addSublayer(layer);
}

void startStrokeAnimation(ui::View& view, double cornerRadius, double lineWidth) {
    const ui::AnimationGroup group = repeatingGroup({strokeEnd(), strokeStart()});
    const ui::Rect frame = view.frame();
    auto layer = strokedLayer(view, ui::BezierPath::roundedRect({0, 0, frame.width, frame.height}, cornerRadius), lineWidth);
    layer->addAnimation(group, "animation");
    view.layer().addSublayer(layer);
}

}  // namespace qv::UIView
