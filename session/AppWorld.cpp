/*
 * Builds the stanza handlers that share one stream, and opens and closes that stream. The
 * constructor makes those that must be in place before start(); the accessors further down make
 * the others when first asked. Parts supplies settings, hooks and optional factories, and is kept
 * because the accessors still read it after construction.
 */
#include "session/AppWorld.h"

namespace qv {

namespace {

// A given factory decides alone: `names` is then ignored and its result is returned as it is, even
// when null. Without one, a handler is made from the stream and the names.
std::shared_ptr<QVRNStanzaHandler> makeHandler(const AppWorld::HandlerFactory& factory,
                                               const std::shared_ptr<CommKitElementalStream>& stream,
                                               std::vector<std::string> names) {
    if (factory) return factory(stream);
    return QVRNStanzaHandler::initWithStream<NamesOnlyStanzaHandler>(stream, std::move(names));
}

}  // namespace

std::shared_ptr<AppWorld> AppWorld::initWithStream(std::shared_ptr<CommKitElementalStream> stream, Parts parts) {
    return std::make_shared<AppWorld>(ConstructionKey(), std::move(stream), std::move(parts));
}

AppWorld::AppWorld(ConstructionKey, std::shared_ptr<CommKitElementalStream> stream, Parts parts)
    : QVRNWorld(std::move(stream)), parts_(std::move(parts)) {
    // The parameter `stream` hides the accessor and has already been moved from, so the stream has
    // to be fetched through `this`.
    const auto& main = this->stream();
    const auto& namespaces = parts_.namespaces;
    // The group handler asks for new messages through the messaging handler, made after it.
    auto messaging = std::make_shared<std::weak_ptr<XmppBlockSipMessaging>>();
    // A copy, so the hook set below replaces the one in this copy and leaves parts_.groups
    // unchanged.
    auto groups = parts_.groups;
    groups.checkMessagesNewerThan = [messaging](int64_t cutoff) {
        // The lock fails until the messaging handler is stored below, and again once it is gone;
        // the request is then dropped. Holding it weakly keeps the group handler from prolonging
        // its life.
        if (auto handler = messaging->lock()) handler->checkMessageWithCutoff(cutoff);
    };
    gdprHandler_ = QVRNStanzaHandler::initWithStream<GDPRStanzaHandler>(main, namespaces, parts_.consent);
    groupHandler_ = QVRNStanzaHandler::initWithStream<PYXGroupInfoStanzaHandler>(main, namespaces, std::move(groups));
    purchaseHandler_ = QVRNStanzaHandler::initWithStream<PYXPurchaseStanzaHandler>(main, namespaces, parts_.runtime,
                                                                                 parts_.purchases);
    rosterHandler_ = QVRNStanzaHandler::initWithStream<XmppRosterHandler>(main, namespaces, parts_.runtime.clock);
    // Without a factory there is no fallback here, unlike the call log and voicemail handlers.
    if (parts_.makeCallHandler) rtpCallHandler_ = parts_.makeCallHandler(main);
    callLogHandler_ = makeHandler(parts_.makeCallLogHandler, main, {"call-log-notification", "call-logs"});
    messagingHandler_ = QVRNStanzaHandler::initWithStream<XmppBlockSipMessaging>(main, parts_.runtime.notificationCenter,
                                                                                parts_.messaging);
    *messaging = messagingHandler_;
    vCardHandler_ = QVRNStanzaHandler::initWithStream<VCardStanzaHandler>(main, parts_.runtime.notificationCenter);
    voicemailHandler_ =
        makeHandler(parts_.makeVoicemailHandler, main, {"vm-list", "vm-unread-count", "vm-notification"});
    updateUserIdHandler_ = QVRNStanzaHandler::initWithStream<UpdateAppleUserIdStanzaHandler>(
        main, namespaces, parts_.runtime, parts_.appleUserId);
}

void AppWorld::start() {
    // Without a stream this does nothing, and so does stop().
    if (stream()) stream()->connect();
}

void AppWorld::stop() {
    if (stream()) stream()->close();
}

const std::shared_ptr<CloseAccountStanzaHandler>& AppWorld::closeAccountHandler() { return onFirstUse(closeAccountHandler_); }

const std::shared_ptr<BlacklistStanzaHandler>& AppWorld::blacklistHandler() {
    return onFirstUse(blacklistHandler_, parts_.namespaces);
}

const std::shared_ptr<VoicemailSettingsStanzaHandler>& AppWorld::voicemailSettingsHandler() {
    return onFirstUse(voicemailSettingsHandler_, parts_.namespaces, parts_.runtime);
}

const std::shared_ptr<StickerStanzaHandler>& AppWorld::stickerHandler() { return onFirstUse(stickerHandler_); }

const std::shared_ptr<QVRNStanzaHandler>& AppWorld::registrationHandler() {
    // Kept after the first call. With no factory the fallback gets an empty list of names.
    if (!registrationHandler_) registrationHandler_ = makeHandler(parts_.makeRegistrationHandler, stream(), {});
    return registrationHandler_;
}

const std::shared_ptr<RTPJingleHandlerProtocol>& AppWorld::rtpJingleHandler() {
    // Returns null while there is no factory, so callers must check. A factory that returned null
    // is asked again on the next call.
    if (!rtpJingleHandler_ && parts_.makeJingleHandler) rtpJingleHandler_ = parts_.makeJingleHandler(stream());
    return rtpJingleHandler_;
}

const std::shared_ptr<XmppBlockCallForwardingHandler>& AppWorld::callForwardingHandler() {
    return onFirstUse(callForwardingHandler_, parts_.namespaces);
}

const std::shared_ptr<QvrnSipXmppBlockReferrals>& AppWorld::referralHandler() {
    return onFirstUse(referralHandler_, parts_.namespaces);
}

}  // namespace qv
