#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/Queue.h"

namespace qv::platform {

// Reachability flag bits of a network route, as the app reads them.
namespace ReachabilityFlag {
inline constexpr uint32_t TransientConnection = 0x1;
inline constexpr uint32_t Reachable = 0x2;
inline constexpr uint32_t ConnectionRequired = 0x4;
inline constexpr uint32_t ConnectionOnTraffic = 0x8;
inline constexpr uint32_t InterventionRequired = 0x10;
inline constexpr uint32_t ConnectionOnDemand = 0x20;
inline constexpr uint32_t IsLocalAddress = 0x10000;
inline constexpr uint32_t IsDirect = 0x20000;
inline constexpr uint32_t IsWWAN = 0x40000;
}  // namespace ReachabilityFlag

using ReachabilityCallback = std::function<void(uint32_t flags)>;

// Where reachability flags come from: the machine's interfaces, or a fake in tests. `start`
// reports new flags on the given queue whenever they change, until `stop` (or destruction).
class ReachabilitySource {
public:
    virtual ~ReachabilitySource() = default;
    // The flags now; none when they cannot be read.
    virtual std::optional<uint32_t> currentFlags() = 0;
    // False when changes cannot be followed.
    virtual bool start(Queue& queue, ReachabilityCallback onChange) = 0;
    virtual void stop() = 0;
};

// Flags of the machine's default route from its interfaces: reachable when an interface other
// than loopback is up and running with an IPv4 or a global IPv6 address; "wwan" interfaces count
// as cellular. Changes are followed on a netlink route socket (links, addresses, routes) read by
// a thread of its own; each event reads the interfaces again and reports flags that differ.
class InterfaceReachability : public ReachabilitySource {
public:
    InterfaceReachability() = default;
    ~InterfaceReachability() override;

    std::optional<uint32_t> currentFlags() override;
    bool start(Queue& queue, ReachabilityCallback onChange) override;
    void stop() override;

    // The rule above, on the interfaces `getifaddrs` lists.
    static std::optional<uint32_t> readInterfaceFlags();

private:
    void watch(int netlinkSocket, int wakeFd, Queue& queue, ReachabilityCallback onChange);

    std::thread watcher_;
    int wakeFd_ = -1;
};

// A source whose flags a test sets. `setFlags` reports the new flags on the started queue.
class FakeReachability : public ReachabilitySource {
public:
    explicit FakeReachability(uint32_t flags = ReachabilityFlag::Reachable) : flags_(flags) {}

    std::optional<uint32_t> currentFlags() override;
    bool start(Queue& queue, ReachabilityCallback onChange) override;
    void stop() override;

    void setFlags(uint32_t flags);
    // Makes the flags unreadable (`currentFlags` gives none) or `start` fail.
    void setUnreadable(bool unreadable) { unreadable_ = unreadable; }
    void setStartFails(bool fails) { startFails_ = fails; }
    bool isStarted() const;

private:
    mutable std::mutex mutex_;
    uint32_t flags_;
    std::atomic<bool> unreadable_{false};
    bool startFails_ = false;
    Queue* queue_ = nullptr;
    ReachabilityCallback onChange_;
};

}  // namespace qv::platform
