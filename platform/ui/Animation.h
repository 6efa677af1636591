#pragma once

#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/Namespace.h"

namespace qv::platform::ui {

// A timing curve: a named one or a cubic Bézier curve from (0, 0) to (1, 1) through two
// control points.
struct TimingFunction {
    enum class Name { Linear, EaseIn, EaseOut, EaseInEaseOut, Default, Custom };
    Name name = Name::Default;
    double c1x = 0, c1y = 0, c2x = 1, c2y = 1;

    static TimingFunction named(Name name) { return TimingFunction{name}; }
    static TimingFunction bezier(double c1x, double c1y, double c2x, double c2y) {
        return TimingFunction{Name::Custom, c1x, c1y, c2x, c2y};
    }
    bool operator==(const TimingFunction&) const = default;
};

enum class FillMode { Removed = 0, Forwards = 1, Backwards = 2, Both = 3 };

// A layer animation as it was asked for. Nothing is drawn headless: a layer keeps its
// animations under their keys so tests and snapshots can read them. Values are numbers (scale,
// translation, opacity, rotation, stroke ends), as the app's animations use them.
class Animation {
public:
    enum class Kind { Basic, Keyframe, Group };

    explicit Animation(Kind kind) : kind(kind) {}
    virtual ~Animation() = default;

    // A copy, so that each layer holds its own.
    virtual std::shared_ptr<Animation> copy() const = 0;

    const Kind kind;
    std::string keyPath;
    double duration = 0;  // 0: the default of 0.25 s, or the group's
    double beginTime = 0;
    float repeatCount = 0;  // `infinity()` repeats for ever
    bool autoreverses = false;
    bool isRemovedOnCompletion = true;
    FillMode fillMode = FillMode::Removed;
    std::optional<TimingFunction> timingFunction;

    static constexpr float infinity() { return std::numeric_limits<float>::infinity(); }
};

// From, to and by values of one key path.
class BasicAnimation : public Animation {
public:
    BasicAnimation() : Animation(Kind::Basic) {}
    explicit BasicAnimation(std::string path) : Animation(Kind::Basic) { keyPath = std::move(path); }
    std::shared_ptr<Animation> copy() const override { return std::make_shared<BasicAnimation>(*this); }

    std::optional<double> fromValue;
    std::optional<double> toValue;
    std::optional<double> byValue;
};

// A sequence of values of one key path at key times (evenly spaced when none are given).
class KeyframeAnimation : public Animation {
public:
    KeyframeAnimation() : Animation(Kind::Keyframe) {}
    explicit KeyframeAnimation(std::string path) : Animation(Kind::Keyframe) { keyPath = std::move(path); }
    std::shared_ptr<Animation> copy() const override { return std::make_shared<KeyframeAnimation>(*this); }

    std::vector<double> values;
    std::vector<double> keyTimes;
    std::vector<TimingFunction> timingFunctions;
};

// Animations run together, in the group's time.
class AnimationGroup : public Animation {
public:
    AnimationGroup() : Animation(Kind::Group) {}
    std::shared_ptr<Animation> copy() const override;

    std::vector<std::shared_ptr<Animation>> animations;
};

inline std::shared_ptr<Animation> AnimationGroup::copy() const {
    auto group = std::make_shared<AnimationGroup>(*this);
    for (auto& animation : group->animations) animation = animation->copy();
    return group;
}

}  // namespace qv::platform::ui
