#pragma once

#include <memory>
#include <string>

#include "session/ZREndpointProtocol.h"

namespace qv {

// Turns a call's remote address text into an endpoint; the session hub is the media engine's.
// Main queue only.
class RTPEndpointFactoryProtocol {
public:
    virtual ~RTPEndpointFactoryProtocol() = default;
    virtual std::shared_ptr<ZREndpointProtocol> findOrCreateEndpointForString(const std::string& text) = 0;
};

}  // namespace qv
