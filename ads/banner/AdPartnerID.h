#pragma once

#include <array>
#include <functional>
#include <memory>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace qv {

class VormelianState;

// The ad partners: the service's own server-to-server banners, the app's house ads and the ad
// networks, in the order their wire strings are matched.
enum class AdPartnerID {
    s2s = 0,
    house = 1,
    inneractive = 2,
    facebook = 3,
    admob = 4,
    amazon = 5,
    smaato = 6,
    pubmatic = 7,
    criteo = 8,
    mobilefuse = 9,
    tappx = 10,
    inmobi = 11,
};

inline constexpr std::array<AdPartnerID, 12> kAllAdPartners{
    AdPartnerID::s2s,      AdPartnerID::house,   AdPartnerID::inneractive, AdPartnerID::facebook,
    AdPartnerID::admob,    AdPartnerID::amazon,  AdPartnerID::smaato,      AdPartnerID::pubmatic,
    AdPartnerID::criteo,   AdPartnerID::mobilefuse, AdPartnerID::tappx,    AdPartnerID::inmobi};

// The wire string ("s2s", "house", "inneractive"...).
std::string_view rawValue(AdPartnerID partner);
// The display name ("S2S", "House", "Fyber"...).
std::string_view description(AdPartnerID partner);
// The first partner, in declaration order, whose wire string occurs in `text`; none otherwise.
std::optional<AdPartnerID> adPartnerFromString(std::string_view text);

// The process-wide partner tables: which networks' SDKs are ready (house and s2s from the
// start; nothing is ever set back), and which partners testers switched off, read once per
// launch from the preferences. Main queue only.
class AdPartnerTables {
public:
    AdPartnerTables();
    // A copy is a table of its own: marking one never marks the other.
    AdPartnerTables(const AdPartnerTables& other);
    AdPartnerTables& operator=(const AdPartnerTables& other);

    bool isInitialized(AdPartnerID partner) const;
    void setInitialized(AdPartnerID partner) { (*initialized_)[partner] = true; }
    // A function that marks `partner` ready when called, for a network's set-up completion that
    // may arrive after whoever started it is gone; it does nothing once the tables are gone.
    std::function<void()> initializer(AdPartnerID partner);

    // Built on first use from `state`'s disabled list; strings naming no partner are dropped.
    bool isDisabled(AdPartnerID partner, const VormelianState& state);

private:
    std::shared_ptr<std::map<AdPartnerID, bool>> initialized_;
    std::optional<std::set<AdPartnerID>> disabled_;
};

}  // namespace qv
