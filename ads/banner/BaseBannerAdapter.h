#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "ads/banner/BannerAdConfigurationStateMachine.h"
#include "ads/banner/BannerAdPartnerConfiguration.h"
#include "ads/banner/BannerAdProtocol.h"

namespace qv {

class AdContext;
class BaseBannerAdapter;

// The banner of an SDK-based network, built around the network's view (or a placeholder the
// network fills). A network callback that hands back only the view finds it with
// `banner(for:)`. Main queue only.
class BaseBanner : public BannerAdProtocol {
public:
    BaseBanner(const std::shared_ptr<BaseBannerAdapter>& adapter, std::shared_ptr<platform::ui::View> view,
               ZRUUID requestID, const BannerAdPartnerConfiguration& configuration);
    ~BaseBanner() override;

    // Makes a banner (of a subclass too) and attaches it to its view.
    template <class T = BaseBanner, class... Arguments>
    static std::shared_ptr<T> make(Arguments&&... arguments) {
        auto banner = std::make_shared<T>(std::forward<Arguments>(arguments)...);
        attach(banner);
        return banner;
    }

    // The banner made around `view`, while it lives.
    static std::shared_ptr<BaseBanner> banner(const platform::ui::View* view);

    std::shared_ptr<BannerAdPartnerAdapterProtocol> adapter() const override;
    bool expired() const override { return expired_; }
    void setExpired(bool expired) override { expired_ = expired; }
    const std::string& logString() const override { return logString_; }
    std::shared_ptr<platform::ui::View> view() const override { return view_; }
    std::optional<CGSize> customSize() const override { return customSize_; }
    void setCustomSize(std::optional<CGSize> size) { customSize_ = size; }
    double impressionTime() const override { return impressionTime_; }
    platform::Clock::TimePoint expirationDate() const override { return expirationDate_; }
    double expirationInterval() const override { return expirationInterval_; }
    const ZRUUID& uuid() const override { return uuid_; }
    float normalizedECPM() const override { return normalizedECPM_; }
    // A network that bids replaces the configured price when the banner loads.
    void setNormalizedECPM(float value) { normalizedECPM_ = value; }
    BannerAdPlacement allowedPlacements() const override { return allowedPlacements_; }
    void retire() override { retireHook(); }

    // The network reported a click: "click" once, and "sdk_auto_open" unless the user tapped it.
    void reportClick();

protected:
    // What a subclass releases when the banner leaves the screen.
    virtual void retireHook() {}
    // A network that renders into a view of its own moves the banner there: the old view is
    // taken off screen and no longer finds the banner, the new one does.
    void replaceView(std::shared_ptr<platform::ui::View> view);

private:
    static void attach(const std::shared_ptr<BaseBanner>& banner);

    std::weak_ptr<BaseBannerAdapter> adapter_;
    bool expired_ = false;
    std::string logString_;
    double impressionTime_;
    platform::Clock::TimePoint expirationDate_;
    double expirationInterval_;
    ZRUUID uuid_;
    float normalizedECPM_;
    std::optional<CGSize> customSize_;
    BannerAdPlacement allowedPlacements_;
    std::shared_ptr<platform::ui::View> view_;
};

// The common adapter of the SDK-based networks: it sets its network up once per process, walks
// the waterfall with its state machine for the placement asked, keeps the banners loading and
// the banners ready, drops expired ones every minute and reports their life. A network adapter
// supplies `partnerID`, `setUpNetwork` and one of the two makers, and turns its SDK's callbacks
// into `adDidLoad`, `adDidFail`, `removeQueuedAd`, `BaseBanner::reportClick` and the page
// announcements. Main queue only; timers and the request closure hold it weakly.
class BaseBannerAdapter : public BannerAdPartnerAdapterProtocol {
public:
    static constexpr double kExpiryCheckInterval = 60.0;
    static constexpr uint64_t kExpirySpread = 30;  // seconds, 0 to 29 taken off each lifetime

    BaseBannerAdapter(AdContext& context, AdPartnerTables& partners,
                      std::vector<BannerAdPartnerConfiguration> configurations);
    ~BaseBannerAdapter() override;

    // Reports the start, arms the expiry check and sets the network up; call once after making.
    void didMake();
    template <class T, class... Arguments>
    static std::shared_ptr<T> make(Arguments&&... arguments) {
        auto adapter = std::make_shared<T>(std::forward<Arguments>(arguments)...);
        adapter->didMake();
        return adapter;
    }

    int servedAdCount() const override { return servedAdCount_; }
    bool hasOpenModal() const override { return hasOpenModal_; }
    std::shared_ptr<BannerAdProtocol> nextAd(BannerAdPlacement placement) override;
    void prefetch(BannerAdPlacement placement) override;
    void didServe(const std::shared_ptr<BannerAdProtocol>& ad) override;
    void stop() override;

    // Network callbacks.
    void adDidLoad(const std::shared_ptr<BaseBanner>& banner);
    // The one step for every load failure, and for a loaded view without a banner.
    void adDidFail(const platform::ui::View* view);
    void removeQueuedAd(const platform::ui::View* view);
    // A full-screen page from `banner` will be presented / was dismissed.
    void pageWillPresent(const std::shared_ptr<BaseBanner>& banner);
    void pageDidDismiss();
    // A network whose SDK became ready later.
    void markNetworkReady() { partners_.setInitialized(partnerID()); }
    // Marks the network ready when called, even after this adapter is gone.
    std::function<void()> networkReadyMarker() { return partners_.initializer(partnerID()); }

    void checkExpiredAds();

    const std::vector<std::shared_ptr<BaseBanner>>& queuedAds() const { return queuedAds_; }
    const std::vector<std::shared_ptr<BaseBanner>>& pendingAds() const { return pendingAds_; }
    BannerAdConfigurationStateMachine& stateMachine() const { return *stateMachine_; }
    AdContext& context() const { return context_; }

protected:
    // Sets the network's SDK up; true when it is ready now.
    virtual bool setUpNetwork(const std::vector<BannerAdPartnerConfiguration>& configurations) = 0;
    // A banner that drives its own loading, or none.
    virtual std::shared_ptr<BaseBanner> makeBannerAd(const BannerAdPartnerConfiguration&, const ZRUUID&, CGSize) {
        return nullptr;
    }
    // A network view that has started to load, or none.
    virtual std::shared_ptr<platform::ui::View> makeBannerView(const BannerAdPartnerConfiguration&, CGSize) {
        return nullptr;
    }
    // Undoes a banner that is thrown away.
    virtual void destroyAd(const std::shared_ptr<BaseBanner>&) {}

    void requestIfNeeded(BannerAdPlacement placement);
    void requestAd(const BannerAdPartnerConfiguration& configuration);

private:
    bool hasUsableQueuedAd(BannerAdPlacement placement) const;
    void reportAdapter(AdReportAction action, const BannerAdPartnerConfiguration& configuration) const;
    void reportUnreportedClick(const std::shared_ptr<BaseBanner>& banner) const;

    AdContext& context_;
    AdPartnerTables& partners_;
    std::vector<BannerAdPartnerConfiguration> configurations_;
    int servedAdCount_ = 0;
    bool hasOpenModal_ = false;
    std::vector<std::shared_ptr<BaseBanner>> queuedAds_;
    std::vector<std::shared_ptr<BaseBanner>> pendingAds_;
    // The banners a network answered (loaded or failed) while the innermost `makeBannerAd` under
    // way was still building them (a list on that call's stack; none outside a build). Such a
    // banner never enters `pendingAds_`.
    std::vector<const BaseBanner*>* answeredWhileMaking_ = nullptr;
    platform::TimerHandle expiryCheckTimer_;
    std::shared_ptr<BannerAdConfigurationStateMachine> stateMachine_;
};

}  // namespace qv
