/*
 * Makes layout constraints from anchors, attaches active ones to the view tree and describes them
 * as text. A new constraint is inactive; setActive finds the nearest common ancestor of its views,
 * adds the constraint there and remembers that view as the holder. The weakly kept holder serves
 * both as the active flag and as the target of layout requests, so changing an inactive constraint
 * only stores the value. Constraints have to be owned by a shared_ptr, since they pass themselves
 * to the holder through shared_from_this.
 */
#include "platform/ui/Constraint.h"

#include "platform/ui/View.h"

namespace qv::platform::ui {

namespace {

// The nearest view that is `a` or an ancestor of it and also `b` or an ancestor of `b`.
std::shared_ptr<View> commonAncestor(const std::shared_ptr<View>& a, const std::shared_ptr<View>& b) {
    // With one view missing the other is the answer, so a fixed width is held by the sized view
    // itself. With both missing the result is null.
    if (!a) return b;
    if (!b) return a;
    // Climbing from `a` makes the first match the nearest one. For a label in a card in a root and
    // a button directly in the root, the label and the card fail and the root is returned.
    for (auto candidate = a; candidate; candidate = candidate->superview()) {
        if (candidate == b || b->isDescendantOf(*candidate)) return candidate;
    }
    return nullptr;
}

// Builds names such as "Label#title.margins". The safe area wins if both flags are set, and a view
// that no longer exists is called "none".
std::string itemName(const LayoutItem& item) {
    auto view = item.view.lock();
    if (!view) return "none";
    std::string name = view->typeName();
    if (!view->accessibilityIdentifier().empty()) name += "#" + view->accessibilityIdentifier();
    if (item.safeArea) return name + ".safeArea";
    return item.margins ? name + ".margins" : name;
}

}  // namespace

// The switch has no default, so compilers can warn about an enumerator added without a name; the
// last return catches values outside the enum.
const char* attributeName(LayoutAttribute attribute) {
    switch (attribute) {
        case LayoutAttribute::NotAnAttribute: return "none";
        case LayoutAttribute::Left: return "left";
        case LayoutAttribute::Right: return "right";
        case LayoutAttribute::Top: return "top";
        case LayoutAttribute::Bottom: return "bottom";
        case LayoutAttribute::Leading: return "leading";
        case LayoutAttribute::Trailing: return "trailing";
        case LayoutAttribute::Width: return "width";
        case LayoutAttribute::Height: return "height";
        case LayoutAttribute::CenterX: return "centerX";
        case LayoutAttribute::CenterY: return "centerY";
    }
    return "none";
}

LayoutConstraint::LayoutConstraint(LayoutItem first, LayoutAttribute firstAttribute, LayoutRelation relation,
                                   LayoutItem second, LayoutAttribute secondAttribute, double multiplier, double constant)
    : first_(std::move(first)),
      firstAttribute_(firstAttribute),
      relation_(relation),
      second_(std::move(second)),
      secondAttribute_(secondAttribute),
      multiplier_(multiplier),
      constant_(constant) {}

// Null entries are skipped, and a constraint that finds no common ancestor stays inactive without
// stopping those after it.
void LayoutConstraint::activate(const std::vector<ConstraintRef>& constraints) {
    for (const auto& c : constraints) {
        if (c) c->setActive(true);
    }
}

void LayoutConstraint::deactivate(const std::vector<ConstraintRef>& constraints) {
    for (const auto& c : constraints) {
        if (c) c->setActive(false);
    }
}

void LayoutConstraint::setNeedsLayout(const std::shared_ptr<View>& holder) const {
    // The holder's tree is solved again; the first item's superview lays its subviews out again
    // too (for a constraint a view holds on its own size, that is the view placing it).
    if (!holder) return;
    holder->setNeedsLayout();
    if (auto view = first_.view.lock()) {
        if (auto parent = view->superview()) parent->setNeedsLayout();
    }
}

void LayoutConstraint::setConstant(double constant) {
    // An unchanged value returns early and so costs no layout. The same test guards the priority
    // below.
    if (constant == constant_) return;
    constant_ = constant;
    setNeedsLayout(holder_.lock());
}

void LayoutConstraint::setPriority(float priority) {
    if (priority == priority_) return;
    priority_ = priority;
    setNeedsLayout(holder_.lock());
}

void LayoutConstraint::setActive(bool active) {
    // A holder that has been destroyed also reads as inactive, so such a constraint can be
    // activated again under a new ancestor.
    if (active == isActive()) return;
    if (!active) {
        if (auto holder = holder_.lock()) {
            // The caller needs its own reference to this constraint, because the steps after the
            // removal still use its members.
            holder->removeConstraint(shared_from_this());
            setNeedsLayout(holder);
        }
        holder_.reset();
        return;
    }
    // Held by the nearest common ancestor; views in two separate hierarchies cannot be
    // related, and the constraint stays inactive.
    auto holder = commonAncestor(first_.view.lock(), second_.view.lock());
    if (!holder) return;
    holder->addConstraint(shared_from_this());
    // From here on isActive() is true. The reference is weak, so a constraint does not keep its
    // view alive.
    holder_ = holder;
    setNeedsLayout(holder);
}

// Typical results are "Label.width = View.width x 2 - 8 @750" and "Label.width = 44". A multiplier
// of 1, a zero offset and the required priority are left out.
std::string LayoutConstraint::describe() const {
    std::string out = itemName(first_) + "." + attributeName(firstAttribute_);
    out += relation_ == LayoutRelation::Equal ? " = " : relation_ == LayoutRelation::LessThanOrEqual ? " <= " : " >= ";
    const bool hasSecond = !second_.view.expired() && secondAttribute_ != LayoutAttribute::NotAnAttribute;
    if (hasSecond) {
        out += itemName(second_) + "." + attributeName(secondAttribute_);
        if (multiplier_ != 1) out += " x " + formatNumber(multiplier_);
        // The sign moves into the operator, so -8 prints as " - 8" and not " + -8".
        if (constant_ != 0) out += (constant_ < 0 ? " - " : " + ") + formatNumber(constant_ < 0 ? -constant_ : constant_);
    } else {
        // Without a living second view the constant is the whole right side, so it is printed even
        // when it is zero.
        out += formatNumber(constant_);
    }
    if (priority_ != LayoutPriority::required) out += " @" + formatNumber(priority_);
    if (!identifier_.empty()) out += " #" + identifier_;
    return out;
}

ConstraintRef LayoutAnchor::make(const LayoutAnchor& other, LayoutRelation relation, double multiplier,
                                 double constant) const {
    // Created through make_shared because activation relies on shared_from_this. The result is
    // inactive and belongs to the caller.
    return std::make_shared<LayoutConstraint>(item_, attribute_, relation, other.item_, other.attribute_, multiplier, constant);
}

ConstraintRef LayoutAnchor::constraintEqualTo(const LayoutAnchor& other, double constant) const {
    return make(other, LayoutRelation::Equal, 1, constant);
}

ConstraintRef LayoutAnchor::constraintGreaterThanOrEqualTo(const LayoutAnchor& other, double constant) const {
    return make(other, LayoutRelation::GreaterThanOrEqual, 1, constant);
}

ConstraintRef LayoutAnchor::constraintLessThanOrEqualTo(const LayoutAnchor& other, double constant) const {
    return make(other, LayoutRelation::LessThanOrEqual, 1, constant);
}

// Both numbers must be passed here: constraintEqualTo(other, 2) picks the overload above and takes
// 2 as the constant, not the multiplier.
ConstraintRef LayoutAnchor::constraintEqualTo(const LayoutAnchor& other, double multiplier, double constant) const {
    return make(other, LayoutRelation::Equal, multiplier, constant);
}

// The empty second item leaves one view, so on activation this view becomes the holder.
ConstraintRef LayoutAnchor::constraintEqualToConstant(double constant) const {
    return std::make_shared<LayoutConstraint>(item_, attribute_, LayoutRelation::Equal, LayoutItem{},
                                              LayoutAttribute::NotAnAttribute, 1, constant);
}

ConstraintRef LayoutAnchor::constraintLessThanOrEqualToConstant(double constant) const {
    return std::make_shared<LayoutConstraint>(item_, attribute_, LayoutRelation::LessThanOrEqual, LayoutItem{},
                                              LayoutAttribute::NotAnAttribute, 1, constant);
}

ConstraintRef LayoutAnchor::constraintGreaterThanOrEqualToConstant(double constant) const {
    return std::make_shared<LayoutConstraint>(item_, attribute_, LayoutRelation::GreaterThanOrEqual, LayoutItem{},
                                              LayoutAttribute::NotAnAttribute, 1, constant);
}

}  // namespace qv::platform::ui
