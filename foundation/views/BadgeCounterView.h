#pragma once

#include <cstdint>
#include <limits>
#include <memory>

#include "platform/ui/Constraint.h"
#include "platform/ui/Label.h"
#include "platform/ui/View.h"

namespace qv {

// The small rounded count of unread items: white bold digits on the view's own background,
// sized to the text (a circle for short counts, a pill for longer ones), hidden at zero unless
// told otherwise, capped at `maxCounter` shown as "N+", and optionally bumped when the count
// changes. The screens that hold it set its background colour. Main queue only.
class BadgeCounterView : public ui::View {
public:
    // A badge with the defaults, set up and hidden (its count is 0).
    static std::shared_ptr<BadgeCounterView> make();

    bool hideOnZero() const { return hideOnZero_; }
    // Takes effect at the next change of the count.
    void setHideOnZero(bool hide) { hideOnZero_ = hide; }
    double padding() const { return padding_; }
    void setPadding(double padding);
    std::int64_t maxCounter() const { return maxCounter_; }
    // Takes effect at the next change of the count.
    void setMaxCounter(std::int64_t max) { maxCounter_ = max; }
    std::int64_t counter() const { return counter_; }
    // Redraws at once, without animation.
    void setCounter(std::int64_t counter);
    // Changes the count with a short grow-and-settle bump; with `ignoreFirstAnimation` the first
    // such change of this badge goes through without one. The same count changes nothing.
    void setCounterAnimated(std::int64_t counter, bool ignoreFirstAnimation);
    double fontSize() const { return fontSize_; }
    void setFontSize(double size);
    const ui::ColorRef& borderColor() const { return borderColor_; }
    void setBorderColor(ui::ColorRef color);

    const std::shared_ptr<ui::Label>& label() const { return label_; }
    const ui::ConstraintRef& widthConstraint() const { return widthConstraint_; }
    const ui::ConstraintRef& heightConstraint() const { return heightConstraint_; }
    bool isFistAnimationIgnored() const { return isFistAnimationIgnored_; }

    void layoutSubviews() override;
    void traitCollectionDidChange(const ui::TraitCollection& previous) override;

    void updateSize();
    void updateCounterLabel();

protected:
    // Builds the label and the size constraints; `make` runs it once the view is shared.
    void setUp();

private:
    void applyBorder();

    bool hideOnZero_ = true;
    double padding_ = 3;
    std::int64_t maxCounter_ = std::numeric_limits<std::int64_t>::max();
    std::int64_t counter_ = 0;
    double fontSize_ = 12;
    ui::ColorRef borderColor_;
    std::shared_ptr<ui::Label> label_ = std::make_shared<ui::Label>();
    ui::ConstraintRef widthConstraint_;
    ui::ConstraintRef heightConstraint_;
    bool isFistAnimationIgnored_ = false;
};

}  // namespace qv
