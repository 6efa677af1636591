/*
 * Builds the relay authentication text as key=value lines, and sets matching attributes on a
 * stanza. Both text builders read their values through the functions in facts_ and write them with
 * appendLine(), so the order of the calls is the order of the lines. The party text depends on the
 * transcode mode and can be refused, while the Qvrn text has a fixed quality and takes extra
 * entries from the caller.
 */
#include "media/ice/AppAuthenticator.h"

#include <cmath>

#include "foundation/CUtilAppInfo.h"
#include "media/ice/IceRelayGeography.h"
#include "session/CUtilDeviceProfile.h"
#include "session/VormelianState.h"
#include "session/XmppJid.h"
#include "session/ZRStanza.h"

namespace qv {
namespace {

// The time as an unsigned 32-bit whole number of seconds.
std::string secondsText(double time) {
    // Converting an infinity or NaN to an integer is undefined, so these become "0". Going through
    // a signed 64-bit value drops the fraction and lets a negative time wrap: 1.9 gives "1" and
    // -1.0 gives "4294967295".
    if (!std::isfinite(time)) return "0";
    return std::to_string(static_cast<uint32_t>(static_cast<int64_t>(time)));
}

void appendLine(std::string& out, std::string_view key, std::string_view value) {
    out.append(key);
    out += '=';
    out.append(value);
    out += '\n';
}

}  // namespace

AppAuthenticator::Facts AppAuthenticator::factsOf(VormelianState& state, CUtilDeviceProfile& device,
                                                  IceRelayGeography& geography, std::string serviceDomain) {
    // The lambdas hold references, so state, device and geography must outlive the returned facts.
    // The values are matched to the fields by position, and several share a type, so a swapped
    // pair would still compile.
    return Facts{
        [] { return CUtilAppInfo::appVersion(); },
        [&state] { return state.fullClientID(); },
        [&geography] { return geography.geo(); },
        [&device] { return device.machineName(); },
        [&device] { return device.osVersion(); },
        std::move(serviceDomain),
    };
}

void AppAuthenticator::appendDefaultRelayAuthenticationTo(ZRStanza& element, int transcodeMode) {
    // After this check the mode is one of two, so the choice below needs no third case.
    if (transcodeMode != kTranscodeModeCellular && transcodeMode != kTranscodeModeDefault) return;
    element.addAttributeNamed("q", transcodeMode == kTranscodeModeCellular ? "s" : "h");
    element.addAttributeNamed("pe", "true");
}

std::optional<std::string> AppAuthenticator::plainRelayAuthenticationDataFor(const XmppJid& party, double time,
                                                                             uint64_t transcodeMode) {
    std::string_view quality;
    if (transcodeMode == kTranscodeModeCellular) {
        quality = "s";
    } else if (transcodeMode == kTranscodeModeDefault) {
        quality = "h";
    } else {
        // Refused before any fact is read, so an unsupported mode yields no partial text.
        return std::nullopt;
    }
    const std::string clientId = facts_.fullClientID();
    std::string out;
    appendLine(out, "v", facts_.appVersion());
    appendLine(out, "t", secondsText(time));
    appendLine(out, "d", party.description());
    appendLine(out, "e", "0");
    // Keeps what stands before the first "|": "abc|123" becomes "abc@" and the domain. An id
    // without "|" is used whole, since substr() then gets npos as its length.
    appendLine(out, "m", clientId.substr(0, clientId.find('|')) + "@" + facts_.serviceDomain);
    if (auto geo = facts_.geo()) appendLine(out, "g", *geo);
    appendLine(out, "q", quality);
    appendLine(out, "pe", "true");
    appendLine(out, "hw", facts_.machineName());
    appendLine(out, "os", facts_.osVersion());
    return out;
}

std::string AppAuthenticator::plainQvrnRelayAuthenticationDataFor(const Entries& entries, double time) {
    std::string out;
    for (const auto& [key, value] : generateQvrnRelayAuthenticationDeviceData()) appendLine(out, key, value);
    appendLine(out, "t", secondsText(time));
    // Entries follow in the caller's order, and a repeated key gives a repeated line.
    for (const auto& [key, value] : entries) appendLine(out, key, value);
    return out;
}

AppAuthenticator::Entries AppAuthenticator::generateQvrnRelayAuthenticationDeviceData() {
    return {
        {"v", facts_.appVersion()},
        {"g", facts_.geo().value_or("")},
        {"q", "f"},
        {"hw", facts_.machineName()},
        {"os", facts_.osVersion()},
    };
}

}  // namespace qv
