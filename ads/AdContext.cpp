/*
 * Answers from whatever is attached at the moment, and falls back to the bottom placement or to
 * sending nothing when it is missing.
 */
#include "ads/AdContext.h"

#include "ads/banner/BannerAdPlacement.h"
#include "ads/reporting/BannerAdStanzaHandler.h"

namespace qv {

int64_t AdContext::holderPlacement() const {
    // The callback is asked only while there is a view manager. Without a manager, a callback or a
    // value, the bottom placement is returned.
    const auto placement = viewManager() && holderPlacement_ ? holderPlacement_() : std::nullopt;
    return placement.value_or(BannerAdPlacement::bottom);
}

void AdContext::sendBannerReport(std::string_view action, const ZRUUID& requestID, std::string_view vendor,
                                 int64_t placement, double cycleTime, float normalizedECPM, double expiration) const {
    // Without a handler the report is dropped, and the caller is not told.
    if (auto handler = bannerHandler()) {
        handler->sendBannerReport(action, requestID, vendor, placement, cycleTime, normalizedECPM, expiration);
    }
}

}  // namespace qv
