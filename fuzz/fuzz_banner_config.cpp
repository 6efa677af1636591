// Feeds banner configuration documents to the parser. Whatever the document says, every entry
// that comes out is usable: a place, a partner, a finite price that is not negative, and timings
// that cannot make a timer spin.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "ads/banner/BannerAdPartnerConfiguration.h"
#include "ads/testing/AdTestContext.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static auto* ads = new qv::testing::AdTestContext();  // one per process, kept to the end
    const std::string_view document(reinterpret_cast<const char*>(data), size);
    for (const auto& entry : qv::parseBannerAdConfigurations(document, ads->context)) {
        using Config = qv::BannerAdPartnerConfiguration;
        if (entry.placements.isEmpty() || entry.tag.size() > size || entry.logVendor.size() > size) std::abort();
        if (!std::isfinite(entry.eCPM) || entry.eCPM < 0 || !std::isfinite(entry.normalizedECPM)) std::abort();
        if (!(entry.cycleTime >= Config::kMinimumCycleTime) || !(entry.expirationTime >= Config::kMinimumExpirationTime))
            std::abort();
        if (entry.cooldown != 0 && !(entry.cooldown >= Config::kMinimumCooldown)) std::abort();
    }
    ads->rt.runUntilIdle();
    return 0;
}
