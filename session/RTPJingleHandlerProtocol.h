#pragma once

#include <memory>

#include "session/QVRNAuthenticationProtocol.h"

namespace qv {

// What the session keeps of the main world's Jingle relay handler, which the media engine makes:
// the relay authenticator it is given. Main queue only.
class RTPJingleHandlerProtocol {
public:
    virtual ~RTPJingleHandlerProtocol() = default;
    virtual void setAuthenticator(std::shared_ptr<QVRNAuthenticationProtocol> authenticator) = 0;
    virtual const std::shared_ptr<QVRNAuthenticationProtocol>& authenticator() const = 0;
};

}  // namespace qv
