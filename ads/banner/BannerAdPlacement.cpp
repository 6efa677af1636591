/*
 * Turns a placement bit set into a name, a bit list and a banner size. The name and the size look
 * at the whole value, so middle combined with another bit gets the ordinary banner size.
 */
#include "ads/banner/BannerAdPlacement.h"

namespace qv {

std::string_view BannerAdPlacement::name() const {
    switch (rawValue) {
        case bottomOnly: return "bottom-only";
        case inText: return "in-text";
        case bottom: return "bottom";
        case inCall: return "in-call";
        case middle: return "middle";
        default: return "unknown";
    }
}

std::string BannerAdPlacement::description() const {
    std::string text = "[";
    if (intersects(bottomOnly)) text += "bottom-only";
    // The blank belongs to the name, so in-text alone gives "[ in-text]".
    if (intersects(inText)) text += " in-text";
    if (intersects(inCall)) text += " in-call";
    if (intersects(middle)) text += " middle";
    return text + "]";
}

CGSize BannerAdPlacement::adSize(bool isPad) const {
    if (rawValue == middle) return {300, 250};
    return isPad ? CGSize{728, 90} : CGSize{320, 50};
}

}  // namespace qv
