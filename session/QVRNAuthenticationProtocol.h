#pragma once

namespace qv {

class ZRStanza;

// The relay authenticator as the connection sees it: it fills the login's relay parameter
// element for a transcode mode (10 on a cellular connection, 50 otherwise). Main queue.
class QVRNAuthenticationProtocol {
public:
    virtual ~QVRNAuthenticationProtocol() = default;
    virtual void appendDefaultRelayAuthenticationTo(ZRStanza& element, int transcodeMode) = 0;
};

}  // namespace qv
