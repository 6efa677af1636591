/*
 * Gives the switch, segmented control, slider, page control and spinner their behaviour. User
 * input enters through didTap, touchesEnded, selectSegmentByUser or slideByUser, which store the
 * new state before sending value-changed, so a handler that reads the control sees the new value.
 * The plain setters store the same state without sending. A selection, page or slider value
 * outside its limits is clamped or dropped on the way in.
 */
#include "platform/ui/Controls.h"

#include <algorithm>
#include <cmath>

#include "platform/ui/Label.h"

namespace qv::platform::ui {

void Switch::setOn(bool on, bool) { on_ = on; }

void Switch::didTap() {
    on_ = !on_;
    sendActions(ControlEventValueChanged);
}

void Switch::describe(ViewDescription& out) const {
    Control::describe(out);
    out.flag(on_ ? "on" : "off");
}

Size SegmentedControl::intrinsicContentSize() const {
    double width = 0;
    for (const auto& segment : segments_) {
        double text = 0;
        if (segment.title) {
            Label measure;
            measure.setFont(Font::system(13));
            measure.setText(*segment.title);
            text = measure.sizeThatFits({0, 0}).width;
        }
        // A title 40.2 points wide takes 41 + 24 = 65 points; one 30 wide would take 54 and is
        // raised to 60. An image segment has no measured text, so it takes 60 whatever its
        // picture's size.
        width += std::max(60.0, std::ceil(text) + 24);
    }
    return {width, 32};
}

void SegmentedControl::insertSegment(std::string title, std::size_t index, bool) {
    // An index past the end appends: with two segments, index 9 becomes 2.
    segments_.insert(segments_.begin() + static_cast<std::ptrdiff_t>(std::min(index, segments_.size())),
                     Segment{std::move(title), nullptr});
    invalidateIntrinsicContentSize();
}

void SegmentedControl::insertSegment(PictureRef image, std::size_t index, bool) {
    segments_.insert(segments_.begin() + static_cast<std::ptrdiff_t>(std::min(index, segments_.size())),
                     Segment{std::nullopt, std::move(image)});
    invalidateIntrinsicContentSize();
}

void SegmentedControl::removeSegment(std::size_t index, bool) {
    if (index >= segments_.size()) return;
    segments_.erase(segments_.begin() + static_cast<std::ptrdiff_t>(index));
    // Checked after the erase, against the new count: with two segments and 1 selected, removing
    // segment 1 leaves a count of 1, so the selection becomes noSegment.
    if (selected_ >= static_cast<int>(segments_.size())) selected_ = noSegment;
    invalidateIntrinsicContentSize();
}

void SegmentedControl::removeAllSegments() {
    segments_.clear();
    selected_ = noSegment;
    invalidateIntrinsicContentSize();
}

std::optional<std::string> SegmentedControl::titleForSegment(std::size_t index) const {
    return index < segments_.size() ? segments_[index].title : std::nullopt;
}

void SegmentedControl::setTitle(std::string title, std::size_t index) {
    if (index >= segments_.size()) return;
    segments_[index].title = std::move(title);
    invalidateIntrinsicContentSize();
}

void SegmentedControl::setSelectedSegmentIndex(int index) {
    selected_ = index >= 0 && index < static_cast<int>(segments_.size()) ? index : noSegment;
}

bool SegmentedControl::selectSegmentByUser(std::size_t index) {
    if (!isEnabled() || index >= segments_.size()) return false;
    if (selected_ == static_cast<int>(index)) return true;
    selected_ = static_cast<int>(index);
    sendActions(ControlEventValueChanged);
    return true;
}

void SegmentedControl::touchesEnded(const Touch& touch) {
    // Read before the base class handles the end of the touch, since that may clear the highlight.
    const bool tapped = isEnabled() && isHighlighted();
    Control::touchesEnded(touch);
    if (!tapped || segments_.empty() || bounds().isEmpty()) return;
    const double x = touch.locationIn(this).x;
    const double width = bounds().width / static_cast<double>(segments_.size());
    // The right edge is excluded: in a 300-point control with three segments x = 150 gives 150 /
    // 100 = 1, while x = 300 would give 3, which is no segment.
    if (x < 0 || x >= bounds().width) return;
    selectSegmentByUser(static_cast<std::size_t>(x / width));
}

void SegmentedControl::describe(ViewDescription& out) const {
    Control::describe(out);
    std::string titles;
    for (const Segment& s : segments_) {
        if (!titles.empty()) titles += ",";
        titles += s.title ? quoted(*s.title) : (s.image ? s.image->describe() : "none");
    }
    out.addRaw("segments", "[" + titles + "]");
    out.add("selected", selected_);
}

std::vector<std::string> SegmentedControl::searchableTexts() const {
    std::vector<std::string> texts;
    for (const Segment& s : segments_) {
        if (s.title) texts.push_back(*s.title);
    }
    return texts;
}

// std::clamp needs its low limit no higher than its high one. If the maximum is below the minimum,
// the minimum serves as both and becomes the value.
void Slider::setValue(float value, bool) { value_ = std::clamp(value, minimum_, std::max(minimum_, maximum_)); }

void Slider::setMinimumValue(float value) {
    minimum_ = value;
    setValue(value_);
}

void Slider::setMaximumValue(float value) {
    maximum_ = value;
    setValue(value_);
}

void Slider::slideByUser(float value) {
    if (!isEnabled()) return;
    setValue(value);
    sendActions(ControlEventValueChanged);
}

void Slider::describe(ViewDescription& out) const {
    Control::describe(out);
    out.add("value", value_);
}

void PageControl::setNumberOfPages(int pages) {
    pages_ = std::max(0, pages);
    invalidateIntrinsicContentSize();
    // Pulls the current page back into the new range: page 4 of five becomes page 2 when three
    // remain, and 0 when none do.
    setCurrentPage(current_);
}

void PageControl::setCurrentPage(int page) { current_ = std::clamp(page, 0, std::max(0, pages_ - 1)); }

void PageControl::didTap() {
    // The last page stays put and sends nothing; with no pages, 0 + 1 >= 0 stops here too.
    if (current_ + 1 >= pages_) return;
    ++current_;
    sendActions(ControlEventValueChanged);
}

void PageControl::describe(ViewDescription& out) const {
    Control::describe(out);
    out.add("page", std::to_string(current_) + "/" + std::to_string(pages_));
}

void ActivityIndicator::startAnimating() {
    animating_ = true;
    setHidden(false);
}

void ActivityIndicator::stopAnimating() {
    animating_ = false;
    if (hidesWhenStopped_) setHidden(true);
}

void ActivityIndicator::setHidesWhenStopped(bool hides) {
    hidesWhenStopped_ = hides;
    // Takes effect at once: turning hiding off shows a stopped spinner.
    setHidden(hides && !animating_);
}

void ActivityIndicator::describe(ViewDescription& out) const {
    View::describe(out);
    out.flag(animating_ ? "animating" : "stopped");
}

}  // namespace qv::platform::ui
