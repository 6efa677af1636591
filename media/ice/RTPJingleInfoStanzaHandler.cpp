/*
 * Prepares relay queries for calls and carries them over the main stream. A configuration gets its
 * intervals and a ready-made query body first; later it comes back through
 * authenticateWithIceServerConfig, which sends that body and routes the answer to downloadComplete
 * or downloadError. Weak references between handler, stream and configuration mean that any of
 * them may end while a query is under way.
 */
#include "media/ice/RTPJingleInfoStanzaHandler.h"

#include "foundation/ReferenceDate.h"
#include "session/CommKitElementalStream.h"
#include "media/rtp/RTPManager.h"
#include "session/XmppStreamIqHandler.h"
#include "session/ZRStanza.h"

namespace qv {
namespace {

// The engine's intervals where it has them; the defaults of the voice engine otherwise.
RTPJingleInfoStanzaHandler::Intervals engineIntervals(const std::shared_ptr<RTPManager>& engine) {
    RTPJingleInfoStanzaHandler::Intervals intervals;
    if (engine) {
        // Each interval is judged by itself: with a retry interval of 0 from the engine, retry
        // stays at 0.13 while the other two can still come from the engine.
        if (engine->keepAliveInterval() > 0) intervals.keepAlive = engine->keepAliveInterval();
        if (engine->retryInterval() > 0) intervals.retry = engine->retryInterval();
        if (engine->cancelInterval() > 0) intervals.cancel = engine->cancelInterval();
    }
    return intervals;
}

}  // namespace

std::shared_ptr<RTPJingleInfoStanzaHandler> RTPJingleInfoStanzaHandler::initWithStream(
    std::weak_ptr<CommKitElementalStream> stream, Parts parts) {
    // Filled in here so that parts_.engine can be called later without a test; calling an empty
    // std::function would throw.
    if (!parts.engine) parts.engine = &RTPManager::sharedManager;
    return std::make_shared<RTPJingleInfoStanzaHandler>(ConstructionKey(), std::move(stream), std::move(parts));
}

RTPJingleInfoStanzaHandler::RTPJingleInfoStanzaHandler(ConstructionKey, std::weak_ptr<CommKitElementalStream> stream,
                                                       Parts parts)
    : stream_(std::move(stream)), parts_(std::move(parts)) {}

std::shared_ptr<IceVormelianConfig> RTPJingleInfoStanzaHandler::relayConfigForRemoteParty(const XmppJid& party,
                                                                                         bool on3G) {
    auto config = std::make_shared<IceVormelianConfig>(parts_.runtime.mainQueue, parts_.geography);
    const Intervals intervals = engineIntervals(parts_.engine());
    config->keepAliveInterval = intervals.keepAlive;
    config->retryInterval = intervals.retry;
    config->cancelInterval = intervals.cancel;
    config->canUseLocal = false;
    updateAuthForConfig(*config, party, on3G);
    return config;
}

void RTPJingleInfoStanzaHandler::updateAuthForConfig(IceVormelianConfig& config, const XmppJid& party, bool on3G) {
    const int32_t mode = willTranscodeCallWith(party, on3G);
    // Set weakly, so a configuration that outlives the stream's handler does not keep it alive.
    config.authDelegate = weak_from_this();
    auto text = relayAuthenticationDataFor(party, absoluteTimeNow(parts_.runtime.clock), mode);
    auto query = ZRStanza::initWithNameNamespaceUri("query", relayNamespace());
    // Without an authenticator, or when it yields no text, the query is still built, with empty
    // text.
    query->setText(text.value_or(""));
    // The query is stored in serialized form, so the time and mode that went into it are those of
    // this call, not of the sending. Call this method again to renew them.
    config.authBody = query->description();
}

int32_t RTPJingleInfoStanzaHandler::willTranscodeCallWith(const XmppJid&, bool on3G) const { return on3G ? 10 : 50; }

std::optional<std::string> RTPJingleInfoStanzaHandler::relayAuthenticationDataFor(const XmppJid& party, double time,
                                                                                  int32_t transcodeMode) {
    if (!authenticator_) return std::nullopt;
    return authenticator_->plainRelayAuthenticationDataFor(party, time, static_cast<uint64_t>(transcodeMode));
}

void RTPJingleInfoStanzaHandler::authenticateWithIceServerConfig(const std::shared_ptr<IceVormelianConfig>& config) {
    if (!config) return;
    // Both the stream and its IQ layer can be missing; either case ends in the same error below.
    auto stream = stream_.lock();
    auto iq = stream ? stream->iqHandler() : nullptr;
    if (!iq) {
        // Nobody would ever answer: the call learns at once that it has no relay.
        config->downloadError();
        return;
    }
    // The callbacks hold the configuration weakly, so a pending query does not prolong a finished
    // call's configuration, and a late reply is dropped.
    std::weak_ptr<IceVormelianConfig> weak = config;
    iq->writeIqWithTypeBody(
        "get", config->authBody,
        [weak](const std::shared_ptr<ZRStanza>& query) {
            // A reply without a query element or without text counts as complete with an empty
            // string, not as an error; the configuration has to cope with that.
            if (auto target = weak.lock()) target->downloadComplete(query ? query->text().value_or("") : "");
        },
        [weak](const std::shared_ptr<ZRStanza>&) {
            if (auto target = weak.lock()) target->downloadError();
        });
}

}  // namespace qv
