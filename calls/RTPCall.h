#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "media/ice/Ice.h"
#include "media/ice/IceServerConfig.h"
#include "media/ice/SocketAddress.h"
#include "media/rtp/RTPAudioCodec.h"
#include "media/rtp/RTPCrypto.h"
#include "media/rtp/UpStreamReceiver.h"
#include "platform/KeyValueObserving.h"
#include "platform/NotificationCenter.h"
#include "session/XmppJid.h"
#include "session/ZREndpointProtocol.h"
#include "session/ZRUUID.h"

namespace qv {

class RTPCallEngine;
class RTPCallSessionSdp;
class RTPCallThread;
class ZRStanza;

// The values of `RTPCall::state`.
namespace RTPCallState {
inline constexpr int64_t terminated = -1;
inline constexpr int64_t incoming = 1;
inline constexpr int64_t answering = 2;
inline constexpr int64_t initiateSent = 10;
inline constexpr int64_t initiateAcknowledged = 11;
inline constexpr int64_t outboundReachability = 101;
inline constexpr int64_t inboundReachability = 102;
inline constexpr int64_t established = 256;
}  // namespace RTPCallState

// The object of "--jingle-discovered-local-candidate": the call and the candidate it gathered.
struct RTPCallDiscoveredCandidate {
    std::shared_ptr<class RTPCall> call;
    std::shared_ptr<IceLocalCandidate> candidate;
};

// One voice call, outbound or inbound, from its creation until it is destroyed: its identity
// and addresses, its state, its codec negotiation, its ICE agent and SRTP keys, and a private
// networking thread ("call.networking") on which the agent's sockets, the receive path and the
// voice start and stop run. The signalling handler drives its states; the call manager and the
// call screens read it and call `answer`, `end`, mute, hold and digits.
//
// Threads: main queue, except the operations marked as the networking thread's (the ICE and
// up-stream callbacks and the `network...` steps). `state`, the agent and the relay
// configuration are read on both. Holds its thread, agent, SRTP context and negotiation; the
// librarian holds the call from creation until 5 s after `stopNetworking`.
class RTPCall : public platform::KeyValueObservable,
                public IceDelegate,
                public UpStreamReceiver,
                public std::enable_shared_from_this<RTPCall> {
public:
    static constexpr const char* kDiscoveredLocalCandidateNotification = "--jingle-discovered-local-candidate";
    static constexpr const char* kAudioFailedNotification = "rtp.call.audio.failed";
    static constexpr const char* kShouldDeactivateNotification = "JingleCallSessionShouldDeactivate";
    // Voice refused because the service's SRTP keys for the call cannot be used.
    static constexpr const char* kBadKeysFailure = "The call's encryption keys are not valid.";
    // Voice refused because the service gave no SRTP keys for the call: it never runs in the
    // clear.
    static constexpr const char* kMissingKeysFailure = "The call has no encryption keys.";
    // Every this many failed sends in a row while established ask for a reconnect.
    static constexpr int64_t kSendFailuresBeforeReconnect = 20;
    static constexpr double kLibrarianGraceSeconds = 5.0;

    // Makes the call and starts its thread; an outbound call starts its signalling before this
    // returns, which may already have destroyed it.
    static std::shared_ptr<RTPCall> initWithEndpoint(const std::shared_ptr<RTPCallEngine>& engine,
                                                     std::shared_ptr<ZREndpointProtocol> endpoint, int64_t type,
                                                     std::string callId, bool outbound);
    struct ConstructionKey {
        explicit ConstructionKey() = default;
    };
    RTPCall(ConstructionKey, std::shared_ptr<RTPCallEngine> engine, std::shared_ptr<ZREndpointProtocol> endpoint,
            int64_t type, std::string callId, bool outbound);
    ~RTPCall() override;
    RTPCall(const RTPCall&) = delete;
    RTPCall& operator=(const RTPCall&) = delete;

    void answer();
    // Ends the call from this side: hang-up when established, decline otherwise; nothing once
    // terminated.
    void end();
    bool muted() const;
    void setMuted(bool muted);
    bool onHold() const;
    void setOnHold(bool onHold);
    // Digits now or, before voice runs, once it does (any thread).
    void sendDtmf(const std::string& digits);
    void activate();
    void deactivate();
    void startMedia();
    void stopMedia();
    void stopNetworking();
    void startDiscoverLocalCandidatesOnIface(const LocalAddress& iface);
    void addRemoteCandidate(const std::shared_ptr<IceRemoteCandidate>& candidate);
    void startOutboundBindings();

    // Codec negotiation.
    std::optional<std::string> getLocalOffer();
    bool setRemoteOffer(const ZRStanza& description);
    bool setNegotiatedCodecs(const ZRStanza& description, bool willTranscode);
    void setCallStartTime();

    // The wire helpers of the call requests.
    void appendHeaderToString(std::string& text, std::string_view kind, bool resolved) const;
    void appendFooterToString(std::string& text) const;
    std::shared_ptr<ZRStanza> findSdpStanza(const ZRStanza& request) const;
    void parseCandidatesFrom(const ZRStanza& request);
    std::optional<std::string> formatCandidate(const IceCandidate& candidate) const;
    static std::optional<std::string> findSessionID(const ZRStanza& request, int64_t type);

    // IceDelegate (networking thread).
    void iceGatheredLocalCandidate(const std::shared_ptr<IceLocalCandidate>& candidate) override;
    void iceReceivedData(std::span<const uint8_t> data) override;
    void iceRetrievedServerConfig(const std::shared_ptr<IceServerConfig>& config) override;
    void iceStunRequestTimedOut() override;
    // UpStreamReceiver (networking thread).
    void upStream(RTPUpStream& stream, const uint8_t* packet, std::size_t length) override;
    bool upStreamCanSend(RTPUpStream& stream) override;
    void upStreamSendFailed(RTPUpStream& stream, uint32_t count) override;
    // Sends one packet over the agent's path (networking thread); false when it did not go.
    // Every `kSendFailuresBeforeReconnect`th failure in a row while established asks for a reconnect.
    bool networkSendPacket(std::span<const uint8_t> packet);

    // Identity and addresses.
    const std::shared_ptr<ZREndpointProtocol>& endpoint() const { return endpoint_; }
    const std::optional<ZRUUID>& zruuid() const { return zruuid_; }
    const std::string& callID() const { return callID_; }
    int64_t type() const { return type_; }
    bool outbound() const { return outbound_; }
    const XmppJid& remoteJid() const { return remoteJid_; }
    void setRemoteJid(XmppJid jid) { remoteJid_ = std::move(jid); }
    // The node of `remoteJid`: the other party's number or service id.
    std::string fromString() const { return remoteJid_.node().value_or(""); }
    const std::string& remoteName() const { return remoteName_; }
    void setRemoteName(std::string name) { remoteName_ = std::move(name); }
    const std::string& guid() const { return guid_; }
    void setGuid(std::string guid) { guid_ = std::move(guid); }
    const std::optional<std::string>& remoteInfo() const { return remoteInfo_; }
    void setRemoteInfo(std::optional<std::string> info);

    int64_t state() const { return state_.load(std::memory_order_acquire); }
    void setState(int64_t state);
    bool isIncoming() const;

    bool clientEnded() const { return clientEnded_; }
    bool callKitInformedOfEnd() const { return callKitInformedOfEnd_; }
    void setCallKitInformedOfEnd(bool informed) { callKitInformedOfEnd_ = informed; }
    bool serverMedia() const { return serverMedia_; }
    void setServerMedia(bool value) { serverMedia_ = value; }
    bool iceNoDelay() const { return iceNoDelay_; }
    void setIceNoDelay(bool value) { iceNoDelay_ = value; }
    bool willAutoAnswer() const { return willAutoAnswer_; }
    void setWillAutoAnswer(bool value) { willAutoAnswer_ = value; }
    bool active() const { return active_; }
    int32_t localCandidateStartGeneration() const { return localCandidateStartGeneration_; }
    void setLocalCandidateStartGeneration(int32_t generation) { localCandidateStartGeneration_ = generation; }

    const std::optional<LocalAddress>& localAddress() const { return localAddress_; }
    void setLocalAddress(std::optional<LocalAddress> address);
    bool is3G() const { return localAddress_ && localAddress_->is3G(); }
    bool useRelayTranscode() const;

    std::shared_ptr<IceServerConfig> relayConfig() const;
    void setRelayConfig(std::shared_ptr<IceServerConfig> config);
    std::shared_ptr<Ice> ice() const;
    // Stops the agent and drops it (a reconnect makes a new one).
    void dropIce();
    bool startedDiscoverCandidates() const { return ice() != nullptr; }
    const std::shared_ptr<ZRStanza>& tempRemoteSdpOffer() const { return tempRemoteSdpOffer_; }
    void setTempRemoteSdpOffer(std::shared_ptr<ZRStanza> offer) { tempRemoteSdpOffer_ = std::move(offer); }
    std::shared_ptr<ZRStanza> takeTempRemoteSdpOffer() { return std::exchange(tempRemoteSdpOffer_, nullptr); }
    bool hasSdp() const;
    std::shared_ptr<RTPAudioCodec> negotiatedCodec() const;
    std::shared_ptr<RTPAudioCodec> dtmfCodec() const;
    // True once the voice runs under the call's keys; observers of "encrypted" hear each change
    // (from the call's networking thread).
    bool encrypted() const;
    EncodingQuality encodingQuality() const;
    int64_t sentPacketsFailedCount() const { return directPath_->sendFailuresInARowCount(); }
    // Where the agent publishes a plain UDP path for the audio thread's sends.
    const std::shared_ptr<DirectSendPath>& directPath() const { return directPath_; }
    std::string pendingDtmf() const;

    // Absolute times, seconds since 1 January 2001; 0: not yet.
    double callStartTime() const { return callStartTime_; }
    double callEndTime() const;
    double duration() const;
    bool isActivityHeld() const { return activityHeld_; }

    platform::Value valueForKey(std::string_view keyPath) const override;

private:
    friend class RTPCallTestAccess;
    void networkStartDiscoverLocalCandidatesOnIface(const LocalAddress& iface);
    void networkStartMedia();
    void networkStopMedia();
    void networkSendDtmf(const std::string& digits);
    void networkDoStop();
    void onSessionShouldDeactivate(const platform::Notification& note);
    void registerPriorityActivity();
    void releasePriorityActivity();
    // One more failed send: every `kSendFailuresBeforeReconnect`th in a row while established
    // asks for a reconnect.
    void noteSendFailure();
    double now() const;

    std::shared_ptr<RTPCallEngine> engine_;
    bool outbound_;
    bool callKitInformedOfEnd_ = false;
    bool clientEnded_ = false;
    bool serverMedia_ = false;
    bool iceNoDelay_ = false;
    bool willAutoAnswer_ = false;
    bool active_ = true;
    int32_t localCandidateStartGeneration_ = 0;
    std::optional<ZRUUID> zruuid_;
    std::shared_ptr<ZREndpointProtocol> endpoint_;
    std::string remoteName_;
    std::string guid_;
    std::optional<std::string> remoteInfo_;
    std::atomic<int64_t> state_{0};
    std::optional<LocalAddress> localAddress_;
    double callStartTime_ = 0;
    std::shared_ptr<ZRStanza> tempRemoteSdpOffer_;
    // Also holds the failed sends in a row, which the audio thread's sends set back.
    std::shared_ptr<DirectSendPath> directPath_ = std::make_shared<DirectSendPath>();
    std::unique_ptr<RTPCallThread> networkThread_;
    XmppJid remoteJid_{""};
    std::string callID_;
    int64_t type_;
    bool activityHeld_ = false;
    platform::ObserverToken deactivateObserver_;

    // Shared with the networking thread.
    mutable std::mutex mutex_;
    std::shared_ptr<Ice> ice_;
    std::shared_ptr<IceServerConfig> relayConfig_;
    bool serverConfigRetrieved_ = false;
    bool mediaWanted_ = false;   // voice asked for
    bool mediaStarted_ = false;  // this call runs the voice engine
    std::shared_ptr<RTPCallSessionSdp> sdp_;
    std::vector<std::shared_ptr<IceRemoteCandidate>> pendingRemoteCandidates_;
    std::string pendingDtmf_;
    std::shared_ptr<RTPCrypto> crypto_;
    EncodingQuality encodingQuality_;
    double callEndTime_ = 0;
};

}  // namespace qv
