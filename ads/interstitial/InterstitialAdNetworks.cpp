/*
 * Makes the adapter for a given partner from the shared set of network SDKs. The coordinator gets
 * one factory function and calls it with a partner and a weak pointer to itself; the switch picks
 * the adapter class, and each adapter gets its own SDK together with the common window functions.
 */
#include "ads/interstitial/InterstitialAdNetworks.h"

#include "ads/interstitial/InterstitialAdAdmobAdapter.h"
#include "ads/interstitial/InterstitialAdInmobiAdapter.h"
#include "ads/interstitial/InterstitialAdInneractiveAdapter.h"
#include "ads/interstitial/InterstitialAdMobilefuseAdapter.h"
#include "ads/interstitial/InterstitialAdTappxAdapter.h"

namespace qv {

InterstitialAdCoordinator::AdapterFactory interstitialNetworkAdapters(AdContext& context, AdPartnerTables& partners,
                                                                      InterstitialAdNetworks& networks) {
    // The context, the tables and the networks are captured by reference, so they have to outlive
    // the returned function and the adapters it makes. The return type is spelled out because the
    // branches give pointers to different adapter classes, and one gives null.
    return [&context, &partners, &networks](AdPartnerID partner, std::weak_ptr<InterstitialAdCoordinator> owner)
               -> std::shared_ptr<InterstitialAdAdapter> {
        // The SDK goes in by reference, but the two window functions are copied, so replacing them
        // in `networks` later does not reach adapters already made.
        auto parts = [&networks](platform::adsdk::InterstitialSdk& sdk) {
            return InterstitialAdNetworkParts{sdk, networks.hasRootViewController, networks.mainWindow};
        };
        switch (partner) {
            case AdPartnerID::inneractive:
                return InterstitialAdAdapter::make<InterstitialAdInneractiveAdapter>(context, partners, owner,
                                                                                     parts(networks.inneractive));
            case AdPartnerID::admob:
                return InterstitialAdAdapter::make<InterstitialAdAdmobAdapter>(context, partners, owner,
                                                                               parts(networks.admob));
            case AdPartnerID::pubmatic:
                return InterstitialAdAdapter::make<InterstitialAdPubmaticAdapter>(
                    context, partners, owner, parts(networks.pubmatic), networks.pubmaticAccount);
            case AdPartnerID::mobilefuse:
                return InterstitialAdAdapter::make<InterstitialAdMobilefuseAdapter>(context, partners, owner,
                                                                                    parts(networks.mobilefuse));
            case AdPartnerID::tappx:
                return InterstitialAdAdapter::make<InterstitialAdTappxAdapter>(context, partners, owner,
                                                                               parts(networks.tappx));
            case AdPartnerID::inmobi:
                return InterstitialAdAdapter::make<InterstitialAdInmobiAdapter>(context, partners, owner,
                                                                                parts(networks.inmobi));
            // A partner without an interstitial adapter here, such as facebook, gives null, so the
            // caller has to check the result.
            default:
                return nullptr;
        }
    };
}

}  // namespace qv
