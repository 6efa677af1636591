/*
 * Turns the facts of a banner or interstitial action into the attributes of one flat stanza and
 * passes it to the inherited sendReport, which sees to the transport. Numbers become text here
 * first: prices and cycle times keep their fraction, while the expiration is cut to whole seconds.
 * Building a banner stanza is separate from sending it, so the same stanza can be had without any
 * traffic.
 */
#include "ads/reporting/BannerAdStanzaHandler.h"

#include <charconv>
#include <cmath>

#include "ads/banner/BannerAdPlacement.h"

namespace qv {

namespace {

// A float is formatted as a float, not widened first: 0.1f gives "0.1", where the same value as a
// double would give "0.10000000149011612".
template <class Number>
std::string shortestText(Number value) {
    // The shortest form of a double needs at most 24 characters, so the conversion cannot run out
    // of room and its error code is not checked.
    char digits[64];
    const auto result = std::to_chars(digits, digits + sizeof digits, value);
    std::string text(digits, result.ptr);
    // 12 becomes "12.0", while 100000 is already "1e+05" and stays. Infinity and NaN contain
    // neither character, so the finite test is what keeps them from becoming "inf.0" or "nan.0".
    if (std::isfinite(value) && text.find_first_of(".e") == std::string::npos) text += ".0";
    return text;
}

}  // namespace

std::string adReportNumberText(double value) { return shortestText(value); }
std::string adReportNumberText(float value) { return shortestText(value); }

// The range is tested before the cast because casting a NaN or an out-of-range double to an
// integer is undefined. 1800.9 gives "1800" and -0.5 gives "0".
std::string adReportIntegerText(double value) {
    // 2^63 is the first value out of range; anything below it truncates into an int64.
    if (!std::isfinite(value) || value >= 9223372036854775808.0 || value < -9223372036854775808.0) return "0";
    return std::to_string(static_cast<int64_t>(value));
}

std::shared_ptr<ZRStanza> BannerAdStanzaHandler::bannerReport(std::string_view action, const ZRUUID& requestID,
                                                              std::string_view vendor, int64_t placement,
                                                              double cycleTime, float normalizedECPM,
                                                              double expiration) const {
    auto stanza = ZRStanza::initWithName("ad");
    stanza->addAttributeNamed("type", "report2");
    stanza->addAttributeNamed("action_type", std::string(action));
    stanza->addAttributeNamed("vendor", std::string(vendor));
    // An id that does not serialize leaves an empty attribute, not a missing one.
    stanza->addAttributeNamed("request_uuid", requestID.serialize().value_or(""));
    stanza->addAttributeNamed("placement", std::string(BannerAdPlacement(placement).name()));
    stanza->addAttributeNamed("cycle_time", adReportNumberText(cycleTime));
    stanza->addAttributeNamed("normalized_ecpm", adReportNumberText(normalizedECPM));
    stanza->addAttributeNamed("expiration_time", adReportIntegerText(expiration));
    stanza->addAttributeNamed("device", device_);
    return stanza;
}

void BannerAdStanzaHandler::sendBannerReport(std::string_view action, const ZRUUID& requestID, std::string_view vendor,
                                             int64_t placement, double cycleTime, float normalizedECPM,
                                             double expiration) const {
    // The temporary pointer owns the stanza until the whole call has returned, so the reference
    // stays valid throughout it.
    sendReport(*bannerReport(action, requestID, vendor, placement, cycleTime, normalizedECPM, expiration));
}

void BannerAdStanzaHandler::sendInterstitialReport(std::string_view action, const std::optional<std::string>& vendor,
                                                   const std::optional<std::string>& placement, double eCPM) const {
    if (!vendor || !placement) return;
    auto stanza = ZRStanza::initWithName("ad");
    stanza->addAttributeNamed("type", "report2");
    stanza->addAttributeNamed("action_type", std::string(action));
    stanza->addAttributeNamed("vendor", *vendor);
    stanza->addAttributeNamed("placement", *placement);
    stanza->addAttributeNamed("ecpm", adReportNumberText(eCPM));
    stanza->addAttributeNamed("device", device_);
    sendReport(*stanza);
}

}  // namespace qv
