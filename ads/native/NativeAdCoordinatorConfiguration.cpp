/*
 * Reads the native ad configuration from JSON and decides which of its units can be used. Decoding
 * goes from the document to its adapters to their units, and a fault at any level travels back up
 * as an empty result, so callers never see a partly read configuration. Whether a unit makes sense
 * is judged separately, after decoding: a switched-off unit or one with a zero time is well
 * formed, and is passed over only when a unit is selected.
 */
#include "ads/native/NativeAdCoordinatorConfiguration.h"

#include <cmath>
#include <limits>

#include <nlohmann/json.hpp>

namespace qv {
namespace {

using nlohmann::json;

// The pointer leads into the given object and is valid only as long as that object. A key holding
// JSON null is found, and then fails the callers' type checks.
const json* member(const json& object, const char* key) {
    const auto found = object.find(key);
    return found == object.end() ? nullptr : &*found;
}

std::optional<std::string> text(const json& object, const char* key) {
    const auto* value = member(object, key);
    if (!value || !value->is_string()) return std::nullopt;
    return value->get<std::string>();
}

// Takes whole numbers and fractions alike, but not a number in quotes: 30 is read, "30" is
// refused.
std::optional<double> number(const json& object, const char* key) {
    const auto* value = member(object, key);
    if (!value || !value->is_number()) return std::nullopt;
    return value->get<double>();
}

// Extra keys are ignored. Times are not checked for sign here, so a cycle time of 0 does not spoil
// the document.
std::optional<NativeAdUnitConfiguration> readUnit(const json& object) {
    if (!object.is_object()) return std::nullopt;
    const auto formFactorText = text(object, "form_factor");
    const auto cycleTime = number(object, "cycle_time");
    const auto eCPM = number(object, "ecpm");
    auto tag = text(object, "tag_id");
    const auto expirationTime = number(object, "expiration_time");
    auto vendorTag = text(object, "vendor_tag");
    const auto* enabled = member(object, "enabled");
    if (!formFactorText || !cycleTime || !eCPM || !tag || !expirationTime || !vendorTag) return std::nullopt;
    if (!enabled || !enabled->is_boolean()) return std::nullopt;
    const auto formFactor = bannerAdFormFactor(*formFactorText);
    if (!formFactor) return std::nullopt;
    // A price that does not fit a single-precision number is no price.
    if (std::fabs(*eCPM) > static_cast<double>(std::numeric_limits<float>::max())) return std::nullopt;
    NativeAdUnitConfiguration unit;
    unit.formFactor = *formFactor;
    unit.enabled = enabled->get<bool>();
    unit.cycleTime = *cycleTime;
    // The check above keeps this conversion in range: 1e39 has been refused, as the largest float
    // is about 3.4e38. Negative prices within the range pass.
    unit.eCPM = static_cast<float>(*eCPM);
    unit.tag = std::move(*tag);
    unit.expirationTime = *expirationTime;
    unit.vendorTag = std::move(*vendorTag);
    return unit;
}

// An unknown partner name is a fault, while a known partner without a native adapter decodes and
// is left for the coordinator to skip. An empty unit list is accepted too.
std::optional<NativeAdAdapterConfiguration> readAdapter(const json& object) {
    if (!object.is_object()) return std::nullopt;
    const auto partnerText = text(object, "partner_id");
    auto logPrefix = text(object, "log_prefix");
    const auto* units = member(object, "ad_units");
    if (!partnerText || !logPrefix || !units || !units->is_array()) return std::nullopt;
    const auto partner = adPartnerFromString(*partnerText);
    if (!partner) return std::nullopt;
    NativeAdAdapterConfiguration adapter{*partner, std::move(*logPrefix), {}};
    for (const auto& entry : *units) {
        auto unit = readUnit(entry);
        if (!unit) return std::nullopt;
        adapter.adUnitConfigs.push_back(std::move(*unit));
    }
    return adapter;
}

bool positiveAndFinite(double seconds) { return std::isfinite(seconds) && seconds > 0; }

}  // namespace

bool NativeAdUnitConfiguration::isUsable() const {
    return enabled && positiveAndFinite(cycleTime) && positiveAndFinite(expirationTime);
}

// Document order decides, not price: if the first unit is disabled and the second fits, the second
// is returned even when a third would pay more.
std::optional<NativeAdUnitConfiguration> NativeAdAdapterConfiguration::selectUnit(bool isPad) const {
    for (const auto& unit : adUnitConfigs) {
        if (unit.isUsable() && matchesDevice(unit.formFactor, isPad)) return unit;
    }
    return std::nullopt;
}

// An empty adapter list is valid here; it is the coordinator's `make` that then returns null.
std::optional<NativeAdCoordinatorConfiguration> NativeAdCoordinatorConfiguration::decode(std::string_view document) {
    if (document.empty()) return std::nullopt;
    // The parser refuses text that is not valid UTF-8.
    const json root = json::parse(document, nullptr, false);
    if (root.is_discarded() || !root.is_object()) return std::nullopt;
    auto prefix = text(root, "mediator_prefix");
    const auto* adapters = member(root, "adapters");
    if (!prefix || !adapters || !adapters->is_array()) return std::nullopt;
    NativeAdCoordinatorConfiguration config{std::move(*prefix), {}};
    for (const auto& entry : *adapters) {
        auto adapter = readAdapter(entry);
        if (!adapter) return std::nullopt;
        config.adapterConfigs.push_back(std::move(*adapter));
    }
    return config;
}

// A partner added to the enumeration falls to the default, and the coordinator skips its entries
// until it is listed here.
bool hasNativeAdapter(AdPartnerID partner) {
    switch (partner) {
        case AdPartnerID::house:
        case AdPartnerID::admob:
        case AdPartnerID::smaato:
        case AdPartnerID::pubmatic:
        case AdPartnerID::mobilefuse:
        case AdPartnerID::inmobi:
            return true;
        default:
            return false;
    }
}

}  // namespace qv
