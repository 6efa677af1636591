#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ads/banner/AdPartnerID.h"

namespace qv {

class ServerSettings;

// One interstitial ad unit of the service's configuration: the network that serves it, the
// network's unit id, the price that orders the waterfall, and the vendor written into reports
// (a unit without one is never reported).
struct ITSUnitConfig {
    AdPartnerID partnerID = AdPartnerID::s2s;
    std::string unitID;
    double cpm = 0;
    bool enabled = false;
    std::optional<std::string> logVendor;

    bool operator==(const ITSUnitConfig&) const = default;
};

// What triggers an interstitial: leaving conversations `counter` times; loading starts at the
// exit that reaches `prewarmCounter`.
struct TriggerEvent {
    enum class Event { chatExit = 0 };
    static constexpr std::string_view kChatExit = "chat_exit";

    Event event = Event::chatExit;
    int64_t counter = 0;
    std::optional<int64_t> prewarmCounter;

    bool operator==(const TriggerEvent&) const = default;
};

// The interstitial configuration document ("base-interstitial_ads-json").
struct InterstitialAdConfig {
    std::vector<TriggerEvent> triggerEvents;
    std::vector<ITSUnitConfig> units;

    // Reads the document; none when it is empty or not exactly the expected shape (all or
    // nothing: one bad trigger or unit, or a partner no wire name names, spoils all of it).
    static std::optional<InterstitialAdConfig> parse(std::string_view document);
    // The service's current document, read as `parse` does.
    static std::optional<InterstitialAdConfig> current(const ServerSettings& settings);
};

}  // namespace qv
