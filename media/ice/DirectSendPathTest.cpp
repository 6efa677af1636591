// The route a call's audio thread sends on: real sockets on loopback.
#include "media/ice/DirectSendPath.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "media/ice/UdpSocketHelper.h"
#include "media/ice/testing/IceTestContext.h"
#include "media/ice/testing/UdpPeer.h"

namespace qv {
namespace {

using testing::UdpPeer;

class DirectSendPathTest : public ::testing::Test, public testing::IceTestContext {
protected:
    std::shared_ptr<UdpSocketHelper> socket() {
        return UdpSocketHelper::helperWithLocalAddress(context, *SocketAddress::addressWithIp("127.0.0.1", 0),
                                                       [](std::span<const uint8_t>, const SocketAddress&) {});
    }
    static DirectSendPath::Outcome sendOn(DirectSendPath& path, const Bytes& packet) {
        auto sender = path.trySender();
        EXPECT_TRUE(sender);
        return sender.send(packet);
    }
    DirectSendPath path;
};

TEST_F(DirectSendPathTest, SendsFromTheSocketToThePublishedAddressUntilCleared) {
    auto helper = socket();
    UdpPeer peer(rt.loop);
    EXPECT_FALSE(path.trySender());  // nothing published yet
    ASSERT_TRUE(path.publish(helper->nativeHandle(), peer.address()));
    EXPECT_EQ(path.destination(), peer.address());
    path.sendFailuresInARow().store(7);
    EXPECT_EQ(sendOn(path, Bytes{0x80, 1}), DirectSendPath::Outcome::sent);
    settle();
    ASSERT_EQ(peer.received.size(), 1u);
    EXPECT_EQ(peer.received[0].data, (Bytes{0x80, 1}));
    EXPECT_EQ(peer.received[0].from, helper->localAddr());  // the port's own address
    EXPECT_EQ(path.sentPackets(), 1u);
    EXPECT_EQ(path.sendFailuresInARowCount(), 0);  // a send that went ends a run of failures

    path.clear();
    EXPECT_FALSE(path.isPublished());
    EXPECT_FALSE(path.trySender());
    EXPECT_FALSE(path.destination());
}

TEST_F(DirectSendPathTest, ARouteItCannotUseIsNotPublished) {
    auto helper = socket();
    UdpPeer peer(rt.loop);
    ASSERT_TRUE(path.publish(helper->nativeHandle(), peer.address()));
    EXPECT_FALSE(path.publish(-1, peer.address()));
    EXPECT_FALSE(path.isPublished());  // the earlier route went with it
    ASSERT_TRUE(path.publish(helper->nativeHandle(), peer.address()));
    EXPECT_FALSE(path.publish(helper->nativeHandle(), SocketAddress()));
    EXPECT_FALSE(path.isPublished());
}

TEST_F(DirectSendPathTest, ASendTheSystemRefusesIsCountedAsFailed) {
    auto helper = socket();
    // An IPv6 destination on an IPv4 socket: the system refuses every datagram.
    ASSERT_TRUE(path.publish(helper->nativeHandle(), *SocketAddress::addressWithIp("::1", 9)));
    EXPECT_EQ(sendOn(path, Bytes{0x80, 1}), DirectSendPath::Outcome::failed);
    EXPECT_EQ(path.failedPackets(), 1u);
    EXPECT_EQ(path.sentPackets(), 0u);
}

// The route keeps its own descriptor: a socket closed behind it, and another one opened on the
// same descriptor number, never receive its sends.
TEST_F(DirectSendPathTest, ASendNeverReachesAnotherSocketOpenedOnTheClosedDescriptor) {
    auto first = socket();
    const SocketAddress firstAddress = first->localAddr();
    UdpPeer peer(rt.loop);
    ASSERT_TRUE(path.publish(first->nativeHandle(), peer.address()));
    const int number = first->nativeHandle();
    first->close();
    auto second = socket();
    ASSERT_EQ(second->nativeHandle(), number);  // the system hands out the lowest free number
    EXPECT_EQ(sendOn(path, Bytes{0x80, 2}), DirectSendPath::Outcome::sent);
    settle();
    ASSERT_EQ(peer.received.size(), 1u);
    EXPECT_EQ(peer.received[0].from, firstAddress);
    // Publishing the new socket on the same number is a new route, not the one held.
    ASSERT_TRUE(path.publish(second->nativeHandle(), peer.address()));
    EXPECT_EQ(sendOn(path, Bytes{0x80, 3}), DirectSendPath::Outcome::sent);
    settle();
    ASSERT_EQ(peer.received.size(), 2u);
    EXPECT_EQ(peer.received[1].from, second->localAddr());
}

// An audio-like thread sends as fast as it can while this thread moves the route between two
// peers and clears it: every datagram reaches one of them whole, none after the last clear.
TEST_F(DirectSendPathTest, RoutesChangeAndClearWhileAnotherThreadSends) {
    auto helper = socket();
    UdpPeer one(rt.loop), two(rt.loop);
    std::atomic<bool> done{false};
    std::atomic<uint64_t> attempts{0};
    std::thread sender([&] {
        const Bytes packet(172, 0x80);
        while (!done.load()) {
            if (auto s = path.trySender()) {
                s.send(packet);
                attempts.fetch_add(1);
            }
        }
    });
    for (int round = 0; round < 200; ++round) {
        path.publish(helper->nativeHandle(), round % 2 == 0 ? one.address() : two.address());
        if (round % 3 == 0) path.clear();
    }
    path.clear();
    const uint64_t sentBeforeEnd = path.sentPackets();
    const auto counted = path.sentPackets() + path.failedPackets();
    done.store(true);
    sender.join();
    EXPECT_EQ(path.sentPackets(), sentBeforeEnd);  // nothing went out once cleared
    EXPECT_EQ(path.sentPackets() + path.failedPackets(), counted);
    EXPECT_EQ(attempts.load(), counted);
    settle();
    // Loopback may drop datagrams when a receive buffer is full, but never cuts or alters one.
    for (const auto* peer : {&one, &two}) {
        for (const auto& datagram : peer->received) EXPECT_EQ(datagram.data, Bytes(172, 0x80));
    }
}

}  // namespace
}  // namespace qv
