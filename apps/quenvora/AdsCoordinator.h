#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "account/screens/SettingsBurnNumberViewController.h"
#include "ads/native/NativeAdCoordinator.h"
#include "apps/quenvora/HeadlessApp.h"

namespace qv {

namespace platform::adsdk {
struct ContentFeedSdk;
}
namespace platform::ui {
class View;
}
class LocationHelper;
class MasterNativeAd;
class TaboolaManager;
class VCPresentationManager;

// The ads and the native slot: the ad networks' stand-ins with the banner, interstitial and
// native adapters made on them, the full-screen page a shown interstitial is, the main screen's
// native slot, the post-call content feed and, on sandbox installs, the ad partner test screen.
// Made before the app's objects (`prepare` fills their ad parts), wired once they exist. Main
// queue only.
class AdsCoordinator {
public:
    struct Parts {
        platform::Runtime& runtime;
        // The app's accounts with the ad networks that need one of their own (see
        // `AppDelegate::Options`).
        std::string pubmaticPublisherID;
        std::optional<int64_t> pubmaticProfileID;
        std::string criteoStoreID;
        // The ad networks' native adapters; empty: the stand-ins' own.
        NativeAdCoordinator::NetworkAdapterFactory nativeNetworks{};
        // The app's location helper, once there is one.
        std::function<std::shared_ptr<LocationHelper>()> location{};
        // Whether the user allows advertising tracking now.
        std::function<bool()> trackingAuthorized{};
        // The presentation queue, once there is one.
        std::function<std::shared_ptr<VCPresentationManager>()> presentation{};
        // Whether the app has a root screen, and its main window.
        std::function<bool()> hasRootViewController{};
        std::function<std::shared_ptr<platform::ui::View>()> mainWindow{};
    };

    explicit AdsCoordinator(Parts parts);
    ~AdsCoordinator();
    AdsCoordinator(const AdsCoordinator&) = delete;
    AdsCoordinator& operator=(const AdsCoordinator&) = delete;

    // Before the app's objects are made: the ad location reports, the tracking permission and
    // the banner networks of `appParts`.
    void prepare(HeadlessApp::Parts& appParts);
    // Once the app's objects exist: the interstitials, the feed's set-up, the rich-media and
    // browser presentation.
    void wire(HeadlessApp& app);
    // The networks' stand-ins, which must outlive the adapters the app's mediation makes on them.
    std::shared_ptr<void> networks() const;

    // The number burn's interstitial.
    void linkInterstitials(SettingsBurnNumberViewController::Links& links);
    // The main screen's native slot from the current native document (AdsCoordinatorNative.cpp).
    std::function<std::shared_ptr<MasterNativeAd>(std::function<void()>)> nativeAdMaker();
    // The main screen's native slot, while there is one.
    std::shared_ptr<NativeAdCoordinator> nativeAdCoordinator() const { return nativeAd_; }
    // The post-call feed, made on first use; its network, once the feed is set up.
    TaboolaManager* postCallFeed();
    const platform::adsdk::ContentFeedSdk* postCallFeedNetwork() const { return feedSdk_.get(); }
    // Loads the post-call feed into a post-call screen's feed view.
    std::function<void(const std::shared_ptr<platform::ui::View>&)> postCallFeedLoader();
    // The ad partner test screen, as a card over the settings.
    void showAdConfigurator();

private:
    struct AdNetworks;

    Parts parts_;
    HeadlessApp* app_ = nullptr;
    std::shared_ptr<AdNetworks> networks_;
    // The main screen's native slot; released before the app's ad context.
    std::shared_ptr<NativeAdCoordinator> nativeAd_;
    std::shared_ptr<platform::adsdk::ContentFeedSdk> feedSdk_;
    std::shared_ptr<TaboolaManager> postCallFeed_;
    // Expires first: what the ad side calls back no longer reaches the coordinator.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace qv
