/*
 * Runs two container controllers: one shows a primary and a secondary child as columns, the other
 * shows one tab's child behind a bar. In the split controller, size class decides whether the
 * columns are merged, while the display mode decides how separate columns share the width;
 * `layoutColumns` turns both into frames. Changes of mode go through `changeDisplayMode`, and a
 * new secondary column through `replaceSecondary`. In the tab controller `selected_` is the source
 * of truth, and `select` brings views and bar in line with it. Both use `swapAppearance` to tell
 * children that they come or go.
 */
#include "platform/ui/SplitViewController.h"

#include <algorithm>

#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/NavigationController.h"

namespace qv::platform::ui {

namespace {

// Shows `to` in place of `from` at once when `parent` is on screen.
void swapAppearance(ViewController& parent, const std::shared_ptr<ViewController>& from, const std::shared_ptr<ViewController>& to) {
    // With the parent not fully on screen nothing is sent. Either side may be null, and a child
    // that is both `from` and `to` hears nothing, since it neither leaves nor arrives.
    if (parent.appearance() != ViewController::Appearance::Appeared) return;
    if (from && from != to) {
        from->beginAppearanceTransition(false, false);
        from->endAppearanceTransition();
    }
    if (to && to != from) {
        to->beginAppearanceTransition(true, false);
        to->endAppearanceTransition();
    }
}

}  // namespace

void SplitViewController::setViewControllers(std::vector<std::shared_ptr<ViewController>> controllers) {
    for (const auto& c : {primary_, secondary_}) {
        if (c) {
            c->willMoveToParent(nullptr);
            detachChild(*c);
            if (c->isViewLoaded()) c->view()->removeFromSuperview();
            c->didMoveToParent(nullptr);
        }
    }
    // Entries past the second are ignored, and a missing or null entry leaves its column empty.
    primary_ = controllers.size() > 0 ? controllers[0] : nullptr;
    secondary_ = controllers.size() > 1 ? controllers[1] : nullptr;
    for (const auto& c : {primary_, secondary_}) {
        if (!c) continue;
        // A controller may still sit in another container; it has to leave that one before it gets
        // this parent.
        c->removeFromParent();
        c->willMoveToParent(this);
        attachChild(c);
        c->didMoveToParent(this);
    }
    collapsedOntoPrimary_.clear();
    // The new pair starts out separate. `updateCollapse` then merges it if the width is compact,
    // which it would skip if the flag were still set.
    collapsed_ = false;
    if (isViewLoaded()) installViews();
    updateCollapse();
}

std::vector<std::shared_ptr<ViewController>> SplitViewController::viewControllers() const {
    std::vector<std::shared_ptr<ViewController>> out;
    if (primary_) out.push_back(primary_);
    // While collapsed, `secondary_` may still hold the old column's controller for a later
    // `separate`, but it is not a child then and is left out.
    if (secondary_ && !collapsed_) out.push_back(secondary_);
    return out;
}

void SplitViewController::loadView() {
    // The container has to be set first, as `installViews` works on `view()`.
    setView(std::make_shared<View>(Application::shared().screenBounds()));
    installViews();
}

void SplitViewController::installViews() {
    auto container = view();
    for (const auto& c : {primary_, secondary_}) {
        // Views that now sit elsewhere are left alone, and a view not yet loaded is not loaded
        // just to be removed. Taking both out and adding them again restores the order, primary
        // first.
        if (c && c->isViewLoaded() && c->view()->superview() == container) c->view()->removeFromSuperview();
    }
    if (primary_) container->addSubview(primary_->view());
    if (secondary_ && !collapsed_) container->addSubview(secondary_->view());
    layoutColumns();
}

void SplitViewController::setPreferredPrimaryColumnWidthFraction(double fraction) {
    preferredFraction_ = fraction;
    layoutColumns();
}

void SplitViewController::setMinimumPrimaryColumnWidth(double width) {
    minimumPrimaryWidth_ = width;
    layoutColumns();
}

void SplitViewController::setMaximumPrimaryColumnWidth(double width) {
    maximumPrimaryWidth_ = width;
    layoutColumns();
}

double SplitViewController::primaryColumnWidth() {
    const double total = isViewLoaded() ? view()->bounds().width : Application::shared().screenBounds().width;
    double width = preferredFraction_ >= 0 ? preferredFraction_ * total : kDefaultPrimaryColumnWidth;
    if (maximumPrimaryWidth_ >= 0) width = std::min(width, maximumPrimaryWidth_);
    // Negative settings count as unset. The minimum comes after the maximum and so wins: for a
    // total of 1000, a fraction of 0.4 gives 400, a maximum of 320 cuts it to 320 and a minimum of
    // 350 raises it to 350. The final clamp keeps the column inside the view.
    if (minimumPrimaryWidth_ >= 0) width = std::max(width, minimumPrimaryWidth_);
    return std::clamp(width, 0.0, total);
}

void SplitViewController::viewWillLayoutSubviews() {
    // A window turned on its side or upright keeps its traits, but the automatic mode follows its
    // shape. A primary column the user brought over the secondary one stays until dismissed.
    if (preferredDisplayMode_ == DisplayMode::Automatic && displayMode_ != DisplayMode::OneOverSecondary) {
        changeDisplayMode(automaticDisplayMode());
    }
    // Needed even after the mode check, because `changeDisplayMode` returns without a layout when
    // the mode stays the same and the bounds may still have changed.
    layoutColumns();
}

void SplitViewController::layoutColumns() {
    // The setters may run before the view exists; their values are then picked up once
    // `installViews` lays out.
    if (!isViewLoaded()) return;
    const Rect b = view()->bounds();
    // A collapsed controller shows the primary over the full bounds, even if the mode is still
    // `SecondaryOnly`.
    const bool primaryShown = collapsed_ || displayMode_ != DisplayMode::SecondaryOnly;
    const double width = primaryColumnWidth();
    if (primary_ && primary_->isViewLoaded() && primary_->view()->superview() == view()) {
        auto v = primary_->view();
        v->setFrame(collapsed_ ? b : Rect{0, 0, width, b.height});
        v->setHidden(!primaryShown);
        // Over the secondary column it lies in front; otherwise first, as it was added.
        if (!collapsed_ && displayMode_ == DisplayMode::OneOverSecondary) {
            view()->bringSubviewToFront(*v);
        } else {
            view()->sendSubviewToBack(*v);
        }
    }
    if (secondary_ && !collapsed_ && secondary_->isViewLoaded() && secondary_->view()->superview() == view()) {
        // Just the side by side mode moves the secondary over: at 1024 wide with a 320 column it
        // gets x 320 and width 704. In the other modes it keeps the full width, under or without
        // the primary.
        const double left = displayMode_ == DisplayMode::OneBesideSecondary ? width : 0;
        secondary_->view()->setFrame({left, 0, b.width - left, b.height});
    }
}

void SplitViewController::viewWillAppear(bool) {
    updateCollapse();
    if (preferredDisplayMode_ == DisplayMode::Automatic) changeDisplayMode(automaticDisplayMode());
}

void SplitViewController::traitCollectionDidChange(const TraitCollection&) {
    updateCollapse();
    if (preferredDisplayMode_ == DisplayMode::Automatic) changeDisplayMode(automaticDisplayMode());
}

SplitViewController::DisplayMode SplitViewController::automaticDisplayMode() {
    if (!isViewLoaded()) return DisplayMode::OneBesideSecondary;
    const Rect b = view()->bounds();
    // A square view counts as wide and gets both columns.
    return b.height > b.width ? DisplayMode::SecondaryOnly : DisplayMode::OneBesideSecondary;
}

void SplitViewController::changeDisplayMode(DisplayMode mode) {
    if (mode == displayMode_) return;
    // The delegate hears of the change first, while `displayMode_` still holds the old mode and
    // the frames are unchanged.
    if (auto d = delegate()) d->willChangeToDisplayMode(*this, mode);
    displayMode_ = mode;
    layoutColumns();
}

void SplitViewController::setPreferredDisplayMode(DisplayMode mode) {
    preferredDisplayMode_ = mode;
    if (mode != DisplayMode::Automatic) {
        changeDisplayMode(mode);
    } else if (displayMode_ != DisplayMode::OneOverSecondary) {
        changeDisplayMode(automaticDisplayMode());
    }
}

void SplitViewController::userDismissOverlay() {
    if (displayMode_ == DisplayMode::OneOverSecondary) changeDisplayMode(DisplayMode::SecondaryOnly);
}

const std::shared_ptr<BarButtonItem>& SplitViewController::displayModeButtonItem() {
    if (!displayModeButton_) {
        // The controller keeps the button, so a strong pointer in the button's handler would keep
        // both alive.
        std::weak_ptr<SplitViewController> weak = std::static_pointer_cast<SplitViewController>(shared_from_this());
        displayModeButton_ = std::make_shared<BarButtonItem>("Display Mode", [weak](BarButtonItem&) {
            auto self = weak.lock();
            if (!self) return;
            auto d = self->delegate();
            DisplayMode target = d ? d->targetDisplayModeForAction(*self) : DisplayMode::Automatic;
            // From the delegate, `Automatic` means no choice of its own. The button then toggles:
            // a hidden primary comes in over the secondary, and a visible one, beside or over, is
            // hidden.
            if (target == DisplayMode::Automatic) {
                target = self->displayMode_ == DisplayMode::SecondaryOnly ? DisplayMode::OneOverSecondary : DisplayMode::SecondaryOnly;
            }
            self->changeDisplayMode(target);
        });
    }
    return displayModeButton_;
}

void SplitViewController::updateCollapse() {
    if (!isViewLoaded()) return;
    const bool compact = traitCollection().horizontalSizeClass == SizeClass::Compact;
    // Both steps check the flag, so appearance, trait changes and new children can each call this
    // without merging or splitting twice.
    if (compact && !collapsed_) collapse();
    if (!compact && collapsed_) separate();
}

// Merges the secondary column into the primary. The delegate may do it itself by returning true;
// otherwise, with a navigation controller as primary, the secondary's screens are pushed onto its
// stack and remembered for `separate`.
void SplitViewController::collapse() {
    collapsed_ = true;
    collapsedOntoPrimary_.clear();
    auto secondary = secondary_;
    if (secondary && primary_) {
        auto d = delegate();
        const bool handled = d && d->collapseSecondary(*this, *secondary, *primary_);
        auto nav = std::dynamic_pointer_cast<NavigationController>(primary_);
        if (!handled && nav) {
            // The secondary's screens go on top of the primary's stack.
            std::vector<std::shared_ptr<ViewController>> moving{secondary};
            if (auto secondaryNav = std::dynamic_pointer_cast<NavigationController>(secondary)) {
                // The list is copied before the secondary's stack is emptied, so the screens have
                // left their old container when they are pushed. A primary stack [A] and a
                // secondary stack [B, C] become [A, B, C], with [B, C] remembered.
                moving = secondaryNav->viewControllers();
                secondaryNav->setViewControllers({}, false);
            }
            // Sent while the secondary is still a child with its view in place, before it is
            // detached.
            swapAppearance(*this, secondary, nullptr);
            secondary->willMoveToParent(nullptr);
            detachChild(*secondary);
            if (secondary->isViewLoaded()) secondary->view()->removeFromSuperview();
            for (const auto& c : moving) nav->pushViewController(c, false);
            collapsedOntoPrimary_ = moving;
        } else {
            swapAppearance(*this, secondary, nullptr);
            secondary->willMoveToParent(nullptr);
            detachChild(*secondary);
            if (secondary->isViewLoaded()) secondary->view()->removeFromSuperview();
        }
        secondary->didMoveToParent(nullptr);
        // Kept after a push so that `separate` can use the same controller as the column again;
        // dropped when the delegate took it over.
        secondary_ = handled || !nav ? nullptr : secondary;
    }
    installViews();
}

// Undoes a collapse. The delegate's controller comes first, then the screens taken back from the
// primary's stack, then the kept secondary.
void SplitViewController::separate() {
    collapsed_ = false;
    std::shared_ptr<ViewController> secondary;
    if (auto d = delegate(); d && primary_) secondary = d->separateSecondary(*this, *primary_);
    auto nav = std::dynamic_pointer_cast<NavigationController>(primary_);
    if (!secondary && nav && !collapsedOntoPrimary_.empty()) {
        // Take back what the collapse pushed (still on the stack), into the secondary column.
        const auto& stack = nav->viewControllers();
        const auto first = std::find(stack.begin(), stack.end(), collapsedOntoPrimary_.front());
        // Needs a screen below the first pushed one to pop back to. If the user has already popped
        // that first screen, nothing is taken back here.
        if (first != stack.end() && first != stack.begin()) {
            // Takes everything from the first pushed screen upwards, including details shown while
            // collapsed: [A, B, C, D] with B first gives [B, C, D] and leaves [A]. Copied before
            // the pop removes them from the stack.
            std::vector<std::shared_ptr<ViewController>> moving(first, stack.end());
            nav->popToViewController(*(first - 1), false);
            // A secondary that was a navigation controller was emptied by the collapse and gets
            // its screens back here.
            if (auto old = std::dynamic_pointer_cast<NavigationController>(secondary_); old && moving.size() >= 1) {
                old->setViewControllers(moving, false);
                secondary = old;
            } else {
                secondary = moving.size() == 1 ? moving.front() : std::make_shared<NavigationController>(moving.front());
            }
        }
    }
    if (!secondary) secondary = secondary_;
    collapsedOntoPrimary_.clear();
    // The chosen controller is often this same one, which the collapse detached. Without the reset
    // `replaceSecondary` would see no change and return before attaching it.
    secondary_.reset();
    if (secondary) replaceSecondary(secondary);
    installViews();
}

void SplitViewController::replaceSecondary(const std::shared_ptr<ViewController>& secondary) {
    auto old = secondary_;
    if (old == secondary) return;
    if (old) {
        old->willMoveToParent(nullptr);
        detachChild(*old);
        if (old->isViewLoaded()) old->view()->removeFromSuperview();
    }
    secondary->removeFromParent();
    secondary->willMoveToParent(this);
    attachChild(secondary);
    secondary_ = secondary;
    // The new view goes in before the appearance calls, so the child is in the hierarchy when it
    // is told that it appears. If the view is not loaded, `loadView` installs it later.
    if (isViewLoaded()) installViews();
    swapAppearance(*this, old, secondary);
    if (old) old->didMoveToParent(nullptr);
    secondary->didMoveToParent(this);
}

void SplitViewController::showDetail(const std::shared_ptr<ViewController>& detail) {
    if (!detail) return;
    // The delegate may show the detail itself; returning true ends the work here.
    if (auto d = delegate(); d && d->showDetail(*this, detail)) return;
    if (collapsed_) {
        if (auto nav = std::dynamic_pointer_cast<NavigationController>(primary_)) {
            // Not added to `collapsedOntoPrimary_`; `separate` still finds it if it lies above the
            // first remembered screen.
            nav->pushViewController(detail, true);
            return;
        }
        present(detail, true);
        return;
    }
    replaceSecondary(detail);
}

std::vector<std::shared_ptr<ViewController>> SplitViewController::childrenForAppearance() const {
    std::vector<std::shared_ptr<ViewController>> out;
    if (primary_) out.push_back(primary_);
    if (secondary_ && !collapsed_) out.push_back(secondary_);
    return out;
}

void TabBarController::setViewControllers(std::vector<std::shared_ptr<ViewController>> controllers, bool) {
    // Taken before the tabs are cleared, as it could not be looked up by index for
    // `swapAppearance` afterwards.
    auto old = selectedViewController();
    for (const auto& c : tabs_) {
        c->willMoveToParent(nullptr);
        detachChild(*c);
        if (c->isViewLoaded()) c->view()->removeFromSuperview();
        c->didMoveToParent(nullptr);
    }
    tabs_.clear();
    for (const auto& c : controllers) {
        // Null entries are skipped, so indexes count just the tabs kept: {A, null, B} puts B at 1.
        if (!c) continue;
        c->removeFromParent();
        c->willMoveToParent(this);
        attachChild(c);
        c->didMoveToParent(this);
        tabs_.push_back(c);
    }
    selected_ = 0;
    if (isViewLoaded()) {
        select(0);
        swapAppearance(*this, old, selectedViewController());
    }
}

std::shared_ptr<ViewController> TabBarController::selectedViewController() const {
    return selected_ < tabs_.size() ? tabs_[selected_] : nullptr;
}

void TabBarController::setSelectedIndex(std::size_t index) {
    // An index out of range or already selected changes nothing and sends no appearance calls.
    if (index >= tabs_.size() || index == selected_) return;
    auto old = selectedViewController();
    // Set before `select`, whose bar refresh reads `selected_`.
    selected_ = index;
    if (isViewLoaded()) select(index);
    swapAppearance(*this, old, selectedViewController());
}

bool TabBarController::userSelectTab(std::size_t index) {
    if (index >= tabs_.size()) return false;
    if (auto d = delegate_.lock(); d && !d->shouldSelect(*this, *tabs_[index])) return false;
    setSelectedIndex(index);
    // Also reached when the current tab is tapped again, where `setSelectedIndex` does nothing. A
    // selection made by the app through `setSelectedIndex` does not pass here, so the delegate is
    // not told of it.
    if (auto d = delegate_.lock()) d->didSelect(*this, *tabs_[index]);
    return true;
}

// Hands the bar's taps to the controller, which may refuse them (the bar then shows the
// selection as it was).
struct TabBarController::BarDelegate : TabBarDelegate {
    // Weak, because the controller holds this object in `barDelegate_`.
    std::weak_ptr<TabBarController> owner;
    void didSelectItem(TabBar& bar, const TabBarItem&) override {
        auto tabs = owner.lock();
        // By now the bar has already moved to the tapped item, so its own index says which tab is
        // wanted and has to be put back on a refusal.
        if (!tabs || !bar.selectedIndex()) return;
        if (!tabs->userSelectTab(*bar.selectedIndex())) bar.setSelectedIndex(tabs->selected_);
    }
};

void TabBarController::loadView() {
    auto container = std::make_shared<View>(Application::shared().screenBounds());
    setView(container);
    tabBar_->setAccessibilityIdentifier("tabbar");
    auto forward = std::make_shared<BarDelegate>();
    forward->owner = std::static_pointer_cast<TabBarController>(shared_from_this());
    barDelegate_ = forward;
    tabBar_->setDelegate(barDelegate_);
    container->addSubview(tabBar_);
    select(selected_);
}

void TabBarController::viewWillLayoutSubviews() {
    fillViewWith(tabs_);
    // Along the bottom, its items above the home indicator and its ground under it.
    const Rect b = view()->bounds();
    // A bottom inset of 34 makes the bar 34 taller than `TabBar::kHeight`, so it reaches the
    // screen's edge.
    const double height = TabBar::kHeight + view()->safeAreaInsets().bottom;
    tabBar_->setFrameFromLayout({0, b.height - height, b.width, height});
}

EdgeInsets TabBarController::insetsCoveredByBars() const {
    // Without a loaded view or with a hidden bar nothing is covered, so content may use the full
    // height.
    if (!isViewLoaded() || tabBar_->isHidden()) return {};
    auto* self = const_cast<TabBarController*>(this);  // reading the loaded view changes nothing
    return {0, 0, self->view()->safeAreaInsets().bottom + TabBar::kHeight, 0};
}

void TabBarController::select(std::size_t index) {
    auto container = view();
    for (const auto& c : tabs_) {
        if (c->isViewLoaded() && c->view()->superview() == container) c->view()->removeFromSuperview();
    }
    if (index < tabs_.size()) {
        // Asking for the view loads it, so a tab's view is first made when the tab is shown. It
        // fills the container and goes below the bar, which stays in front of it.
        auto v = tabs_[index]->view();
        v->setFrame(container->bounds());
        container->insertSubviewBelow(v, *tabBar_);
    }
    refreshTabBar();
}

void TabBarController::refreshTabBar() {
    std::vector<TabBarItem> items;
    for (const auto& tab : tabs_) items.push_back(tab->tabBarItem());
    tabBar_->setItems(std::move(items));
    // With no tabs the bar gets no selection instead of an index 0 that matches no item.
    tabBar_->setSelectedIndex(selected_ < tabs_.size() ? std::optional(selected_) : std::nullopt);
}

std::vector<std::shared_ptr<ViewController>> TabBarController::childrenForAppearance() const {
    // Unselected tabs stay children but have no view on screen, so they take no part in appearance
    // changes.
    if (auto selected = selectedViewController()) return {selected};
    return {};
}

}  // namespace qv::platform::ui
