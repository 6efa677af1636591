#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/views/BannerAdHolderVCProtocol.h"
#include "platform/NotificationCenter.h"
#include "platform/Queue.h"
#include "platform/ui/ViewController.h"

namespace qv {

// The main tab screen of the normal root, headless: a titled placeholder where the tabs' content
// will go, with the banner place at its foot. It holds that place as the main tab screen does:
// when it is appearing, on "vcard updated" (on the next turn of the main queue) and on
// "BannerAdHolderDismissed" it makes itself the banner manager's holder, unless the split view
// shows both columns, the window is regular-sized both ways (the vertical tab bar's layout) or
// the profile may not show regular ads; then it takes the banner place out of its view. It
// offers the in-text placement (2) while Messages is the stored current tab, else bottom only (1).
// Main queue only.
class HeadlessMainScreen : public platform::ui::ViewController, public BannerAdHolderVCProtocol {
public:
    static constexpr const char* kVCardUpdatedNotification = "vcard updated";
    static constexpr const char* kBannerAdHolderDismissedNotification = "BannerAdHolderDismissed";
    static constexpr int64_t kMessagesTab = 1;

    struct Parts {
        platform::NotificationCenter& center;
        platform::Queue& mainQueue;
        // The banner manager; none while the ad subsystem is not up.
        std::function<std::shared_ptr<BannerAdViewManaging>()> bannerManager;
        // The stored current tab.
        std::function<int64_t()> currentTab;
        // Whether the signed-in profile allows regular ads (true without a profile).
        std::function<bool()> regularAdsAllowed;
    };

    static std::shared_ptr<HeadlessMainScreen> make(Parts parts, const std::string& title, const std::string& text);

    // Holds or gives up the banner place by the rule above; only once the view is loaded.
    void updateBannerHolder();
    // Whether the banner place is in the view.
    bool showsBannerHolder() const;

    std::shared_ptr<platform::ui::View> adBannerHolderView() override { return bannerHolder_; }
    std::shared_ptr<platform::ui::ViewController> selfAsVC() override { return shared_from_this(); }
    int64_t bannerAdPlacement() const override;

    struct ConstructionKey {
        explicit ConstructionKey() = default;
    };
    HeadlessMainScreen(ConstructionKey, Parts parts);

protected:
    void viewIsAppearing(bool animated) override;

private:
    void observe();

    Parts parts_;
    std::shared_ptr<platform::ui::View> bannerHolder_;
    std::vector<platform::ObserverToken> observers_;
};

}  // namespace qv
