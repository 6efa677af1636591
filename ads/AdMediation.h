#pragma once

#include <memory>

#include "ads/AdContext.h"
#include "ads/banner/AdPartnerID.h"
#include "ads/banner/BannerAdCoordinator.h"
#include "ads/banner/BannerAdViewManager.h"
#include "ads/reporting/AdStanzaHandlers.h"
#include "platform/adsdk/MraidRenderer.h"

namespace qv {

// The ad subsystem as the app holds it: the context, the partner tables, the banner view
// manager (installed as the foundation's `BannerAdViewManaging`) and, once the ad world is set
// up, the ad world's handlers and the banner coordinator. Main queue only.
class AdMediation : public std::enable_shared_from_this<AdMediation> {
public:
    struct Parts {
        AdContext::Parts context;
        HttpAdReporter::Sender send;
        std::shared_ptr<AdLocationSource> locations{};
        BannerAdCoordinator::NetworkAdapterFactory networkAdapters{};
        HouseAdRouting routing{};
        BannerAdViewManager::BottomInset bottomInset{};
        BannerAdCoordinator::Settings coordinatorSettings{};
        // Opens a web link from a server-to-server creative in the in-app browser; none: nothing opens.
        std::function<void(const std::string& url)> openBrowser{};
        // Makes the networks' interstitial adapters; none: no interstitials.
        InterstitialAdCoordinator::AdapterFactory interstitialAdapters{};
    };

    static std::shared_ptr<AdMediation> make(Parts parts);
    ~AdMediation();

    // The session hub's `setUpAdWorld`: fills the world with the ad handlers and, on the next
    // turn of the main queue, gives the view manager a new banner coordinator for it.
    void setUpAdWorld(const std::shared_ptr<AdWorld>& world);

    // What the app can give only once the mediation exists (the adapters reach its context):
    // taken when the ad world is set up, so call these before that.
    void setInterstitialAdapters(InterstitialAdCoordinator::AdapterFactory factory) {
        interstitialAdapters_ = std::move(factory);
    }
    void setOpenBrowser(std::function<void(const std::string& url)> openBrowser) { openBrowser_ = std::move(openBrowser); }
    // Sets the post-call content feed up; called once, the first time banners start.
    void setContentFeedSetUp(std::function<void()> setUp) { contentFeedSetUp_ = std::move(setUp); }

    AdContext& context() { return context_; }
    AdPartnerTables& partners() { return partners_; }
    const std::shared_ptr<BannerAdViewManager>& viewManager() const { return viewManager_; }
    const std::shared_ptr<AdStanzaHandlers>& handlers() const { return handlers_; }

    struct ConstructionKey {
        explicit ConstructionKey() = default;
    };
    AdMediation(ConstructionKey, Parts parts);

private:
    // The coordinator's adapter maker: the server-to-server partner here, on the ad world's
    // stream; the networks through the app's factory.
    BannerAdCoordinator::NetworkAdapterFactory adapterFactory();

    AdContext context_;
    AdPartnerTables partners_;
    HttpAdReporter::Sender send_;
    std::shared_ptr<AdLocationSource> locations_;
    BannerAdCoordinator::NetworkAdapterFactory networkAdapters_;
    HouseAdRouting routing_;
    BannerAdCoordinator::Settings coordinatorSettings_;
    std::function<void(const std::string& url)> openBrowser_;
    InterstitialAdCoordinator::AdapterFactory interstitialAdapters_;
    std::function<void()> contentFeedSetUp_;
    bool contentFeedSetUpDone_ = false;
    // Renders the server-to-server creatives.
    platform::adsdk::MraidRenderer renderer_;
    std::shared_ptr<BannerAdViewManager> viewManager_;
    std::shared_ptr<AdStanzaHandlers> handlers_;
    std::shared_ptr<AdWorld> world_;
};

}  // namespace qv
