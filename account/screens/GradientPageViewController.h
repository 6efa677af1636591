#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "platform/NotificationCenter.h"
#include "platform/Runtime.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Layer.h"
#include "platform/ui/PageViewController.h"

namespace qv {

// The onboarding pager: a page view controller on the app's two-colour gradient with the ovals
// picture over it, its corners rounded and inset from the list's edges unless the user's plan
// shows regular ads (the banner then sits flush). Main queue only; its observation of profile
// changes holds it weakly.
class GradientPageViewController : public platform::ui::PageViewController {
public:
    static constexpr const char* kVCardUpdatedNotification = "vcard updated";
    static constexpr const char* kInsetConstraintIdentifier = "onboarding.constraint";

    // Whether the signed-in account's profile has regular ads (false without a profile).
    GradientPageViewController(platform::Runtime& runtime, std::function<bool()> hasRegularAds,
                               TransitionStyle style = TransitionStyle::Scroll,
                               NavigationOrientation orientation = NavigationOrientation::Horizontal);

    std::shared_ptr<platform::ui::PageControl> pageControl;
    const std::shared_ptr<platform::ui::GradientLayer>& gradientLayer() const { return gradientLayer_; }

    void viewDidLoad() override;
    void viewDidLayoutSubviews() override;
    void traitCollectionDidChange(const platform::ui::TraitCollection& previous) override;
    void setupGradient();
    void setupBackgroundImage();
    void updateCornerRadius();

private:
    platform::Runtime& runtime_;
    std::function<bool()> hasRegularAds_;
    std::shared_ptr<platform::ui::GradientLayer> gradientLayer_;
    platform::ObserverToken profileObserver_;
};

}  // namespace qv
