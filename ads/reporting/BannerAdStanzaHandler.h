#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "ads/reporting/AdReportStanzaHandler.h"
#include "session/ZRUUID.h"

namespace qv {

// Writes the "report2" stanzas of banners and interstitials on the ad stream (HTTP while it is
// down). Main queue only.
class BannerAdStanzaHandler : public AdReportStanzaHandler {
public:
    // `isPad`: the device attribute is "ipad", else "iphone".
    BannerAdStanzaHandler(std::shared_ptr<CommKitElementalStream> stream, std::shared_ptr<HttpAdReporter> http,
                          bool isPad)
        : AdReportStanzaHandler(std::move(stream), std::move(http)), device_(isPad ? "ipad" : "iphone") {}

    void sendBannerReport(std::string_view action, const ZRUUID& requestID, std::string_view vendor, int64_t placement,
                          double cycleTime, float normalizedECPM, double expiration) const;
    // Nothing without a vendor or a placement.
    void sendInterstitialReport(std::string_view action, const std::optional<std::string>& vendor,
                                const std::optional<std::string>& placement, double eCPM) const;

    // The stanzas as they are written.
    std::shared_ptr<ZRStanza> bannerReport(std::string_view action, const ZRUUID& requestID, std::string_view vendor,
                                           int64_t placement, double cycleTime, float normalizedECPM,
                                           double expiration) const;

private:
    std::string device_;
};

// Number texts of the ad reports: the shortest decimal text that reads back to the same value,
// with a fractional part ("12.0"), in exponent form where that is shorter.
std::string adReportNumberText(double value);
std::string adReportNumberText(float value);
// The expiration as whole seconds, truncated; 0 for a value that is no finite 64-bit integer.
std::string adReportIntegerText(double value);

}  // namespace qv
