#pragma once

#include <functional>
#include <memory>
#include <string>

#include "apps/quenvora/HeadlessApp.h"
#include "platform/KeyValueObserving.h"

namespace qv {

class PYXOnboardingPager;
class XmppVCardInfo;

// The onboarding deck at the top of the main lists: the manager over the service's onboarding
// document and the user's preferences, the manager's watch on the developer override, and the
// pager the lists put in their table headers. Made on first use, once the app's objects exist.
// Main queue only.
class OnboardingCoordinator {
public:
    struct Parts {
        HeadlessApp::Parts& appParts;
        HeadlessApp& app;
        // The app's life: expired once the app is going.
        std::weak_ptr<bool> alive;
        // Whether the service's tracker is the program's shared one.
        bool sharedTracker = false;
        // The signed-in profile as it is when asked.
        std::function<std::shared_ptr<const XmppVCardInfo>()> profile{};
        // Opens a URL the app's own way: its own links open their screens, any other goes to
        // the system.
        std::function<void(const std::string&)> openURL{};
    };

    explicit OnboardingCoordinator(Parts parts);
    ~OnboardingCoordinator();
    OnboardingCoordinator(const OnboardingCoordinator&) = delete;
    OnboardingCoordinator& operator=(const OnboardingCoordinator&) = delete;

    const std::shared_ptr<PYXOnboardingPager>& pager() const { return pager_; }

private:
    Parts parts_;
    std::shared_ptr<PYXOnboardingPager> pager_;
    platform::PropertyObservationToken overrideObserver_;
};

}  // namespace qv
