/*
 * Runs one end of an ICE connection: it gathers local candidates through the allocator, pairs them
 * with the remote ones it is given, and sends data over the best remote candidate found writable.
 * Discovery has to start before remote candidates are accepted, and checks wait for
 * startOutboundBindings. From then on new pairs join one paced queue, and the ports report back
 * which remotes they can reach. Those reports choose the best candidate, which also decides the
 * route offered on the direct path. The state behind publishedMutex_ is what the locked getters
 * read, while the candidate maps and the queue have no lock and belong to the networking thread.
 */
#include "media/ice/Ice.h"

#include <utility>

#include "media/ice/IcePort.h"

namespace qv {

std::shared_ptr<Ice> Ice::iceWithDelegate(const NetworkThreadContext& context, const std::weak_ptr<IceDelegate>& delegate,
                                          IceAllocator::InterfaceSource interfaces) {
    auto ice = std::make_shared<Ice>(ConstructionKey(), context, delegate);
    // The allocator needs the agent as its delegate, so it can only be made once a shared pointer
    // owns the agent.
    ice->allocator_ = IceAllocator::allocatorWithDelegate(context, ice, std::move(interfaces));
    return ice;
}

Ice::Ice(ConstructionKey, const NetworkThreadContext& context, const std::weak_ptr<IceDelegate>& delegate)
    : context_(context), delegate_(delegate) {}

Ice::~Ice() { stop(); }

void Ice::setNoAllocationDelay(bool value) {
    noAllocationDelay_ = value;
    allocator_->setNoAllocationDelay(value);
}

void Ice::setStartingLocalCandidateGeneration(int64_t generation) {
    startingLocalCandidateGeneration_ = generation;
    allocator_->setLocalCandidateGeneration(static_cast<uint32_t>(generation));
}

void Ice::setDirectPath(std::shared_ptr<DirectSendPath> path) {
    // The audio thread may still hold the earlier path, which this agent will no longer update, so
    // its route is withdrawn first.
    if (directPath_ && directPath_ != path) directPath_->clear();
    directPath_ = std::move(path);
    publishDirectPath();
}

void Ice::startDiscoverCandidates(const std::shared_ptr<IceServerConfig>& config) {
    if (!config) return;
    // Must come before the new configuration is stored, because stop resets serverConfig_ and
    // drops the candidates, queued checks and best path of the previous run.
    if (serverConfig_) stop();
    serverConfig_ = config;
    currentRemoteCandidateGeneration_ = 0;
    localCandidates_.clear();
    remoteCandidates_.clear();
    {
        std::lock_guard lock(publishedMutex_);
        isDiscoveringCandidates_ = true;
    }
    std::weak_ptr<Ice> weak = weak_from_this();
    // The flag falls after a fixed period, whatever discovery has found by then. The weak pointer
    // keeps a pending timer from prolonging the agent's life.
    discoveringTimer_ = context_.clock.schedule(platform::seconds(kDiscoveringPeriod), [weak] {
        if (auto self = weak.lock()) {
            std::lock_guard lock(self->publishedMutex_);
            self->isDiscoveringCandidates_ = false;
        }
    });
    config->discoverWithDelegate(weak, context_);
}

void Ice::stop() {
    // A set serverConfig_ means the agent is started, so a second stop, or one before any start,
    // does nothing.
    if (!serverConfig_) return;
    localCandidates_.clear();
    remoteCandidates_.clear();
    // Goes through the setter because that also withdraws the direct path's route.
    setBestWritableCandidate(nullptr);
    setLastReadCandidate(nullptr);
    serverConfig_.reset();
    allowOutboundBindings_ = false;
    checkQueue_.clear();
    checkTimer_.cancel();
    allocator_->stop();
}

void Ice::iceServerConfigFinishedDiscovering(const std::shared_ptr<IceServerConfig>& config) {
    // A report for a configuration this agent no longer uses (stopped, or started anew) is late.
    if (!config || config != serverConfig_) return;
    if (auto delegate = delegate_.lock()) delegate->iceRetrievedServerConfig(config);
    // Asked again because the delegate may have stopped or restarted the agent during the call
    // above.
    if (serverConfig_ == config) allocator_->startWithConfig(config);
}

void Ice::allocatorDiscoveredCandidate(const std::shared_ptr<IceLocalCandidate>& candidate) {
    localCandidates_[candidate->username()] = candidate;
    if (auto port = candidate->associatedPort()) port->setRepositoryDelegate(weak_from_this());
    if (auto delegate = delegate_.lock()) delegate->iceGatheredLocalCandidate(candidate);
    if (!allowOutboundBindings_) return;
    // Walks a copy, so that a check which leads back into the agent and changes the map cannot
    // invalidate the loop.
    const auto remotes = remoteCandidates_;
    for (const auto& [username, remote] : remotes) bindToRemote(remote, candidate);
}

// Gathering goes on until data can flow both ways: there is a best writable candidate and some
// remote, not necessarily the same one, can be received from.
bool Ice::allocatorShouldCreateMoreCandidates() {
    if (!bestWritableCandidate()) return true;
    for (const auto& [username, remote] : remoteCandidates_) {
        if (remote->canReceiveFrom()) return false;
    }
    return true;
}

void Ice::addRemoteCandidate(const std::shared_ptr<IceRemoteCandidate>& remote) {
    if (!serverConfig_ || !remote) return;
    const bool first = remoteCandidates_.empty();
    const auto generation = static_cast<int64_t>(remote->generation());
    if (generation < currentRemoteCandidateGeneration_) return;
    if (generation > currentRemoteCandidateGeneration_) {
        setLastReadCandidate(nullptr);
        setBestWritableCandidate(nullptr);
    }
    // A known user name reuses its slot and needs no room, so only a new name can be refused or
    // push another out.
    if (!remoteCandidates_.contains(remote->username()) && !makeRoomForRemote(remote->generation())) return;
    auto& slot = remoteCandidates_[remote->username()];
    auto replaced = std::exchange(slot, remote);
    // A candidate of the same user name replaces the earlier one, and its path with it.
    if (replaced && replaced != remote && replaced == bestWritableCandidate()) {
        setBestWritableCandidate(findBestWritableCandidate());
    }
    if (allowOutboundBindings_) {
        const auto locals = localCandidates_;
        for (const auto& [username, local] : locals) bindToRemote(remote, local);
    }
    // Decided once, when the map gets its first remote candidate; `first` was therefore read
    // before the insertion.
    if (first) allocator_->setAllowRelayAllocation(iAmCaller_);
}

// Queues every pair known so far, for example 3 remotes and 2 locals give up to 6 checks.
// Candidates that arrive later are paired as they are added, and a repeated call does nothing.
void Ice::startOutboundBindings() {
    if (!serverConfig_ || allowOutboundBindings_) return;
    allowOutboundBindings_ = true;
    const auto remotes = remoteCandidates_;
    const auto locals = localCandidates_;
    for (const auto& [remoteName, remote] : remotes) {
        for (const auto& [localName, local] : locals) bindToRemote(remote, local);
    }
}

// At the limit, the first candidate found from an older generation gives way. With generations 1,
// 1 and 0 in a full map, a newcomer of generation 1 replaces the 0, while a newcomer of generation
// 0 is refused.
bool Ice::makeRoomForRemote(uint64_t generation) {
    if (remoteCandidates_.size() < kMaxRemoteCandidates) return true;
    for (auto it = remoteCandidates_.begin(); it != remoteCandidates_.end(); ++it) {
        if (it->second->generation() >= generation) continue;
        if (it->second == bestWritableCandidate()) setBestWritableCandidate(nullptr);
        remoteCandidates_.erase(it);
        return true;
    }
    return false;
}

void Ice::bindToRemote(const std::shared_ptr<IceRemoteCandidate>& remote,
                       const std::shared_ptr<IceLocalCandidate>& local) {
    if (!serverConfig_ || !allowOutboundBindings_) return;
    auto port = local->associatedPort();
    if (!port || !remote) return;
    // A pair still waiting in the queue is not queued twice; one already checked may be queued
    // again.
    for (const auto& queued : checkQueue_) {
        if (queued.port.lock() == port && queued.remote.lock() == remote) return;
    }
    checkQueue_.push_back({port, remote});
    runPacedChecks();
}

// Sends queued checks at least kCheckPacing apart. If that were 50 ms and the last check went out
// 20 ms ago, a timer is set for the remaining 30 ms and the queue waits. With a timer already
// active the call just returns, since that timer will resume the queue.
void Ice::runPacedChecks() {
    while (!checkQueue_.empty() && serverConfig_) {
        const auto now = context_.clock.now();
        if (lastCheck_ && now - *lastCheck_ < kCheckPacing) {
            if (checkTimer_.isActive()) return;
            std::weak_ptr<Ice> weak = weak_from_this();
            checkTimer_ = context_.clock.schedule(*lastCheck_ + kCheckPacing - now, [weak] {
                if (auto self = weak.lock()) self->runPacedChecks();
            });
            return;
        }
        const QueuedCheck next = checkQueue_.front();
        checkQueue_.pop_front();
        auto port = next.port.lock();
        auto remote = next.remote.lock();
        // A candidate replaced or dropped meanwhile is not checked.
        if (!port || !remote || icePortRemoteCandidateFor(remote->username()) != remote) continue;
        const std::size_t pending = port->pendingMessagesCount();
        port->bindToRemoteCandidate(remote);
        // Only a check that changed the port's pending messages uses up the interval; otherwise
        // the next pair is tried at once.
        if (port->pendingMessagesCount() != pending) lastCheck_ = now;
    }
}

bool Ice::sendData(std::span<const uint8_t> data) {
    auto best = bestWritableCandidate();
    if (!best) return false;
    auto port = best->associatedPort();
    return port && port->sendDataToCandidate(data, *best);
}

std::shared_ptr<IceRemoteCandidate> Ice::icePortRemoteCandidateFor(const std::string& username) {
    auto found = remoteCandidates_.find(username);
    return found == remoteCandidates_.end() ? nullptr : found->second;
}

bool Ice::icePortContainsRemoteCandidate(const IceRemoteCandidate& remote) {
    return remoteCandidates_.contains(remote.username());
}

void Ice::icePortCanReceiveDataFrom(IcePort& port, const std::shared_ptr<IceRemoteCandidate>& remote) {
    remote->setCanReceiveFrom(true);
    port.setDataReceiver(weak_from_this());
}

void Ice::icePortAddWorkingRemoteCandidate(IcePort& port, const std::shared_ptr<IceRemoteCandidate>& remote) {
    // Added first because findBestWritableCandidate looks only through the map, so the candidate
    // must be there before it is reported writable.
    addRemoteCandidate(remote);
    icePortCanWriteDataTo(port, remote);
    icePortCanReceiveDataFrom(port, remote);
}

// Gives the remote candidate to this port and returns true, or returns false when it already has
// this port or one of higher preference. On equal preference the newcomer takes over.
bool Ice::icePortCanWriteDataTo(IcePort& port, const std::shared_ptr<IceRemoteCandidate>& remote) {
    auto self = port.shared_from_this();
    auto existing = remote->associatedPort();
    if (existing == self) return false;
    if (existing) {
        if (existing->preference() > port.preference()) return false;
        existing->cancelKeepAliveForRemoteCandidate(*remote);
        remote->setAssociatedPort(self);
        // The best candidate is the same object but now leaves through another port, so its route
        // must be published again.
        if (remote == bestWritableCandidate()) publishDirectPath();
        return true;
    }
    remote->setAssociatedPort(self);
    auto found = findBestWritableCandidate();
    auto best = bestWritableCandidate();
    // A new path must be clearly better before it displaces a working one, which avoids flapping
    // between similar paths. With a factor of 1.5 and a current preference of 0.4, the challenger
    // needs more than 0.6.
    if (!best || (found && found->preference() > kBetterPathFactor * best->preference())) {
        setBestWritableCandidate(found);
    }
    return true;
}

void Ice::icePortRouteChanged(IcePort& port) {
    const auto best = bestWritableCandidate();
    if (!best || best->associatedPort().get() == &port) publishDirectPath();
}

void Ice::icePortStunRequestTimedOut() {
    if (auto delegate = delegate_.lock()) delegate->iceStunRequestTimedOut();
}

void Ice::icePortReceivedDataFrom(IcePort& port, std::span<const uint8_t> data, const SocketAddress&) {
    std::shared_ptr<IceCandidate> local = port.localCandidate();
    if (local != lastReadCandidate()) setLastReadCandidate(local);
    if (auto delegate = delegate_.lock()) delegate->iceReceivedData(data);
}

std::shared_ptr<IceRemoteCandidate> Ice::findBestWritableCandidate() const {
    std::shared_ptr<IceRemoteCandidate> best;
    float preference = 0;
    for (const auto& [username, remote] : remoteCandidates_) {
        // Starting from 0 with a strict comparison, a candidate of preference 0 is never chosen,
        // and among equals the first one visited stays.
        if (!remote->hasAssociatedPort() || remote->preference() <= preference) continue;
        best = remote;
        preference = remote->preference();
    }
    return best;
}

bool Ice::isDiscoveringCandidates() const {
    std::lock_guard lock(publishedMutex_);
    return isDiscoveringCandidates_;
}

std::shared_ptr<IceRemoteCandidate> Ice::bestWritableCandidate() const {
    std::lock_guard lock(publishedMutex_);
    return bestWritableCandidate_;
}

std::shared_ptr<IceCandidate> Ice::lastReadCandidate() const {
    std::lock_guard lock(publishedMutex_);
    return lastReadCandidate_;
}

void Ice::setBestWritableCandidate(std::shared_ptr<IceRemoteCandidate> candidate) {
    {
        std::lock_guard lock(publishedMutex_);
        bestWritableCandidate_ = std::move(candidate);
    }
    // Runs after the lock is released: publishDirectPath reads the best candidate through the
    // getter, which takes the same non-recursive mutex.
    publishDirectPath();
}

// Derives the route afresh from the best candidate and its port. A missing candidate, port or
// direct route clears the path, so no earlier route lingers, and sends have to go through
// sendData.
void Ice::publishDirectPath() {
    if (!directPath_) return;
    const auto best = bestWritableCandidate();
    const auto port = best ? best->associatedPort() : nullptr;
    const auto route = port ? port->directRouteFor(*best) : std::nullopt;
    if (route) {
        directPath_->publish(route->socket, route->destination);
    } else {
        directPath_->clear();
    }
}

void Ice::setLastReadCandidate(std::shared_ptr<IceCandidate> candidate) {
    std::lock_guard lock(publishedMutex_);
    lastReadCandidate_ = std::move(candidate);
}

}  // namespace qv
