#pragma once

#include <string>
#include <string_view>

#include "session/ServiceNamespaces.h"

namespace qv {

// The XML namespaces of the call requests. The Jingle ones are fixed; the legacy session, the
// legacy phone description and the peer-to-peer transport namespaces are deployment values on
// the service's web address. A plain value; any thread.
struct RTPCallNamespaces {
    static constexpr std::string_view kJingle = "urn:xmpp:jingle:1";
    static constexpr std::string_view kJingleRtp = "urn:xmpp:jingle:apps:rtp:1";

    std::string legacySession = ServiceNamespaces{}.legacySession;
    std::string legacyPhone = ServiceNamespaces{}.webAddress + "/phone";
    std::string transport = ServiceNamespaces{}.webAddress + "/p2p";

    static RTPCallNamespaces from(const ServiceNamespaces& service) {
        return {service.legacySession, service.webAddress + "/phone", service.webAddress + "/p2p"};
    }
};

}  // namespace qv
