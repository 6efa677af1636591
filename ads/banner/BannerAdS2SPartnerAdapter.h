#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ads/banner/BannerAdConfigurationStateMachine.h"
#include "ads/banner/BannerAdPartnerConfiguration.h"
#include "ads/banner/BannerAdProtocol.h"
#include "ads/banner/S2SStanzaHandler.h"
#include "platform/adsdk/MraidRenderer.h"

namespace qv {

class AdContext;
class BannerAdS2SPartnerAdapter;
class CommKitElementalStream;

// One server-to-server banner: the service's creative in a renderer view, priced by the
// reply's raw eCPM over the cycle time of the request it answered. Main queue only.
class BannerAdS2S : public BannerAdProtocol {
public:
    struct Values {
        std::shared_ptr<platform::adsdk::MraidView> view;
        ZRUUID uuid;
        std::string logPrefix;
        std::string vendor;
        BannerAdPlacement placements;
        float normalizedECPM = 0;
        double impressionTime = 0;
        double expirationInterval = 0;
    };
    BannerAdS2S(std::weak_ptr<BannerAdS2SPartnerAdapter> adapter, Values values, platform::Clock::TimePoint now);

    std::shared_ptr<BannerAdPartnerAdapterProtocol> adapter() const override;
    bool expired() const override { return expired_; }
    void setExpired(bool expired) override { expired_ = expired; }
    const std::string& logString() const override { return logString_; }
    std::shared_ptr<platform::ui::View> view() const override { return values_.view; }
    double impressionTime() const override { return values_.impressionTime; }
    platform::Clock::TimePoint expirationDate() const override { return expirationDate_; }
    double expirationInterval() const override { return values_.expirationInterval; }
    const ZRUUID& uuid() const override { return values_.uuid; }
    float normalizedECPM() const override { return values_.normalizedECPM; }
    BannerAdPlacement allowedPlacements() const override { return values_.placements; }
    void retire() override;

    const std::string& vendorString() const { return values_.vendor; }
    const std::shared_ptr<platform::adsdk::MraidView>& mraidView() const { return values_.view; }

private:
    std::weak_ptr<BannerAdS2SPartnerAdapter> adapter_;
    Values values_;
    std::string logString_;
    platform::Clock::TimePoint expirationDate_;
    bool expired_ = false;
};

// The service's own banner partner ("s2s"): asks the service for a banner over the ad stream
// above the price floor, renders the creative it sends back, keeps the banners loading and the
// banners ready, drops expired ones every minute, turns the creative's expand and navigation
// into clicks and opens only web links, and only for a banner the user tapped. A reply is taken
// only while a request is outstanding, and priced with that request's configuration. Main queue
// only; its timers, handler and renderer delegate hold it weakly.
class BannerAdS2SPartnerAdapter : public BannerAdPartnerAdapterProtocol, public platform::adsdk::MraidViewDelegate {
public:
    static constexpr double kExpiryCheckInterval = 60.0;
    static constexpr double kBuildingDeferral = 0.1;
    static constexpr double kViewableDelay = 1.0;

    struct Parts {
        platform::adsdk::MraidRenderer& renderer;
        std::shared_ptr<CommKitElementalStream> stream;
        // The size code of a request for the app's orientation now.
        std::function<int64_t()> sizeCode;
        // Opens a web link in the in-app browser.
        std::function<void(const std::string& url)> openBrowser;
    };

    static std::shared_ptr<BannerAdS2SPartnerAdapter> make(AdContext& context, Parts parts,
                                                           std::vector<BannerAdPartnerConfiguration> configurations);
    // The configuration used when the adapter is given none.
    static BannerAdPartnerConfiguration builtInConfiguration(bool isPad);

    AdPartnerID partnerID() const override { return AdPartnerID::s2s; }
    int servedAdCount() const override { return servedAdCount_; }
    std::shared_ptr<BannerAdProtocol> nextAd(BannerAdPlacement placement) override;
    void prefetch(BannerAdPlacement) override {}
    void didServe(const std::shared_ptr<BannerAdProtocol>& ad) override;
    void stop() override;

    void requestIfNeeded(BannerAdPlacement placement);
    void sendRequest();
    // True when the reply made a banner.
    bool handleResponse(const ZRStanza& reply);
    void checkExpiredAds();
    std::vector<std::shared_ptr<BannerAdS2S>> discardAds(std::vector<std::shared_ptr<BannerAdS2S>> ads,
                                                         const std::string& vendor) const;

    // Renderer callbacks.
    void creativeReady(platform::adsdk::MraidView& view) override;
    void creativeFailed(platform::adsdk::MraidView& view) override;
    void willExpand(platform::adsdk::MraidView& view) override;
    void navigate(platform::adsdk::MraidView& view, const std::optional<std::string>& url) override;
    void openBrowser(const std::optional<std::string>& url) override;
    void creativeOpened(platform::adsdk::MraidView& view, const std::string& url);

    const std::vector<std::shared_ptr<BannerAdS2S>>& queuedAds() const { return queuedAds_; }
    const std::vector<std::shared_ptr<BannerAdS2S>>& pendingAds() const { return pendingAds_; }
    BannerAdConfigurationStateMachine& stateMachine() const { return *stateMachine_; }
    AdContext& context() const { return context_; }

    struct ConstructionKey {
        explicit ConstructionKey() = default;
    };
    BannerAdS2SPartnerAdapter(ConstructionKey, AdContext& context, Parts parts,
                              std::vector<BannerAdPartnerConfiguration> configurations);

private:
    void didMake();
    std::shared_ptr<BannerAdS2S> bannerFor(const platform::ui::View& view) const;
    bool isBeingBuilt(const platform::adsdk::MraidView& view) const;
    void defer(platform::adsdk::MraidView& view, void (BannerAdS2SPartnerAdapter::*step)(platform::adsdk::MraidView&));
    void reportClickOnce(BannerAdS2S& banner) const;
    void reportAdapter(AdReportAction action, const BannerAdPartnerConfiguration& configuration) const;

    AdContext& context_;
    Parts parts_;
    int servedAdCount_ = 0;
    std::vector<std::shared_ptr<BannerAdS2S>> queuedAds_;
    std::vector<std::shared_ptr<BannerAdS2S>> pendingAds_;
    bool building_ = false;
    std::shared_ptr<platform::adsdk::MraidView> buildingAdView_;
    BannerAdPartnerConfiguration cachedConfig_;
    platform::TimerHandle expiryCheckTimer_;
    std::weak_ptr<platform::adsdk::MraidView> lastUsedMRAIDView_;
    // Every banner made and still alive, in creation order: the way from a view to its banner.
    std::vector<std::weak_ptr<BannerAdS2S>> liveBanners_;
    std::shared_ptr<BannerAdConfigurationStateMachine> stateMachine_;
    std::shared_ptr<S2SStanzaHandler> handler_;
};

}  // namespace qv
