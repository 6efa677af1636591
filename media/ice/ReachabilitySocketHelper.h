#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "media/ice/NetworkThreadContext.h"
#include "media/ice/SocketAddress.h"

namespace qv {

// A one-shot TCP connection attempt that tells which local interface address reaches a remote
// address. The completion runs exactly once, on the loop of the context it was started on
// (which must keep running): with the local interface address (or none when no listed
// interface holds it) and true when the attempt reported back in time, or with none and
// false when the socket could not be made or nothing came back before the time-out.
class ReachabilitySocketHelper : public std::enable_shared_from_this<ReachabilitySocketHelper> {
public:
    using Completion = std::function<void(const std::optional<LocalAddress>& local, bool reached)>;
    using InterfaceLookup = std::function<std::optional<LocalAddress>(const SocketAddress& local)>;

    static constexpr double kDefaultTimeout = 0.533;
    static constexpr double kFailedAtOnceTimeout = 0.0001;

    // Starts a probe and returns at once. A time-out of 0 or less waits 0.533 s; without an
    // address, or when the attempt cannot start, the probe fails after 0.0001 s. `lookup`
    // finds the interface of the socket's local address (the system's interface list when
    // empty).
    static void detecReachabilityFor(const NetworkThreadContext& context, const std::optional<SocketAddress>& address,
                                     double timeout, Completion completion, InterfaceLookup lookup = {});

    struct ConstructionKey {
        explicit ConstructionKey() = default;
    };
    ReachabilitySocketHelper(ConstructionKey, const NetworkThreadContext& context, Completion completion,
                             InterfaceLookup lookup);
    ~ReachabilitySocketHelper();

private:
    struct Socket;

    void start(const std::optional<SocketAddress>& address, double timeout);
    // The probe's single way out.
    void report(bool reached);

    NetworkThreadContext context_;
    Completion completion_;
    InterfaceLookup lookup_;
    std::unique_ptr<Socket> socket_;
    std::optional<SocketAddress> addr_;
    platform::TimerHandle timeoutTimer_;
};

}  // namespace qv
