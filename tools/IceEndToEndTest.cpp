// Two ICE agents on networking threads of their own, on real time, find a path through the
// local STUN server and relay and carry RTP-shaped media both ways: on loopback, and with test
// hosts behind NATs in network namespaces where this machine lets the test make them.
#include <gtest/gtest.h>

#include <iostream>
#include <memory>
#include <string>

#include "media/ice/IceCandidate.h"
#include "tools/testing/IceCallScenario.h"
#include "tools/testing/LocalIceServers.h"
#include "tools/testing/NetnsTopology.h"

namespace qv {
namespace {

using namespace std::chrono_literals;
using testing::IceCallScenario;
using testing::NetnsTopology;

constexpr uint64_t kHost = IceCandidate::kTypeHost;
constexpr uint64_t kStun = IceCandidate::kTypeStun;
constexpr uint64_t kRelay = IceCandidate::kTypeRelay;

using Servers = testing::LocalIceServers;
using Kinds = Servers::Kinds;

std::optional<std::vector<LocalAddress>> loopbackOnly(const std::optional<SocketAddress>&) {
    return std::vector<LocalAddress>{LocalAddress(*SocketAddress::addressWithIp("127.0.0.1", 0), "lo")};
}

// Both agents' views are printed, each as local->remote, because the two ends can settle on
// different pairs and a failed check on one is easier to read beside the other.
std::string describe(const IceCallScenario::Outcome& outcome) {
    return outcome.failure + " | A " + std::string(IceCandidate::typeString(outcome.localTypeA)) + "->" +
           std::string(IceCandidate::typeString(outcome.remoteTypeA)) + ", B " +
           std::string(IceCandidate::typeString(outcome.localTypeB)) + "->" +
           std::string(IceCandidate::typeString(outcome.remoteTypeB));
}

// One relayed end is enough to send the traffic through the relay, so a pair such as relay->host
// counts as much as relay->relay.
bool usesRelay(uint64_t local, uint64_t remote) { return local == kRelay || remote == kRelay; }

// Each case enables a single kind of candidate, so the expected type is the only one the agents
// can pair and no preference between kinds is tested. The same servers live through all the cases;
// only the last one enables the relay, which is why two releases, one per agent, are awaited at
// the end. The function returns void because the ASSERT macros need that, and a failed one leaves
// only this function, not its caller.
void runLoopbackTopology() {
    Servers servers(*SocketAddress::addressWithIp("127.0.0.1", 0));
    ASSERT_TRUE(servers.started());
    const auto loopback = *SocketAddress::addressWithIp("127.0.0.1", 0);
    struct Case {
        const char* name;
        Kinds kinds;
        uint64_t expected;
    };
    // The flags in Kinds stand in the order host, STUN, relay.
    const Case cases[] = {
        {"host candidates", {true, false, false}, kHost},
        {"STUN candidates", {false, true, false}, kStun},
        {"relay candidates", {false, false, true}, kRelay},
    };
    for (const auto& c : cases) {
        auto outcome = IceCallScenario::run({std::nullopt, servers.configFor(c.kinds, "alice", loopback), loopbackOnly, true},
                                            {std::nullopt, servers.configFor(c.kinds, "bob", loopback), loopbackOnly, false},
                                            10s);
        // Without a connection the candidate types say nothing, so the remaining checks and cases
        // are given up here.
        ASSERT_TRUE(outcome.connected) << c.name << ": " << describe(outcome);
        EXPECT_EQ(outcome.localTypeA, c.expected) << c.name << ": " << describe(outcome);
        EXPECT_EQ(outcome.remoteTypeA, c.expected) << c.name << ": " << describe(outcome);
        EXPECT_EQ(outcome.localTypeB, c.expected) << c.name << ": " << describe(outcome);
        EXPECT_EQ(outcome.remoteTypeB, c.expected) << c.name << ": " << describe(outcome);
    }
    // Both ends release their allocations as they close.
    EXPECT_TRUE(servers.awaitReleases(2, 3s)) << servers.relayCounters().releases << " releases";
}

TEST(IceEndToEndTest, EachKindOfCandidateMakesThePathOnLoopback) { runLoopbackTopology(); }

// Unlike the loopback cases, every run here offers all the kinds, so the type that wins shows what
// the NATs let through and which working path the agents prefer.
TEST(IceEndToEndTest, HostStunAndRelayCandidatesEachMakeThePathBehindNats) {
    std::string whyNot;
    auto topology = NetnsTopology::create(whyNot);
    // A machine that refuses namespaces doesn't fail the test: the reason goes to the output and
    // to the test's recorded properties, and the result is then that of the loopback cases.
    if (!topology) {
        std::cout << "[ NOTE     ] network namespaces unavailable (" << whyNot
                  << "): the NAT topology did not run; running the loopback topology instead" << std::endl;
        RecordProperty("netns", "unavailable: " + whyNot);
        runLoopbackTopology();
        return;
    }
    // Built after the topology because it runs inside that topology's public namespace, and so
    // also destroyed before it.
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
        // The NAT mode is set before the agents of this case exist, so all their traffic meets the
        // same kind of mapping.
        ASSERT_TRUE(topology->setNat(c.nat)) << c.name;
        auto outcome = IceCallScenario::run({topology->hostA(), servers.configFor(all, "alice", a), {}, true},
                                            {c.peerNamespace, servers.configFor(all, "bob", c.peerAddress), {}, false},
                                            15s);
        ASSERT_TRUE(outcome.connected) << c.name << ": " << describe(outcome);
        // The end of the case's name picks the checks: "same LAN: host candidates" takes the first
        // branch, and a name with neither ending is held to the relay. Rewording a name can
        // therefore change what is checked.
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
            // A symmetric NAT maps each destination to a different port, so the address learned
            // from the STUN server is no use to the peer. Either end's relay may carry the path,
            // hence the looser check.
            EXPECT_TRUE(usesRelay(outcome.localTypeA, outcome.remoteTypeA)) << describe(outcome);
            EXPECT_TRUE(usesRelay(outcome.localTypeB, outcome.remoteTypeB)) << describe(outcome);
        }
    }
}

}  // namespace
}  // namespace qv
