/*
 * Offers one local candidate, checks peer candidates with STUN Binding requests and passes on
 * media from addresses those checks have proved. Incoming datagrams enter at handlePacket(), which
 * sorts them by first byte into STUN handling or deliverData(). Both STUN handlers fill
 * validatedSources_, the list deliverData() consults, so media is dropped until a check in either
 * direction succeeds. Outgoing checks wait in pendingMessages_ for a matching response, and an
 * accepted path is checked again by the keep-alive timer. A local candidate must exist before
 * checks are sent or answered, and a repository before a check in either direction can take
 * effect.
 */
#include "media/ice/IcePort.h"

#include <algorithm>

#include "foundation/TextExtensions.h"
#include "media/ice/StunPendingMessage.h"

namespace qv {

IcePort::IcePort(const NetworkThreadContext& context, const LocalAddress& local)
    : context_(context),
      local_(local),
      ufrag_(randomStringOfLength(kUfragLength)),
      password_(randomStringOfLength(kUfragLength)) {}

IcePort::~IcePort() = default;

void IcePort::startWithCandidateReceiver(const std::weak_ptr<IcePortCandidateReceiver>& receiver) {
    candidateReceiver_ = receiver;
    createSocket();
}

// Without a repository, handleStunRequest() answers nothing and onPortKeepAlive() sends nothing,
// so dropping it silences both.
bool IcePort::closeSocket() {
    repositoryDelegate_.reset();
    return true;
}

void IcePort::stop() {
    // An override that answers false leaves everything below untouched; the cleanup runs only in a
    // stop() call that finds closeSocket() true.
    if (!closeSocket()) return;
    // Others may still hold a pending message, so clearing the set alone need not end its timers.
    for (const auto& pending : pendingMessages_) pending->stopTimers();
    pendingMessages_.clear();
    // The receiver was handed this shared candidate and may keep it longer than the port does, so
    // its link back is cut first.
    if (localCandidate_) localCandidate_->clearAssociatedPort();
    localCandidate_.reset();
    candidateReceiver_.reset();
    peerKeepAliveTimer_.cancel();
    allPeerKeepAliveUfrags_.clear();
}

// The receiver is called before this returns, so the candidate is filled in and stored in
// localCandidate_ first. shared_from_this() needs the port to be owned by a shared_ptr already,
// which rules out calling this from a constructor.
std::shared_ptr<IceLocalCandidate> IcePort::addLocalCandidateForAddress(const SocketAddress& address) {
    auto candidate = IceLocalCandidate::candidateForAddress(address);
    candidate->setType(candidateType_);
    candidate->setUsername(ufrag_);
    candidate->setPassword(password_);
    candidate->setPreference(preference_);
    candidate->setIfaceName(local_.ifaceName());
    candidate->setAssociatedPort(shared_from_this());
    localCandidate_ = candidate;
    notifyCollectionDone();
    return candidate;
}

void IcePort::cannotDiscoverCandidates() {
    // The receiver is then handed a null candidate, which is how it learns that there is none.
    localCandidate_.reset();
    notifyCollectionDone();
}

void IcePort::notifyCollectionDone() {
    if (auto receiver = candidateReceiver_.lock()) receiver->icePortReceivedLocalCandidate(*this, localCandidate_);
}

std::optional<SocketAddress> IcePort::bindAddressFor(const IceRemoteCandidate& remote) {
    return static_cast<const SocketAddress&>(remote);
}

bool IcePort::sendDataToCandidate(std::span<const uint8_t> data, const IceRemoteCandidate& candidate) {
    auto destination = bindAddressFor(candidate);
    if (!destination) return false;
    return sendData(data, *destination);
}

std::optional<IcePort::DirectRoute> IcePort::directRouteFor(const IceRemoteCandidate&) { return std::nullopt; }

bool IcePort::sendData(std::span<const uint8_t>, const SocketAddress&) { return true; }

// A message that cannot be serialized is dropped, and the result of sendData() is ignored, so
// callers learn of neither failure.
void IcePort::sendStunMessage(const StunMessage& message, const SocketAddress& to) {
    if (auto bytes = message.serializedData()) sendData(*bytes, to);
}

bool IcePort::canBindToRemoteCandidate(const IceRemoteCandidate&) { return true; }

void IcePort::bindToRemoteCandidate(const std::shared_ptr<IceRemoteCandidate>& remote) {
    if (!remote || !localCandidate_ || !canBindToRemoteCandidate(*remote)) return;
    auto request = StunMessage::messageWithType(StunMessage::kBindingRequest);
    // The receiver's name comes first: for peer "PEER" and own name "abc" this is "PEERabc". The
    // other side strips its own name from the front to find who is asking, as handleStunRequest()
    // does here.
    request.setString(StunAttribute::kUsername, remote->username() + localCandidate_->username());
    auto destination = bindAddressFor(*remote);
    if (destination) sendStunMessage(request, *destination);
    // The request is moved away here, so the first send has to come before. Without a destination
    // nothing has been sent and no address is noted, yet the check is still scheduled and stored.
    auto pending = StunPendingMessage::messageWithRequest(std::move(request), remote, shared_from_this());
    if (destination) pending->noteSentTo(*destination);
    pending->scheduleWithRetransmitInterval(context_.clock, kCheckRetransmitInterval, kCheckCancelInterval);
    pendingMessages_.insert(std::move(pending));
}

void IcePort::stunRequestTimeout() {
    if (auto repository = repositoryDelegate_.lock()) repository->icePortStunRequestTimedOut();
}

void IcePort::forgetOutgoingMessage(const std::shared_ptr<StunPendingMessage>& message) { pendingMessages_.erase(message); }

// The empty case must come first, since the rest reads data[0]. A first byte of 0x80 (128) is
// media, 0x40 (64) is neither.
IcePort::DatagramKind IcePort::kindOf(std::span<const uint8_t> data) {
    if (data.empty()) return DatagramKind::other;
    if (data[0] <= 3) return DatagramKind::stun;
    if (data[0] >= 128 && data[0] <= 191) return DatagramKind::media;
    return DatagramKind::other;
}

void IcePort::handlePacket(std::span<const uint8_t> data, const SocketAddress& from) {
    switch (kindOf(data)) {
        case DatagramKind::stun:
            if (auto message = StunMessage::readFromData(data)) handleStunMessage(*message, from);
            return;
        case DatagramKind::media:
            deliverData(data, from);
            return;
        case DatagramKind::other:
            return;
    }
}

void IcePort::handleStunMessage(const StunMessage& message, const SocketAddress& from) {
    if (!localCandidate_) return;
    // Types below 0x0100 are requests and 0x0100 to 0x010F responses; 0x0110 and above are
    // ignored.
    if (message.type() < 0x0100) {
        handleStunRequest(message, from);
    } else if (message.type() <= 0x010F) {
        handleStunResponse(message, from);
    }
}

void IcePort::handleStunRequest(const StunMessage& request, const SocketAddress& from) {
    auto repository = repositoryDelegate_.lock();
    if (!repository || !localCandidate_) return;
    const auto* usernameAttribute = request[StunAttribute::kUsername];
    auto username = usernameAttribute ? usernameAttribute->string() : std::nullopt;
    const std::string& own = localCandidate_->username();
    if (!username || !username->starts_with(own)) return;
    // What follows the own name is the peer's: with own name "abc", "abcPEER" looks up "PEER". A
    // username of just "abc" looks up the empty name, which counts if the repository knows it.
    auto remote = repository->icePortRemoteCandidateFor(username->substr(own.size()));
    if (!remote || request.type() != StunMessage::kBindingRequest) return;
    sendStunMessage(request.responseMessageFor(from), from);
    addValidatedSource(from);
    repository->icePortCanReceiveDataFrom(*this, remote);
    onSuccessfullBindingRequestReceived(request, remote, from);
}

void IcePort::handleStunResponse(const StunMessage& response, const SocketAddress& from) {
    if (response.type() != StunMessage::kBindingResponse) return;
    auto pending = validateStunResponse(response);
    // An answer from elsewhere proves nothing about the address the check went to: the check
    // stays pending for the real one.
    if (!pending || !pending->wasSentTo(from)) return;
    auto remote = pending->remoteCandidate();
    auto repository = repositoryDelegate_.lock();
    const bool held = remote && repository && repository->icePortContainsRemoteCandidate(*remote);
    // The local shared_ptr keeps the check alive even if cancelling takes it out of
    // pendingMessages_. The check ends here also when the repository no longer holds the remote,
    // but then no address is proved.
    pending->cancel();
    if (!held) return;
    addValidatedSource(from);
    if (repository->icePortCanWriteDataTo(*this, remote)) {
        if (!remote->username().empty()) allPeerKeepAliveUfrags_.insert(remote->username());
        scheduleKeepAlive();
    }
}

std::shared_ptr<StunPendingMessage> IcePort::validateStunResponse(const StunMessage& response) {
    auto pending = pendingMessageFor(response);
    if (!pending) return nullptr;
    const auto* answered = response[StunAttribute::kUsername];
    const auto* asked = pending->request()[StunAttribute::kUsername];
    // Matching the request is not enough: the response must also repeat its username unchanged.
    if (!answered || !asked || answered->string() != asked->string()) return nullptr;
    return pending;
}

std::shared_ptr<StunPendingMessage> IcePort::pendingMessageFor(const StunMessage& message) {
    for (const auto& pending : pendingMessages_) {
        if (pending->request().isEqualToMessage(message)) return pending;
    }
    return nullptr;
}

void IcePort::onSuccessfullBindingRequestReceived(const StunMessage&, const std::shared_ptr<IceRemoteCandidate>&,
                                                  const SocketAddress&) {}

void IcePort::scheduleKeepAlive() {
    // One timer serves every kept path, so a further path neither restarts it nor shifts its next
    // run.
    if (peerKeepAliveTimer_.isActive()) return;
    // The port owns the timer; a strong reference in the callback would keep the port alive
    // through its own timer.
    std::weak_ptr<IcePort> weak = weak_from_this();
    peerKeepAliveTimer_ = context_.clock.scheduleRepeating(platform::seconds(kPeerKeepAliveInterval), [weak] {
        if (auto self = weak.lock()) self->onPortKeepAlive();
    });
}

void IcePort::onPortKeepAlive() {
    auto repository = repositoryDelegate_.lock();
    if (!repository) return;
    auto self = shared_from_this();
    const auto ufrags = allPeerKeepAliveUfrags_;  // a check may change the set
    for (const auto& ufrag : ufrags) {
        auto remote = repository->icePortRemoteCandidateFor(ufrag);
        // A remote that has since moved to another port keeps its name in the set but is not
        // checked from here.
        if (remote && remote->associatedPort() == self) bindToRemoteCandidate(remote);
    }
}

void IcePort::cancelKeepAliveForRemoteCandidate(const IceRemoteCandidate& remote) {
    allPeerKeepAliveUfrags_.erase(remote.username());
    if (allPeerKeepAliveUfrags_.empty()) peerKeepAliveTimer_.cancel();
}

bool IcePort::isValidatedSource(const SocketAddress& address) const {
    return std::find(validatedSources_.begin(), validatedSources_.end(), address) != validatedSources_.end();
}

void IcePort::addValidatedSource(const SocketAddress& address) {
    // A known address keeps its place, so proving it again evicts nothing. Eviction follows the
    // order of first proof, not of use: with 64 stored, a new address pushes out the first.
    if (isValidatedSource(address)) return;
    if (validatedSources_.size() >= kMaxValidatedSources) validatedSources_.erase(validatedSources_.begin());
    validatedSources_.push_back(address);
}

void IcePort::deliverData(std::span<const uint8_t> data, const SocketAddress& from) {
    if (!isValidatedSource(from)) return;
    if (auto receiver = dataReceiver_.lock()) receiver->icePortReceivedDataFrom(*this, data, from);
}

}  // namespace qv
