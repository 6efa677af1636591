/*
 * Translates between candidate elements in call requests and the ICE candidate objects the agent
 * works with. Reading settles the address first and gives up without one, then fills the remaining
 * fields from the attributes. Writing goes the other way, adding text to a request the caller is
 * building. The functions keep no state between calls.
 */
#include "calls/RTPCallCandidates.h"

#include <cstdio>

#include "foundation/XmlEscaping.h"
#include "session/ServerSettings.h"
#include "session/ZRStanza.h"

namespace qv {

using server_settings_values::doubleValue;
using server_settings_values::integerValue;

// Returns a copy, so the result may outlive the element. Callers cannot tell a missing attribute
// from an empty one.
std::string stanzaAttribute(const ZRStanza& element, std::string_view name) {
    const std::string* value = element.attributes().find(name);
    return value ? *value : std::string();
}

uint64_t iceCandidateType(std::string_view text) {
    if (text == "local") return IceCandidate::kTypeHost;
    if (text == "stun") return IceCandidate::kTypeStun;
    if (text == "relay") return IceCandidate::kTypeRelay;
    // Unknown text does not reject the candidate; it gets a value apart from the three known
    // types.
    return 4;
}

std::optional<SocketAddress> candidateSocketAddress(const ZRStanza& element) {
    // The mask keeps the low 16 bits, so a port read as 70000 becomes 4464.
    const auto port = static_cast<uint16_t>(integerValue(stanzaAttribute(element, "port")) & 0xFFFF);
    return SocketAddress::addressWithIp(stanzaAttribute(element, "address"), port);
}

void updateCandidate(const ZRStanza& element, IceCandidate& candidate) {
    candidate.setPreference(static_cast<float>(doubleValue(stanzaAttribute(element, "preference"))));
    candidate.setIfaceName(stanzaAttribute(element, "network"));
    candidate.setUsername(stanzaAttribute(element, "username"));
    candidate.setPassword(stanzaAttribute(element, "password"));
    candidate.setGeneration(static_cast<uint64_t>(integerValue(stanzaAttribute(element, "generation"))));
    candidate.setType(iceCandidateType(stanzaAttribute(element, "type")));
    candidate.setPremade(true);
}

std::shared_ptr<IceRemoteCandidate> iceRemoteCandidate(const ZRStanza& element) {
    auto address = candidateSocketAddress(element);
    // The address must be tested before it is dereferenced; callers get null for an element
    // without a usable one.
    if (!address) return nullptr;
    auto candidate = IceRemoteCandidate::candidateForAddress(*address);
    updateCandidate(element, *candidate);
    return candidate;
}

std::shared_ptr<IceLocalCandidate> iceLocalCandidate(const ZRStanza& element) {
    auto address = candidateSocketAddress(element);
    if (!address) return nullptr;
    auto candidate = IceLocalCandidate::candidateForAddress(*address);
    updateCandidate(element, *candidate);
    return candidate;
}

void appendCandidateElement(std::string& text, std::string_view name, const IceCandidate& candidate) {
    char preference[64];
    // "%f" writes six decimals, so 0.5 becomes "0.500000". Even the largest float needs 48 bytes
    // with sign and terminator, which fits the buffer.
    std::snprintf(preference, sizeof preference, "%f", static_cast<double>(candidate.preference()));
    text += '<';
    // The name is written as is, so it must already be a valid element name.
    text += name;
    appendXmlAttribute(text, "address", candidate.ip().value_or(""));
    appendXmlAttribute(text, "port", std::to_string(candidate.port()));
    appendXmlAttribute(text, "name", "rtp");
    appendXmlAttribute(text, "username", candidate.username());
    // A relay candidate's password is the relay's own, and no check of the other side reads a
    // candidate's password: none is sent.
    appendXmlAttribute(text, "password", "");
    appendXmlAttribute(text, "preference", preference);
    appendXmlAttribute(text, "protocol", "udp");
    appendXmlAttribute(text, "generation", std::to_string(candidate.generation()));
    appendXmlAttribute(text, "network", candidate.ifaceName());
    appendXmlAttribute(text, "type", candidate.typeString());
    text += " />";
}

}  // namespace qv
