/*
 * Ties a port's life to one UDP socket. The socket is opened on the port's local address, its
 * datagrams go to handlePacket, and its bound port number is written back before the address is
 * offered as a candidate. Sends and direct routes share one marking step and yield nothing without
 * a socket.
 */
#include "media/ice/IceUdpPort.h"

namespace qv {

IceUdpPort::IceUdpPort(const NetworkThreadContext& context, const LocalAddress& local) : IcePort(context, local) {}

IceUdpPort::~IceUdpPort() {
    if (socketHelper_) socketHelper_->close();
}

bool IceUdpPort::openSocket() {
    // The port owns the helper, so the callback holds the port weakly to avoid a cycle; a datagram
    // after the port is gone is dropped.
    std::weak_ptr<IcePort> weak = weak_from_this();
    socketHelper_ = UdpSocketHelper::helperWithLocalAddress(
        context_, local_, [weak](std::span<const uint8_t> data, const SocketAddress& from) {
            if (auto self = weak.lock()) self->handlePacket(data, from);
        });
    if (!socketHelper_) return false;
    local_.setPort(socketHelper_->localPort());
    return true;
}

void IceUdpPort::createSocket() {
    if (!openSocket()) {
        cannotDiscoverCandidates();
        return;
    }
    if (portAvailable_) addLocalCandidateForAddress(local_);
}

bool IceUdpPort::closeSocket() {
    // Emptying the member first makes directRouteFor refuse new routes while the repository is
    // told.
    if (auto helper = std::move(socketHelper_)) {
        // A path through this socket stops being used by other threads before it closes.
        if (auto repository = repositoryDelegate()) repository->icePortRouteChanged(*this);
        helper->close();
    }
    return IcePort::closeSocket();
}

void IceUdpPort::markForPayload() {
    if (everSentPayload_) return;
    everSentPayload_ = true;
    if (enableQoS_) socketHelper_->setToS(UdpSocketHelper::kMediaTypeOfService);
}

bool IceUdpPort::sendData(std::span<const uint8_t> data, const SocketAddress& to) {
    if (!socketHelper_) return false;
    markForPayload();
    return socketHelper_->sendPacket(data, to);
}

std::optional<IcePort::DirectRoute> IceUdpPort::directRouteFor(const IceRemoteCandidate& remote) {
    if (!socketHelper_ || socketHelper_->isClosed()) return std::nullopt;
    auto address = bindAddressFor(remote);
    if (!address) return std::nullopt;
    auto destination = socketHelper_->destinationFor(*address);
    if (!destination) return std::nullopt;
    // Marked last, so a failed lookup doesn't use up the one-time marking.
    markForPayload();
    return DirectRoute{socketHelper_->nativeHandle(), *destination};
}

}  // namespace qv
