#pragma once

#include <memory>

#include "ads/reporting/AdLocationStanzaHandler.h"
#include "ads/reporting/BannerAdStanzaHandler.h"
#include "ads/reporting/HttpAdReportOperation.h"
#include "ads/reporting/NativeAdStanzaHandler.h"
#include "session/ElementalWorlds.h"

namespace qv {

class AdContext;

// What the ad world holds for the ad subsystem: the native, banner and location handlers on the
// ad stream, made in that order, and the HTTP way for reports. Made once with the world; the
// context's writers point here. Main queue only.
class AdStanzaHandlers : public AdWorld::Content {
public:
    // Fills `world` and points `context` at its writers.
    static std::shared_ptr<AdStanzaHandlers> install(AdWorld& world, AdContext& context, HttpAdReporter::Sender send,
                                                     std::shared_ptr<AdLocationSource> locations);
    // The handlers of a world filled by `install`; none otherwise.
    static std::shared_ptr<AdStanzaHandlers> of(const AdWorld& world);

    const std::shared_ptr<BannerAdStanzaHandler>& bannerHandler() const { return bannerHandler_; }
    const std::shared_ptr<NativeAdStanzaHandler>& nativeHandler() const { return nativeHandler_; }
    const std::shared_ptr<AdLocationStanzaHandler>& adLocationHandler() const { return adLocationHandler_; }
    const std::shared_ptr<HttpAdReporter>& http() const { return http_; }

private:
    std::shared_ptr<HttpAdReporter> http_;
    std::shared_ptr<NativeAdStanzaHandler> nativeHandler_;
    std::shared_ptr<BannerAdStanzaHandler> bannerHandler_;
    std::shared_ptr<AdLocationStanzaHandler> adLocationHandler_;
};

}  // namespace qv
