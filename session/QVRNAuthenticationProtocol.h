#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace qv {

class XmppJid;
class ZRStanza;

// The relay authenticator: it fills the login's relay parameter element for a transcode mode
// (10 on a cellular connection, 50 otherwise) and writes the authentication text of a relay
// request about a remote party. Made by the media engine; the connection and the relay handler
// hold it through this protocol. Main queue.
class QVRNAuthenticationProtocol {
public:
    virtual ~QVRNAuthenticationProtocol() = default;
    virtual void appendDefaultRelayAuthenticationTo(ZRStanza& element, int transcodeMode) = 0;
    // The text for `party` at absolute time `time` (seconds since 2001), or none for a mode
    // other than 10 or 50.
    virtual std::optional<std::string> plainRelayAuthenticationDataFor(const XmppJid& party, double time,
                                                                       uint64_t transcodeMode) = 0;
};

}  // namespace qv
