/*
 * Decides which navigation stack a detail screen lands on and keeps the placeholder, the
 * display-mode button and the master overlay in step with that. Calls find the detail stack as the
 * split view's last controller, so the same lookup serves two columns and the single collapsed
 * stack. Collapsing remembers the detail navigation controller in detailNav_, and separating fills
 * that same controller again, so a collapse has to come before a separation can return one. The
 * placeholder in emptyDetail_ is compared by identity to tell an unused detail column from one
 * with a selected screen.
 */
#include "shell/SplitViewControllerDelegate.h"

#include <utility>

#include "platform/ui/View.h"

namespace qv {

namespace {

using platform::ui::NavigationController;
using platform::ui::SplitViewController;
using platform::ui::ViewController;

// The detail stack with two columns, or the one shared stack when collapsed. Null when there are
// no controllers or the last is not a navigation controller; callers then leave the screens alone.
std::shared_ptr<NavigationController> lastNavigation(const SplitViewController& svc) {
    const auto controllers = svc.viewControllers();
    return controllers.empty() ? nullptr : std::dynamic_pointer_cast<NavigationController>(controllers.back());
}

}  // namespace

SplitViewControllerDelegate::SplitViewControllerDelegate(platform::Runtime& runtime,
                                                         std::function<bool(const ViewController&)> isMainScreen)
    : runtime_(runtime), isMainScreen_(std::move(isMainScreen)) {}

std::shared_ptr<SplitViewControllerDelegate> SplitViewControllerDelegate::install(
    const std::shared_ptr<SplitViewController>& svc, platform::Runtime& runtime, std::function<bool(const ViewController&)> isMainScreen) {
    auto delegate = std::make_shared<SplitViewControllerDelegate>(runtime, std::move(isMainScreen));
    delegate->setSvc(svc);
    // The split view owns the delegate while the delegate keeps a weak pointer back, so the two do
    // not keep each other alive.
    svc->setOwnedDelegate(delegate);
    return delegate;
}

void SplitViewControllerDelegate::pushDetail(const std::shared_ptr<ViewController>& screen, SplitViewController& svc, bool replace) {
    auto nav = lastNavigation(svc);
    if (!screen || !nav) return;
    // One controller means collapsed: the screen goes on top of the shared stack and `replace` has
    // no effect, since replacing would throw away the main screen at its root.
    if (svc.viewControllers().size() == 1) {
        nav->pushViewController(screen, true);
    } else {
        auto visible = nav->visibleViewController();
        // With nothing visible, the column counts as showing the placeholder if none is set;
        // otherwise the visible screen must be the placeholder itself.
        const bool placeholderShown = visible ? visible == emptyDetail_ : !emptyDetail_;
        if (placeholderShown || replace) {
            nav->setViewControllers({screen}, !replace);
            // A screen that becomes the root gets the button for reaching the master column. One
            // pushed above another does not.
            if (!svc.isCollapsed()) screen->navigationItem().setLeftBarButtonItem(svc.displayModeButtonItem());
        } else {
            nav->pushViewController(screen, true);
        }
    }
    // An overlaid master would cover the screen just shown, so it slides away.
    if (svc.displayMode() == DisplayMode::OneOverSecondary) slideMaster(svc, DisplayMode::SecondaryOnly);
}

void SplitViewControllerDelegate::setEmptyDetailViewController(const std::shared_ptr<ViewController>& placeholder) {
    // The new placeholder is stored before any early return, so it is kept even when it cannot be
    // shown yet. The old one is needed below to recognise what is on screen.
    auto old = std::exchange(emptyDetail_, placeholder);
    auto split = svc();
    if (!placeholder || !split) return;
    auto nav = lastNavigation(*split);
    if (!nav || split->viewControllers().size() < 2 || old == placeholder) return;
    auto visible = nav->visibleViewController();
    // True when the old placeholder is visible, or when nothing is visible and there was no old
    // one. A selected screen therefore stays.
    if (visible ? visible == old : !old) displayEmptyScreen();
}

// Unlike the setter, this drops whatever the detail stack holds, selected screens included.
// Without a placeholder or a second column it does nothing.
void SplitViewControllerDelegate::displayEmptyScreen() {
    auto split = svc();
    if (!emptyDetail_ || !split || split->viewControllers().size() < 2) return;
    auto nav = lastNavigation(*split);
    if (!nav) return;
    emptyDetail_->navigationItem().setLeftBarButtonItem(split->displayModeButtonItem());
    nav->setViewControllers({emptyDetail_}, false);
}

bool SplitViewControllerDelegate::splitViewControllerShowMaster(SplitViewController& svc) {
    if (svc.displayMode() != DisplayMode::SecondaryOnly) return false;
    slideMaster(svc, DisplayMode::OneOverSecondary);
    return true;
}

bool SplitViewControllerDelegate::splitViewControllerHideMaster(SplitViewController& svc) {
    if (svc.displayMode() != DisplayMode::OneOverSecondary) return false;
    slideMaster(svc, DisplayMode::SecondaryOnly);
    return true;
}

void SplitViewControllerDelegate::slideMaster(SplitViewController& svc, DisplayMode mode) {
    // The completion may run after the split view is gone, hence the weak pointer.
    // shared_from_this requires that a shared_ptr already owns the split view.
    std::weak_ptr<SplitViewController> weak = std::static_pointer_cast<SplitViewController>(svc.shared_from_this());
    platform::ui::View::animate(
        kMasterSlideDuration, [&svc, mode] { svc.setPreferredDisplayMode(mode); },
        [weak](bool) {
            // The preference is released so that later size changes can choose the mode again;
            // left in place, the forced mode would persist.
            if (auto split = weak.lock()) split->setPreferredDisplayMode(DisplayMode::Automatic);
        });
}

void SplitViewControllerDelegate::willChangeToDisplayMode(SplitViewController& svc, DisplayMode mode) {
    const auto controllers = svc.viewControllers();
    auto master = controllers.empty() ? nullptr : std::dynamic_pointer_cast<NavigationController>(controllers.front());
    // Notifications go out only while the main screen is the master stack's root. An unset
    // predicate silences them too.
    if (master && !master->viewControllers().empty() && isMainScreen_ && isMainScreen_(*master->viewControllers().front())) {
        runtime_.notificationCenter.post(mode == DisplayMode::SecondaryOnly ? kChangeToHiddenNotification : kChangeToNormalNotification);
    }
    // After the split view applied the change: the detail stack's root gets the display-mode
    // button unless it has a left button of its own.
    std::weak_ptr<SplitViewController> weak = std::static_pointer_cast<SplitViewController>(svc.shared_from_this());
    runtime_.mainQueue.async([weak] {
        auto split = weak.lock();
        if (!split || split->viewControllers().size() < 2) return;
        auto nav = lastNavigation(*split);
        if (!nav || nav->viewControllers().empty()) return;
        auto& item = nav->viewControllers().front()->navigationItem();
        const auto& button = split->displayModeButtonItem();
        if (!item.leftBarButtonItem() || item.leftBarButtonItem() == button) item.setLeftBarButtonItem(button);
    });
}

bool SplitViewControllerDelegate::collapseSecondary(SplitViewController& svc, ViewController& secondary, ViewController& primary) {
    auto primaryNav = std::dynamic_pointer_cast<NavigationController>(primary.shared_from_this());
    auto secondaryNav = std::dynamic_pointer_cast<NavigationController>(secondary.shared_from_this());
    if (!primaryNav || !secondaryNav) return false;
    // Remembered before the remaining checks, so a later separation has a detail stack to return
    // even if no screens are moved now.
    detailNav_ = secondaryNav;
    auto moving = secondaryNav->viewControllers();
    if (moving.empty()) return false;
    // The placeholder has no place on a single stack: reporting true without moving it leaves the
    // master stack as it was.
    if (moving.front() == emptyDetail_) return true;
    auto& item = moving.front()->navigationItem();
    // The display-mode button makes no sense on one stack, but a screen's own left button is kept.
    if (item.leftBarButtonItem() == svc.displayModeButtonItem()) item.setLeftBarButtonItem(nullptr);
    auto joined = primaryNav->viewControllers();
    joined.insert(joined.end(), moving.begin(), moving.end());
    // Emptied before the other stack is filled, so that no screen belongs to two navigation
    // controllers at once.
    secondaryNav->setViewControllers({}, false);
    primaryNav->setViewControllers(std::move(joined), false);
    // The top screen now comes from the detail side, so its bar visibility carries over.
    primaryNav->setNavigationBarHidden(secondaryNav->isNavigationBarHidden(), false);
    return true;
}

std::shared_ptr<ViewController> SplitViewControllerDelegate::separateSecondary(SplitViewController& svc, ViewController& primary) {
    auto primaryNav = std::dynamic_pointer_cast<NavigationController>(primary.shared_from_this());
    const auto& button = svc.displayModeButtonItem();
    // Everything above the master's root goes to the detail stack, including screens pushed while
    // collapsed: main, first, second, third becomes main on one side and first, second, third on
    // the other.
    if (primaryNav && detailNav_ && primaryNav->viewControllers().size() > 1) {
        auto stack = primaryNav->viewControllers();
        // Copied out before the master stack is cut down to its root, which keeps the screens
        // alive in between.
        std::vector<std::shared_ptr<ViewController>> rest(stack.begin() + 1, stack.end());
        primaryNav->setViewControllers({stack.front()}, false);
        if (!rest.front()->navigationItem().leftBarButtonItem()) rest.front()->navigationItem().setLeftBarButtonItem(button);
        detailNav_->setViewControllers(std::move(rest), false);
    } else if (emptyDetail_ && detailNav_) {
        emptyDetail_->navigationItem().setLeftBarButtonItem(button);
        detailNav_->setViewControllers({emptyDetail_}, false);
    }
    // Null if no collapse has recorded a detail stack yet.
    return detailNav_;
}

void ReplaceNavigationStackSegue::perform() {
    if (!source_ || !destination_) return;
    if (auto nav = source_->navigationController()) nav->setViewControllers({destination_}, false);
}

}  // namespace qv
