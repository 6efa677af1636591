#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/ui/Control.h"
#include "platform/ui/Picture.h"

namespace qv::platform::ui {

// An on-off switch; a tap flips it and sends value-changed.
class Switch : public Control {
public:
    bool isOn() const { return on_; }
    void setOn(bool on, bool animated = false);
    const ColorRef& onTintColor() const { return onTint_; }
    void setOnTintColor(ColorRef color) { onTint_ = std::move(color); }
    // The platform's switch is 51 by 31 points whatever it is given.
    Size intrinsicContentSize() const override { return {51, 31}; }
    void describe(ViewDescription& out) const override;

protected:
    void didTap() override;

private:
    bool on_ = false;
    ColorRef onTint_;
};

// A row of segments, each a title or an image; the user's choice of a segment sends
// value-changed. Setting the selection in code sends nothing.
class SegmentedControl : public Control {
public:
    static constexpr int noSegment = -1;

    std::size_t numberOfSegments() const { return segments_.size(); }
    void insertSegment(std::string title, std::size_t index, bool animated = false);
    void insertSegment(PictureRef image, std::size_t index, bool animated = false);
    void removeSegment(std::size_t index, bool animated = false);
    void removeAllSegments();
    std::optional<std::string> titleForSegment(std::size_t index) const;
    void setTitle(std::string title, std::size_t index);
    int selectedSegmentIndex() const { return selected_; }
    void setSelectedSegmentIndex(int index);
    // The user taps segment `index`: it becomes selected and value-changed is sent. Tapping the
    // segment that is already selected changes nothing and sends nothing.
    bool selectSegmentByUser(std::size_t index);
    // Each segment as wide as its title in the 13-point system font plus 12 points a side, and
    // no narrower than 60 points; 32 points high.
    Size intrinsicContentSize() const override;

    // A tap picks the segment under it, when the control has a width to divide.
    void touchesEnded(const Touch& touch) override;
    void describe(ViewDescription& out) const override;
    std::vector<std::string> searchableTexts() const override;

private:
    struct Segment {
        std::optional<std::string> title;
        PictureRef image;
    };
    std::vector<Segment> segments_;
    int selected_ = noSegment;
};

// A value between a minimum and a maximum; the user's moves send value-changed.
class Slider : public Control {
public:
    float value() const { return value_; }
    void setValue(float value, bool animated = false);
    float minimumValue() const { return minimum_; }
    void setMinimumValue(float value);
    float maximumValue() const { return maximum_; }
    void setMaximumValue(float value);
    // The user drags the thumb to `value`.
    void slideByUser(float value);
    // As tall as its thumb; its length is the screen's to give.
    Size intrinsicContentSize() const override { return {noIntrinsicMetric, 31}; }
    void describe(ViewDescription& out) const override;

private:
    float value_ = 0;
    float minimum_ = 0;
    float maximum_ = 1;
};

// Dots for the pages of a pager; a tap moves to the next page and sends value-changed.
class PageControl : public Control {
public:
    int numberOfPages() const { return pages_; }
    void setNumberOfPages(int pages);
    int currentPage() const { return current_; }
    void setCurrentPage(int page);
    // A row of dots, 16 points apart, 26 points high.
    Size intrinsicContentSize() const override { return {16.0 * pages_ + 16, 26}; }
    void describe(ViewDescription& out) const override;

protected:
    void didTap() override;

private:
    int pages_ = 0;
    int current_ = 0;
};

// A spinner; hidden while stopped unless told otherwise.
class ActivityIndicator : public View {
public:
    enum class Style { Medium = 100, Large = 101 };
    explicit ActivityIndicator(Style style = Style::Medium) : style_(style) { setHidden(true); }

    Style style() const { return style_; }
    bool isAnimating() const { return animating_; }
    void startAnimating();
    void stopAnimating();
    bool hidesWhenStopped() const { return hidesWhenStopped_; }
    void setHidesWhenStopped(bool hides);
    const ColorRef& color() const { return color_; }
    void setColor(ColorRef color) { color_ = std::move(color); }
    Size intrinsicContentSize() const override { return style_ == Style::Large ? Size{37, 37} : Size{20, 20}; }
    void describe(ViewDescription& out) const override;

private:
    Style style_;
    bool animating_ = false;
    bool hidesWhenStopped_ = true;
    ColorRef color_;
};

}  // namespace qv::platform::ui
