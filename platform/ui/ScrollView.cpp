/*
 * Scrolls a view by moving the origin of its bounds, and lays out stacks by generating constraint
 * equations. Offset changes here go through setContentOffset, which logs the change, moves the
 * bounds, then tells the subclass hook, the delegate and, during a drag, the refresh control, in
 * that order. A drag runs from beginDragging through offset changes to endDragging, and the state
 * flags are set before the delegate hears, so its callbacks read the current phase. The stack
 * keeps its arranged views in a list of its own beside the subviews; its setters ask for layout,
 * and the equations are built afresh from that list whenever they are collected.
 */
#include "platform/ui/ScrollView.h"

#include <algorithm>
#include <cmath>

#include "platform/ui/Application.h"
#include "platform/ui/RefreshControl.h"
#include "platform/ui/Window.h"

namespace qv::platform::ui {

// The offset is taken as given, even past the ends of the content, which is what lets a drag pull
// the content below its top. Callers that need it held within the content clamp it first, as
// applyZoom does. An offset equal to the current one is still logged and announced.
void ScrollView::setContentOffset(Point offset, bool animated) {
    const Rect b = bounds();
    scrollLog_.push_back(ScrollRecord{offset, animated});
    setBounds(Rect::of(offset, b.size()));
    didScroll();
    if (auto d = delegate_.lock()) d->scrollViewDidScroll(*this);
    // The pull is how far the offset lies beyond its rest at the top: with a top inset of 50 and
    // an offset of -80 it is -50 + 80 = 30. Content scrolled down gives a negative pull. Outside a
    // drag the control hears nothing, so springing back or scrolling by code does not count as
    // pulling.
    if (refreshControl_ && dragging_) refreshControl_->userDidPull(-adjustedContentInset().top - offset.y);
}

void ScrollView::setContentInsetAdjustmentBehavior(ContentInsetAdjustmentBehavior behavior) {
    adjustmentBehavior_ = behavior;
    setNeedsLayout();
}

EdgeInsets ScrollView::adjustedContentInset() const {
    EdgeInsets in = contentInset_;
    if (adjustmentBehavior_ == ContentInsetAdjustmentBehavior::Never) return in;
    const EdgeInsets safe = safeAreaInsets();
    in.top += safe.top;
    in.bottom += safe.bottom;
    if (adjustmentBehavior_ != ContentInsetAdjustmentBehavior::ScrollableAxes) {
        in.left += safe.left;
        in.right += safe.right;
    }
    return in;
}

void ScrollView::layoutSubviews() {
    const double top = adjustedContentInset().top;
    const Point offset = contentOffset();
    // restingTop_ starts at 0, so a view not scrolled yet counts as resting on its first layout.
    // When the inset grows from 0 to 88, an offset of 0 becomes -88, while an offset of 40 is left
    // where it is. During a drag the finger decides the offset, so it is not touched.
    if (top != restingTop_ && !dragging_ && offset.y == -restingTop_) setContentOffset({offset.x, -top});
    restingTop_ = top;
}

void ScrollView::setRefreshControl(std::shared_ptr<RefreshControl> control) {
    // Without this, setting the same control again would take it out of the view and put it back.
    if (refreshControl_ == control) return;
    if (refreshControl_) refreshControl_->removeFromSuperview();
    refreshControl_ = std::move(control);
    if (!refreshControl_) return;
    // The control spans y from -kHeight to 0, just above the content, so it shows once the offset
    // goes negative. Its width is the bounds' width at this moment.
    refreshControl_->setFrame({0, -RefreshControl::kHeight, bounds().width, RefreshControl::kHeight});
    insertSubview(refreshControl_, 0);
}

void ScrollView::scrollRectToVisible(Rect rect, bool animated) {
    const Rect b = bounds();
    Point offset = b.origin();
    // The far edge comes before the near one, so a rectangle larger than the view ends with its
    // top or left showing. With bounds from 0 to 100, a rectangle from 150 to 180 gives 180 - 100
    // = 80; one from 50 to 250 first gives 150, then the next test brings it back to 50.
    if (rect.maxY() > b.maxY()) offset.y = rect.maxY() - b.height;
    if (rect.minY() < offset.y) offset.y = rect.minY();
    if (rect.maxX() > b.maxX()) offset.x = rect.maxX() - b.width;
    if (rect.minX() < offset.x) offset.x = rect.minX();
    // A rectangle already in view leaves no log entry and no delegate call.
    if (offset != b.origin()) setContentOffset(offset, animated);
}

namespace {

// Takes the focus, and with it the keyboard, from the window's text input.
void dismissKeyboard(const View& view) {
    if (auto window = view.window()) window->endEditing();
}

}  // namespace

void ScrollView::beginDragging() {
    if (dismissMode_ == KeyboardDismissMode::OnDrag) dismissKeyboard(*this);
    dragging_ = true;
    decelerating_ = false;
    if (auto d = delegate_.lock()) d->scrollViewWillBeginDragging(*this);
}

// Settles the content once the finger lifts: first onto a page, then back from beyond the top.
// Because dragging_ is cleared first, the offset changes made here do not reach the refresh
// control as pulls. The delegate hears that the drag ended while the offset is still where the
// finger left it.
void ScrollView::endDragging(bool willDecelerate) {
    dragging_ = false;
    decelerating_ = willDecelerate;
    if (auto d = delegate_.lock()) d->scrollViewDidEndDragging(*this, willDecelerate);
    if (pagingEnabled_) {
        const Rect b = bounds();
        // Rounds to the nearest page, held between the first and the last. With pages of 100 and
        // content of 250, the last page is ceil(2.5) - 1 = 2, so an offset of 130 rests at 100 and
        // one of 290 at 200. Empty content has page 0 alone, and a view without size keeps its
        // offset rather than dividing by zero.
        const auto snap = [](double offset, double page, double content) {
            if (page <= 0) return offset;
            const double last = std::max(0.0, std::ceil(content / page) - 1);
            return std::clamp(std::round(offset / page), 0.0, last) * page;
        };
        const Point rest{snap(b.x, b.width, contentSize_.width), snap(b.y, b.height, contentSize_.height)};
        if (rest != b.origin()) setContentOffset(rest, true);
    }
    if (refreshControl_) {
        // While the control spins, the content rests kHeight further down, which leaves the
        // spinner visible. The offset is read again below because paging may just have moved it.
        const double rest = -adjustedContentInset().top - (refreshControl_->isRefreshing() ? RefreshControl::kHeight : 0);
        const Point offset = contentOffset();
        if (offset.y < rest) setContentOffset({offset.x, rest}, true);
    }
}

void ScrollView::endDecelerating() {
    // The delegate hears the end of a glide once, and not at all when the drag ended without one.
    if (!decelerating_) return;
    decelerating_ = false;
    if (auto d = delegate_.lock()) d->scrollViewDidEndDecelerating(*this);
}

void ScrollView::dragBy(double dx, double dy) {
    if (!scrollEnabled_) return;
    beginDragging();
    // Read after beginDragging, since the delegate may have moved the content in its callback. A
    // positive dy raises the offset, so it scrolls towards the end of the content.
    const Point offset = contentOffset();
    setContentOffset({offset.x + dx, offset.y + dy}, false);
    endDragging(false);
}

std::vector<std::shared_ptr<View>> ScrollView::visibleSubviews() const {
    const Rect visible = bounds();
    std::vector<std::shared_ptr<View>> out;
    for (const auto& view : View::visibleSubviews()) {
        // Subview frames and the bounds share the content's coordinates, so they compare directly:
        // at offset 200 in a view 100 high, a subview at y 250 shows and one spanning 0 to 50 does
        // not. Subviews with an empty frame are kept, as the intersection says nothing useful
        // about them.
        if (visible.isEmpty() || view->frame().isEmpty() || view->frame().intersects(visible)) out.push_back(view);
    }
    return out;
}

void ScrollView::touchesMoved(const Touch& touch) {
    Keyboard& keyboard = Application::shared().keyboard();
    // The window is checked because its frame is needed below. Whatever the keyboard does, the
    // touch still goes on to View.
    if (keyboard.isShown() && window()) {
        if (dismissMode_ == KeyboardDismissMode::OnDrag) dismissKeyboard(*this);
        if (dismissMode_ == KeyboardDismissMode::Interactive) {
            const Point inWindow = touch.locationIn(nullptr);
            // The window's own position is added, so a touch at 300 in a window placed at 20 is
            // tracked at 320.
            keyboard.trackInteractiveDismissal(window()->frame().y + inWindow.y);
        }
    }
    View::touchesMoved(touch);
}

void ScrollView::touchesEnded(const Touch& touch) {
    // A cancelled touch does the same, so tracking does not outlast the finger however the touch
    // finishes.
    if (dismissMode_ == KeyboardDismissMode::Interactive) Application::shared().keyboard().endInteractiveDismissal();
    View::touchesEnded(touch);
}

void ScrollView::touchesCancelled(const Touch& touch) {
    if (dismissMode_ == KeyboardDismissMode::Interactive) Application::shared().keyboard().endInteractiveDismissal();
    View::touchesCancelled(touch);
}

void ScrollView::describe(ViewDescription& out) const {
    View::describe(out);
    if (contentSize_ != Size{}) out.add("content", formatNumber(contentSize_.width) + "x" + formatNumber(contentSize_.height));
    if (zoomScale_ != 1) out.add("zoom", zoomScale_);
    if (dragging_) out.flag("dragging");
}

void StackView::addArrangedSubview(const std::shared_ptr<View>& view) { insertArrangedSubview(view, arranged_.size()); }

// A view already arranged is moved, not duplicated. It is taken out first, so the index counts
// positions in the list without it: inserting A at 2 in A, B, C gives B, C, A. An index past the
// end appends, which also makes addArrangedSubview right for a view already in the list. A null
// view is ignored.
void StackView::insertArrangedSubview(const std::shared_ptr<View>& view, std::size_t index) {
    if (!view) return;
    const auto it = std::find(arranged_.begin(), arranged_.end(), view);
    if (it != arranged_.end()) arranged_.erase(it);
    arranged_.insert(arranged_.begin() + static_cast<std::ptrdiff_t>(std::min(index, arranged_.size())), view);
    view->setTranslatesAutoresizingMaskIntoConstraints(false);
    if (view->superview().get() != this) addSubview(view);
    setNeedsLayout();
}

void StackView::setAxis(Axis axis) {
    axis_ = axis;
    setNeedsLayout();
}

void StackView::setSpacing(double spacing) {
    spacing_ = spacing;
    setNeedsLayout();
}

void StackView::setAlignment(Alignment alignment) {
    alignment_ = alignment;
    setNeedsLayout();
}

void StackView::setDistribution(Distribution distribution) {
    distribution_ = distribution;
    setNeedsLayout();
}

// Describes the layout as linear equations, each a sum of attribute terms compared with a
// constant. Views are chained along the axis from the stack's start to its end, the distribution
// adds rules on gaps or sizes, and the alignment then ties each view to the stack across the axis.
void StackView::collectLayoutEquations(std::vector<LayoutEquation>& out) const {
    std::vector<std::shared_ptr<View>> shown;
    for (const auto& view : arranged_) {
        // A hidden view contributes neither its size nor a gap. A view whose superview is not this
        // stack is skipped too.
        if (!view->isHidden() && view->superview().get() == this) shown.push_back(view);
    }
    using A = LayoutAttribute;
    using R = LayoutRelation;
    if (shown.empty()) {
        // With nothing to show the stack takes no room unless pinned to some; left free, its size
        // could be solved below zero and pull the views around it over each other.
        const LayoutItem self{std::const_pointer_cast<View>(shared_from_this())};
        for (const A side : {A::Width, A::Height}) {
            out.push_back(LayoutEquation{{{self, side, 1}}, R::GreaterThanOrEqual, 0, LayoutPriority::required, "StackView.empty"});
            // The weak pull to zero settles a free size, while any stronger constraint can still
            // give the stack room.
            out.push_back(LayoutEquation{{{self, side, 1}}, R::Equal, 0, LayoutPriority::defaultLow, "StackView.empty"});
        }
        return;
    }
    // The rest is written once in terms of the axis; these names turn it into a row or a column.
    const bool row = axis_ == Axis::Horizontal;
    const A start = row ? A::Leading : A::Top;
    const A end = row ? A::Trailing : A::Bottom;
    const A length = row ? A::Width : A::Height;
    const A middle = row ? A::CenterX : A::CenterY;
    const A crossStart = row ? A::Top : A::Leading;
    const A crossEnd = row ? A::Bottom : A::Trailing;
    const A crossMiddle = row ? A::CenterY : A::CenterX;
    const A crossLength = row ? A::Height : A::Width;
    const LayoutItem self{std::const_pointer_cast<View>(shared_from_this())};
    auto item = [](const std::shared_ptr<View>& v) { return LayoutItem{v}; };
    auto name = [&](const std::string& what) { return "StackView." + what; };
    // a.attribute - b.attribute relation constant
    auto pair = [&](LayoutItem a, A aa, R relation, LayoutItem b, A ba, double constant, float priority, const std::string& what) {
        out.push_back(LayoutEquation{{{std::move(a), aa, 1}, {std::move(b), ba, -1}}, relation, constant, priority, name(what)});
    };

    pair(item(shown.front()), start, R::Equal, self, start, 0, LayoutPriority::required, "first");
    // With a single view, first and last are the same one, so it fills the stack along the axis.
    pair(item(shown.back()), end, R::Equal, self, end, 0, LayoutPriority::required, "last");
    for (std::size_t i = 1; i < shown.size(); ++i) {
        const auto& previous = shown[i - 1];
        const auto& next = shown[i];
        const bool equalGaps = distribution_ == Distribution::EqualSpacing || distribution_ == Distribution::EqualCentering;
        // For the equal distributions the spacing is a minimum, so gaps can grow to share out the
        // room. Otherwise it is exact, and the views' sizes must take up any slack.
        pair(item(next), start, equalGaps ? R::GreaterThanOrEqual : R::Equal, item(previous), end, spacing_, LayoutPriority::required,
             "spacing");
        // The first gap is the one the others are compared with, so it needs no equation of its
        // own.
        if (i == 1) continue;
        if (distribution_ == Distribution::EqualSpacing) {
            // This gap equals the first one.
            out.push_back(LayoutEquation{{{item(next), start, 1}, {item(previous), end, -1}, {item(shown[1]), start, -1}, {item(shown[0]), end, 1}},
                                         R::Equal, 0, LayoutPriority::required, name("equalSpacing")});
        } else if (distribution_ == Distribution::EqualCentering) {
            // Centre distances equal the first one, but just below required, so the minimum
            // spacing wins. Widths 10, 10 and 90 with spacing 10 in a stack of 130 put the outer
            // centres at 5 and 85; a middle centre at 45 would run to 50, over the last view's
            // start at 40.
            out.push_back(LayoutEquation{{{item(next), middle, 1}, {item(previous), middle, -1}, {item(shown[1]), middle, -1}, {item(shown[0]), middle, 1}},
                                         R::Equal, 0, LayoutPriority::required - 1, name("equalCentering")});
        }
    }
    if (distribution_ == Distribution::FillEqually) {
        for (std::size_t i = 1; i < shown.size(); ++i) pair(item(shown[i]), length, R::Equal, item(shown[0]), length, 0, LayoutPriority::required, "fillEqually");
    }
    if (distribution_ == Distribution::FillProportionally) {
        // Sizes in proportion to the content's: size_i x content_0 = size_0 x content_i.
        auto content = [&](const std::shared_ptr<View>& v) {
            const Size s = v->intrinsicContentSize();
            return row ? s.width : s.height;
        };
        const double first = content(shown[0]);
        // Cross-multiplying keeps the equation linear: contents of 40 and 80 give 40 x size_1 = 80
        // x size_0, so 300 without spacing splits into 100 and 200. A view without a positive
        // content size is left out, and if the first has none there is nothing to measure against.
        for (std::size_t i = 1; i < shown.size() && first > 0; ++i) {
            const double c = content(shown[i]);
            if (c <= 0) continue;
            out.push_back(LayoutEquation{{{item(shown[i]), length, first}, {item(shown[0]), length, -c}}, R::Equal, 0,
                                         LayoutPriority::required - 1, name("fillProportionally")});
        }
    }

    for (const auto& view : shown) {
        switch (alignment_) {
            case Alignment::Fill:
                pair(item(view), crossStart, R::Equal, self, crossStart, 0, LayoutPriority::required, "alignment");
                pair(item(view), crossEnd, R::Equal, self, crossEnd, 0, LayoutPriority::required, "alignment");
                break;
            case Alignment::Leading:
            case Alignment::FirstBaseline:
                pair(item(view), crossStart, R::Equal, self, crossStart, 0, LayoutPriority::required, "alignment");
                pair(item(view), crossEnd, R::LessThanOrEqual, self, crossEnd, 0, LayoutPriority::required, "alignment");
                break;
            case Alignment::Trailing:
            case Alignment::LastBaseline:
                pair(item(view), crossEnd, R::Equal, self, crossEnd, 0, LayoutPriority::required, "alignment");
                pair(item(view), crossStart, R::GreaterThanOrEqual, self, crossStart, 0, LayoutPriority::required, "alignment");
                break;
            case Alignment::Center:
                pair(item(view), crossMiddle, R::Equal, self, crossMiddle, 0, LayoutPriority::required, "alignment");
                // With the middles equal, keeping the start inside keeps the end inside as well.
                pair(item(view), crossStart, R::GreaterThanOrEqual, self, crossStart, 0, LayoutPriority::required, "alignment");
                break;
        }
    }
    if (alignment_ != Alignment::Fill) {
        // Across the axis the stack wraps its largest view unless told otherwise.
        out.push_back(LayoutEquation{{{self, crossLength, 1}}, R::Equal, 0, 49, name("fitAcross")});
    }
}

void StackView::removeArrangedSubview(const View& view) {
    // Matched by address. willRemoveSubview calls this for subviews that were not arranged too, so
    // finding nothing is a normal outcome.
    const auto it = std::find_if(arranged_.begin(), arranged_.end(), [&](const auto& v) { return v.get() == &view; });
    if (it != arranged_.end()) arranged_.erase(it);
}

Size StackView::sizeThatFits(Size size) const {
    std::vector<std::shared_ptr<View>> shown;
    for (const auto& view : arranged_) {
        if (!view->isHidden()) shown.push_back(view);
    }
    if (shown.empty()) return {0, 0};
    // The empty case has returned already, so the unsigned subtraction cannot wrap round.
    const double gaps = spacing_ * static_cast<double>(shown.size() - 1);
    Size fit{0, 0};
    if (axis_ == Axis::Vertical) {
        for (const auto& view : shown) {
            const Size s = view->fittingSize({size.width, 0});
            fit.width = std::max(fit.width, s.width);
            fit.height += s.height;
        }
        fit.height += gaps;
        return fit;
    }
    std::vector<Size> sizes;
    std::size_t widest = 0;
    for (std::size_t i = 0; i < shown.size(); ++i) {
        sizes.push_back(shown[i]->fittingSize({0, size.height}));
        if (sizes[i].width > sizes[widest].width) widest = i;
        fit.width += sizes[i].width;
    }
    fit.width += gaps;
    if (size.width > 0 && fit.width > size.width) {
        // Offered 200, widths of 50 and 250 with spacing 10 need 310, so the widest gets 200 -
        // (310 - 250) = 140. It is measured again at that width, and the heights are compared
        // afterwards because wrapped text is taller.
        const double left = std::max(0.0, size.width - (fit.width - sizes[widest].width));
        sizes[widest] = shown[widest]->fittingSize({left, size.height});
        sizes[widest].width = std::min(sizes[widest].width, left);
        fit.width = size.width;
    }
    for (const Size& s : sizes) fit.height = std::max(fit.height, s.height);
    return fit;
}

// Defaults other than the axis are left out. Leading and Trailing are named after the edge they
// mean across the axis, so a row reports top and bottom.
void StackView::describe(ViewDescription& out) const {
    View::describe(out);
    const bool row = axis_ == Axis::Horizontal;
    out.add("axis", row ? "horizontal" : "vertical");
    if (spacing_ != 0) out.add("spacing", spacing_);
    switch (alignment_) {
        case Alignment::Fill: break;
        case Alignment::Leading: out.add("alignment", row ? "top" : "leading"); break;
        case Alignment::FirstBaseline: out.add("alignment", "firstBaseline"); break;
        case Alignment::Center: out.add("alignment", "center"); break;
        case Alignment::Trailing: out.add("alignment", row ? "bottom" : "trailing"); break;
        case Alignment::LastBaseline: out.add("alignment", "lastBaseline"); break;
    }
    switch (distribution_) {
        case Distribution::Fill: break;
        case Distribution::FillEqually: out.add("distribution", "fillEqually"); break;
        case Distribution::FillProportionally: out.add("distribution", "fillProportionally"); break;
        case Distribution::EqualSpacing: out.add("distribution", "equalSpacing"); break;
        case Distribution::EqualCentering: out.add("distribution", "equalCentering"); break;
    }
}

}  // namespace qv::platform::ui
