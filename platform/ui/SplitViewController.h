#pragma once

#include <memory>
#include <vector>

#include "platform/ui/TabBar.h"
#include "platform/ui/ViewController.h"

namespace qv::platform::ui {

class SplitViewController;

// How the split view shows its primary column beside the secondary one: automatic (the split
// view's own choice for its size), hidden, beside, or over the secondary column.
enum class SplitDisplayMode { Automatic = 0, SecondaryOnly = 1, OneBesideSecondary = 2, OneOverSecondary = 3 };

class SplitViewControllerDelegate {
public:
    virtual ~SplitViewControllerDelegate() = default;
    // The display mode is about to change to `mode`.
    virtual void willChangeToDisplayMode(SplitViewController&, SplitDisplayMode /*mode*/) {}
    // The mode the display-mode button asks for; automatic toggles the primary column between
    // hidden and over the secondary one.
    virtual SplitDisplayMode targetDisplayModeForAction(SplitViewController&) { return SplitDisplayMode::Automatic; }
    // Collapsing to one column: true when the delegate took care of the secondary screen (it
    // is then dropped); false lets the split view push it onto a primary navigation controller.
    virtual bool collapseSecondary(SplitViewController&, ViewController& /*secondary*/, ViewController& /*primary*/) { return false; }
    // Separating into two columns: the secondary screen to show, or none for the split view's own.
    virtual std::shared_ptr<ViewController> separateSecondary(SplitViewController&, ViewController& /*primary*/) { return nullptr; }
    // Asked to show a detail screen: true when the delegate showed it.
    virtual bool showDetail(SplitViewController&, const std::shared_ptr<ViewController>& /*detail*/) { return false; }
};

// A primary and a secondary column side by side on wide windows, collapsed into the primary on
// compact ones: it collapses and separates as the window's horizontal size class changes,
// asking its delegate first, as on the platform. Main queue only.
class SplitViewController : public ViewController {
public:
    using DisplayMode = SplitDisplayMode;

    // The primary and (optionally) secondary screens.
    void setViewControllers(std::vector<std::shared_ptr<ViewController>> controllers);
    std::vector<std::shared_ptr<ViewController>> viewControllers() const;
    void setDelegate(std::weak_ptr<SplitViewControllerDelegate> delegate) { delegate_ = std::move(delegate); }
    // A delegate the split view keeps alive, as a storyboard keeps the objects it made.
    void setOwnedDelegate(std::shared_ptr<SplitViewControllerDelegate> delegate) {
        ownedDelegate_ = delegate;
        delegate_ = std::move(delegate);
    }
    std::shared_ptr<SplitViewControllerDelegate> delegate() const { return delegate_.lock(); }
    bool isCollapsed() const { return collapsed_; }
    DisplayMode preferredDisplayMode() const { return preferredDisplayMode_; }
    // Applies the mode at once (the delegate hears it first). Back to automatic, a primary
    // column shown over the secondary one stays until the user dismisses it.
    void setPreferredDisplayMode(DisplayMode mode);
    // The mode in effect: never automatic. Two columns fit side by side on a wide window; a
    // tall one hides the primary column.
    DisplayMode displayMode() const { return displayMode_; }
    // The primary column's width: the preferred fraction of the split view's width (320 points
    // while automatic), kept within the minimum and the maximum (none while automatic; the
    // minimum wins over a smaller maximum), never wider than the split view. Laid out: side by
    // side, the secondary column takes the rest; with the primary column over it, the whole
    // width; with the primary column hidden, the whole width too. Collapsed, the primary column
    // fills the split view.
    static constexpr double automaticDimension = -1;
    static constexpr double kDefaultPrimaryColumnWidth = 320;
    double preferredPrimaryColumnWidthFraction() const { return preferredFraction_; }
    void setPreferredPrimaryColumnWidthFraction(double fraction);
    double minimumPrimaryColumnWidth() const { return minimumPrimaryWidth_; }
    void setMinimumPrimaryColumnWidth(double width);
    double maximumPrimaryColumnWidth() const { return maximumPrimaryWidth_; }
    void setMaximumPrimaryColumnWidth(double width);
    // The width the primary column has at the split view's present width.
    double primaryColumnWidth();

    // The button that shows and hides the primary column, one per split view.
    const std::shared_ptr<BarButtonItem>& displayModeButtonItem();
    // The user taps the secondary column while the primary one is over it: it slides away.
    void userDismissOverlay();

    // Shows `detail` as the secondary screen, or pushes it on the primary navigation controller
    // while collapsed.
    void showDetail(const std::shared_ptr<ViewController>& detail);

    void loadView() override;
    void viewWillAppear(bool animated) override;
    void viewWillLayoutSubviews() override;
    void traitCollectionDidChange(const TraitCollection& previous) override;
    std::vector<std::shared_ptr<ViewController>> childrenForAppearance() const override;

private:
    // Puts the columns' views where the display mode and the widths say.
    void layoutColumns();
    DisplayMode automaticDisplayMode();
    void changeDisplayMode(DisplayMode mode);
    void updateCollapse();
    void collapse();
    void separate();
    void installViews();
    void replaceSecondary(const std::shared_ptr<ViewController>& secondary);

    std::shared_ptr<ViewController> primary_;
    std::shared_ptr<ViewController> secondary_;
    bool collapsed_ = false;
    // The screens moved onto the primary navigation controller by the last collapse.
    std::vector<std::shared_ptr<ViewController>> collapsedOntoPrimary_;
    DisplayMode preferredDisplayMode_ = DisplayMode::Automatic;
    DisplayMode displayMode_ = DisplayMode::OneBesideSecondary;
    double preferredFraction_ = automaticDimension;
    double minimumPrimaryWidth_ = automaticDimension;
    double maximumPrimaryWidth_ = automaticDimension;
    std::shared_ptr<BarButtonItem> displayModeButton_;
    std::weak_ptr<SplitViewControllerDelegate> delegate_;
    std::shared_ptr<SplitViewControllerDelegate> ownedDelegate_;
};

class TabBarController;

class TabBarControllerDelegate {
public:
    virtual ~TabBarControllerDelegate() = default;
    virtual bool shouldSelect(TabBarController&, ViewController&) { return true; }
    virtual void didSelect(TabBarController&, ViewController&) {}
};

// Screens behind tabs; only the selected one is shown. The tab bar is a `TabBar` along the
// bottom (over the home indicator), one item per screen from its `tabBarItem`; its buttons are
// views the driver can tap. Main queue only.
class TabBarController : public ViewController {
public:
    void setViewControllers(std::vector<std::shared_ptr<ViewController>> controllers, bool animated = false);
    const std::vector<std::shared_ptr<ViewController>>& viewControllers() const { return tabs_; }
    std::size_t selectedIndex() const { return selected_; }
    void setSelectedIndex(std::size_t index);
    std::shared_ptr<ViewController> selectedViewController() const;
    void setDelegate(std::weak_ptr<TabBarControllerDelegate> delegate) { delegate_ = std::move(delegate); }
    // The user taps a tab: the delegate may refuse it.
    bool userSelectTab(std::size_t index);
    // Redraws the tab bar after a tab bar item changed.
    void refreshTabBar();

    const std::shared_ptr<TabBar>& tabBar() const { return tabBar_; }

    void loadView() override;
    void viewWillLayoutSubviews() override;
    // The tab bar, unless hidden.
    EdgeInsets insetsCoveredByBars() const override;
    std::vector<std::shared_ptr<ViewController>> childrenForAppearance() const override;

private:
    struct BarDelegate;
    void select(std::size_t index);

    std::vector<std::shared_ptr<ViewController>> tabs_;
    std::size_t selected_ = 0;
    std::shared_ptr<TabBar> tabBar_ = std::make_shared<TabBar>();
    std::shared_ptr<TabBarDelegate> barDelegate_;
    std::weak_ptr<TabBarControllerDelegate> delegate_;
};

}  // namespace qv::platform::ui
