#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "media/ice/IceCandidate.h"

namespace qv {

class ZRStanza;

// Transport candidates as the call requests carry them: a candidate element's attributes
// "address", "port", "name", "username", "password", "preference", "protocol", "generation",
// "network" and "type". Read candidates are marked premade. Any thread.

// The value of an element's attribute; empty when it has none.
std::string stanzaAttribute(const ZRStanza& element, std::string_view name);

// "local" 0, "stun" 1, "relay" 3, any other text 4.
uint64_t iceCandidateType(std::string_view text);
// The address of a candidate element: IPv6 when "address" is IPv6 text, else IPv4; none when
// the address is neither.
std::optional<SocketAddress> candidateSocketAddress(const ZRStanza& element);
// Fills the candidate's preference, interface, credentials, generation and type; marks it premade.
void updateCandidate(const ZRStanza& element, IceCandidate& candidate);
std::shared_ptr<IceRemoteCandidate> iceRemoteCandidate(const ZRStanza& element);
std::shared_ptr<IceLocalCandidate> iceLocalCandidate(const ZRStanza& element);
// Appends one candidate element named `name`, ending with " />"; its password is left empty.
void appendCandidateElement(std::string& text, std::string_view name, const IceCandidate& candidate);

}  // namespace qv
