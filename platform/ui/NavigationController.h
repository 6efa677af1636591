#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/ui/AttributedString.h"
#include "platform/ui/Button.h"
#include "platform/ui/Toolbar.h"
#include "platform/ui/ViewController.h"

namespace qv::platform::ui {

class Label;
class NavigationController;

// The bar on top of a navigation controller: the back button, the top screen's bar buttons and
// its title or title view, as views the driver can see and tap.
class NavigationBar : public View {
public:
    static constexpr double kHeight = 44;
    // The row under the title that holds the search bar of an item that carries a search.
    static constexpr double kSearchHeight = 52;

    // Shows `item`; `backTitle` is the back button's title, none for no back button. An item's
    // search bar goes in the row under the title, unless a screen has placed it elsewhere.
    void show(NavigationItem& item, const std::optional<std::string>& backTitle, std::function<void()> back);
    const std::shared_ptr<Button>& backButton() const { return back_; }
    // Gives the back button its title again, or "Back" when that title would make the button
    // wider than a third of the bar (the platform's bar keeps its middle for the screen's own
    // title). The bar's layout calls it whenever it places the items.
    void fitBackTitle();
    // The bar's height: the title row, and the search row while it holds a search bar.
    double height() const { return searchBar_ ? kHeight + kSearchHeight : kHeight; }
    const std::shared_ptr<View>& searchBar() const { return searchBar_; }
    // What the title is drawn with over the bar's own bold 17 points in the label colour: a font,
    // a colour. The title shown takes a change at once.
    const TextAttributes& titleTextAttributes() const { return titleTextAttributes_; }
    void setTitleTextAttributes(TextAttributes attributes);

    // Places the items again for the bar's size (it may have had none when they were shown).
    void layoutSubviews() override;
    // A screen that takes the search bar into its own view takes the search row away with it.
    void willRemoveSubview(View& subview) override;

private:
    void placeItems();
    void styleTitle();

    // How many of the bar's item views lie left of the title (the back button among them), and
    // right of it; whether it shows a title between them.
    std::size_t leftItems_ = 0;
    std::size_t rightItems_ = 0;
    bool hasTitle_ = false;
    std::shared_ptr<Button> back_;
    std::string backTitle_;  // as the screen below gives it; empty: the chevron alone
    std::shared_ptr<View> searchBar_;
    std::shared_ptr<Label> title_;
    TextAttributes titleTextAttributes_;
};

class NavigationControllerDelegate {
public:
    virtual ~NavigationControllerDelegate() = default;
    virtual void willShowViewController(NavigationController&, ViewController&, bool /*animated*/) {}
    virtual void didShowViewController(NavigationController&, ViewController&, bool /*animated*/) {}
};

// A stack of screens with a navigation bar: push, pop and stack edits move between screens
// with the life cycle of each (the top screen appears, the one it covers disappears), the
// children taking and leaving their parent as on the platform. Main queue only.
class NavigationController : public ViewController {
public:
    NavigationController() = default;
    explicit NavigationController(std::shared_ptr<ViewController> root) : pendingRoot_(std::move(root)) {}

    const std::vector<std::shared_ptr<ViewController>>& viewControllers();
    std::shared_ptr<ViewController> topViewController();
    // The top screen, or what it presents.
    std::shared_ptr<ViewController> visibleViewController();
    void pushViewController(const std::shared_ptr<ViewController>& controller, bool animated);
    // Pops the top screen, none when only the root is left.
    std::shared_ptr<ViewController> popViewController(bool animated);
    // Pops down to `controller`; gives the popped screens (none when it is not in the stack).
    std::vector<std::shared_ptr<ViewController>> popToViewController(const std::shared_ptr<ViewController>& controller, bool animated);
    std::vector<std::shared_ptr<ViewController>> popToRootViewController(bool animated);
    void setViewControllers(std::vector<std::shared_ptr<ViewController>> controllers, bool animated);

    bool isNavigationBarHidden() const { return barHidden_; }
    void setNavigationBarHidden(bool hidden, bool animated = false);
    std::shared_ptr<NavigationBar> navigationBar();
    void setDelegate(std::weak_ptr<NavigationControllerDelegate> delegate) { delegate_ = std::move(delegate); }
    // The toolbar along the bottom, above the safe area, showing the top screen's toolbar items;
    // hidden until asked for.
    bool isToolbarHidden() const { return toolbarHidden_; }
    void setToolbarHidden(bool hidden, bool animated = false);
    std::shared_ptr<Toolbar> toolbar();
    // Shows the top screen's toolbar items again (they changed).
    void refreshToolbar();

    // The user taps the back button: the top screen is popped. False when there is none.
    bool userTapBack();

    void loadView() override;
    void viewWillLayoutSubviews() override;
    // The navigation bar (unless hidden) and the toolbar (when shown).
    EdgeInsets insetsCoveredByBars() const override;
    std::vector<std::shared_ptr<ViewController>> childrenForAppearance() const override;

private:
    void placeToolbar();
    void adoptRoot();
    void transition(const std::shared_ptr<ViewController>& from, const std::shared_ptr<ViewController>& to, bool animated,
                    std::function<void()> done);
    void refreshBar();

    std::shared_ptr<ViewController> pendingRoot_;
    std::vector<std::shared_ptr<ViewController>> stack_;
    std::shared_ptr<NavigationBar> bar_ = std::make_shared<NavigationBar>();
    bool barHidden_ = false;
    std::shared_ptr<Toolbar> toolbar_ = std::make_shared<Toolbar>();
    bool toolbarHidden_ = true;
    std::weak_ptr<NavigationControllerDelegate> delegate_;
};

}  // namespace qv::platform::ui
