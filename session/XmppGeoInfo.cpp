/*
 * Splits a location text of up to five fields joined by "|" into optional values, compares two
 * such results and writes one back as text. Parsing does not fail: fields that are missing at the
 * end stay none, and a malformed position is dropped. Two lookups at the end test an id text
 * against fixed lists.
 */
#include "session/XmppGeoInfo.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace qv {

namespace {

// Gives one part more than there are separators, so even an empty text yields one empty part.
// "a||b" gives "a", "" and "b". The parts point into `text` and must not outlive it.
std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (true) {
        const auto at = text.find(separator, start);
        parts.push_back(text.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
        if (at == std::string_view::npos) break;
        start = at + 1;
    }
    return parts;
}

// The text's leading decimal number, 0 when there is none (C locale).
double numberOf(std::string_view text) {
    // `strtod` needs a terminating null, which a view into a longer text does not have.
    const std::string copy(text);
    return std::strtod(copy.c_str(), nullptr);
}

}  // namespace

XmppGeoInfo XmppGeoInfo::initWithRawGeoInfo(std::string_view text) {
    const auto parts = split(text, '|');
    XmppGeoInfo info;
    // Needs no size check, because a split gives at least one part.
    info.continentCode = std::string(parts[0]);
    // "NA|" sets an empty country code, while "NA" leaves it none; `contains` treats the two
    // differently.
    if (parts.size() >= 2) info.countryCode = std::string(parts[1]);
    if (parts.size() >= 3) info.stateCode = std::string(parts[2]);
    if (parts.size() >= 4) info.postalCode = std::string(parts[3]);
    if (parts.size() >= 5) {
        const auto pieces = split(parts[4], 'x');
        // "40.5x-73.9" gives both numbers; "40.5" or "1x2x3" leaves the location none.
        if (pieces.size() == 2) info.location = Location{numberOf(pieces[0]), numberOf(pieces[1])};
    }
    return info;
}

bool XmppGeoInfo::contains(const XmppGeoInfo& other) const {
    // A field missing on either side matches anything, so "NA|US" contains "NA|US|CA" but not
    // "NA|MX".
    for (auto field : {&XmppGeoInfo::countryCode, &XmppGeoInfo::stateCode, &XmppGeoInfo::postalCode}) {
        const auto& mine = this->*field;
        const auto& theirs = other.*field;
        if (mine && theirs && *mine != *theirs) return false;
    }
    // The continent has no such leniency and must be present on both sides. The location is not
    // compared.
    return continentCode && other.continentCode && *continentCode == *other.continentCode;
}

std::string XmppGeoInfo::description() const {
    char location[64] = "(null)";
    // `%f` writes six decimals, so 40.5 becomes "40.500000"; the size given keeps the text inside
    // the buffer.
    if (this->location) std::snprintf(location, sizeof location, "%fx%f", this->location->latitude, this->location->longitude);
    auto text = [](const std::optional<std::string>& value) { return value.value_or("(null)"); };
    return text(continentCode) + "|" + text(countryCode) + "|" + text(stateCode) + "|" + text(postalCode) + "|" + location;
}

bool isSystemGuidEndpoint(std::string_view text) {
    if (text.size() != 36) return false;
    static constexpr std::array<std::string_view, 16> kSystem{
        "1280f160-5797-43c2-8e00-e572178f3196", "2a3da60d-3d12-4b74-89b9-083ee1a96f46",
        "14d6aa1f-af73-4b3f-a862-6c4bf58e207a", "0f9ee7de-8df8-4ba8-90f1-47414ca21aea",
        "eafc5a04-066f-487f-8c6d-422aa6cdc727", "9dc00240-9d25-45e4-9d31-92031e1f3ebb",
        "088397bb-926a-4318-abeb-e551b92d3b7e", "c7482a53-2f29-4c69-a829-1e8e847fe74c",
        "2fddc90a-1b0f-4d2d-ab95-773910e54e8f", "e0d57fc7-c8e8-4bd9-ac3d-756b07d48781",
        "a0eeb033-cd74-48e8-85c1-808cfc14d10b", "f294e911-f989-41b1-81e4-9f350fd09a3d",
        "916d78c3-3301-445b-a9bc-f933374b28ac", "73fa610e-5066-4956-9c3f-fc49a2c2c265",
        "bc04d044-9cb8-4e2c-b114-0334e5494a70", "d6cf8612-2f81-408e-9da3-6989370ce72e",
    };
    // Letters are compared exactly, so an id in capitals is not found.
    for (auto guid : kSystem)
        if (guid == text) return true;
    return false;
}

// This id is not in the list above, so `isSystemGuidEndpoint` answers false for it.
bool isAggregatedSystemGuidEndpont(std::string_view text) { return text == "10000000-0000-0000-0000-000000000001"; }

}  // namespace qv
