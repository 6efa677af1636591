#pragma once

#include <memory>
#include <string_view>

#include "ads/interstitial/InterstitialAdConfig.h"

namespace qv {

class AdContext;

namespace platform::ui {
class View;
}

// The developer label over an interstitial that came on screen: with the developer setting
// "adLabels" at "ON" (read once per launch), after `delay` seconds a pill toast in `target` (the
// ad's own view where the network has one, else the main window) names the network, the unit's
// vendor and its CPM, and leaves after 6 seconds.
class InterstitialAdLabel {
public:
    static constexpr double kDelay = 1.5;
    static constexpr double kShownFor = 6.0;
    static constexpr const char* kIcon = "info.circle.fill";

    static void show(AdContext& context, std::string_view title, const ITSUnitConfig& unit,
                     std::weak_ptr<platform::ui::View> target, double delay = kDelay);
    // "vendor, CPM: 2.5" ("-" without a vendor).
    static std::string body(const ITSUnitConfig& unit);
};

}  // namespace qv
