#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ads/banner/AdPartnerID.h"
#include "ads/banner/BannerAdPlacement.h"

namespace qv {

class AdContext;

// The device classes a banner entry is meant for.
enum class BannerAdFormFactor { phone = 0, tablet = 1, all = 2 };

std::optional<BannerAdFormFactor> bannerAdFormFactor(std::string_view text);  // exact names only
std::string_view rawValue(BannerAdFormFactor formFactor);
// `all` matches every device, the others the device's own class.
bool matchesDevice(BannerAdFormFactor formFactor, bool isPad);

// One entry of one partner's banner waterfall, from the service's banner configuration document
// ("base-banner_ads-json"): price, timing, placements, size, regions and the network's tag and
// key. Entries are compared by `normalizedECPM`, the price per second on screen.
struct BannerAdPartnerConfiguration {
    // Floors that keep timers from spinning: a cycle or a lifetime under a second counts as a
    // second, a cooldown under a tenth of a second as a tenth.
    static constexpr double kMinimumCycleTime = 1.0;
    static constexpr double kMinimumExpirationTime = 1.0;
    static constexpr double kMinimumCooldown = 0.1;

    BannerAdPlacement placements;
    AdPartnerID partnerID = AdPartnerID::house;
    BannerAdFormFactor formFactor = BannerAdFormFactor::phone;
    float eCPM = 0;  // 0: a bid price
    float normalizedECPM = 0;
    double cycleTime = 12;  // seconds
    std::string tag;
    double expirationTime = 1800;  // seconds
    double cooldown = 0;           // seconds
    std::string logVendor;
    std::vector<std::string> geoInfos;  // raw region texts; empty: everywhere
    std::string appKey;
    // The entry's other members, each as its JSON text.
    std::map<std::string, std::string> extras;
    CGSize cgSize{320, 50};
    bool hasValidRegion = true;

    // "{ 'AdMob', eCPM: $1.5 (12.0s), sz: (320.0, 50.0) }"
    std::string description() const;
};

using BannerAdConfigurations = std::map<AdPartnerID, std::vector<BannerAdPartnerConfiguration>>;

// The entries of a banner configuration document, in document order. Disabled entries and
// entries for the other device class are left out silently; an unusable one is left out with an
// "sdk_bad_config" report. A text that is no such document gives nothing.
std::vector<BannerAdPartnerConfiguration> parseBannerAdConfigurations(std::string_view document, AdContext& context);

// The configuration set: the document's entries of the partners the service supports and the
// user has not switched off, by partner; the built-in house entry when nothing usable is left.
BannerAdConfigurations loadBannerAdConfigurations(AdContext& context, AdPartnerTables& partners);

// The entry used when the service sends nothing usable.
BannerAdPartnerConfiguration builtInHouseConfiguration(bool isPad);

}  // namespace qv
