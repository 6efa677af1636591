#pragma once

#include <functional>

#include "platform/adsdk/InterstitialSdk.h"

namespace qv {

// What a network's interstitial adapter is built on: the network's SDK, and whether the app has
// a root view controller to present from now.
struct InterstitialAdNetworkParts {
    platform::adsdk::InterstitialSdk& sdk;
    std::function<bool()> hasRootViewController;
};

}  // namespace qv
