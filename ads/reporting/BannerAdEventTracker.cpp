/*
 * Turns one action of a banner into a report call on the context. The values come from the banner
 * itself, except the placement, which the context supplies.
 */
#include "ads/reporting/BannerAdEventTracker.h"

#include "ads/AdContext.h"
#include "ads/banner/BannerAdProtocol.h"

namespace qv {

void BannerAdEventTracker::report(AdReportAction action, const AdContext& context) const {
    // The lock keeps the banner alive while its values are read.
    auto banner = owner.lock();
    if (!banner) return;
    context.sendBannerReport(name(action), banner->uuid(), banner->logString(), context.holderPlacement(),
                             banner->impressionTime(), banner->normalizedECPM(), banner->expirationInterval());
}

}  // namespace qv
