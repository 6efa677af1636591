#pragma once

#include <memory>

#include "apps/quenvora/MainTabs.h"
#include "apps/quenvora/SettingsParts.h"

namespace qv {

class StoreCoordinator;

// The Settings tab: its screen, and the screens it opens in the detail column from the
// "Settings" storyboard (history, help, about, the block list, call forwarding, passcode,
// texting, voicemail, sounds and the account closing), with the screens that sell made by the
// store coordinator it owns. Each screen's links are named to the link audit as it is made.
// Main queue only.
class SettingsCoordinator {
public:
    explicit SettingsCoordinator(SettingsParts parts);
    ~SettingsCoordinator();
    SettingsCoordinator(const SettingsCoordinator&) = delete;
    SettingsCoordinator& operator=(const SettingsCoordinator&) = delete;

    // The Settings tab's screen, reaching the purchases, profile and navigation of this app.
    std::shared_ptr<platform::ui::ViewController> makeSettingsTab();
    // The settings screens the app builds, by storyboard identifier.
    SettingsScreenMakers screens();

private:
    // The account closing's first screen, whose confirmation closes the account through the session.
    std::shared_ptr<platform::ui::ViewController> makeCloseAccountScreen();

    SettingsParts parts_;
    std::unique_ptr<StoreCoordinator> store_;
};

}  // namespace qv
