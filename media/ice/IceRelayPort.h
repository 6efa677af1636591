#pragma once

#include <memory>
#include <optional>

#include "media/ice/IceStunPort.h"
#include "media/ice/RelayAddress.h"

namespace qv {

// A port whose candidate is an address on the service's media relay: it allocates with
// Allocate requests (the relay's cookie in the header and as the leading MagicCookie
// attribute), refreshes the allocation, wraps every datagram for the peer in a Send request
// until the relay locks the allocation to that one peer, and unwraps the peer's datagrams
// from Data indications. Everything it takes comes from the relay's address. A premade
// configuration may hand it a ready local candidate and its peer. On the call's networking
// thread; destroying it stops it (releasing the allocation when the relay asks for that).
class IceRelayPort : public IceStunPort {
public:
    // The relay's answer to a Send request locks the allocation when this Options bit is set.
    static constexpr uint32_t kOptionLock = 1;
    // Allocate requests with LifeTime 0 sent when releasing the allocation.
    static constexpr int kReleaseBurst = 4;

    IceRelayPort(const NetworkThreadContext& context, const LocalAddress& local, const RelayAddress& relay);
    ~IceRelayPort() override;

    bool closeSocket() override;
    bool canBindToRemoteCandidate(const IceRemoteCandidate& remote) override;
    // Allocate requests carry MagicCookie, Username, Password (while required) and Codec
    // (when a codec is preferred).
    StunMessage createStunRequestToServer(uint16_t type) override;
    // The relayed address of an Allocate Response.
    std::optional<SocketAddress> mappedAddressFor(const StunMessage& response) override;
    std::shared_ptr<IceLocalCandidate> addLocalCandidateForAddress(const SocketAddress& address) override;
    bool sendData(std::span<const uint8_t> data, const SocketAddress& to) override;
    // None: what goes to the peer goes through the relay, wrapped until the relay locks.
    std::optional<DirectRoute> directRouteFor(const IceRemoteCandidate&) override { return std::nullopt; }
    void handlePacket(std::span<const uint8_t> data, const SocketAddress& from) override;
    const StunAddress& stunServerAddress() const override { return relay_; }

    const RelayAddress& relay() const { return relay_; }
    bool lockedTo() const { return lockedTo_; }
    const std::optional<SocketAddress>& pendingLockAddress() const { return pendingLockAddress_; }
    int32_t preferredCodec() const { return preferredCodec_; }
    void setPreferredCodec(int32_t codec) { preferredCodec_ = codec; }
    void setPremadeCandidates(std::shared_ptr<IceLocalCandidate> local, std::shared_ptr<IceRemoteCandidate> remote) {
        premadeLocalCandidate_ = std::move(local);
        premadeRemoteCandidate_ = std::move(remote);
    }

    // Whether a datagram is one of the relay's own messages: 28 bytes or more whose bytes 24 to
    // 27 hold `cookie` (the value of the leading MagicCookie attribute).
    static bool isRelayMessage(std::span<const uint8_t> data, uint32_t cookie);

private:
    // A request of `type` with the attributes every relay request carries.
    StunMessage relayRequest(uint16_t type);

    RelayAddress relay_;
    bool lockedTo_ = false;
    std::optional<SocketAddress> pendingLockAddress_;
    int32_t preferredCodec_ = -1;
    std::shared_ptr<IceLocalCandidate> premadeLocalCandidate_;
    std::shared_ptr<IceRemoteCandidate> premadeRemoteCandidate_;
};

}  // namespace qv
