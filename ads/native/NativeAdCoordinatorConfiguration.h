#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ads/banner/AdPartnerID.h"
#include "ads/banner/BannerAdPartnerConfiguration.h"

namespace qv {

// One native ad unit of one network entry: the device class it serves, its price, how long an
// ad of it stays on screen and may wait unshown, and the network's id for it.
struct NativeAdUnitConfiguration {
    BannerAdFormFactor formFactor = BannerAdFormFactor::phone;
    bool enabled = false;
    double cycleTime = 0;  // seconds on screen
    float eCPM = 0;
    std::string tag;
    double expirationTime = 0;  // seconds a loaded ad may wait
    std::string vendorTag;

    // Enabled, and with a positive, finite display and waiting time: a zero or negative time
    // would price the unit infinitely and spin its timers, so such a unit counts as switched off.
    bool isUsable() const;
    // The price per second on screen, in single precision.
    float normalizedECPM() const { return eCPM / static_cast<float>(cycleTime); }

    bool operator==(const NativeAdUnitConfiguration&) const = default;
};

// One network entry of the native configuration: the partner, the middle piece of its vendor
// string and its candidate units in document order.
struct NativeAdAdapterConfiguration {
    AdPartnerID partnerID = AdPartnerID::house;
    std::string logPrefix;
    std::vector<NativeAdUnitConfiguration> adUnitConfigs;

    // The first usable unit meant for every device or for this device's class; none otherwise.
    std::optional<NativeAdUnitConfiguration> selectUnit(bool isPad) const;

    bool operator==(const NativeAdAdapterConfiguration&) const = default;
};

// The native ad configuration document ("base-native_main_ads-json"): the first piece of every
// vendor string and the network entries, whose order breaks price ties.
struct NativeAdCoordinatorConfiguration {
    std::string mediatorPrefix;
    std::vector<NativeAdAdapterConfiguration> adapterConfigs;

    // Reads the document; none when the text is empty or not exactly the expected shape (all or
    // nothing: every key at every level is required, one bad entry or unit spoils all of it).
    static std::optional<NativeAdCoordinatorConfiguration> decode(std::string_view json);

    bool operator==(const NativeAdCoordinatorConfiguration&) const = default;
};

// The partners that have a native adapter: house, admob, smaato, pubmatic, mobilefuse, inmobi.
bool hasNativeAdapter(AdPartnerID partner);

}  // namespace qv
