#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/Clock.h"
#include "platform/Geocoder.h"
#include "platform/UserDefaults.h"

namespace qv {

// The relay geography: "country|state|postal code|latitude x longitude" as the service last
// handed it out, which every relay query and the login carry so that the service picks a relay
// near the user. Kept in the app's standard defaults with its time of receipt; not used after 16
// days; a finer string (more "|") is replaced by a coarser one only once it is 4 days old. When
// the service sends coordinates without a postal code, the places there are looked up and the
// richer string kept. Reached through `IceVormelianConfig::geo()` / `setGeo()`. Main queue only.
class IceRelayGeography {
public:
    static constexpr const char* kGeoKey = "g.pzh.rly";
    static constexpr const char* kGeoTimeKey = "g.pzh.rly.t";
    static constexpr double kMaxStoredAge = 1'382'400;       // 16 days
    static constexpr double kReplaceCoarserAfter = 345'600;  // 4 days

    IceRelayGeography(platform::UserDefaults& standardDefaults, const platform::Clock& clock,
                      std::shared_ptr<platform::Geocoder> geocoder);

    // The process's geography: the standard defaults of the app-group container, real time and
    // this machine's geocoder (none).
    static IceRelayGeography& shared();

    // The held string; the first call reads the store (none when missing or older than 16 days).
    std::optional<std::string> geo();
    // A string from the service: `setupGeo` with reverse geocoding allowed.
    void setGeo(const std::optional<std::string>& geo) { setupGeo(geo, true); }
    void setupGeo(const std::optional<std::string>& geo, bool tryReverse);
    // Looks up the places at a position and keeps the string made from each.
    void setupGeoForLat(double latitude, double longtitude);

    // The number of "|" in the text; -1 for the empty text, 0 for none.
    static int geoPrecission(const std::optional<std::string>& geo);
    // The two-letter code of a US state, territory, armed-forces region or Canadian province
    // named exactly as given in upper case; any other name in upper case.
    static std::string shortenStateFor(std::string_view name);

private:
    void loadOnce();

    platform::UserDefaults& defaults_;
    const platform::Clock& clock_;
    std::shared_ptr<platform::Geocoder> geocoder_;
    bool loaded_ = false;
    std::optional<std::string> geo_;
    double stored_ = 0;  // absolute seconds
    // Lets a geocoder's late answer find this object gone.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace qv
