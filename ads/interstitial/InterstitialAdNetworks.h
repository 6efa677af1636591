#pragma once

#include <functional>
#include <memory>

#include "ads/interstitial/InterstitialAdCoordinator.h"
#include "ads/interstitial/InterstitialAdPubmaticAdapter.h"
#include "platform/adsdk/InterstitialSdk.h"

namespace qv {

// The interstitial SDKs of the six networks that have them, one each for the whole process,
// and what their adapters need of the app. Main queue only; outlives every adapter made on it.
struct InterstitialAdNetworks {
    explicit InterstitialAdNetworks(platform::Clock& clock)
        : inneractive(clock), admob(clock), pubmatic(clock), mobilefuse(clock), tappx(clock), inmobi(clock) {
        // Each network draws a loaded interstitial as its full-screen test ad.
        auto creative = [](platform::adsdk::InterstitialSdk& sdk, const char* identifier, const char* network) {
            sdk.identifier = identifier;
            sdk.network = network;
        };
        creative(inneractive, "inneractive.interstitial", "DT Exchange");
        creative(admob, "admob.interstitial", "AdMob");
        creative(pubmatic, "pubmatic.interstitial", "PubMatic");
        creative(mobilefuse, "mobilefuse.interstitial", "MobileFuse");
        creative(tappx, "tappx.interstitial", "Tappx");
        creative(inmobi, "inmobi.interstitial", "InMobi");
    }

    platform::adsdk::InterstitialSdk inneractive, admob, pubmatic, mobilefuse, tappx, inmobi;
    // The app's PubMatic account (deployment settings).
    InterstitialAdPubmaticAdapter::Account pubmaticAccount;
    std::function<bool()> hasRootViewController{};
    std::function<std::shared_ptr<platform::ui::View>()> mainWindow{};
};

// The interstitial coordinator's maker of the six network adapters on `networks`.
InterstitialAdCoordinator::AdapterFactory interstitialNetworkAdapters(AdContext& context, AdPartnerTables& partners,
                                                                      InterstitialAdNetworks& networks);

}  // namespace qv
