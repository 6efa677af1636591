#pragma once

#include <string>

#include "platform/Bytes.h"

namespace qv {

// What the connection multiplexor asks of its owner, the session hub, on the main queue: the
// hub's pieces of the login document and the configuration modules the service pushes.
class CommKitMultiplexorDelegate {
public:
    virtual ~CommKitMultiplexorDelegate() = default;

    // The device attributes of the login tag, each with its leading blank, already written.
    virtual std::string loginAttributes() = 0;
    // The login's push element, already written.
    virtual std::string pushAttributes() = 0;
    // One configuration module from the service; `body` is passed on as it came (gzip text).
    virtual void didReceiveConfigForModule(const std::string& module, const std::string& tag, const Bytes& body) = 0;
};

}  // namespace qv
