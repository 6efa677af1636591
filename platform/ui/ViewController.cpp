/*
 * Runs the life of a screen: loading its view on demand, moving it through appearing and
 * disappearing, nesting it in containers, and putting it over another screen and taking it off
 * again. A change of appearance has two halves, a begin that runs at once and an end that is
 * queued behind the animation, and a counter on the screen tells a late end that it has been
 * overtaken. Presenting links two screens, lets a presentation controller choose the shown style,
 * frame and dimming, and may take the presenter's view off the window, which dismissal then
 * restores. Bar button items report changes through their navigation item to one shared callback.
 * Storyboard segues come in at the end and feed into the same show and present calls.
 */
#include "platform/ui/ViewController.h"

#include <algorithm>

#include "platform/ui/Application.h"
#include "platform/ui/DimmingView.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/SplitViewController.h"
#include "platform/ui/Storyboard.h"
#include "platform/ui/TabBarController.h"
#include "platform/ui/Window.h"

namespace qv::platform::ui {

const char* styleName(ModalPresentationStyle style) {
    switch (style) {
        case ModalPresentationStyle::Automatic: return "automatic";
        case ModalPresentationStyle::None: return "none";
        case ModalPresentationStyle::FullScreen: return "fullScreen";
        case ModalPresentationStyle::PageSheet: return "pageSheet";
        case ModalPresentationStyle::FormSheet: return "formSheet";
        case ModalPresentationStyle::CurrentContext: return "currentContext";
        case ModalPresentationStyle::Custom: return "custom";
        case ModalPresentationStyle::OverFullScreen: return "overFullScreen";
        case ModalPresentationStyle::OverCurrentContext: return "overCurrentContext";
        case ModalPresentationStyle::Popover: return "popover";
    }
    // Reached only by a value outside the enumerators. With no default case in the switch, a
    // compiler can warn when a new style lacks a name.
    return "none";
}

namespace {

// Ends `controller`'s appearance transition when its transition ends, unless a newer one has
// begun meanwhile.
void endAppearanceAfterTransition(const std::shared_ptr<ViewController>& controller, bool animated) {
    // The counter goes up at each begin that takes effect. If a screen begins appearing at 1 and
    // is dismissed before the animation ends, it stands at 2, so the first callback finds 1 != 2
    // and leaves the end to the second.
    const unsigned generation = controller->appearanceGeneration();
    // Held weakly so that a queued end doesn't keep a discarded screen alive.
    std::weak_ptr<ViewController> weak = controller;
    Application::shared().afterTransition(animated, [weak, generation] {
        auto c = weak.lock();
        if (c && c->appearanceGeneration() == generation) c->endAppearanceTransition();
    });
}

// A full-screen style takes the presenter off the screen; the others show it underneath.
bool coversPresenter(ModalPresentationStyle style) {
    // The style decides, not the placement: a page sheet that fills a window of compact height
    // still leaves its presenter in place, with no disappearance and no view removed.
    return style == ModalPresentationStyle::FullScreen || style == ModalPresentationStyle::CurrentContext;
}

// How a presented screen lies on its window.
enum class Placement { FillsWindow, Card, PageSheet, FormSheet };

// Only the three sheet styles depend on the traits; the rest, popover included, fill the window.
// Compact height is tested before compact width, so a window compact in both ways is filled and
// gets no card. With regular height, compact width gives a card, and regular width gives the sheet
// that was asked for, Automatic counting as a page sheet.
Placement placementFor(ModalPresentationStyle style, const TraitCollection& traits) {
    const bool sheet = style == ModalPresentationStyle::Automatic || style == ModalPresentationStyle::PageSheet ||
                       style == ModalPresentationStyle::FormSheet;
    if (!sheet || traits.verticalSizeClass == SizeClass::Compact) return Placement::FillsWindow;
    if (traits.horizontalSizeClass == SizeClass::Compact) return Placement::Card;
    return style == ModalPresentationStyle::FormSheet ? Placement::FormSheet : Placement::PageSheet;
}

// The gap between the status bar and a card's top edge, where the presenter shows.
constexpr double kCardTopGap = 10;
constexpr double kSheetCornerRadius = 10;
// A sheet on a regular window keeps this far from the window's safe edges.
constexpr double kSheetMargin = 20;
// The readable width a page sheet takes, and a form sheet's size.
constexpr double kPageSheetWidth = 704;
constexpr Size kFormSheetSize{540, 620};

}  // namespace

// The titles are fixed English words. The two space items get none here, since they only take up
// room.
BarButtonItem::BarButtonItem(SystemItem item, Action action) : systemItem_(item), action_(std::move(action)) {
    switch (item) {
        case SystemItem::Done: title_ = "Done"; break;
        case SystemItem::Cancel: title_ = "Cancel"; break;
        case SystemItem::Edit: title_ = "Edit"; break;
        case SystemItem::Save: title_ = "Save"; break;
        case SystemItem::Add: title_ = "Add"; break;
        case SystemItem::Compose: title_ = "Compose"; break;
        case SystemItem::Action: title_ = "Share"; break;
        case SystemItem::Search: title_ = "Search"; break;
        case SystemItem::Trash: title_ = "Delete"; break;
        case SystemItem::Close: title_ = "Close"; break;
        case SystemItem::FlexibleSpace:
        case SystemItem::FixedSpace: break;
    }
}

// Writes the width directly instead of through setWidth, as there is no change to report on an
// item that was just made.
std::shared_ptr<BarButtonItem> BarButtonItem::fixedSpace(double width) {
    auto item = std::make_shared<BarButtonItem>(SystemItem::FixedSpace, nullptr);
    item->width_ = width;
    return item;
}

// Like the other setters of this class, this reports even when the new value equals the old one.
void BarButtonItem::setWidth(double width) {
    width_ = width;
    if (onChange_) onChange_();
}

void BarButtonItem::setTitle(std::string title) {
    title_ = std::move(title);
    if (onChange_) onChange_();
}

void BarButtonItem::setEnabled(bool enabled) {
    enabled_ = enabled;
    if (onChange_) onChange_();
}

// The action may drop the last outside reference to this item, for instance by replacing the bar's
// items, so a reference to the item and a copy of the callable are held until the call returns.
// Items must be owned by a shared_ptr, or shared_from_this throws.
void BarButtonItem::tap() {
    if (!enabled_ || !action_) return;
    auto keep = shared_from_this();
    auto action = action_;
    action(*this);
}

void NavigationItem::setTitle(std::string title) {
    title_ = std::move(title);
    changed();
}

void NavigationItem::setTitleView(std::shared_ptr<View> view) {
    titleView_ = std::move(view);
    changed();
}

// The lists must hold no null entries, because changed() calls into each one without a check.
void NavigationItem::setLeftBarButtonItems(std::vector<std::shared_ptr<BarButtonItem>> items) {
    left_ = std::move(items);
    changed();
}

void NavigationItem::setRightBarButtonItems(std::vector<std::shared_ptr<BarButtonItem>> items) {
    right_ = std::move(items);
    changed();
}

// A null item clears the side instead of storing a null entry. A single item replaces the whole
// list.
void NavigationItem::setLeftBarButtonItem(std::shared_ptr<BarButtonItem> item) {
    setLeftBarButtonItems(item ? std::vector{std::move(item)} : std::vector<std::shared_ptr<BarButtonItem>>{});
}

void NavigationItem::setRightBarButtonItem(std::shared_ptr<BarButtonItem> item) {
    setRightBarButtonItems(item ? std::vector{std::move(item)} : std::vector<std::shared_ptr<BarButtonItem>>{});
}

void NavigationItem::setHidesBackButton(bool hides) {
    hidesBackButton_ = hides;
    changed();
}

void NavigationItem::setLeftItemsSupplementBackButton(bool supplements) {
    leftItemsSupplementBackButton_ = supplements;
    changed();
}

// Setting the same controller again is ignored, unlike the other setters here, which always
// report.
void NavigationItem::setSearchController(std::shared_ptr<SearchController> controller) {
    if (searchController_ == controller) return;
    searchController_ = std::move(controller);
    changed();
}

// Hands the callback on to the current items, so that a new title on a button reaches the same
// listener as a new title on the screen. Installing it doesn't call it.
void NavigationItem::setOnChange(std::function<void()> onChange) {
    onChange_ = std::move(onChange);
    for (const auto& item : left_) item->setOnChange(onChange_);
    for (const auto& item : right_) item->setOnChange(onChange_);
}

// The items are wired again on every change because a setter may just have put in new ones that
// don't know the callback yet. This happens before the callback runs, so whoever it notifies finds
// the new items connected.
void NavigationItem::changed() {
    for (const auto& item : left_) item->setOnChange(onChange_);
    for (const auto& item : right_) item->setOnChange(onChange_);
    if (onChange_) onChange_();
}

// Settles the style actually shown, which placement then reads, so it has to run before layout.
// Only a popover in compact width is adapted: with no delegate it becomes FullScreen, a delegate's
// PageSheet is taken as it is, and an answer of None keeps it a popover.
void PresentationController::adaptTo(const TraitCollection& traits) {
    shownStyle_ = presented_->modalPresentationStyle();
    if (shownStyle_ != ModalPresentationStyle::Popover || traits.horizontalSizeClass != SizeClass::Compact) return;
    std::optional<ModalPresentationStyle> adapted;
    if (auto delegate = delegate_.lock()) adapted = delegate->adaptivePresentationStyle(*this, traits);
    if (!adapted) adapted = ModalPresentationStyle::FullScreen;
    if (*adapted != ModalPresentationStyle::None) shownStyle_ = *adapted;
}

// Works from the shown style and the window alone and changes nothing, so it can be asked at any
// time after adaptTo.
Rect PresentationController::frameOfPresentedViewInContainerView(const Window& window) const {
    const Rect bounds = window.bounds();
    const EdgeInsets safe = window.safeAreaInsets();
    switch (placementFor(shownStyle_, window.windowTraits())) {
        case Placement::FillsWindow: break;
        case Placement::Card: {
            // With a top inset of 20 the card starts at 30, so a 375 x 667 window gives it a
            // height of 637. The minimum keeps that height from going below zero in a very low
            // window.
            const double top = std::min(bounds.height, safe.top + kCardTopGap);
            return {bounds.x, bounds.y + top, bounds.width, bounds.height - top};
        }
        case Placement::PageSheet:
        case Placement::FormSheet: {
            const double top = safe.top + kSheetMargin;
            const double bottom = safe.bottom + kSheetMargin;
            // For a 1024 x 768 window with a top inset of 20 and none below, the room is 984 x
            // 708. A page sheet takes 704 x 708 at (160, 40). A form sheet takes 540 x 620 at
            // (242, 84), the spare 88 points of height being split evenly. The floor of zero keeps
            // tiny windows from producing negative sizes.
            const double roomWidth = std::max(0.0, bounds.width - 2 * kSheetMargin);
            const double roomHeight = std::max(0.0, bounds.height - top - bottom);
            const bool form = placementFor(shownStyle_, window.windowTraits()) == Placement::FormSheet;
            const double width = std::min(roomWidth, form ? kFormSheetSize.width : kPageSheetWidth);
            const double height = form ? std::min(roomHeight, kFormSheetSize.height) : roomHeight;
            const double y = form ? top + (roomHeight - height) / 2 : top;
            return {bounds.x + (bounds.width - width) / 2, bounds.y + y, width, height};
        }
    }
    return bounds;
}

// Can run repeatedly for one presentation, including when the traits change between a sheet and a
// filled window. The presented view should already be in the window, or the dimming view is made
// but not inserted.
void PresentationController::layoutInWindow(Window& window) {
    auto view = presented_->view();
    const Placement placement = placementFor(shownStyle_, window.windowTraits());
    view->setFrame(frameOfPresentedViewInContainerView(window));
    Layer& layer = view->layer();
    if (placement == Placement::FillsWindow) {
        // Coming back from a card or sheet, the view gets the corners it had before. If none were
        // saved, its layer was not altered and is left alone.
        if (ownCorners_) {
            layer.cornerRadius = ownCorners_->radius;
            layer.maskedCorners = ownCorners_->masked;
            layer.masksToBounds = ownCorners_->clips;
            ownCorners_.reset();
        }
        if (dimming_) dimming_->removeFromSuperview();
        dimming_.reset();
        return;
    }
    // Saved only on the first pass. A second save would record the sheet's own rounding as the
    // view's, and the original corners would be lost.
    if (!ownCorners_) ownCorners_ = Corners{layer.cornerRadius, layer.maskedCorners, layer.masksToBounds};
    layer.cornerRadius = kSheetCornerRadius;
    // A card reaches the bottom edge of the window, so only its two top corners are rounded; a
    // sheet floats free and has all four.
    layer.maskedCorners = placement == Placement::Card ? Layer::MinXMinYCorner | Layer::MaxXMinYCorner : Layer::AllCorners;
    layer.masksToBounds = true;
    // The presenter stays on the window, darkened, and a finger that lands beside the card or
    // sheet stops on the dimming view.
    if (!dimming_) dimming_ = std::make_shared<DimmingView>();
    dimming_->setFrame(window.bounds());
    // The dimming view goes directly below the presented view, and so above the presenter. The
    // inner test keeps later layouts from inserting it again.
    if (view->superview().get() == &window) {
        if (dimming_->superview().get() != &window) window.insertSubviewBelow(dimming_, *view);
    }
}

// Undoes what layout did to the window and the layer, so the same controller can be presented
// again in another style. The loaded check matters because view() would otherwise create a view
// just to reset its corners.
void PresentationController::removeFromWindow() {
    if (dimming_) dimming_->removeFromSuperview();
    dimming_.reset();
    if (!ownCorners_ || !presented_->isViewLoaded()) return;
    Layer& layer = presented_->view()->layer();
    layer.cornerRadius = ownCorners_->radius;
    layer.maskedCorners = ownCorners_->masked;
    layer.masksToBounds = ownCorners_->clips;
    ownCorners_.reset();
}

// Returns true once a dismissal has been started, not when it has finished. The delegate hears
// either that an attempt was refused, or that the screen will go and later that it has gone.
bool PresentationController::dismissInteractively() {
    ViewController& presented = *presented_;
    if (!presented.presenting_.lock() || presented.isBeingDismissed()) return false;
    const auto style = presented.presentationController().presentationStyle();
    const bool swipeable = style == ModalPresentationStyle::PageSheet || style == ModalPresentationStyle::FormSheet ||
                           style == ModalPresentationStyle::Automatic || style == ModalPresentationStyle::Popover;
    if (!swipeable) return false;
    auto delegate = delegate_.lock();
    // A screen that declares itself modal is refused without asking the delegate for permission,
    // though the delegate is still told of the attempt.
    if (presented.hasModalInPresentation() || (delegate && !delegate->presentationControllerShouldDismiss(*this))) {
        if (delegate) delegate->presentationControllerDidAttemptToDismiss(*this);
        return false;
    }
    if (delegate) delegate->presentationControllerWillDismiss(*this);
    // Dismissal makes the presenter let go of the screen, and the screen owns this presentation
    // controller. Holding the screen in the completion keeps the object passed to the delegate
    // alive, while the delegate itself is held weakly and may be gone by then.
    auto keep = presented.shared_from_this();
    std::weak_ptr<Delegate> weakDelegate = delegate_;
    presented.dismiss(true, [keep, weakDelegate] {
        if (auto d = weakDelegate.lock()) d->presentationControllerDidDismiss(keep->presentationController());
    });
    return true;
}

ViewController::ViewController() = default;

ViewController::~ViewController() = default;

// Fails while the view isn't loaded or isn't in a window, since the window is what keeps track of
// the first responder.
bool ViewController::becomeFirstResponder() {
    if (!canBecomeFirstResponder()) return false;
    auto w = responderWindow();
    return w && w->makeFirstResponder(shared_from_this());
}

// Clears the window's first responder only if it is this controller, so another object's focus is
// not taken away by mistake.
bool ViewController::resignFirstResponder() {
    auto w = responderWindow();
    if (!w || w->firstResponderObject().get() != this) return false;
    return w->makeFirstResponder(nullptr);
}

bool ViewController::isFirstResponder() const {
    auto w = responderWindow();
    return w && w->firstResponderObject().get() == this;
}

// An event goes to the superview of this screen's view if there is one, then to the containing
// controller, and last to the presenter. A screen without a loaded view can still pass events
// along the last two.
std::shared_ptr<Responder> ViewController::nextResponder() const {
    if (view_) {
        if (auto superview = view_->superview()) return superview;
    }
    if (auto up = parent()) return up;
    return presentingViewController();
}

// Reads view_ instead of calling view(), so that a question about focus doesn't load the view.
std::shared_ptr<Window> ViewController::responderWindow() const { return view_ ? view_->window() : nullptr; }

// Loads on first use. The flag stops recursion: a loadView override that calls view() gets the
// current view_, null until it has set one. viewDidLoad runs after the view is in place and the
// flag is cleared, so it may call view() freely. A view installed earlier through setView skips
// both hooks.
std::shared_ptr<View> ViewController::view() {
    if (!view_ && !loadingView_) {
        loadingView_ = true;
        loadView();
        // Covers an override of loadView that returns without setting a view.
        if (!view_) setView(std::make_shared<View>(Application::shared().screenBounds()));
        loadingView_ = false;
        viewDidLoad();
    }
    return view_;
}

// The view learns its controller through shared_from_this, so this can't be called from a
// constructor or on a controller that no shared_ptr owns.
void ViewController::setView(std::shared_ptr<View> view) {
    view_ = std::move(view);
    if (view_) view_->setOwningViewController(shared_from_this());
}

void ViewController::loadView() { setView(std::make_shared<View>(Application::shared().screenBounds())); }

void ViewController::viewWillTransitionToSize(Size size, TransitionCoordinator& coordinator) {
    // Walks a copy, because a child's handler may add or remove children and would invalidate
    // iteration over the live list.
    for (const auto& child : std::vector(children_)) child->viewWillTransitionToSize(size, coordinator);
    if (presented_) presented_->viewWillTransitionToSize(size, coordinator);
}

// A call that asks for the state already reached or under way changes nothing, not even the
// counter, so the end already queued stays valid. Reversing halfway is allowed: a screen that is
// still Appearing can go straight to Disappearing.
void ViewController::beginAppearanceTransition(bool appearing, bool animated) {
    auto keep = shared_from_this();
    if (appearing) {
        if (appearance_ == Appearance::Appeared || appearance_ == Appearance::Appearing) return;
        ++appearanceGeneration_;
        // Loads the view before the state changes, so that viewDidLoad comes before
        // viewWillAppear.
        view();
        appearance_ = Appearance::Appearing;
        viewWillAppear(animated);
        // A child that viewWillAppear added has already begun through addChild; its own state
        // check turns this second call into nothing.
        for (const auto& child : childrenForAppearance()) child->beginAppearanceTransition(true, animated);
        viewIsAppearing(animated);
        // Lays the view out now, so that its subviews are in position before the transition shows
        // them.
        view_->setNeedsLayout();
        view_->layoutIfNeeded();
    } else {
        if (appearance_ == Appearance::Disappeared || appearance_ == Appearance::Disappearing) return;
        ++appearanceGeneration_;
        appearance_ = Appearance::Disappearing;
        viewWillDisappear(animated);
        for (const auto& child : childrenForAppearance()) child->beginAppearanceTransition(false, animated);
    }
    lastAnimated_ = animated;
}

// Completes whichever half is open and does nothing when the state is settled, so a repeated call
// is harmless. The state changes before the hook runs, so code in viewDidAppear already sees
// Appeared. The children are ended after their parent, and their hooks get the animated flag of
// their own last begin.
void ViewController::endAppearanceTransition() {
    auto keep = shared_from_this();
    if (appearance_ == Appearance::Appearing) {
        appearance_ = Appearance::Appeared;
        viewDidAppear(lastAnimated_);
        Application::shared().screenDidAppear();
    } else if (appearance_ == Appearance::Disappearing) {
        appearance_ = Appearance::Disappeared;
        viewDidDisappear(lastAnimated_);
    } else {
        return;
    }
    for (const auto& child : childrenForAppearance()) child->endAppearanceTransition();
}

void ViewController::setAdditionalSafeAreaInsets(EdgeInsets insets) {
    additionalSafeAreaInsets_ = insets;
    if (view_) view_->setNeedsLayout();
}

void ViewController::setTitle(std::string title) {
    title_ = title;
    navigationItem_.setTitle(title);
    tabBarItem_.title = std::move(title);
}

void ViewController::setToolbarItems(std::vector<std::shared_ptr<BarButtonItem>> items, bool) {
    toolbarItems_ = std::move(items);
    // The navigation controller's toolbar shows the items of its top screen.
    if (auto nav = std::dynamic_pointer_cast<NavigationController>(parent()); nav && nav->topViewController().get() == this) {
        nav->refreshToolbar();
    }
}

// Falls back to the application's traits without loading the view.
TraitCollection ViewController::traitCollection() const {
    return view_ ? view_->traitCollection() : Application::shared().defaultTraits();
}

// Ignores null, the controller itself and a child it already has. The child leaves its old parent
// first, which also ends its appearance there, so it is in only one list at a time and starts here
// from a disappeared state.
void ViewController::addChild(const std::shared_ptr<ViewController>& child) {
    if (!child || child.get() == this || child->parent().get() == this) return;
    child->removeFromParent();
    child->willMoveToParent(this);
    attachChild(child);
    // A child added to a screen on display appears with it.
    if (appearance_ == Appearance::Appeared) {
        child->beginAppearanceTransition(true, false);
        child->endAppearanceTransition();
    } else if (appearance_ == Appearance::Appearing) {
        // Only the first half is run here; the child is ended along with this controller when the
        // running transition ends.
        child->beginAppearanceTransition(true, lastAnimated_);
    }
}

// The parent's list may hold the last reference, so one is kept until didMoveToParent has run. The
// disappearance is completed, without animation, while the parent is still set, so the hooks can
// reach it.
void ViewController::removeFromParent() {
    auto parent = parent_.lock();
    if (!parent) return;
    auto keep = shared_from_this();
    if (appearance_ == Appearance::Appeared || appearance_ == Appearance::Appearing) {
        beginAppearanceTransition(false, false);
        endAppearanceTransition();
    }
    parent->detachChild(*this);
    didMoveToParent(nullptr);
}

// Parents own their children and children point back weakly, which avoids a reference cycle.
void ViewController::attachChild(const std::shared_ptr<ViewController>& child) {
    child->parent_ = weak_from_this();
    children_.push_back(child);
}

void ViewController::detachChild(const ViewController& child) {
    // Erasing may destroy the child, so its back pointer is cleared first, and the parameter must
    // not be used after that.
    const auto it = std::find_if(children_.begin(), children_.end(), [&](const auto& c) { return c.get() == &child; });
    if (it == children_.end()) return;
    (*it)->parent_.reset();
    children_.erase(it);
}

// Touches only screens whose loaded view sits directly in this one, so it neither loads views nor
// moves those placed elsewhere. Comparing frames first avoids setting one that is already right.
void ViewController::fillViewWith(const std::vector<std::shared_ptr<ViewController>>& screens) {
    const Rect b = view()->bounds();
    for (const auto& c : screens) {
        if (c->isViewLoaded() && c->view()->superview() == view() && c->view()->frame() != b) c->view()->setFrame(b);
    }
}

// The search starts at the parent, so a navigation controller doesn't find itself. The nearest
// enclosing one wins when they are nested.
std::shared_ptr<NavigationController> ViewController::navigationController() const {
    for (auto c = parent(); c; c = c->parent()) {
        if (auto nav = std::dynamic_pointer_cast<NavigationController>(c)) return nav;
    }
    return nullptr;
}

std::shared_ptr<SplitViewController> ViewController::splitViewController() const {
    for (auto c = parent(); c; c = c->parent()) {
        if (auto split = std::dynamic_pointer_cast<SplitViewController>(c)) return split;
    }
    return nullptr;
}

std::shared_ptr<TabBarController> ViewController::tabBarController() const {
    for (auto c = parent(); c; c = c->parent()) {
        if (auto tabs = std::dynamic_pointer_cast<TabBarController>(c)) return tabs;
    }
    return nullptr;
}

// Made on first request and kept with the screen, so a delegate set before presenting is still
// there when the screen is shown.
PresentationController& ViewController::presentationController() {
    if (!presentationController_) presentationController_ = std::make_unique<PresentationController>(*this);
    return *presentationController_;
}

// Judges by the requested style, not the adapted one, and returns null for a style that is no
// sheet.
PresentationController* ViewController::sheetPresentationController() {
    const auto style = modalPresentationStyle_;
    const bool sheet = style == ModalPresentationStyle::PageSheet || style == ModalPresentationStyle::FormSheet ||
                       style == ModalPresentationStyle::Automatic;
    return sheet ? &presentationController() : nullptr;
}

PresentationController* ViewController::popoverPresentationController() {
    return modalPresentationStyle_ == ModalPresentationStyle::Popover ? &presentationController() : nullptr;
}

// Looks at this screen and then at its containers. If A presents a navigation controller that
// holds B, then B has no presenter of its own but finds A through its parent.
std::shared_ptr<ViewController> ViewController::presentingViewController() const {
    for (auto* c = this; c;) {
        if (auto presenter = c->presenting_.lock()) return presenter;
        auto parent = c->parent();
        if (!parent) break;
        c = parent.get();
    }
    return nullptr;
}

// Presentations are recorded on the outermost container, so children of one container share a
// single slot.
std::shared_ptr<ViewController> ViewController::presentationRoot() {
    auto root = shared_from_this();
    while (auto parent = root->parent()) root = parent;
    return root;
}

// One child that takes part in appearance is enough to block the swipe for the whole container, at
// any depth.
bool ViewController::hasModalInPresentation() const {
    if (modalInPresentation_) return true;
    for (const auto& child : childrenForAppearance()) {
        if (child->hasModalInPresentation()) return true;
    }
    return false;
}

// Refuses a null controller, itself, one already presented or one that has a parent. It also
// refuses when the root already presents something, so a further screen has to be presented from
// the one on top. A refused call does not run the completion.
void ViewController::present(const std::shared_ptr<ViewController>& controller, bool animated,
                             std::function<void()> completion) {
    if (!controller || controller.get() == this || controller->presenting_.lock() || controller->parent()) return;
    auto presenter = presentationRoot();
    if (presenter->presented_) return;
    auto window = presenter->isViewLoaded() ? presenter->view_->window() : nullptr;
    if (!window) return;  // a screen off the window cannot present

    // The presenter owns the presented screen, which points back weakly. Both links are set before
    // the view is loaded, so viewDidLoad can already find its presenter.
    presenter->presented_ = controller;
    controller->presenting_ = presenter;
    controller->beingPresented_ = true;
    auto view = controller->view();
    // The order matters: the style must be settled before layout reads it, and the view must be in
    // the window before layout can put the dimming view below it.
    controller->presentationController().adaptTo(window->windowTraits());
    window->addSubview(view);
    controller->presentationController().layoutInWindow(*window);
    const bool covers = coversPresenter(controller->presentationController().presentationStyle());
    controller->beginAppearanceTransition(true, animated);
    if (covers) presenter->beginAppearanceTransition(false, animated);
    endAppearanceAfterTransition(controller, animated);
    if (covers) endAppearanceAfterTransition(presenter, animated);

    std::weak_ptr<ViewController> weakPresenter = presenter;
    Application::shared().afterTransition(animated, [controller, weakPresenter, covers, completion = std::move(completion)] {
        controller->beingPresented_ = false;
        auto presenter = weakPresenter.lock();
        // If the screen has already been fully dismissed, its link to the presenter is gone and
        // the presenter's view must stay where it is.
        if (covers && presenter && controller->presenting_.lock() == presenter && presenter->view_) {
            // The presenter's view leaves the window until the presented screen goes.
            auto covered = presenter->view_;
            if (auto parent = covered->superview()) {
                const auto& siblings = parent->subviews();
                // Remembers the position so that the view can return to the same depth. With
                // subviews [presenter, presented] the index is 0, and inserting at 0 later puts
                // the presenter below again.
                controller->coveredIndex_ = static_cast<std::size_t>(
                    std::find(siblings.begin(), siblings.end(), covered) - siblings.begin());
                controller->coveredView_ = covered;
                covered->removeFromSuperview();
            }
        }
        if (completion) completion();
    });
}

// A screen that presents something dismisses that; otherwise it dismisses itself. With A
// presenting B and B presenting C, a call on A removes B and C, while a call on B or on C removes
// only C.
void ViewController::dismiss(bool animated, std::function<void()> completion) {
    auto root = presentationRoot();
    std::shared_ptr<ViewController> presenter;
    std::shared_ptr<ViewController> presented;
    if (root->presented_) {
        presenter = root;
        presented = root->presented_;
    } else if (auto p = presentingViewController()) {
        presenter = p;
        presented = p->presented_;
    }
    if (!presenter || !presented) {
        // With nothing to dismiss, the completion is still scheduled, so a caller waiting for it
        // can go on.
        if (completion) Application::shared().afterTransition(false, std::move(completion));
        return;
    }
    // A second call during a running dismissal is ignored, and its completion with it.
    if (presented->beingDismissed_) return;
    // Whatever the dismissed screen presents goes first, at once.
    if (presented->presented_) {
        // The extra reference keeps the upper screen alive while it clears the slot that owned it.
        auto top = presented->presented_;
        top->dismissImmediately();
    }
    presented->beingDismissed_ = true;
    const bool covers = coversPresenter(presented->presentationController().presentationStyle());
    // The presenter's view goes back before its appearance begins, so that it is laid out in the
    // window and visible while the dismissed screen moves away.
    if (auto covered = presented->coveredView_.lock()) {
        if (auto window = presented->view_ ? presented->view_->window() : nullptr) window->insertSubview(covered, presented->coveredIndex_);
        presented->coveredView_.reset();
    }
    presented->beginAppearanceTransition(false, animated);
    if (covers) presenter->beginAppearanceTransition(true, animated);
    endAppearanceAfterTransition(presented, animated);
    if (covers) endAppearanceAfterTransition(presenter, animated);
    // Both screens are held strongly, so the presented one survives until its view and links have
    // been cleaned up.
    Application::shared().afterTransition(animated, [presenter, presented, completion = std::move(completion)] {
        // Dismissed before its presentation had ended, the screen took the presenter's view off
        // the window only now: put it back.
        if (auto covered = presented->coveredView_.lock()) {
            if (auto window = presented->view_ ? presented->view_->window() : nullptr) window->insertSubview(covered, presented->coveredIndex_);
            presented->coveredView_.reset();
        }
        if (presented->view_) presented->view_->removeFromSuperview();
        presented->presentationController().removeFromWindow();
        // The slot may have been emptied at once and filled by a new presentation before this
        // runs; the comparison keeps the newer screen from being dropped.
        if (presenter->presented_ == presented) presenter->presented_.reset();
        presented->presenting_.reset();
        presented->beingDismissed_ = false;
        if (completion) completion();
    });
}

// Unwinds from the top, so in a chain the last presented screen goes first. Both halves of the
// disappearance run within this call, and the raised counter makes any end still queued for this
// screen do nothing. A screen that nobody presented only removes what is above it.
void ViewController::dismissImmediately() {
    if (presented_) presented_->dismissImmediately();
    auto presenter = presenting_.lock();
    if (!presenter) return;
    // Clearing the presenter's slot below may release the last other reference to this screen.
    auto keep = shared_from_this();
    if (auto covered = coveredView_.lock()) {
        if (auto window = view_ ? view_->window() : nullptr) window->insertSubview(covered, coveredIndex_);
        coveredView_.reset();
    }
    beginAppearanceTransition(false, false);
    endAppearanceTransition();
    if (view_) view_->removeFromSuperview();
    presentationController().removeFromWindow();
    if (presenter->presented_.get() == this) presenter->presented_.reset();
    presenting_.reset();
}

void ViewController::show(const std::shared_ptr<ViewController>& controller) {
    // navigationController() searches only the parents, so a navigation controller has to be
    // recognised here to push onto itself.
    std::shared_ptr<NavigationController> nav = std::dynamic_pointer_cast<NavigationController>(shared_from_this());
    if (!nav) nav = navigationController();
    if (nav) {
        nav->pushViewController(controller, true);
        return;
    }
    present(controller, true);
}

// Outside a split view this behaves as show does, pushing or presenting.
void ViewController::showDetailViewController(const std::shared_ptr<ViewController>& controller) {
    if (auto split = splitViewController()) {
        split->showDetail(controller);
        return;
    }
    show(controller);
}

// Must be set before performSegue can work: segues are looked up by this screen's identifier
// within the shared description.
void ViewController::setStoryboardOrigin(std::shared_ptr<const StoryboardDescription> storyboard, std::string identifier) {
    storyboard_ = std::move(storyboard);
    storyboardIdentifier_ = std::move(identifier);
}

// False means that the segue is unknown, was vetoed or has no destination. True means only that
// the destination was handed on, since present may still refuse it.
bool ViewController::performSegue(const std::string& identifier) {
    if (!storyboard_) return false;
    const StoryboardDescription::Segue* segue = storyboard_->segue(storyboardIdentifier_, identifier);
    if (!segue || !shouldPerformSegue(identifier)) return false;
    auto destination = Storyboard(storyboard_).instantiateViewController(segue->destination);
    if (!destination) return false;
    // Runs before the destination is shown, so data can be passed in ahead of its appearance
    // hooks.
    prepareForSegue(identifier, destination);
    switch (segue->kind) {
        case StoryboardDescription::Segue::Kind::Show: show(destination); break;
        case StoryboardDescription::Segue::Kind::ShowDetail: showDetailViewController(destination); break;
        case StoryboardDescription::Segue::Kind::Present:
            // Applied after prepareForSegue, so a style given in the storyboard overrides one set
            // there.
            if (segue->presentationStyle) destination->setModalPresentationStyle(*segue->presentationStyle);
            present(destination, segue->animated);
            break;
    }
    return true;
}

// typeid on a polymorphic object gives its runtime type, so a subclass gets its own name without
// overriding this.
std::string ViewController::typeName() const { return demangledTypeName(typeid(*this)); }

}  // namespace qv::platform::ui
