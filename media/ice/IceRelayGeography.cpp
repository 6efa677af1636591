/*
 * Keeps one relay geography string in memory and mirrors it, with its time of receipt, in two
 * entries of the standard defaults. Reads and updates both pass through the one-time load, so a
 * new string is compared with what an earlier run stored. An accepted string is written to memory
 * and store together. If it has coordinates but no postal code, a reverse look-up starts, and its
 * answer comes back through the same update path with further look-ups turned off, which ends the
 * cycle.
 */
#include "media/ice/IceRelayGeography.h"

#include <algorithm>
#include <charconv>
#include <unordered_map>
#include <vector>

#include "foundation/AppGroupContainer.h"
#include "foundation/ReferenceDate.h"
#include "foundation/TextConversions.h"
#include "platform/Runtime.h"
#include "session/ServerSettings.h"

namespace qv {
namespace {

// Built on first use and kept for the whole run. The views point at string literals, so they never
// dangle. Several names share a code: the armed forces in Africa, Canada, Europe and the Middle
// East all give AE.
const std::unordered_map<std::string_view, std::string_view>& stateTable() {
    static const std::unordered_map<std::string_view, std::string_view> table = {
        {"ALABAMA", "AL"}, {"ALASKA", "AK"}, {"AMERICAN SAMOA", "AS"}, {"ARIZONA", "AZ"}, {"ARKANSAS", "AR"},
        {"CALIFORNIA", "CA"}, {"COLORADO", "CO"}, {"CONNECTICUT", "CT"}, {"DELAWARE", "DE"},
        {"DISTRICT OF COLUMBIA", "DC"}, {"FEDERATED STATES OF MICRONESIA", "FM"}, {"FLORIDA", "FL"},
        {"GEORGIA", "GA"}, {"GUAM", "GU"}, {"HAWAII", "HI"}, {"IDAHO", "ID"}, {"ILLINOIS", "IL"},
        {"INDIANA", "IN"}, {"IOWA", "IA"}, {"KANSAS", "KS"}, {"KENTUCKY", "KY"}, {"LOUISIANA", "LA"},
        {"MAINE", "ME"}, {"MARSHALL ISLANDS", "MH"}, {"MARYLAND", "MD"}, {"MASSACHUSETTS", "MA"},
        {"MICHIGAN", "MI"}, {"MINNESOTA", "MN"}, {"MISSISSIPPI", "MS"}, {"MISSOURI", "MO"}, {"MONTANA", "MT"},
        {"NEBRASKA", "NE"}, {"NEVADA", "NV"}, {"NEW HAMPSHIRE", "NH"}, {"NEW JERSEY", "NJ"},
        {"NEW MEXICO", "NM"}, {"NEW YORK", "NY"}, {"NORTH CAROLINA", "NC"}, {"NORTH DAKOTA", "ND"},
        {"NORTHERN MARIANA ISLANDS", "MP"}, {"OHIO", "OH"}, {"OKLAHOMA", "OK"}, {"OREGON", "OR"},
        {"PALAU", "PW"}, {"PENNSYLVANIA", "PA"}, {"PUERTO RICO", "PR"}, {"RHODE ISLAND", "RI"},
        {"SOUTH CAROLINA", "SC"}, {"SOUTH DAKOTA", "SD"}, {"TENNESSEE", "TN"}, {"TEXAS", "TX"}, {"UTAH", "UT"},
        {"VERMONT", "VT"}, {"VIRGIN ISLANDS", "VI"}, {"VIRGINIA", "VA"}, {"WASHINGTON", "WA"},
        {"WEST VIRGINIA", "WV"}, {"WISCONSIN", "WI"}, {"WYOMING", "WY"}, {"ARMED FORCES AFRICA", "AE"},
        {"ARMED FORCES AMERICAS", "AA"}, {"ARMED FORCES CANADA", "AE"}, {"ARMED FORCES EUROPE", "AE"},
        {"ARMED FORCES MIDDLE EAST", "AE"}, {"ARMED FORCES PACIFIC", "AP"}, {"ALBERTA", "AB"},
        {"BRITISH COLUMBIA", "BC"}, {"MANITOBA", "MB"}, {"NEW BRUNSWICK", "NB"},
        {"NEWFOUNDLAND AND LABRADOR", "NL"}, {"NORTHWEST TERRITORIES", "NT"}, {"NOVA SCOTIA", "NS"},
        {"NUNAVUT", "NU"}, {"ONTARIO", "ON"}, {"PRINCE EDWARD ISLAND", "PE"}, {"QUEBEC", "QC"},
        {"SASKATCHEWAN", "SK"}, {"YUKON", "YT"},
    };
    return table;
}

// Empty fields are kept so that each field stays at its index: "US|||40.75x-73.99" gives "US", "",
// "" and "40.75x-73.99".
std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (std::size_t at; (at = text.find(separator, start)) != std::string::npos; start = at + 1) {
        parts.push_back(text.substr(start, at - start));
    }
    // Added even when empty, so there is one part more than there are separators.
    parts.push_back(text.substr(start));
    return parts;
}

// Six decimals, whatever the process's locale.
std::string fixed6(double value) {
    // The largest double has 309 digits before the point; with sign, point and six decimals that
    // is 317 characters, so the conversion cannot run out of room. No terminating null is written,
    // hence the end pointer below.
    char text[400];
    auto result = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 6);
    return std::string(text, result.ptr);
}

std::string geoString(const std::string& country, const std::string& state, const std::string& postal,
                      double latitude, double longitude) {
    return country + "|" + state + "|" + postal + "|" + fixed6(latitude) + "x" + fixed6(longitude);
}

}  // namespace

// Defaults and clock are held by reference and must outlive this object. The store is not read
// yet; the first call that needs the string does that.
IceRelayGeography::IceRelayGeography(platform::UserDefaults& standardDefaults, const platform::Clock& clock,
                                     std::shared_ptr<platform::Geocoder> geocoder)
    : defaults_(standardDefaults), clock_(clock), geocoder_(std::move(geocoder)) {}

IceRelayGeography& IceRelayGeography::shared() {
    static IceRelayGeography geography(AppGroupContainer::shared().standardUserDefaults(),
                                       platform::Runtime::shared().clock, std::make_shared<platform::NoGeocoder>());
    return geography;
}

// Empty text ranks below no text at all, so it counts as coarser than anything else. "US" gives 0
// and "US|CA" gives 1.
int IceRelayGeography::geoPrecission(const std::optional<std::string>& geo) {
    if (!geo) return 0;
    if (geo->empty()) return -1;
    return static_cast<int>(std::count(geo->begin(), geo->end(), '|'));
}

// The look-up comes before the upper-casing, so "New York" misses the table and becomes "NEW
// YORK".
std::string IceRelayGeography::shortenStateFor(std::string_view name) {
    const auto& table = stateTable();
    if (auto found = table.find(name); found != table.end()) return std::string(found->second);
    return uppercasedString(name);
}

void IceRelayGeography::loadOnce() {
    if (loaded_) return;
    // Set before the checks, so a missing or rejected entry also counts as read.
    loaded_ = true;
    auto time = defaults_.objectForKey(kGeoTimeKey);
    if (!time || !(time->asReal() || time->asInteger())) return;
    // A time that is no number or lies ahead (a clock set back, a damaged entry) would keep the
    // geography, and keep finer ones from replacing it, for good: such an entry reads as none.
    const double stored = time->realOr(0);
    const double age = absoluteTimeNow(clock_) - stored;
    // Written as a negation so that NaN, which fails both comparisons, is rejected too. An age of
    // exactly 1,382,400 seconds still passes.
    if (!(age >= 0 && age <= kMaxStoredAge)) return;
    geo_ = defaults_.stringForKey(kGeoKey);
    stored_ = stored;
}

std::optional<std::string> IceRelayGeography::geo() {
    loadOnce();
    return geo_;
}

void IceRelayGeography::setupGeo(const std::optional<std::string>& geo, bool tryReverse) {
    if (!geo) return;
    const int precision = geoPrecission(geo);
    // Must come before the age test below, because this call may load the time of receipt that the
    // test uses.
    const int current = geoPrecission(this->geo());
    const double now = absoluteTimeNow(clock_);
    // Only a coarser string has to wait; an equal or finer one replaces the held one at any age.
    // With "US|NY|10001|" held (3), "US|NY" (1) is dropped until 345,600 seconds have passed.
    if (precision < current && now - stored_ < kReplaceCoarserAfter) return;
    geo_ = geo;
    stored_ = now;
    defaults_.setObject(platform::Value(*geo), kGeoKey);
    defaults_.setDouble(now, kGeoTimeKey);
    defaults_.synchronize();
    if (!tryReverse || precision <= 2) return;
    auto parts = split(*geo, '|');
    // The third field is the postal code; once it is filled there is nothing to look up.
    if (parts.size() <= 3 || !parts[2].empty()) return;
    const auto x = parts[3].find('x');
    if (x == std::string::npos) return;
    using server_settings_values::doubleValue;
    setupGeoForLat(doubleValue(std::string_view(parts[3]).substr(0, x)), doubleValue(std::string_view(parts[3]).substr(x + 1)));
}

void IceRelayGeography::setupGeoForLat(double latitude, double longtitude) {
    if (!geocoder_) return;
    geocoder_->reverseGeocodeLocation(
        latitude, longtitude,
        [this, alive = std::weak_ptr<bool>(alive_), latitude,
         longtitude](std::optional<std::vector<platform::Geocoder::Placemark>> places) {
            // The answer may come after this object is gone, so the token is checked before any
            // member is touched. Missing places mean a failed look-up and leave the held string as
            // it is.
            if (!alive.lock() || !places) return;
            for (const auto& place : *places) {
                if (!place.isoCountryCode) continue;
                // Strings of equal precision replace each other at once, so among such places the
                // last one listed is kept. Passing false matters for a place without a postal
                // code, whose string would otherwise start another look-up.
                setupGeo(geoString(*place.isoCountryCode, shortenStateFor(place.administrativeArea.value_or("")),
                                   place.postalCode.value_or(""), latitude, longtitude),
                         false);
            }
        });
}

}  // namespace qv
