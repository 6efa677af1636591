// Candidate gathering in phases over loopback interfaces, on virtual time.
#include "media/ice/IceAllocator.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "media/ice/IceRelayPort.h"
#include "media/ice/IceStunPort.h"
#include "media/ice/testing/IceTestContext.h"
#include "media/ice/testing/UdpPeer.h"

namespace qv {
namespace {

using namespace std::chrono_literals;
using testing::UdpPeer;

// Keeps the reported candidates in order of arrival, and answers the allocator from two plain
// fields that a test sets beforehand.
class RecordingAllocatorDelegate : public IceAllocatorDelegate {
public:
    void allocatorDiscoveredCandidate(const std::shared_ptr<IceLocalCandidate>& candidate) override {
        candidates.push_back(candidate);
    }
    bool allocatorShouldCreateMoreCandidates() override { return createMore; }
    bool allocatorShouldEnableQoS() override { return qos; }

    std::vector<std::shared_ptr<IceLocalCandidate>> candidates;
    bool createMore = true;
    bool qos = false;
};

// A configuration reported at once, as a premade one is.
class GivenConfig : public IceServerConfig {
public:
    void discoverWithDelegate(const std::weak_ptr<IceServerConfigDiscoverDelegate>& delegate,
                              const NetworkThreadContext&) override {
        if (auto strong = delegate.lock()) strong->iceServerConfigFinishedDiscovering(shared_from_this());
    }
    // The exchange leaves both members null, so a second relay port that asks gets nothing and
    // relayPortFor skips setPremadeCandidates for it.
    void getPremadeLocal(std::shared_ptr<IceLocalCandidate>& local, std::shared_ptr<IceRemoteCandidate>& remote) override {
        local = std::exchange(premadeLocal, nullptr);
        remote = std::exchange(premadeRemote, nullptr);
    }
    std::shared_ptr<IceLocalCandidate> premadeLocal;
    std::shared_ptr<IceRemoteCandidate> premadeRemote;
};

class IceAllocatorTest : public ::testing::Test, public testing::IceTestContext {
protected:
    // The source yields one loopback address if a forced interface is set and no result otherwise;
    // the value of the forced address is ignored.
    std::shared_ptr<IceAllocator> allocatorOn(const char* interfaceName) {
        return IceAllocator::allocatorWithDelegate(context, delegate, [interfaceName](const std::optional<SocketAddress>& forced) {
            if (!forced) return std::optional<std::vector<LocalAddress>>();
            return std::optional(std::vector<LocalAddress>{testing::loopbackInterface(interfaceName)});
        });
    }
    // Each flag turns on one phase: a phase whose flag is false makes no port. The server
    // addresses are those of the fixture's own peers, so requests land in their received lists.
    std::shared_ptr<GivenConfig> config(bool host, bool stun, bool relay) {
        auto made = std::make_shared<GivenConfig>();
        made->canUseLocal = host;
        if (stun) {
            made->stun = StunAddress(LocalAddress(stunServer.address()));
            made->stun->setMagicCookie(StunMessage::kDefaultCookie);
        }
        if (relay) {
            made->relay = RelayAddress(LocalAddress(relayServer.address()));
            // Any non-empty name will do here; relayPortFor makes no port for an empty one.
            made->relay->setUsername("user");
            made->relay->setMagicCookie(0x72C64BC5);
        }
        made->prefferedCodec = 8;
        made->forcedIface = SocketAddress::ipv4address();
        return made;
    }
    // The STUN server answers every request it has not answered yet.
    void answerStun() {
        // The index carries over between calls, so it must go back to 0 whenever
        // stunServer.received is cleared, or new requests would be passed over.
        for (; answered < stunServer.received.size(); ++answered) {
            const auto& datagram = stunServer.received[answered];
            // Bytes 8 to 19 of a STUN header are the transaction id, which the answer must repeat
            // for the port to match it to its request.
            StunMessage request(StunMessage::kBindingRequest, StunMessage::kDefaultCookie,
                                Bytes(datagram.data.begin() + 8, datagram.data.begin() + 20));
            stunServer.send(request.responseMessageFor(datagram.from), datagram.from);
        }
        settle();
    }
    std::vector<uint64_t> types() const {
        std::vector<uint64_t> out;
        for (const auto& candidate : delegate->candidates) out.push_back(candidate->type());
        return out;
    }

    // The allocator holds its delegate only weakly, so the fixture has to keep it alive.
    std::shared_ptr<RecordingAllocatorDelegate> delegate = std::make_shared<RecordingAllocatorDelegate>();
    UdpPeer stunServer{rt.loop};
    UdpPeer relayServer{rt.loop};
    std::size_t answered = 0;
};

// Walks one allocator through the whole sequence for an ordinary and for a cellular interface
// name, checking order, preferences, generation and the relay wait.
TEST_F(IceAllocatorTest, HostThenStunThenRelayWithTheirPreferences) {
    struct Case {
        const char* interfaceName;
        float host, stun, relay;
    };
    for (const Case& c : {Case{"lo", 1.0F, 0.99F, 0.51F}, Case{"pdp_ip0", 0.5F, 0.475F, 0.25F}}) {
        delegate->candidates.clear();
        auto allocator = allocatorOn(c.interfaceName);
        allocator->setLocalCandidateGeneration(4);
        allocator->startWithConfig(config(true, true, true));
        settle();
        // The STUN port has been started by now too, but it has no candidate until answerStun
        // replies, so only the host one shows.
        ASSERT_EQ(types(), std::vector<uint64_t>{IceCandidate::kTypeHost}) << c.interfaceName;
        EXPECT_FLOAT_EQ(delegate->candidates[0]->preference(), c.host);
        answerStun();
        ASSERT_EQ(types(), (std::vector<uint64_t>{IceCandidate::kTypeHost, IceCandidate::kTypeStun}));
        EXPECT_FLOAT_EQ(delegate->candidates[1]->preference(), c.stun);
        EXPECT_EQ(allocator->phase(), IceAllocator::kPhaseRelay);
        EXPECT_TRUE(relayServer.received.empty());  // held back until a peer candidate decides

        // The first call sets mode 1 and the second is ignored, so the wait is 0.75 s and not 1.5
        // s: nothing at 749 ms, one request at 750 ms.
        allocator->setAllowRelayAllocation(true);
        allocator->setAllowRelayAllocation(false);  // decided once
        EXPECT_EQ(allocator->relayAllocationMode(), 1);
        rt.advanceBy(749ms);
        EXPECT_TRUE(relayServer.received.empty());
        rt.advanceBy(1ms);
        ASSERT_EQ(relayServer.received.size(), 1u);
        auto allocate = *relayServer.received[0].message();
        EXPECT_EQ(allocate[StunAttribute::kCodec]->uInt32(), 8u);
        // The phase is done as soon as the relay port has been started, although the relay has not
        // answered.
        EXPECT_EQ(allocator->phase(), IceAllocator::kPhaseDone);
        std::size_t relays = 0;
        for (const auto& port : allocator->allocatedPorts()) {
            // With no answer from the relay there is no relay candidate to look at, so the
            // preference is read from the port.
            if (auto relay = std::dynamic_pointer_cast<IceRelayPort>(port)) {
                EXPECT_FLOAT_EQ(relay->preference(), c.relay);
                ++relays;
            }
        }
        EXPECT_EQ(relays, 1u);
        for (const auto& candidate : delegate->candidates) EXPECT_EQ(candidate->generation(), 4u);
        // The next row shares the delegate and both peers, so ports, recorded datagrams and the
        // answer index are all reset here.
        allocator->stop();
        relayServer.received.clear();
        answered = 0;
        stunServer.received.clear();
    }
}

// Without a STUN server the STUN phase makes no port and asks for the relay phase as forced, yet
// that still waits for setAllowRelayAllocation. The rows then check 750 ms for the caller, 1500 ms
// for the called side and no wait with noDelay.
TEST_F(IceAllocatorTest, TheRelayPhaseWaitsAccordingToTheSideOfTheCall) {
    struct Case {
        bool caller;
        bool noDelay;
        std::chrono::milliseconds wait;
    };
    for (const Case& c : {Case{true, false, 750ms}, Case{false, false, 1500ms}, Case{false, true, 0ms}}) {
        relayServer.received.clear();
        auto allocator = allocatorOn("lo");
        allocator->setNoAllocationDelay(c.noDelay);
        allocator->startWithConfig(config(true, false, true));
        settle();
        EXPECT_TRUE(relayServer.received.empty());
        allocator->setAllowRelayAllocation(c.caller);
        if (c.wait > 0ms) {
            // Stops 1 ms short of the deadline and then crosses it, so a wait that is too short
            // fails as well as one that is too long.
            rt.advanceBy(c.wait - 1ms);
            EXPECT_TRUE(relayServer.received.empty()) << c.caller;
            rt.advanceBy(1ms);
        }
        settle();
        EXPECT_EQ(relayServer.received.size(), 1u) << c.caller << c.noDelay;
        allocator->stop();
    }
}

// No host or STUN port exists, so allocatedPorts_ is empty and the relay phase runs without any
// call to setAllowRelayAllocation.
TEST_F(IceAllocatorTest, ARelayOnlyConfigurationAllocatesAtOnce) {
    auto allocator = allocatorOn("lo");
    allocator->startWithConfig(config(false, false, true));
    settle();
    EXPECT_EQ(relayServer.received.size(), 1u);
    EXPECT_EQ(allocator->phase(), IceAllocator::kPhaseDone);
}

// The delegate is first asked after the host ports have started, so the host candidate still
// arrives while the STUN phase never runs. The 5 s exceed both relay waits.
TEST_F(IceAllocatorTest, NoFurtherPhaseOnceTheAgentHasATwoWayPath) {
    delegate->createMore = false;
    auto allocator = allocatorOn("lo");
    allocator->startWithConfig(config(true, true, true));
    settle();
    rt.advanceBy(5s);
    EXPECT_EQ(types(), std::vector<uint64_t>{IceCandidate::kTypeHost});
    EXPECT_TRUE(stunServer.received.empty());
    EXPECT_TRUE(relayServer.received.empty());
}

TEST_F(IceAllocatorTest, APortWithoutACandidateIsDiscarded) {
    auto allocator = allocatorOn("lo");
    allocator->startWithConfig(config(false, true, false));
    settle();
    EXPECT_EQ(allocator->allocatedPorts().size(), 1u);
    // Once the port gives up, it reports a null candidate and the allocator erases it without
    // telling the delegate.
    rt.advanceBy(2s);  // the STUN server never answers
    EXPECT_TRUE(allocator->allocatedPorts().empty());
    EXPECT_TRUE(delegate->candidates.empty());
}

TEST_F(IceAllocatorTest, StartingAgainStopsEveryEarlierPort) {
    auto allocator = allocatorOn("lo");
    delegate->qos = true;
    allocator->startWithConfig(config(true, false, false));
    settle();
    // This copy keeps the first port alive after the allocator drops it, so its state can be read
    // and the new port cannot reuse its address in memory.
    auto first = *allocator->allocatedPorts().begin();
    EXPECT_TRUE(first->enableQoS());
    allocator->startWithConfig(config(true, false, false));
    EXPECT_TRUE(first->socketHelper() == nullptr);
    EXPECT_EQ(allocator->allocatedPorts().size(), 1u);
    EXPECT_NE(*allocator->allocatedPorts().begin(), first);
}

TEST_F(IceAllocatorTest, NoInterfaceNoPorts) {
    auto allocator = allocatorOn("lo");
    auto given = config(true, true, true);
    // Without a forced interface the source gives no result, so all three phases pass without a
    // port or a datagram.
    given->forcedIface.reset();
    allocator->startWithConfig(given);
    settle();
    EXPECT_TRUE(allocator->allocatedPorts().empty());
    EXPECT_TRUE(stunServer.received.empty() && relayServer.received.empty());
}

// The numbers are chosen to tell the sources apart: generation 9 against the allocator's 2, and
// port 40000 against 40002 in the relay's answer.
TEST_F(IceAllocatorTest, PremadeCandidatesKeepTheirGenerationAndReachOnlyTheFirstRelayPort) {
    auto given = config(false, false, true);
    given->premadeLocal = IceLocalCandidate::candidateForAddress(*SocketAddress::addressWithIp("203.0.113.1", 40000));
    given->premadeLocal->setPremade(true);
    given->premadeLocal->setGeneration(9);
    given->premadeLocal->setType(IceCandidate::kTypeRelay);
    // A second reference is needed for the later comparison, because getPremadeLocal empties
    // given->premadeLocal.
    const auto premade = given->premadeLocal;
    auto allocator = allocatorOn("lo");
    allocator->setLocalCandidateGeneration(2);
    allocator->startWithConfig(given);
    settle();
    // The relay's answer brings the premade candidate in, not the relayed address.
    const auto& datagram = relayServer.received.at(0);
    auto request = *datagram.message();
    // Cookie and transaction id are copied from the request, so that the port can match this
    // answer to it.
    StunMessage response(StunMessage::kAllocateResponse, request.stunCookie(), request.transactionid());
    response.setUInt32(StunAttribute::kMagicCookie, request.stunCookie());
    response.setAddress(StunAttribute::kMappedAddr, *SocketAddress::addressWithIp("203.0.113.1", 40002));
    relayServer.send(response, datagram.from);
    settle();
    ASSERT_EQ(delegate->candidates.size(), 1u);
    EXPECT_EQ(delegate->candidates[0], premade);
    EXPECT_FALSE(given->premadeLocal);  // handed out once
    EXPECT_EQ(delegate->candidates[0]->port(), 40000);
    EXPECT_EQ(delegate->candidates[0]->generation(), 9u);
}

}  // namespace
}  // namespace qv
