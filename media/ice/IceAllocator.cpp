/*
 * Gathers local candidates by running one phase after another, each making a port per usable
 * interface address and starting it with the allocator as its receiver. performPhase makes and
 * starts the ports and moves phase_ on; scheduleNextPhaseForced then runs the next phase at once,
 * sets a timer or leaves it waiting for setAllowRelayAllocation. Ports report through
 * icePortReceivedLocalCandidate, which passes a candidate to the delegate or drops a port that has
 * none. A non-null serverConfig_ marks gathering as running, and the phases and port makers check
 * it.
 */
#include "media/ice/IceAllocator.h"

#include "media/ice/IceRelayPort.h"
#include "media/ice/IceStunPort.h"
#include "media/ice/LocalNetworkInterfaceHelper.h"

namespace qv {

std::shared_ptr<IceAllocator> IceAllocator::allocatorWithDelegate(const NetworkThreadContext& context,
                                                                  const std::weak_ptr<IceAllocatorDelegate>& delegate,
                                                                  InterfaceSource interfaces) {
    if (!interfaces) interfaces = &LocalNetworkInterfaceHelper::setMatchingIP;
    return std::make_shared<IceAllocator>(ConstructionKey(), context, delegate, std::move(interfaces));
}

IceAllocator::IceAllocator(ConstructionKey, const NetworkThreadContext& context,
                           const std::weak_ptr<IceAllocatorDelegate>& delegate, InterfaceSource interfaces)
    : context_(context), interfaces_(std::move(interfaces)), delegate_(delegate) {}

IceAllocator::~IceAllocator() { stop(); }

void IceAllocator::startWithConfig(const std::shared_ptr<IceServerConfig>& config) {
    if (!config) return;
    keepAliveInterval_ = config->keepAliveInterval;
    retryInterval_ = config->retryInterval;
    cancelInterval_ = config->cancelInterval;
    // On a restart this also sets relayAllocationMode_ back to 0, so the relay decision must be
    // given again. Before a first start it returns early, and a decision already given is kept.
    stop();
    serverConfig_ = config;
    phase_ = kPhaseHost;
    // No result from the source counts as an empty list: the phases then make no ports.
    usefullLocalAddresses_ = interfaces_(config->forcedIface).value_or(std::vector<LocalAddress>{});
    allocatedPorts_.clear();
    performPhase();
}

void IceAllocator::stop() {
    if (!serverConfig_) return;
    // Cleared before the ports stop, so that a phase reached from a port's stop finds gathering
    // already over.
    serverConfig_.reset();
    usefullLocalAddresses_.clear();
    holdBackTimer_.cancel();
    // The ports move to a local set, so a report made during port->stop() cannot change the set
    // being looped over.
    auto ports = std::move(allocatedPorts_);
    allocatedPorts_.clear();
    for (const auto& port : ports) port->stop();
    relayAllocationMode_ = 0;
}

void IceAllocator::setAllowRelayAllocation(bool allow) {
    if (relayAllocationMode_ != 0) return;
    relayAllocationMode_ = allow ? 1 : 2;
    // Resumes a relay phase that was waiting for this decision; in an earlier phase the mode is
    // just kept until the relay phase is reached.
    if (phase_ == kPhaseRelay) scheduleNextPhaseForced(false);
}

void IceAllocator::givePortIntervals(IceStunPort& port) const {
    port.setKeepAliveInterval(keepAliveInterval_);
    port.setRetryInterval(retryInterval_);
    port.setCancelInterval(cancelInterval_);
}

std::shared_ptr<IceUdpPort> IceAllocator::directPortFor(const LocalAddress& address) {
    if (!serverConfig_ || !serverConfig_->canUseLocal) return nullptr;
    auto port = std::make_shared<IceUdpPort>(context_, address);
    port->setPreference(address.is3G() ? kCellularHostPreference : kHostPreference);
    return port;
}

std::shared_ptr<IceUdpPort> IceAllocator::stunPortFor(const LocalAddress& address) {
    if (!serverConfig_ || !serverConfig_->stun) return nullptr;
    auto port = std::make_shared<IceStunPort>(context_, address, *serverConfig_->stun);
    givePortIntervals(*port);
    port->setPreference(address.is3G() ? kCellularStunPreference : kStunPreference);
    return port;
}

std::shared_ptr<IceUdpPort> IceAllocator::relayPortFor(const LocalAddress& address) {
    // A relay without a user name counts as no relay; null tells performPhase to skip the address.
    if (!serverConfig_ || !serverConfig_->relay || serverConfig_->relay->username().empty()) return nullptr;
    auto port = std::make_shared<IceRelayPort>(context_, address, *serverConfig_->relay);
    givePortIntervals(*port);
    port->setPreference(address.is3G() ? kCellularRelayPreference : kRelayPreference);
    port->setPreferredCodec(serverConfig_->prefferedCodec);
    std::shared_ptr<IceLocalCandidate> premadeLocal;
    std::shared_ptr<IceRemoteCandidate> premadeRemote;
    serverConfig_->getPremadeLocal(premadeLocal, premadeRemote);
    if (premadeLocal || premadeRemote) port->setPremadeCandidates(std::move(premadeLocal), std::move(premadeRemote));
    return port;
}

void IceAllocator::performPhase() {
    if (phase_ > kPhaseRelay || !serverConfig_) return;
    auto self = shared_from_this();  // a port's report may reach the agent, which may stop us
    // Ports are all made before any is started, because a start may report at once and so change
    // allocatedPorts_ or the address list.
    std::vector<std::shared_ptr<IceUdpPort>> made;
    for (const auto& address : usefullLocalAddresses_) {
        std::shared_ptr<IceUdpPort> port;
        switch (phase_) {
            case kPhaseHost: port = directPortFor(address); break;
            case kPhaseStun: port = stunPortFor(address); break;
            default: port = relayPortFor(address); break;
        }
        if (!port) continue;
        allocatedPorts_.insert(port);
        made.push_back(std::move(port));
    }
    const int64_t performed = phase_;
    for (const auto& port : made) {
        auto delegate = delegate_.lock();
        port->setEnableQoS(delegate && delegate->allocatorShouldEnableQoS());
        port->startWithCandidateReceiver(weak_from_this());
    }
    if (!serverConfig_ || phase_ != performed) return;  // stopped or restarted meanwhile
    // phase_ moves on before the scheduling call, which reads it to choose the next step and may
    // call performPhase again from inside this one.
    phase_ = performed == kPhaseHost ? kPhaseStun : performed == kPhaseStun ? kPhaseRelay : kPhaseDone;
    scheduleNextPhaseForced(made.empty());
}

void IceAllocator::scheduleNextPhaseForced(bool forced) {
    auto delegate = delegate_.lock();
    if (!delegate || !delegate->allocatorShouldCreateMoreCandidates()) return;
    if (phase_ == kPhaseStun) {
        performPhase();
        return;
    }
    if (phase_ != kPhaseRelay) return;
    // With no port left there is no direct path to wait for, so the relay phase runs even while
    // the mode is undecided.
    if (allocatedPorts_.empty()) {
        performPhase();
        return;
    }
    double holdBack = 0;
    switch (relayAllocationMode_) {
        case 1: holdBack = kCallerRelayHoldBack; break;
        case 2: holdBack = kCalleeRelayHoldBack; break;
        default: return;  // waits for the agent's decision
    }
    // Tested after the switch, so an undecided mode waits even when forced or noAllocationDelay_
    // is set.
    if (forced || noAllocationDelay_) {
        performPhase();
        return;
    }
    std::weak_ptr<IceAllocator> weak = weak_from_this();
    holdBackTimer_ = context_.clock.schedule(platform::seconds(holdBack), [weak] {
        if (auto self = weak.lock()) self->performPhase();
    });
}

void IceAllocator::icePortReceivedLocalCandidate(IcePort& port, const std::shared_ptr<IceLocalCandidate>& candidate) {
    if (candidate) {
        if (!candidate->isPremade()) candidate->setGeneration(localCandidateGeneration_);
        if (auto delegate = delegate_.lock()) delegate->allocatorDiscoveredCandidate(candidate);
        return;
    }
    // A null candidate means the port has nothing to offer. It leaves the set before it is
    // stopped, so a report from its stop finds no entry.
    for (auto it = allocatedPorts_.begin(); it != allocatedPorts_.end(); ++it) {
        if (it->get() != &port) continue;
        auto discarded = *it;
        allocatedPorts_.erase(it);
        discarded->stop();
        // The port is still inside its own report: let it go once that has returned.
        context_.loop.async([discarded = std::move(discarded)] {});
        return;
    }
}

}  // namespace qv
