#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "media/ice/IceCandidate.h"
#include "media/ice/IcePortDelegates.h"
#include "media/ice/NetworkThreadContext.h"
#include "media/ice/SocketAddress.h"
#include "media/ice/StunMessage.h"
#include "platform/Clock.h"

namespace qv {

class StunPendingMessage;

// One local UDP socket with the one candidate it offers to the peer, and the simplified peer
// checks every port performs: a Binding request carries only a Username, the peer candidate's
// user name followed by the own candidate's; there is no password, integrity, pairing or
// nomination. A check answered on a port makes the peer candidate writable through it; a
// peer's check answered on a port lets the port deliver that peer's media. Media is taken
// only from addresses a check has proved, in either direction.
// The base sends nothing; `IceUdpPort` and its subclasses own a socket. Made by the allocator
// and kept in a `std::shared_ptr`; everything, timers included, on the call's networking
// thread. Holds its receivers and repository weakly.
class IcePort : public std::enable_shared_from_this<IcePort> {
public:
    static constexpr double kCheckRetransmitInterval = 0.275;
    static constexpr double kCheckCancelInterval = 1.6;
    static constexpr double kPeerKeepAliveInterval = 17.8;
    static constexpr std::size_t kUfragLength = 16;
    // Addresses whose media a port accepts at once; the oldest goes first.
    static constexpr std::size_t kMaxValidatedSources = 64;

    IcePort(const NetworkThreadContext& context, const LocalAddress& local);
    virtual ~IcePort();
    IcePort(const IcePort&) = delete;
    IcePort& operator=(const IcePort&) = delete;

    // Keeps the receiver and opens the socket.
    void startWithCandidateReceiver(const std::weak_ptr<IcePortCandidateReceiver>& receiver);
    // When the socket closes: forgets pending checks, the candidate, the receiver and the
    // keep-alive paths.
    void stop();

    virtual void createSocket() {}
    // Clears the repository; true when the port may be considered stopped.
    virtual bool closeSocket();

    // Makes the local candidate on `address` and tells the receiver.
    virtual std::shared_ptr<IceLocalCandidate> addLocalCandidateForAddress(const SocketAddress& address);
    // The port offers no candidate.
    void cannotDiscoverCandidates();
    void notifyCollectionDone();

    // Where to send to reach `remote`; the base gives the candidate's own address.
    virtual std::optional<SocketAddress> bindAddressFor(const IceRemoteCandidate& remote);
    bool sendDataToCandidate(std::span<const uint8_t> data, const IceRemoteCandidate& candidate);
    // The socket and the address a packet for `remote` goes out on when it goes as it is (a
    // plain UDP path), so that another thread may send it; none through a relay or without a
    // socket (the base has none).
    struct DirectRoute {
        int socket = -1;
        SocketAddress destination;
    };
    virtual std::optional<DirectRoute> directRouteFor(const IceRemoteCandidate& remote);
    // The base sends nothing and answers true.
    virtual bool sendData(std::span<const uint8_t> data, const SocketAddress& to);
    void sendStunMessage(const StunMessage& message, const SocketAddress& to);

    // Whether this port may check `remote`.
    virtual bool canBindToRemoteCandidate(const IceRemoteCandidate& remote);
    // One check to `remote`, sent again until answered or given up.
    void bindToRemoteCandidate(const std::shared_ptr<IceRemoteCandidate>& remote);
    void stunRequestTimeout();
    void forgetOutgoingMessage(const std::shared_ptr<StunPendingMessage>& message);

    // What a datagram is, told by its first byte before anything parses it (RFC 7983): 0-3 a
    // STUN message, 128-191 RTP or RTCP; anything else is no one's here.
    enum class DatagramKind { stun, media, other };
    static DatagramKind kindOf(std::span<const uint8_t> data);

    // Every datagram the socket receives: a STUN message to `handleStunMessage`, media to
    // `deliverData`, anything else (and STUN that does not parse) dropped.
    virtual void handlePacket(std::span<const uint8_t> data, const SocketAddress& from);
    void handleStunMessage(const StunMessage& message, const SocketAddress& from);
    void handleStunRequest(const StunMessage& request, const SocketAddress& from);
    void handleStunResponse(const StunMessage& response, const SocketAddress& from);
    // The pending check `response` answers, or null. An answer counts only when it comes from
    // where the check was sent (`handleStunResponse` makes sure).
    std::shared_ptr<StunPendingMessage> validateStunResponse(const StunMessage& response);
    std::shared_ptr<StunPendingMessage> pendingMessageFor(const StunMessage& message);
    // Called after a peer's check was answered.
    virtual void onSuccessfullBindingRequestReceived(const StunMessage& request,
                                                     const std::shared_ptr<IceRemoteCandidate>& remote,
                                                     const SocketAddress& from);

    void scheduleKeepAlive();
    void onPortKeepAlive();
    void cancelKeepAliveForRemoteCandidate(const IceRemoteCandidate& remote);

    float preference() const { return preference_; }
    void setPreference(float preference) { preference_ = preference; }
    const LocalAddress& local() const { return local_; }
    uint64_t candidateType() const { return candidateType_; }
    const std::string& ufrag() const { return ufrag_; }
    const std::string& password() const { return password_; }
    const std::shared_ptr<IceLocalCandidate>& localCandidate() const { return localCandidate_; }
    const std::set<std::string>& allPeerKeepAliveUfrags() const { return allPeerKeepAliveUfrags_; }
    bool hasPeerKeepAliveTimer() const { return peerKeepAliveTimer_.isActive(); }
    std::size_t pendingMessagesCount() const { return pendingMessages_.size(); }
    void setDataReceiver(const std::weak_ptr<IcePortDataReceiver>& receiver) { dataReceiver_ = receiver; }
    void setRepositoryDelegate(const std::weak_ptr<IcePortRemoteRepositoryDelegate>& delegate) {
        repositoryDelegate_ = delegate;
    }
    std::shared_ptr<IcePortRemoteRepositoryDelegate> repositoryDelegate() const { return repositoryDelegate_.lock(); }
    // Whether media from `address` is taken.
    bool isValidatedSource(const SocketAddress& address) const;

protected:
    // A check proved `address`: its media is taken from now on.
    void addValidatedSource(const SocketAddress& address);
    // A media datagram: to the data receiver when it comes from a proved address, else
    // dropped.
    void deliverData(std::span<const uint8_t> data, const SocketAddress& from);

    NetworkThreadContext context_;
    LocalAddress local_;
    uint64_t candidateType_ = IceCandidate::kTypeHost;
    std::string ufrag_;
    std::string password_;
    std::shared_ptr<IceLocalCandidate> localCandidate_;
    std::set<std::string> allPeerKeepAliveUfrags_;

private:
    std::set<std::shared_ptr<StunPendingMessage>> pendingMessages_;
    float preference_ = -1.0F;
    platform::TimerHandle peerKeepAliveTimer_;
    std::weak_ptr<IcePortCandidateReceiver> candidateReceiver_;
    std::weak_ptr<IcePortDataReceiver> dataReceiver_;
    std::weak_ptr<IcePortRemoteRepositoryDelegate> repositoryDelegate_;
    std::vector<SocketAddress> validatedSources_;
};

}  // namespace qv
