/*
 * Shows one page at a time in a paging scroll view, leaving a slot on either side for the
 * neighbours the data source reports. layoutPages does the central work: it asks for the
 * neighbours, sizes the content to fit and rests the offset on the current page. The end of a drag
 * towards a neighbour schedules settle, which turns the final offset into a slot and hands the
 * page found there to showPage. settling_ covers that wait, so a layout in between leaves the
 * offset alone.
 */
#include "platform/ui/PageViewController.h"

#include <cmath>

#include "platform/ui/Application.h"

namespace qv::platform::ui {

// The pager's own view: lays the pages out whenever it is laid out.
class PageHostView : public View {
public:
    explicit PageHostView(Rect frame) : View(frame) {}
    void layoutSubviews() override {
        if (auto pager = std::dynamic_pointer_cast<PageViewController>(owningViewController())) pager->layoutPages();
    }
};

PageViewController::PageViewController(TransitionStyle style, NavigationOrientation orientation)
    : style_(style), orientation_(orientation) {
    scroll_->setPagingEnabled(true);
    scroll_->setAccessibilityIdentifier("page.scroll");
}

void PageViewController::loadView() {
    auto host = std::make_shared<PageHostView>(Application::shared().screenBounds());
    setView(host);
    host->addSubview(scroll_);
    // The pages fill the pager; each page keeps clear of bars by its own safe area.
    scroll_->setContentInsetAdjustmentBehavior(ScrollView::ContentInsetAdjustmentBehavior::Never);
    // shared_from_this needs a shared_ptr that already owns the pager, so this can't move into the
    // constructor.
    scroll_->setDelegate(std::static_pointer_cast<ScrollViewDelegate>(std::static_pointer_cast<PageViewController>(shared_from_this())));
    layoutPages();
}

void PageViewController::setDataSource(std::weak_ptr<PageViewControllerDataSource> dataSource) {
    dataSource_ = std::move(dataSource);
    if (isViewLoaded()) layoutPages();
}

std::vector<std::shared_ptr<ViewController>> PageViewController::viewControllers() const {
    if (!page_) return {};
    return {page_};
}

void PageViewController::setViewControllers(const std::vector<std::shared_ptr<ViewController>>& pages, NavigationDirection,
                                            bool animated, std::function<void(bool)> completion) {
    // Takes exactly one non-null page; anything else completes with false at once and keeps the
    // current page.
    if (pages.size() != 1 || !pages.front()) {
        if (completion) completion(false);
        return;
    }
    // The page changes right away even when animated; the flag only reaches afterTransition, which
    // runs the completion.
    showPage(pages.front());
    Application::shared().afterTransition(animated, [completion = std::move(completion)] {
        if (completion) completion(true);
    });
}

void PageViewController::showPage(const std::shared_ptr<ViewController>& page) {
    // Showing the current page again skips the parent and view changes and only lays out.
    if (page_ != page) {
        if (page_) {
            if (page_->isViewLoaded()) page_->view()->removeFromSuperview();
            page_->removeFromParent();
        }
        page_ = page;
        if (page_) {
            addChild(page_);
            scroll_->addSubview(page_->view());
            page_->didMoveToParent(this);
        }
    }
    view()->setNeedsLayout();
    layoutPages();
}

double PageViewController::pageLength() const {
    const Rect b = scroll_->bounds();
    return orientation_ == NavigationOrientation::Horizontal ? b.width : b.height;
}

double PageViewController::along(Point offset) const {
    return orientation_ == NavigationOrientation::Horizontal ? offset.x : offset.y;
}

void PageViewController::layoutPages() {
    if (!isViewLoaded()) return;
    const Rect bounds = view()->bounds();
    // Must come before pageLength(), which reads the scroll view's bounds.
    if (scroll_->frame() != Rect::of({0, 0}, bounds.size())) scroll_->setFrame(Rect::of({0, 0}, bounds.size()));
    auto source = dataSource_.lock();
    before_ = page_ && source ? source->viewControllerBefore(*this, page_) : nullptr;
    after_ = page_ && source ? source->viewControllerAfter(*this, page_) : nullptr;
    const int slots = (page_ ? 1 : 0) + (before_ ? 1 : 0) + (after_ ? 1 : 0);
    const double length = pageLength();
    const bool across = orientation_ == NavigationOrientation::Horizontal;
    // With both neighbours and a width of 390 the content is 1170 wide and the page lies at 390;
    // without a page before, it lies at 0.
    const double at = before_ ? length : 0;  // where the page lies along the axis
    scroll_->setContentSize(across ? Size{length * slots, bounds.height} : Size{bounds.width, length * slots});
    if (page_) {
        const Rect slot = across ? Rect{at, 0, bounds.width, bounds.height} : Rect{0, at, bounds.width, bounds.height};
        page_->view()->setFrame(slot);
    }
    const Point rest = across ? Point{at, 0} : Point{0, at};
    // settle reads the offset to find the page reached, so resetting it during a drag or the wait
    // would lose the swipe.
    if (!scroll_->isDragging() && !settling_ && scroll_->contentOffset() != rest) scroll_->setContentOffset(rest, false);
}

void PageViewController::scrollViewWillBeginDragging(ScrollView&) {
    // The neighbours as they are now.
    layoutPages();
}

void PageViewController::scrollViewDidEndDragging(ScrollView& scroll, bool) {
    if (!page_) return;
    // Distance from the resting offset: at 500, with a page before and a length of 390, it is 110,
    // towards the page after.
    const double moved = along(scroll.contentOffset()) - (before_ ? pageLength() : 0);
    // A drag towards an end with no page there springs back without a transition.
    const bool transition = (moved > 0 && after_) || (moved < 0 && before_);
    settling_ = transition;
    // Held weakly so the pending callback doesn't keep the pager alive.
    std::weak_ptr<PageViewController> weak = std::static_pointer_cast<PageViewController>(shared_from_this());
    Application::shared().afterTransition(true, [weak, transition] {
        auto pager = weak.lock();
        if (!pager) return;
        if (transition) {
            pager->settle();
        } else {
            pager->layoutPages();
        }
    });
}

void PageViewController::settle() {
    // Cleared first, or the layout below would not bring the offset to rest.
    settling_ = false;
    auto previous = page_;
    const double length = pageLength();
    // With a length of 390, offset 700 rounds to slot 2 and 500 to slot 1; a zero length skips the
    // division.
    const double slot = length > 0 ? std::round(along(scroll_->contentOffset()) / length) : 0;
    const double current = before_ ? 1 : 0;
    std::shared_ptr<ViewController> reached;
    if (slot < current && before_) reached = before_;
    if (slot > current && after_) reached = after_;
    if (reached) showPage(reached);
    else layoutPages();
    // Also told when the page stayed the same, with false as the last argument.
    if (auto d = delegate_.lock()) d->didFinishAnimating(*this, true, {previous}, reached != nullptr);
}

}  // namespace qv::platform::ui
