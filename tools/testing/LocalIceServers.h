#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "media/ice/CallNetworkThread.h"
#include "media/ice/IceServerConfig.h"
#include "tools/LocalRelay.h"
#include "tools/LocalStunServer.h"

namespace qv::testing {

// The STUN server and the relay on a thread of their own (in a network namespace when given),
// with the relay users "alice" and "bob", and the configurations a call's end would get from
// them.
class LocalIceServers {
public:
    struct Kinds {
        bool host = false;
        bool stun = false;
        bool relay = false;
    };

    explicit LocalIceServers(const SocketAddress& at, const std::optional<std::string>& netns = std::nullopt);
    ~LocalIceServers();

    bool started() const { return stun_ && relay_; }
    // What the relay counted so far (read on its thread).
    LocalRelay::Counters relayCounters();
    // Waits up to `within` for the relay to have counted `count` releases: a release is a
    // datagram the closing end sends without waiting, so it may still be on its way.
    bool awaitReleases(std::size_t count, std::chrono::milliseconds within);
    // A configuration reported at once, with the kinds asked for, for relay user `user`,
    // gathering on `iface`.
    std::function<std::shared_ptr<IceServerConfig>()> configFor(Kinds kinds, const std::string& user,
                                                                const SocketAddress& iface) const;

private:
    CallNetworkThread thread_;
    std::unique_ptr<LocalStunServer> stun_;
    std::unique_ptr<LocalRelay> relay_;
    std::map<std::string, std::string> users_{{"alice", "a-secret"}, {"bob", "b-secret"}};
};

}  // namespace qv::testing
