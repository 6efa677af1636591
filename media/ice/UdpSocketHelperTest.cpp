// UDP sockets, the interface list and the reachability probe, on loopback.
#include "media/ice/UdpSocketHelper.h"

#include <gtest/gtest.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <boost/asio/ip/tcp.hpp>

#include "media/ice/LocalNetworkInterfaceHelper.h"
#include "media/ice/ReachabilitySocketHelper.h"
#include "media/ice/testing/IceTestContext.h"
#include "media/ice/testing/UdpPeer.h"

namespace qv {
namespace {

using namespace std::chrono_literals;
using testing::UdpPeer;

// The helper's handler writes into this fixture through `this`, so each test keeps its helper as a
// local, which is destroyed before the fixture is.
class UdpSocketHelperTest : public ::testing::Test, public testing::IceTestContext {
protected:
    std::shared_ptr<UdpSocketHelper> helperOn(std::string_view ip) {
        return UdpSocketHelper::helperWithLocalAddress(context, *SocketAddress::addressWithIp(ip, 0),
                                                       [this](std::span<const uint8_t> data, const SocketAddress& from) {
                                                           // Both parts are copied: the span points into the
                                                           // helper's receive buffer, which the next read
                                                           // overwrites, and `from` refers to a source that is
                                                           // valid only until the next datagram.
                                                           received.push_back({Bytes(data.begin(), data.end()), from});
                                                       });
    }
    struct Received {
        Bytes data;
        SocketAddress from;
    };
    std::vector<Received> received;
};

TEST_F(UdpSocketHelperTest, BindsToAPortOfTheSystemsChoiceAndDeliversWholeDatagramsWithTheirSource) {
    auto helper = helperOn("127.0.0.1");
    ASSERT_TRUE(helper);
    // Port 0 was asked for; the helper reads its address back from the bound socket, so the real
    // port shows.
    EXPECT_NE(helper->localPort(), 0);
    EXPECT_EQ(helper->localAddr().ip(), "127.0.0.1");
    UdpPeer one(rt.loop), two(rt.loop);
    EXPECT_TRUE(helper->sendPacket(Bytes{1}, one.address()));
    EXPECT_TRUE(helper->sendPacket(Bytes{2, 2}, two.address()));
    // Every send that gets as far as the socket overwrites the remote address, so the second peer
    // is the one left.
    EXPECT_EQ(helper->remoteAddr(), two.address());
    // Received datagrams are handed over by handlers on the loop, so the checks on them come after
    // settle().
    settle();
    ASSERT_EQ(one.received.size(), 1u);
    ASSERT_EQ(two.received.size(), 1u);
    EXPECT_EQ(one.received[0].data, Bytes{1});
    EXPECT_EQ(two.received[0].data, (Bytes{2, 2}));

    const Bytes big(1400, 0x5A);
    one.send(big, helper->localAddr());
    settle();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].data, big);
    EXPECT_EQ(received[0].from, one.address());

    // Disabling clears the handler and cancels the pending read but leaves the socket open, which
    // is why the count stays at 1 while the last send succeeds.
    helper->disable();
    one.send(Bytes{3}, helper->localAddr());
    settle();
    EXPECT_EQ(received.size(), 1u);  // disabled: delivers nothing, still sends
    EXPECT_TRUE(helper->sendPacket(Bytes{4}, one.address()));
}

// The source of the last sender is kept between datagrams: each datagram still names its own.
TEST_F(UdpSocketHelperTest, DatagramsFromPeersInTurnEachNameTheirOwnSource) {
    auto helper = helperOn("127.0.0.1");
    ASSERT_TRUE(helper);
    UdpPeer one(rt.loop), two(rt.loop);
    // The order covers both ways through the kept source: datagrams 1 and 5 repeat the sender
    // before them and reuse it, while 0, 2, 3 and 4 have to make it anew.
    const std::vector<UdpPeer*> senders = {&one, &one, &two, &one, &two, &two};
    for (std::size_t i = 0; i < senders.size(); ++i) {
        // The payload is the index, so a datagram delivered out of turn fails the data check too.
        senders[i]->send(Bytes{static_cast<uint8_t>(i)}, helper->localAddr());
        settle();  // one at a time, in this order
    }
    ASSERT_EQ(received.size(), senders.size());
    for (std::size_t i = 0; i < senders.size(); ++i) {
        EXPECT_EQ(received[i].data, Bytes{static_cast<uint8_t>(i)}) << i;
        EXPECT_EQ(received[i].from, senders[i]->address()) << i;
    }
}

TEST_F(UdpSocketHelperTest, AClosedHelperSendsNothingAndKeepsItsTypeOfService) {
    auto helper = helperOn("127.0.0.1");
    helper->setToS(0x20);
    EXPECT_TRUE(helper->close());
    EXPECT_TRUE(helper->isClosed());
    // With no socket the call returns before storing the value, so 0x20 stays.
    helper->setToS(0xC0);
    EXPECT_EQ(helper->ToS(), 0x20);
    UdpPeer peer(rt.loop);
    EXPECT_FALSE(helper->sendPacket(Bytes{1}, peer.address()));
    // A default address is neither IPv4 nor IPv6, so opening fails and no helper is returned.
    EXPECT_FALSE(UdpSocketHelper::helperWithLocalAddress(context, SocketAddress(), {}));
    EXPECT_TRUE(UdpSocketHelper::closedHelper(context)->isClosed());
}

TEST_F(UdpSocketHelperTest, AnIpv6SocketReachesIpv4PeersAndLooksEachUpOnce) {
    // The IPv6 wildcard address, with the IPv6-only option turned off by the helper, lets one
    // socket serve both families.
    auto helper = helperOn("::");
    ASSERT_TRUE(helper);
    UdpPeer peer(rt.loop);
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(helper->sendPacket(Bytes{static_cast<uint8_t>(i)}, peer.address()));
    // The first send converts the peer's address and stores the result; the other two find it in
    // the table, so three sends count one conversion.
    EXPECT_EQ(helper->addressConversions(), 1u);
    // The converted address is the one remembered, not the IPv4 address passed to sendPacket().
    EXPECT_TRUE(helper->remoteAddr().isIPv6());
    settle();
    ASSERT_EQ(peer.received.size(), 3u);

    // The answer comes from the peer's IPv4 address, as it was sent to.
    auto local = *SocketAddress::addressWithIp("127.0.0.1", helper->localPort());
    // The helper's own address is the wildcard, so the peer is given IPv4 loopback with the
    // helper's port instead.
    peer.send(Bytes{9}, local);
    settle();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].from, peer.address());
}

TEST(LocalNetworkInterfaceHelper, ListsEveryInterfaceAddressButLoopback) {
    // The list depends on the host: with no interface besides loopback, the loop checks nothing.
    for (const auto& address : LocalNetworkInterfaceHelper::fetchAllIPs()) {
        EXPECT_NE(address.ip(), "127.0.0.1");
        EXPECT_NE(address.ip(), "::1");
        EXPECT_EQ(address.port(), 0);
        EXPECT_FALSE(address.ifaceName().empty());
    }
    EXPECT_FALSE(LocalNetworkInterfaceHelper::setMatchingIP(std::nullopt));
    EXPECT_EQ(LocalNetworkInterfaceHelper::setMatchingIP(SocketAddress::ipv4address())->size(),
              LocalNetworkInterfaceHelper::fetchAllIPs().size());
    // An address no interface holds (any more).
    EXPECT_FALSE(LocalNetworkInterfaceHelper::setMatchingIP(*SocketAddress::addressWithIp("203.0.113.77", 0)));
    // Loopback is left out of the list, so looking it up finds nothing.
    EXPECT_FALSE(LocalNetworkInterfaceHelper::localAddressByIP(*SocketAddress::addressWithIp("127.0.0.1", 0)));
}

TEST(LocalNetworkInterfaceHelper, TakesIpv4AndIpv6EntriesWithTheirNames) {
    sockaddr_in v4{};
    v4.sin_family = AF_INET;
    // A port in the entry must not come through: the description expected below ends in 0, not 7.
    v4.sin_port = htons(7);
    v4.sin_addr.s_addr = htonl(0xC6120102);  // 198.18.1.2
    sockaddr_in6 v6{};
    v6.sin6_family = AF_INET6;
    v6.sin6_addr.s6_addr[15] = 1;
    sockaddr other{};
    other.sa_family = AF_UNIX;
    char wlan[] = "wlan0", lo[] = "lo", cell[] = "pdp_ip0", unix[] = "unix";
    // Linked by hand through the first member, as the system's interface list is, so the result
    // does not depend on the host.
    ifaddrs entries[5] = {};
    entries[0] = {&entries[1], wlan, IFF_UP, reinterpret_cast<sockaddr*>(&v4), nullptr, {}, nullptr};
    // Shares wlan0's address, so only the name and the loopback flag can be what excludes it.
    entries[1] = {&entries[2], lo, IFF_UP | IFF_LOOPBACK, reinterpret_cast<sockaddr*>(&v4), nullptr, {}, nullptr};
    // The address is ::1 but the loopback flag is not set, so the entry has to be kept.
    entries[2] = {&entries[3], cell, IFF_UP, reinterpret_cast<sockaddr*>(&v6), nullptr, {}, nullptr};
    entries[3] = {&entries[4], unix, IFF_UP, &other, nullptr, {}, nullptr};
    entries[4] = {nullptr, wlan, IFF_UP, nullptr, nullptr, {}, nullptr};  // no address
    auto addresses = LocalNetworkInterfaceHelper::addressesFrom(entries);
    // Of five entries, the loopback one, the AF_UNIX one and the one without an address drop out;
    // the other two keep their order.
    ASSERT_EQ(addresses.size(), 2u);
    EXPECT_EQ(addresses[0].description(), "wlan0 198.18.1.2:0");
    EXPECT_FALSE(addresses[0].is3G());
    EXPECT_EQ(addresses[1].description(), "pdp_ip0 ::1:0");
    EXPECT_TRUE(addresses[1].is3G());
}

class ReachabilitySocketHelperTest : public ::testing::Test, public testing::IceTestContext {
protected:
    struct Report {
        std::optional<LocalAddress> local;
        bool reached;
    };
    void probe(const std::optional<SocketAddress>& address, double timeout) {
        // The last argument names every local address "lo", because the real interface list leaves
        // loopback out and could not name it.
        ReachabilitySocketHelper::detecReachabilityFor(
            context, address, timeout,
            [this](const std::optional<LocalAddress>& local, bool reached) { reports.push_back({local, reached}); },
            [](const SocketAddress& local) { return std::optional(LocalAddress(local, "lo")); });
    }
    std::vector<Report> reports;
};

TEST_F(ReachabilitySocketHelperTest, ReportsTheLocalAddressThatReachesAListeningPeer) {
    // Nothing accepts here: the system completes a TCP connection to a listening socket by itself,
    // which is enough for the probe.
    boost::asio::ip::tcp::acceptor listener(rt.loop.context(),
                                            {boost::asio::ip::make_address("127.0.0.1"), 0});
    probe(*SocketAddress::addressWithIp("127.0.0.1", listener.local_endpoint().port()), 5);
    EXPECT_GT(rt.clock.pendingTimers(), 0u);  // the time-out waits
    // The connection completes through real I/O, not the test clock, so the loop is run
    // repeatedly, with a limit that turns a missing report into a failure instead of a hang.
    for (int i = 0; i < 1000 && reports.empty(); ++i) settle();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_TRUE(reports[0].reached);
    ASSERT_TRUE(reports[0].local);
    // The first 13 characters end with the colon; the port after it is chosen by the system and
    // cannot be predicted.
    EXPECT_EQ(reports[0].local->description().substr(0, 13), "lo 127.0.0.1:");
    // Moves the clock on so that a time-out left running after the success would show up as a
    // second report.
    rt.advanceBy(10s);
    EXPECT_EQ(reports.size(), 1u);  // once only
}

TEST_F(ReachabilitySocketHelperTest, WithoutAnAddressItFailsAtOnce) {
    probe(std::nullopt, 5);
    probe(*SocketAddress::addressWithIp("::1", 9), 5);  // the probe speaks IPv4 only
    // Even an immediate failure is not reported from inside the call, so the list is still empty
    // until the clock moves.
    EXPECT_TRUE(reports.empty());
    // One millisecond is enough for both, so neither failure waits for the time-out of 5.
    rt.advanceBy(1ms);
    ASSERT_EQ(reports.size(), 2u);
    for (const auto& report : reports) {
        EXPECT_FALSE(report.reached);
        EXPECT_FALSE(report.local);
    }
}

}  // namespace
}  // namespace qv
