/*
 * Runs a relay allocation on top of the STUN port. Allocate answers yield the relayed address,
 * which becomes the local candidate. Outgoing data is wrapped in Send requests for a single peer
 * until a Send response confirms the lock; from then on datagrams pass bare in both directions.
 * The pending peer address and the lock flag link the two directions: sending sets the address,
 * receiving sets the flag, and bare datagrams are credited to that address.
 */
#include "media/ice/IceRelayPort.h"

#include "media/ice/NetworkBuffer.h"

namespace qv {

// The port works on its own copy of the relay address, so later changes to the caller's copy do
// not reach it. The relay credentials double as the candidate's.
IceRelayPort::IceRelayPort(const NetworkThreadContext& context, const LocalAddress& local, const RelayAddress& relay)
    : IceStunPort(context, local, relay), relay_(relay) {
    ufrag_ = relay_.username();
    password_ = relay_.password();
    candidateType_ = IceCandidate::kTypeRelay;
}

// Called here because the base destructor could no longer reach this class's override, and the
// release would not be sent.
IceRelayPort::~IceRelayPort() { closeSocket(); }

StunMessage IceRelayPort::relayRequest(uint16_t type) {
    auto message = StunMessage::messageWithType(type);
    message.setStunCookie(relay_.magicCookie());
    // Must be the first attribute: its value then lands in bytes 24 to 27, where isRelayMessage
    // looks for the cookie.
    message.setUInt32(StunAttribute::kMagicCookie, relay_.magicCookie());
    message.setString(StunAttribute::kUsername, relay_.username());
    if (relay_.passwordRequired()) message.setString(StunAttribute::kPassword, relay_.password());
    return message;
}

StunMessage IceRelayPort::createStunRequestToServer(uint16_t type) {
    // Type 0 stands for Allocate.
    const uint16_t messageType = type == 0 ? StunMessage::kAllocateRequest : type;
    auto message = relayRequest(messageType);
    // Codec 0 is sent like any other; only a negative number leaves the attribute out.
    if (messageType == StunMessage::kAllocateRequest && preferredCodec_ >= 0) {
        message.setUInt32(StunAttribute::kCodec, static_cast<uint32_t>(preferredCodec_));
    }
    return message;
}

std::optional<SocketAddress> IceRelayPort::mappedAddressFor(const StunMessage& response) {
    if (response.type() != StunMessage::kAllocateResponse) return std::nullopt;
    if (const auto* lifetime = response[StunAttribute::kLifeTime]; lifetime && relay_.honorLifetime()) {
        setKeepAliveInterval(lifetime->uInt32());
    }
    const auto* mapped = response[StunAttribute::kMappedAddr];
    auto address = mapped ? mapped->addr() : std::nullopt;
    // Once an address has been granted, later requests of every type omit the password.
    if (address) relay_.setPasswordRequired(false);
    return address;
}

std::shared_ptr<IceLocalCandidate> IceRelayPort::addLocalCandidateForAddress(const SocketAddress& address) {
    if (!premadeLocalCandidate_) return IcePort::addLocalCandidateForAddress(address);
    // A premade candidate serves once; a later call takes the base class's path.
    auto candidate = std::move(premadeLocalCandidate_);
    premadeLocalCandidate_.reset();
    candidate->setAssociatedPort(shared_from_this());
    // Set before the collection is reported done, so whoever is told finds the candidate in place.
    localCandidate_ = candidate;
    notifyCollectionDone();
    if (auto remote = std::move(premadeRemoteCandidate_)) {
        premadeRemoteCandidate_.reset();
        remote->clearAssociatedPort();
        if (auto repository = repositoryDelegate()) repository->icePortAddWorkingRemoteCandidate(*this, remote);
        if (!remote->username().empty()) allPeerKeepAliveUfrags_.insert(remote->username());
        scheduleKeepAlive();
        onPortKeepAlive();
    }
    return candidate;
}

bool IceRelayPort::canBindToRemoteCandidate(const IceRemoteCandidate& remote) {
    auto repository = repositoryDelegate();
    // With several local candidates, only a peer whose username already has a translated address
    // may bind.
    if (repository && repository->icePortLocalCandidatesCount() > 1) {
        return translatedCandidateMap().contains(remote.username());
    }
    return true;
}

bool IceRelayPort::sendData(std::span<const uint8_t> data, const SocketAddress& to) {
    if (lockedTo_ || to == relay_) return IceUdpPort::sendData(data, relay_);
    // The first peer written to claims the port; data for another is refused even before the relay
    // confirms the lock.
    if (pendingLockAddress_ && *pendingLockAddress_ != to) return false;
    auto request = relayRequest(StunMessage::kSendRequest);
    request.setAddress(StunAttribute::kDstAddr, to);
    request.setUInt32(StunAttribute::kOptions, kOptionLock);
    request.setData(StunAttribute::kData, Bytes(data.begin(), data.end()));
    auto bytes = request.serializedData();
    if (!bytes) return false;
    // Set only after serializing succeeded, so a failed attempt does not tie the port to this
    // peer.
    pendingLockAddress_ = to;
    return IceUdpPort::sendData(*bytes, relay_);
}

bool IceRelayPort::isRelayMessage(std::span<const uint8_t> data, uint32_t cookie) {
    // 20 bytes of header, 4 of attribute type and length, and 4 of cookie value.
    if (data.size() < 28) return false;
    NetworkBufferReader reader(data.subspan(24, 4));
    return reader.readUInt32() == cookie;
}

void IceRelayPort::handlePacket(std::span<const uint8_t> data, const SocketAddress& from) {
    // Peers reach this port only through the relay; anything from elsewhere is not theirs.
    if (from != static_cast<const SocketAddress&>(relay_)) return;
    if (kindOf(data) != DatagramKind::stun || !isRelayMessage(data, relay_.magicCookie())) {
        // Once locked, the relay passes the peer's datagrams bare: they are the locked peer's.
        if (lockedTo_ && pendingLockAddress_) IceStunPort::handlePacket(data, *pendingLockAddress_);
        return;
    }
    auto message = StunMessage::readFromData(data);
    // Answers to the port's own requests end here; only the rest is treated as peer traffic.
    if (!message || handleServerAnswer(*message)) return;
    if (message->type() == StunMessage::kDataIndication) {
        const auto* source = (*message)[StunAttribute::kSrcAddr];
        const auto* payload = (*message)[StunAttribute::kData];
        auto sourceAddress = source ? source->addr() : std::nullopt;
        if (!sourceAddress || !payload || payload->data().empty()) return;
        IceStunPort::handlePacket(payload->data(), *sourceAddress);
    } else if (message->type() == StunMessage::kSendResponse) {
        const auto* options = (*message)[StunAttribute::kOptions];
        // The lock is one-way: nothing in this class clears it.
        if (!lockedTo_ && options && (options->uInt32() & kOptionLock) != 0) lockedTo_ = true;
    }
}

bool IceRelayPort::closeSocket() {
    if (!socketHelper()) return false;
    if (relay_.unsubscribe()) {
        auto release = createStunRequestToServer(0);
        release.setUInt32(StunAttribute::kLifeTime, 0);
        if (auto bytes = release.serializedData()) {
            // The release has no answer to wait for, so the same bytes go out several times in
            // case datagrams are lost. This has to happen before the socket is disabled below.
            for (int i = 0; i < kReleaseBurst; ++i) socketHelper()->sendPacket(*bytes, relay_);
        }
        takeSocketHelper()->disable();
    }
    return IceStunPort::closeSocket();
}

}  // namespace qv
