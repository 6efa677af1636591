#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace qv {

// The account's location codes as the profile's "geo-string" gives them: up to five fields
// joined by "|" (continent, country, state, postal code, "latitude x longitude"). A plain value.
struct XmppGeoInfo {
    struct Location {
        double latitude = 0;
        double longitude = 0;
        bool operator==(const Location&) const = default;
    };

    std::optional<std::string> continentCode;
    std::optional<std::string> countryCode;
    std::optional<std::string> stateCode;
    std::optional<std::string> postalCode;
    std::optional<Location> location;

    // A field that is not there is none; an empty one is the empty text. The location needs
    // exactly two pieces around "x" (a piece that is no number reads as 0); fields after the
    // fifth are ignored.
    static XmppGeoInfo initWithRawGeoInfo(std::string_view text);

    // Whether this account's codes fall in the other's: no country, state or postal code that
    // both have differs, and the continents are equal (a missing one on this side never is).
    bool contains(const XmppGeoInfo& other) const;
    // "continent|country|state|postal|latxlong" for logs, six decimals.
    std::string description() const;

    bool operator==(const XmppGeoInfo&) const = default;
};

// The sixteen fixed ids of the service's system senders (exact, case-sensitive).
bool isSystemGuidEndpoint(std::string_view text);
// The one conversation that gathers the system senders' messages.
bool isAggregatedSystemGuidEndpont(std::string_view text);

}  // namespace qv
