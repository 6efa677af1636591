/*
 * Reads the banner JSON into checked partner entries and groups the usable ones by partner.
 * loadBannerAdConfigurations passes the settings text to parseBannerAdConfigurations, which hands
 * the objects under "adConfigs" one by one to parseEntry. There the members are collected first,
 * then checked together, and the derived values are worked out last. The results are filtered by
 * the supported and the disabled partners, and an empty set is replaced by the built-in house
 * entry.
 */
#include "ads/banner/BannerAdPartnerConfiguration.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <nlohmann/json.hpp>

#include "ads/AdContext.h"
#include "ads/reporting/AdReportAction.h"
#include "ads/reporting/BannerAdStanzaHandler.h"

namespace qv {

namespace {

using Json = nlohmann::json;

// The whole text as a number in the C locale (a leading "+" allowed, no blanks); none otherwise.
template <class Number>
std::optional<Number> readNumber(std::string_view text) {
    // from_chars reads a minus sign but no plus, so one plus is stripped here. A second sign is
    // refused, as "+-3" would otherwise be read as -3.
    if (text.starts_with('+')) {
        text.remove_prefix(1);
        if (text.starts_with('-') || text.starts_with('+')) return std::nullopt;
    }
    Number value = 0;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    // The end pointer must reach the end of the text: for "1.5x" it stops at the x, so the result
    // is none. An out-of-range number sets ec and gives none too.
    if (text.empty() || result.ec != std::errc() || result.ptr != text.data() + text.size()) return std::nullopt;
    return value;
}

std::optional<float> readFloat(std::string_view text) {
    const auto value = readNumber<float>(text);
    // from_chars accepts "nan" and "inf" for floating types. They are dropped here because a NaN
    // price could not be ordered.
    return value && std::isfinite(*value) ? value : std::nullopt;
}

std::optional<int64_t> readInteger(std::string_view text) { return readNumber<int64_t>(text); }

std::optional<CGSize> readSize(std::string_view text) {
    const auto x = text.find('x');
    // Exactly one lowercase x is needed: "320x100" splits into 320 and 100, while "320x50x1" and
    // "300X250" give none.
    if (x == std::string_view::npos || text.find('x', x + 1) != std::string_view::npos) return std::nullopt;
    const auto width = readInteger(text.substr(0, x));
    const auto height = readInteger(text.substr(x + 1));
    if (!width || !height) return std::nullopt;
    return CGSize{static_cast<double>(*width), static_cast<double>(*height)};
}

// List order matters, because the two middle names replace what was gathered and the others add to
// it. ["bottom-only", "middle"] goes from 1 to 8, but ["middle", "in-call"] gives 8 | 4 = 12.
// "~middle" sets 3 | 4 = 7. Unknown names add nothing, so the result can be 0, which parseEntry
// refuses.
BannerAdPlacement readPlacements(const Json& list) {
    int64_t gathered = 0;
    for (const auto& entry : list) {
        if (!entry.is_string()) continue;
        const auto& name = entry.get_ref<const std::string&>();
        if (name == "bottom-only") gathered |= BannerAdPlacement::bottomOnly;
        else if (name == "in-text") gathered |= BannerAdPlacement::inText;
        else if (name == "in-call") gathered |= BannerAdPlacement::inCall;
        else if (name == "bottom") gathered |= BannerAdPlacement::bottom;
        else if (name == "middle") gathered = BannerAdPlacement::middle;
        else if (name == "~middle") gathered = BannerAdPlacement::bottom | BannerAdPlacement::inCall;
    }
    return gathered;
}

std::optional<BannerAdPartnerConfiguration> parseEntry(const Json& entry, AdContext& context) {
    const bool isPad = context.device().isPad();
    BannerAdPartnerConfiguration config;
    // Starting from the running device's own class lets an entry with no form factor, or an
    // unknown one such as "desktop", pass the device check.
    config.formFactor = isPad ? BannerAdFormFactor::tablet : BannerAdFormFactor::phone;
    std::optional<AdPartnerID> partner;
    bool enabled = true;
    // Optional, so that a missing price can be told from a price of 0, which is valid.
    std::optional<float> eCPM;
    std::optional<std::string> tag;
    std::optional<std::string> logVendor;
    std::optional<CGSize> size;

    for (const auto& [key, value] : entry.items()) {
        if (key == "valid_placements") {
            if (value.is_array()) config.placements = readPlacements(value);
        } else if (key == "partnerID") {
            if (value.is_string()) partner = adPartnerFromString(value.get_ref<const std::string&>());
        } else if (key == "enabled") {
            if (value.is_boolean()) enabled = value.get<bool>();
        } else if (key == "form_factor") {
            if (value.is_string()) {
                if (auto found = bannerAdFormFactor(value.get_ref<const std::string&>())) config.formFactor = *found;
            }
        } else if (key == "ecpm") {
            if (value.is_string()) {
                std::string text = value.get<std::string>();
                std::string lower = text;
                for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
                // A price must be a JSON string. The bare number 1.5 never gets here, leaves the
                // price unset and makes the entry unusable.
                eCPM = lower == "dynamic" ? std::optional<float>(0.0F) : readFloat(text);
            }
        } else if (key == "cycle_time") {
            // Zero or less keeps the default of 12, and 0.0001 is raised to 1. The cycle time is
            // therefore at least 1 when the price is divided by it below.
            if (value.is_number() && value.get<double>() > 0) {
                config.cycleTime = std::max(value.get<double>(), BannerAdPartnerConfiguration::kMinimumCycleTime);
            }
        } else if (key == "tag_id") {
            // A tag of another type, such as the number 7, counts as missing.
            tag = value.is_string() ? std::optional(value.get<std::string>()) : std::nullopt;
        } else if (key == "ad_size") {
            if (value.is_string()) size = readSize(value.get_ref<const std::string&>());
        } else if (key == "expiration_time") {
            if (value.is_number() && value.get<double>() > 0) {
                config.expirationTime =
                    std::max(value.get<double>(), BannerAdPartnerConfiguration::kMinimumExpirationTime);
            }
        } else if (key == "cooldown") {
            // Zero is a real setting here, meaning no cooldown, so it is let through without the
            // floor. 1e-6 becomes 0.1, and a negative value keeps the default 0.
            if (value.is_number() && value.get<double>() >= 0) {
                const double cooldown = value.get<double>();
                config.cooldown = cooldown > 0 ? std::max(cooldown, BannerAdPartnerConfiguration::kMinimumCooldown) : 0;
            }
        } else if (key == "log_vendor") {
            logVendor = value.is_string() ? std::optional(value.get<std::string>()) : std::nullopt;
        } else if (key == "geo_list") {
            if (value.is_array()) {
                for (const auto& region : value) {
                    // Empty texts are left out, so a list holding nothing else counts as no region
                    // limit.
                    if (region.is_string() && !region.get_ref<const std::string&>().empty()) {
                        config.geoInfos.push_back(region.get<std::string>());
                    }
                }
            }
        } else if (key == "app_key") {
            if (value.is_string()) config.appKey = value.get<std::string>();
        } else {
            config.extras[key] = value.dump();
        }
    }

    // This has to come before the completeness check, or a disabled entry with missing members
    // would send a report.
    if (!enabled || !matchesDevice(config.formFactor, isPad)) return std::nullopt;
    if (config.placements.isEmpty() || !partner || !eCPM || !tag || !logVendor) {
        // The report names the best vendor known: the entry's own, else one built from the
        // recognised partner, such as "cm1_noVendorString_admob", else a fixed text.
        std::string vendor = logVendor ? *logVendor
                             : !partner ? std::string("cm1_noPartnerOrVendor")
                                        : "cm1_noVendorString_" + std::string(rawValue(*partner));
        context.sendBannerReport(name(AdReportAction::sdkBadConfig), ZRUUID::init(), vendor,
                                 BannerAdPlacement::bottom, 0, 0, 0);
        return std::nullopt;
    }
    config.partnerID = *partner;
    // The price is raised to 0 before the division, so "-2" gives 0 for both values. A price of
    // 1.5 over 30 seconds gives 0.05 per second.
    config.eCPM = std::max(*eCPM, 0.0F);
    config.normalizedECPM = config.eCPM / static_cast<float>(config.cycleTime);
    config.tag = std::move(*tag);
    config.logVendor = std::move(*logVendor);
    config.cgSize = size ? *size : config.placements.adSize(isPad);
    // A region mismatch does not drop the entry. It is returned with the flag false, and its user
    // has to look at the flag.
    config.hasValidRegion = config.geoInfos.empty() || context.regionWithin(config.geoInfos);
    return config;
}

}  // namespace

std::optional<BannerAdFormFactor> bannerAdFormFactor(std::string_view text) {
    if (text == "phone") return BannerAdFormFactor::phone;
    if (text == "tablet") return BannerAdFormFactor::tablet;
    if (text == "all") return BannerAdFormFactor::all;
    return std::nullopt;
}

std::string_view rawValue(BannerAdFormFactor formFactor) {
    switch (formFactor) {
        case BannerAdFormFactor::phone: return "phone";
        case BannerAdFormFactor::tablet: return "tablet";
        case BannerAdFormFactor::all: return "all";
    }
    // Reached only by a value outside the enumerators. A new enumerator needs its own case, or it
    // reads as "all".
    return "all";
}

bool matchesDevice(BannerAdFormFactor formFactor, bool isPad) {
    if (formFactor == BannerAdFormFactor::all) return true;
    return formFactor == (isPad ? BannerAdFormFactor::tablet : BannerAdFormFactor::phone);
}

std::string BannerAdPartnerConfiguration::description() const {
    // The qualification is needed because the member function of the same name hides the free one.
    return "{ '" + std::string(qv::description(partnerID)) + "', eCPM: $" + adReportNumberText(eCPM) + " (" +
           adReportNumberText(cycleTime) + "s), sz: (" + adReportNumberText(cgSize.width) + ", " +
           adReportNumberText(cgSize.height) + ") }";
}

std::vector<BannerAdPartnerConfiguration> parseBannerAdConfigurations(std::string_view document, AdContext& context) {
    std::vector<BannerAdPartnerConfiguration> entries;
    if (document.empty()) return entries;
    // With exceptions turned off, a syntax error gives a discarded value, which fails the object
    // test below.
    const Json parsed = Json::parse(document, nullptr, false);
    if (!parsed.is_object()) return entries;
    const auto found = parsed.find("adConfigs");
    if (found == parsed.end() || !found->is_array()) return entries;
    for (const auto& entry : *found) {
        // One entry that is no object refuses the whole document. Checking this in a separate pass
        // keeps parseEntry from sending reports for a document that is then thrown away.
        if (!entry.is_object()) return {};
    }
    for (const auto& entry : *found) {
        if (auto config = parseEntry(entry, context)) entries.push_back(std::move(*config));
    }
    return entries;
}

BannerAdPartnerConfiguration builtInHouseConfiguration(bool isPad) {
    BannerAdPartnerConfiguration house;
    house.placements = BannerAdPlacement::bottom | BannerAdPlacement::inCall;
    house.partnerID = AdPartnerID::house;
    house.formFactor = isPad ? BannerAdFormFactor::tablet : BannerAdFormFactor::phone;
    house.eCPM = 0.0005F;
    // Written out by hand, so it must change together with the price and the cycle time of 3
    // seconds.
    house.normalizedECPM = 0.0005F / 3.0F;
    house.cycleTime = 3;
    house.tag = "house-tag";
    house.expirationTime = 1800;
    house.cooldown = 1;
    house.logVendor = "cm1_house";
    house.cgSize = isPad ? CGSize{728, 90} : CGSize{320, 50};
    return house;
}

BannerAdConfigurations loadBannerAdConfigurations(AdContext& context, AdPartnerTables& partners) {
    BannerAdConfigurations configurations;
    const auto& supported = context.serverSettings().adSupportedPartners();
    for (auto& config : parseBannerAdConfigurations(context.serverSettings().bannerAdsJSON(), context)) {
        const auto wire = rawValue(config.partnerID);
        const bool isSupported = std::any_of(supported.begin(), supported.end(), [&](const std::string& text) {
            // The partner's wire name may stand anywhere in a supported text: "internal_admob"
            // admits admob.
            return text.find(wire) != std::string::npos;
        });
        if (!isSupported || partners.isDisabled(config.partnerID, context.state())) continue;
        // Appending keeps the document order within a partner.
        configurations[config.partnerID].push_back(std::move(config));
    }
    // The house entry is put in past both filters, so the set is never empty, even when the user
    // has switched the house partner off.
    if (configurations.empty()) configurations[AdPartnerID::house] = {builtInHouseConfiguration(context.device().isPad())};
    return configurations;
}

}  // namespace qv
