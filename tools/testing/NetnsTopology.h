#pragma once

#include <memory>
#include <string>
#include <vector>

#include "media/ice/SocketAddress.h"

namespace qv::testing {

// Test hosts in network namespaces of their own, for NAT traversal end to end:
//
//   host A  198.18.1.2 ─┐                                          ┌─ host B 198.18.2.2
//   host A2 198.18.1.3 ─┴ NAT A (203.0.113.2) ── public ── (203.0.113.6) NAT B ┘
//                                         servers at 203.0.113.100
//
// Hosts A and A2 share a LAN behind NAT A; host B sits behind NAT B; the public namespace
// routes between the NATs and holds the STUN server and relay. The NATs masquerade (keeping
// ports, so a mapping serves every destination) or, when made symmetric, pick a random port
// per destination, which defeats hole punching. IPv6 is off in every namespace. Made with
// `ip` and `nft` (root only); removed when destroyed. A thread joins a namespace with `enter`,
// after which the sockets it makes and the interfaces it lists are that namespace's.
class NetnsTopology {
public:
    enum class Nat { portPreserving, symmetric };

    // None, with the reason in `whyNot`, when the namespaces cannot be made here.
    static std::unique_ptr<NetnsTopology> create(std::string& whyNot);
    ~NetnsTopology();
    NetnsTopology(const NetnsTopology&) = delete;
    NetnsTopology& operator=(const NetnsTopology&) = delete;

    bool setNat(Nat kind);
    // Moves the calling thread into the namespace `name` (one of the names below).
    static bool enter(const std::string& name);

    std::string publicNamespace() const { return prefix_ + "pub"; }
    std::string hostA() const { return prefix_ + "ha"; }
    std::string hostA2() const { return prefix_ + "ha2"; }
    std::string hostB() const { return prefix_ + "hb"; }
    static SocketAddress serverAddress(uint16_t port = 0) { return *SocketAddress::addressWithIp("203.0.113.100", port); }
    static SocketAddress hostAAddress() { return *SocketAddress::addressWithIp("198.18.1.2", 0); }
    static SocketAddress hostA2Address() { return *SocketAddress::addressWithIp("198.18.1.3", 0); }
    static SocketAddress hostBAddress() { return *SocketAddress::addressWithIp("198.18.2.2", 0); }

    // Runs a program with fixed arguments (no shell); true when it exits with 0.
    static bool run(const std::vector<std::string>& arguments);

private:
    explicit NetnsTopology(std::string prefix) : prefix_(std::move(prefix)) {}
    static void removeLeftovers();
    bool build();
    bool ip(const std::vector<std::string>& arguments);
    bool inNamespace(const std::string& name, const std::vector<std::string>& command);

    std::string prefix_;
    std::vector<std::string> made_;
};

}  // namespace qv::testing
