#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/Runtime.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/SplitViewController.h"

namespace qv {

// The normal root's split view delegate and the one place that puts screens into the detail
// column: it shows a placeholder when nothing is selected, slides an overlaid master column in
// and out, and moves screens between the two navigation stacks when the split view collapses
// (phone sizes: one stack) or separates again (two columns). It posts "ChangeToHidden" when the
// master column is about to hide and "ChangeToNormal" for any other display mode. The split view
// keeps its delegate alive; the delegate holds the split view weakly. Main queue only.
class SplitViewControllerDelegate : public platform::ui::SplitViewControllerDelegate,
                                    public std::enable_shared_from_this<SplitViewControllerDelegate> {
public:
    using DisplayMode = platform::ui::SplitDisplayMode;

    static constexpr const char* kChangeToHiddenNotification = "ChangeToHidden";
    static constexpr const char* kChangeToNormalNotification = "ChangeToNormal";
    static constexpr double kMasterSlideDuration = 0.2;

    // `isMainScreen` tells the main tab screen, the master stack's root, from other screens.
    SplitViewControllerDelegate(platform::Runtime& runtime, std::function<bool(const platform::ui::ViewController&)> isMainScreen);

    // Makes a delegate for `svc`, wires both ways and hands it to the split view to keep.
    static std::shared_ptr<SplitViewControllerDelegate> install(
        const std::shared_ptr<platform::ui::SplitViewController>& svc, platform::Runtime& runtime,
        std::function<bool(const platform::ui::ViewController&)> isMainScreen);

    std::shared_ptr<platform::ui::SplitViewController> svc() const { return svc_.lock(); }
    void setSvc(const std::shared_ptr<platform::ui::SplitViewController>& svc) { svc_ = svc; }
    const std::shared_ptr<platform::ui::NavigationController>& detailNav() const { return detailNav_; }
    const std::shared_ptr<platform::ui::ViewController>& emptyDetailViewController() const { return emptyDetail_; }

    // Shows `screen` in the detail column: pushed above the current detail screen, or as the
    // only one when the placeholder (or nothing) is shown or `replace` is asked for.
    void pushDetail(const std::shared_ptr<platform::ui::ViewController>& screen, platform::ui::SplitViewController& svc,
                    bool replace = false);
    void replaceDetailWith(const std::shared_ptr<platform::ui::ViewController>& screen, platform::ui::SplitViewController& svc) {
        pushDetail(screen, svc, true);
    }
    // Stores the placeholder and puts it on screen where the old one (or nothing) was shown.
    void setEmptyDetailViewController(const std::shared_ptr<platform::ui::ViewController>& placeholder);
    void displayEmptyScreen();
    // Slides a hidden master column in over the detail; true when it was hidden.
    bool splitViewControllerShowMaster(platform::ui::SplitViewController& svc);
    // Slides an overlaid master column out; true when it was overlaid.
    bool splitViewControllerHideMaster(platform::ui::SplitViewController& svc);

    // platform::ui::SplitViewControllerDelegate
    void willChangeToDisplayMode(platform::ui::SplitViewController& svc, DisplayMode mode) override;
    DisplayMode targetDisplayModeForAction(platform::ui::SplitViewController&) override { return DisplayMode::Automatic; }
    bool collapseSecondary(platform::ui::SplitViewController& svc, platform::ui::ViewController& secondary,
                           platform::ui::ViewController& primary) override;
    std::shared_ptr<platform::ui::ViewController> separateSecondary(platform::ui::SplitViewController& svc,
                                                                    platform::ui::ViewController& primary) override;

private:
    // Animates to `mode` and, when done, asks for the automatic mode again.
    static void slideMaster(platform::ui::SplitViewController& svc, DisplayMode mode);

    platform::Runtime& runtime_;
    std::function<bool(const platform::ui::ViewController&)> isMainScreen_;
    std::weak_ptr<platform::ui::SplitViewController> svc_;
    std::shared_ptr<platform::ui::NavigationController> detailNav_;
    std::shared_ptr<platform::ui::ViewController> emptyDetail_;
};

// A segue that makes its destination the only screen of its source's navigation stack, without
// animation; from a screen outside a navigation controller it does nothing.
class ReplaceNavigationStackSegue {
public:
    ReplaceNavigationStackSegue(std::string identifier, std::shared_ptr<platform::ui::ViewController> source,
                                std::shared_ptr<platform::ui::ViewController> destination)
        : identifier_(std::move(identifier)), source_(std::move(source)), destination_(std::move(destination)) {}

    const std::string& identifier() const { return identifier_; }
    void perform();

private:
    std::string identifier_;
    std::shared_ptr<platform::ui::ViewController> source_;
    std::shared_ptr<platform::ui::ViewController> destination_;
};

}  // namespace qv
