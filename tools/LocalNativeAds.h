#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "session/ZRStanza.h"
#include "tools/LocalService.h"

namespace qv {

// Plays the service's native ad side. After every login it pushes the native configuration
// (module "native_main_ads": the document the main screen's slot is built from) and, on
// command, a new one, as the service does when its native line-up changes. It keeps every
// native report ("ad" stanzas of type "report") the app writes on the ad stream. Service loop only.
class LocalNativeAds : public LocalService::Feature {
public:
    static constexpr int8_t kAdStream = -3;
    static constexpr const char* kModule = "native_main_ads";
    static constexpr const char* kDocumentSetting = "base-native_main_ads-json";

    struct Script {
        // The native document; empty: the module carries no document.
        std::string document;
        bool pushAtLogin = true;
    };

    // One native report: its attributes ("id", "vendor", "tag") and its action's name.
    struct Report {
        ZRStanza::Attributes attributes;
        std::string action;
        std::string attribute(std::string_view key) const;
    };

    LocalNativeAds() = default;
    explicit LocalNativeAds(Script script) : script(std::move(script)) {}

    void loggedIn(LocalService::Connection& connection) override;
    void received(LocalService::Connection& connection, int8_t stream, const ZRStanza& stanza) override;

    // Pushes the module as the script says now.
    void push(LocalService::Connection& connection);

    // How many native reports had the action `action`, of `vendor` when given.
    std::size_t reportsOf(std::string_view action, std::string_view vendor = {}) const;

    Script script;
    int pushes = 0;
    std::vector<Report> reports;
};

}  // namespace qv
