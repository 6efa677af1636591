// Two ICE agents on networking threads of their own, on real time, find a path through the
// local STUN server and relay and carry RTP-shaped media both ways: on loopback, and with test
// hosts behind NATs in network namespaces where this machine lets the test make them.
#include <gtest/gtest.h>

#include <iostream>
#include <memory>
#include <string>

#include "media/ice/CallNetworkThread.h"
#include "media/ice/IceCandidate.h"
#include "media/ice/StunMessage.h"
#include "tools/LocalRelay.h"
#include "tools/LocalStunServer.h"
#include "tools/testing/IceCallScenario.h"
#include "tools/testing/NetnsTopology.h"

namespace qv {
namespace {

using namespace std::chrono_literals;
using testing::GivenIceConfig;
using testing::IceCallScenario;
using testing::NetnsTopology;

constexpr uint64_t kHost = IceCandidate::kTypeHost;
constexpr uint64_t kStun = IceCandidate::kTypeStun;
constexpr uint64_t kRelay = IceCandidate::kTypeRelay;

// The STUN server and the relay on a thread of their own, in a namespace when given.
struct Servers {
    explicit Servers(const SocketAddress& at, const std::optional<std::string>& netns = std::nullopt) : thread("service") {
        thread.sync([&] {
            if (netns && !NetnsTopology::enter(*netns)) return;
            stun = LocalStunServer::start(thread.loop().context(), at);
            relay = LocalRelay::start(thread.loop().context(), at);
            if (relay) {
                relay->addCredentials("alice", "a-secret");
                relay->addCredentials("bob", "b-secret");
            }
        });
    }
    ~Servers() {
        thread.sync([this] {
            stun.reset();
            relay.reset();
        });
    }
    bool started() const { return stun && relay; }

    CallNetworkThread thread;
    std::unique_ptr<LocalStunServer> stun;
    std::unique_ptr<LocalRelay> relay;
};

struct Kinds {
    bool host = false;
    bool stun = false;
    bool relay = false;
};

// A configuration with the kinds asked for, gathering on `iface`.
std::function<std::shared_ptr<IceServerConfig>()> configFor(const Servers& servers, Kinds kinds, const std::string& user,
                                                            const SocketAddress& iface) {
    StunAddress stun(LocalAddress(servers.stun->address()));
    stun.setMagicCookie(StunMessage::kDefaultCookie);
    RelayAddress relay(LocalAddress(servers.relay->address()));
    relay.setMagicCookie(LocalRelay::kDefaultCookie);
    relay.setUsername(user);
    relay.setPassword(user == "alice" ? "a-secret" : "b-secret");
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

std::optional<std::vector<LocalAddress>> loopbackOnly(const std::optional<SocketAddress>&) {
    return std::vector<LocalAddress>{LocalAddress(*SocketAddress::addressWithIp("127.0.0.1", 0), "lo")};
}

std::string describe(const IceCallScenario::Outcome& outcome) {
    return outcome.failure + " | A " + std::string(IceCandidate::typeString(outcome.localTypeA)) + "->" +
           std::string(IceCandidate::typeString(outcome.remoteTypeA)) + ", B " +
           std::string(IceCandidate::typeString(outcome.localTypeB)) + "->" +
           std::string(IceCandidate::typeString(outcome.remoteTypeB));
}

bool usesRelay(uint64_t local, uint64_t remote) { return local == kRelay || remote == kRelay; }

void runLoopbackTopology() {
    Servers servers(*SocketAddress::addressWithIp("127.0.0.1", 0));
    ASSERT_TRUE(servers.started());
    const auto loopback = *SocketAddress::addressWithIp("127.0.0.1", 0);
    struct Case {
        const char* name;
        Kinds kinds;
        uint64_t expected;
    };
    const Case cases[] = {
        {"host candidates", {true, false, false}, kHost},
        {"STUN candidates", {false, true, false}, kStun},
        {"relay candidates", {false, false, true}, kRelay},
    };
    for (const auto& c : cases) {
        auto outcome = IceCallScenario::run({std::nullopt, configFor(servers, c.kinds, "alice", loopback), loopbackOnly, true},
                                            {std::nullopt, configFor(servers, c.kinds, "bob", loopback), loopbackOnly, false},
                                            10s);
        ASSERT_TRUE(outcome.connected) << c.name << ": " << describe(outcome);
        EXPECT_EQ(outcome.localTypeA, c.expected) << c.name << ": " << describe(outcome);
        EXPECT_EQ(outcome.remoteTypeA, c.expected) << c.name << ": " << describe(outcome);
        EXPECT_EQ(outcome.localTypeB, c.expected) << c.name << ": " << describe(outcome);
        EXPECT_EQ(outcome.remoteTypeB, c.expected) << c.name << ": " << describe(outcome);
    }
    EXPECT_GE(servers.relay->counters().releases, 2u);  // both allocations released at the end
}

TEST(IceEndToEndTest, EachKindOfCandidateMakesThePathOnLoopback) { runLoopbackTopology(); }

TEST(IceEndToEndTest, HostStunAndRelayCandidatesEachMakeThePathBehindNats) {
    std::string whyNot;
    auto topology = NetnsTopology::create(whyNot);
    if (!topology) {
        std::cout << "[ NOTE     ] network namespaces unavailable (" << whyNot
                  << "): the NAT topology did not run; running the loopback topology instead" << std::endl;
        RecordProperty("netns", "unavailable: " + whyNot);
        runLoopbackTopology();
        return;
    }
    Servers servers(NetnsTopology::serverAddress(), topology->publicNamespace());
    ASSERT_TRUE(servers.started());
    const Kinds all{true, true, true};
    const auto a = NetnsTopology::hostAAddress();
    struct Case {
        const char* name;
        NetnsTopology::Nat nat;
        std::string peerNamespace;
        SocketAddress peerAddress;
    };
    const Case cases[] = {
        {"same LAN: host candidates", NetnsTopology::Nat::portPreserving, topology->hostA2(), NetnsTopology::hostA2Address()},
        {"behind two NATs that keep ports: STUN candidates", NetnsTopology::Nat::portPreserving, topology->hostB(),
         NetnsTopology::hostBAddress()},
        {"behind two symmetric NATs: relay candidates", NetnsTopology::Nat::symmetric, topology->hostB(),
         NetnsTopology::hostBAddress()},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(topology->setNat(c.nat)) << c.name;
        auto outcome = IceCallScenario::run({topology->hostA(), configFor(servers, all, "alice", a), {}, true},
                                            {c.peerNamespace, configFor(servers, all, "bob", c.peerAddress), {}, false},
                                            15s);
        ASSERT_TRUE(outcome.connected) << c.name << ": " << describe(outcome);
        const std::string name = c.name;
        if (name.ends_with("host candidates")) {
            EXPECT_EQ(outcome.localTypeA, kHost) << describe(outcome);
            EXPECT_EQ(outcome.remoteTypeA, kHost) << describe(outcome);
            EXPECT_EQ(outcome.localTypeB, kHost) << describe(outcome);
        } else if (name.ends_with("STUN candidates")) {
            EXPECT_EQ(outcome.localTypeA, kStun) << describe(outcome);
            EXPECT_EQ(outcome.remoteTypeA, kStun) << describe(outcome);
            EXPECT_EQ(outcome.localTypeB, kStun) << describe(outcome);
        } else {
            EXPECT_TRUE(usesRelay(outcome.localTypeA, outcome.remoteTypeA)) << describe(outcome);
            EXPECT_TRUE(usesRelay(outcome.localTypeB, outcome.remoteTypeB)) << describe(outcome);
        }
    }
}

}  // namespace
}  // namespace qv
