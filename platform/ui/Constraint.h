#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/ui/Namespace.h"

namespace qv::platform::ui {

class View;

enum class LayoutAttribute {
    NotAnAttribute = 0,
    Left = 1,
    Right = 2,
    Top = 3,
    Bottom = 4,
    Leading = 5,
    Trailing = 6,
    Width = 7,
    Height = 8,
    CenterX = 9,
    CenterY = 10,
};

enum class LayoutRelation { LessThanOrEqual = -1, Equal = 0, GreaterThanOrEqual = 1 };

// Priorities: required 1000, default high 750, default low 250.
namespace LayoutPriority {
inline constexpr float required = 1000;
inline constexpr float defaultHigh = 750;
inline constexpr float defaultLow = 250;
}  // namespace LayoutPriority

// One end of a constraint: a view, or its safe area, or the rectangle inside its layout margins.
struct LayoutItem {
    std::weak_ptr<View> view;
    bool safeArea = false;
    bool margins = false;
};

class LayoutConstraint;
using ConstraintRef = std::shared_ptr<LayoutConstraint>;

// One layout relation: first.attribute relation second.attribute x multiplier + constant, with a
// priority and an identifier. An active constraint is held by the nearest common ancestor of its
// views, as on the platform, where screens and tests find it; the layout pass (LayoutEngine)
// solves the active constraints of a tree into frames. Main queue only.
class LayoutConstraint : public std::enable_shared_from_this<LayoutConstraint> {
public:
    LayoutConstraint(LayoutItem first, LayoutAttribute firstAttribute, LayoutRelation relation, LayoutItem second,
                     LayoutAttribute secondAttribute, double multiplier, double constant);

    static void activate(const std::vector<ConstraintRef>& constraints);
    static void deactivate(const std::vector<ConstraintRef>& constraints);

    const LayoutItem& firstItem() const { return first_; }
    LayoutAttribute firstAttribute() const { return firstAttribute_; }
    LayoutRelation relation() const { return relation_; }
    const LayoutItem& secondItem() const { return second_; }
    LayoutAttribute secondAttribute() const { return secondAttribute_; }
    double multiplier() const { return multiplier_; }

    // Changing the constant or priority of an active constraint, or activating or deactivating
    // one, asks its holder and its first view's superview for layout.
    double constant() const { return constant_; }
    void setConstant(double constant);
    float priority() const { return priority_; }
    void setPriority(float priority);
    const std::string& identifier() const { return identifier_; }
    void setIdentifier(std::string identifier) { identifier_ = std::move(identifier); }

    bool isActive() const { return !holder_.expired(); }
    void setActive(bool active);
    // The view holding it while active.
    std::shared_ptr<View> holder() const { return holder_.lock(); }

    // "Label.leading = View.leading + 8 @750 #id".
    std::string describe() const;

private:
    void setNeedsLayout(const std::shared_ptr<View>& holder) const;

    LayoutItem first_;
    LayoutAttribute firstAttribute_;
    LayoutRelation relation_;
    LayoutItem second_;
    LayoutAttribute secondAttribute_;
    double multiplier_;
    double constant_;
    float priority_ = LayoutPriority::required;
    std::string identifier_;
    std::weak_ptr<View> holder_;
};

// A linear relation a view kind makes for its own arrangement (a stack view's equal gaps):
// sum(coefficient x item.attribute) relation constant, at a priority. A plain value.
struct LayoutEquation {
    struct Term {
        LayoutItem item;
        LayoutAttribute attribute;
        double coefficient;
    };
    std::vector<Term> terms;
    LayoutRelation relation = LayoutRelation::Equal;
    double constant = 0;
    float priority = LayoutPriority::required;
    std::string name;
};

// An attribute of a view (or of its safe area) from which constraints are made.
class LayoutAnchor {
public:
    LayoutAnchor(LayoutItem item, LayoutAttribute attribute) : item_(std::move(item)), attribute_(attribute) {}

    ConstraintRef constraintEqualTo(const LayoutAnchor& other, double constant = 0) const;
    ConstraintRef constraintGreaterThanOrEqualTo(const LayoutAnchor& other, double constant = 0) const;
    ConstraintRef constraintLessThanOrEqualTo(const LayoutAnchor& other, double constant = 0) const;
    // Dimensions only: this = other x multiplier + constant.
    ConstraintRef constraintEqualTo(const LayoutAnchor& other, double multiplier, double constant) const;
    // Dimensions only: a fixed size, or a bound on it.
    ConstraintRef constraintEqualToConstant(double constant) const;
    ConstraintRef constraintLessThanOrEqualToConstant(double constant) const;
    ConstraintRef constraintGreaterThanOrEqualToConstant(double constant) const;

private:
    ConstraintRef make(const LayoutAnchor& other, LayoutRelation relation, double multiplier, double constant) const;

    LayoutItem item_;
    LayoutAttribute attribute_;
};

const char* attributeName(LayoutAttribute attribute);

}  // namespace qv::platform::ui
