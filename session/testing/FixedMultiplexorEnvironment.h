#pragma once

#include <optional>
#include <string>

#include "session/CommKitMultiplexor.h"

namespace qv::testing {

// A multiplexor's outside facts held fixed for tests: the network is reachable, no interface is
// cellular, the locale is "en_US", and no relay geography is held (a new one goes nowhere).
inline CommKitMultiplexor::Environment fixedMultiplexorEnvironment(platform::Runtime& runtime,
                                                                   QvrnTransportFactory transports,
                                                                   platform::SrvResolver& dns,
                                                                   platform::UserDefaults& standardDefaults,
                                                                   ApplicationState& applicationState) {
    return CommKitMultiplexor::Environment{
        runtime,
        std::move(transports),
        dns,
        standardDefaults,
        applicationState,
        [] { return true; },
        [](const boost::asio::ip::tcp::endpoint&) { return false; },
        [] { return std::string("en_US"); },
        [] { return std::optional<std::string>(); },
        [](const std::string&) {},
    };
}

}  // namespace qv::testing
