#pragma once

#include <memory>

#include "media/ice/IcePort.h"
#include "media/ice/UdpSocketHelper.h"

namespace qv {

// A port with a UDP socket on its local address: a host port, whose candidate is the bound
// local address itself, known as soon as the socket is open. The base of the STUN and relay
// ports. On the call's networking thread; destroying it stops it.
class IceUdpPort : public IcePort {
public:
    IceUdpPort(const NetworkThreadContext& context, const LocalAddress& local);
    ~IceUdpPort() override;

    void createSocket() override;
    bool closeSocket() override;
    // Before the first datagram the port ever sends, marks the socket's traffic for voice
    // when QoS is on.
    bool sendData(std::span<const uint8_t> data, const SocketAddress& to) override;
    // The socket and `remote`'s address in the socket's family; the socket is marked as the
    // first send would mark it.
    std::optional<DirectRoute> directRouteFor(const IceRemoteCandidate& remote) override;

    bool everSentPayload() const { return everSentPayload_; }
    bool portAvailable() const { return portAvailable_; }
    void setPortAvailable(bool available) { portAvailable_ = available; }
    bool enableQoS() const { return enableQoS_; }
    void setEnableQoS(bool enable) { enableQoS_ = enable; }
    const std::shared_ptr<UdpSocketHelper>& socketHelper() const { return socketHelper_; }

protected:
    // Opens the socket on `local_` and writes the bound port into it; false when refused.
    bool openSocket();
    std::shared_ptr<UdpSocketHelper> takeSocketHelper() { return std::move(socketHelper_); }

private:
    void markForPayload();

    bool everSentPayload_ = false;
    bool portAvailable_ = true;
    bool enableQoS_ = false;
    std::shared_ptr<UdpSocketHelper> socketHelper_;
};

}  // namespace qv
