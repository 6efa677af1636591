#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "media/ice/IceAllocator.h"
#include "media/ice/IceServerConfig.h"

namespace qv::testing {

// A server configuration made up by a test: what it is given, reported at once.
class GivenIceConfig : public IceServerConfig {
public:
    void discoverWithDelegate(const std::weak_ptr<IceServerConfigDiscoverDelegate>& delegate,
                              const NetworkThreadContext&) override {
        if (auto strong = delegate.lock()) strong->iceServerConfigFinishedDiscovering(shared_from_this());
    }
};

// Two ends of a call, each with its ICE agent on a networking thread of its own on real time
// (in a network namespace when asked), their candidates handed to each other as the call
// signalling would, and RTP-shaped datagrams (a 12-byte RTP header and 160 bytes of payload)
// sent every 20 ms from both ends over the agents once they have a path.
class IceCallScenario {
public:
    struct End {
        std::optional<std::string> netns;  // the namespace the end's networking thread joins
        // Made on the end's thread, so that its interfaces are that namespace's.
        std::function<std::shared_ptr<IceServerConfig>()> config;
        IceAllocator::InterfaceSource interfaces{};  // the system's when empty
        bool caller = false;
    };
    struct Outcome {
        bool connected = false;  // media went both ways
        std::string failure;
        // The kinds of the local and remote candidate of each end's chosen path.
        uint64_t localTypeA = 0, remoteTypeA = 0, localTypeB = 0, remoteTypeB = 0;
        // From the start of gathering to the first media packet arriving at each end.
        std::chrono::nanoseconds firstMediaAtA{}, firstMediaAtB{};
        std::size_t mediaAtA = 0, mediaAtB = 0;
    };

    // Runs the call until each end has received `packets` media packets or `limit` passed;
    // `pump` runs while waiting (a test's main loop, for one).
    static Outcome run(End a, End b, std::chrono::milliseconds limit, std::size_t packets = 5,
                       const std::function<void()>& pump = {});
};

// Bare UDP round trips from a socket in namespace `from` (none: this one) to a UDP echo served
// at `to` in namespace `echoIn`: the round-trip floor of a path; none when nothing came back.
std::optional<std::chrono::nanoseconds> udpRoundTripFloor(const std::optional<std::string>& from,
                                                          const std::optional<std::string>& echoIn,
                                                          const SocketAddress& to, int rounds = 20);

}  // namespace qv::testing
