#pragma once

#include <functional>
#include <memory>

#include "account/PYXOnboardingViewManager.h"
#include "account/screens/GradientPageViewController.h"
#include "account/screens/PYXOnboardingCardViewController.h"
#include "account/screens/PYXOnboardingInfoProvider.h"
#include "platform/Runtime.h"
#include "platform/ui/Button.h"
#include "platform/ui/Controls.h"
#include "platform/ui/View.h"

namespace qv {

// The onboarding manager's pager, as the list screens put it at the top of their tables: the
// gradient pager (built on first use) with its close button and page control, fed with one card
// screen per card of the deck the manager shows. It follows the manager's deck whenever a list
// asks for `onboardingView` (which the lists do on "Onboarding view content changed"); once
// closed it is released and shows nothing more in this run. Main queue only.
class PYXOnboardingPager : public std::enable_shared_from_this<PYXOnboardingPager> {
public:
    static constexpr const char* kCloseButtonPicture = "ic_onboarding_close_button";
    static constexpr double kCloseButtonSide = 30;
    static constexpr double kPageControlHeight = 17;

    struct Links {
        // Whether the signed-in account's profile has regular ads (false without a profile).
        std::function<bool()> hasRegularAds{};
        // What the cards read of the app and how they open their links.
        PYXOnboardingCardViewController::Links card{};
    };

    PYXOnboardingPager(platform::Runtime& runtime, std::shared_ptr<PYXOnboardingViewManager> manager, Links links);

    // The view to put at the top of a list, or none: none while the manager shows no deck and
    // for good once the pager was closed.
    std::shared_ptr<platform::ui::View> onboardingView();

    const std::shared_ptr<PYXOnboardingViewManager>& manager() const { return manager_; }
    const std::shared_ptr<GradientPageViewController>& pageController() const { return pageController_; }
    const std::shared_ptr<PYXOnboardingInfoProvider>& onboardingInfoProvider() const { return provider_; }

    void closeButtonTapped();
    void onPageControlChanged();

private:
    void buildPageController();
    // Hands the pager a data source for the manager's deck (none without one) and shows its
    // first card; nothing when the pager already shows that deck.
    void refreshPageController();

    platform::Runtime& runtime_;
    std::shared_ptr<PYXOnboardingViewManager> manager_;
    Links links_;
    std::shared_ptr<GradientPageViewController> pageController_;
    std::shared_ptr<PYXOnboardingInfoProvider> provider_;
    bool closed_ = false;
};

}  // namespace qv
