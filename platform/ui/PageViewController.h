#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "platform/ui/ScrollView.h"
#include "platform/ui/ViewController.h"

namespace qv::platform::ui {

class PageViewController;

// Gives the pages around a page; none at an end.
class PageViewControllerDataSource {
public:
    virtual ~PageViewControllerDataSource() = default;
    virtual std::shared_ptr<ViewController> viewControllerBefore(PageViewController& pager,
                                                                 const std::shared_ptr<ViewController>& page) = 0;
    virtual std::shared_ptr<ViewController> viewControllerAfter(PageViewController& pager,
                                                                const std::shared_ptr<ViewController>& page) = 0;
};

class PageViewControllerDelegate {
public:
    virtual ~PageViewControllerDelegate() = default;
    // A transition the user's finger started has come to rest: `completed` when it reached the
    // next or previous page (now `viewControllers()`), false when it fell back to `previous`.
    virtual void didFinishAnimating(PageViewController& /*pager*/, bool /*finished*/,
                                    const std::vector<std::shared_ptr<ViewController>>& /*previous*/, bool /*completed*/) {}
};

// A screen that shows one page (a child screen) at a time and lets the user move to the page
// before or after it, which the data source gives. With the scroll style the pages lie side by
// side (or one above another) in a paging scroll view: a drag that comes to rest on a
// neighbour makes it the page, and the delegate hears when the transition has ended (on the
// clock, as an animated transition). `setViewControllers` shows a page without telling the
// delegate. The page curl style moves between pages the same way headless. Data source and
// delegate are held weakly. Main queue only.
class PageViewController : public ViewController, public ScrollViewDelegate {
public:
    enum class TransitionStyle { PageCurl = 0, Scroll = 1 };
    enum class NavigationOrientation { Horizontal = 0, Vertical = 1 };
    enum class NavigationDirection { Forward = 0, Reverse = 1 };

    explicit PageViewController(TransitionStyle style = TransitionStyle::PageCurl,
                                NavigationOrientation orientation = NavigationOrientation::Horizontal);

    TransitionStyle transitionStyle() const { return style_; }
    NavigationOrientation navigationOrientation() const { return orientation_; }
    void setDataSource(std::weak_ptr<PageViewControllerDataSource> dataSource);
    std::shared_ptr<PageViewControllerDataSource> dataSource() const { return dataSource_.lock(); }
    void setDelegate(std::weak_ptr<PageViewControllerDelegate> delegate) { delegate_ = std::move(delegate); }
    std::shared_ptr<PageViewControllerDelegate> delegate() const { return delegate_.lock(); }

    // The page shown (one, or none before any was set).
    std::vector<std::shared_ptr<ViewController>> viewControllers() const;
    // Shows the one page given (another count is refused: nothing changes and the completion,
    // if any, hears false). `completion` runs once the transition has ended.
    void setViewControllers(const std::vector<std::shared_ptr<ViewController>>& pages, NavigationDirection direction,
                            bool animated, std::function<void(bool)> completion = {});
    // The scroll view the pages lie in.
    const std::shared_ptr<ScrollView>& scrollView() const { return scroll_; }

    void loadView() override;
    void scrollViewWillBeginDragging(ScrollView& scroll) override;
    void scrollViewDidEndDragging(ScrollView& scroll, bool willDecelerate) override;

private:
    friend class PageHostView;
    // Asks the data source for the neighbours and puts the page and the scroll view in place.
    void layoutPages();
    void showPage(const std::shared_ptr<ViewController>& page);
    // The drag has come to rest: takes the page it rests on.
    void settle();
    double pageLength() const;
    double along(Point offset) const;

    TransitionStyle style_;
    NavigationOrientation orientation_;
    std::weak_ptr<PageViewControllerDataSource> dataSource_;
    std::weak_ptr<PageViewControllerDelegate> delegate_;
    std::shared_ptr<ScrollView> scroll_ = std::make_shared<ScrollView>();
    std::shared_ptr<ViewController> page_;
    std::shared_ptr<ViewController> before_;
    std::shared_ptr<ViewController> after_;
    bool settling_ = false;
};

}  // namespace qv::platform::ui
