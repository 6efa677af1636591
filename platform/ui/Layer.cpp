/*
 * Builds path values from single elements, keeps the layer tree linked in both directions, and
 * renders layers as short text. A parent owns its sublayers through shared pointers, while each
 * sublayer points back with a raw pointer, so insertion and removal must change both sides
 * together. Animations are stored as copies in a map sorted by key, which gives listings a stable
 * order. Shape and gradient layers put their own part in front of the text the base class gives.
 */
#include "platform/ui/Layer.h"

#include <algorithm>
#include <cstdio>

namespace qv::platform::ui {

namespace {

std::string number(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

}  // namespace

BezierPath BezierPath::rect(Rect rect) {
    BezierPath path;
    Element e{};
    e.kind = Element::Kind::Rect;
    e.rect = rect;
    path.elements.push_back(e);
    return path;
}

BezierPath BezierPath::roundedRect(Rect rect, double cornerRadius) {
    BezierPath path;
    Element e{};
    e.kind = Element::Kind::RoundedRect;
    e.rect = rect;
    // Limits the radius to between 0 and half the shorter side: for a 100 by 40 rectangle, 30
    // becomes 20 and -5 becomes 0.
    e.cornerRadius = std::max(0.0, std::min(cornerRadius, std::min(rect.width, rect.height) / 2));
    path.elements.push_back(e);
    return path;
}

BezierPath BezierPath::arc(Point center, double radius, double startAngle, double endAngle, bool clockwise) {
    BezierPath path;
    Element e{};
    e.kind = Element::Kind::Arc;
    e.center = center;
    e.radius = radius;
    e.startAngle = startAngle;
    e.endAngle = endAngle;
    e.clockwise = clockwise;
    path.elements.push_back(e);
    return path;
}

void Layer::addSublayer(std::shared_ptr<Layer> layer) { insertSublayer(std::move(layer), sublayers_.size()); }

void Layer::insertSublayer(std::shared_ptr<Layer> layer, std::size_t index) {
    if (!layer || layer.get() == this) return;
    // Detaching first keeps a layer from being listed twice, and the shared pointer held here
    // keeps it alive meanwhile.
    layer->removeFromSuperlayer();
    layer->superlayer_ = this;
    // The index counts positions after the detach, which may have shortened this same list. Adding
    // A again to [A, B, C] asks for index 3, finds two layers left, and is limited to 2, giving
    // [B, C, A].
    sublayers_.insert(sublayers_.begin() + static_cast<std::ptrdiff_t>(std::min(index, sublayers_.size())), std::move(layer));
}

void Layer::removeFromSuperlayer() {
    Layer* parent = superlayer_;
    if (!parent) return;
    // Cleared before the erase, because this object may be gone afterwards.
    superlayer_ = nullptr;
    auto& siblings = parent->sublayers_;
    const auto it = std::find_if(siblings.begin(), siblings.end(), [this](const auto& l) { return l.get() == this; });
    if (it != siblings.end()) siblings.erase(it);  // may release this layer: nothing follows
}

void Layer::addAnimation(const Animation& animation, const std::string& key) { animations_[key] = animation.copy(); }

std::shared_ptr<const Animation> Layer::animationForKey(const std::string& key) const {
    const auto it = animations_.find(key);
    return it == animations_.end() ? nullptr : it->second;
}

std::vector<std::string> Layer::animationKeys() const {
    std::vector<std::string> keys;
    for (const auto& [key, animation] : animations_) keys.push_back(key);
    return keys;
}

std::string Layer::describe() const {
    std::string out;
    auto add = [&out](const std::string& part) {
        if (!out.empty()) out += " ";
        out += part;
    };
    if (cornerRadius != 0) add("corner=" + number(cornerRadius) + (cornerCurve == CornerCurve::Continuous ? "/continuous" : ""));
    if (cornerRadius != 0 && maskedCorners != AllCorners) {
        const unsigned top = MinXMinYCorner | MaxXMinYCorner;
        const unsigned bottom = MinXMaxYCorner | MaxXMaxYCorner;
        // The top pair is 1|2 = 3 and the bottom pair 4|8 = 12; other sets print as their number,
        // so both left corners (1|4) give "corners=5".
        add(std::string("corners=") + (maskedCorners == top ? "top" : maskedCorners == bottom ? "bottom" : std::to_string(maskedCorners)));
    }
    if (masksToBounds) add("clips");
    if (borderWidth != 0) add("border=" + number(borderWidth) + "/" + ui::describe(borderColor));
    // Zero opacity leaves out the whole shadow part, even when radius or offset were changed.
    if (shadowOpacity != 0) {
        add("shadow=" + number(shadowOpacity) + "/" + number(shadowRadius) + "/(" + number(shadowOffset.width) + "," +
            number(shadowOffset.height) + ")");
    }
    if (mask) add("mask");
    if (!animations_.empty()) {
        std::string keys;
        for (const auto& [key, animation] : animations_) keys += (keys.empty() ? "" : ",") + key;
        add("animations=" + keys);
    }
    if (!sublayers_.empty()) add("sublayers=" + std::to_string(sublayers_.size()));
    return out;
}

std::string ShapeLayer::describe() const {
    std::string out = "shape fill=" + ui::describe(fillColor) + " stroke=" + ui::describe(strokeColor) + " line=" + number(lineWidth);
    const std::string base = Layer::describe();
    // The base text is empty for a layer with nothing to report, and the check then avoids a
    // trailing space.
    return base.empty() ? out : out + " " + base;
}

std::string GradientLayer::describe() const {
    std::string out = "gradient";
    for (const auto& color : colors) out += " " + ui::describe(color);
    const std::string base = Layer::describe();
    return base.empty() ? out : out + " " + base;
}

}  // namespace qv::platform::ui
