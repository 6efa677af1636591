/*
 * Runs the signalling of voice calls over the stream's IQ requests, in Jingle form (0) and legacy
 * form (1). Incoming requests reach onRequest, which checks the sender, finds the call by its id
 * and acts on the request's kind; outgoing calls start in configureNewOutboundCall. Both
 * directions find a local address and a relay configuration, discover candidates and meet in
 * callSessionEstablished. Setup steps resumed through the main queue or an IQ reply first check
 * for a terminated call. The librarian holds the call objects; the map from call id to ZRUUID says
 * which ones belong to this handler, until destroyCall removes them.
 */
#include "calls/RTPCallStanzaHandler.h"

#include <algorithm>

#include "calls/RTPCallCandidates.h"
#include "calls/RTPCallEngine.h"
#include "calls/RTPCallSessionSdp.h"
#include "foundation/ReferenceDate.h"
#include "foundation/XmlEscaping.h"
#include "media/ice/PremadeICEConfig.h"
#include "media/ice/RTPJingleInfoStanzaHandler.h"
#include "media/rtp/RTPManager.h"
#include "session/CommKitElementalStream.h"
#include "session/ServerSettings.h"
#include "session/ServiceAddress.h"
#include "session/ZRObjectLibrarian.h"
#include "session/ZRStanza.h"

namespace qv {

using server_settings_values::boolValue;
using server_settings_values::integerValue;

namespace {

// The kind of a request in the legacy form's words ("initiate", "accept", "candidates"...).
std::string requestKind(const ZRStanza& request, int64_t callType) {
    // The legacy form names its kinds directly. Jingle actions are mapped to them: session- has 8
    // characters, so session-accept gives accept. Other actions are put in brackets, so a bare
    // accept becomes (accept) and cannot match a kind by accident.
    if (callType == 1) return stanzaAttribute(request, "type");
    std::string action = stanzaAttribute(request, "action");
    if (action == "transport-info") return "candidates";
    if (action.starts_with("session-")) return action.substr(8);
    return "(" + action + ")";  // no kind of the legacy form
}

}  // namespace

RTPCallStanzaHandler::RTPCallStanzaHandler(std::shared_ptr<CommKitElementalStream> stream,
                                           std::shared_ptr<RTPCallEngine> engine, PushJoinPeers pushJoinPeers)
    : QVRNStanzaHandler(std::move(stream)), engine_(std::move(engine)), pushJoinPeers_(std::move(pushJoinPeers)) {}

RTPCallStanzaHandler::~RTPCallStanzaHandler() {
    // The calls end with their handler; nothing is posted from a handler that is going away.
    for (const auto& call : allCalls()) {
        // Set directly and not through destroyCall, which would post the end of the call.
        call->setState(RTPCallState::terminated);
        call->stopNetworking();
    }
}

void RTPCallStanzaHandler::didBind() {
    if (!stream()) return;
    stream()->addConnectivityDelegate(weakSelf<RTPCallStanzaHandler>());
    if (auto* iq = iqHandler()) {
        // The last argument is the tag that handleIqWithStanza gets back and turns into the form
        // number.
        iq->setHandler(weakSelf<RTPCallStanzaHandler>(), "set", engine_->namespaces().legacySession, "session");
        iq->setHandler(weakSelf<RTPCallStanzaHandler>(), "set", std::string(RTPCallNamespaces::kJingle), "jingle");
    }
    std::weak_ptr<RTPCallStanzaHandler> weak = weakSelf<RTPCallStanzaHandler>();
    // No single call is named here, so onDiscoveredLocalCandidate itself checks that a candidate
    // belongs to a call of this handler. The weak pointer keeps the observer from holding the
    // handler alive.
    candidateObserver_ = engine_->runtime().notificationCenter.addObserver(
        RTPCall::kDiscoveredLocalCandidateNotification, nullptr, [weak](const platform::Notification& note) {
            if (auto self = weak.lock()) self->onDiscoveredLocalCandidate(note);
        });
}

// MARK: - Incoming requests

XmppStreamIqHandlerDelegate::Answer RTPCallStanzaHandler::handleIqWithStanza(const std::shared_ptr<ZRStanza>& stanza,
                                                                             const std::string&,
                                                                             const std::optional<std::string>&,
                                                                             const std::string& tag) {
    if (!stanza) return {};
    if (tag == "session") return onRequest(stanza, 1);
    if (tag == "jingle") return onRequest(stanza, 0);
    return {};
}

bool RTPCallStanzaHandler::isFromService(const ZRStanza& request) const {
    auto iq = request.parent();
    if (!iq) return true;  // handed over without its IQ: the service's own
    const std::string* from = iq->attributes().find("from");
    // An IQ with no from, or an empty one, counts as coming from the service too. With a from, a
    // stream is needed to compare the address, so without one the answer is false.
    if (!from || from->empty()) return true;
    return stream() && isFromServiceAddress(*iq, *stream());
}

// Allows the service or one named party. Both addresses are reduced by contactJid before the
// comparison, and a sender without a node is refused, so a bare domain cannot pass as the party.
bool RTPCallStanzaHandler::isFromServiceOr(const ZRStanza& request, const std::optional<XmppJid>& party) const {
    if (isFromService(request)) return true;
    auto iq = request.parent();
    const std::string* from = iq ? iq->attributes().find("from") : nullptr;
    if (!from || !party) return false;
    const XmppJid sender = XmppJid(*from).contactJid();
    return sender.node() && sender.isEqualToJid(party->contactJid());
}

XmppStreamIqHandlerDelegate::Answer RTPCallStanzaHandler::onRequest(const std::shared_ptr<ZRStanza>& request,
                                                                    int64_t callType) {
    const std::string callId = RTPCall::findSessionID(*request, callType).value_or("");
    const std::string kind = requestKind(*request, callType);
    auto call = callForId(callId);

    if (kind == "initiate") {
        const XmppJid initiator(stanzaAttribute(*request, "initiator"));
        // Comes before the rejections, so a request whose sender is neither the service nor the
        // initiator it names causes no message to be sent.
        if (!isFromServiceOr(*request, initiator)) return {};
        if (callId.empty()) {
            // A call without an id could be neither found nor ended: it never rings.
            rejectXmppSession(initiator.raw(), kUnknownSession, nullptr);
            return std::string();
        }
        // A repeated initiate of a known call is the same call: it is not made twice.
        if (call) return std::string();
        // The sender's count comes first and so includes initiates that are then refused as busy.
        // Repeats of a known call returned earlier and do not use up the count.
        if (!admitInitiateFrom(initiator) || haveEstablishedCalls() || ringingCalls() >= kMaxRingingCalls) {
            rejectXmppSession(initiator.raw(), kBusy, nullptr);
        } else {
            handleInitiate(request, callType);
        }
        return std::string();
    }
    if (!call) {
        const XmppJid initiator(stanzaAttribute(*request, "initiator"));
        if (isFromServiceOr(*request, initiator)) rejectXmppSession(initiator.raw(), kUnknownSession, nullptr);
        return {};
    }
    // Only the service and the call's own party may act on a call; the service alone answers
    // a call by itself or names its media route.
    if (!isFromServiceOr(*request, call->remoteJid())) return {};
    if ((kind == "auto-answered" || kind == "media-start") && !isFromService(*request)) return {};
    if (kind == "terminate" || kind == "reject") {
        destroyCall(call);
    } else if (kind == "accept") {
        onAccept(call, *request);
    } else if (kind == "candidates") {
        call->parseCandidatesFrom(*request);
    } else if (kind == "media-start") {
        return handleMediaStart(call, *request);
    } else if (kind == "auto-answered") {
        onAutoAnswered(call, *request);
    }
    return std::string();
}

void RTPCallStanzaHandler::handleInitiate(const std::shared_ptr<ZRStanza>& request, int64_t callType) {
    const XmppJid initiator(stanzaAttribute(*request, "initiator"));
    const std::string callId = RTPCall::findSessionID(*request, callType).value_or("");
    auto call = engine_->createCallOnString(initiator.node().value_or(""), callType, callId);
    if (!call) {
        // The Jingle form keeps the description inside content, the legacy form directly in the
        // request, so the place to look depends on callType.
        auto content = callType == 0 ? request->childByName("content") : request;
        if (!content || !content->childByName("description")) rejectXmppSession(initiator.raw(), kNoCodec, nullptr);
        return;
    }
    // Entered before the checks below, so that destroyCall finds the entry and removes it when the
    // offer is refused.
    if (!callId.empty()) callZRUUIDsByCallID_[callId] = *call->zruuid();
    call->setRemoteJid(initiator);
    call->setWillAutoAnswer(boolValue(stanzaAttribute(*request, "auto-answer")));
    call->setServerMedia(boolValue(stanzaAttribute(*request, "server-media")));
    call->setRemoteInfo(stanzaAttribute(*request, "caller-location"));
    // A call the app cannot take never rings: it ends before anyone hears of it (no incoming
    // call, no end of one), and the caller is told.
    auto offer = call->findSdpStanza(*request);
    if (!offer) {
        rejectXmppSession(initiator.raw(), kNoCodec, call);
        // Setting the state first keeps destroyCall silent: it posts the end only for a call that
        // was not yet terminated, but still removes the entry and stops networking.
        call->setState(RTPCallState::terminated);
        destroyCall(call);
        return;
    }
    if (!RTPCallSessionSdp::offersVoiceCodec(*offer)) {
        call->setState(RTPCallState::terminated);
        sendDeclineCall(call);
        return;
    }
    // Kept unread for now. The relay step, continueAnsweringCall or onAutoAnswered reads it,
    // whichever comes first.
    call->setTempRemoteSdpOffer(offer);
    if (const std::string* guid = request->attributes().find("guid")) call->setGuid(*guid);
    if (const std::string* name = request->attributes().find("remote-name")) call->setRemoteName(*name);
    call->setState(RTPCallState::incoming);
    // Before the notification and discovery, because candidates of a call not yet observed are
    // dropped.
    observeLocalCandidates(call);
    postCallStatusChangeNotification(call, kCallIncoming);
    // The call manager may have declined it while it heard of it.
    if (call->state() == RTPCallState::terminated) return;
    if (call->willAutoAnswer()) {
        if (!call->localAddress()) call->setLocalAddress(sessionInterface());
        retrieveRelayConfigForInbound(call);
    } else {
        std::weak_ptr<RTPCallStanzaHandler> weak = weakSelf<RTPCallStanzaHandler>();
        detectReachabilityFor(call, [weak](const std::shared_ptr<RTPCall>& c) {
            if (auto self = weak.lock()) self->retrieveRelayConfigForInbound(c);
        });
    }
}

bool RTPCallStanzaHandler::admitInitiateFrom(const XmppJid& sender) {
    const auto now = engine_->runtime().clock.now();
    const auto since = now - std::chrono::duration_cast<platform::Clock::Duration>(kInitiateWindow);
    // Senders whose initiates are all older than the window are forgotten.
    std::erase_if(initiatesBySender_, [since](const auto& entry) { return entry.second.back() <= since; });
    // Times are in order, oldest at the front. The purge above has removed entries whose newest
    // time is too old, so the loop cannot empty a list that survived it.
    auto& times = initiatesBySender_[sender.contactJid().raw()];
    while (!times.empty() && times.front() <= since) times.pop_front();
    // A refused initiate is not recorded, so the sender is admitted again as soon as its oldest
    // recorded one leaves the window. If the limit were 3, a fourth initiate within the window
    // would be refused.
    if (times.size() >= static_cast<std::size_t>(kMaxInitiatesPerSender)) return false;
    times.push_back(now);
    return true;
}

// Counts incoming calls from their first state up to answering, so one being answered still takes
// a place under kMaxRingingCalls.
std::size_t RTPCallStanzaHandler::ringingCalls() const {
    auto calls = allCalls();
    return static_cast<std::size_t>(std::count_if(calls.begin(), calls.end(), [](const auto& call) {
        return !call->outbound() && call->state() != RTPCallState::established && call->state() != RTPCallState::terminated;
    }));
}

// MARK: - Local discovery

void RTPCallStanzaHandler::retrieveRelayConfigForInbound(const std::shared_ptr<RTPCall>& call) {
    if (call->state() == RTPCallState::terminated) return;
    // A configuration already set starts discovery at once. Without server media, one is first
    // asked from the relay handler. With server media and no configuration, discovery waits until
    // handleMediaStart clears the flag and calls this again.
    if (call->relayConfig()) {
        startDiscoverLocalCandidates(call);
    } else if (!call->serverMedia()) {
        if (auto relay = engine_->jingleStanzaHandler()) {
            call->setRelayConfig(relay->relayConfigForRemoteParty(call->remoteJid(), call->is3G()));
            startDiscoverLocalCandidates(call);
        }
    }
    // Done whichever way the branch above went, so a call waiting for server media also has its
    // codecs read early. An offer that cannot be used declines the call.
    if (auto offer = call->takeTempRemoteSdpOffer()) {
        if (!call->setRemoteOffer(*offer)) sendDeclineCall(call);
    }
}

void RTPCallStanzaHandler::startDiscoverLocalCandidates(const std::shared_ptr<RTPCall>& call) {
    // Several paths lead here, so discovery must not start twice for a call.
    if (call->startedDiscoverCandidates() || call->state() == RTPCallState::terminated) return;
    const int64_t waiting = call->outbound() ? RTPCallState::outboundReachability : RTPCallState::inboundReachability;
    if (!call->serverMedia()) {
        if (const auto& address = call->localAddress()) {
            // Ends the waiting state. It matters to sendHangupCall, which sends a reject only
            // while the state is incoming.
            if (!call->outbound() && call->state() == RTPCallState::inboundReachability) call->setState(RTPCallState::incoming);
            call->startDiscoverLocalCandidatesOnIface(*address);
        } else {
            call->setState(waiting);
            // Comes back here once there is an address. It cannot go round forever, since
            // detectReachabilityFor either sets the address or ends the call.
            std::weak_ptr<RTPCallStanzaHandler> weak = weakSelf<RTPCallStanzaHandler>();
            detectReachabilityFor(call, [weak](const std::shared_ptr<RTPCall>& c) {
                if (auto self = weak.lock()) self->startDiscoverLocalCandidates(c);
            });
        }
    } else if (!call->localAddress()) {
        call->setState(waiting);
        // With server media only the address is fetched; the null continuation leaves discovery to
        // the later media-start.
        detectReachabilityFor(call, nullptr);
    }
}

void RTPCallStanzaHandler::detectReachabilityFor(const std::shared_ptr<RTPCall>& call,
                                                 std::function<void(const std::shared_ptr<RTPCall>&)> next) {
    auto& main = engine_->runtime().mainQueue;
    // The continuation goes through the main queue even when the address is known, so callers can
    // rely on next not running inside their own call. By then the call may have ended, which is
    // why the continuations check its state.
    if (call->localAddress()) {
        if (next) main.async([call, next] { next(call); });
        return;
    }
    if (call->outbound()) {
        call->setState(RTPCallState::outboundReachability);
        postCallStatusChangeNotification(call, kCallOutgoing);
    } else {
        call->setState(RTPCallState::inboundReachability);
    }
    if (auto iface = sessionInterface()) {
        call->setLocalAddress(std::move(iface));
        if (next) main.async([call, next] { next(call); });
    } else {
        // With no usable interface the call fails the same way as a refused initiate; without an
        // error there is no redirect to follow.
        onIqInitiateFailure(call, nullptr);
    }
}

std::optional<LocalAddress> RTPCallStanzaHandler::sessionInterface() const {
    if (!stream()) return std::nullopt;
    const auto endpoint = stream()->localAddress();
    if (!endpoint) return std::nullopt;
    auto address = SocketAddress::addressWithIp(endpoint->address().to_string(), 0);
    if (!address) return std::nullopt;
    return engine_->interfaceForAddress(*address);
}

// MARK: - Outbound calls

void RTPCallStanzaHandler::configureNewOutboundCall(const std::shared_ptr<RTPCall>& call) {
    // Entered before anything is sent, so an accept or a terminate from the other side finds the
    // call. The call must already have its ZRUUID.
    callZRUUIDsByCallID_[call->callID()] = *call->zruuid();
    std::weak_ptr<RTPCallStanzaHandler> weak = weakSelf<RTPCallStanzaHandler>();
    detectReachabilityFor(call, [weak](const std::shared_ptr<RTPCall>& c) {
        if (auto self = weak.lock()) self->continueMakingCall(c);
    });
}

void RTPCallStanzaHandler::continueMakingCall(const std::shared_ptr<RTPCall>& call) {
    if (call->state() == RTPCallState::terminated) return;
    if (auto relay = engine_->jingleStanzaHandler()) {
        call->setRelayConfig(relay->relayConfigForRemoteParty(call->remoteJid(), call->is3G()));
    }
    continueMakingCall2(call);
}

// Also used by redirect, which repeats the initiate to a new address and keeps the relay
// configuration made for the first one.
void RTPCallStanzaHandler::continueMakingCall2(const std::shared_ptr<RTPCall>& call) {
    std::string body;
    call->appendHeaderToString(body, "initiate", false);
    body += call->getLocalOffer().value_or("");
    call->appendFooterToString(body);
    std::weak_ptr<RTPCallStanzaHandler> weak = weakSelf<RTPCallStanzaHandler>();
    // The blocks hold the call strongly and the handler weakly: the call survives until the reply,
    // while a handler that has gone leaves the reply without effect.
    write(
        body, call->remoteJid().description(),
        [weak, call](const std::shared_ptr<ZRStanza>& result) {
            if (auto self = weak.lock()) self->onIqInitiateSuccess(call, result);
        },
        [weak, call](const std::shared_ptr<ZRStanza>& error) {
            if (auto self = weak.lock()) self->onIqInitiateFailure(call, error);
        });
    call->setState(RTPCallState::initiateSent);
}

void RTPCallStanzaHandler::onIqInitiateSuccess(const std::shared_ptr<RTPCall>& call, const std::shared_ptr<ZRStanza>& result) {
    if (call->state() == RTPCallState::terminated) return;
    if (result && result->text() && !result->text()->empty()) call->setGuid(*result->text());
    engine_->runtime().notificationCenter.post(kCallGenerated, call);
    call->setState(RTPCallState::initiateAcknowledged);
    // Observing has to precede discovery, since onDiscoveredLocalCandidate ignores candidates of
    // unobserved calls.
    observeLocalCandidates(call);
    startDiscoverLocalCandidates(call);
}

void RTPCallStanzaHandler::onIqInitiateFailure(const std::shared_ptr<RTPCall>& call, const std::shared_ptr<ZRStanza>& error) {
    if (call->state() == RTPCallState::terminated) return;
    engine_->runtime().notificationCenter.post(kCallGenerated, call);
    if (error) {
        if (auto element = error->childByName("error")) {
            const std::string code = stanzaAttribute(*element, "code");
            auto target = element->childByName("redirect");
            // Only these codes with a redirect address lead to another try; if redirect refuses,
            // the call ends below as with any other error.
            if ((code == "301" || code == "302" || code == "303") && target && target->text() &&
                redirect(call, *target->text())) {
                return;
            }
        }
    }
    destroyCall(call);
}

bool RTPCallStanzaHandler::redirect(const std::shared_ptr<RTPCall>& call, const std::string& to) {
    // The prefix xmpp: has 5 characters, so a target this short has no address behind it.
    if (to.size() <= 5) return false;
    // Counted per call id, which stays the same across redirects, so a chain of addresses ends
    // after kMaxRedirects.
    int& followed = redirects_[call->callID()];
    if (followed >= kMaxRedirects) return false;
    ++followed;
    constexpr std::string_view kScheme = "xmpp:";
    call->setRemoteJid(XmppJid(to.starts_with(kScheme) ? to.substr(kScheme.size()) : to));
    continueMakingCall2(call);
    return true;
}

void RTPCallStanzaHandler::onAccept(const std::shared_ptr<RTPCall>& call, const ZRStanza& request) {
    // Only the call this side offered is accepted by the other.
    if (!call->outbound() || (call->state() != RTPCallState::initiateSent && call->state() != RTPCallState::initiateAcknowledged)) {
        return;
    }
    auto answer = call->findSdpStanza(request);
    // setRemoteOffer also reads an answer here. If that fails, sendHangupCall tells the other side
    // with a terminate, because an outbound call is not in the incoming state.
    if (answer && call->setRemoteOffer(*answer)) {
        callSessionEstablished(call);
    } else {
        sendHangupCall(call);
    }
}

// MARK: - Answering and establishment

void RTPCallStanzaHandler::sendAnswerCall(const std::shared_ptr<RTPCall>& call) {
    const int64_t state = call->state();
    // In other states an incoming call is already being answered, established or over, so a second
    // answer does nothing.
    if (state != RTPCallState::inboundReachability && state != RTPCallState::incoming) return;
    call->setState(RTPCallState::answering);
    if (call->localAddress()) {
        continueAnsweringCall(call);
    } else {
        std::weak_ptr<RTPCallStanzaHandler> weak = weakSelf<RTPCallStanzaHandler>();
        detectReachabilityFor(call, [weak](const std::shared_ptr<RTPCall>& c) {
            if (auto self = weak.lock()) self->continueAnsweringCall(c);
        });
    }
}

void RTPCallStanzaHandler::continueAnsweringCall(const std::shared_ptr<RTPCall>& call) {
    if (call->state() == RTPCallState::terminated) return;
    // detectReachabilityFor may have put the call back to inboundReachability after sendAnswerCall
    // set answering.
    if (call->state() != RTPCallState::answering) call->setState(RTPCallState::answering);
    // The answer is made from the caller's offer: read it now when nothing read it yet.
    if (!call->hasSdp()) {
        auto offer = call->takeTempRemoteSdpOffer();
        if (!offer || !call->setRemoteOffer(*offer)) {
            sendDeclineCall(call);
            return;
        }
    }
    const auto answer = call->getLocalOffer();
    if (!answer || answer->empty()) {
        sendDeclineCall(call);
        return;
    }
    std::string body;
    call->appendHeaderToString(body, "accept", false);
    body += *answer;
    // With server media the relay may have to transcode. Mode 0 means it does not; another mode
    // adds the authentication text made for that mode, or an empty element when there is none.
    if (call->serverMedia()) {
        if (auto relay = engine_->jingleStanzaHandler()) {
            const int32_t mode = relay->willTranscodeCallWith(call->remoteJid(), call->is3G());
            if (mode != 0) {
                const auto auth = relay->relayAuthenticationDataFor(call->remoteJid(), absoluteTimeNow(engine_->runtime().clock), mode);
                body += "<requested-relay>" + xmlEscapedString(std::string_view(auth.value_or(""))) + "</requested-relay>";
            }
        }
    }
    call->appendFooterToString(body);
    // Written without reply blocks: the call counts as established at once and does not wait for
    // the accept to be acknowledged.
    write(body, call->remoteJid().description());
    callSessionEstablished(call);
}

void RTPCallStanzaHandler::callSessionEstablished(const std::shared_ptr<RTPCall>& call) {
    // Media and start time come before the state and the notification, so both calls have been
    // made when listeners hear of it.
    call->startMedia();
    call->setCallStartTime();
    call->setState(RTPCallState::established);
    postCallStatusChangeNotification(call, kCallEstablished);
}

void RTPCallStanzaHandler::onAutoAnswered(const std::shared_ptr<RTPCall>& call, const ZRStanza& request) {
    if (call->outbound()) return;
    if (call->state() != RTPCallState::answering) call->setState(RTPCallState::answering);
    auto flag = request.childByName("will-transcode");
    const bool willTranscode = flag && integerValue(flag->text().value_or("")) != 0;
    // The relay's answer is read against the caller's offer.
    if (!call->hasSdp()) {
        if (auto offer = call->takeTempRemoteSdpOffer()) call->setRemoteOffer(*offer);
    }
    auto answer = call->findSdpStanza(request);
    if (answer && call->setNegotiatedCodecs(*answer, willTranscode)) {
        callSessionEstablished(call);
    } else {
        destroyCall(call);
    }
}

XmppStreamIqHandlerDelegate::Answer RTPCallStanzaHandler::handleMediaStart(const std::shared_ptr<RTPCall>& call,
                                                                           const ZRStanza& request) {
    // The flag is cleared below, so a second media-start for the same call has no effect.
    if (!call->serverMedia()) return {};
    auto route = request.childByName("route");
    // Returns with the flag still set, so a later request with a route can do the work.
    if (!route) return {};
    call->setServerMedia(false);
    auto relay = route->childByName("relay");
    auto local = route->childByName("local");
    auto remote = route->childByName("remote");
    // A ready-made configuration needs the relay, local and remote elements, the has mark and the
    // geography. If one of them is missing, none is set here, and the relay handler is asked when
    // retrieveRelayConfigForInbound runs below.
    if (boolValue(stanzaAttribute(*route, "has")) && relay && local && remote && engine_->geography()) {
        auto config = PremadeICEConfig::rptConfigForStanza(*relay, iceLocalCandidate(*local), iceRemoteCandidate(*remote),
                                                           engine_->runtime().mainQueue, *engine_->geography());
        if (const auto& voice = engine_->voice()) {
            config->keepAliveInterval = voice->keepAliveInterval();
            config->retryInterval = voice->retryInterval();
            config->cancelInterval = voice->cancelInterval();
        }
        call->setRelayConfig(std::move(config));
    } else {
        call->setIceNoDelay(true);
    }
    call->setLocalCandidateStartGeneration(static_cast<int32_t>(integerValue(stanzaAttribute(*route, "generation"))));
    call->setServerMedia(false);
    retrieveRelayConfigForInbound(call);
    return std::string();
}

// MARK: - Ending

void RTPCallStanzaHandler::sendDeclineCall(const std::shared_ptr<RTPCall>& call) {
    std::string body;
    call->appendHeaderToString(body, "reject", false);
    call->appendFooterToString(body);
    write(body, call->remoteJid().raw());
    destroyCall(call);
}

void RTPCallStanzaHandler::sendHangupCall(const std::shared_ptr<RTPCall>& call) {
    // A call still ringing is refused, not ended, so it goes out as a reject.
    if (call->state() == RTPCallState::incoming) {
        sendDeclineCall(call);
        return;
    }
    std::string body;
    call->appendHeaderToString(body, "terminate", false);
    body += "<ses:reason";
    appendXmlAttribute(body, "xmlns:ses", engine_->namespaces().legacySession);
    body += "><ses:success/></ses:reason>";
    call->appendFooterToString(body);
    write(body, call->remoteJid().raw());
    destroyCall(call);
}

void RTPCallStanzaHandler::rejectXmppSession(const std::string& to, const std::string& reason, const std::shared_ptr<RTPCall>& call) {
    std::string body;
    if (call) {
        call->appendHeaderToString(body, "reject", false);
    } else {
        // Without a call there is no header to build, so a Jingle terminate with empty sid and
        // initiator goes out, for legacy requests too.
        body += "<jin:jingle action=\"session-terminate\" sid=\"\" initiator=\"\"";
        appendXmlAttribute(body, "xmlns:jin", RTPCallNamespaces::kJingle);
        body += '>';
    }
    body += "<reason>" + xmlEscapedString(std::string_view(reason)) + "</reason>";
    if (call) {
        call->appendFooterToString(body);
    } else {
        body += "</jin:jingle>";
    }
    write(body, to);
}

void RTPCallStanzaHandler::destroyCall(const std::shared_ptr<RTPCall>& call) {
    if (!call) return;
    if (call->state() != RTPCallState::terminated) {
        // The state changes before the notification, so a listener that ends the call again does
        // not cause a second one. A call already terminated still gets the cleanup below.
        call->setState(RTPCallState::terminated);
        postCallStatusChangeNotification(call, kCallTerminated);
    }
    // Looked up after the notification, as listeners may have changed the map. The ZRUUID
    // comparison protects an entry that has since gone to another call with the same id.
    if (auto found = callZRUUIDsByCallID_.find(call->callID());
        found != callZRUUIDsByCallID_.end() && call->zruuid() && found->second == *call->zruuid()) {
        callZRUUIDsByCallID_.erase(found);
        redirects_.erase(call->callID());
        candidateObserved_.erase(call->callID());
    }
    call->stopNetworking();
}

void RTPCallStanzaHandler::destroyAllCalls() {
    // allCalls returns its own list, so destroyCall can erase from the map during the loop.
    for (const auto& call : allCalls()) destroyCall(call);
}

// MARK: - Reconnecting

void RTPCallStanzaHandler::tryReconnectCall(const std::shared_ptr<RTPCall>& call) {
    if (!call->localAddress() || call->state() == RTPCallState::terminated) return;
    auto iface = sessionInterface();
    if (!iface || iface->isEqualToAddress(*call->localAddress())) return;
    // The old ICE state belongs to the old address, so it goes before the new address is set and
    // discovery starts again.
    call->dropIce();
    call->setLocalAddress(std::move(iface));
    if (std::dynamic_pointer_cast<PremadeICEConfig>(call->relayConfig())) {
        // A configuration made from a route is not reused on the new address. Clearing it makes
        // retrieveRelayConfigForInbound ask the relay handler for another one; left in place, it
        // would start discovery as it is.
        call->setRelayConfig(nullptr);
        retrieveRelayConfigForInbound(call);
    } else {
        startDiscoverLocalCandidates(call);
        call->startMedia();
    }
}

void RTPCallStanzaHandler::onStreamReady(CommKitElementalStream&) {
    auto established = findEstablishedCalls();
    // Only the first established call is moved; onRequest refuses new incoming calls while one is
    // established.
    if (!established.empty()) tryReconnectCall(established.front());
}

void RTPCallStanzaHandler::onStreamReconnected(CommKitElementalStream&) {
    // If one call is established, none is ended here, not even those still being set up; otherwise
    // all are.
    if (!haveEstablishedCalls()) destroyAllCalls();
}

void RTPCallStanzaHandler::onStreamDisconnected(CommKitElementalStream&) { destroyAllCalls(); }

// MARK: - Look-ups

std::shared_ptr<RTPCall> RTPCallStanzaHandler::callForId(const std::string& callId) const {
    auto found = callZRUUIDsByCallID_.find(callId);
    if (found == callZRUUIDsByCallID_.end()) return nullptr;
    return engine_->librarian().objectForZRUUID<RTPCall>(found->second);
}

std::vector<std::shared_ptr<RTPCall>> RTPCallStanzaHandler::allCalls() const {
    std::vector<std::shared_ptr<RTPCall>> calls;
    for (const auto& [id, uuid] : callZRUUIDsByCallID_) {
        if (auto call = engine_->librarian().objectForZRUUID<RTPCall>(uuid)) calls.push_back(std::move(call));
    }
    return calls;
}

std::vector<std::shared_ptr<RTPCall>> RTPCallStanzaHandler::findEstablishedCalls() const {
    auto calls = allCalls();
    std::erase_if(calls, [](const auto& call) { return call->state() != RTPCallState::established; });
    return calls;
}

bool RTPCallStanzaHandler::haveEstablishedCalls() const { return !findEstablishedCalls().empty(); }

// MARK: - Candidates

void RTPCallStanzaHandler::observeLocalCandidates(const std::shared_ptr<RTPCall>& call) {
    candidateObserved_.insert(call->callID());
}

void RTPCallStanzaHandler::onDiscoveredLocalCandidate(const platform::Notification& note) {
    auto found = note.objectAs<RTPCallDiscoveredCandidate>();
    if (!found || !found->call || !found->candidate) return;
    auto call = found->call;
    // Drops candidates of calls not yet observed or already destroyed, and of a call whose id now
    // belongs to another object.
    if (!candidateObserved_.count(call->callID()) || callForId(call->callID()) != call) return;
    auto text = call->formatCandidate(*found->candidate);
    if (!text) return;
    std::weak_ptr<RTPCallStanzaHandler> weak = weakSelf<RTPCallStanzaHandler>();
    // Bindings start only once the other side has acknowledged the candidate; a refused candidate
    // ends the call.
    write(
        *text, call->remoteJid().description(), [call](const std::shared_ptr<ZRStanza>&) { call->startOutboundBindings(); },
        [weak, call](const std::shared_ptr<ZRStanza>&) {
            if (auto self = weak.lock()) self->destroyCall(call);
        });
}

// MARK: - Writing

void RTPCallStanzaHandler::write(const std::string& body, const std::string& to, XmppIqSuccessBlock success,
                                 XmppIqFailureBlock failure) {
    if (auto* iq = iqHandler()) iq->writeIqWithType("set", to, body, std::move(success), std::move(failure));
}

void RTPCallStanzaHandler::postCallStatusChangeNotification(const std::shared_ptr<RTPCall>& call, const char* name) {
    engine_->runtime().notificationCenter.post(name, call);
}

std::string RTPCallStanzaHandler::stanzaToJoinPushCall(const std::string& callId, const std::string& callType, bool answer) {
    const XmppJid peer(callType == "GV" ? pushJoinPeers_.voice : callType == "FB" ? pushJoinPeers_.chat : pushJoinPeers_.mail);
    const auto iface = sessionInterface();
    const bool on3G = iface && iface->is3G();
    auto relay = engine_->jingleStanzaHandler();
    // Without a relay handler the mode is 0, meaning no transcoding, and no requested-relay is
    // added.
    const int32_t mode = relay ? relay->willTranscodeCallWith(peer, on3G) : 0;
    std::string text = "<jin:jingle action=\"session-push-join\"";
    appendXmlAttribute(text, "sid", callId);
    appendXmlAttribute(text, "initiator", "");
    appendXmlAttribute(text, "xmlns:jin", RTPCallNamespaces::kJingle);
    text += '>';
    if (answer) text += "<and-answer>true</and-answer>";
    text += "<will-transcode>" + std::to_string(static_cast<uint32_t>(mode)) + "</will-transcode>";
    if (mode != 0 && relay) {
        const auto auth = relay->relayAuthenticationDataFor(peer, absoluteTimeNow(engine_->runtime().clock), mode);
        text += "<requested-relay>" + xmlEscapedString(std::string_view(auth.value_or(""))) + "</requested-relay>";
    }
    if (answer) {
        // An offering object in Jingle form, used for this text only. With a nonzero mode its list
        // holds the PCMU substitute in place of PCMU and PCMA.
        RTPCallSessionSdp sdp(mode != 0, 0, engine_->namespaces());
        text += sdp.getLocalSdpOn(on3G).value_or("");
    }
    text += "</jin:jingle>";
    return text;
}

}  // namespace qv
