// The local STUN server and relay, spoken to with hand-built messages from bare sockets.
#include "tools/LocalRelay.h"

#include <gtest/gtest.h>

#include <memory>

#include "media/ice/testing/UdpPeer.h"
#include "platform/testing/TestRuntime.h"
#include "tools/LocalStunServer.h"

namespace qv {
namespace {

using testing::UdpPeer;

constexpr uint32_t kCookie = LocalRelay::kDefaultCookie;

// The relay and the sockets share the runtime's loop, so answers can be read only after settle()
// has run it dry. Each test gets a fresh relay that knows one user, "user" with password "pw".
class LocalRelayTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Port 0 lets the system pick a free port, so tests have to send to relay->address() and
        // not to a fixed number.
        relay = LocalRelay::start(rt.loop.context(), *SocketAddress::addressWithIp("127.0.0.1", 0));
        // A failed start ends the set-up here, before the null relay is used, and the test body is
        // then skipped.
        ASSERT_TRUE(relay);
        relay->addCredentials("user", "pw");
    }
    void settle() { rt.runUntilIdle(); }

    // The cookie goes in twice, in the message header and as the MagicCookie attribute. That
    // attribute is set before the user name because the relay wants it to lead. No password is
    // set, which the relay accepts.
    StunMessage request(uint16_t type, const std::string& username = "user") {
        auto message = StunMessage::messageWithType(type);
        message.setStunCookie(kCookie);
        message.setUInt32(StunAttribute::kMagicCookie, kCookie);
        message.setString(StunAttribute::kUsername, username);
        return message;
    }
    // Allocates for `client` and gives the relayed address.
    SocketAddress allocateFor(UdpPeer& client) {
        // Doubles as a refresh: for a client that already holds an allocation the relay answers
        // with the same relayed address. The answer is taken to be the last datagram received.
        client.send(request(StunMessage::kAllocateRequest), relay->address());
        settle();
        auto answer = client.received.back().message();
        EXPECT_TRUE(answer && answer->type() == StunMessage::kAllocateResponse);
        return answer ? *(*answer)[StunAttribute::kMappedAddr]->addr() : SocketAddress();
    }
    // Bit 0 of `options` asks for the lock: 0 only forwards `data` to the peer, 1 also ties the
    // allocation to it.
    StunMessage sendRequest(const SocketAddress& to, const Bytes& data, uint32_t options) {
        auto message = request(StunMessage::kSendRequest);
        message.setAddress(StunAttribute::kDstAddr, to);
        message.setUInt32(StunAttribute::kOptions, options);
        message.setData(StunAttribute::kData, data);
        return message;
    }

    // Declared first so that it is destroyed last: the relay and both peers are built on its loop.
    platform::testing::TestRuntime rt;
    std::unique_ptr<LocalRelay> relay;
    UdpPeer client{rt.loop};
    UdpPeer peer{rt.loop};
};

TEST_F(LocalRelayTest, AllocatesOnlyForItsUsersAndItsCookie) {
    auto stranger = request(StunMessage::kAllocateRequest, "nobody");
    client.send(stranger, relay->address());
    auto wrongPassword = request(StunMessage::kAllocateRequest);
    wrongPassword.setString(StunAttribute::kPassword, "guess");
    client.send(wrongPassword, relay->address());
    settle();
    // Both refusals are answered with an error rather than met with silence, and neither leaves an
    // allocation behind.
    ASSERT_EQ(client.received.size(), 2u);
    for (const auto& answer : client.received) EXPECT_EQ(answer.message()->type(), StunMessage::kAllocateErrorResponse);
    EXPECT_EQ(relay->allocationCount(), 0u);

    auto relayed = allocateFor(client);
    auto answer = *client.received.back().message();
    EXPECT_EQ(answer.stunCookie(), kCookie);
    EXPECT_EQ(answer.attrs()[0].type(), StunAttribute::kMagicCookie);
    EXPECT_EQ(answer[StunAttribute::kLifeTime]->uInt32(), LocalRelay::kLifetime);
    EXPECT_EQ(relayed.ip(), "127.0.0.1");
    // The relayed address is a socket of its own, so it shares the relay's IP but not its port.
    EXPECT_NE(relayed.port(), relay->address().port());
    EXPECT_EQ(allocateFor(client), relayed);  // a refresh keeps the allocation
    // Still 1 after two successful requests, because the second only refreshed the first.
    EXPECT_EQ(relay->counters().allocations, 1u);

    auto release = request(StunMessage::kAllocateRequest);
    release.setUInt32(StunAttribute::kLifeTime, 0);
    client.send(release, relay->address());
    settle();
    EXPECT_EQ(relay->allocationCount(), 0u);
    EXPECT_EQ(relay->counters().releases, 1u);
}

TEST_F(LocalRelayTest, WrapsUntilLockedThenPassesDatagramsBareBetweenTheTwoOnly) {
    auto relayed = allocateFor(client);
    client.received.clear();

    // Before the lock: whatever reaches the relayed address comes wrapped, with its sender.
    peer.send(Bytes{1, 2, 3}, relayed);
    settle();
    ASSERT_EQ(client.received.size(), 1u);
    auto indication = *client.received[0].message();
    EXPECT_EQ(indication.type(), StunMessage::kDataIndication);
    EXPECT_EQ(indication[StunAttribute::kSrcAddr]->addr(), peer.address());
    EXPECT_EQ(indication[StunAttribute::kData]->data(), (Bytes{1, 2, 3}));

    // With options 0 the datagram is delivered but the allocation stays unlocked, and the response
    // repeats the 0.
    client.send(sendRequest(peer.address(), Bytes{4, 5}, 0), relay->address());
    settle();
    EXPECT_EQ(client.received.back().message()->type(), StunMessage::kSendResponse);
    EXPECT_EQ((*client.received.back().message())[StunAttribute::kOptions]->uInt32(), 0u);
    ASSERT_EQ(peer.received.size(), 1u);
    EXPECT_EQ(peer.received[0].data, (Bytes{4, 5}));
    // The peer sees the relayed address as the sender, not the client's own, and so can reply to
    // it.
    EXPECT_EQ(peer.received[0].from, relayed);

    client.send(sendRequest(peer.address(), Bytes{6}, 1), relay->address());
    settle();
    EXPECT_EQ((*client.received.back().message())[StunAttribute::kOptions]->uInt32(), 1u);
    EXPECT_EQ(relay->lockedPeerOf(client.address()), peer.address());

    // Locked: bare both ways, and nothing from or to anyone else.
    client.received.clear();
    // This is no STUN message; with the lock in place the relay knows the one peer it can be meant
    // for.
    client.send(Bytes{7, 7}, relay->address());
    peer.send(Bytes{8, 8}, relayed);
    UdpPeer other(rt.loop);
    other.send(Bytes{9}, relayed);
    client.send(sendRequest(other.address(), Bytes{9}, 1), relay->address());
    settle();
    EXPECT_EQ(peer.received.back().data, (Bytes{7, 7}));
    // Four datagrams were sent but the client gets two: the peer's bare bytes and the refusal of
    // its Send request to `other`. The 9 that `other` sent to the relayed address is dropped.
    ASSERT_EQ(client.received.size(), 2u);
    EXPECT_EQ(client.received[0].data, (Bytes{8, 8}));
    EXPECT_EQ(client.received[1].message()->type(), StunMessage::kSendErrorResponse);
    EXPECT_TRUE(other.received.empty());
}

TEST_F(LocalRelayTest, AnotherClientCannotUseSomeoneElsesAllocation) {
    allocateFor(client);
    UdpPeer intruder(rt.loop);
    intruder.send(sendRequest(peer.address(), Bytes{1}, 1), relay->address());
    intruder.send(Bytes{2}, relay->address());
    settle();
    // Only the Send request is answered. The bare datagram comes from an address without an
    // allocation and is ignored without a reply.
    ASSERT_EQ(intruder.received.size(), 1u);
    EXPECT_EQ(intruder.received[0].message()->type(), StunMessage::kSendErrorResponse);
    EXPECT_TRUE(peer.received.empty());
    EXPECT_FALSE(relay->lockedPeerOf(client.address()));
}

TEST(LocalStunServer, AnswersBindingRequestsWithTheirSource) {
    platform::testing::TestRuntime rt;
    auto server = LocalStunServer::start(rt.loop.context(), *SocketAddress::addressWithIp("127.0.0.1", 0));
    ASSERT_TRUE(server);
    UdpPeer client(rt.loop);
    // The cookie and the twelve-byte transaction id are fixed here so that the first answer can be
    // matched to this request below.
    StunMessage bare(StunMessage::kBindingRequest, 0x01020304, bytesOf("abcdefghijkl"));
    Bytes header = *[&] {
        auto withUser = bare;
        withUser.setString(StunAttribute::kUsername, "x");
        return withUser.serializedData();
    }();
    // Twenty bytes are a STUN header alone: type 2, length 2, cookie 4 and transaction id 12. The
    // user name attribute is cut off.
    header.resize(20);  // no attributes at all
    // Byte 3 is the low byte of the length, which still counted the removed attribute. The high
    // byte is already 0 for so short a message.
    header[3] = 0;
    client.send(header, server->address());
    auto named = StunMessage::messageWithType(StunMessage::kBindingRequest);
    named.setString(StunAttribute::kUsername, "me");
    client.send(named, server->address());
    client.send(StunMessage::messageWithType(StunMessage::kAllocateRequest), server->address());
    rt.runUntilIdle();
    // Three requests went out, but the Allocate request gets no answer from a server that handles
    // only bindings.
    ASSERT_EQ(client.received.size(), 2u);
    auto first = *client.received[0].message();
    EXPECT_EQ(first.type(), StunMessage::kBindingResponse);
    // The answer has another type and an added attribute, yet must still count as belonging to the
    // request.
    EXPECT_TRUE(first.isEqualToMessage(bare));
    EXPECT_EQ(first[StunAttribute::kMappedAddr]->addr(), client.address());
    auto second = *client.received[1].message();
    EXPECT_EQ(second[StunAttribute::kUsername]->string(), "me");
    EXPECT_EQ(server->requestsAnswered(), 2u);
}

}  // namespace
}  // namespace qv
