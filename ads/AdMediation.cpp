#include "ads/AdMediation.h"

namespace qv {

std::shared_ptr<AdMediation> AdMediation::make(Parts parts) {
    auto mediation = std::make_shared<AdMediation>(ConstructionKey(), std::move(parts));
    BannerAdViewManaging::setInstance(mediation->viewManager_);
    return mediation;
}

AdMediation::AdMediation(ConstructionKey, Parts parts)
    : context_(std::move(parts.context)),
      send_(std::move(parts.send)),
      locations_(std::move(parts.locations)),
      networkAdapters_(std::move(parts.networkAdapters)),
      routing_(std::move(parts.routing)),
      coordinatorSettings_(std::move(parts.coordinatorSettings)),
      viewManager_(BannerAdViewManager::make(context_, std::move(parts.bottomInset))) {}

AdMediation::~AdMediation() {
    if (viewManager_) viewManager_->configureWithCoordinator(nullptr);
}

void AdMediation::setUpAdWorld(const std::shared_ptr<AdWorld>& world) {
    handlers_ = AdStanzaHandlers::install(*world, context_, send_, locations_);
    std::weak_ptr<AdMediation> weak = weak_from_this();
    context_.runtime().mainQueue.async([weak] {
        auto self = weak.lock();
        if (!self) return;
        self->viewManager_->configureWithCoordinator(BannerAdCoordinator::make(
            self->context_, self->partners_, self->viewManager_, self->networkAdapters_, self->routing_,
            self->coordinatorSettings_));
    });
}

}  // namespace qv
