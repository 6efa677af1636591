#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/Runtime.h"
#include "session/BlacklistStanzaHandler.h"
#include "session/FeatureStanzaHandlers.h"
#include "session/GDPRStanzaHandler.h"
#include "session/PYXGroupInfoStanzaHandler.h"
#include "session/PYXPurchaseStanzaHandler.h"
#include "session/QVRNWorld.h"
#include "session/QvrnSipXmppBlockReferrals.h"
#include "session/RTPJingleHandlerProtocol.h"
#include "session/ServiceNamespaces.h"
#include "session/UpdateAppleUserIdStanzaHandler.h"
#include "session/VCardStanzaHandler.h"
#include "session/VoicemailSettingsStanzaHandler.h"
#include "session/XmppBlockCallForwardingHandler.h"
#include "session/XmppBlockSipMessaging.h"
#include "session/XmppRosterHandler.h"

namespace qv {

// The world of the main stream: one handler per feature of the signed-in account. Ten are made
// with the world, in the order that decides which takes the first of a name's two handler slots
// (consent, groups, purchases, roster, calls, call log, messaging, profile, voicemail, Apple
// user id); eight more are made on first use, and until then their stanzas are dropped. Main
// queue only. Owns its handlers.
class AppWorld : public QVRNWorld, public std::enable_shared_from_this<AppWorld> {
public:
    using HandlerFactory =
        std::function<std::shared_ptr<QVRNStanzaHandler>(const std::shared_ptr<CommKitElementalStream>&)>;

    // What the handlers need of the session around them. The group handler's request for new
    // messages goes to this world's messaging handler.
    struct Parts {
        platform::Runtime& runtime;
        ServiceNamespaces namespaces;
        PYXGroupInfoStanzaHandler::Links groups;
        GDPRStanzaHandler::Links consent;
        UpdateAppleUserIdStanzaHandler::Links appleUserId;
        // Makes the Jingle relay handler on the world's stream (the media engine's); empty: none.
        std::function<std::shared_ptr<RTPJingleHandlerProtocol>(const std::shared_ptr<CommKitElementalStream>&)>
            makeJingleHandler{};
        // Makes the call signalling handler on the world's stream (the calls subsystem's), with
        // the world; empty: none.
        std::function<std::shared_ptr<RTPCallStanzaHandler>(const std::shared_ptr<CommKitElementalStream>&)>
            makeCallHandler{};
        // The call history's and the account's handlers (theirs), each made on the world's
        // stream; empty: a handler that only takes their names.
        HandlerFactory makeCallLogHandler{};
        HandlerFactory makeVoicemailHandler{};
        HandlerFactory makeRegistrationHandler{};
        PYXPurchaseStanzaHandler::Links purchases{};
        // What the messaging handler hands its messages to.
        XmppBlockSipMessaging::Links messaging{};
    };

    static std::shared_ptr<AppWorld> initWithStream(std::shared_ptr<CommKitElementalStream> stream, Parts parts);

    struct ConstructionKey {
        explicit ConstructionKey() = default;
    };
    AppWorld(ConstructionKey, std::shared_ptr<CommKitElementalStream> stream, Parts parts);

    // Connects the world's stream (the main stream: the connection comes up); `stop` closes it.
    void start();
    void stop();

    const std::shared_ptr<GDPRStanzaHandler>& gdprHandler() const { return gdprHandler_; }
    const std::shared_ptr<XmppRosterHandler>& rosterHandler() const { return rosterHandler_; }
    const std::shared_ptr<PYXGroupInfoStanzaHandler>& groupHandler() const { return groupHandler_; }
    const std::shared_ptr<PYXPurchaseStanzaHandler>& purchaseHandler() const { return purchaseHandler_; }
    const std::shared_ptr<RTPCallStanzaHandler>& rtpCallHandler() const { return rtpCallHandler_; }
    // The call history's handler (`XmppCallLogBlock`, when the program has the call history).
    const std::shared_ptr<QVRNStanzaHandler>& callLogHandler() const { return callLogHandler_; }
    const std::shared_ptr<XmppBlockSipMessaging>& messagingHandler() const { return messagingHandler_; }
    // The voicemail handler (`VoicemailStanzaHandler`, when the program has the call history).
    const std::shared_ptr<QVRNStanzaHandler>& voicemailHandler() const { return voicemailHandler_; }
    const std::shared_ptr<VCardStanzaHandler>& vCardHandler() const { return vCardHandler_; }
    const std::shared_ptr<UpdateAppleUserIdStanzaHandler>& updateUserIdHandler() const { return updateUserIdHandler_; }

    // Made on first use.
    const std::shared_ptr<CloseAccountStanzaHandler>& closeAccountHandler();
    const std::shared_ptr<BlacklistStanzaHandler>& blacklistHandler();
    const std::shared_ptr<VoicemailSettingsStanzaHandler>& voicemailSettingsHandler();
    const std::shared_ptr<StickerStanzaHandler>& stickerHandler();
    // The account's `XmppRegistrationStanzaHandler` when the program has it.
    const std::shared_ptr<QVRNStanzaHandler>& registrationHandler();
    // None while nothing makes it.
    const std::shared_ptr<RTPJingleHandlerProtocol>& rtpJingleHandler();
    const std::shared_ptr<XmppBlockCallForwardingHandler>& callForwardingHandler();
    const std::shared_ptr<QvrnSipXmppBlockReferrals>& referralHandler();

    // Replace the kept handler; a later read gives the replacement.
    void setRegistrationHandler(std::shared_ptr<QVRNStanzaHandler> handler) {
        registrationHandler_ = std::move(handler);
    }
    void setRtpJingleHandler(std::shared_ptr<RTPJingleHandlerProtocol> handler) { rtpJingleHandler_ = std::move(handler); }
    void setCallForwardingHandler(std::shared_ptr<XmppBlockCallForwardingHandler> handler) {
        callForwardingHandler_ = std::move(handler);
    }

private:
    template <class T, class... Arguments>
    const std::shared_ptr<T>& onFirstUse(std::shared_ptr<T>& slot, Arguments&&... arguments) {
        if (!slot) slot = QVRNStanzaHandler::initWithStream<T>(stream(), std::forward<Arguments>(arguments)...);
        return slot;
    }

    Parts parts_;
    std::shared_ptr<GDPRStanzaHandler> gdprHandler_;
    std::shared_ptr<XmppRosterHandler> rosterHandler_;
    std::shared_ptr<PYXGroupInfoStanzaHandler> groupHandler_;
    std::shared_ptr<PYXPurchaseStanzaHandler> purchaseHandler_;
    std::shared_ptr<RTPCallStanzaHandler> rtpCallHandler_;
    std::shared_ptr<QVRNStanzaHandler> callLogHandler_;
    std::shared_ptr<XmppBlockSipMessaging> messagingHandler_;
    std::shared_ptr<QVRNStanzaHandler> voicemailHandler_;
    std::shared_ptr<VCardStanzaHandler> vCardHandler_;
    std::shared_ptr<CloseAccountStanzaHandler> closeAccountHandler_;
    std::shared_ptr<BlacklistStanzaHandler> blacklistHandler_;
    std::shared_ptr<VoicemailSettingsStanzaHandler> voicemailSettingsHandler_;
    std::shared_ptr<StickerStanzaHandler> stickerHandler_;
    std::shared_ptr<QVRNStanzaHandler> registrationHandler_;
    std::shared_ptr<RTPJingleHandlerProtocol> rtpJingleHandler_;
    std::shared_ptr<XmppBlockCallForwardingHandler> callForwardingHandler_;
    std::shared_ptr<QvrnSipXmppBlockReferrals> referralHandler_;
    std::shared_ptr<UpdateAppleUserIdStanzaHandler> updateUserIdHandler_;
};

}  // namespace qv
