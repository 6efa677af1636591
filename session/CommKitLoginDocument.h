#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qv {

// The login document the app sends at the start of every connection (gzip-compressed, as the
// authorization frame) and again to log in anew on an open connection: the app state and
// keep-alive, the redirect it follows, the device, the account, the streams it wants, what it
// accepts, the configuration modules it holds, the push registration and the relay parameters.
// A plain value filled afresh for every login; `text()` writes it. Values from the app are
// escaped here exactly once; the pieces other objects hand over already written (device
// attributes, module tags, push element, relay element) go in as they are.
struct CommKitLoginDocument {
    // The `config` element; present only while the main stream is active.
    struct Config {
        int streamIndex = 0;
        bool initial = true;  // the account holds no profile yet
        std::string username;
        std::string password;     // fixed placeholder agreed with the service; no credential
        std::string extraConfig;  // the account's own fragment
    };

    uint64_t appState = 0;  // 0 active, 1 limited, 2 background
    uint64_t keepAliveInterval = 0;
    std::optional<std::string> geo;
    uint64_t redirectsCount = 0;
    std::optional<std::string> redirectKey;
    std::string loginAttributes;  // the device attributes, each with its leading blank
    std::optional<Config> config;
    std::vector<int> elementalStreams;
    std::string locale;
    std::string moduleTags;
    std::string pushElement;
    bool pushReconnect = false;
    std::optional<std::string> relayParams;  // the written "initial-relay-params" element

    std::string text() const;

    // `state="..."` for app state 0, 1 or 2 (nothing otherwise), then ` keep-alive="N"` when
    // the interval is not 0. Used in the login tag and in the state update.
    static std::string stateAttribute(uint64_t appState, uint64_t keepAliveInterval);
    // The state update sent when the app state or keep-alive changes: "<update .../>".
    static std::string updateText(uint64_t appState, uint64_t keepAliveInterval);
};

// The device and account attributes of the login tag that the session hub supplies (its
// `loginAttributes` text), from raw values: every value is escaped here exactly once, the
// consent string and the analytics instance id included, since both come from outside.
struct CommKitLoginDeviceAttributes {
    std::string machineName;
    std::string osVersion;
    std::string appVersion;
    std::string fullClientID;
    std::string identifierForVendor;
    std::string advertisingIdentifier = "00000000-0000-0000-0000-000000000000";
    std::string appInstanceId;
    bool advertisingTrackingEnabled = false;
    std::string timeZoneOffset;  // "+0100"
    std::string localeIdentifier;
    std::string screenScale;  // "2.0"
    std::string carrierName = "Not found";
    bool paidSubActive = false;
    int eeaStatus = 0;  // 1 in the EEA, 2 outside it, anything else not reported
    std::string gdprConsentString;

    // The attributes, each with its leading blank, in the order the service expects.
    std::string text() const;
};

}  // namespace qv
