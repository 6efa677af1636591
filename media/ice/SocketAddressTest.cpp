/*
 * Checks the address value types by building them from numeric text or raw bytes and reading back
 * their text, port, family and IPv6 form. The first test follows one IPv4 value through edits that
 * take effect and edits that are ignored, then compares copies. The others cover the IPv6 form of
 * an IPv4 address and the interface name that LocalAddress adds.
 */
#include "media/ice/SocketAddress.h"

#include <gtest/gtest.h>

namespace qv {
namespace {

TEST(SocketAddress, ReadsAndWritesItsParts) {
    auto v4 = *SocketAddress::addressWithIp("198.51.100.7", 5004);
    EXPECT_TRUE(v4.isIPv4());
    EXPECT_EQ(v4.description(), "198.51.100.7:5004");
    v4.setIp("203.0.113.1");
    v4.setIp("2001:db8::1");  // another family: unchanged
    v4.setIp("not an address");
    v4.setIp("");
    v4.setPort(3478);
    // The address comes from the first setIp and the port from setPort, so setting the port keeps
    // the IP.
    EXPECT_EQ(v4.description(), "203.0.113.1:3478");
    EXPECT_FALSE(v4.isAnyAddress());
    EXPECT_TRUE(SocketAddress::ipv4address().isAnyAddress());
    EXPECT_TRUE(SocketAddress::ipv6address().isAnyAddress());

    auto v6 = *SocketAddress::addressWithIp("2001:db8::1", 443);
    EXPECT_TRUE(v6.isIPv6());
    EXPECT_EQ(v6.ip(), "2001:db8::1");
    EXPECT_EQ(v6.convertedIPv6Address(), v6);  // an IPv6 address is its own IPv6 form

    SocketAddress none = SocketAddress::initWithData(Bytes{1, 2, 3});
    EXPECT_FALSE(none.isIPv4() || none.isIPv6());
    EXPECT_EQ(none.port(), 0);
    EXPECT_FALSE(none.ip());
    none.setPort(9);
    // setPort did nothing without a family, so the three bytes remain as given.
    EXPECT_EQ(none.data(), (Bytes{1, 2, 3}));
    EXPECT_FALSE(SocketAddress::addressWithIp("300.1.1.1", 1));

    auto copy = v4;
    EXPECT_TRUE(copy.isEqualToAddress(v4));
    copy.setPort(1);
    // Equality covers the port, so the same IP with port 1 instead of 3478 is a different address.
    EXPECT_FALSE(copy.isEqualToAddress(v4));
    EXPECT_TRUE(SocketAddress::initWithData(v4.data()) == v4);
}

TEST(SocketAddress, AnIpv4AddressHasAnIpv6FormForDualStackSockets) {
    auto converted = SocketAddress::addressWithIp("127.0.0.1", 5000)->convertedIPv6Address();
    ASSERT_TRUE(converted);
    EXPECT_TRUE(converted->isIPv6());
    EXPECT_EQ(converted->port(), 5000);
    EXPECT_NE(converted->ip()->find("127.0.0.1"), std::string::npos);  // ::ffff:127.0.0.1 or a NAT64 form
}

TEST(LocalAddress, NamesItsInterfaceAndKnowsCellular) {
    struct Case {
        const char* name;
        bool cellular;
        const char* description;
    };
    const Case cases[] = {
        {"pdp_ip0", true, "pdp_ip0 10.0.0.2:0"},
        {"wwan0", true, "wwan0 10.0.0.2:0"},
        {"en0", false, "en0 10.0.0.2:0"},
        {"", false, "10.0.0.2:0"},
    };
    for (const auto& c : cases) {
        LocalAddress address(*SocketAddress::addressWithIp("10.0.0.2", 0), c.name);
        EXPECT_EQ(address.is3G(), c.cellular) << c.name;
        EXPECT_EQ(address.description(), c.description) << c.name;
        // The copy must keep the name that the derived class adds to the address.
        LocalAddress copy = address;
        EXPECT_EQ(copy.ifaceName(), c.name);
    }
}

}  // namespace
}  // namespace qv
