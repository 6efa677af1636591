#include "platform/ui/ScrollView.h"

#include <algorithm>

namespace qv::platform::ui {

void ScrollView::setContentOffset(Point offset, bool animated) {
    const Rect b = bounds();
    scrollLog_.push_back(ScrollRecord{offset, animated});
    setBounds(Rect::of(offset, b.size()));
    didScroll();
    if (auto d = delegate_.lock()) d->scrollViewDidScroll(*this);
}

void ScrollView::scrollRectToVisible(Rect rect, bool animated) {
    const Rect b = bounds();
    Point offset = b.origin();
    if (rect.maxY() > b.maxY()) offset.y = rect.maxY() - b.height;
    if (rect.minY() < offset.y) offset.y = rect.minY();
    if (rect.maxX() > b.maxX()) offset.x = rect.maxX() - b.width;
    if (rect.minX() < offset.x) offset.x = rect.minX();
    if (offset != b.origin()) setContentOffset(offset, animated);
}

void ScrollView::beginDragging() {
    dragging_ = true;
    decelerating_ = false;
    if (auto d = delegate_.lock()) d->scrollViewWillBeginDragging(*this);
}

void ScrollView::endDragging(bool willDecelerate) {
    dragging_ = false;
    decelerating_ = willDecelerate;
    if (auto d = delegate_.lock()) d->scrollViewDidEndDragging(*this, willDecelerate);
}

void ScrollView::endDecelerating() {
    if (!decelerating_) return;
    decelerating_ = false;
    if (auto d = delegate_.lock()) d->scrollViewDidEndDecelerating(*this);
}

void ScrollView::dragBy(double dx, double dy) {
    if (!scrollEnabled_) return;
    beginDragging();
    const Point offset = contentOffset();
    setContentOffset({offset.x + dx, offset.y + dy}, false);
    endDragging(false);
}

std::vector<std::shared_ptr<View>> ScrollView::visibleSubviews() const {
    const Rect visible = bounds();
    std::vector<std::shared_ptr<View>> out;
    for (const auto& view : View::visibleSubviews()) {
        if (visible.isEmpty() || view->frame().isEmpty() || view->frame().intersects(visible)) out.push_back(view);
    }
    return out;
}

void ScrollView::describe(ViewDescription& out) const {
    View::describe(out);
    if (contentSize_ != Size{}) out.add("content", formatNumber(contentSize_.width) + "x" + formatNumber(contentSize_.height));
    if (dragging_) out.flag("dragging");
}

void StackView::addArrangedSubview(const std::shared_ptr<View>& view) { insertArrangedSubview(view, arranged_.size()); }

void StackView::insertArrangedSubview(const std::shared_ptr<View>& view, std::size_t index) {
    if (!view) return;
    const auto it = std::find(arranged_.begin(), arranged_.end(), view);
    if (it != arranged_.end()) arranged_.erase(it);
    arranged_.insert(arranged_.begin() + static_cast<std::ptrdiff_t>(std::min(index, arranged_.size())), view);
    if (view->superview().get() != this) addSubview(view);
}

void StackView::removeArrangedSubview(const View& view) {
    const auto it = std::find_if(arranged_.begin(), arranged_.end(), [&](const auto& v) { return v.get() == &view; });
    if (it != arranged_.end()) arranged_.erase(it);
}

void StackView::describe(ViewDescription& out) const {
    View::describe(out);
    out.add("axis", axis_ == Axis::Horizontal ? "horizontal" : "vertical");
    if (spacing_ != 0) out.add("spacing", spacing_);
}

}  // namespace qv::platform::ui
