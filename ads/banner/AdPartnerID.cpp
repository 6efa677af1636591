/*
 * Translates ad partners to and from text and records which are ready or switched off. Names come
 * from one table indexed by the enum value, and text is matched by trying the partners in
 * kAllAdPartners order. The readiness map sits behind a shared pointer so that initializer's
 * closures can refer to it weakly, while the disabled set is built at the first query and then
 * kept.
 */
#include "ads/banner/AdPartnerID.h"

#include "session/VormelianState.h"

namespace qv {

namespace {

struct PartnerNames {
    std::string_view wire;
    std::string_view display;
};

// Rows must follow the enum's values, since these are the indexes: inneractive is 2 and so reads
// the third row, "inneractive" and "Fyber". A row out of place would still compile and give wrong
// names.
constexpr std::array<PartnerNames, 12> kNames{{{"s2s", "S2S"},
                                               {"house", "House"},
                                               {"inneractive", "Fyber"},
                                               {"facebook", "Facebook"},
                                               {"admob", "AdMob"},
                                               {"amazon", "Amazon"},
                                               {"smaato", "Smaato"},
                                               {"pubmatic", "Pubmatic"},
                                               {"criteo", "Criteo"},
                                               {"mobilefuse", "MobileFuse"},
                                               {"tappx", "TappX"},
                                               {"inmobi", "InMobi"}}};

}  // namespace

std::string_view rawValue(AdPartnerID partner) { return kNames[static_cast<std::size_t>(partner)].wire; }
std::string_view description(AdPartnerID partner) { return kNames[static_cast<std::size_t>(partner)].display; }

std::optional<AdPartnerID> adPartnerFromString(std::string_view text) {
    for (AdPartnerID partner : kAllAdPartners) {
        // A case-sensitive substring match, so "internal_vormelian_s2s" gives s2s. Text naming two
        // partners gives the earlier one: "admob_facebook" yields facebook (3), not admob (4).
        if (text.find(rawValue(partner)) != std::string_view::npos) return partner;
    }
    return std::nullopt;
}

AdPartnerTables::AdPartnerTables()
    : initialized_(std::make_shared<std::map<AdPartnerID, bool>>(
          std::map<AdPartnerID, bool>{{AdPartnerID::house, true}, {AdPartnerID::s2s, true}})) {}

AdPartnerTables::AdPartnerTables(const AdPartnerTables& other)
    : initialized_(std::make_shared<std::map<AdPartnerID, bool>>(*other.initialized_)), disabled_(other.disabled_) {}

AdPartnerTables& AdPartnerTables::operator=(const AdPartnerTables& other) {
    // The map's contents are replaced, not the pointer, so closures handed out earlier by
    // initializer still mark this table.
    if (this != &other) {
        *initialized_ = *other.initialized_;
        disabled_ = other.disabled_;
    }
    return *this;
}

bool AdPartnerTables::isInitialized(AdPartnerID partner) const {
    const auto found = initialized_->find(partner);
    return found != initialized_->end() && found->second;
}

std::function<void()> AdPartnerTables::initializer(AdPartnerID partner) {
    std::weak_ptr<std::map<AdPartnerID, bool>> table = initialized_;
    return [table, partner] {
        if (auto live = table.lock()) (*live)[partner] = true;
    };
}

bool AdPartnerTables::isDisabled(AdPartnerID partner, const VormelianState& state) {
    if (!disabled_) {
        // Filled in before the list is read, so a missing list leaves an empty set and later calls
        // ignore `state`.
        disabled_.emplace();
        if (auto strings = state.disabledAdPartners()) {
            for (const auto& text : *strings) {
                if (auto found = adPartnerFromString(text)) disabled_->insert(*found);
            }
        }
    }
    return disabled_->contains(partner);
}

}  // namespace qv
