#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include "media/ice/IcePortDelegates.h"
#include "media/ice/IceServerConfig.h"
#include "media/ice/IceUdpPort.h"
#include "media/ice/NetworkThreadContext.h"

namespace qv {

class IceStunPort;

// What the agent answers its allocator.
class IceAllocatorDelegate {
public:
    virtual ~IceAllocatorDelegate() = default;
    virtual void allocatorDiscoveredCandidate(const std::shared_ptr<IceLocalCandidate>& candidate) = 0;
    virtual bool allocatorShouldCreateMoreCandidates() = 0;
    virtual bool allocatorShouldEnableQoS() = 0;
};

// Gathers a call's local candidates in three phases over the interface addresses the call may
// use: host ports, then STUN ports, then relay ports. The relay phase waits briefly while host
// or STUN ports exist (0.75 s on the calling side, 1.5 s on the called side, once the first
// peer candidate decided which), so that a direct path can win first; gathering stops once the
// agent has a two-way path. Owns its ports; holds its delegate weakly. On the call's networking
// thread.
class IceAllocator : public IcePortCandidateReceiver, public std::enable_shared_from_this<IceAllocator> {
public:
    // The interface addresses to gather on for the configuration's forced interface; none for
    // none. The system's interfaces (`LocalNetworkInterfaceHelper::setMatchingIP`) unless given.
    using InterfaceSource =
        std::function<std::optional<std::vector<LocalAddress>>(const std::optional<SocketAddress>& forcedIface)>;

    static constexpr int64_t kPhaseHost = 0;
    static constexpr int64_t kPhaseStun = 1;
    static constexpr int64_t kPhaseRelay = 2;
    static constexpr int64_t kPhaseDone = 100;
    static constexpr double kCallerRelayHoldBack = 0.75;
    static constexpr double kCalleeRelayHoldBack = 1.5;

    static constexpr float kHostPreference = 1.0F;
    static constexpr float kStunPreference = 0.99F;
    static constexpr float kRelayPreference = 0.51F;
    static constexpr float kCellularHostPreference = 0.5F;
    static constexpr float kCellularStunPreference = 0.475F;
    static constexpr float kCellularRelayPreference = 0.25F;

    static std::shared_ptr<IceAllocator> allocatorWithDelegate(const NetworkThreadContext& context,
                                                               const std::weak_ptr<IceAllocatorDelegate>& delegate,
                                                               InterfaceSource interfaces = {});

    struct ConstructionKey {
        explicit ConstructionKey() = default;
    };
    IceAllocator(ConstructionKey, const NetworkThreadContext& context, const std::weak_ptr<IceAllocatorDelegate>& delegate,
                 InterfaceSource interfaces);
    ~IceAllocator() override;

    // (Re)starts gathering for `config`, stopping any earlier gathering first.
    void startWithConfig(const std::shared_ptr<IceServerConfig>& config);
    // Stops gathering and every port.
    void stop();
    // The relay hold-back, decided once: allowed early on the calling side.
    void setAllowRelayAllocation(bool allow);

    void performPhase();
    void scheduleNextPhaseForced(bool forced);
    std::shared_ptr<IceUdpPort> directPortFor(const LocalAddress& address);
    std::shared_ptr<IceUdpPort> stunPortFor(const LocalAddress& address);
    std::shared_ptr<IceUdpPort> relayPortFor(const LocalAddress& address);

    void icePortReceivedLocalCandidate(IcePort& port, const std::shared_ptr<IceLocalCandidate>& candidate) override;

    bool noAllocationDelay() const { return noAllocationDelay_; }
    void setNoAllocationDelay(bool value) { noAllocationDelay_ = value; }
    uint32_t localCandidateGeneration() const { return localCandidateGeneration_; }
    void setLocalCandidateGeneration(uint32_t generation) { localCandidateGeneration_ = generation; }
    int64_t phase() const { return phase_; }
    int64_t relayAllocationMode() const { return relayAllocationMode_; }
    const std::set<std::shared_ptr<IceUdpPort>>& allocatedPorts() const { return allocatedPorts_; }
    const std::shared_ptr<IceServerConfig>& serverConfig() const { return serverConfig_; }
    bool isRelayPhaseScheduled() const { return holdBackTimer_.isActive(); }

private:
    void givePortIntervals(IceStunPort& port) const;

    NetworkThreadContext context_;
    InterfaceSource interfaces_;
    bool noAllocationDelay_ = false;
    uint32_t localCandidateGeneration_ = 0;
    std::weak_ptr<IceAllocatorDelegate> delegate_;
    int64_t phase_ = kPhaseHost;
    std::shared_ptr<IceServerConfig> serverConfig_;
    std::set<std::shared_ptr<IceUdpPort>> allocatedPorts_;
    std::vector<LocalAddress> usefullLocalAddresses_;
    int64_t relayAllocationMode_ = 0;
    double keepAliveInterval_ = 10.0;
    double retryInterval_ = 0.13;
    double cancelInterval_ = 2.0;
    platform::TimerHandle holdBackTimer_;
};

}  // namespace qv
