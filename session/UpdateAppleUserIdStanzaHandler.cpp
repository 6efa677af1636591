/*
 * Carries a flagged profile notification through a delay, a check of the app's state and a hop to
 * the main queue, up to one "update-account-info" request. The id comes from the stored-id link or
 * from a new sign-in after an alert, and both routes meet in `sendAndRecord`, which reports the
 * outcome. The delayed steps hold the handler weakly, so an attempt stops without a report if the
 * handler is gone when its turn comes.
 */
#include "session/UpdateAppleUserIdStanzaHandler.h"

#include "session/VCardStanzaHandler.h"
#include "session/XmppStreamIqHandler.h"
#include "session/XmppVCardInfo.h"

namespace qv {

UpdateAppleUserIdStanzaHandler::UpdateAppleUserIdStanzaHandler(std::shared_ptr<CommKitElementalStream> stream,
                                                               ServiceNamespaces namespaces,
                                                               platform::Runtime& runtime, Links links,
                                                               const StringTable& strings)
    : QVRNStanzaHandler(std::move(stream)),
      namespaces_(std::move(namespaces)),
      runtime_(runtime),
      links_(std::move(links)),
      strings_(strings) {}

void UpdateAppleUserIdStanzaHandler::didBind() {
    observer_ = std::make_unique<NotificationObserver>(runtime_);
    auto weak = weakSelf<UpdateAppleUserIdStanzaHandler>();
    observer_->addObservers({VCardStanzaHandler::kVCardUpdatedNotification}, [weak](const platform::Notification& note) {
        auto self = weak.lock();
        if (!self) return;
        // A notification without a coded profile, or with one that does not decode, is ignored.
        const platform::Value* coded = note.userInfo.find(VCardStanzaHandler::kVCardInfoKey);
        auto info = coded ? XmppVCardInfo::fromArchive(*coded) : nullptr;
        if (info && info->needToUpdate3dPartyUserId()) self->scheduleAppleUserIdUpdate();
    });
}

void UpdateAppleUserIdStanzaHandler::scheduleAppleUserIdUpdate() {
    auto weak = weakSelf<UpdateAppleUserIdStanzaHandler>();
    // No timer replaces an earlier one: a second flagged profile within the delay leads to a
    // second attempt.
    runtime_.clock.runAfter(kAttemptDelay, [weak] {
        if (auto self = weak.lock()) self->startAppleUserIdUpdateIfPossible();
    });
}

void UpdateAppleUserIdStanzaHandler::startAppleUserIdUpdateIfPossible() {
    // A link that is not set counts as "no". An attempt that fails a check is dropped, not put
    // off; the next flagged profile has to arm a new one.
    auto holds = [](const std::function<bool()>& check) { return check && check(); };
    if (!holds(links_.isApplicationActive) || !holds(links_.isCallManagerIdle) || !holds(links_.isLogged)) return;
    auto weak = weakSelf<UpdateAppleUserIdStanzaHandler>();
    runtime_.mainQueue.async([weak] {
        if (auto self = weak.lock()) self->updateAppleUserId();
    });
}

void UpdateAppleUserIdStanzaHandler::updateAppleUserId() {
    auto track = [trackEvent = links_.trackEvent](std::string_view event) {
        if (trackEvent) trackEvent(event);
    };
    if (auto stored = links_.storedAppleUserId ? links_.storedAppleUserId() : std::nullopt) return sendAndRecord(*stored);
    auto weak = weakSelf<UpdateAppleUserIdStanzaHandler>();
    showAlertAndAuthenticate([weak, track](const ThirdPartyRegResult& result) {
        auto self = weak.lock();
        if (!self) return;
        const auto* info = std::get_if<ThirdPartyRegInfo>(&result);
        if (!info) {
            // Two events, because no request follows that could report the failed update by
            // itself.
            track("apple_userid_authenticate_fail");
            track("apple_userid_update_fail");
            return;
        }
        track("apple_userid_authenticate_success");
        self->sendAndRecord(info->userID);
    });
}

void UpdateAppleUserIdStanzaHandler::sendAndRecord(const std::string& appleUserId) {
    // The reply callback keeps its own copy of the link and no pointer to the handler, so the
    // outcome is still recorded if the handler has gone by then.
    auto trackEvent = links_.trackEvent;
    updateAccountInfo(appleUserId, [trackEvent](bool accepted) {
        if (trackEvent) trackEvent(accepted ? "apple_userid_update_ok" : "apple_userid_update_fail");
    });
}

void UpdateAppleUserIdStanzaHandler::showAlertAndAuthenticate(std::function<void(const ThirdPartyRegResult&)> done) {
    // Without either link the call fails at once with `generic`, which takes the same path and
    // records the same events as a cancelled sign-in.
    if (!links_.showAlert || !links_.authenticate) return done(ThirdPartyRegError::generic);
    // Copied so that dismissing the alert does not reach into the handler, which may be gone by
    // that time.
    auto authenticate = links_.authenticate;
    links_.showAlert(strings_.localizedString("Authentication required"),
                     strings_.localizedString(
                         "To confirm your account identity and keep your session active, please sign-in again."),
                     [authenticate, done = std::move(done)] { authenticate(done); });
}

void UpdateAppleUserIdStanzaHandler::updateAccountInfo(const std::string& appleUserId, std::function<void(bool)> done) {
    auto* iq = iqHandler();
    // Without an IQ handler nothing is sent, and `done` runs before this call returns.
    if (!iq) return done(false);
    auto body = ZRStanza::initWithNameNamespaceUri("update-account-info", namespaces_.account());
    // The number of `ThirdPartyRegistrationProvider::apple`, written as text.
    body->addAttributeNamed("provider", std::string("2"));
    body->addAttributeNamed("orig-user-id", appleUserId);
    iq->writeIqWithTypeBodyStanza(
        "set", *body, [done](const std::shared_ptr<ZRStanza>&) { done(true); },
        [done](const std::shared_ptr<ZRStanza>&) { done(false); });
}

}  // namespace qv
