#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "session/QVRNAuthenticationProtocol.h"

namespace qv {

class CUtilDeviceProfile;
class IceRelayGeography;
class VormelianState;

// The relay authenticator of the app: the "q" and "pe" attributes of the login's relay
// parameters, and the authentication text of a relay query (the app version, time, remote
// party, client, relay geography, transcode mode and device). Main queue.
class AppAuthenticator : public QVRNAuthenticationProtocol {
public:
    static constexpr int kTranscodeModeCellular = 10;
    static constexpr int kTranscodeModeDefault = 50;

    // Where the text's facts come from, read afresh for every text.
    struct Facts {
        std::function<std::string()> appVersion;
        // The client id: the device profile id, "|" and the install id.
        std::function<std::string()> fullClientID;
        std::function<std::optional<std::string>()> geo;
        std::function<std::string()> machineName;
        std::function<std::string()> osVersion;
        // The service's domain, after "@" in the "m=" line.
        std::string serviceDomain;
    };
    // The app's own facts: its version, the preferences' client id, the relay geography and
    // the device profile.
    static Facts factsOf(VormelianState& state, CUtilDeviceProfile& device, IceRelayGeography& geography,
                         std::string serviceDomain);

    explicit AppAuthenticator(Facts facts) : facts_(std::move(facts)) {}

    // Mode 10: "q" = "s"; mode 50: "q" = "h"; both with "pe" = "true". Other modes change nothing.
    void appendDefaultRelayAuthenticationTo(ZRStanza& element, int transcodeMode) override;
    // "v", "t", "d", "e", "m", "g" (when there is a geography), "q", "pe", "hw" and "os"
    // lines, each ending in a line feed; none for a mode other than 10 or 50.
    std::optional<std::string> plainRelayAuthenticationDataFor(const XmppJid& party, double time,
                                                               uint64_t transcodeMode) override;

    using Entries = std::vector<std::pair<std::string, std::string>>;
    // The device's lines, then "t=", then one line per entry.
    std::string plainQvrnRelayAuthenticationDataFor(const Entries& entries, double time);
    // "v", "g" (empty without a geography), "q" = "f", "hw" and "os".
    Entries generateQvrnRelayAuthenticationDeviceData();

private:
    Facts facts_;
};

}  // namespace qv
