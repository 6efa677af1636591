#pragma once

#include <functional>
#include <memory>

#include "platform/adsdk/InterstitialSdk.h"
#include "platform/ui/View.h"

namespace qv {

// What a network's interstitial adapter is built on: the network's SDK, whether the app has a
// root view controller to present from now, and the main window (where the developer label
// goes; none: no label).
struct InterstitialAdNetworkParts {
    platform::adsdk::InterstitialSdk& sdk;
    std::function<bool()> hasRootViewController;
    std::function<std::shared_ptr<platform::ui::View>()> mainWindow{};
};

}  // namespace qv
