// Feeds interstitial configuration documents to the reader. A document is taken whole or not
// at all: whatever comes out has only chat-exit triggers and partners the app knows, and reading
// the same text again gives the same result.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "ads/interstitial/InterstitialAdConfig.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view document(reinterpret_cast<const char*>(data), size);
    const auto config = qv::InterstitialAdConfig::parse(document);
    if (!config) return 0;
    for (const auto& trigger : config->triggerEvents) {
        if (trigger.event != qv::TriggerEvent::Event::chatExit) std::abort();
    }
    for (const auto& unit : config->units) {
        if (qv::rawValue(unit.partnerID).empty() || unit.unitID.size() > size) std::abort();
        if (unit.logVendor && unit.logVendor->size() > size) std::abort();
    }
    const auto again = qv::InterstitialAdConfig::parse(document);
    if (!again || again->units != config->units || again->triggerEvents != config->triggerEvents) std::abort();
    return 0;
}
