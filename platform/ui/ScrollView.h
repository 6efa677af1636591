#pragma once

#include <memory>
#include <vector>

#include "platform/ui/View.h"

namespace qv::platform::ui {

class RefreshControl;
class ScrollView;

class ScrollViewDelegate {
public:
    virtual ~ScrollViewDelegate() = default;
    virtual void scrollViewDidScroll(ScrollView&) {}
    virtual void scrollViewWillBeginDragging(ScrollView&) {}
    virtual void scrollViewDidEndDragging(ScrollView&, bool /*willDecelerate*/) {}
    virtual void scrollViewDidEndDecelerating(ScrollView&) {}
    // Zooming: the view that zooms (none: the scroll view does not zoom), and what happens to it.
    virtual std::shared_ptr<View> viewForZooming(ScrollView&) { return nullptr; }
    virtual void scrollViewWillBeginZooming(ScrollView&, View* /*view*/) {}
    virtual void scrollViewDidZoom(ScrollView&) {}
    virtual void scrollViewDidEndZooming(ScrollView&, View* /*view*/, double /*scale*/) {}
};

// A view whose content is larger than itself: the bounds' origin is the content offset. Every
// offset change is recorded (with whether it was animated); the driver drags it.
class ScrollView : public View {
public:
    // What a drag of the content does to the keyboard: nothing, takes it away as the drag
    // begins, or pulls it down with the finger (see `Keyboard`).
    enum class KeyboardDismissMode { None = 0, OnDrag = 1, Interactive = 2 };
    struct ScrollRecord {
        Point offset;
        bool animated;
    };

    Point contentOffset() const { return bounds().origin(); }
    void setContentOffset(Point offset, bool animated = false);
    Size contentSize() const { return contentSize_; }
    void setContentSize(Size size) { contentSize_ = size; }
    EdgeInsets contentInset() const { return contentInset_; }
    void setContentInset(EdgeInsets insets) { contentInset_ = insets; }
    // Whether the safe area adds to the content inset: `Automatic` and `Always` add every edge,
    // `ScrollableAxes` the top and bottom, `Never` none.
    enum class ContentInsetAdjustmentBehavior { Automatic = 0, ScrollableAxes = 1, Never = 2, Always = 3 };
    ContentInsetAdjustmentBehavior contentInsetAdjustmentBehavior() const { return adjustmentBehavior_; }
    void setContentInsetAdjustmentBehavior(ContentInsetAdjustmentBehavior behavior);
    // The content inset with the safe area added as the behaviour says: how far the content
    // scrolls past its edges, so that its ends can come out from under bars.
    EdgeInsets adjustedContentInset() const;
    // A scroll view resting at the top of its content (or not scrolled yet) stays there when
    // the adjusted inset changes, as a list under a navigation bar starts below it.
    void layoutSubviews() override;
    EdgeInsets scrollIndicatorInsets() const { return indicatorInsets_; }
    void setScrollIndicatorInsets(EdgeInsets insets) { indicatorInsets_ = insets; }
    bool isScrollEnabled() const { return scrollEnabled_; }
    void setScrollEnabled(bool enabled) {
        scrollEnabled_ = enabled;
        invalidateIntrinsicContentSize();
    }
    // The pull-to-refresh control over the top of the content (none by default). While it is
    // there, a drag that leaves the content pulled past its top lets it spring back, to just
    // under the spinner while that spins.
    std::shared_ptr<RefreshControl> refreshControl() const { return refreshControl_; }
    void setRefreshControl(std::shared_ptr<RefreshControl> control);
    // Paging: a drag that ends comes to rest on the nearest whole page (a page is the view's
    // size), within the content.
    bool isPagingEnabled() const { return pagingEnabled_; }
    void setPagingEnabled(bool enabled) { pagingEnabled_ = enabled; }
    KeyboardDismissMode keyboardDismissMode() const { return dismissMode_; }
    void setKeyboardDismissMode(KeyboardDismissMode mode) { dismissMode_ = mode; }
    // Zooming (ScrollViewZooming.cpp): the delegate's view for zooming is scaled about its top
    // left by the zoom scale (its transform), kept at the content's origin, and the content size
    // follows it. Without a view for zooming, or with equal limits, nothing zooms.
    double minimumZoomScale() const { return minimumZoomScale_; }
    void setMinimumZoomScale(double scale) { minimumZoomScale_ = scale; }
    double maximumZoomScale() const { return maximumZoomScale_; }
    void setMaximumZoomScale(double scale) { maximumZoomScale_ = scale; }
    double zoomScale() const { return zoomScale_; }
    // Zooms to `scale`, held within the limits, keeping the middle of what shows in place.
    void setZoomScale(double scale, bool animated = false);
    // Zooms so that `rect` (in the zooming view's own coordinates) fills the bounds as far as the
    // limits allow, centred on it.
    void zoomToRect(Rect rect, bool animated);
    bool isZooming() const { return zooming_; }
    bool isZoomBouncing() const { return false; }
    // Two fingers pinching by `factor` about `centre` (in this view's coordinates): the point
    // under the fingers stays under them; the delegate hears the zoom begin, change and end.
    // False, and nothing happens, when nothing zooms.
    bool pinch(double factor, Point centre);

    // Scrolls the least needed to show `rect` of the content.
    void scrollRectToVisible(Rect rect, bool animated);
    const std::vector<ScrollRecord>& scrollLog() const { return scrollLog_; }

    void setDelegate(std::weak_ptr<ScrollViewDelegate> delegate) { delegate_ = std::move(delegate); }
    std::shared_ptr<ScrollViewDelegate> scrollDelegate() const { return delegate_.lock(); }

    // The user's finger: dragging, then gliding on after lifting.
    bool isDragging() const { return dragging_; }
    bool isDecelerating() const { return decelerating_; }
    bool isTracking() const { return dragging_; }
    void beginDragging();
    void endDragging(bool willDecelerate);
    void endDecelerating();
    // A drag by (dx, dy) of content: begins, moves the offset, ends without gliding.
    void dragBy(double dx, double dy);

    // Only subviews within the visible bounds show (all of them while the view has no size).
    std::vector<std::shared_ptr<View>> visibleSubviews() const override;
    // A finger moving over the content works the keyboard as the dismiss mode says, then goes
    // on up the responder chain.
    void touchesMoved(const Touch& touch) override;
    void touchesEnded(const Touch& touch) override;
    void touchesCancelled(const Touch& touch) override;
    void describe(ViewDescription& out) const override;

protected:
    virtual void didScroll() {}

private:
    Size contentSize_;
    EdgeInsets contentInset_;
    ContentInsetAdjustmentBehavior adjustmentBehavior_ = ContentInsetAdjustmentBehavior::Automatic;
    double restingTop_ = 0;  // the adjusted top inset the offset was last kept to
    EdgeInsets indicatorInsets_;
    bool scrollEnabled_ = true;
    bool pagingEnabled_ = false;
    KeyboardDismissMode dismissMode_ = KeyboardDismissMode::None;
    std::shared_ptr<RefreshControl> refreshControl_;
    bool dragging_ = false;
    bool decelerating_ = false;
    std::vector<ScrollRecord> scrollLog_;
    std::weak_ptr<ScrollViewDelegate> delegate_;
    double minimumZoomScale_ = 1;
    double maximumZoomScale_ = 1;
    double zoomScale_ = 1;
    bool zooming_ = false;

    std::shared_ptr<View> zoomingView();
    // Scales the zooming view to `scale` and puts the content offset at `offset` (held within the
    // content); tells the delegate.
    void applyZoom(View& view, double scale, Point offset, bool animated);
};

// Lays out its arranged subviews in a row or a column by constraints of its own, made at each
// layout pass: along the axis edge to edge with the spacing between them (gaps equal, sizes
// equal or in proportion to their content as the distribution says), across it filling the
// stack or aligned to an edge or the centre. Hidden arranged views are left out. Arranged views
// are laid out by constraints (they stop translating their frames).
class StackView : public View {
public:
    enum class Axis { Horizontal = 0, Vertical = 1 };
    enum class Alignment { Fill = 0, Leading = 1, FirstBaseline = 2, Center = 3, Trailing = 4, LastBaseline = 5 };
    enum class Distribution { Fill = 0, FillEqually = 1, FillProportionally = 2, EqualSpacing = 3, EqualCentering = 4 };

    const std::vector<std::shared_ptr<View>>& arrangedSubviews() const { return arranged_; }
    void addArrangedSubview(const std::shared_ptr<View>& view);
    void insertArrangedSubview(const std::shared_ptr<View>& view, std::size_t index);
    // Stops arranging the view; it stays a subview.
    void removeArrangedSubview(const View& view);

    Axis axis() const { return axis_; }
    void setAxis(Axis axis);
    double spacing() const { return spacing_; }
    void setSpacing(double spacing);
    Alignment alignment() const { return alignment_; }
    void setAlignment(Alignment alignment);
    Distribution distribution() const { return distribution_; }
    void setDistribution(Distribution distribution);

    // Arranged views (hidden ones left out) along the axis with the spacing between them, and
    // as wide across as the widest. Along a row that does not fit `size.width` (when given) the
    // widest view takes what the others leave, so its text wraps.
    Size sizeThatFits(Size size) const override;
    // A view that leaves the stack stops being arranged.
    void willRemoveSubview(View& subview) override { removeArrangedSubview(subview); }
    void collectLayoutEquations(std::vector<LayoutEquation>& out) const override;
    void describe(ViewDescription& out) const override;

private:
    std::vector<std::shared_ptr<View>> arranged_;
    Axis axis_ = Axis::Horizontal;
    double spacing_ = 0;
    Alignment alignment_ = Alignment::Fill;
    Distribution distribution_ = Distribution::Fill;
};

}  // namespace qv::platform::ui
