#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/Animation.h"
#include "platform/ui/Color.h"
#include "platform/ui/Geometry.h"
#include "platform/ui/Picture.h"

namespace qv::platform::ui {

// An outline shapes are drawn along: rectangles, rounded rectangles and arcs, kept as the
// pieces they were made of. A plain value.
struct BezierPath {
    struct Element {
        enum class Kind { Rect, RoundedRect, Arc };
        Kind kind;
        Rect rect;               // Rect, RoundedRect
        double cornerRadius = 0; // RoundedRect, already limited to half the shorter side
        Point center;            // Arc
        double radius = 0;
        double startAngle = 0;
        double endAngle = 0;
        bool clockwise = true;
        bool operator==(const Element&) const = default;
    };

    static BezierPath rect(Rect rect);
    // The platform limits the corner radius to half the shorter side.
    static BezierPath roundedRect(Rect rect, double cornerRadius);
    static BezierPath arc(Point center, double radius, double startAngle, double endAngle, bool clockwise);

    std::vector<Element> elements;
    bool operator==(const BezierPath&) const = default;
};

// The drawing layer behind every view: geometry, corners, border, shadow, mask, contents,
// sublayers and the animations added to it. Main queue only; holds its sublayers and mask.
class Layer {
public:
    virtual ~Layer() = default;

    Rect frame;
    double cornerRadius = 0;
    // The corners `cornerRadius` rounds: all unless told. An edge whose two corners are both left
    // out stays square along its length (a card rounds its top pair and meets the bottom square).
    enum Corner : unsigned { MinXMinYCorner = 1, MaxXMinYCorner = 2, MinXMaxYCorner = 4, MaxXMaxYCorner = 8, AllCorners = 15 };
    unsigned maskedCorners = AllCorners;
    // Continuous corners ease into the straight edges instead of meeting them as circle arcs.
    enum class CornerCurve { Circular, Continuous };
    CornerCurve cornerCurve = CornerCurve::Circular;
    bool masksToBounds = false;
    double borderWidth = 0;
    ColorRef borderColor = Color::black();
    ColorRef shadowColor = Color::black();
    Size shadowOffset{0, -3};
    double shadowRadius = 3;
    float shadowOpacity = 0;
    float opacity = 1;
    std::shared_ptr<Layer> mask;
    PictureRef contents;
    double contentsScale = 1;
    Rect contentsCenter{0, 0, 1, 1};

    const std::vector<std::shared_ptr<Layer>>& sublayers() const { return sublayers_; }
    void addSublayer(std::shared_ptr<Layer> layer);
    void insertSublayer(std::shared_ptr<Layer> layer, std::size_t index);
    void removeFromSuperlayer();
    Layer* superlayer() const { return superlayer_; }

    // Keeps its own copy of `animation` under `key`, replacing one of the same key.
    void addAnimation(const Animation& animation, const std::string& key);
    std::shared_ptr<const Animation> animationForKey(const std::string& key) const;
    std::vector<std::string> animationKeys() const;
    void removeAnimation(const std::string& key) { animations_.erase(key); }
    void removeAllAnimations() { animations_.clear(); }

    // One line of what is set beyond the defaults ("corner=8 clips border=1/white").
    virtual std::string describe() const;

private:
    std::vector<std::shared_ptr<Layer>> sublayers_;
    Layer* superlayer_ = nullptr;  // the layer holding this one
    std::map<std::string, std::shared_ptr<Animation>> animations_;
};

// A layer that draws a path: filled, stroked, or both.
class ShapeLayer : public Layer {
public:
    BezierPath path;
    ColorRef fillColor = Color::black();
    ColorRef strokeColor;
    double lineWidth = 1;
    double strokeStart = 0;
    double strokeEnd = 1;

    std::string describe() const override;
};

// A layer that fills its bounds with a linear gradient: `colors` at `locations` (fractions of
// the way; spread evenly when empty) from `startPoint` to `endPoint`, both in the unit square
// of the layer (0,0 its top left), top to bottom unless set.
class GradientLayer : public Layer {
public:
    std::vector<ColorRef> colors;
    std::vector<double> locations;
    Point startPoint{0.5, 0};
    Point endPoint{0.5, 1};

    std::string describe() const override;
};

}  // namespace qv::platform::ui
