#pragma once

#include <string>

#include "ads/banner/BannerAdPartnerConfiguration.h"

namespace qv::testing {

// A waterfall entry of AdMob's for tests: tag "t" reports as vendor "v_t"; the eCPM is the
// normalised one times the cycle time.
inline BannerAdPartnerConfiguration bannerEntry(std::string tag, float normalizedECPM, double cooldown = 1,
                                                double cycle = 10, int64_t placements = 3, double expiration = 1800) {
    BannerAdPartnerConfiguration entry;
    entry.partnerID = AdPartnerID::admob;
    entry.tag = tag;
    entry.logVendor = "v_" + tag;
    entry.eCPM = normalizedECPM * static_cast<float>(cycle);
    entry.normalizedECPM = normalizedECPM;
    entry.cycleTime = cycle;
    entry.cooldown = cooldown;
    entry.placements = placements;
    entry.expirationTime = expiration;
    return entry;
}

}  // namespace qv::testing
