#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "calls/RTPCall.h"
#include "media/ice/SocketAddress.h"
#include "platform/Clock.h"
#include "platform/NotificationCenter.h"
#include "session/CommKitElementalStreamConnectivityDelegate.h"
#include "session/QVRNStanzaHandler.h"
#include "session/XmppStreamIqHandler.h"
#include "session/XmppStreamIqHandlerDelegate.h"

namespace qv {

class RTPCallEngine;

// The peers the push join's relay transcoding is decided for, by the push's call type: a
// deployment value each.
struct RTPCallPushJoinPeers {
    std::string voice = "pstn@voice.vormelian.com";  // "GV"
    std::string chat = "pstn@chat.vormelian.com";    // "FB"
    std::string mail = "pstn@mail.vormelian.com";    // any other
};

// Call signalling on the main stream: receives the call requests of both forms (Jingle and the
// legacy session form), creates inbound calls, sends the requests of every call, moves each
// call through its states and posts the call notifications ("rtp.call.outgoing",
// "rtp.call.generated", "rtp.call.incoming", "rtp.call.established", "rtp.call.terminated",
// the call as object), decides whether the app is busy, and follows the stream's pauses.
//
// Requests are taken only from the service itself or from the call's own remote address (an
// initiate from its initiator); what only the service sends ("auto-answered", "media-start")
// is taken from the service's own address alone, since the service forwards any request
// between accounts in the sender's name: an incoming call is established only by the user's
// answer or the service's. An initiate needs an id; a repeated id is ignored; each sender may
// make a few initiates a minute and only a few calls ring at once, the rest are answered busy;
// redirects are capped.
// Main queue only. Maps call ids to the calls' identifiers; the calls live in the librarian.
class RTPCallStanzaHandler : public QVRNStanzaHandler,
                             public XmppStreamIqHandlerDelegate,
                             public CommKitElementalStreamConnectivityDelegate {
public:
    static constexpr const char* kCallOutgoing = "rtp.call.outgoing";
    static constexpr const char* kCallGenerated = "rtp.call.generated";
    static constexpr const char* kCallIncoming = "rtp.call.incoming";
    static constexpr const char* kCallEstablished = "rtp.call.established";
    static constexpr const char* kCallTerminated = "rtp.call.terminated";
    static constexpr const char* kBusy = "Busy Now";
    static constexpr const char* kUnknownSession = "Unknown session";
    static constexpr const char* kNoCodec = "No Codec Offered";
    // Redirects followed for one call at most.
    static constexpr int kMaxRedirects = 5;
    // Initiates one sender may make within `kInitiateWindow`; more are answered busy.
    static constexpr int kMaxInitiatesPerSender = 5;
    static constexpr std::chrono::seconds kInitiateWindow{60};
    // Inbound calls that may ring at once. The user takes one and the call manager declines
    // the others; this bounds the calls, threads and agents when nobody declines them.
    static constexpr std::size_t kMaxRingingCalls = 4;

    using PushJoinPeers = RTPCallPushJoinPeers;

    RTPCallStanzaHandler(std::shared_ptr<CommKitElementalStream> stream, std::shared_ptr<RTPCallEngine> engine,
                         PushJoinPeers pushJoinPeers = {});
    ~RTPCallStanzaHandler() override;

    Answer handleIqWithStanza(const std::shared_ptr<ZRStanza>& stanza, const std::string& type,
                              const std::optional<std::string>& uri, const std::string& tag) override;

    void configureNewOutboundCall(const std::shared_ptr<RTPCall>& call);
    void startDiscoverLocalCandidates(const std::shared_ptr<RTPCall>& call);
    void sendAnswerCall(const std::shared_ptr<RTPCall>& call);
    void sendDeclineCall(const std::shared_ptr<RTPCall>& call);
    void sendHangupCall(const std::shared_ptr<RTPCall>& call);
    void tryReconnectCall(const std::shared_ptr<RTPCall>& call);
    std::vector<std::shared_ptr<RTPCall>> findEstablishedCalls() const;
    bool haveEstablishedCalls() const;
    // Every call the handler knows, in no particular order.
    std::vector<std::shared_ptr<RTPCall>> allCalls() const;
    void destroyCall(const std::shared_ptr<RTPCall>& call);
    void destroyAllCalls();
    std::string stanzaToJoinPushCall(const std::string& callId, const std::string& callType, bool answer);

    void onStreamReady(CommKitElementalStream&) override;
    void onStreamReconnected(CommKitElementalStream&) override;
    void onStreamDisconnected(CommKitElementalStream&) override;

protected:
    void didBind() override;

private:
    Answer onRequest(const std::shared_ptr<ZRStanza>& request, int64_t callType);
    void handleInitiate(const std::shared_ptr<ZRStanza>& request, int64_t callType);
    void retrieveRelayConfigForInbound(const std::shared_ptr<RTPCall>& call);
    void detectReachabilityFor(const std::shared_ptr<RTPCall>& call, std::function<void(const std::shared_ptr<RTPCall>&)> next);
    void continueMakingCall(const std::shared_ptr<RTPCall>& call);
    void continueMakingCall2(const std::shared_ptr<RTPCall>& call);
    void onIqInitiateSuccess(const std::shared_ptr<RTPCall>& call, const std::shared_ptr<ZRStanza>& result);
    void onIqInitiateFailure(const std::shared_ptr<RTPCall>& call, const std::shared_ptr<ZRStanza>& error);
    bool redirect(const std::shared_ptr<RTPCall>& call, const std::string& to);
    void onAccept(const std::shared_ptr<RTPCall>& call, const ZRStanza& request);
    void continueAnsweringCall(const std::shared_ptr<RTPCall>& call);
    void callSessionEstablished(const std::shared_ptr<RTPCall>& call);
    void onAutoAnswered(const std::shared_ptr<RTPCall>& call, const ZRStanza& request);
    Answer handleMediaStart(const std::shared_ptr<RTPCall>& call, const ZRStanza& request);
    void rejectXmppSession(const std::string& to, const std::string& reason, const std::shared_ptr<RTPCall>& call);
    void observeLocalCandidates(const std::shared_ptr<RTPCall>& call);
    void onDiscoveredLocalCandidate(const platform::Notification& note);
    void postCallStatusChangeNotification(const std::shared_ptr<RTPCall>& call, const char* name);
    std::shared_ptr<RTPCall> callForId(const std::string& callId) const;
    // The session connection's local interface.
    std::optional<LocalAddress> sessionInterface() const;
    // The request came from the service itself: its IQ names no sender or the service's own
    // address.
    bool isFromService(const ZRStanza& request) const;
    // The request came from the service, or from `party` (bare addresses compared).
    bool isFromServiceOr(const ZRStanza& request, const std::optional<XmppJid>& party) const;
    // Counts an initiate of `sender`; false when the sender has made too many within the window.
    bool admitInitiateFrom(const XmppJid& sender);
    // Inbound calls not yet established nor ended.
    std::size_t ringingCalls() const;
    void write(const std::string& body, const std::string& to, XmppIqSuccessBlock success = {},
               XmppIqFailureBlock failure = {});

    std::shared_ptr<RTPCallEngine> engine_;
    PushJoinPeers pushJoinPeers_;
    std::map<std::string, ZRUUID> callZRUUIDsByCallID_;
    std::map<std::string, int> redirects_;  // by call id
    std::map<std::string, std::deque<platform::Clock::TimePoint>> initiatesBySender_;  // by bare address
    std::set<std::string> candidateObserved_;  // call ids
    platform::ObserverToken candidateObserver_;
};

}  // namespace qv
