#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/Geometry.h"
#include "platform/ui/Picture.h"
#include "platform/ui/TraitCollection.h"
#include "platform/ui/View.h"

namespace qv::platform::ui {

class NavigationController;
class SearchController;
class SplitViewController;
class TabBarController;
class TransitionCoordinator;
class ViewController;
struct StoryboardDescription;

enum class ModalPresentationStyle {
    Automatic = -2,
    None = -1,
    FullScreen = 0,
    PageSheet = 1,
    FormSheet = 2,
    CurrentContext = 3,
    Custom = 4,
    OverFullScreen = 5,
    OverCurrentContext = 6,
    Popover = 7,
};

const char* styleName(ModalPresentationStyle style);

// A button of a navigation bar or toolbar: a system item, a title or an image, or a custom
// view; its action runs when tapped while enabled. On a toolbar the two space items stand
// between buttons: a flexible space takes a share of the room the others leave, a fixed space
// its width. Main queue only.
class BarButtonItem : public std::enable_shared_from_this<BarButtonItem> {
public:
    enum class SystemItem {
        Done = 0,
        Cancel = 1,
        Edit = 2,
        Save = 3,
        Add = 4,
        FlexibleSpace = 5,
        FixedSpace = 6,
        Compose = 7,
        Action = 9,
        Search = 12,
        Trash = 16,
        Close = 24,
    };
    using Action = std::function<void(BarButtonItem&)>;

    BarButtonItem(std::string title, Action action) : title_(std::move(title)), action_(std::move(action)) {}
    BarButtonItem(SystemItem item, Action action);
    BarButtonItem(PictureRef image, Action action) : image_(std::move(image)), action_(std::move(action)) {}
    explicit BarButtonItem(std::shared_ptr<View> customView) : customView_(std::move(customView)) {}
    static std::shared_ptr<BarButtonItem> flexibleSpace() { return std::make_shared<BarButtonItem>(SystemItem::FlexibleSpace, nullptr); }
    static std::shared_ptr<BarButtonItem> fixedSpace(double width);

    const std::string& title() const { return title_; }
    void setTitle(std::string title);
    const PictureRef& image() const { return image_; }
    const std::shared_ptr<View>& customView() const { return customView_; }
    std::optional<SystemItem> systemItem() const { return systemItem_; }
    bool isSpace() const { return systemItem_ == SystemItem::FlexibleSpace || systemItem_ == SystemItem::FixedSpace; }
    // The width the item takes on a bar: a fixed space's, or a button's when above 0 (its
    // content's otherwise).
    double width() const { return width_; }
    void setWidth(double width);
    bool isEnabled() const { return enabled_; }
    void setEnabled(bool enabled);
    const std::string& accessibilityIdentifier() const { return identifier_; }
    void setAccessibilityIdentifier(std::string identifier) { identifier_ = std::move(identifier); }
    void setAction(Action action) { action_ = std::move(action); }
    // The user's tap: runs the action when enabled.
    void tap();

    // The bar showing the item redraws when it changes.
    void setOnChange(std::function<void()> onChange) { onChange_ = std::move(onChange); }

private:
    std::string title_;
    PictureRef image_;
    std::shared_ptr<View> customView_;
    std::optional<SystemItem> systemItem_;
    double width_ = 0;
    bool enabled_ = true;
    std::string identifier_;
    Action action_;
    std::function<void()> onChange_;
};

// What a screen shows in the navigation bar while it is on top: title or title view, bar
// buttons on both sides, and whether the back button shows.
class NavigationItem {
public:
    const std::string& title() const { return title_; }
    void setTitle(std::string title);
    const std::shared_ptr<View>& titleView() const { return titleView_; }
    void setTitleView(std::shared_ptr<View> view);
    const std::vector<std::shared_ptr<BarButtonItem>>& leftBarButtonItems() const { return left_; }
    void setLeftBarButtonItems(std::vector<std::shared_ptr<BarButtonItem>> items);
    const std::vector<std::shared_ptr<BarButtonItem>>& rightBarButtonItems() const { return right_; }
    void setRightBarButtonItems(std::vector<std::shared_ptr<BarButtonItem>> items);
    std::shared_ptr<BarButtonItem> leftBarButtonItem() const { return left_.empty() ? nullptr : left_.front(); }
    void setLeftBarButtonItem(std::shared_ptr<BarButtonItem> item);
    std::shared_ptr<BarButtonItem> rightBarButtonItem() const { return right_.empty() ? nullptr : right_.front(); }
    void setRightBarButtonItem(std::shared_ptr<BarButtonItem> item);
    bool hidesBackButton() const { return hidesBackButton_; }
    void setHidesBackButton(bool hides);
    // Left items take the back button's place unless this is set; then both show, back first.
    bool leftItemsSupplementBackButton() const { return leftItemsSupplementBackButton_; }
    void setLeftItemsSupplementBackButton(bool supplements);
    // The title the back button to this item shows; set empty, the chevron alone; unset, this
    // item's title.
    const std::optional<std::string>& backButtonTitle() const { return backButtonTitle_; }
    void setBackButtonTitle(std::optional<std::string> title) { backButtonTitle_ = std::move(title); }
    // How the back button to this item shows on the screen pushed over it: with the back title,
    // or only its chevron (the platform's values).
    enum class BackButtonDisplayMode { Default = 0, Minimal = 2 };
    BackButtonDisplayMode backButtonDisplayMode() const { return backButtonDisplayMode_; }
    void setBackButtonDisplayMode(BackButtonDisplayMode mode) { backButtonDisplayMode_ = mode; }

    // The search shown in the navigation bar, if any.
    const std::shared_ptr<SearchController>& searchController() const { return searchController_; }
    void setSearchController(std::shared_ptr<SearchController> controller);

    void setOnChange(std::function<void()> onChange);

private:
    void changed();

    std::string title_;
    std::shared_ptr<View> titleView_;
    std::vector<std::shared_ptr<BarButtonItem>> left_;
    std::vector<std::shared_ptr<BarButtonItem>> right_;
    bool hidesBackButton_ = false;
    bool leftItemsSupplementBackButton_ = false;
    std::optional<std::string> backButtonTitle_;
    BackButtonDisplayMode backButtonDisplayMode_ = BackButtonDisplayMode::Default;
    std::shared_ptr<SearchController> searchController_;
    std::function<void()> onChange_;
};

// What a screen shows in a tab bar, or an entry of a stand-alone tab bar (`TabBar`), where the
// tag tells the entries apart.
struct TabBarItem {
    std::string title;
    PictureRef image;
    std::optional<std::string> badgeValue;
    int tag = 0;
};

// How a presented screen is shown and how it may be dismissed: the sheet's sizes, the popover's
// anchor, and the delegate told of interactive dismissals. One per screen, made on first use.
class PresentationController {
public:
    enum class Detent { Medium, Large };
    enum ArrowDirection : unsigned { ArrowUp = 1, ArrowDown = 2, ArrowLeft = 4, ArrowRight = 8, ArrowAny = 15 };

    class Delegate {
    public:
        virtual ~Delegate() = default;
        virtual bool presentationControllerShouldDismiss(PresentationController&) { return true; }
        virtual void presentationControllerWillDismiss(PresentationController&) {}
        virtual void presentationControllerDidDismiss(PresentationController&) {}
        virtual void presentationControllerDidAttemptToDismiss(PresentationController&) {}
        // The style to show the presentation in instead of its own when the window is compact
        // across: `ModalPresentationStyle::None` keeps its own; none leaves it to the platform.
        virtual std::optional<ModalPresentationStyle> adaptivePresentationStyle(PresentationController&, const TraitCollection&) {
            return std::nullopt;
        }
    };

    explicit PresentationController(ViewController& presented) : presented_(&presented) {}

    ViewController& presentedViewController() const { return *presented_; }
    std::shared_ptr<Delegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<Delegate> delegate) { delegate_ = std::move(delegate); }

    // Sheets.
    std::vector<Detent> detents{Detent::Large};
    bool prefersScrollingExpandsWhenScrolledToEdge = true;
    bool prefersGrabberVisible = false;
    // Popovers.
    std::weak_ptr<View> sourceView;
    Rect sourceRect;
    unsigned permittedArrowDirections = ArrowAny;

    // The style the screen is shown in: its own, or what it adapted to when presented.
    ModalPresentationStyle presentationStyle() const { return shownStyle_; }
    // Called as the screen is presented in a window of `traits`: a popover in a window compact
    // across becomes full screen unless the delegate answers otherwise.
    void adaptTo(const TraitCollection& traits);

    // Where the presented screen's view lies in `window`. On a window compact across (a phone),
    // a sheet (automatic, page or form) is a card below the status bar with the presenter showing
    // above it; on a regular window a page sheet is a centred column of the readable width and
    // most of the height, and a form sheet a smaller centred box. Every other style, and any
    // sheet on a window compact in height, fills the window.
    Rect frameOfPresentedViewInContainerView(const Window& window) const;
    // The dimming view laid under a card or sheet while it is on the window, else none.
    std::shared_ptr<View> dimmingView() const { return dimming_; }
    // Puts the presented screen's view where `frameOfPresentedViewInContainerView` says, rounds
    // its corners as a card's or sheet's, and lays the dimming view right under it when it does
    // not fill the window. Called when the screen is presented and whenever the window resizes.
    void layoutInWindow(Window& window);
    // Takes the dimming view off the window and gives the view its own corners back.
    void removeFromWindow();

    // The user swipes the presented screen down. It goes (asking and telling the delegate)
    // when it is shown as a sheet or popover and nothing in it is modal in presentation;
    // otherwise the delegate hears of the attempt. Gives whether the dismissal started.
    bool dismissInteractively();

private:
    ViewController* presented_;  // owns this controller
    std::weak_ptr<Delegate> delegate_;
    ModalPresentationStyle shownStyle_ = ModalPresentationStyle::Automatic;
    std::shared_ptr<View> dimming_;
    // The view's own corners, kept while a card or sheet rounds them.
    struct Corners {
        double radius = 0;
        unsigned masked = Layer::AllCorners;
        bool clips = false;
    };
    std::optional<Corners> ownCorners_;
};

// A screen: a lazily loaded view and the full life cycle around it (load, appear, layout,
// disappear), children, navigation and tab items, presentation of other screens with the
// platform's styles, and storyboard segues. Containers (navigation, split view, tabs) and
// windows drive appearance; transitions end on the main queue (see `Application`).
// Screens are always made with std::make_shared. Main queue only.
class ViewController : public std::enable_shared_from_this<ViewController>, public Responder {
public:
    enum class Appearance { Disappeared, Appearing, Appeared, Disappearing };

    ViewController();
    virtual ~ViewController();
    ViewController(const ViewController&) = delete;
    ViewController& operator=(const ViewController&) = delete;

    // The view, loaded on first use: `loadView`, then `viewDidLoad`.
    std::shared_ptr<View> view();
    bool isViewLoaded() const { return view_ != nullptr; }
    void loadViewIfNeeded() { view(); }
    // Sets the view a `loadView` made.
    void setView(std::shared_ptr<View> view);

    // Focus for a screen that takes the edit menu's actions itself (see Responder): it takes
    // focus only when it can and its view is in a window.
    bool becomeFirstResponder();
    bool resignFirstResponder();
    bool isFirstResponder() const;
    // The next link of the responder chain: the superview of the screen's view, else its parent,
    // else the screen that presented it.
    std::shared_ptr<Responder> nextResponder() const override;
    std::shared_ptr<Window> responderWindow() const override;

    // Life cycle, overridden by screens.
    virtual void loadView();
    virtual void viewDidLoad() {}
    virtual void viewWillAppear(bool /*animated*/) {}
    virtual void viewIsAppearing(bool /*animated*/) {}
    virtual void viewDidAppear(bool /*animated*/) {}
    virtual void viewWillDisappear(bool /*animated*/) {}
    virtual void viewDidDisappear(bool /*animated*/) {}
    virtual void viewWillLayoutSubviews() {}
    virtual void viewDidLayoutSubviews() {}
    // The window is changing size; the base tells the children.
    virtual void viewWillTransitionToSize(Size size, TransitionCoordinator& coordinator);
    virtual void traitCollectionDidChange(const TraitCollection& /*previous*/) {}

    // Appearance as containers drive it; children visible in this screen follow.
    Appearance appearance() const { return appearance_; }
    // Counts appearance transitions begun, so a deferred end can tell it is still current.
    unsigned appearanceGeneration() const { return appearanceGeneration_; }
    void beginAppearanceTransition(bool appearing, bool animated);
    void endAppearanceTransition();
    bool isBeingPresented() const { return beingPresented_; }
    bool isBeingDismissed() const { return beingDismissed_; }
    bool isMovingToParent() const { return movingToParent_; }
    bool isMovingFromParent() const { return movingFromParent_; }
    // Set by containers while a screen is being added or removed.
    void setMovingToParent(bool moving) { movingToParent_ = moving; }
    void setMovingFromParent(bool moving) { movingFromParent_ = moving; }

    const std::string& title() const { return title_; }
    void setTitle(std::string title);
    NavigationItem& navigationItem() { return navigationItem_; }
    TabBarItem& tabBarItem() { return tabBarItem_; }
    // The items the navigation controller's toolbar shows while this screen is on top.
    const std::vector<std::shared_ptr<BarButtonItem>>& toolbarItems() const { return toolbarItems_; }
    void setToolbarItems(std::vector<std::shared_ptr<BarButtonItem>> items, bool animated = false);
    TraitCollection traitCollection() const;

    // Insets added to the safe area of the screen's view, beyond what the window and the
    // containers' bars give it.
    EdgeInsets additionalSafeAreaInsets() const { return additionalSafeAreaInsets_; }
    void setAdditionalSafeAreaInsets(EdgeInsets insets);
    // The edges of this screen's view that its own bars cover (a navigation bar, a toolbar, a
    // tab bar), which its children's views keep their safe areas clear of. None for a plain
    // screen.
    virtual EdgeInsets insetsCoveredByBars() const { return {}; }

    // Children.
    std::shared_ptr<ViewController> parent() const { return parent_.lock(); }
    const std::vector<std::shared_ptr<ViewController>>& children() const { return children_; }
    void addChild(const std::shared_ptr<ViewController>& child);
    void removeFromParent();
    virtual void willMoveToParent(ViewController* /*parent*/) {}
    virtual void didMoveToParent(ViewController* /*parent*/) {}
    // The nearest container of that kind among the ancestors (this screen included).
    std::shared_ptr<NavigationController> navigationController() const;
    std::shared_ptr<SplitViewController> splitViewController() const;
    std::shared_ptr<TabBarController> tabBarController() const;

    // Presentation.
    ModalPresentationStyle modalPresentationStyle() const { return modalPresentationStyle_; }
    void setModalPresentationStyle(ModalPresentationStyle style) { modalPresentationStyle_ = style; }
    // The size the screen would like when shown in a popover or sheet.
    Size preferredContentSize() const { return preferredContentSize_; }
    void setPreferredContentSize(Size size) { preferredContentSize_ = size; }
    bool isModalInPresentation() const { return modalInPresentation_; }
    void setModalInPresentation(bool modal) { modalInPresentation_ = modal; }
    PresentationController& presentationController();
    // The sheet controller while the style is a sheet (page or form), else none.
    PresentationController* sheetPresentationController();
    // The popover controller while the style is popover, else none.
    PresentationController* popoverPresentationController();
    std::shared_ptr<ViewController> presentedViewController() const { return presented_; }
    // The screen that presented this one, or one of its ancestors.
    std::shared_ptr<ViewController> presentingViewController() const;
    // Presents `controller` from the top of this screen's hierarchy. A screen that already
    // presents one, or a screen already presented, is refused (the completion does not run).
    void present(const std::shared_ptr<ViewController>& controller, bool animated, std::function<void()> completion = {});
    // Dismisses what this screen presents, or, when it presents nothing, this screen itself.
    void dismiss(bool animated, std::function<void()> completion = {});
    // Shows in the nearest navigation controller, or presents when there is none.
    void show(const std::shared_ptr<ViewController>& controller);
    // Shows as the detail of the nearest split view, or as `show` does when there is none.
    void showDetailViewController(const std::shared_ptr<ViewController>& controller);

    // Storyboards.
    std::shared_ptr<const StoryboardDescription> storyboard() const { return storyboard_; }
    const std::string& storyboardIdentifier() const { return storyboardIdentifier_; }
    void setStoryboardOrigin(std::shared_ptr<const StoryboardDescription> storyboard, std::string identifier);
    // Runs the storyboard segue of that identifier from this screen: asks `shouldPerformSegue`,
    // makes the destination, lets `prepareForSegue` configure it, then shows it. False when the
    // segue is unknown or refused.
    bool performSegue(const std::string& identifier);
    virtual bool shouldPerformSegue(const std::string& /*identifier*/) { return true; }
    virtual void prepareForSegue(const std::string& /*identifier*/, const std::shared_ptr<ViewController>& /*destination*/) {}

    // The children that appear and disappear with this screen (all, unless a container says).
    virtual std::vector<std::shared_ptr<ViewController>> childrenForAppearance() const { return children_; }
    std::string typeName() const;

protected:
    // Containers (navigation, tabs, split view) attach children without the appearance
    // forwarding `addChild` does.
    void attachChild(const std::shared_ptr<ViewController>& child);
    void detachChild(const ViewController& child);
    // For containers whose screens fill them (navigation, tabs), from `viewWillLayoutSubviews`:
    // the views of `screens` that lie in this screen's view take its bounds, so they follow it
    // when its parent resizes it (a split view's column, a window turned on its side).
    void fillViewWith(const std::vector<std::shared_ptr<ViewController>>& screens);

private:
    friend class PresentationController;
    std::shared_ptr<ViewController> presentationRoot();
    bool hasModalInPresentation() const;
    // Takes this presented screen (and what it presents) off at once, without a transition.
    void dismissImmediately();

    std::shared_ptr<View> view_;
    bool loadingView_ = false;
    Appearance appearance_ = Appearance::Disappeared;
    unsigned appearanceGeneration_ = 0;
    bool lastAnimated_ = false;
    bool beingPresented_ = false;
    bool beingDismissed_ = false;
    bool movingToParent_ = false;
    bool movingFromParent_ = false;
    EdgeInsets additionalSafeAreaInsets_;
    std::string title_;
    NavigationItem navigationItem_;
    TabBarItem tabBarItem_;
    std::vector<std::shared_ptr<BarButtonItem>> toolbarItems_;
    std::weak_ptr<ViewController> parent_;
    std::vector<std::shared_ptr<ViewController>> children_;
    ModalPresentationStyle modalPresentationStyle_ = ModalPresentationStyle::Automatic;
    bool modalInPresentation_ = false;
    Size preferredContentSize_;
    std::unique_ptr<PresentationController> presentationController_;
    std::shared_ptr<ViewController> presented_;
    std::weak_ptr<ViewController> presenting_;
    // Where the presenter's view was when a full-screen presentation took it off the window.
    std::weak_ptr<View> coveredView_;
    std::size_t coveredIndex_ = 0;
    std::shared_ptr<const StoryboardDescription> storyboard_;
    std::string storyboardIdentifier_;
};

}  // namespace qv::platform::ui
