/*
 * Builds the ad handlers on the world's stream, then gives the writers to the context and the
 * whole set to the world, from which `of` fetches it again.
 */
#include "ads/reporting/AdStanzaHandlers.h"

#include "ads/AdContext.h"

namespace qv {

std::shared_ptr<AdStanzaHandlers> AdStanzaHandlers::install(AdWorld& world, AdContext& context,
                                                            HttpAdReporter::Sender send,
                                                            std::shared_ptr<AdLocationSource> locations) {
    auto handlers = std::make_shared<AdStanzaHandlers>();
    const auto& stream = world.stream();
    // Comes first because the native and banner handlers take the reporter when they are made.
    handlers->http_ = HttpAdReporter::create(context, std::move(send));
    handlers->nativeHandler_ = QVRNStanzaHandler::initWithStream<NativeAdStanzaHandler>(stream, handlers->http_);
    handlers->bannerHandler_ =
        QVRNStanzaHandler::initWithStream<BannerAdStanzaHandler>(stream, handlers->http_, context.device().isPad());
    handlers->adLocationHandler_ =
        QVRNStanzaHandler::initWithStream<AdLocationStanzaHandler>(stream, context, std::move(locations));
    context.setHandlers(handlers->bannerHandler_, handlers->nativeHandler_);
    world.setContent(handlers);
    return handlers;
}

std::shared_ptr<AdStanzaHandlers> AdStanzaHandlers::of(const AdWorld& world) {
    // The cast gives null when the world's content is unset or of another type.
    return std::dynamic_pointer_cast<AdStanzaHandlers>(world.content());
}

}  // namespace qv
