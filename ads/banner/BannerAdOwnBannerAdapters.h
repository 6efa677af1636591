#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ads/banner/BannerAdNetworkAdapters.h"
#include "session/XmppVCardInfo.h"

namespace qv {

// The user data DT Exchange takes from the account's profile: its age, and its gender as 1
// (male), 2 (female) or 0. None without a profile.
std::optional<std::map<std::string, std::string>> iaUserData(const XmppVCardInfo* profile);

// The texts of Tappx's and Amazon's load error codes, for diagnostics only (never reported).
std::string tappxErrorText(int code);
std::string amazonErrorText(int code);

// What receives a Tappx banner's callbacks: the network's controller, which renders into
// `adView`, the banner's view. Dropping it removes the network's banner.
struct BannerDelegate {
    std::shared_ptr<platform::adsdk::BannerSdkView> controller;
    std::weak_ptr<BaseBannerAdapter> adapter;
    std::shared_ptr<platform::ui::View> adView = std::make_shared<platform::ui::View>();
    ~BannerDelegate() {
        if (controller) controller->destroy();
    }
};

// A Tappx banner: it owns its delegate and, through it, the network's controller.
class TappxBanner : public BaseBanner {
public:
    TappxBanner(const std::shared_ptr<BaseBannerAdapter>& adapter, std::shared_ptr<BannerDelegate> delegate,
                ZRUUID requestID, const BannerAdPartnerConfiguration& configuration)
        : BaseBanner(adapter, delegate->adView, std::move(requestID), configuration), delegate_(std::move(delegate)) {}

    const std::shared_ptr<BannerDelegate>& delegate() const { return delegate_; }

protected:
    void retireHook() override;

private:
    std::shared_ptr<BannerDelegate> delegate_;
};

// Tappx: consent or the US privacy string at set-up, ready at once; the load starts within the
// request, into a plain view of the banner's own.
class BannerAdTappxPartnerAdapter : public BaseBannerAdapter {
public:
    BannerAdTappxPartnerAdapter(AdContext& context, AdPartnerTables& partners,
                                std::vector<BannerAdPartnerConfiguration> configurations, BannerAdNetworks& networks)
        : BaseBannerAdapter(context, partners, std::move(configurations)), networks_(networks) {}

    AdPartnerID partnerID() const override { return AdPartnerID::tappx; }

protected:
    bool setUpNetwork(const std::vector<BannerAdPartnerConfiguration>& configurations) override;
    std::shared_ptr<BaseBanner> makeBannerAd(const BannerAdPartnerConfiguration& configuration, const ZRUUID& requestID,
                                             CGSize size) override;
    void destroyAd(const std::shared_ptr<BaseBanner>& banner) override { banner->retire(); }

private:
    BannerAdNetworks& networks_;
};

// An Amazon banner: a bid for its slot, priced by the entry's "price_map", then rendered into a
// view the network makes, which replaces the placeholder it was built around.
class AmazonBannerAd : public BaseBanner {
public:
    AmazonBannerAd(const std::shared_ptr<BaseBannerAdapter>& adapter, std::shared_ptr<platform::ui::View> placeholder,
                   ZRUUID requestID, const BannerAdPartnerConfiguration& configuration)
        : BaseBanner(adapter, std::move(placeholder), std::move(requestID), configuration),
          size(configuration.cgSize),
          cycleTime(configuration.cycleTime),
          extras(configuration.extras) {}

    // The price of the bid's price point in "price_map", when above 0.
    std::optional<double> price() const;
    // The rendered view becomes the banner's.
    void adopt(std::shared_ptr<platform::ui::View> view) { replaceView(std::move(view)); }

    std::shared_ptr<platform::adsdk::BannerSdkView> adLoader;
    std::shared_ptr<platform::adsdk::BannerSdkView> adDispatcher;
    CGSize size;
    double cycleTime;
    std::optional<std::string> pricePoint;
    std::map<std::string, std::string> extras;
};

// Amazon Publisher Services: ready at once or found ready by polling every 0.3 s for 5 s.
class BannerAdAmazonPartnerAdapter : public BaseBannerAdapter {
public:
    static constexpr double kReadinessPollInterval = 0.3;
    static constexpr double kReadinessPollLimit = 5.0;

    BannerAdAmazonPartnerAdapter(AdContext& context, AdPartnerTables& partners,
                                 std::vector<BannerAdPartnerConfiguration> configurations, BannerAdNetworks& networks)
        : BaseBannerAdapter(context, partners, std::move(configurations)), networks_(networks) {}

    AdPartnerID partnerID() const override { return AdPartnerID::amazon; }

protected:
    bool setUpNetwork(const std::vector<BannerAdPartnerConfiguration>& configurations) override;
    std::shared_ptr<BaseBanner> makeBannerAd(const BannerAdPartnerConfiguration& configuration, const ZRUUID& requestID,
                                             CGSize size) override;

private:
    void bidAnswered(const std::shared_ptr<AmazonBannerAd>& banner, const platform::adsdk::AdSdkStep& step);
    void rendered(const std::shared_ptr<AmazonBannerAd>& banner);

    BannerAdNetworks& networks_;
    platform::TimerHandle readinessTimer_;
    double readinessWaited_ = 0;
};

// A DT Exchange banner: its request, controllers and spot live as long as it does. Its view is
// the ad view the network rendered once there is one, else the placeholder it was built around.
class BannerAdInneractive : public BaseBanner {
public:
    using BaseBanner::BaseBanner;
    std::shared_ptr<platform::ui::View> view() const override {
        auto rendered = spot ? spot->adView() : nullptr;
        return rendered ? rendered : BaseBanner::view();
    }
    // The view it was built around, which the network's callbacks find it by.
    std::shared_ptr<platform::ui::View> placeholder() const { return BaseBanner::view(); }

    std::shared_ptr<platform::adsdk::BannerSdkView> spot;
};

// DT Exchange: initialised with the app id, consent and the profile's user data on its
// completion; each request times out after half the entry's cycle. A rich-media banner on
// screen that resizes itself leaves its holder for a screen of its own at the new size; one that
// expands full screen leaves it for the network's page; both come back when it collapses.
class BannerAdInneractivePartnerAdapter : public BaseBannerAdapter {
public:
    BannerAdInneractivePartnerAdapter(AdContext& context, AdPartnerTables& partners,
                                      std::vector<BannerAdPartnerConfiguration> configurations,
                                      BannerAdNetworks& networks)
        : BaseBannerAdapter(context, partners, std::move(configurations)), networks_(networks) {}

    AdPartnerID partnerID() const override { return AdPartnerID::inneractive; }

protected:
    bool setUpNetwork(const std::vector<BannerAdPartnerConfiguration>& configurations) override;
    std::shared_ptr<BaseBanner> makeBannerAd(const BannerAdPartnerConfiguration& configuration, const ZRUUID& requestID,
                                             CGSize size) override;

private:
    void initialized();
    // The current banner's view is `banner`'s: it is the one on screen.
    bool isCurrent(const BannerAdInneractive& banner) const;
    void resize(const std::shared_ptr<BannerAdInneractive>& banner, CGSize size);
    void expand(const std::shared_ptr<BannerAdInneractive>& banner);
    void collapse(const std::shared_ptr<BannerAdInneractive>& banner);

    BannerAdNetworks& networks_;
};

}  // namespace qv
