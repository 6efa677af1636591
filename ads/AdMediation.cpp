/*
 * Builds the ad subsystem's parts in two stages. Making a mediation gives it a context and a
 * banner view manager and installs that manager globally. setUpAdWorld then stores the world and
 * installs its handlers at once, and queues a main-queue turn that creates the coordinator, equips
 * it and hands it to the view manager. The queued turn, the adapter factory and the started
 * callback hold the mediation weakly, so they do nothing once it is gone.
 */
#include "ads/AdMediation.h"

#include "ads/banner/BannerAdS2SPartnerAdapter.h"
#include "foundation/formatting/UIApplicationScene.h"

namespace qv {

std::shared_ptr<AdMediation> AdMediation::make(Parts parts) {
    auto mediation = std::make_shared<AdMediation>(ConstructionKey(), std::move(parts));
    BannerAdViewManaging::setInstance(mediation->viewManager_);
    return mediation;
}

// Members initialise in the order the class declares them, so context_ must stay declared ahead of
// renderer_ and viewManager_, which both use it here.
AdMediation::AdMediation(ConstructionKey, Parts parts)
    : context_(std::move(parts.context)),
      send_(std::move(parts.send)),
      locations_(std::move(parts.locations)),
      networkAdapters_(std::move(parts.networkAdapters)),
      routing_(std::move(parts.routing)),
      coordinatorSettings_(std::move(parts.coordinatorSettings)),
      openBrowser_(std::move(parts.openBrowser)),
      interstitialAdapters_(std::move(parts.interstitialAdapters)),
      renderer_(context_.clock()),
      viewManager_(BannerAdViewManager::make(context_, std::move(parts.bottomInset))) {}

AdMediation::~AdMediation() {
    // The view manager is shared and can outlive this object, so its coordinator is taken away
    // while context_ and partners_ still exist.
    if (viewManager_) viewManager_->configureWithCoordinator(nullptr);
}

BannerAdCoordinator::NetworkAdapterFactory AdMediation::adapterFactory() {
    std::weak_ptr<AdMediation> weak = weak_from_this();
    return [weak](AdPartnerID partner,
                  std::vector<BannerAdPartnerConfiguration> configs) -> std::shared_ptr<BannerAdPartnerAdapterProtocol> {
        auto self = weak.lock();
        if (!self) return nullptr;
        if (partner != AdPartnerID::s2s) return self->networkAdapters_ ? self->networkAdapters_(partner, configs) : nullptr;
        // The adapter needs the ad world's stream, so there is none before setUpAdWorld.
        if (!self->world_) return nullptr;
        auto& context = self->context_;
        return BannerAdS2SPartnerAdapter::make(
            context,
            {self->renderer_, self->world_->stream(),
             [&context] {
                 // Evaluated at each call, so the size code follows a rotation after the adapter
                 // was made.
                 return s2sSizeCode(static_cast<int64_t>(UIApplication::interfaceOrientation()), context.device().isPad());
             },
             self->openBrowser_},
            std::move(configs));
    };
}

void AdMediation::setUpAdWorld(const std::shared_ptr<AdWorld>& world) {
    world_ = world;
    handlers_ = AdStanzaHandlers::install(*world, context_, send_, locations_);
    std::weak_ptr<AdMediation> weak = weak_from_this();
    context_.runtime().mainQueue.async([weak] {
        auto self = weak.lock();
        if (!self) return;
        auto coordinator = BannerAdCoordinator::make(self->context_, self->partners_, self->viewManager_,
                                                     self->adapterFactory(), self->routing_, self->coordinatorSettings_);
        coordinator->setInterstitialAdapters(self->interstitialAdapters_);
        auto started = [weak] {
            auto mediation = weak.lock();
            if (!mediation || mediation->contentFeedSetUpDone_ || !mediation->contentFeedSetUp_) return;
            // Set before the call, so a start caused by the set-up itself cannot run it twice.
            mediation->contentFeedSetUpDone_ = true;
            mediation->contentFeedSetUp_();
        };
        coordinator->setStarted(started);
        if (coordinator->running()) started();  // it started as it was made, for a profile with ads
        self->viewManager_->configureWithCoordinator(coordinator);
    });
}

}  // namespace qv
