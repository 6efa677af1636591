/*
 * Runs one voice call from signalling to teardown: it picks codecs from the session description,
 * drives the ICE agent, starts and stops the engine's shared voice, and builds and reads the
 * call's stanzas. Calls from the app post blocks to the call's networking thread, where the agent
 * and the voice are driven; results for the app return through the main queue. The mutex guards
 * what both sides touch, such as the relay configuration, agent, session description and media
 * flags. Voice starts only once startMedia has asked for it, a session description is held and the
 * agent has reported the server configuration.
 */
#include "calls/RTPCall.h"

#include <algorithm>

#include "calls/RTPCallCandidates.h"
#include "calls/RTPCallEngine.h"
#include "calls/RTPCallSessionSdp.h"
#include "calls/RTPCallStanzaHandler.h"
#include "foundation/ReferenceDate.h"
#include "foundation/XmlEscaping.h"
#include "media/ice/IceVormelianConfig.h"
#include "media/ice/RTPJingleInfoStanzaHandler.h"
#include "media/rtp/RTPManager.h"
#include "media/rtp/RTPUpStream.h"
#include "session/ZRObjectLibrarian.h"
#include "session/ZRStanza.h"

namespace qv {

// Construction goes through this factory because the steps after the constructor need a shared
// owner: the observer and sendDtmf take weak references to the call, which a constructor cannot
// yet hand out. Returns null without an engine or an endpoint.
std::shared_ptr<RTPCall> RTPCall::initWithEndpoint(const std::shared_ptr<RTPCallEngine>& engine,
                                                   std::shared_ptr<ZREndpointProtocol> endpoint, int64_t type,
                                                   std::string callId, bool outbound) {
    if (!engine || !endpoint) return nullptr;
    auto call = std::make_shared<RTPCall>(ConstructionKey(), engine, std::move(endpoint), type, std::move(callId), outbound);
    // The observer holds the call weakly, so being registered for notifications does not keep the
    // call alive.
    std::weak_ptr<RTPCall> weak = call;
    call->deactivateObserver_ = engine->runtime().notificationCenter.addObserver(
        kShouldDeactivateNotification, nullptr, [weak](const platform::Notification& note) {
            if (auto strong = weak.lock()) strong->onSessionShouldDeactivate(note);
        });
    // Must come while zruuid_ is still set, since the id is dereferenced here. The entry is taken
    // out again by stopNetworking after its grace period.
    engine->librarian().addObject(call, *call->zruuid_);

    // A dial suffix (from the first "," or ";") is not part of the address: it is played as
    // digits once voice runs.
    const std::string& number = call->endpoint_->normalizedString();
    // For "5551234,99" the cut is 7, so the node is "5551234" and the suffix is ",99", separator
    // included. Without a separator the cut is npos and substr returns the whole number.
    const auto cut = number.find_first_of(",;");
    const std::string node = number.substr(0, cut);
    const std::string suffix = cut == std::string::npos ? std::string() : number.substr(cut);
    // Set before the outbound set-up below, so the handler receives a call that already knows its
    // remote address.
    call->remoteJid_ = XmppJid::jidByNode(node, engine->serviceDomain());
    if (outbound) {
        if (auto handler = engine->callStanzaHandler()) handler->configureNewOutboundCall(call);
    }
    // Voice is not running yet, so these digits land in pendingDtmf_ and wait there until
    // networkStartMedia sends them.
    if (!suffix.empty()) call->sendDtmf(suffix);
    return call;
}

// The thread is made through the member engine_, as the parameter has been moved from by then.
// Members are initialised in declaration order, so engine_ has to stay declared ahead of
// networkThread_. A guid that cannot be serialised becomes empty and is then left out of the
// initiate stanza.
RTPCall::RTPCall(ConstructionKey, std::shared_ptr<RTPCallEngine> engine, std::shared_ptr<ZREndpointProtocol> endpoint,
                 int64_t type, std::string callId, bool outbound)
    : engine_(std::move(engine)),
      outbound_(outbound),
      zruuid_(ZRUUID::init()),
      endpoint_(std::move(endpoint)),
      guid_(ZRUUID::init().serialize().value_or("")),
      networkThread_(engine_->makeThread()),
      callID_(std::move(callId)),
      type_(type) {}

// The observer goes first so that no notification reaches a call being torn down. The block
// captures the agent and the voice themselves, because neither shared_from_this nor a weak
// reference can yield the call any more.
RTPCall::~RTPCall() {
    deactivateObserver_.reset();
    // Whatever still lives on the networking thread goes with it: the agent and the voice (when
    // this call runs it) are released there before the thread ends.
    if (networkThread_ && networkThread_->isExecuting()) {
        auto ice = std::move(ice_);
        auto voice = engine_->voice();
        const bool ownsVoice = mediaWanted_;
        networkThread_->invokeBlock([ice, voice, ownsVoice] {
            if (ice) ice->stop();
            if (ownsVoice && voice && voice->voiceActive()) voice->networkStopVoice();
        });
        networkThread_->stop();
    }
}

double RTPCall::now() const { return absoluteTimeNow(engine_->runtime().clock); }

// MARK: - State and plain properties

void RTPCall::setState(int64_t state) {
    // The exchange hands back the previous value in the same atomic step, so each transition is
    // reported with the state it really replaced, and setting the same state again notifies
    // nobody.
    const int64_t old = state_.exchange(state, std::memory_order_acq_rel);
    if (old != state && hasPropertyObservers()) didChange("state", platform::Value(old), platform::Value(state));
}

bool RTPCall::isIncoming() const {
    const int64_t s = state();
    return s == RTPCallState::incoming || s == RTPCallState::inboundReachability;
}

// An empty string is stored as no value, so readers have a single form of "nothing" to check.
void RTPCall::setRemoteInfo(std::optional<std::string> info) {
    if (info && info->empty()) info.reset();
    remoteInfo_ = std::move(info);
}

void RTPCall::setLocalAddress(std::optional<LocalAddress> address) {
    // The stored address is dereferenced only when the first test found both sides equal in
    // presence and the new one is set, which means both hold a value.
    const bool changed = address.has_value() != localAddress_.has_value() ||
                         (address && !address->isEqualToAddress(*localAddress_));
    localAddress_ = std::move(address);
    if (changed && hasPropertyObservers()) didChange("localAddress", platform::Value(), platform::Value());
}

bool RTPCall::useRelayTranscode() const {
    auto relay = engine_->jingleStanzaHandler();
    return relay && relay->willTranscodeCallWith(remoteJid_, is3G()) != 0;
}

std::shared_ptr<IceServerConfig> RTPCall::relayConfig() const {
    std::lock_guard lock(mutex_);
    return relayConfig_;
}

// A new configuration has not been confirmed by the agent yet, so the retrieved flag is cleared
// with it under the same lock. Otherwise networkStartMedia could start voice on a configuration
// whose keys have not arrived.
void RTPCall::setRelayConfig(std::shared_ptr<IceServerConfig> config) {
    std::lock_guard lock(mutex_);
    relayConfig_ = std::move(config);
    serverConfigRetrieved_ = false;
}

std::shared_ptr<Ice> RTPCall::ice() const {
    std::lock_guard lock(mutex_);
    return ice_;
}

// The agent is moved out under the lock, so a second caller finds none and returns, and a later
// discovery can create a fresh one. The block keeps the old agent alive until it has been stopped.
void RTPCall::dropIce() {
    std::shared_ptr<Ice> ice;
    {
        std::lock_guard lock(mutex_);
        ice = std::move(ice_);
    }
    if (!ice) return;
    // The agent's sockets belong to the networking thread.
    networkThread_->invokeBlock([ice] { ice->stop(); });
}

bool RTPCall::hasSdp() const {
    std::lock_guard lock(mutex_);
    return sdp_ != nullptr;
}

std::shared_ptr<RTPAudioCodec> RTPCall::negotiatedCodec() const {
    std::lock_guard lock(mutex_);
    return sdp_ ? sdp_->negotiatedCodec() : nullptr;
}

std::shared_ptr<RTPAudioCodec> RTPCall::dtmfCodec() const {
    std::lock_guard lock(mutex_);
    return sdp_ ? sdp_->dtmfCodec() : nullptr;
}

bool RTPCall::encrypted() const {
    std::lock_guard lock(mutex_);
    return crypto_ != nullptr;
}

EncodingQuality RTPCall::encodingQuality() const {
    std::lock_guard lock(mutex_);
    return encodingQuality_;
}

std::string RTPCall::pendingDtmf() const {
    std::lock_guard lock(mutex_);
    return pendingDtmf_;
}

double RTPCall::callEndTime() const {
    std::lock_guard lock(mutex_);
    return callEndTime_;
}

// Zero until the call has started. While it runs the current time stands in for the end: started
// at 100 and read at 130 gives 30, and once the end is fixed at 160 it stays 60.
double RTPCall::duration() const {
    if (callStartTime_ == 0) return 0;
    const double end = callEndTime();
    return (end != 0 ? end : now()) - callStartTime_;
}

// Only the first call counts, so a repeated one, for example after a reconnect, does not restart
// the duration.
void RTPCall::setCallStartTime() {
    if (callStartTime_ == 0) callStartTime_ = now();
}

platform::Value RTPCall::valueForKey(std::string_view keyPath) const {
    if (keyPath == "state") return platform::Value(state());
    if (keyPath == "muted") return platform::Value(muted());
    if (keyPath == "onHold") return platform::Value(onHold());
    return {};
}

// MARK: - User operations

void RTPCall::answer() {
    // Candidate discovery is asked for before the answer is sent. Without a stanza handler the
    // call is left as it was.
    auto handler = engine_->callStanzaHandler();
    if (!handler) return;
    auto self = shared_from_this();
    handler->startDiscoverLocalCandidates(self);
    handler->sendAnswerCall(self);
}

// Does nothing on a terminated call. An established call is hung up and one in any other state is
// declined. The clientEnded_ mark is set before the handler is looked up, so it holds even when no
// stanza can be sent.
void RTPCall::end() {
    if (state() == RTPCallState::terminated) return;
    clientEnded_ = true;
    auto handler = engine_->callStanzaHandler();
    if (!handler) return;
    auto self = shared_from_this();
    if (state() == RTPCallState::established) {
        handler->sendHangupCall(self);
    } else {
        handler->sendDeclineCall(self);
    }
}

// The mute flag lives in the engine's voice and not in the call, so without a voice the call reads
// as not muted.
bool RTPCall::muted() const {
    const auto& voice = engine_->voice();
    return voice && voice->upMuted();
}

void RTPCall::setMuted(bool muted) {
    const bool old = this->muted();
    if (const auto& voice = engine_->voice()) voice->setUpMuted(muted);
    // The state is read back instead of trusting the argument: with no voice nothing changes and
    // observers are not told.
    if (old != this->muted() && hasPropertyObservers()) didChange("muted", platform::Value(old), platform::Value(!old));
}

bool RTPCall::onHold() const {
    const auto& voice = engine_->voice();
    return voice && voice->downMuted();
}

// Hold silences both directions: the incoming side is muted and the outgoing side is marked as
// held, which is kept apart from the user's own mute so that releasing the hold leaves that choice
// alone.
void RTPCall::setOnHold(bool onHold) {
    const auto& voice = engine_->voice();
    if (!voice) return;
    const bool wasOnHold = this->onHold();
    voice->setDownMuted(onHold);
    if (voice->upHolded() != onHold) {
        // Observers of `muted` hear of every hold change.
        const bool wasMuted = muted();
        voice->setUpHolded(onHold);
        if (hasPropertyObservers()) didChange("muted", platform::Value(wasMuted), platform::Value(muted()));
    }
    if (wasOnHold != this->onHold() && hasPropertyObservers()) {
        didChange("onHold", platform::Value(wasOnHold), platform::Value(this->onHold()));
    }
}

// The block hops to the networking thread with a weak reference, so digits still queued when the
// call goes away are simply dropped.
void RTPCall::sendDtmf(const std::string& digits) {
    std::weak_ptr<RTPCall> weak = weak_from_this();
    networkThread_->invokeBlock([weak, digits] {
        if (auto strong = weak.lock()) strong->networkSendDtmf(digits);
    });
}

void RTPCall::networkSendDtmf(const std::string& digits) {
    const auto& voice = engine_->voice();
    {
        std::lock_guard lock(mutex_);
        // Both conditions are needed: voice belongs to the engine and may be active for another
        // call, while mediaStarted_ is already set just before this call's voice has come up.
        // Digits are appended, so "1" followed by "23" waits as "123".
        if (!mediaStarted_ || !voice || !voice->voiceActive()) {
            pendingDtmf_ += digits;
            return;
        }
    }
    voice->networkSendDtmf(digits);
}

// The post carries this call as its object. Every other call's observer clears its active flag,
// while this call's own observer recognises itself and leaves the flag alone.
void RTPCall::activate() {
    engine_->runtime().notificationCenter.post(kShouldDeactivateNotification, shared_from_this());
    active_ = true;
}

void RTPCall::deactivate() { active_ = false; }

void RTPCall::onSessionShouldDeactivate(const platform::Notification& note) {
    if (note.objectAs<RTPCall>().get() != this) deactivate();
}

// MARK: - Candidates

void RTPCall::startDiscoverLocalCandidatesOnIface(const LocalAddress& iface) {
    // Needs a relay configuration and a session description. When no description exists yet, the
    // stored remote offer is turned into one here; without an offer nothing starts, and an offer
    // that cannot be used hangs the call up.
    auto config = relayConfig();
    if (!config) return;
    if (!hasSdp()) {
        auto offer = takeTempRemoteSdpOffer();
        if (!offer) return;
        if (!setRemoteOffer(*offer)) {
            if (auto handler = engine_->callStanzaHandler()) handler->sendHangupCall(shared_from_this());
            return;
        }
    }
    // The preferred codec is chosen in steps: the negotiated one, else the first local codec with
    // a real type, else the value already in the configuration. The general preference stands only
    // when there are no local codecs. Local types -1, 4, 5 with nothing negotiated give 4.
    int64_t preferred = RTPAudioCodec::preferredCodecType();
    if (auto negotiated = negotiatedCodec()) {
        preferred = negotiated->codecType;
    } else {
        std::shared_ptr<RTPCallSessionSdp> sdp;
        {
            std::lock_guard lock(mutex_);
            sdp = sdp_;
        }
        if (sdp && !sdp->localCodecs(is3G()).empty()) {
            const auto& codecs = sdp->localCodecs(is3G());
            const auto typed = std::find_if(codecs.begin(), codecs.end(), [](const auto& c) { return c->codecType != -1; });
            preferred = typed == codecs.end() ? config->prefferedCodec : (*typed)->codecType;
        }
    }
    // Written before the block is posted, so the agent sees the choice when discovery starts with
    // this same configuration object.
    config->prefferedCodec = static_cast<int32_t>(preferred);
    auto self = shared_from_this();
    networkThread_->invokeBlock([self, iface] { self->networkStartDiscoverLocalCandidatesOnIface(iface); });
}

void RTPCall::networkStartDiscoverLocalCandidatesOnIface(const LocalAddress& iface) {
    std::shared_ptr<Ice> ice;
    std::shared_ptr<IceServerConfig> config;
    std::vector<std::shared_ptr<IceRemoteCandidate>> pending;
    {
        std::lock_guard lock(mutex_);
        // One agent at a time: a repeated request is ignored until the current agent has been
        // dropped or stopped.
        if (ice_ || !relayConfig_) return;
        config = relayConfig_;
        ice_ = Ice::iceWithDelegate(networkThread_->context(), std::weak_ptr<IceDelegate>(shared_from_this()),
                                    engine_->interfaces());
        ice = ice_;
        // The waiting candidates are taken under the same lock that publishes the agent. A
        // candidate is therefore either in this list or handed straight to the agent by
        // addRemoteCandidate, never lost in between.
        pending = std::move(pendingRemoteCandidates_);
        pendingRemoteCandidates_.clear();
    }
    // From here the agent is used without the lock, because its callbacks, such as
    // iceRetrievedServerConfig, lock the mutex themselves. The settings are applied before
    // discovery starts.
    ice->setEnableQoS(false);
    ice->setNoAllocationDelay(iceNoDelay_);
    ice->setIAmCaller(outbound_);
    ice->setStartingLocalCandidateGeneration(localCandidateStartGeneration_);
    ice->setDirectPath(directPath_);
    config->forcedIface = iface;
    ice->startDiscoverCandidates(config);
    for (const auto& candidate : pending) ice->addRemoteCandidate(candidate);
}

// Signalling may deliver candidates before discovery has created the agent. They are queued until
// networkStartDiscoverLocalCandidatesOnIface picks them up.
void RTPCall::addRemoteCandidate(const std::shared_ptr<IceRemoteCandidate>& candidate) {
    auto self = shared_from_this();
    networkThread_->invokeBlock([self, candidate] {
        std::shared_ptr<Ice> ice;
        {
            std::lock_guard lock(self->mutex_);
            if (!self->ice_) {
                self->pendingRemoteCandidates_.push_back(candidate);
                return;
            }
            ice = self->ice_;
        }
        ice->addRemoteCandidate(candidate);
    });
}

void RTPCall::startOutboundBindings() {
    auto self = shared_from_this();
    networkThread_->invokeBlock([self] {
        if (auto ice = self->ice()) ice->startOutboundBindings();
    });
}

// MARK: - Codec negotiation

std::optional<std::string> RTPCall::getLocalOffer() {
    // The description is created on first use and kept, so later offers and the remote answer work
    // on the same object.
    std::shared_ptr<RTPCallSessionSdp> sdp;
    {
        std::lock_guard lock(mutex_);
        if (!sdp_) sdp_ = std::make_shared<RTPCallSessionSdp>(useRelayTranscode(), type_, engine_->namespaces());
        sdp = sdp_;
    }
    return sdp->getLocalSdpOn(is3G());
}

// The role follows from whether a description already exists: if getLocalOffer made one, the
// stanza is the answer to it; if not, it is the remote side's offer and a new description is
// built. An offer that cannot be parsed leaves sdp_ empty.
bool RTPCall::setRemoteOffer(const ZRStanza& description) {
    std::lock_guard lock(mutex_);
    if (sdp_) return sdp_->setSdpAnswer(description);
    auto sdp = RTPCallSessionSdp::initWithRemoteSdp(description, useRelayTranscode(), type_, engine_->namespaces());
    if (!sdp) return false;
    sdp_ = std::move(sdp);
    return true;
}

bool RTPCall::setNegotiatedCodecs(const ZRStanza& description, bool willTranscode) {
    std::lock_guard lock(mutex_);
    return sdp_ && sdp_->setNegotiatedCodecs(description, willTranscode);
}

// MARK: - Media

void RTPCall::startMedia() {
    // The voice is shared by the engine's calls, so an active one ends the request here, whichever
    // call it is running for.
    const auto& voice = engine_->voice();
    if (voice && voice->voiceActive()) return;
    std::weak_ptr<RTPCall> weak = weak_from_this();
    networkThread_->invokeBlock([weak] {
        if (auto strong = weak.lock()) strong->networkStartMedia();
    });
}

void RTPCall::networkStartMedia() {
    const auto& voice = engine_->voice();
    std::shared_ptr<RTPAudioCodec> codec, dtmf;
    std::shared_ptr<RTPCrypto> crypto;
    const char* refuseKeys = nullptr;
    bool wasEncrypted = false;
    {
        std::lock_guard lock(mutex_);
        // Set before the checks below, so a request that comes too early is remembered:
        // iceRetrievedServerConfig sees the flag and calls this method again.
        mediaWanted_ = true;
        // Voice waits for the call's server configuration: its keys protect the call, and a
        // call never starts unprotected, neither before they are known nor without them.
        if (!relayConfig_ || !serverConfigRetrieved_ || mediaStarted_ || !sdp_) return;
        codec = sdp_->negotiatedCodec();
        dtmf = sdp_->dtmfCodec();
        wasEncrypted = crypto_ != nullptr;
        // Encryption is rebuilt from the current configuration on each start, so keys from an
        // earlier one cannot linger.
        crypto_.reset();
        if (relayConfig_->srtpMasterKey && relayConfig_->srtpSaltKey) {
            crypto_ = RTPCrypto::create(*relayConfig_->srtpMasterKey, *relayConfig_->srtpSaltKey);
            if (!crypto_) refuseKeys = kBadKeysFailure;
        } else {
            refuseKeys = relayConfig_->srtpKeyState == IceServerConfig::SrtpKeyState::invalid ? kBadKeysFailure : kMissingKeysFailure;
        }
        // Copied out so that observers and the voice are called without the lock; an observer that
        // reads encrypted() has to take it.
        crypto = crypto_;
        // Claimed before the voice is started, and only when nothing stands in the way. The
        // failure branch below takes the claim back.
        if (!refuseKeys && codec && voice) mediaStarted_ = true;
    }
    // Whether the voice is protected is known only now, after the call was established: those
    // who show it (the in-call screen's connection line) hear of the change.
    if (wasEncrypted != (crypto != nullptr) && hasPropertyObservers()) didChange("encrypted", platform::Value(), platform::Value());
    std::string error;
    bool started = false;
    if (refuseKeys) {
        error = refuseKeys;
    } else if (!codec || !voice) {
        error = RTPManager::kCodecFailed;
    } else {
        started = voice->networkStartVoice(codec, dtmf, crypto, networkThread_->runLoop(), error);
    }
    auto self = shared_from_this();
    auto& main = engine_->runtime().mainQueue;
    // Clearing both flags stops a later server configuration from retrying by itself, while a new
    // startMedia may still try. The call is ended on the main queue first, then the reason is
    // posted.
    if (!started) {
        {
            std::lock_guard lock(mutex_);
            mediaStarted_ = false;
            mediaWanted_ = false;
        }
        main.async([self, error] {
            self->end();
            self->engine_->runtime().notificationCenter.post(kAudioFailedNotification, std::make_shared<std::string>(error));
        });
        return;
    }
    // Outgoing packets now come back through upStream and leave by the agent. The stream is given
    // the same direct path object as the agent, so all of them share one send failure counter.
    if (auto up = voice->upStream()) {
        up->setPacketReceiver(std::weak_ptr<UpStreamReceiver>(self));
        up->setDirectPath(directPath_);
    }
    std::string digits;
    {
        std::lock_guard lock(mutex_);
        // Emptied in the same locked step, so each waiting digit is sent once.
        digits = std::exchange(pendingDtmf_, std::string());
    }
    if (!digits.empty()) voice->networkSendDtmf(digits);
    main.async([self] { self->registerPriorityActivity(); });
}

void RTPCall::stopMedia() {
    std::weak_ptr<RTPCall> weak = weak_from_this();
    networkThread_->invokeBlock([weak] {
        if (auto strong = weak.lock()) strong->networkStopMedia();
    });
}

void RTPCall::networkStopMedia() {
    {
        std::lock_guard lock(mutex_);
        // Only the first stop fixes the end time; a repeated stop must not lengthen the duration.
        // The description is dropped too, which keeps networkStartMedia from starting voice again.
        if (callEndTime_ == 0) callEndTime_ = now();
        sdp_.reset();
    }
    networkDoStop();
    auto self = shared_from_this();
    engine_->runtime().mainQueue.async([self] { self->releasePriorityActivity(); });
}

void RTPCall::networkDoStop() {
    std::shared_ptr<Ice> ice;
    bool ownsVoice = false;
    {
        std::lock_guard lock(mutex_);
        ice = std::move(ice_);
        // mediaStarted_ tells whether the running voice is this call's. A call that never got that
        // far must not silence another one on the shared voice.
        ownsVoice = mediaStarted_;
        mediaStarted_ = false;
        mediaWanted_ = false;
    }
    if (ownsVoice) {
        if (const auto& voice = engine_->voice()) voice->networkStopVoice();
    }
    if (ice) ice->stop();
    networkThread_->stop();
}

void RTPCall::registerPriorityActivity() { activityHeld_ = true; }
void RTPCall::releasePriorityActivity() { activityHeld_ = false; }

// Ends the call's media at once but keeps the call itself alive and registered for the grace
// period, through the strong reference in the timer. The librarian entry is removed before the id
// it is looked up by is cleared.
void RTPCall::stopNetworking() {
    stopMedia();
    deactivateObserver_.reset();
    auto self = shared_from_this();
    engine_->runtime().clock.runAfter(std::chrono::duration_cast<platform::Clock::Duration>(
                                          std::chrono::duration<double>(kLibrarianGraceSeconds)),
                                      [self] {
                                          self->engine_->librarian().removeObjectByZRUUID(self->zruuid_);
                                          self->zruuid_.reset();
                                      });
}

// MARK: - ICE callbacks (networking thread)

void RTPCall::iceGatheredLocalCandidate(const std::shared_ptr<IceLocalCandidate>& candidate) {
    auto self = shared_from_this();
    engine_->runtime().mainQueue.async([self, candidate] {
        self->engine_->runtime().notificationCenter.post(
            kDiscoveredLocalCandidateNotification,
            std::make_shared<RTPCallDiscoveredCandidate>(RTPCallDiscoveredCandidate{self, candidate}));
    });
}

void RTPCall::iceReceivedData(std::span<const uint8_t> data) {
    if (const auto& voice = engine_->voice()) voice->networkReceivedData(data.data(), data.size());
}

void RTPCall::iceRetrievedServerConfig(const std::shared_ptr<IceServerConfig>& config) {
    bool start = false;
    {
        std::lock_guard lock(mutex_);
        // Compared by identity: a late report for a configuration that setRelayConfig has since
        // replaced is ignored, so its keys never unlock voice.
        if (config != relayConfig_) return;
        encodingQuality_ = config->encodingQuality;
        serverConfigRetrieved_ = true;
        start = mediaWanted_ && !mediaStarted_;
    }
    // Voice asked for before the keys were known starts now.
    if (start) networkStartMedia();
}

void RTPCall::iceStunRequestTimedOut() {
    auto self = shared_from_this();
    engine_->runtime().mainQueue.async([self] {
        if (auto handler = self->engine_->callStanzaHandler()) handler->tryReconnectCall(self);
    });
}

void RTPCall::upStream(RTPUpStream&, const uint8_t* packet, std::size_t length) { networkSendPacket({packet, length}); }

bool RTPCall::networkSendPacket(std::span<const uint8_t> packet) {
    auto ice = this->ice();
    const bool sent = ice && ice->sendData(packet);
    if (sent) {
        // Any packet that gets through resets the count, so only an unbroken run of failures leads
        // to a reconnect.
        directPath_->sendFailuresInARow().store(0);
    } else {
        noteSendFailure();
    }
    return sent;
}

// Failures are counted one at a time because the reconnect triggers on exact multiples of the
// threshold. Adding 3 at once to a count one below it would step over the multiple and miss the
// reconnect.
void RTPCall::upStreamSendFailed(RTPUpStream&, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) noteSendFailure();
}

void RTPCall::noteSendFailure() {
    auto& failures = directPath_->sendFailuresInARow();
    // Failures outside an established call do not count, so a call starts that state with a clean
    // run.
    if (state() != RTPCallState::established) {
        failures.store(0);
        return;
    }
    // The count is not reset here, so if sending keeps failing another reconnect is asked for
    // after each further full threshold. The handler is called on the main queue.
    if (++failures % kSendFailuresBeforeReconnect == 0) {
        auto self = shared_from_this();
        engine_->runtime().mainQueue.async([self] {
            if (auto handler = self->engine_->callStanzaHandler()) handler->tryReconnectCall(self);
        });
    }
}

bool RTPCall::upStreamCanSend(RTPUpStream&) {
    auto ice = this->ice();
    return ice && ice->bestWritableCandidate() != nullptr;
}

// MARK: - Wire helpers

void RTPCall::appendHeaderToString(std::string& text, std::string_view kind, bool resolved) const {
    // For type 0 an unresolved kind gets the "session-" prefix, and "reject" becomes
    // "session-terminate"; a resolved kind such as "transport-info" is used as it stands. Type 1
    // writes the kind unchanged. Any other type adds nothing, in step with appendFooterToString.
    if (type_ == 0) {
        std::string action;
        if (resolved) {
            action = kind;
        } else {
            action = "session-" + std::string(kind == "reject" ? "terminate" : kind);
        }
        text += "<jin:jingle";
        appendXmlAttribute(text, "action", action);
        appendXmlAttribute(text, "sid", callID_);
        appendXmlAttribute(text, "initiator", "");
        appendXmlAttribute(text, "xmlns:jin", RTPCallNamespaces::kJingle);
    } else if (type_ == 1) {
        text += "<ses:session";
        appendXmlAttribute(text, "initiator", "");
        appendXmlAttribute(text, "id", callID_);
        appendXmlAttribute(text, "type", kind);
        appendXmlAttribute(text, "xmlns:ses", engine_->namespaces().legacySession);
    } else {
        return;
    }
    // The initiate names the caller and the call for the service.
    if (kind == "initiate" && type_ == 0) {
        if (!remoteName_.empty()) appendXmlAttribute(text, "remote-name", remoteName_);
        if (!guid_.empty()) appendXmlAttribute(text, "guid", guid_);
    }
    text += '>';
}

void RTPCall::appendFooterToString(std::string& text) const {
    if (type_ == 0) {
        text += "</jin:jingle>";
    } else if (type_ == 1) {
        text += "</ses:session>";
    }
}

// Type 0 nests the description inside a content element, while type 1 has it directly under the
// request. Null when a level is absent or the type is another one.
std::shared_ptr<ZRStanza> RTPCall::findSdpStanza(const ZRStanza& request) const {
    if (type_ == 0) {
        auto content = request.childByName("content");
        return content ? content->childByName("description") : nullptr;
    }
    if (type_ == 1) return request.childByName("description");
    return nullptr;
}

void RTPCall::parseCandidatesFrom(const ZRStanza& request) {
    // Candidates are kept even when they come before the agent has one of its own (a call
    // answered at once is established while its relay is still being allocated): the agent
    // checks them as soon as it has one, and dropping them would leave the call without a path.
    const ZRStanza* holder = &request;
    std::shared_ptr<ZRStanza> transport;
    if (type_ == 0) {
        auto content = request.childByName("content");
        transport = content ? content->childByName("transport") : nullptr;
        if (!transport) return;
        holder = transport.get();
    } else if (type_ != 1) {
        return;
    }
    for (const auto& child : holder->children()) {
        // Other children are skipped, as are candidates whose protocol is absent or not exactly
        // "udp". One that cannot be parsed is passed over without affecting the rest.
        if (child->name() != "candidate") continue;
        const std::string* protocol = child->attributes().find("protocol");
        if (!protocol || *protocol != "udp") continue;
        if (auto candidate = iceRemoteCandidate(*child)) addRemoteCandidate(candidate);
    }
}

// Returns nothing for a premade candidate or an unknown type, so the caller has no stanza to send.
// The header is asked for as resolved for type 0, since "transport-info" must not gain the
// "session-" prefix.
std::optional<std::string> RTPCall::formatCandidate(const IceCandidate& candidate) const {
    if (candidate.isPremade() || (type_ != 0 && type_ != 1)) return std::nullopt;
    std::string text;
    appendHeaderToString(text, type_ == 0 ? "transport-info" : "candidates", type_ == 0);
    if (type_ == 0) {
        text += "<jin:content name=\"audio\"><p:transport";
        appendXmlAttribute(text, "xmlns:p", engine_->namespaces().transport);
        text += '>';
        appendCandidateElement(text, "p:candidate", candidate);
        text += "</p:transport></jin:content>";
    } else {
        appendCandidateElement(text, "ses:candidate", candidate);
    }
    appendFooterToString(text);
    return text;
}

// Reads the id from the attribute that appendHeaderToString writes it to: "sid" for type 0 and
// "id" for type 1. Static in effect, it needs only the stanza, so a request can be matched to a
// call by its id.
std::optional<std::string> RTPCall::findSessionID(const ZRStanza& request, int64_t type) {
    const std::string* id = nullptr;
    if (type == 0) id = request.attributes().find("sid");
    if (type == 1) id = request.attributes().find("id");
    return id ? std::optional<std::string>(*id) : std::nullopt;
}

}  // namespace qv
