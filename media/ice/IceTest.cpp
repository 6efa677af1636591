// The ICE agent: two agents on the test's loop over loopback host candidates, on virtual time,
// and the agent's choice of path.
#include "media/ice/Ice.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "media/ice/IceRelayPort.h"
#include "media/ice/IceUdpPort.h"
#include "media/ice/testing/IceTestContext.h"
#include "media/ice/testing/UdpPeer.h"

namespace qv {
namespace {

using namespace std::chrono_literals;

class HostOnlyConfig : public IceServerConfig {
public:
    HostOnlyConfig() {
        canUseLocal = true;
        forcedIface = SocketAddress::ipv4address();
    }
    void discoverWithDelegate(const std::weak_ptr<IceServerConfigDiscoverDelegate>& delegate,
                              const NetworkThreadContext&) override {
        if (held) {
            heldDelegate = delegate;
            return;
        }
        if (auto strong = delegate.lock()) strong->iceServerConfigFinishedDiscovering(shared_from_this());
    }
    bool held = false;
    std::weak_ptr<IceServerConfigDiscoverDelegate> heldDelegate;
};

class RecordingCall : public IceDelegate {
public:
    void iceGatheredLocalCandidate(const std::shared_ptr<IceLocalCandidate>& candidate) override {
        gathered.push_back(candidate);
    }
    void iceReceivedData(std::span<const uint8_t> data) override { received.emplace_back(data.begin(), data.end()); }
    void iceRetrievedServerConfig(const std::shared_ptr<IceServerConfig>& config) override { configs.push_back(config); }
    void iceStunRequestTimedOut() override { ++timeouts; }

    std::vector<std::shared_ptr<IceLocalCandidate>> gathered;
    std::vector<Bytes> received;
    std::vector<std::shared_ptr<IceServerConfig>> configs;
    int timeouts = 0;
};

// What the call signalling carries of a local candidate.
std::shared_ptr<IceRemoteCandidate> asRemote(const IceLocalCandidate& local, uint64_t generation = 0) {
    auto remote = IceRemoteCandidate::candidateForAddress(local);
    remote->setUsername(local.username());
    remote->setPassword(local.password());
    remote->setType(local.type());
    remote->setPreference(local.preference());
    remote->setGeneration(generation);
    return remote;
}

std::shared_ptr<IceRemoteCandidate> remoteNamed(const std::string& username, float preference, uint64_t generation = 0) {
    auto remote = IceRemoteCandidate::candidateForAddress(*SocketAddress::addressWithIp("127.0.0.1", 9));
    remote->setUsername(username);
    remote->setPreference(preference);
    remote->setGeneration(generation);
    return remote;
}

class IceTest : public ::testing::Test, public testing::IceTestContext {
protected:
    std::shared_ptr<Ice> agent(const std::shared_ptr<RecordingCall>& call) {
        return Ice::iceWithDelegate(context, call, [](const std::optional<SocketAddress>&) {
            return std::optional(std::vector<LocalAddress>{testing::loopbackInterface()});
        });
    }

    std::shared_ptr<RecordingCall> callA = std::make_shared<RecordingCall>();
    std::shared_ptr<RecordingCall> callB = std::make_shared<RecordingCall>();
    std::shared_ptr<Ice> a = agent(callA);
    std::shared_ptr<Ice> b = agent(callB);
};

TEST_F(IceTest, TwoAgentsFindAPathAndCarryMediaBothWays) {
    a->setIAmCaller(true);
    auto configA = std::make_shared<HostOnlyConfig>();
    a->startDiscoverCandidates(configA);
    b->startDiscoverCandidates(std::make_shared<HostOnlyConfig>());
    ASSERT_EQ(callA->gathered.size(), 1u);
    ASSERT_EQ(callB->gathered.size(), 1u);
    EXPECT_EQ(callA->configs, std::vector<std::shared_ptr<IceServerConfig>>{configA});
    EXPECT_TRUE(a->isDiscoveringCandidates());

    const Bytes media{0x80, 0x00, 0x00, 0x01};
    EXPECT_FALSE(a->sendData(media));  // no path yet

    a->addRemoteCandidate(asRemote(*callB->gathered[0]));
    b->addRemoteCandidate(asRemote(*callA->gathered[0]));
    EXPECT_EQ(a->allocator()->relayAllocationMode(), 1);  // the caller's relay would come early
    EXPECT_EQ(b->allocator()->relayAllocationMode(), 2);
    settle();
    EXPECT_FALSE(a->bestWritableCandidate());  // no checks before outbound bindings are allowed

    a->startOutboundBindings();
    settle();
    // B answered A's check, but sends none of its own before it may.
    ASSERT_TRUE(a->bestWritableCandidate());
    EXPECT_FALSE(b->bestWritableCandidate());
    EXPECT_TRUE(a->remoteCandidates().begin()->second->canReceiveFrom() == false);
    b->startOutboundBindings();
    settle();
    ASSERT_TRUE(b->bestWritableCandidate());
    EXPECT_EQ(a->bestWritableCandidate()->username(), callB->gathered[0]->username());
    EXPECT_FALSE(a->allocatorShouldCreateMoreCandidates());

    EXPECT_TRUE(a->sendData(media));
    EXPECT_TRUE(b->sendData(Bytes{0x80, 0x00, 0x00, 0x02}));
    settle();
    EXPECT_EQ(callB->received, std::vector<Bytes>{media});
    EXPECT_EQ(callA->received, (std::vector<Bytes>{{0x80, 0x00, 0x00, 0x02}}));
    EXPECT_EQ(b->lastReadCandidate(), callB->gathered[0]);

    rt.advanceBy(7s);
    EXPECT_FALSE(a->isDiscoveringCandidates());
    a->stop();
    EXPECT_FALSE(a->sendData(media));
    EXPECT_EQ(a->localCandidatesCount(), 0u);
}

// While the chosen path is a plain UDP address the agent publishes it, and what goes out on it
// (from another thread in a call) is the peer's media like any other; stopping clears it.
TEST_F(IceTest, AChosenPlainPathIsPublishedForDirectSendsUntilTheAgentStops) {
    auto path = std::make_shared<DirectSendPath>();
    a->setDirectPath(path);
    a->startDiscoverCandidates(std::make_shared<HostOnlyConfig>());
    b->startDiscoverCandidates(std::make_shared<HostOnlyConfig>());
    a->addRemoteCandidate(asRemote(*callB->gathered[0]));
    b->addRemoteCandidate(asRemote(*callA->gathered[0]));
    EXPECT_FALSE(path->isPublished());  // no path yet
    a->startOutboundBindings();
    b->startOutboundBindings();
    settle();
    ASSERT_TRUE(a->bestWritableCandidate());
    ASSERT_TRUE(path->isPublished());
    EXPECT_EQ(path->destination(), static_cast<const SocketAddress&>(*callB->gathered[0]));

    const Bytes media{0x80, 0x00, 0x00, 0x07};
    EXPECT_EQ(path->trySender().send(media), DirectSendPath::Outcome::sent);
    settle();
    EXPECT_EQ(callB->received, std::vector<Bytes>{media});  // from the address B's check proved

    a->stop();
    EXPECT_FALSE(path->isPublished());
}

// The published route follows the chosen path: a clearly better remote, the same remote through
// another port, and none once the port's socket closes.
TEST_F(IceTest, ThePublishedRouteFollowsEveryChangeOfThePath) {
    auto path = std::make_shared<DirectSendPath>();
    a->setDirectPath(path);
    a->startDiscoverCandidates(std::make_shared<HostOnlyConfig>());
    auto port = std::make_shared<IceUdpPort>(context, testing::loopbackInterface());
    port->setPreference(0.5F);
    port->startWithCandidateReceiver({});
    port->setRepositoryDelegate(a);
    auto other = std::make_shared<IceUdpPort>(context, testing::loopbackInterface());
    other->setPreference(0.9F);
    other->startWithCandidateReceiver({});
    other->setRepositoryDelegate(a);
    testing::UdpPeer peerOne(rt.loop), peerTwo(rt.loop);
    auto first = IceRemoteCandidate::candidateForAddress(peerOne.address());
    first->setUsername("FIRST");
    first->setPreference(0.5F);
    auto better = IceRemoteCandidate::candidateForAddress(peerTwo.address());
    better->setUsername("BETTER");
    better->setPreference(0.9F);
    a->addRemoteCandidate(first);
    a->addRemoteCandidate(better);

    const Bytes media{0x80, 0x00, 0x00, 0x08};
    const auto sendOnce = [&] {
        EXPECT_EQ(path->trySender().send(media), DirectSendPath::Outcome::sent);
        settle();
    };
    a->icePortCanWriteDataTo(*port, first);
    EXPECT_EQ(path->destination(), peerOne.address());
    sendOnce();
    a->icePortCanWriteDataTo(*port, better);
    EXPECT_EQ(path->destination(), peerTwo.address());
    sendOnce();
    ASSERT_EQ(peerOne.received.size(), 1u);
    ASSERT_EQ(peerTwo.received.size(), 1u);
    EXPECT_EQ(peerTwo.received[0].from, port->local());

    // The same remote through a port of higher preference: same address, another socket.
    EXPECT_TRUE(a->icePortCanWriteDataTo(*other, better));
    sendOnce();
    ASSERT_EQ(peerTwo.received.size(), 2u);
    EXPECT_EQ(peerTwo.received[1].from, other->local());

    other->stop();
    EXPECT_FALSE(path->isPublished());
}

// A path through the relay is not published: its packets are wrapped until the relay locks, so
// they keep going through the agent on the networking thread.
TEST_F(IceTest, APathThroughTheRelayIsNotPublished) {
    auto path = std::make_shared<DirectSendPath>();
    a->setDirectPath(path);
    a->startDiscoverCandidates(std::make_shared<HostOnlyConfig>());
    testing::UdpPeer relayServer(rt.loop), peer(rt.loop);
    auto relayPort = std::make_shared<IceRelayPort>(context, testing::loopbackInterface(), RelayAddress(LocalAddress(relayServer.address())));
    relayPort->setPreference(1.0F);
    relayPort->startWithCandidateReceiver({});
    relayPort->setRepositoryDelegate(a);
    auto remote = IceRemoteCandidate::candidateForAddress(peer.address());
    remote->setUsername("PEER");
    remote->setPreference(1.0F);
    a->addRemoteCandidate(remote);
    a->icePortCanWriteDataTo(*relayPort, remote);
    ASSERT_EQ(a->bestWritableCandidate(), remote);
    EXPECT_FALSE(path->isPublished());
    EXPECT_FALSE(relayPort->directRouteFor(*remote));
}

TEST_F(IceTest, AnUnansweredCheckTellsTheCall) {
    a->startDiscoverCandidates(std::make_shared<HostOnlyConfig>());
    a->startOutboundBindings();
    auto silent = remoteNamed("SILENT", 1.0F);
    silent->setPort(9);  // discard: nothing answers there
    a->addRemoteCandidate(silent);
    rt.advanceBy(1600ms);
    EXPECT_EQ(callA->timeouts, 1);
}

TEST_F(IceTest, RemoteCandidatesOfAnOlderGenerationAreIgnoredAndANewerOneDropsThePath) {
    a->startDiscoverCandidates(std::make_shared<HostOnlyConfig>());
    b->startDiscoverCandidates(std::make_shared<HostOnlyConfig>());
    a->startOutboundBindings();
    b->startOutboundBindings();
    a->addRemoteCandidate(asRemote(*callB->gathered[0]));
    b->addRemoteCandidate(asRemote(*callA->gathered[0]));
    settle();
    ASSERT_TRUE(a->bestWritableCandidate());

    a->setCurrentRemoteCandidateGeneration(1);
    a->addRemoteCandidate(remoteNamed("OLD", 1.0F, 0));
    EXPECT_FALSE(a->remoteCandidates().contains("OLD"));
    a->addRemoteCandidate(remoteNamed("SAME", 1.0F, 1));
    EXPECT_TRUE(a->bestWritableCandidate());
    a->addRemoteCandidate(remoteNamed("NEWER", 1.0F, 2));
    EXPECT_FALSE(a->bestWritableCandidate());
    EXPECT_FALSE(a->lastReadCandidate());
    EXPECT_TRUE(a->remoteCandidates().contains("NEWER"));
}

TEST_F(IceTest, APathIsReplacedOnlyByOneClearlyBetter) {
    a->startDiscoverCandidates(std::make_shared<HostOnlyConfig>());
    auto port = std::make_shared<IceUdpPort>(context, testing::loopbackInterface());
    port->setPreference(0.5F);
    auto other = std::make_shared<IceUdpPort>(context, testing::loopbackInterface());
    other->setPreference(0.4F);

    auto first = remoteNamed("FIRST", 0.5F);
    auto slightlyBetter = remoteNamed("BETTER11", 0.55F);
    auto muchBetter = remoteNamed("BETTER13", 0.65F);
    auto worthless = remoteNamed("ZERO", 0.0F);
    for (const auto& remote : {first, slightlyBetter, muchBetter, worthless}) a->addRemoteCandidate(remote);

    EXPECT_TRUE(a->icePortCanWriteDataTo(*port, worthless));
    EXPECT_FALSE(a->bestWritableCandidate());  // a preference of 0 is never chosen
    EXPECT_TRUE(a->icePortCanWriteDataTo(*port, first));
    EXPECT_EQ(a->bestWritableCandidate(), first);
    EXPECT_FALSE(a->icePortCanWriteDataTo(*port, first));  // already its path
    EXPECT_TRUE(a->icePortCanWriteDataTo(*port, slightlyBetter));
    EXPECT_EQ(a->bestWritableCandidate(), first);  // 1.1 times is not enough
    EXPECT_TRUE(a->icePortCanWriteDataTo(*port, muchBetter));
    EXPECT_EQ(a->bestWritableCandidate(), muchBetter);  // 1.3 times is

    // A path through a port of lower preference does not take a remote from a better port.
    EXPECT_FALSE(a->icePortCanWriteDataTo(*other, first));
    EXPECT_EQ(first->associatedPort(), port);
    other->setPreference(0.9F);
    EXPECT_TRUE(a->icePortCanWriteDataTo(*other, first));
    EXPECT_EQ(first->associatedPort(), other);
}

TEST_F(IceTest, ACandidateOfTheSameUserNameReplacesTheEarlierAndItsPath) {
    a->startDiscoverCandidates(std::make_shared<HostOnlyConfig>());
    auto port = std::make_shared<IceUdpPort>(context, testing::loopbackInterface());
    port->setPreference(1.0F);
    auto earlier = remoteNamed("PEER", 1.0F);
    a->addRemoteCandidate(earlier);
    a->icePortCanWriteDataTo(*port, earlier);
    ASSERT_EQ(a->bestWritableCandidate(), earlier);
    auto later = remoteNamed("PEER", 1.0F);
    a->addRemoteCandidate(later);
    EXPECT_EQ(a->remoteCandidates().at("PEER"), later);
    EXPECT_FALSE(a->bestWritableCandidate());
}

// A peer that announces a thousand candidates gets a bounded number checked, one new check at a
// time at the agent's pace: the checks cannot be turned into a flood at someone else's address.
TEST_F(IceTest, RemoteCandidatesAreCappedAndChecksPaced) {
    testing::UdpPeer target(rt.loop);
    a->startDiscoverCandidates(std::make_shared<HostOnlyConfig>());
    a->startOutboundBindings();
    for (int i = 0; i < 1000; ++i) {
        auto remote = IceRemoteCandidate::candidateForAddress(target.address());
        remote->setUsername("R" + std::to_string(i));
        remote->setPreference(1.0F);
        a->addRemoteCandidate(remote);
    }
    EXPECT_EQ(a->remoteCandidates().size(), Ice::kMaxRemoteCandidates);
    settle();
    EXPECT_EQ(target.received.size(), 1u);  // the first check at once, the others in turn
    rt.advanceBy(Ice::kCheckPacing);
    EXPECT_EQ(target.received.size(), 2u);

    rt.advanceBy(2s);
    std::set<std::string> asked;
    for (const auto& datagram : target.received) {
        auto check = datagram.message();
        ASSERT_TRUE(check);
        asked.insert(check->operator[](StunAttribute::kUsername)->string().value_or(""));
    }
    EXPECT_EQ(asked.size(), Ice::kMaxRemoteCandidates);
    // Each check is sent at most six times before it is given up.
    EXPECT_LE(target.received.size(), Ice::kMaxRemoteCandidates * 6);

    // A newer generation makes room for itself by dropping the older one's candidates.
    a->addRemoteCandidate(remoteNamed("NEWER", 1.0F, 1));
    EXPECT_TRUE(a->remoteCandidates().contains("NEWER"));
    EXPECT_EQ(a->remoteCandidates().size(), Ice::kMaxRemoteCandidates);
    a->addRemoteCandidate(remoteNamed("SAMEGENERATION", 1.0F, 1));
    EXPECT_TRUE(a->remoteCandidates().contains("SAMEGENERATION"));
}

TEST_F(IceTest, ALateDiscoveryReportForAStoppedAgentStartsNothing) {
    auto config = std::make_shared<HostOnlyConfig>();
    config->held = true;
    a->startDiscoverCandidates(config);
    a->stop();
    config->heldDelegate.lock()->iceServerConfigFinishedDiscovering(config);
    EXPECT_TRUE(callA->gathered.empty());
    EXPECT_TRUE(callA->configs.empty());
    EXPECT_TRUE(a->allocator()->allocatedPorts().empty());
}

}  // namespace
}  // namespace qv
