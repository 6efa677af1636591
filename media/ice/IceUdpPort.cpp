#include "media/ice/IceUdpPort.h"

namespace qv {

IceUdpPort::IceUdpPort(const NetworkThreadContext& context, const LocalAddress& local) : IcePort(context, local) {}

IceUdpPort::~IceUdpPort() {
    if (socketHelper_) socketHelper_->close();
}

bool IceUdpPort::openSocket() {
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
    if (socketHelper_) {
        socketHelper_->close();
        socketHelper_.reset();
    }
    return IcePort::closeSocket();
}

bool IceUdpPort::sendData(std::span<const uint8_t> data, const SocketAddress& to) {
    if (!socketHelper_) return false;
    if (!everSentPayload_) {
        everSentPayload_ = true;
        if (enableQoS_) socketHelper_->setToS(UdpSocketHelper::kMediaTypeOfService);
    }
    return socketHelper_->sendPacket(data, to);
}

}  // namespace qv
