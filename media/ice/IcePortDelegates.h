#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace qv {

class IcePort;
class IceLocalCandidate;
class IceRemoteCandidate;
class SocketAddress;

// Told when a port's local candidate is known, or that the port has none (the allocator).
class IcePortCandidateReceiver {
public:
    virtual ~IcePortCandidateReceiver() = default;
    virtual void icePortReceivedLocalCandidate(IcePort& port, const std::shared_ptr<IceLocalCandidate>& candidate) = 0;
};

// Given every datagram of the peer that is not a STUN message (the agent).
class IcePortDataReceiver {
public:
    virtual ~IcePortDataReceiver() = default;
    virtual void icePortReceivedDataFrom(IcePort& port, std::span<const uint8_t> data, const SocketAddress& from) = 0;
};

// The agent's store of remote candidates and judge of writable paths, as the ports ask it.
class IcePortRemoteRepositoryDelegate {
public:
    virtual ~IcePortRemoteRepositoryDelegate() = default;
    virtual std::shared_ptr<IceRemoteCandidate> icePortRemoteCandidateFor(const std::string& username) = 0;
    // Looked up by user name.
    virtual bool icePortContainsRemoteCandidate(const IceRemoteCandidate& remote) = 0;
    // A check from `remote` was answered on `port`: its media may come in there.
    virtual void icePortCanReceiveDataFrom(IcePort& port, const std::shared_ptr<IceRemoteCandidate>& remote) = 0;
    // A check from `port` to `remote` was answered: true when `port` becomes its path.
    virtual bool icePortCanWriteDataTo(IcePort& port, const std::shared_ptr<IceRemoteCandidate>& remote) = 0;
    // A peer candidate known to work through `port` from the start (a premade relay peer).
    virtual void icePortAddWorkingRemoteCandidate(IcePort& port, const std::shared_ptr<IceRemoteCandidate>& remote) = 0;
    virtual void icePortStunRequestTimedOut() = 0;
    virtual std::size_t icePortRemoteCandidatesCount() = 0;
    virtual std::size_t icePortLocalCandidatesCount() = 0;
    // What `port` sends through may have changed (where a peer's checks come from, or its
    // socket is about to close): a path through it is looked at again.
    virtual void icePortRouteChanged(IcePort& port) { (void)port; }
};

}  // namespace qv
