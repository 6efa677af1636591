/*
 * Runs a stack of screens under a navigation bar and over a toolbar. Each push, pop or stack edit
 * first settles parents and `stack_`, then goes through `transition`, which puts the new view in
 * place, starts the appearance changes, rebuilds the bar from the new top screen and leaves the
 * rest to a callback after the transition. The stack must be edited before `transition` is called,
 * because the bar is built from whatever is on top by then. A root given at construction waits
 * until `adoptRoot` takes it in, so the stack methods call that first. Bar contents are built only
 * once the view is loaded.
 */
#include "platform/ui/NavigationController.h"

#include <algorithm>
#include <cmath>

#include "platform/ui/Application.h"
#include "platform/ui/SearchController.h"

namespace qv::platform::ui {

namespace {

// A custom view is used as it is; otherwise the button is a snapshot of the item's image, title
// and enabled state, and nothing here passes a later change of the item on to it.
std::shared_ptr<View> viewForItem(const std::shared_ptr<BarButtonItem>& item) {
    if (item->customView()) return item->customView();
    auto button = std::make_shared<Button>();
    button->setAccessibilityIdentifier(item->accessibilityIdentifier());
    if (item->image()) button->setImage(item->image(), ControlStateNormal);
    if (!item->title().empty()) button->setTitle(item->title(), ControlStateNormal);
    button->setEnabled(item->isEnabled());
    // The button holds its item weakly, so a button still on the bar does not keep the item alive;
    // a tap after the item has gone does nothing.
    std::weak_ptr<BarButtonItem> weak = item;
    button->addAction(ControlEventTouchUpInside, [weak](Control&) {
        if (auto i = weak.lock()) i->tap();
    });
    return button;
}

// The width an item takes on the bar: a titled button's title, a picture button a tap's width, a
// custom view the width its constraints and content give it, or else its frame's.
double barItemWidth(const View& view) {
    if (auto button = dynamic_cast<const Button*>(&view)) {
        // Rounding up keeps a fractional width from cutting the text, and 8 points are added
        // around it: a title measuring 40.2 takes 41 + 8 = 49.
        if (button->currentTitle() && !button->currentTitle()->empty()) return std::ceil(button->sizeThatFits({0, 0}).width) + 8;
        return 30;
    }
    if (auto label = dynamic_cast<const Label*>(&view)) return std::ceil(label->sizeThatFits({0, 0}).width);
    // The measuring call is not const, hence the cast. A result of 0 means that constraints and
    // content give no width, and the frame's width stands in.
    const double fitting = std::ceil(const_cast<View&>(view).systemLayoutSizeFitting(View::layoutFittingCompressedSize).width);
    return fitting > 0 ? fitting : view.frame().width;
}

// Places the bar's views as the platform's bar does: the back button and the left items from the
// left edge, the right items from the right edge, 8 points apart and as high as the bar; the title
// (label or title view) as wide as it likes within the room between them, in the middle of the
// bar where that room allows and moved clear of the side items where it does not. `left` and
// `right` count the item views on each side (the back button among the left ones).
void placeBarItems(NavigationBar& bar, std::size_t left, bool hasTitle, std::size_t right) {
    constexpr double margin = 8;
    const auto views = bar.subviews();
    // The counts date from the last `show`, and views may have left the bar since, as when the
    // stack becomes empty and `refreshBar` clears it. With fewer views than counted the indices
    // below would run past the end, so nothing is moved.
    if (views.size() < left + right + (hasTitle ? 1 : 0)) return;
    // The items keep to the bar's own row, above a search row it may show.
    Rect box = bar.bounds();
    box.height = std::min(box.height, NavigationBar::kHeight);
    double leftEnd = margin;
    for (std::size_t i = 0; i < left; ++i) {
        const double width = barItemWidth(*views[i]);
        views[i]->setFrameFromLayout({leftEnd, 0, width, box.height});
        leftEnd += width + margin;
    }
    double rightStart = box.width - margin;
    // The first right item is the outermost.
    for (std::size_t i = views.size() - right; i < views.size(); ++i) {
        const auto& view = views[i];
        const double width = barItemWidth(*view);
        rightStart -= width;
        view->setFrameFromLayout({rightStart, 0, width, box.height});
        rightStart -= margin;
    }
    if (!hasTitle) return;
    const auto& title = views[left];
    // With a bar 390 wide, a back button of 100 and nothing on the right, `leftEnd` is 116 and
    // `rightStart` 382, so the room is 266. A title of 200 would be centred at x = 95 and is moved
    // to 116; one of 100 stays centred at 145. The inner `max` keeps the upper bound from falling
    // below the lower one, which `std::clamp` requires, when the side items leave no room.
    const double room = std::max(0.0, rightStart - leftEnd);
    const double width = std::min(barItemWidth(*title), room);
    double x = std::clamp(box.width / 2 - width / 2, leftEnd, std::max(leftEnd, rightStart - width));
    // A title view keeps its own height: its frame's, else the height its content asks for (a
    // segmented control's 32 points), else the bar's; centred down the bar.
    double own = title->frame().height;
    if (own <= 0) own = title->intrinsicContentSize().height;
    // A label takes the full row. A title view with no frame height and 32 points of content gets
    // y = (44 - 32) / 2 = 6, and one of 60 points is cut to 44.
    const double height = dynamic_cast<const Label*>(title.get()) || own <= 0 ? box.height : std::min(own, box.height);
    title->setFrameFromLayout({x, (box.height - height) / 2, width, height});
}

}  // namespace

// Rebuilds the bar from nothing on each call. The left views go in before the title, since placing
// finds the title by the number of views ahead of it.
void NavigationBar::show(NavigationItem& item, const std::optional<std::string>& backTitle, std::function<void()> back) {
    // Iterates over a copy, because each removal changes the bar's own list. Removing a search bar
    // held here also runs `willRemoveSubview`, which drops `searchBar_` and shrinks the bar to its
    // title row.
    for (const auto& view : std::vector(subviews())) view->removeFromSuperview();
    back_.reset();
    backTitle_.clear();
    // An item's own left buttons replace the back button unless the item says that they supplement
    // it.
    if (backTitle && (item.leftBarButtonItems().empty() || item.leftItemsSupplementBackButton())) {
        back_ = std::make_shared<Button>();
        back_->setAccessibilityIdentifier("navigation.back");
        // The chevron, then the title; an empty back title is the minimal display mode: the
        // chevron alone.
        back_->setImage(Picture::systemNamed("chevron.left"), ControlStateNormal);
        backTitle_ = *backTitle;
        back_->addAction(ControlEventTouchUpInside, [back = std::move(back)](Control&) {
            if (back) back();
        });
        addSubview(back_);
    }
    for (const auto& left : item.leftBarButtonItems()) addSubview(viewForItem(left));
    title_.reset();
    if (item.titleView()) {
        addSubview(item.titleView());
    } else if (!item.title().empty()) {
        title_ = std::make_shared<Label>();
        title_->setAccessibilityIdentifier("navigation.title");
        title_->setText(item.title());
        styleTitle();
        addSubview(title_);
    }
    for (const auto& right : item.rightBarButtonItems()) addSubview(viewForItem(right));
    // The back button counts as a left view: with it and two left items the count is 3, and the
    // title is the subview at index 3.
    leftItems_ = (back_ ? 1 : 0) + item.leftBarButtonItems().size();
    hasTitle_ = item.titleView() || !item.title().empty();
    rightItems_ = item.rightBarButtonItems().size();
    placeItems();
    searchBar_.reset();
    if (const auto& search = item.searchController()) {
        const std::shared_ptr<View> bar = search->searchBar();
        // A search bar that already has a superview was placed by a screen and stays there.
        // `searchBar_` then stays null and the bar keeps its 44 points.
        if (!bar->superview()) {
            addSubview(bar);
            searchBar_ = bar;
        }
    }
    setNeedsLayout();
}

void NavigationBar::setTitleTextAttributes(TextAttributes attributes) {
    titleTextAttributes_ = std::move(attributes);
    styleTitle();
}

// Does nothing while no title label is shown, as with a title view. The attributes are stored all
// the same, and `show` calls this again for the next label it makes.
void NavigationBar::styleTitle() {
    if (!title_) return;
    title_->setFont(titleTextAttributes_.font.value_or(Font::system(17, FontWeight::Semibold)));
    title_->setTextColor(titleTextAttributes_.foregroundColor ? titleTextAttributes_.foregroundColor : Color::label());
}

void NavigationBar::fitBackTitle() {
    if (!back_ || backTitle_.empty()) return;
    // The full title goes back first, so that a bar that has grown wider can show it again after
    // an earlier "Back". On a bar 390 wide the limit is 130: a title that makes the button 131
    // wide is replaced. A bar with no width yet keeps the full title, as there is nothing to
    // measure against.
    back_->setTitle(backTitle_, ControlStateNormal);
    if (bounds().width > 0 && barItemWidth(*back_) > bounds().width / 3) back_->setTitle("Back", ControlStateNormal);
}

void NavigationBar::willRemoveSubview(View& subview) {
    View::willRemoveSubview(subview);
    if (&subview != searchBar_.get()) return;
    // Cleared before the container lays out again, so that `height()` already gives 44 when the
    // bar is placed and the covered insets are worked out.
    searchBar_.reset();
    const Rect f = frame();
    setFrameFromLayout({f.x, f.y, f.width, kHeight});
    if (auto container = superview()) container->setNeedsLayout();
}

void NavigationBar::placeItems() {
    fitBackTitle();
    placeBarItems(*this, leftItems_, hasTitle_, rightItems_);
}

void NavigationBar::layoutSubviews() {
    placeItems();
    if (searchBar_) searchBar_->setFrameFromLayout({0, kHeight, bounds().width, kSearchHeight});
}

// The reference is to the live stack and not a copy, so a later push or pop changes what the
// caller sees; copy it before editing the stack in a loop.
const std::vector<std::shared_ptr<ViewController>>& NavigationController::viewControllers() {
    adoptRoot();
    return stack_;
}

void NavigationController::adoptRoot() {
    if (!pendingRoot_) return;
    // The pending root is emptied before any hook runs, so a hook that asks for the stack comes
    // back here and returns at once instead of adopting twice. A root that already has a parent is
    // dropped, and the stack stays empty.
    auto root = std::move(pendingRoot_);
    pendingRoot_.reset();
    if (root->parent()) return;
    root->willMoveToParent(this);
    attachChild(root);
    stack_.push_back(root);
    root->didMoveToParent(this);
}

std::shared_ptr<ViewController> NavigationController::topViewController() {
    adoptRoot();
    return stack_.empty() ? nullptr : stack_.back();
}

std::shared_ptr<ViewController> NavigationController::visibleViewController() {
    if (auto presented = presentedViewController()) return presented;
    return topViewController();
}

std::shared_ptr<NavigationBar> NavigationController::navigationBar() {
    // Called for its effect: loading the view fills the bar, which until then exists but is empty.
    view();
    return bar_;
}

void NavigationController::setNavigationBarHidden(bool hidden, bool) {
    barHidden_ = hidden;
    bar_->setHidden(hidden);
    // The top screen's safe area changes with the bar.
    if (isViewLoaded()) view()->setNeedsLayout();
}

// Computed from the safe area and bar heights, not from frames. With a top safe area of 47 and a
// search row shown, the top inset is 47 + 96 = 143. A hidden bar adds nothing, not even the safe
// area on its side.
EdgeInsets NavigationController::insetsCoveredByBars() const {
    if (!isViewLoaded()) return {};
    auto* self = const_cast<NavigationController*>(this);  // reading the loaded view changes nothing
    // Where `placeToolbar` puts the bars, which may not have happened yet in this layout pass.
    const EdgeInsets safe = self->view()->safeAreaInsets();
    EdgeInsets in;
    if (!bar_->isHidden()) in.top = safe.top + bar_->height();
    if (!toolbar_->isHidden()) in.bottom = safe.bottom + Toolbar::kHeight;
    return in;
}

void NavigationController::loadView() {
    adoptRoot();
    auto container = std::make_shared<View>(Application::shared().screenBounds());
    // The view has to be set before the steps below, since `placeToolbar` and `refreshBar` return
    // at once while none is loaded.
    setView(container);
    bar_->setHidden(barHidden_);
    if (auto top = topViewController()) {
        auto topView = top->view();
        topView->setFrame(container->bounds());
        container->addSubview(topView);
    }
    // Added after the screen's view so that the bar lies over it; `transition` later inserts each
    // new screen below the bar to keep that order.
    container->addSubview(bar_);
    toolbar_->setAccessibilityIdentifier("navigation.toolbar");
    toolbar_->setHidden(toolbarHidden_);
    container->addSubview(toolbar_);
    placeToolbar();
    refreshBar();
}

void NavigationController::viewWillLayoutSubviews() {
    fillViewWith(stack_);
    placeToolbar();
}

std::shared_ptr<Toolbar> NavigationController::toolbar() {
    view();
    return toolbar_;
}

void NavigationController::setToolbarHidden(bool hidden, bool) {
    toolbarHidden_ = hidden;
    toolbar_->setHidden(hidden);
    if (isViewLoaded()) {
        placeToolbar();
        view()->setNeedsLayout();
    }
}

// Places both bars, not just the toolbar. It runs on every layout pass because the bounds and the
// safe area may have changed.
void NavigationController::placeToolbar() {
    if (!isViewLoaded()) return;
    const Rect b = view()->bounds();
    const EdgeInsets safe = view()->safeAreaInsets();
    // The bar under the status bar, laid out by the container (its frame is not the screen's).
    bar_->setFrameFromLayout({0, safe.top, b.width, bar_->height()});
    bar_->setNeedsLayout();
    toolbar_->setFrame({0, b.height - safe.bottom - Toolbar::kHeight, b.width, Toolbar::kHeight});
}

void NavigationController::refreshToolbar() {
    if (!isViewLoaded()) return;
    auto top = topViewController();
    toolbar_->setItems(top ? top->toolbarItems() : std::vector<std::shared_ptr<BarButtonItem>>{});
}

// Just the top screen is given, so the screens it covers are left out when the container's own
// appearance is passed on.
std::vector<std::shared_ptr<ViewController>> NavigationController::childrenForAppearance() const {
    auto* self = const_cast<NavigationController*>(this);  // adopting the root is no visible change
    self->adoptRoot();
    if (stack_.empty()) return {};
    return {stack_.back()};
}

void NavigationController::refreshBar() {
    if (!isViewLoaded()) return;
    // Listeners are cleared on the whole stack first, so a change to a covered screen's item no
    // longer rebuilds the bar; the top's listener is set again at the end.
    for (const auto& c : stack_) c->navigationItem().setOnChange(nullptr);
    auto top = topViewController();
    if (!top) {
        for (const auto& view : std::vector(bar_->subviews())) view->removeFromSuperview();
        refreshToolbar();
        return;
    }
    std::optional<std::string> backTitle;
    if (stack_.size() > 1 && !top->navigationItem().hidesBackButton()) {
        const auto& previous = stack_[stack_.size() - 2];
        const bool minimal = previous->navigationItem().backButtonDisplayMode() == NavigationItem::BackButtonDisplayMode::Minimal;
        // The title comes from the screen below, first match first: minimal mode gives the empty
        // string, then its own back title, then its screen title, then "Back". A screen titled
        // "Library" with no back title gives "Library".
        backTitle = minimal                                               ? ""
                    : previous->navigationItem().backButtonTitle()          ? *previous->navigationItem().backButtonTitle()
                    : !previous->navigationItem().title().empty()         ? previous->navigationItem().title()
                                                                          : "Back";
    }
    std::weak_ptr<NavigationController> weak = std::static_pointer_cast<NavigationController>(shared_from_this());
    // Read before `show`, which may add or drop the search row: going from 44 to 96 or back asks
    // for a new layout, while a row that is removed and added again ends at the same height and
    // does not.
    const double height = bar_->height();
    bar_->show(top->navigationItem(), backTitle, [weak] {
        if (auto nav = weak.lock()) nav->popViewController(true);
    });
    // The bar keeps its search row across a refresh; when the row came or went, the top
    // screen's safe area follows.
    placeToolbar();
    if (bar_->height() != height) view()->setNeedsLayout();
    top->navigationItem().setOnChange([weak] {
        if (auto nav = weak.lock()) nav->refreshBar();
    });
    refreshToolbar();
}

// `from` and `to` may be null or the same screen. When they are the same, as after an edit below
// the top, no appearance calls are made, but the delegate is still told.
void NavigationController::transition(const std::shared_ptr<ViewController>& from, const std::shared_ptr<ViewController>& to,
                                      bool animated, std::function<void()> done) {
    // Appearance calls go to the screens only while the container itself is appearing or on
    // screen; otherwise the stack and views change without them.
    const bool onScreen = appearance() == Appearance::Appeared || appearance() == Appearance::Appearing;
    // The callback holds the container strongly, so it is still there for the end of the
    // transition, and the weak pointers locked in `done` find it.
    auto self = std::static_pointer_cast<NavigationController>(shared_from_this());
    if (to && isViewLoaded()) {
        auto toView = to->view();
        toView->setFrame(view()->bounds());
        view()->insertSubviewBelow(toView, *bar_);
    }
    if (auto d = delegate_.lock(); d && to) d->willShowViewController(*this, *to, animated);
    if (onScreen && from != to) {
        if (from) from->beginAppearanceTransition(false, animated);
        if (to) to->beginAppearanceTransition(true, animated);
    }
    refreshBar();
    // Read after the appearance changes have begun. If another transition gives a screen a new
    // generation before the callback runs, this one no longer ends that screen's appearance.
    const unsigned fromGeneration = from ? from->appearanceGeneration() : 0;
    const unsigned toGeneration = to ? to->appearanceGeneration() : 0;
    Application::shared().afterTransition(animated, [self, from, to, animated, onScreen, fromGeneration, toGeneration,
                                                     done = std::move(done)] {
        // The screen may be on top again by now, for example popped and pushed back before the
        // callback ran; its view must then stay.
        if (from && from != to && from != self->topViewController() && from->isViewLoaded()) {
            auto fromView = from->view();
            if (fromView->superview() == self->view()) fromView->removeFromSuperview();
        }
        if (onScreen && from != to) {
            if (from && from->appearanceGeneration() == fromGeneration) from->endAppearanceTransition();
            if (to && to->appearanceGeneration() == toGeneration) to->endAppearanceTransition();
        }
        if (done) done();
        if (auto d = self->delegate_.lock(); d && to) d->didShowViewController(*self, *to, animated);
    });
}

void NavigationController::pushViewController(const std::shared_ptr<ViewController>& controller, bool animated) {
    adoptRoot();
    // A controller that has a parent is refused, which also rules out pushing one that is already
    // in this stack.
    if (!controller || controller->parent() || controller.get() == this) return;
    auto from = topViewController();
    controller->willMoveToParent(this);
    attachChild(controller);
    stack_.push_back(controller);
    // Set before the transition so that the screen's appearance calls can see it, and cleared just
    // before `didMoveToParent`.
    controller->setMovingToParent(true);
    std::weak_ptr<NavigationController> weak = std::static_pointer_cast<NavigationController>(shared_from_this());
    transition(from, controller, animated, [weak, controller] {
        controller->setMovingToParent(false);
        if (auto nav = weak.lock()) controller->didMoveToParent(nav.get());
    });
}

std::shared_ptr<ViewController> NavigationController::popViewController(bool animated) {
    adoptRoot();
    if (stack_.size() <= 1) return nullptr;
    auto popped = stack_.back();
    return popToViewController(stack_[stack_.size() - 2], animated).empty() ? nullptr : popped;
}

// Popping A, B, C, D to A gives B, C, D: the views of B and C go at once, and D's leaves after the
// transition. A controller that is missing or already on top gives an empty list and changes
// nothing.
std::vector<std::shared_ptr<ViewController>> NavigationController::popToViewController(
    const std::shared_ptr<ViewController>& controller, bool animated) {
    adoptRoot();
    const auto it = std::find(stack_.begin(), stack_.end(), controller);
    if (it == stack_.end() || it + 1 == stack_.end()) return {};
    std::vector<std::shared_ptr<ViewController>> popped(it + 1, stack_.end());
    // `controller` may refer to an element of `stack_` itself, as the other two pops pass one.
    // Erasing only what lies behind it keeps that reference valid.
    stack_.erase(it + 1, stack_.end());
    auto top = popped.back();
    for (const auto& c : popped) {
        c->willMoveToParent(nullptr);
        detachChild(*c);
    }
    // Screens under the top go at once; the top leaves with the transition.
    for (const auto& c : popped) {
        if (c == top) continue;
        if (c->isViewLoaded()) c->view()->removeFromSuperview();
        c->didMoveToParent(nullptr);
    }
    top->setMovingFromParent(true);
    std::weak_ptr<NavigationController> weak = std::static_pointer_cast<NavigationController>(shared_from_this());
    transition(top, controller, animated, [weak, top] {
        // Unless another container took the screen meanwhile, its view leaves with it.
        auto nav = weak.lock();
        if (nav && top->isViewLoaded() && top->view()->superview() == nav->view()) top->view()->removeFromSuperview();
        top->setMovingFromParent(false);
        top->didMoveToParent(nullptr);
    });
    return popped;
}

std::vector<std::shared_ptr<ViewController>> NavigationController::popToRootViewController(bool animated) {
    adoptRoot();
    if (stack_.empty()) return {};
    return popToViewController(stack_.front(), animated);
}

// Compares the old and new lists. Replacing A, B, C by A, D, C makes B leave and D arrive while C
// stays on top, so there are no appearance calls. Null entries are dropped.
void NavigationController::setViewControllers(std::vector<std::shared_ptr<ViewController>> controllers, bool animated) {
    adoptRoot();
    auto oldTop = topViewController();
    std::vector<std::shared_ptr<ViewController>> leaving;
    for (const auto& c : stack_) {
        if (std::find(controllers.begin(), controllers.end(), c) == controllers.end()) leaving.push_back(c);
    }
    std::vector<std::shared_ptr<ViewController>> arriving;
    for (const auto& c : controllers) {
        if (c && std::find(stack_.begin(), stack_.end(), c) == stack_.end()) arriving.push_back(c);
    }
    for (const auto& c : leaving) {
        c->willMoveToParent(nullptr);
        detachChild(*c);
        // The old top keeps its view and its final `didMoveToParent` for the end of the
        // transition; other leaving screens finish here.
        if (c != oldTop) {
            if (c->isViewLoaded()) c->view()->removeFromSuperview();
            c->didMoveToParent(nullptr);
        }
    }
    for (const auto& c : arriving) {
        // Takes the screen out of any parent it has first, so unlike a push this accepts a screen
        // from another container.
        c->removeFromParent();
        c->willMoveToParent(this);
        attachChild(c);
    }
    stack_.clear();
    for (const auto& c : controllers) {
        if (c) stack_.push_back(c);
    }
    auto newTop = topViewController();
    const bool oldTopLeaves = oldTop && std::find(leaving.begin(), leaving.end(), oldTop) != leaving.end();
    std::weak_ptr<NavigationController> weak = std::static_pointer_cast<NavigationController>(shared_from_this());
    transition(oldTop, newTop, animated, [weak, arriving, oldTop, oldTopLeaves] {
        auto nav = weak.lock();
        if (oldTopLeaves) {
            if (oldTop->isViewLoaded() && (!nav || oldTop->view()->superview() == nav->view())) oldTop->view()->removeFromSuperview();
            oldTop->didMoveToParent(nullptr);
        }
        for (const auto& c : arriving) c->didMoveToParent(nav.get());
    });
}

// Goes straight to the pop rather than through the button's action. A bar that is hidden or shows
// no back button gives false, even when there are screens to pop.
bool NavigationController::userTapBack() {
    if (!bar_->backButton() || bar_->isHidden()) return false;
    return popViewController(true) != nullptr;
}

}  // namespace qv::platform::ui
