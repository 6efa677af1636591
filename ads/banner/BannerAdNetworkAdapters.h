#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ads/banner/BannerAdCoordinator.h"
#include "ads/banner/BaseBannerAdapter.h"
#include "ads/reporting/AdLocationStanzaHandler.h"
#include "platform/adsdk/BannerSdk.h"
#include "session/GroupMemberInfo.h"

namespace qv {

// The app's own identifiers at networks that want them besides the service's configuration.
// They are deployment settings handed in at launch, never part of the code; a network whose
// identifier is missing stays unset-up (PubMatic) or is registered without it (Criteo).
struct BannerAdDeployment {
    std::string pubmaticPublisherID;
    std::optional<int64_t> pubmaticProfileID;
    std::string criteoStoreID;
};

// The banner SDKs of the ten networks, one each for the whole process, and what their adapters
// read besides the configuration. Main queue only; outlives every adapter made on it.
struct BannerAdNetworks {
    explicit BannerAdNetworks(platform::Clock& clock)
        : admob(clock), smaato(clock), mobilefuse(clock), pubmatic(clock), inmobi(clock), criteo(clock),
          facebook(clock), tappx(clock), amazon(clock), inneractive(clock) {
        // Each network draws a filled banner into its view; DT Exchange into its view unit's
        // own ad view, not into the controller's.
        using Creative = platform::adsdk::BannerSdkCreative;
        admob.creative = Creative{"admob", "AdMob"};
        smaato.creative = Creative{"smaato", "Smaato"};
        mobilefuse.creative = Creative{"mobilefuse", "MobileFuse"};
        pubmatic.creative = Creative{"pubmatic", "PubMatic"};
        inmobi.creative = Creative{"inmobi", "InMobi"};
        criteo.creative = Creative{"criteo", "Criteo"};
        facebook.creative = Creative{"facebook", "Meta"};
        tappx.creative = Creative{"tappx", "Tappx"};
        amazon.creative = Creative{"amazon", "Amazon"};
        inneractive.creative = Creative{"inneractive", "DT Exchange", {320, 50}, true};
        // A fill carries what each network's SDK answers with: PubMatic's header bidding a bid
        // with its price, Amazon's loader the price point the configuration's "price_map" prices.
        pubmatic.script.fallback.price = kPubmaticBid;
        amazon.script.fallback.pricePoint = kAmazonPricePoint;
    }

    // What the stand-ins' fills carry by default: PubMatic's bid (its CPM) and the price point
    // Amazon's bids name.
    static constexpr double kPubmaticBid = 1.0;
    static constexpr const char* kAmazonPricePoint = "amzn_b1";

    platform::adsdk::BannerSdk admob, smaato, mobilefuse, pubmatic, inmobi, criteo, facebook, tappx, amazon, inneractive;
    BannerAdDeployment deployment;
    // Whether the user lets the app use the location; none: no.
    std::function<bool()> isLocationEnabled{};
    // The app's location service, which InMobi asks for a fix once it is ready; none: no fix.
    std::shared_ptr<AdLocationSource> locations{};
    // AdMob is started once per process, whatever the readiness table says.
    bool admobStarted = false;

    platform::adsdk::BannerSdk* sdk(AdPartnerID partner);
    bool locationEnabled() const { return isLocationEnabled && isLocationEnabled(); }
};

// The coordinator's maker of the ten network adapters on `networks`; none for other partners.
BannerAdCoordinator::NetworkAdapterFactory bannerNetworkAdapters(AdContext& context, AdPartnerTables& partners,
                                                                 BannerAdNetworks& networks);

// The common ground of the adapters that hand the base a loading network view: it turns the
// view's callbacks into the base's steps (loaded, failed, clicked, page presented and
// dismissed, expired), schedules each load on the main queue after the view is answered, and
// silences a discarded view. Main queue only; the view's callbacks hold the adapter weakly.
class BannerAdNetworkViewAdapter : public BaseBannerAdapter {
public:
    BannerAdNetworkViewAdapter(AdContext& context, AdPartnerTables& partners,
                               std::vector<BannerAdPartnerConfiguration> configurations, BannerAdNetworks& networks,
                               AdPartnerID partner);

    AdPartnerID partnerID() const override { return partner_; }

protected:
    void destroyAd(const std::shared_ptr<BaseBanner>& banner) override;

    platform::adsdk::BannerSdk& sdk() const { return sdk_; }
    BannerAdNetworks& networks() const { return networks_; }
    // The callbacks of the common rules for one view; a network changes what it must.
    platform::adsdk::BannerSdkView::Callbacks commonCallbacks();
    // Wires `view` with `callbacks` and schedules its load with `passed`.
    std::shared_ptr<platform::ui::View> startLoad(const std::shared_ptr<platform::adsdk::BannerSdkView>& view,
                                                  platform::adsdk::BannerSdkView::Callbacks callbacks,
                                                  std::map<std::string, std::string> passed = {});
    std::weak_ptr<BannerAdNetworkViewAdapter> weakSelf() {
        return std::static_pointer_cast<BannerAdNetworkViewAdapter>(shared_from_this());
    }

private:
    BannerAdNetworks& networks_;
    platform::adsdk::BannerSdk& sdk_;
    AdPartnerID partner_;
};

// Google AdMob: rating by the profile's age, one started SDK per process, an adaptive width in
// the holder when the entry asks for it.
class BannerAdAdMobPartnerAdapter : public BannerAdNetworkViewAdapter {
public:
    BannerAdAdMobPartnerAdapter(AdContext& context, AdPartnerTables& partners,
                                std::vector<BannerAdPartnerConfiguration> configurations, BannerAdNetworks& networks)
        : BannerAdNetworkViewAdapter(context, partners, std::move(configurations), networks, AdPartnerID::admob) {}

protected:
    bool setUpNetwork(const std::vector<BannerAdPartnerConfiguration>& configurations) override;
    std::shared_ptr<BaseBanner> makeBannerAd(const BannerAdPartnerConfiguration& configuration, const ZRUUID& requestID,
                                             CGSize size) override;

private:
    bool adRequest_ = false;
};

// Smaato: publisher id from the entry's key, the profile's gender and age, a size code by
// placement and device.
class BannerAdSmaatoPartnerAdapter : public BannerAdNetworkViewAdapter {
public:
    BannerAdSmaatoPartnerAdapter(AdContext& context, AdPartnerTables& partners,
                                 std::vector<BannerAdPartnerConfiguration> configurations, BannerAdNetworks& networks)
        : BannerAdNetworkViewAdapter(context, partners, std::move(configurations), networks, AdPartnerID::smaato) {}

protected:
    bool setUpNetwork(const std::vector<BannerAdPartnerConfiguration>& configurations) override;
    std::shared_ptr<platform::ui::View> makeBannerView(const BannerAdPartnerConfiguration& configuration,
                                                       CGSize size) override;
};

// MobileFuse: privacy preferences, a size code; a banner is shown only once it is laid out.
class BannerAdMobileFusePartnerAdapter : public BannerAdNetworkViewAdapter {
public:
    BannerAdMobileFusePartnerAdapter(AdContext& context, AdPartnerTables& partners,
                                     std::vector<BannerAdPartnerConfiguration> configurations,
                                     BannerAdNetworks& networks)
        : BannerAdNetworkViewAdapter(context, partners, std::move(configurations), networks, AdPartnerID::mobilefuse) {}

    void willShow(const std::shared_ptr<BannerAdProtocol>& ad) override;

protected:
    bool setUpNetwork(const std::vector<BannerAdPartnerConfiguration>& configurations) override;
    std::shared_ptr<platform::ui::View> makeBannerView(const BannerAdPartnerConfiguration& configuration,
                                                       CGSize size) override;
    void destroyAd(const std::shared_ptr<BaseBanner>& banner) override;
};

// PubMatic OpenWrap: header bidding; a bid above 0 prices the banner per second on screen.
class BannerAdPubmaticPartnerAdapter : public BannerAdNetworkViewAdapter {
public:
    BannerAdPubmaticPartnerAdapter(AdContext& context, AdPartnerTables& partners,
                                   std::vector<BannerAdPartnerConfiguration> configurations, BannerAdNetworks& networks)
        : BannerAdNetworkViewAdapter(context, partners, std::move(configurations), networks, AdPartnerID::pubmatic) {}

protected:
    bool setUpNetwork(const std::vector<BannerAdPartnerConfiguration>& configurations) override;
    std::shared_ptr<platform::ui::View> makeBannerView(const BannerAdPartnerConfiguration& configuration,
                                                       CGSize size) override;

private:
    void bidAnswered(platform::adsdk::BannerSdkView& view, const platform::adsdk::AdSdkStep& step);
};

// InMobi: account id and consent; the placement is the tag as a number; the bid the network
// reports with the ad becomes its price as given.
class BannerAdInmobiPartnerAdapter : public BannerAdNetworkViewAdapter {
public:
    BannerAdInmobiPartnerAdapter(AdContext& context, AdPartnerTables& partners,
                                 std::vector<BannerAdPartnerConfiguration> configurations, BannerAdNetworks& networks)
        : BannerAdNetworkViewAdapter(context, partners, std::move(configurations), networks, AdPartnerID::inmobi) {}

protected:
    bool setUpNetwork(const std::vector<BannerAdPartnerConfiguration>& configurations) override;
    std::shared_ptr<platform::ui::View> makeBannerView(const BannerAdPartnerConfiguration& configuration,
                                                       CGSize size) override;
};

// Criteo: registered with its first ad unit, ready at once; no full-screen pages.
class BannerAdCriteoPartnerAdapter : public BannerAdNetworkViewAdapter {
public:
    BannerAdCriteoPartnerAdapter(AdContext& context, AdPartnerTables& partners,
                                 std::vector<BannerAdPartnerConfiguration> configurations, BannerAdNetworks& networks)
        : BannerAdNetworkViewAdapter(context, partners, std::move(configurations), networks, AdPartnerID::criteo) {}

protected:
    bool setUpNetwork(const std::vector<BannerAdPartnerConfiguration>& configurations) override;
    std::shared_ptr<platform::ui::View> makeBannerView(const BannerAdPartnerConfiguration& configuration,
                                                       CGSize size) override;
};

// Meta Audience Network: ready at once; flexible-width sizes of height 50, 90 or 250 only.
class BannerAdFacebookPartnerAdapter : public BannerAdNetworkViewAdapter {
public:
    BannerAdFacebookPartnerAdapter(AdContext& context, AdPartnerTables& partners,
                                   std::vector<BannerAdPartnerConfiguration> configurations, BannerAdNetworks& networks)
        : BannerAdNetworkViewAdapter(context, partners, std::move(configurations), networks, AdPartnerID::facebook) {}

protected:
    bool setUpNetwork(const std::vector<BannerAdPartnerConfiguration>& configurations) override;
    std::shared_ptr<platform::ui::View> makeBannerView(const BannerAdPartnerConfiguration& configuration,
                                                       CGSize size) override;
};

}  // namespace qv
