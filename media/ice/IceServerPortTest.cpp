// STUN and relay ports against a scripted server on loopback, on virtual time.
#include "media/ice/IceRelayPort.h"
#include "media/ice/IceStunPort.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "media/ice/NetworkBuffer.h"
#include "media/ice/testing/FakeRepository.h"
#include "media/ice/testing/Hex.h"
#include "media/ice/testing/IceTestContext.h"
#include "media/ice/testing/UdpPeer.h"

namespace qv {
namespace {

using namespace std::chrono_literals;
using testing::FakeRepository;
using testing::hexBytes;
using testing::UdpPeer;

// Differs from the default STUN cookie, so a relay request carrying the wrong one would show up.
constexpr uint32_t kCookie = 0x72C64BC5;

// Ports talk over loopback to serverSocket, which plays the STUN server or the relay, and report
// candidates, events and media to the fake repository. Nothing is answered on its own: a test
// sends each reply itself and then lets the loop deliver it.
class IceServerPortTest : public ::testing::Test, public testing::IceTestContext {
protected:
    // Media the ports pass on ends up in the repository's own data_ list, where the tests read it.
    void SetUp() override { repository->dataReceiver = repository; }

    std::shared_ptr<IceStunPort> startStunPort() {
        StunAddress server(LocalAddress(serverSocket.address()));
        server.setMagicCookie(StunMessage::kDefaultCookie);
        auto port = std::make_shared<IceStunPort>(context, testing::loopbackInterface(), server);
        port->setPreference(0.99F);
        port->startWithCandidateReceiver(repository);
        port->setRepositoryDelegate(repository);
        // After this the first Binding request has already reached the server.
        settle();
        return port;
    }

    RelayAddress relayAddress() {
        RelayAddress relay(LocalAddress(serverSocket.address()));
        relay.setMagicCookie(kCookie);
        relay.setUsername("user");
        relay.setPassword("pw");
        return relay;
    }
    // The port copies the relay address, so flags such as the password or lifetime ones must be
    // set before this call.
    std::shared_ptr<IceRelayPort> startRelayPort(const RelayAddress& relay) {
        auto port = std::make_shared<IceRelayPort>(context, testing::loopbackInterface(), relay);
        port->setPreference(0.51F);
        port->startWithCandidateReceiver(repository);
        port->setRepositoryDelegate(repository);
        settle();
        return port;
    }

    // The datagrams the server got, as messages (none for a datagram that is no message).
    std::vector<std::optional<StunMessage>> atServer() const {
        // Entries keep the order and count of the datagrams, so an index here matches the one in
        // serverSocket.received.
        std::vector<std::optional<StunMessage>> out;
        for (const auto& datagram : serverSocket.received) out.push_back(datagram.message());
        return out;
    }
    // The server answers the latest request with `type` and the given attributes.
    void answer(uint16_t type, const std::function<void(StunMessage&)>& fill = {}) {
        // Needs at least one datagram, and the latest must parse as a message. The reference
        // points into the list, so it is used only before settle() can let more datagrams in.
        const auto& last = serverSocket.received.back();
        auto request = *last.message();
        // Cookie and transaction id are taken from the request so that the port can match the
        // answer to it.
        StunMessage response(type, request.stunCookie(), request.transactionid());
        if (type == StunMessage::kAllocateResponse || type == StunMessage::kSendResponse) {
            // Put in before fill runs, so it stays the leading attribute that the port checks to
            // recognise a relay message.
            response.setUInt32(StunAttribute::kMagicCookie, request.stunCookie());
        }
        if (fill) fill(response);
        serverSocket.send(response, last.from);
        settle();
    }
    // A relay message from the server to the port's socket.
    void fromRelay(const StunMessage& message, const SocketAddress& portSocket) {
        // Sent from the server's socket because the port drops anything that does not come from
        // the relay's address.
        serverSocket.send(message, portSocket);
        settle();
    }

    std::shared_ptr<FakeRepository> repository = std::make_shared<FakeRepository>();
    UdpPeer serverSocket{rt.loop};
    // Both addresses are from ranges reserved for documentation. They appear only inside messages;
    // the datagrams themselves stay on loopback.
    SocketAddress relayed = *SocketAddress::addressWithIp("203.0.113.1", 40000);
    SocketAddress peerAddress = *SocketAddress::addressWithIp("198.51.100.7", 5004);
};

TEST_F(IceServerPortTest, AStunPortLearnsItsPublicAddressAndKeepsTheMappingAlive) {
    auto port = startStunPort();
    ASSERT_EQ(atServer().size(), 1u);
    EXPECT_TRUE(repository->reported.empty());
    // A Binding request without attributes: the header alone, with the server's cookie.
    const Bytes first = serverSocket.received[0].data;
    ASSERT_EQ(first.size(), 20u);
    // Type 0001, a length of zero and the cookie; the other 12 bytes are the transaction id.
    EXPECT_EQ(Bytes(first.begin(), first.begin() + 8), hexBytes("0001 0000 2112A442"));

    rt.advanceBy(130ms);  // sent again with the same transaction every retry interval
    ASSERT_EQ(serverSocket.received.size(), 2u);
    EXPECT_EQ(serverSocket.received[1].data, first);

    // Bytes 8 to 19 of the request are its transaction id, which the answer has to repeat.
    StunMessage response(StunMessage::kBindingResponse, StunMessage::kDefaultCookie,
                         Bytes(first.begin() + 8, first.begin() + 20));
    response.setAddress(StunAttribute::kMappedAddr, *SocketAddress::addressWithIp("203.0.113.50", 61000));
    serverSocket.send(response, serverSocket.received[0].from);
    settle();
    ASSERT_EQ(repository->reported.size(), 1u);
    const auto& candidate = *repository->reported[0];
    EXPECT_EQ(candidate.description(), "{ Local 'lo' -> '203.0.113.50' }");
    EXPECT_EQ(candidate.port(), 61000);
    EXPECT_EQ(candidate.type(), IceCandidate::kTypeStun);
    // The public port comes from the answer, not from the local socket.
    EXPECT_EQ(port->mappedAddress()->port(), 61000);

    // This reaches 2.13 s after the start, past the 2 s at which an unanswered port gives up.
    rt.advanceBy(2s);  // answered: no more retries, and no give-up
    EXPECT_EQ(serverSocket.received.size(), 2u);
    // Now 10.13 s after the start, just past the keep-alive interval.
    rt.advanceBy(8s);  // the keep-alive: a new transaction every 10 s
    ASSERT_EQ(serverSocket.received.size(), 3u);
    EXPECT_NE(serverSocket.received[2].data, first);
    // Longer than the 2 s limit for unanswered requests, yet the candidate stays and no second
    // report is made: giving up on a refresh is not giving up on the port.
    rt.advanceBy(3s);  // unanswered refresh: retried, then left for the next keep-alive
    EXPECT_EQ(repository->reported.size(), 1u);
    EXPECT_TRUE(port->localCandidate());
}

TEST_F(IceServerPortTest, AStunPortWithoutAnAnswerOffersNoCandidate) {
    auto port = startStunPort();
    rt.advanceBy(1999ms);
    EXPECT_TRUE(repository->reported.empty());
    rt.advanceBy(1ms);
    ASSERT_EQ(repository->reported.size(), 1u);
    // A null candidate tells the receiver that this port has finished without an address.
    EXPECT_EQ(repository->reported[0], nullptr);
    const auto sent = serverSocket.received.size();
    // 15 intervals of 0.13 s make 1.95 s, plus the request at 0. The next one would fall at 2.08
    // s, after the port gave up.
    EXPECT_EQ(sent, 16u);  // at 0 and every 0.13 s up to 1.95 s
    rt.advanceBy(20s);
    EXPECT_EQ(serverSocket.received.size(), sent);
}

TEST_F(IceServerPortTest, AllocateRequestsCarryTheRelayCredentialsAndCodec) {
    struct Case {
        bool passwordRequired;
        int32_t codec;
        std::string attributes;
    };
    // Each group is attribute type, length and value in hex. The two-byte password is followed
    // directly by the next attribute, without padding to four bytes. The first case also shows
    // that codec 0 is sent, while -1 leaves the attribute out.
    const Case cases[] = {
        {true, 0, "000F 0004 72C64BC5 | 0006 0004 75736572 | 0007 0002 7077 | 8005 0004 00000000"},
        {false, -1, "000F 0004 72C64BC5 | 0006 0004 75736572"},
        {false, 9, "000F 0004 72C64BC5 | 0006 0004 75736572 | 8005 0004 00000009"},
    };
    for (const auto& c : cases) {
        // The cases share one server socket, so datagrams of the previous case must go first.
        serverSocket.received.clear();
        auto relay = relayAddress();
        relay.setPasswordRequired(c.passwordRequired);
        auto port = std::make_shared<IceRelayPort>(context, testing::loopbackInterface(), relay);
        // Set before starting, because starting sends the Allocate request that carries the codec.
        // That is why startRelayPort is not used here.
        port->setPreferredCodec(c.codec);
        port->startWithCandidateReceiver(repository);
        settle();
        ASSERT_EQ(serverSocket.received.size(), 1u);
        const Bytes wire = serverSocket.received[0].data;
        const Bytes attributes = hexBytes(c.attributes);
        // In the first case the attributes take 8 + 8 + 6 + 8 = 30 bytes, so the datagram has 50.
        ASSERT_EQ(wire.size(), 20 + attributes.size()) << c.codec;
        NetworkBufferReader header(wire);
        EXPECT_EQ(header.readUInt16(), StunMessage::kAllocateRequest);
        // The length field counts the attributes only, not the 20 header bytes.
        EXPECT_EQ(header.readUInt16(), attributes.size());
        EXPECT_EQ(header.readUInt32(), kCookie);
        EXPECT_EQ(Bytes(wire.begin() + 20, wire.end()), attributes) << c.codec;
    }
}

TEST_F(IceServerPortTest, TheRelayedAddressBecomesTheCandidateAndTheLifetimeTheRefreshInterval) {
    auto relay = relayAddress();
    // Without this flag the port ignores the LifeTime attribute and keeps its own interval.
    relay.setHonorLifetime(true);
    relay.setPasswordRequired(true);
    auto port = startRelayPort(relay);
    answer(StunMessage::kAllocateResponse, [&](StunMessage& m) {
        m.setAddress(StunAttribute::kMappedAddr, relayed);
        m.setUInt32(StunAttribute::kLifeTime, 600);
    });
    ASSERT_EQ(repository->reported.size(), 1u);
    const auto& candidate = *repository->reported[0];
    EXPECT_EQ(static_cast<const SocketAddress&>(candidate), relayed);
    EXPECT_EQ(candidate.type(), IceCandidate::kTypeRelay);
    // The relay login serves as the candidate's username and password too.
    EXPECT_EQ(candidate.username(), "user");
    EXPECT_EQ(candidate.password(), "pw");
    // The flag is cleared on the port's own copy of the address; the test's relay object still has
    // it set.
    EXPECT_FALSE(port->relay().passwordRequired());

    // One second before the granted 600 s are over there is still only the first Allocate request.
    rt.advanceBy(599s);
    EXPECT_EQ(serverSocket.received.size(), 1u);
    rt.advanceBy(1s);
    ASSERT_EQ(serverSocket.received.size(), 2u);
    auto refresh = *atServer()[1];
    EXPECT_EQ(refresh.type(), StunMessage::kAllocateRequest);
    EXPECT_EQ(refresh[StunAttribute::kPassword], nullptr);  // no password after the first answer
}

TEST_F(IceServerPortTest, ALifetimeOfZeroDoesNotMakeTheRefreshSpin) {
    auto relay = relayAddress();
    relay.setHonorLifetime(true);
    auto port = startRelayPort(relay);
    answer(StunMessage::kAllocateResponse, [&](StunMessage& m) {
        m.setAddress(StunAttribute::kMappedAddr, relayed);
        // Taken literally, a zero interval would send refreshes without pause.
        m.setUInt32(StunAttribute::kLifeTime, 0);
    });
    ASSERT_EQ(repository->reported.size(), 1u);
    rt.advanceBy(999ms);
    EXPECT_EQ(serverSocket.received.size(), 1u);
    rt.advanceBy(1ms);  // refreshed at the one-second floor
    EXPECT_EQ(serverSocket.received.size(), 2u);
}

TEST_F(IceServerPortTest, DataIsWrappedForOnePeerUntilTheRelayLocksTheAllocation) {
    auto port = startRelayPort(relayAddress());
    // Allocate first: the data below is sent from a port that already has its relayed address.
    answer(StunMessage::kAllocateResponse, [&](StunMessage& m) { m.setAddress(StunAttribute::kMappedAddr, relayed); });
    const SocketAddress portSocket = serverSocket.received[0].from;

    const Bytes media{0x80, 0x08, 0x00, 0x01};
    ASSERT_TRUE(port->sendData(media, peerAddress));
    settle();
    auto send = *atServer().back();
    EXPECT_EQ(send.type(), StunMessage::kSendRequest);
    EXPECT_EQ(send.stunCookie(), kCookie);
    // MagicCookie, Username, DstAddr, Options and Data. There is no Password, since the Allocate
    // answer ended the need for it.
    ASSERT_EQ(send.attrCount(), 5u);
    EXPECT_EQ(send.attrs()[0].type(), StunAttribute::kMagicCookie);
    EXPECT_EQ(send[StunAttribute::kUsername]->string(), "user");
    EXPECT_EQ(send[StunAttribute::kDstAddr]->addr(), peerAddress);
    // The lock is asked for in the Send request itself; the relay grants it by returning the same
    // bit.
    EXPECT_EQ(send[StunAttribute::kOptions]->uInt32(), 1u);
    EXPECT_EQ(send[StunAttribute::kData]->data(), media);

    const auto otherPeer = *SocketAddress::addressWithIp("198.51.100.8", 5004);
    const auto count = serverSocket.received.size();
    // The first send already claimed the port for peerAddress, although the relay has not
    // confirmed anything yet.
    EXPECT_FALSE(port->sendData(media, otherPeer));  // one peer only
    settle();
    EXPECT_EQ(serverSocket.received.size(), count);

    // An answer without the lock bit leaves the port wrapping. Both answers refer to the same Send
    // request, which is still the latest datagram at the server.
    answer(StunMessage::kSendResponse, [](StunMessage& m) { m.setUInt32(StunAttribute::kOptions, 0); });
    EXPECT_FALSE(port->lockedTo());
    answer(StunMessage::kSendResponse, [](StunMessage& m) { m.setUInt32(StunAttribute::kOptions, 1); });
    EXPECT_TRUE(port->lockedTo());
    ASSERT_TRUE(port->sendData(media, peerAddress));
    settle();
    // The four media bytes alone, without header or attributes.
    EXPECT_EQ(serverSocket.received.back().data, media);  // bare, to the relay
    (void)portSocket;
}

TEST_F(IceServerPortTest, APeerCheckInADataIndicationIsAnsweredThroughTheRelay) {
    auto port = startRelayPort(relayAddress());
    answer(StunMessage::kAllocateResponse, [&](StunMessage& m) { m.setAddress(StunAttribute::kMappedAddr, relayed); });
    const SocketAddress portSocket = serverSocket.received[0].from;
    auto remote = repository->addRemote(peerAddress, "PEER");

    auto check = StunMessage::messageWithType(StunMessage::kBindingRequest);
    // The port's own username followed by the peer's: "user" and "PEER".
    check.setString(StunAttribute::kUsername, "userPEER");
    // The port did not ask for an indication, so it has a transaction id of its own, which must be
    // 12 bytes long.
    StunMessage indication(StunMessage::kDataIndication, kCookie, bytesOf("indication01"));
    indication.setUInt32(StunAttribute::kMagicCookie, kCookie);
    // The datagram comes from the relay; this attribute is how the port learns which peer the
    // payload belongs to.
    indication.setAddress(StunAttribute::kSrcAddr, peerAddress);
    indication.setData(StunAttribute::kData, *check.serializedData());
    fromRelay(indication, portSocket);

    // The answer goes to the peer wrapped in a Send request, and the port checks the peer back.
    auto sent = atServer();
    // The Allocate request, then the wrapped answer and the port's own wrapped check.
    ASSERT_EQ(sent.size(), 3u);
    for (std::size_t i = 1; i < 3; ++i) {
        EXPECT_EQ(sent[i]->type(), StunMessage::kSendRequest);
        EXPECT_EQ(sent[i]->operator[](StunAttribute::kDstAddr)->addr(), peerAddress);
    }
    // The wrapping is undone by reading the Data attribute as a message of its own.
    auto inner = StunMessage::readFromData(sent[1]->operator[](StunAttribute::kData)->data());
    ASSERT_TRUE(inner);
    EXPECT_EQ(inner->type(), StunMessage::kBindingResponse);
    EXPECT_TRUE(inner->isEqualToMessage(check));
    // The peer is told the address the indication named, not the relay's.
    EXPECT_EQ(inner->operator[](StunAttribute::kMappedAddr)->addr(), peerAddress);
    // The check ties the peer's username to an address, which canBindToRemoteCandidate relies on
    // when there are several local candidates.
    EXPECT_EQ(port->translatedCandidateMap().at("PEER"), peerAddress);
    EXPECT_EQ(repository->events, std::vector<std::string>{"receive PEER"});

    // Locked: the relay passes the peer's check bare, and the answer goes back bare.
    answer(StunMessage::kSendResponse, [](StunMessage& m) { m.setUInt32(StunAttribute::kOptions, 1); });
    ASSERT_TRUE(port->lockedTo());
    auto again = StunMessage::messageWithType(StunMessage::kBindingRequest);
    // This places "user" in bytes 24 to 27, where a relay message has its cookie, so the port
    // takes the datagram for the peer's and not the relay's.
    again.setString(StunAttribute::kUsername, "userPEER");
    fromRelay(again, portSocket);
    auto bare = StunMessage::readFromData(serverSocket.received.back().data);
    ASSERT_TRUE(bare);
    EXPECT_EQ(bare->type(), StunMessage::kBindingResponse);
    EXPECT_TRUE(bare->isEqualToMessage(again));

    // Media the relay passes bare is the peer's; media from anywhere else is not taken.
    const Bytes media{0x80, 0x00, 0x00, 0x05};
    serverSocket.send(media, portSocket);
    UdpPeer stranger(rt.loop);
    stranger.send(media, portSocket);
    settle();
    ASSERT_EQ(repository->data_.size(), 1u);
    // Credited to the locked peer although it arrived from the server's socket.
    EXPECT_EQ(repository->data_[0].from, peerAddress);
}

TEST_F(IceServerPortTest, ShortOrForeignDatagramsAreNeverRelayMessages) {
    // All zero except for the cookie: the test looks at length and cookie only, not at the message
    // type.
    Bytes datagram(28, 0);
    datagram[24] = 0x72;
    datagram[25] = 0xC6;
    datagram[26] = 0x4B;
    datagram[27] = 0xC5;
    EXPECT_TRUE(IceRelayPort::isRelayMessage(datagram, kCookie));
    EXPECT_FALSE(IceRelayPort::isRelayMessage(datagram, kCookie + 1));
    // 27 bytes cut off the last byte of the cookie value, so the length check has to refuse before
    // anything is read.
    datagram.pop_back();
    EXPECT_FALSE(IceRelayPort::isRelayMessage(datagram, kCookie));
}

TEST_F(IceServerPortTest, ClosingReleasesTheAllocationOnlyWhenTheRelayAsksForIt) {
    for (bool unsubscribe : {true, false}) {
        serverSocket.received.clear();
        auto relay = relayAddress();
        relay.setUnsubscribe(unsubscribe);
        auto port = startRelayPort(relay);
        answer(StunMessage::kAllocateResponse,
               [&](StunMessage& m) { m.setAddress(StunAttribute::kMappedAddr, relayed); });
        port->stop();
        settle();
        auto sent = atServer();
        // One Allocate request from the start, plus the four release copies when the relay wants
        // them.
        ASSERT_EQ(sent.size(), unsubscribe ? 5u : 1u) << unsubscribe;
        for (std::size_t i = 1; i < sent.size(); ++i) {
            EXPECT_EQ(sent[i]->type(), StunMessage::kAllocateRequest);
            ASSERT_TRUE(sent[i]->operator[](StunAttribute::kLifeTime));
            EXPECT_EQ(sent[i]->operator[](StunAttribute::kLifeTime)->uInt32(), 0u);
            // LifeTime is added to a finished Allocate request, so it comes last.
            EXPECT_EQ(sent[i]->attrs().back().type(), StunAttribute::kLifeTime);
        }
        // Long enough for several keep-alives; a closed port sends none and does not repeat the
        // release.
        rt.advanceBy(30s);
        EXPECT_EQ(serverSocket.received.size(), sent.size());
    }
}

TEST_F(IceServerPortTest, ARelayedPeerIsCheckedWithoutATranslatedAddressOnlyWhileFewPeersAreKnown) {
    // For the STUN port the outcome depends on the known remote candidates: once a second one is
    // added, the relayed peer is refused while the other is accepted.
    auto port = startStunPort();
    auto relayedPeer = repository->addRemote(peerAddress, "R1", IceCandidate::kTypeRelay);
    EXPECT_TRUE(port->canBindToRemoteCandidate(*relayedPeer));
    repository->addRemote(peerAddress, "H1");
    EXPECT_FALSE(port->canBindToRemoteCandidate(*relayedPeer));
    EXPECT_TRUE(port->canBindToRemoteCandidate(*repository->remotes["H1"]));

    auto relayPort = startRelayPort(relayAddress());
    // The relay port goes by the number of local candidates instead. With two of them, "R1" is
    // refused because no check has given it a translated address; with one, no such entry is
    // needed.
    repository->localCount = 2;
    EXPECT_FALSE(relayPort->canBindToRemoteCandidate(*relayedPeer));
    repository->localCount = 1;
    EXPECT_TRUE(relayPort->canBindToRemoteCandidate(*relayedPeer));
}

}  // namespace
}  // namespace qv
