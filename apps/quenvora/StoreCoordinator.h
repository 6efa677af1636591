#pragma once

#include <memory>

#include "apps/quenvora/MainTabs.h"
#include "apps/quenvora/SettingsParts.h"

namespace qv {

// The settings screens that sell: the credits, the subscriptions (no ads, unlimited calls, the
// paid plan and its learn-more page), the number burn and the calling rates, over the purchase
// coordinator and the flow manager. Each screen's links are named to the link audit as it is
// made. Main queue only.
class StoreCoordinator {
public:
    explicit StoreCoordinator(const SettingsParts& parts);
    StoreCoordinator(const StoreCoordinator&) = delete;
    StoreCoordinator& operator=(const StoreCoordinator&) = delete;

    // Adds the screens that sell to `screens`, by storyboard identifier.
    void addScreens(SettingsScreenMakers& screens);

private:
    std::shared_ptr<platform::ui::ViewController> makeCreditsScreen();

    SettingsParts parts_;
};

}  // namespace qv
