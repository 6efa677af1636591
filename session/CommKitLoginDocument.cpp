#include "session/CommKitLoginDocument.h"

#include "foundation/XmlEscaping.h"

namespace qv {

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
    if (geo) {
        out += " geo=\"";
        appendXmlEscaped(out, *geo);
        out += '"';
    }
    out += " app-type=\"\" redirects-count=\"";
    out += std::to_string(redirectsCount);
    out += '"';
    if (redirectKey) {
        // The key comes from the service's redirect text: escaped like every other value.
        out += " key=\"";
        appendXmlEscaped(out, *redirectKey);
        out += '"';
    }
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
    out += "<client-config locale=\"";
    appendXmlEscaped(out, locale);
    out += "\">";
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
    auto attribute = [&out](std::string_view name, std::string_view prefix, std::string_view value) {
        out += ' ';
        out += name;
        out += "=\"";
        out += prefix;
        appendXmlEscaped(out, value);
        out += '"';
    };
    attribute("device", "", machineName);
    attribute("os", "iOS ", osVersion);
    attribute("qvrn", "", appVersion);
    attribute("qvrn-id", "ios-", fullClientID);
    attribute("vnd-id", "", identifierForVendor);
    attribute("ad-id", "", advertisingIdentifier);
    attribute("firebase-app-instance-id", "", appInstanceId);
    if (!advertisingTrackingEnabled) attribute("ad-id-disabled", "", "true");
    attribute("tz", "", timeZoneOffset);
    attribute("locale", "", localeIdentifier);
    attribute("scale", "", screenScale);
    attribute("carrier", "", carrierName);
    attribute("paid-sub-active", "", paidSubActive ? "true" : "false");
    if (eeaStatus == 1 || eeaStatus == 2) attribute("eea", "", eeaStatus == 1 ? "true" : "false");
    if (!gdprConsentString.empty()) attribute("gdpr-string", "", gdprConsentString);
    return out;
}

}  // namespace qv
