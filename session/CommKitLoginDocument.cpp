/*
 * Writes the XML of the login and of the short state update by appending piece after piece to one
 * string. Both take the app state and keep-alive from `stateAttribute`, so the two cannot drift
 * apart. Raw values go through the escaping helpers, fragments that are markup already are
 * appended untouched, and optional parts leave no trace when not held. The device attributes are
 * built on their own here, ready to be set as the document's `loginAttributes`.
 */
#include "session/CommKitLoginDocument.h"

#include "foundation/XmlEscaping.h"

namespace qv {

// The state has no leading blank, but the keep-alive brings its own. State 1 with 60 gives
// `state="limited" keep-alive="60"`, state 3 with 300 gives ` keep-alive="300"` alone, and an
// unknown state with interval 0 gives an empty text.
std::string CommKitLoginDocument::stateAttribute(uint64_t appState, uint64_t keepAliveInterval) {
    std::string out;
    switch (appState) {
        case 0: out = "state=\"active\""; break;
        case 1: out = "state=\"limited\""; break;
        case 2: out = "state=\"background\""; break;
        default: break;
    }
    if (keepAliveInterval != 0) {
        out += " keep-alive=\"";
        out += std::to_string(keepAliveInterval);
        out += '"';
    }
    return out;
}

std::string CommKitLoginDocument::updateText(uint64_t appState, uint64_t keepAliveInterval) {
    return "<update " + stateAttribute(appState, keepAliveInterval) + "/>";
}

std::string CommKitLoginDocument::text() const {
    std::string out;
    out.reserve(1024 + loginAttributes.size() + pushElement.size() + moduleTags.size());
    out += "<login ";
    out += stateAttribute(appState, keepAliveInterval);
    if (geo) appendXmlAttribute(out, "geo", *geo);
    out += " app-type=\"\" redirects-count=\"";
    out += std::to_string(redirectsCount);
    out += '"';
    // The key comes from the service's redirect text: escaped like every other value.
    if (redirectKey) appendXmlAttribute(out, "key", *redirectKey);
    // No blank is added here because the attribute text starts with its own; without that, the
    // first name would run into the closing quote before it.
    out += loginAttributes;
    out += '>';

    if (config) {
        out += "<config index=\"";
        out += std::to_string(config->streamIndex);
        out += "\" initial=\"";
        out += config->initial ? "true" : "false";
        out += "\"><username>";
        appendXmlEscaped(out, config->username);
        out += "</username><password>";
        appendXmlEscaped(out, config->password);
        out += "</password><vendor>SipQvrn</vendor>";
        out += config->extraConfig;
        out += "</config>";
    }

    out += "<elemental>";
    for (int index : elementalStreams) {
        out += "<stream index=\"";
        out += std::to_string(index);
        out += "\"/>";
    }
    out += "</elemental>";
    out += "<accepts>gzip,auto-proto-ack,network-handoff,redirect-with-port,srtp</accepts>";
    out += "<client-config";
    appendXmlAttribute(out, "locale", locale);
    out += '>';
    out += moduleTags;
    out += "</client-config>";
    out += pushElement;
    if (pushReconnect) out += "<push-reconnect/>";
    if (relayParams) out += *relayParams;
    out += "</login>";
    return out;
}

std::string CommKitLoginDeviceAttributes::text() const {
    std::string out;
    out.reserve(512 + gdprConsentString.size());
    appendXmlAttribute(out, "device", machineName);
    appendXmlAttribute(out, "os", "iOS " + osVersion);
    appendXmlAttribute(out, "qvrn", appVersion);
    appendXmlAttribute(out, "qvrn-id", "ios-" + fullClientID);
    appendXmlAttribute(out, "vnd-id", identifierForVendor);
    appendXmlAttribute(out, "ad-id", advertisingIdentifier);
    appendXmlAttribute(out, "firebase-app-instance-id", appInstanceId);
    if (!advertisingTrackingEnabled) appendXmlAttribute(out, "ad-id-disabled", "true");
    appendXmlAttribute(out, "tz", timeZoneOffset);
    appendXmlAttribute(out, "locale", localeIdentifier);
    appendXmlAttribute(out, "scale", screenScale);
    appendXmlAttribute(out, "carrier", carrierName);
    appendXmlAttribute(out, "paid-sub-active", paidSubActive ? "true" : "false");
    // A status other than 1 or 2 leaves the attribute out, so "not reported" stays distinct from
    // "false", which is what status 2 writes.
    if (eeaStatus == 1 || eeaStatus == 2) appendXmlAttribute(out, "eea", eeaStatus == 1 ? "true" : "false");
    if (!gdprConsentString.empty()) appendXmlAttribute(out, "gdpr-string", gdprConsentString);
    return out;
}

}  // namespace qv
