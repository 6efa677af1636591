#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>

#include "media/ice/DirectSendPath.h"
#include "media/ice/IceAllocator.h"
#include "media/ice/IceCandidate.h"
#include "media/ice/IcePortDelegates.h"
#include "media/ice/IceServerConfig.h"
#include "media/ice/NetworkThreadContext.h"

namespace qv {

// What a call hears from its ICE agent.
class IceDelegate {
public:
    virtual ~IceDelegate() = default;
    // A local candidate to announce to the peer (unless it is premade).
    virtual void iceGatheredLocalCandidate(const std::shared_ptr<IceLocalCandidate>& candidate) = 0;
    // One datagram from the peer that is not a STUN message (an RTP packet).
    virtual void iceReceivedData(std::span<const uint8_t> data) = 0;
    // The configuration finished discovery.
    virtual void iceRetrievedServerConfig(const std::shared_ptr<IceServerConfig>& config) = 0;
    // A peer check went unanswered.
    virtual void iceStunRequestTimedOut() = 0;
};

// The NAT-traversal agent of one call, used as a datagram pipe: `sendData` sends a packet to
// the peer over the best writable path and the peer's datagrams come back through the
// delegate. It keeps the local and remote candidates (by user name), lets its allocator gather,
// lets the ports check every local/remote pair, and chooses the path: the writable remote
// candidate of the highest preference, replaced only by one more than 20% better. What the peer
// can make it do is bounded: it keeps at most `kMaxRemoteCandidates` remote candidates (making
// room only by dropping ones of an older generation), and new checks of its own leave one at
// a time, `kCheckPacing` apart. While the chosen path is a plain UDP address, the agent
// publishes it in the call's `DirectSendPath` (set with `setDirectPath`), so that packets can go
// out without the networking thread; it clears it when the path goes through a relay, changes
// to none, or the agent stops, before any socket closes.
// Lives on the call's networking thread, which creates, starts and stops it; the call's screen
// may read `isDiscoveringCandidates`, `bestWritableCandidate` and `lastReadCandidate` from the
// main thread, which get a whole, live value under a lock. Holds its delegate weakly; owns its
// allocator, which owns the ports. Keep it in a `std::shared_ptr`.
class Ice : public IceAllocatorDelegate,
            public IcePortRemoteRepositoryDelegate,
            public IcePortDataReceiver,
            public IceServerConfigDiscoverDelegate,
            public std::enable_shared_from_this<Ice> {
public:
    static constexpr double kDiscoveringPeriod = 7.0;
    // A writable path replaces the best one only when this much better.
    static constexpr float kBetterPathFactor = 1.2F;
    // A peer announces a host, a server reflexive and a relayed candidate per interface.
    static constexpr std::size_t kMaxRemoteCandidates = 16;
    // Between two new checks (the pace of RFC 5245's Ta for a voice stream).
    static constexpr platform::Clock::Duration kCheckPacing = std::chrono::milliseconds(20);

    static std::shared_ptr<Ice> iceWithDelegate(const NetworkThreadContext& context,
                                                const std::weak_ptr<IceDelegate>& delegate,
                                                IceAllocator::InterfaceSource interfaces = {});

    struct ConstructionKey {
        explicit ConstructionKey() = default;
    };
    Ice(ConstructionKey, const NetworkThreadContext& context, const std::weak_ptr<IceDelegate>& delegate);
    ~Ice() override;

    // Set before `startDiscoverCandidates`.
    void setEnableQoS(bool enable) { enableQoS_ = enable; }
    void setIAmCaller(bool caller) { iAmCaller_ = caller; }
    void setNoAllocationDelay(bool value);
    void setStartingLocalCandidateGeneration(int64_t generation);
    // Where the chosen path is published for other threads' sends; none by default.
    void setDirectPath(std::shared_ptr<DirectSendPath> path);
    const std::shared_ptr<DirectSendPath>& directPath() const { return directPath_; }

    // Discovers the configuration, then gathers.
    void startDiscoverCandidates(const std::shared_ptr<IceServerConfig>& config);
    // Ends everything; destroying the agent stops it.
    void stop();
    // A peer candidate from the call signalling.
    void addRemoteCandidate(const std::shared_ptr<IceRemoteCandidate>& remote);
    // Lets this side send checks; the call calls it when media may start.
    void startOutboundBindings();
    // False when there is no path yet.
    bool sendData(std::span<const uint8_t> data);

    bool enableQoS() const { return enableQoS_; }
    bool isFirstParty() const { return iAmCaller_; }
    bool noAllocationDelay() const { return noAllocationDelay_; }
    bool allowOutboundBindings() const { return allowOutboundBindings_; }
    int64_t startingLocalCandidateGeneration() const { return startingLocalCandidateGeneration_; }
    int64_t currentRemoteCandidateGeneration() const { return currentRemoteCandidateGeneration_; }
    void setCurrentRemoteCandidateGeneration(int64_t generation) { currentRemoteCandidateGeneration_ = generation; }
    const std::shared_ptr<IceServerConfig>& serverConfig() const { return serverConfig_; }
    const std::shared_ptr<IceAllocator>& allocator() const { return allocator_; }
    std::size_t localCandidatesCount() const { return localCandidates_.size(); }
    const std::map<std::string, std::shared_ptr<IceLocalCandidate>>& localCandidates() const { return localCandidates_; }
    const std::map<std::string, std::shared_ptr<IceRemoteCandidate>>& remoteCandidates() const {
        return remoteCandidates_;
    }

    // Any thread.
    bool isDiscoveringCandidates() const;
    std::shared_ptr<IceRemoteCandidate> bestWritableCandidate() const;
    std::shared_ptr<IceCandidate> lastReadCandidate() const;

    // The writable remote candidate of the greatest preference above 0, or null.
    std::shared_ptr<IceRemoteCandidate> findBestWritableCandidate() const;

    // IceServerConfigDiscoverDelegate.
    void iceServerConfigFinishedDiscovering(const std::shared_ptr<IceServerConfig>& config) override;
    // IceAllocatorDelegate.
    void allocatorDiscoveredCandidate(const std::shared_ptr<IceLocalCandidate>& candidate) override;
    bool allocatorShouldCreateMoreCandidates() override;
    bool allocatorShouldEnableQoS() override { return enableQoS_; }
    // IcePortRemoteRepositoryDelegate.
    std::shared_ptr<IceRemoteCandidate> icePortRemoteCandidateFor(const std::string& username) override;
    bool icePortContainsRemoteCandidate(const IceRemoteCandidate& remote) override;
    void icePortCanReceiveDataFrom(IcePort& port, const std::shared_ptr<IceRemoteCandidate>& remote) override;
    bool icePortCanWriteDataTo(IcePort& port, const std::shared_ptr<IceRemoteCandidate>& remote) override;
    void icePortAddWorkingRemoteCandidate(IcePort& port, const std::shared_ptr<IceRemoteCandidate>& remote) override;
    void icePortStunRequestTimedOut() override;
    std::size_t icePortRemoteCandidatesCount() override { return remoteCandidates_.size(); }
    std::size_t icePortLocalCandidatesCount() override { return localCandidates_.size(); }
    void icePortRouteChanged(IcePort& port) override;
    // IcePortDataReceiver.
    void icePortReceivedDataFrom(IcePort& port, std::span<const uint8_t> data, const SocketAddress& from) override;

private:
    // Queues one check; `runPacedChecks` sends it in its turn.
    void bindToRemote(const std::shared_ptr<IceRemoteCandidate>& remote,
                      const std::shared_ptr<IceLocalCandidate>& local);
    void runPacedChecks();
    // Room for a remote candidate of `generation`: drops one of an older generation if full.
    bool makeRoomForRemote(uint64_t generation);
    void setBestWritableCandidate(std::shared_ptr<IceRemoteCandidate> candidate);
    void setLastReadCandidate(std::shared_ptr<IceCandidate> candidate);
    // Publishes the chosen path in `directPath_` when it is a plain UDP one, else clears it.
    void publishDirectPath();

    NetworkThreadContext context_;
    bool enableQoS_ = false;
    bool iAmCaller_ = false;
    bool noAllocationDelay_ = false;
    bool allowOutboundBindings_ = false;
    int64_t startingLocalCandidateGeneration_ = 0;
    std::weak_ptr<IceDelegate> delegate_;
    std::shared_ptr<IceServerConfig> serverConfig_;
    int64_t currentRemoteCandidateGeneration_ = 0;
    std::shared_ptr<IceAllocator> allocator_;
    std::map<std::string, std::shared_ptr<IceLocalCandidate>> localCandidates_;
    std::map<std::string, std::shared_ptr<IceRemoteCandidate>> remoteCandidates_;
    platform::TimerHandle discoveringTimer_;
    struct QueuedCheck {
        std::weak_ptr<IcePort> port;
        std::weak_ptr<IceRemoteCandidate> remote;
    };
    std::deque<QueuedCheck> checkQueue_;
    platform::TimerHandle checkTimer_;
    std::optional<platform::Clock::TimePoint> lastCheck_;
    std::shared_ptr<DirectSendPath> directPath_;

    // What the main thread may read, under `publishedMutex_`.
    mutable std::mutex publishedMutex_;
    bool isDiscoveringCandidates_ = false;
    std::shared_ptr<IceRemoteCandidate> bestWritableCandidate_;
    std::shared_ptr<IceCandidate> lastReadCandidate_;
};

}  // namespace qv
