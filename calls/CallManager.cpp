/*
 * Steers a call from its first notice to its end, between the signalling, CallKit, the in-call
 * screen and the network connection. Notifications drive it: an incoming call goes to the app's
 * own screen or to CallKit, where a push may have reported it before the call object existed. The
 * user's answer or end is repeated on a timer until the call's state shows that it took effect.
 * incomingCall_, reportedCallUUID_ and lastInitiator_ describe the call CallKit rings for and are
 * cleared together; userCall_ is the call whose action is being repeated. Objects must come from
 * create().
 */
#include "calls/CallManager.h"

#include "calls/CallKitProviderDelegate.h"
#include "calls/RTPCall.h"
#include "calls/RTPCallEngine.h"
#include "calls/RTPCallStanzaHandler.h"
#include "calls/RemoteEventsHelper.h"
#include "session/ZRUUID.h"

namespace qv {

namespace {

std::shared_ptr<CallManager>& instanceSlot() {
    // Holds a strong reference, so the manager lives until setInstance replaces it or passes null.
    static std::shared_ptr<CallManager> manager;
    return manager;
}

std::string soundFileFullName(const std::string& name) {
    // A name with a dot is taken to have its extension already: "chime" becomes "chime.caf",
    // "chime.wav" stays.
    return name.find('.') == std::string::npos ? name + ".caf" : name;
}

std::string newUUID() { return ZRUUID::init().serialize().value_or(""); }

}  // namespace

std::shared_ptr<CallManager> CallManager::create(Links links) {
    auto manager = std::make_shared<CallManager>(std::move(links));
    // These steps use weak_from_this, which yields nothing inside the constructor because no
    // shared_ptr owns the object yet. That is why they run here.
    manager->configureCallKitIfNeeded();
    manager->registerObservers();
    return manager;
}

std::shared_ptr<CallManager> CallManager::instance() { return instanceSlot(); }
void CallManager::setInstance(std::shared_ptr<CallManager> manager) { instanceSlot() = std::move(manager); }

CallManager::CallManager(Links links) : links_(std::move(links)) {
    // Reads links_ and not the parameter, which has been moved from by now.
    if (links_.remoteCommands) remoteEventsHelper_ = std::make_shared<RemoteEventsHelper>(links_.runtime, *links_.remoteCommands);
}

CallManager::~CallManager() = default;

platform::Clock::Duration CallManager::seconds(double value) const {
    return std::chrono::duration_cast<platform::Clock::Duration>(std::chrono::duration<double>(value));
}

std::string CallManager::stripPhoneNumberFormatting(std::string_view text) {
    std::string stripped;
    for (char c : text) {
        // Drops just these five characters: "+1 (202) 555-0123" becomes "12025550123". Other
        // separators, such as dots, stay in.
        if (c != '+' && c != '-' && c != ' ' && c != '(' && c != ')') stripped += c;
    }
    return stripped;
}

// MARK: - CallKit provider

void CallManager::configureCallKitIfNeeded() {
    // Called before each report as well as from create(), so repeated calls must not replace a
    // provider that is in use.
    if (callKitConfigured_) return;
    platform::CXProviderConfiguration configuration;
    configuration.supportsVideo = false;
    configuration.maximumCallGroups = 1;
    configuration.maximumCallsPerCallGroup = 1;
    configuration.supportedHandleTypes = {platform::CXHandleType::phoneNumber};
    configuration.ringtoneSound = soundFileFullName(links_.ringtone ? links_.ringtone() : std::string());
    configuration.iconTemplateImageData = links_.callKitIcon;
    configuration.includesCallsInRecents = false;
    // The manager owns the delegate and the delegate refers back weakly, so the two do not keep
    // each other alive.
    callProviderDelegate_ = std::make_shared<CallKitProviderDelegate>(weak_from_this());
    callProvider_ = platform::CXProvider::create(links_.callKit, std::move(configuration));
    callProvider_->setDelegate(callProviderDelegate_);
    callController_ = std::make_shared<platform::CXCallController>(links_.callKit);
    callKitConfigured_ = true;
}

void CallManager::ringtoneChanged() {
    // Clearing the flag makes the next line build a new provider, delegate and controller.
    // updateProviderRingtone, by contrast, changes the existing provider in place.
    callKitConfigured_ = false;
    configureCallKitIfNeeded();
}

platform::CXCallUpdate CallManager::callUpdate(const std::shared_ptr<RTPCall>& call) {
    platform::CXCallUpdate update;
    update.supportsGrouping = false;
    update.supportsHolding = false;
    update.supportsUngrouping = false;
    update.supportsDTMF = true;
    update.hasVideo = false;
    // With a call, the name comes from its contact and is empty if no endpoint is found. Without
    // one, the caller named by the push stands in, then a general text.
    if (call) {
        auto endpoint = call->endpoint() && links_.findOrCreateEndpoint
                            ? links_.findOrCreateEndpoint(call->endpoint()->normalizedString())
                            : nullptr;
        update.localizedCallerName = endpoint ? endpoint->contactDisplayName() : std::string();
    } else {
        update.localizedCallerName = lastInitiator_.value_or(localized("Unknown Caller"));
    }
    // Comes last so that it overrides whichever name was chosen above.
    if (links_.notificationContentMode && links_.notificationContentMode() == 2) update.localizedCallerName = localized("Anonymous");
    return update;
}

std::string CallManager::ringtone(const std::shared_ptr<RTPCall>& call) {
    auto endpoint = links_.findOrCreateEndpoint ? links_.findOrCreateEndpoint(call->fromString()) : nullptr;
    if (endpoint && links_.contactRingTone) {
        // The contact's own tone wins over the app's.
        if (auto tone = links_.contactRingTone(*endpoint)) return soundFileFullName(*tone);
    }
    return soundFileFullName(links_.ringtone ? links_.ringtone() : std::string());
}

void CallManager::updateProviderRingtone() {
    if (!callProvider_) return;
    const std::string wanted = soundFileFullName(links_.ringtone ? links_.ringtone() : std::string());
    // Skips the provider when the tone is already right, so repeated reports do not set the same
    // configuration again.
    if (callProvider_->configuration().ringtoneSound == wanted) return;
    auto configuration = callProvider_->configuration();
    configuration.ringtoneSound = wanted;
    callProvider_->setConfiguration(std::move(configuration));
}

void CallManager::updateRingtone(const ZREndpointProtocol& endpoint) {
    if (!callProvider_) return;
    const auto tone = links_.contactRingTone ? links_.contactRingTone(endpoint) : std::nullopt;
    if (!tone) {
        // Without this, a caller with no tone of their own would ring with the tone left over from
        // the previous caller.
        updateProviderRingtone();
        return;
    }
    const std::string wanted = soundFileFullName(*tone);
    if (callProvider_->configuration().ringtoneSound == wanted) return;
    auto configuration = callProvider_->configuration();
    configuration.ringtoneSound = wanted;
    callProvider_->setConfiguration(std::move(configuration));
}

// MARK: - Observers

void CallManager::registerObservers() {
    std::weak_ptr<CallManager> weak = weak_from_this();
    auto& center = links_.runtime.notificationCenter;
    auto observe = [&](const char* name, std::function<void(CallManager&, const platform::Notification&)> reaction) {
        // The observers hold the manager weakly: a notification that arrives after it is gone does
        // nothing.
        observers_.push_back(center.addObserver(name, nullptr, [weak, reaction](const platform::Notification& note) {
            if (auto self = weak.lock()) reaction(*self, note);
        }));
    };
    observe(kWillTerminateNotification, [](CallManager& self, const auto&) { self.endEstablishedCalls(); });
    observe(RTPCallStanzaHandler::kCallIncoming, [](CallManager& self, const auto& note) {
        self.state_ = State::inCall;
        self.onIncomingCall(note);
    });
    observe(RTPCallStanzaHandler::kCallOutgoing, [](CallManager& self, const auto& note) {
        self.state_ = State::inCall;
        if (auto call = note.template objectAs<RTPCall>()) self.presentInCallScreen(call);
    });
    // An established call must not be cut off by the time-out meant for unanswered ones.
    observe(RTPCallStanzaHandler::kCallEstablished, [](CallManager& self, const auto&) { self.autoCallDeclineTimer_ = {}; });
    observe(RTPCallStanzaHandler::kCallTerminated, [](CallManager& self, const auto& note) {
        // The reaction runs before the state goes idle, so the code it calls still sees the state
        // of the call that ended.
        self.onCallTerminated(note);
        self.state_ = State::idle;
    });
    // Only noted here; showPostCallScreenIfNeeded uses it up when the call is over.
    observe(kNoCreditsNotification, [](CallManager& self, const auto&) { self.isNoCreditsReported_ = true; });
    observe(kContactsUpdatedNotification, [](CallManager& self, const auto&) { self.refreshReportedCall(); });
    observe(kDidEnterBackgroundNotification, [](CallManager& self, const auto&) { self.onDidEnterBackground(); });
    observe(RTPCall::kAudioFailedNotification, [](CallManager& self, const auto& note) {
        if (self.links_.logEvent) self.links_.logEvent("rtp_call_audio_failed", {});
        if (auto text = note.template objectAs<std::string>(); text && self.links_.screens) {
            self.links_.screens->showAlert("Call failed", *text);
        }
    });
}

// MARK: - Dialling

void CallManager::makeCall(const std::shared_ptr<ZREndpointProtocol>& endpoint) {
    if (!endpoint) return;
    // An emergency number is never dialled through the service, whatever else is known of it.
    const bool emergency = endpoint->isEmergencyService();
    // The emergency test comes before the login test as well, so the alert appears even to a user
    // who is logged out or whose endpoint is not callable.
    if (!emergency && !endpoint->callable()) return;
    if (links_.isLogged && !links_.isLogged()) return;
    // Set before the alert or the permission question, both of which may stay open for a while.
    // Closing the alert or refusing the microphone sets it back to idle.
    state_ = State::inCall;
    if (emergency) {
        std::weak_ptr<CallManager> weak = weak_from_this();
        if (links_.screens) {
            links_.screens->showEmergencyServiceAlert([weak] {
                if (auto self = weak.lock()) self->state_ = State::idle;
            });
        }
        return;
    }
    auto self = shared_from_this();
    // Holds the manager strongly, so the call can still be placed if the permission answer comes
    // late.
    auto grant = [self, endpoint](bool granted) {
        if (!granted) {
            if (self->links_.screens) self->links_.screens->showMicAccessAlert();
            self->state_ = State::idle;
            return;
        }
        self->links_.engine->createOutboundCallOnEndpoint(endpoint);
        self->logOutboundCallAttempt(*endpoint);
    };
    if (links_.requestRecordPermission) {
        links_.requestRecordPermission(grant);
    } else {
        // With no permission hook the microphone counts as granted.
        grant(true);
    }
}

void CallManager::logOutboundCallAttempt(const ZREndpointProtocol& endpoint) {
    if (!links_.logEvent || !links_.outboundAttemptReason) return;
    const auto reason = links_.outboundAttemptReason(endpoint);
    // An attempt without a reason is not logged at all.
    if (!reason) return;
    platform::Value::Map info;
    info["reason"] = platform::Value(*reason);
    links_.logEvent("call_attempt_outbound", platform::Value(std::move(info)));
}

// MARK: - Reports to CallKit

void CallManager::reportIncomingCall(const std::optional<std::string>& caller) {
    configureCallKitIfNeeded();
    if (!callProvider_) return;
    auto update = callUpdate(incomingCall_);
    // In this mode the app's general tone is used too, as a contact's own tone would tell who is
    // calling.
    if (links_.notificationContentMode && links_.notificationContentMode() == 2) {
        update.localizedCallerName = localized("Anonymous");
        updateProviderRingtone();
    } else if (caller) {
        auto endpoint = links_.findOrCreateEndpoint ? links_.findOrCreateEndpoint(*caller) : nullptr;
        update.localizedCallerName = endpoint ? endpoint->contactDisplayName() : std::string();
        if (endpoint) updateRingtone(*endpoint);
    }
    const std::string uuid = newUUID();
    // Only the first report is remembered as the call CallKit rings for. A further one while it
    // stands gets its own UUID but leaves the remembered UUID and caller alone.
    const bool isFirstReport = !reportedCallUUID_;
    if (isFirstReport) {
        reportedCallUUID_ = uuid;
        lastInitiator_ = caller ? std::optional<std::string>(stripPhoneNumberFormatting(*caller)) : std::nullopt;
    }
    auto self = shared_from_this();
    callProvider_->reportNewIncomingCall(uuid, update, [self, isFirstReport, uuid](const std::optional<std::string>& error) {
        self->didReportIncomingCall(error, isFirstReport, uuid);
    });
}

void CallManager::didReportIncomingCall(const std::optional<std::string>& error, bool isFirstReport, const std::string& uuid) {
    // Ignores results for further reports, and for a first report that has been reset or replaced
    // in the meantime.
    if (!isFirstReport || reportedCallUUID_ != uuid) return;
    // CallKit refused the call, so nothing rings and no end action will follow: the clean-up has
    // to happen here.
    if (error) {
        stopNetworkIfIdle();
        resetIncomingCall();
        endBackgroundTask();
        return;
    }
    // The signalling came first, so there is nothing to wait for.
    if (incomingCall_) return;
    auto elapsed = std::make_shared<double>(0);
    std::weak_ptr<CallManager> weak = weak_from_this();
    reportWaitTimer_ = links_.runtime.clock.scheduleRepeating(seconds(kReportWaitTick), [weak, elapsed, uuid] {
        auto self = weak.lock();
        if (!self) return;
        *elapsed += kReportWaitTick;
        // A different or empty UUID means this report is over. The timer stops without touching
        // the state, which may belong to a newer call by now.
        if (self->reportedCallUUID_ != uuid) {
            self->reportWaitTimer_ = {};
            return;
        }
        // The push's call never came. CallKit is told that it failed, or its screen would go on
        // ringing for a call nobody can answer.
        if (*elapsed > kReportWaitLimit) {
            self->reportWaitTimer_ = {};
            if (self->callProvider_) self->callProvider_->reportCallEnded(uuid, std::nullopt, platform::CXCallEndedReason::failed);
            self->stopNetworkIfIdle();
            self->resetIncomingCall();
            self->endBackgroundTask();
        } else if (self->incomingCall_) {
            self->reportWaitTimer_ = {};
        }
    });
}

void CallManager::reportPlaceholderIncomingCall() {
    configureCallKitIfNeeded();
    if (!callProvider_) return;
    // This UUID is not stored in reportedCallUUID_, so the placeholder does not disturb the report
    // of a real call.
    const std::string uuid = newUUID();
    auto provider = callProvider_;
    auto& main = links_.runtime.mainQueue;
    provider->reportNewIncomingCall(uuid, callUpdate(nullptr), [provider, uuid, &main](const std::optional<std::string>& error) {
        if (error) return;
        // Ended only after CallKit has accepted the report, and in a later turn of the main queue.
        // The queue is captured by reference and must outlive the completion.
        main.async([provider, uuid] { provider->reportCallEnded(uuid, std::nullopt, platform::CXCallEndedReason::declinedElsewhere); });
    });
}

// MARK: - Incoming calls

void CallManager::onIncomingCall(const platform::Notification& note) {
    auto call = note.objectAs<RTPCall>();
    if (!call) return;
    if (callViewController_) {
        // The user has a call on the screen already: another one is declined rather than left
        // ringing unseen with its thread and agent. Its end is no end of the user's call.
        if (callViewController_->call() != call && call->state() != RTPCallState::terminated) {
            // Ending the extra call can bring its terminated notification, whose observer sets
            // state_ to idle. Putting the saved value back keeps the state of the call on screen.
            const State state = state_;
            call->end();
            state_ = state;
        }
        return;
    }
    // The call has already moved on, for instance ended before this notice was handled. Without a
    // userCall_, endUserCall goes straight to the clean-up of the report and the network.
    if (call->state() != RTPCallState::incoming) {
        endUserCall();
        return;
    }
    auto self = shared_from_this();
    // Taken and cleared in one step, so an action chosen in advance applies to one call and not to
    // the next as well.
    switch (std::exchange(nextCallAction_, NextCallActionState::none)) {
        case NextCallActionState::accept:
            links_.runtime.clock.runAfter(seconds(kPendingActionDelay), [self, call] { self->showInCallScreen(call); });
            break;
        case NextCallActionState::decline:
            links_.runtime.clock.runAfter(seconds(kPendingActionDelay), [self, call] { self->handleCallEnded(call); });
            break;
        case NextCallActionState::none:
            handleNewIncomingCall(call);
            break;
    }
}

void CallManager::handleNewIncomingCall(const std::shared_ptr<RTPCall>& call) {
    // Started before any of the returns below, so a call that gets neither a screen nor a report
    // is still ended by the time-out.
    startAutoDeclineTimer(call);
    const bool useCallKit = links_.useCallKit && links_.useCallKit();
    // A standing report keeps the call on the CallKit path even when the preference is off, since
    // the system is already ringing for it.
    if (!useCallKit && !reportedCallUUID_) {
        showIncomingCallScreen(call);
        return;
    }
    // The call a push announced is the one whose caller is the push's caller: both compared as
    // normalised numbers, so that formatting or a missing country code does not matter and a
    // part of a number never matches another number.
    if (lastInitiator_) {
        const auto normalize = [this](const std::string& text) {
            // Without the hook only formatting is removed: "+1 202-555-0123" and "12025550123"
            // match, but a missing country code then does not.
            return links_.normalizeNumber ? links_.normalizeNumber(text) : stripPhoneNumberFormatting(text);
        };
        if (normalize(*lastInitiator_) != normalize(call->fromString())) return;
    }
    // In the foreground with nothing reported, the app's own screen is enough. A missing isActive
    // hook counts as active here.
    if (reportedCallUUID_ || (links_.isActive && !links_.isActive())) {
        reportIncomingCallToCallKit(call);
    } else {
        showIncomingCallScreen(call);
    }
}

void CallManager::reportIncomingCallToCallKit(const std::shared_ptr<RTPCall>& call) {
    auto screen = inCallScreen();
    configureCallKitIfNeeded();
    if (!callProvider_) return;
    if (screen) screen->setCall(call, 1, ringtone(call));
    // Must be set before reportIncomingCall, which takes the caller's name from it;
    // didReportIncomingCall also sees from it that no wait is needed.
    incomingCall_ = call;
    if (!reportedCallUUID_) {
        reportIncomingCall(std::nullopt);
    } else {
        // CallKit already rings under this UUID, so the report is updated with the real caller
        // instead of adding a second call.
        callProvider_->reportCall(*reportedCallUUID_, callUpdate(call));
    }
}

// MARK: - The in-call screen

std::shared_ptr<InCallScreen> CallManager::inCallScreen() {
    // Made on first use and kept until handleCallEnded. From then on it also marks the user as
    // being in a call: onIncomingCall declines others and stopNetworkIfIdle keeps the connection.
    if (!callViewController_ && links_.screens) callViewController_ = links_.screens->instantiateInCallScreen();
    return callViewController_;
}

void CallManager::showIncomingCallScreen(const std::shared_ptr<RTPCall>& call) {
    auto screen = inCallScreen();
    if (!screen) return;
    screen->setCall(call, 1, ringtone(call));
    // Held weakly because the call may end while the old screen is being dismissed;
    // handleCallEnded drops the screen and nothing is shown then.
    std::weak_ptr<InCallScreen> weakScreen = screen;
    auto screens = links_.screens;
    screens->dismissUnknownOrPostCallTopViewControllerIfPresented([screens, weakScreen] {
        if (auto shown = weakScreen.lock()) screens->showModal(shown, kInCallScreenPriority);
    });
}

void CallManager::presentInCallScreen(const std::shared_ptr<RTPCall>& call) {
    // Reached for outgoing and for answered calls, neither of which may be auto-declined any more.
    autoCallDeclineTimer_ = {};
    auto screen = inCallScreen();
    if (!screen) return;
    screen->setCall(call, 2, std::nullopt);
    links_.screens->showModal(screen, kInCallScreenPriority);
}

void CallManager::showInCallScreen(const std::shared_ptr<RTPCall>& call) {
    auto screen = inCallScreen();
    if (!screen) return;
    // Must be set before answerUserCall, which reads the call from here and otherwise only clears
    // its timer.
    userCall_ = call;
    answerUserCall();
    presentInCallScreen(call);
    screen->switchToActiveCall();
}

// MARK: - Resending the user's action

void CallManager::answerUserCall() {
    // Each run checks the state first and sends another answer only if the last one has not taken
    // effect. With the default interval, answers go out at 0, 0.5 and 1.0 s until the state
    // changes.
    if (!userCall_) {
        userActionPendingTimer_ = {};
        return;
    }
    const int64_t state = userCall_->state();
    if (state == RTPCallState::terminated) {
        // A copy of its own, because handleCallEnded takes a reference and can reset userCall_ on
        // its way through endUserCall.
        auto call = userCall_;
        handleCallEnded(call);
        userCall_.reset();
        userActionPendingTimer_ = {};
        return;
    }
    // Answering is enough to stop: the call has accepted the action, and a further answer would
    // add nothing.
    if (state == RTPCallState::established || state == RTPCallState::answering) {
        userCall_.reset();
        userActionPendingTimer_ = {};
        return;
    }
    userCall_->answer();
    resendUserAction(&CallManager::answerUserCall);
}

void CallManager::resendUserAction(void (CallManager::*step)()) {
    std::weak_ptr<CallManager> weak = weak_from_this();
    // Asked for once and then kept, so a later change of the setting does not reach this manager.
    if (!resendInterval_) resendInterval_ = links_.resendInterval ? links_.resendInterval() : 0.5;
    // Answer and end share this one timer, so an end that starts while answers are being repeated
    // takes the place of the next answer.
    userActionPendingTimer_ = links_.runtime.clock.schedule(seconds(*resendInterval_), [weak, step] {
        if (auto self = weak.lock()) {
            self->userActionPendingTimer_ = {};
            ((*self).*step)();
        }
    });
}

void CallManager::endUserCall() {
    // No call left to end still means clean-up, which onIncomingCall relies on.
    if (!userCall_) {
        finishUserAction();
        return;
    }
    if (userCall_->state() == RTPCallState::terminated) {
        userCall_.reset();
        finishUserAction();
        return;
    }
    // Keeps the call alive through end(), even if reactions to it reset userCall_.
    auto call = userCall_;
    call->end();
    resendUserAction(&CallManager::endUserCall);
}

void CallManager::finishUserAction() {
    userActionPendingTimer_ = {};
    // userCall_ is already empty at this point; with it still set, stopNetworkIfIdle would take
    // the manager for busy and leave the connection open.
    stopNetworkIfIdle();
    resetIncomingCall();
    endBackgroundTask();
}

void CallManager::startAutoDeclineTimer(const std::shared_ptr<RTPCall>& call) {
    // One call rings at a time. A call whose time-out this one's replaces would ring on unseen
    // for ever, holding its thread and agent: it is declined now.
    auto previous = autoDeclineCall_.lock();
    // Only a call that is still incoming and whose time-out is running is ended; being told of the
    // same call twice just restarts its time-out.
    if (autoCallDeclineTimer_.isActive() && previous && previous != call && previous->isIncoming()) {
        autoCallDeclineTimer_ = {};
        const State state = state_;
        previous->end();
        state_ = state;
    }
    autoDeclineCall_ = call;
    std::weak_ptr<CallManager> weak = weak_from_this();
    // The timer does not keep the call alive: if it is gone by then, only the event is recorded.
    std::weak_ptr<RTPCall> weakCall = call;
    autoCallDeclineTimer_ = links_.runtime.clock.schedule(seconds(kAutoDeclineSeconds), [weak, weakCall] {
        auto self = weak.lock();
        if (!self) return;
        if (self->links_.trackAppEvent) self->links_.trackAppEvent(kAutoDeclineAppEvent);
        self->autoCallDeclineTimer_ = {};
        if (auto call = weakCall.lock()) call->end();
    });
}

// MARK: - Ending

void CallManager::handleCallEnded(const std::shared_ptr<RTPCall>& call) {
    if (!call) return;
    // The call CallKit rings for is ended there too, whichever preference made it ring.
    if (!call->callKitInformedOfEnd() && reportedCallUUID_ && (!incomingCall_ || incomingCall_ == call)) {
        // Set before the request, so that neither onCallTerminated nor another pass through here
        // asks CallKit a second time.
        call->setCallKitInformedOfEnd(true);
        if (callController_) callController_->requestEndCall(*reportedCallUUID_, nullptr);
    }
    // An end not yet made on our side is counted, sounded and sent through the repeating
    // endUserCall. A call already ended by the client skips all of this.
    if (!call->clientEnded()) {
        if (links_.incrementCallCount) links_.incrementCallCount();
        // The sound plays only with the app in front; a missing isActive hook counts as in front.
        if (links_.playSound && (!links_.isActive || links_.isActive())) links_.playSound(kEndCallSound);
        userCall_ = call;
        endUserCall();
    }
    autoCallDeclineTimer_ = {};
    if (callViewController_) {
        // Emptied before the dismissal, so a terminated notification arriving meanwhile finds no
        // screen and does not run this again. It also lets stopNetworkIfIdle below see the manager
        // as free.
        auto screen = std::exchange(callViewController_, nullptr);
        links_.screens->dismiss(screen, [screen] { screen->endCall(); });
        stopNetworkIfIdle();
    }
}

void CallManager::onCallTerminated(const platform::Notification& note) {
    auto call = note.objectAs<RTPCall>();
    if (!call) return;
    // Only the end of the call on screen closes the screen; a declined second call leaves it as it
    // is.
    if (callViewController_ && callViewController_->call() == call) {
        handleCallEnded(call);
        auto self = shared_from_this();
        // The delay holds the manager and the call strongly, so both still exist when the
        // post-call screen is due.
        links_.runtime.clock.runAfter(seconds(kPostCallDelay), [self, call] { self->showPostCallScreenIfNeeded(call); });
    }
    // Every end of the call CallKit rings for ends its report, so a later call starts afresh.
    if (incomingCall_ == call) {
        // The flag is already set if the user ended the call in CallKit or handleCallEnded has
        // made the request, and no second one is sent.
        if (reportedCallUUID_ && !call->callKitInformedOfEnd()) {
            call->setCallKitInformedOfEnd(true);
            if (callController_) callController_->requestEndCall(*reportedCallUUID_, nullptr);
        }
        resetIncomingCall();
    }
}

void CallManager::showPostCallScreenIfNeeded(const std::shared_ptr<RTPCall>& call) {
    if (isNoCreditsReported_) {
        // One report suppresses one post-call screen; the next call gets its screen again.
        isNoCreditsReported_ = false;
        return;
    }
    if (links_.screens) links_.screens->showPostCallScreenForCall(call);
}

void CallManager::refreshReportedCall() {
    // Contacts may have changed while the phone rings, so the name is worked out again and sent
    // under the same UUID.
    if (reportedCallUUID_ && incomingCall_ && callProvider_) callProvider_->reportCall(*reportedCallUUID_, callUpdate(incomingCall_));
}

void CallManager::endEstablishedCalls() {
    auto handler = links_.callHandler ? links_.callHandler() : nullptr;
    if (!handler) return;
    // Runs when the app is about to terminate, so that established calls are ended and not just
    // dropped.
    for (const auto& call : handler->findEstablishedCalls()) handleCallEnded(call);
}

void CallManager::resetIncomingCall() {
    // These go together: with the UUID empty, the next report counts as a first one, and a wait
    // for the old call cannot end the new one.
    incomingCall_.reset();
    reportedCallUUID_.reset();
    lastInitiator_.reset();
    reportWaitTimer_ = {};
}

// MARK: - Background

void CallManager::beginBackgroundTaskIfNeeded() { backgroundTask_ = true; }

void CallManager::onDidEnterBackground() {
    beginBackgroundTaskIfNeeded();
    // Does nothing to the connection while a call screen or a pending user action exists, so a
    // call goes on in the background.
    stopNetworkIfIdle();
    endBackgroundTask();
}

void CallManager::stopNetworkIfIdle() {
    // Any one of the three keeps the connection. Without an isActive hook the app counts as
    // inactive here, unlike in handleNewIncomingCall and handleCallEnded.
    if ((links_.isActive && links_.isActive()) || callViewController_ || userCall_) return;
    if (links_.stopConnection) links_.stopConnection(links_.isBackgrounded && links_.isBackgrounded());
}

}  // namespace qv
