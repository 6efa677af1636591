/*
 * Runs a STUN server and a relay on one private thread and builds the configurations that point a
 * call's end at them. The servers are started, counted and destroyed on that thread, with the
 * caller waiting each time. Building a configuration reads both servers' addresses, so it needs
 * `started()` to be true.
 */
#include "tools/testing/LocalIceServers.h"

#include <thread>

#include "media/ice/StunMessage.h"
#include "tools/testing/IceCallScenario.h"
#include "tools/testing/NetnsTopology.h"

namespace qv::testing {

LocalIceServers::LocalIceServers(const SocketAddress& at, const std::optional<std::string>& netns) : thread_("service") {
    thread_.sync([&] {
        // On failure both servers stay null, which `started()` reports as false.
        if (netns && !NetnsTopology::enter(*netns)) return;
        stun_ = LocalStunServer::start(thread_.loop().context(), at);
        relay_ = LocalRelay::start(thread_.loop().context(), at);
        if (relay_) {
            for (const auto& [user, password] : users_) relay_->addCredentials(user, password);
        }
    });
}

LocalIceServers::~LocalIceServers() {
    // The servers use this thread's loop, so they go on it while it still runs.
    thread_.sync([this] {
        stun_.reset();
        relay_.reset();
    });
}

LocalRelay::Counters LocalIceServers::relayCounters() {
    LocalRelay::Counters counters;
    thread_.sync([&] {
        if (relay_) counters = relay_->counters();
    });
    return counters;
}

bool LocalIceServers::awaitReleases(std::size_t count, std::chrono::milliseconds within) {
    const auto deadline = std::chrono::steady_clock::now() + within;
    // The count is checked before the deadline, so a `within` of zero still succeeds when the
    // releases are already in.
    while (relayCounters().releases < count) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// The returned function holds copies only, so it can run on another thread, and each call makes a
// fresh configuration. A user not in `users_` gets no password.
std::function<std::shared_ptr<IceServerConfig>()> LocalIceServers::configFor(Kinds kinds, const std::string& user,
                                                                             const SocketAddress& iface) const {
    StunAddress stun(LocalAddress(stun_->address()));
    stun.setMagicCookie(StunMessage::kDefaultCookie);
    RelayAddress relay(LocalAddress(relay_->address()));
    relay.setMagicCookie(LocalRelay::kDefaultCookie);
    relay.setUsername(user);
    auto password = users_.find(user);
    if (password != users_.end()) relay.setPassword(password->second);
    relay.setHonorLifetime(true);
    relay.setUnsubscribe(true);
    return [=] {
        auto config = std::make_shared<GivenIceConfig>();
        config->canUseLocal = kinds.host;
        if (kinds.stun) config->stun = stun;
        if (kinds.relay) config->relay = relay;
        config->forcedIface = iface;
        return config;
    };
}

}  // namespace qv::testing
