#pragma once

#include <string>
#include <string_view>

namespace qv {

// The XML namespaces of the service's features: the service's web address followed by a fixed
// path per feature. The address is a deployment value; the paths are the service's. A plain
// value; any thread.
struct ServiceNamespaces {
    static constexpr std::string_view kMessaging = "/sip-msg";
    static constexpr std::string_view kBlockList = "/black";
    static constexpr std::string_view kAccount = "/rvsc-p";
    static constexpr std::string_view kSupplemental = "/supplemental";
    static constexpr std::string_view kReferrals = "/ref";
    static constexpr std::string_view kSettings = "/sips-p";
    static constexpr std::string_view kVoicemail = "/vm";
    static constexpr std::string_view kNumberChecks = "/app/dids";
    static constexpr std::string_view kPurchases = "/kmvp-p";
    static constexpr std::string_view kCallForwarding = "/call-forward";

    std::string webAddress = "https://www.vormelian.com";
    // The namespace of the legacy call session requests: a configuration value of its own.
    std::string legacySession = "https://www.vormelian.com/session";

    std::string at(std::string_view path) const { return webAddress + std::string(path); }
    std::string messaging() const { return at(kMessaging); }
    std::string blockList() const { return at(kBlockList); }
    std::string account() const { return at(kAccount); }
    std::string supplemental() const { return at(kSupplemental); }
    std::string referrals() const { return at(kReferrals); }
    std::string settings() const { return at(kSettings); }
    std::string voicemail() const { return at(kVoicemail); }
    std::string numberChecks() const { return at(kNumberChecks); }
    std::string purchases() const { return at(kPurchases); }
    std::string callForwarding() const { return at(kCallForwarding); }
};

}  // namespace qv
