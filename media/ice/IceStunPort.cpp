/*
 * Opens a UDP socket, asks a STUN server which public address it is seen from, and offers that
 * address as the port's local candidate. The request is resent by a repeating timer until an
 * answer matches or the cancel timer fires; the first answer makes the port available and starts
 * the keep-alive, which begins new requests. Incoming STUN is tried as a server answer first and
 * otherwise handled as peer traffic. Separately, the port maps peer user names to the address
 * their checks came from, and that address overrides the announced one when binding.
 */
#include "media/ice/IceStunPort.h"

#include <algorithm>

namespace qv {

IceStunPort::IceStunPort(const NetworkThreadContext& context, const LocalAddress& local,
                         const StunAddress& stunServerAddress)
    : IceUdpPort(context, local), stunServerAddress_(stunServerAddress) {
    candidateType_ = IceCandidate::kTypeStun;
}

IceStunPort::~IceStunPort() = default;

void IceStunPort::createSocket() {
    // Must be cleared before the request goes out: takeServerAnswer records an address and adds a
    // candidate only while the port is unavailable.
    setPortAvailable(false);
    if (!openSocket()) {
        cannotDiscoverCandidates();
        return;
    }
    sendBindingRequest();
}

bool IceStunPort::closeSocket() {
    if (!IceUdpPort::closeSocket()) return false;
    destroyTimers();
    return true;
}

void IceStunPort::destroyTimers() {
    stunRetransmitTimer_.cancel();
    stunCancelTimer_.cancel();
    stunKeepAliveTimer_.cancel();
    // With no request stored, an answer that arrives late matches nothing in handleServerAnswer.
    lastSentStunMessage_.reset();
}

// Types 0 and 1 both become a Binding request; sendBindingRequest passes 0.
StunMessage IceStunPort::createStunRequestToServer(uint16_t type) {
    auto message = StunMessage::messageWithType(type < 2 ? StunMessage::kBindingRequest : type);
    message.setStunCookie(stunServerAddress().magicCookie());
    return message;
}

void IceStunPort::sendBindingRequest() {
    // Replaces the stored request, so from here on answers are compared with the new one. Retries
    // resend the stored message itself, so an answer to any of the copies still counts.
    lastSentStunMessage_ = createStunRequestToServer(0);
    sendBindingRequestWith(*lastSentStunMessage_);
}

void IceStunPort::sendBindingRequestWith(const StunMessage& message) {
    auto bytes = message.serializedData();
    if (!bytes || !sendData(*bytes, stunServerAddress())) return;
    std::weak_ptr<IcePort> weak = weak_from_this();
    // The timers hold the port weakly, so a pending one neither keeps it alive nor touches it once
    // destroyed.
    auto self = [weak] { return std::static_pointer_cast<IceStunPort>(weak.lock()); };
    // Retries come through here too, so an active timer is left running. With the defaults, a
    // resend every 0.13 s fits about 15 times into the 2 s limit; an interval of 0 is raised to
    // 0.05 s.
    if (!stunRetransmitTimer_.isActive()) {
        stunRetransmitTimer_ = context_.clock.scheduleRepeating(
            platform::seconds(std::max(retryInterval_, kMinRetryInterval)), [self] {
                if (auto port = self()) port->onStunPortRetry();
            });
    }
    // The limit counts from the first send of a transaction; resends do not extend it.
    if (!stunCancelTimer_.isActive()) {
        stunCancelTimer_ = context_.clock.schedule(platform::seconds(cancelInterval_), [self] {
            if (auto port = self()) port->onStunPortTimedOut();
        });
    }
}

void IceStunPort::onStunPortRetry() {
    if (!stunCancelTimer_.isActive()) return;
    if (!lastSentStunMessage_) lastSentStunMessage_ = createStunRequestToServer(0);
    sendBindingRequestWith(*lastSentStunMessage_);
}

void IceStunPort::onStunPortKeepAlive() { sendBindingRequest(); }

void IceStunPort::onStunPortTimedOut() {
    stunRetransmitTimer_.cancel();
    stunCancelTimer_.cancel();
    // An active keep-alive means the server has answered before, so the candidate stands and the
    // next keep-alive asks again. Failure is reported only when no answer ever came.
    if (!stunKeepAliveTimer_.isActive()) cannotDiscoverCandidates();
}

bool IceStunPort::isBindingResponse(const StunMessage& message) {
    if (!lastSentStunMessage_ || !lastSentStunMessage_->isEqualToMessage(message)) return false;
    return mappedAddressFor(message).has_value();
}

std::optional<SocketAddress> IceStunPort::mappedAddressFor(const StunMessage& response) {
    if (response.type() != StunMessage::kBindingResponse) return std::nullopt;
    const auto* mapped = response[StunAttribute::kMappedAddr];
    return mapped ? mapped->addr() : std::nullopt;
}

bool IceStunPort::handleServerAnswer(const StunMessage& message) {
    if (!lastSentStunMessage_ || !lastSentStunMessage_->isEqualToMessage(message)) return false;
    auto mapped = mappedAddressFor(message);
    if (!mapped) return false;
    takeServerAnswer(*mapped);
    return true;
}

void IceStunPort::takeServerAnswer(const SocketAddress& mapped) {
    // A repeated or keep-alive answer skips this block, so the candidate is not added twice. The
    // address is stored before the port becomes available because mappedAddress() returns it from
    // that moment.
    if (!portAvailable()) {
        mappedAddress_ = mapped;
        setPortAvailable(true);
        addLocalCandidateForAddress(mapped);
    }
    stunRetransmitTimer_.cancel();
    stunCancelTimer_.cancel();
    if (!stunKeepAliveTimer_.isActive()) {
        std::weak_ptr<IcePort> weak = weak_from_this();
        stunKeepAliveTimer_ = context_.clock.scheduleRepeating(
            platform::seconds(std::max(keepAliveInterval_, kMinKeepAliveInterval)), [weak] {
                if (auto port = std::static_pointer_cast<IceStunPort>(weak.lock())) port->onStunPortKeepAlive();
            });
    }
}

void IceStunPort::handlePacket(std::span<const uint8_t> data, const SocketAddress& from) {
    switch (kindOf(data)) {
        case DatagramKind::media:
            deliverData(data, from);
            return;
        case DatagramKind::other:
            return;
        case DatagramKind::stun:
            break;
    }
    auto message = StunMessage::readFromData(data);
    // Unparsable messages are dropped, and a server answer ends here so that it is not also
    // handled as a peer's message.
    if (!message || handleServerAnswer(*message)) return;
    handleStunMessage(*message, from);
}

void IceStunPort::onSuccessfullBindingRequestReceived(const StunMessage&,
                                                      const std::shared_ptr<IceRemoteCandidate>& remote,
                                                      const SocketAddress& from) {
    // The first address seen for a user name is kept; later checks under that name change nothing.
    if (translatedCandidateMap_.contains(remote->username())) return;
    // Stored before the repository is told, so a bindAddressFor call made in response already gets
    // the new address.
    translatedCandidateMap_.emplace(remote->username(), from);
    if (auto repository = repositoryDelegate()) repository->icePortRouteChanged(*this);
    if (!remote->hasAssociatedPort()) bindToRemoteCandidate(remote);
}

std::optional<SocketAddress> IceStunPort::bindAddressFor(const IceRemoteCandidate& remote) {
    auto repository = repositoryDelegate();
    if (!repository || !repository->icePortContainsRemoteCandidate(remote)) return std::nullopt;
    if (auto found = translatedCandidateMap_.find(remote.username()); found != translatedCandidateMap_.end()) {
        return found->second;
    }
    return static_cast<const SocketAddress&>(remote);
}

// A relay candidate whose checks have not been seen is accepted only while the repository holds at
// most one remote candidate; without a repository it is refused.
bool IceStunPort::canBindToRemoteCandidate(const IceRemoteCandidate& remote) {
    if (translatedCandidateMap_.contains(remote.username()) || remote.type() != IceCandidate::kTypeRelay) return true;
    auto repository = repositoryDelegate();
    return repository && repository->icePortRemoteCandidatesCount() < 2;
}

std::optional<SocketAddress> IceStunPort::mappedAddress() const {
    // Hides an address left from an earlier socket while a reopened port waits for its answer.
    if (!portAvailable()) return std::nullopt;
    return mappedAddress_;
}

}  // namespace qv
