/*
 * Turns a candidate's type and address into short text, with a fixed fallback for an unknown type
 * and for an address without an IP.
 */
#include "media/ice/IceCandidate.h"

namespace qv {

std::string_view IceCandidate::typeString(uint64_t type) {
    switch (type) {
        case kTypeHost: return "local";
        case kTypeStun: return "stun";
        case kTypeRelay: return "relay";
        default: return "unknown";
    }
}

std::string IceCandidate::describe(std::string_view kind) const {
    return "{ " + std::string(kind) + (premade_ ? " Premade" : "") + " '" + ifaceName() + "' -> '" +
           ip().value_or("(null)") + "' }";
}

}  // namespace qv
