/*
 * Turns the service's interstitial JSON into trigger events and ad units, or into nothing at all.
 * parse() checks the outer shape, then hands each array entry to readTrigger or readUnit, and the
 * first entry either one refuses ends the whole read. Entries keep document order, and disabled
 * units are kept too; filtering and sorting by price are left to the coordinator. Unknown keys are
 * ignored.
 */
#include "ads/interstitial/InterstitialAdConfig.h"

#include <nlohmann/json.hpp>

#include "session/ServerSettings.h"

namespace qv {
namespace {

using nlohmann::json;

std::optional<TriggerEvent> readTrigger(const json& object) {
    if (!object.is_object()) return std::nullopt;
    const auto event = object.find("event");
    const auto counter = object.find("counter");
    if (event == object.end() || !event->is_string() || event->get<std::string>() != TriggerEvent::kChatExit)
        return std::nullopt;
    // Only JSON integers pass: 5 is accepted, while 5.5 and the string "5" are refused.
    if (counter == object.end() || !counter->is_number_integer()) return std::nullopt;
    TriggerEvent trigger;
    trigger.counter = counter->get<int64_t>();
    // The key may be absent, but if it is present it must be an integer, so an explicit null
    // refuses the trigger.
    if (const auto prewarm = object.find("prewarmCounter"); prewarm != object.end()) {
        if (!prewarm->is_number_integer()) return std::nullopt;
        trigger.prewarmCounter = prewarm->get<int64_t>();
    }
    return trigger;
}

std::optional<ITSUnitConfig> readUnit(const json& object) {
    if (!object.is_object()) return std::nullopt;
    const auto partner = object.find("partnerID");
    const auto unit = object.find("unitID");
    const auto cpm = object.find("cpm");
    const auto enabled = object.find("enabled");
    // Each type is checked before any get<>() below, because nlohmann's get throws on a mismatched
    // type and this reader reports bad input by returning none. A whole-number price is fine: 3
    // becomes 3.0.
    if (partner == object.end() || !partner->is_string()) return std::nullopt;
    if (unit == object.end() || !unit->is_string()) return std::nullopt;
    if (cpm == object.end() || !cpm->is_number()) return std::nullopt;
    if (enabled == object.end() || !enabled->is_boolean()) return std::nullopt;
    // Recognised as the banner and native documents recognise their partners (by containment).
    const auto partnerID = adPartnerFromString(partner->get<std::string>());
    if (!partnerID) return std::nullopt;
    ITSUnitConfig config{*partnerID, unit->get<std::string>(), cpm->get<double>(), enabled->get<bool>(), std::nullopt};
    if (const auto vendor = object.find("logVendor"); vendor != object.end()) {
        if (!vendor->is_string()) return std::nullopt;
        config.logVendor = vendor->get<std::string>();
    }
    return config;
}

}  // namespace

std::optional<InterstitialAdConfig> InterstitialAdConfig::parse(std::string_view document) {
    if (document.empty()) return std::nullopt;
    // The false argument turns exceptions off, so malformed text comes back as a discarded value,
    // which the next line tests.
    const json root = json::parse(document, nullptr, false);
    if (root.is_discarded() || !root.is_object()) return std::nullopt;
    const auto triggers = root.find("triggerEvents");
    const auto units = root.find("units");
    if (triggers == root.end() || !triggers->is_array() || units == root.end() || !units->is_array())
        return std::nullopt;
    InterstitialAdConfig config;
    for (const auto& entry : *triggers) {
        auto trigger = readTrigger(entry);
        if (!trigger) return std::nullopt;
        config.triggerEvents.push_back(*trigger);
    }
    for (const auto& entry : *units) {
        auto unit = readUnit(entry);
        if (!unit) return std::nullopt;
        config.units.push_back(std::move(*unit));
    }
    return config;
}

std::optional<InterstitialAdConfig> InterstitialAdConfig::current(const ServerSettings& settings) {
    return parse(settings.interstitialAdsJSON());
}

}  // namespace qv
