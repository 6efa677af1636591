#pragma once

#include <map>
#include <optional>
#include <string>

#include "media/ice/IceUdpPort.h"
#include "media/ice/StunMessage.h"

namespace qv {

// A port whose candidate is its public (server reflexive) address, learnt from a STUN server
// with Binding requests (sent again every `retryInterval` until answered, given up after
// `cancelInterval`) and kept alive with a new request every `keepAliveInterval`. It remembers
// the address each peer's checks come from and answers the peer there. On the call's
// networking thread; destroying it stops it.
class IceStunPort : public IceUdpPort {
public:
    // Floors of the server timers: a zero interval would make a repeating timer spin.
    static constexpr double kMinRetryInterval = 0.05;
    static constexpr double kMinKeepAliveInterval = 1.0;

    IceStunPort(const NetworkThreadContext& context, const LocalAddress& local, const StunAddress& stunServerAddress);
    ~IceStunPort() override;

    void createSocket() override;
    bool closeSocket() override;

    // A new server transaction.
    void sendBindingRequest();
    void sendBindingRequestWith(const StunMessage& message);
    void onStunPortRetry();
    void onStunPortKeepAlive();
    void onStunPortTimedOut();
    void destroyTimers();
    // A server request of `type` (Binding for types below 2) with a fresh transaction id.
    virtual StunMessage createStunRequestToServer(uint16_t type);
    // The message answers the server request in flight and gives an address.
    bool isBindingResponse(const StunMessage& message);
    // The address an answer gives: the MappedAddr of a Binding Response.
    virtual std::optional<SocketAddress> mappedAddressFor(const StunMessage& response);

    void handlePacket(std::span<const uint8_t> data, const SocketAddress& from) override;
    void onSuccessfullBindingRequestReceived(const StunMessage& request,
                                             const std::shared_ptr<IceRemoteCandidate>& remote,
                                             const SocketAddress& from) override;
    std::optional<SocketAddress> bindAddressFor(const IceRemoteCandidate& remote) override;
    bool canBindToRemoteCandidate(const IceRemoteCandidate& remote) override;

    // The public address, while the port has one.
    std::optional<SocketAddress> mappedAddress() const;
    virtual const StunAddress& stunServerAddress() const { return stunServerAddress_; }
    const std::optional<StunMessage>& lastSentStunMessage() const { return lastSentStunMessage_; }
    double retryInterval() const { return retryInterval_; }
    void setRetryInterval(double seconds) { retryInterval_ = seconds; }
    double keepAliveInterval() const { return keepAliveInterval_; }
    void setKeepAliveInterval(double seconds) { keepAliveInterval_ = seconds; }
    double cancelInterval() const { return cancelInterval_; }
    void setCancelInterval(double seconds) { cancelInterval_ = seconds; }
    const std::map<std::string, SocketAddress>& translatedCandidateMap() const { return translatedCandidateMap_; }
    bool hasKeepAliveTimer() const { return stunKeepAliveTimer_.isActive(); }
    bool hasRetransmitTimer() const { return stunRetransmitTimer_.isActive(); }

protected:
    // When `message` answers the server request: the first answer gives the candidate; every
    // one ends the transaction and keeps the keep-alive running. False for any other message.
    bool handleServerAnswer(const StunMessage& message);

private:
    void takeServerAnswer(const SocketAddress& mapped);


    std::optional<SocketAddress> mappedAddress_;
    std::optional<StunMessage> lastSentStunMessage_;
    platform::TimerHandle stunRetransmitTimer_;
    platform::TimerHandle stunKeepAliveTimer_;
    platform::TimerHandle stunCancelTimer_;
    StunAddress stunServerAddress_;
    double retryInterval_ = 0.13;
    double keepAliveInterval_ = 10.0;
    double cancelInterval_ = 2.0;
    std::map<std::string, SocketAddress> translatedCandidateMap_;
};

}  // namespace qv
