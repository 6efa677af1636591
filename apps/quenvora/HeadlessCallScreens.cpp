/*
 * Builds the call screens and puts them up: the in-call screen, the rating screen and the actions
 * screen that follow a call, and the alerts around them. Each screen gets a `Links` struct of
 * callbacks in place of direct access to the app, and those callbacks reach the hub, the flow
 * manager and the presentation manager through weak pointers locked at the moment of use. A
 * callback whose target is gone does nothing or gives a neutral answer. The in-call screen is made
 * first and shown by a separate call; the post-call screens are made on demand by the flow
 * manager. The running sound loop, the latest in-call screen and the connection observation are
 * kept here between calls.
 */
#include "apps/quenvora/HeadlessCallScreens.h"

#include "apps/quenvora/HeadlessCalls.h"
#include "ads/banner/BannerAdPlacement.h"
#include "calls/CallManager.h"
#include "calls/RTPCall.h"
#include "calls/screens/InCallViewController.h"
#include "calls/screens/PostCallActionsViewController.h"
#include "calls/screens/PostCallRatingViewController.h"
#include "contacts/ContactsHelper.h"
#include "contacts/NMContact.h"
#include "foundation/styles/QVRNFontStyle.h"
#include "foundation/views/ProgressOverlayView.h"
#include "history/XmppCallLogBlock.h"
#include "media/audio/AudioManager.h"
#include "session/AppWorld.h"
#include "shell/FlowManager.h"
#include "platform/audio/AudioSession.h"
#include "platform/ui/Application.h"
#include "platform/ui/RoutePickerView.h"
#include "session/ChatUniverse.h"
#include "session/CommKitMultiplexor.h"
#include "session/CommKitStreamHost.h"
#include "session/ElementalWorlds.h"
#include "session/QBTracker.h"
#include "session/SKReachability.h"
#include "session/VormelianState.h"
#include "session/ZREndpointProtocol.h"
#include "settings/Blacklist.h"
#include "shell/VCPresentationManager.h"

namespace qv {

namespace ui = platform::ui;

HeadlessCallScreens::HeadlessCallScreens(Parts parts) : parts_(std::move(parts)) {}

HeadlessCallScreens::~HeadlessCallScreens() = default;

// Makes the screen without showing it; `showModal` does that. Besides returning it, this remembers
// it for the microphone answer and ties it to the session's connection, so a second call moves
// both to the newer screen.
std::shared_ptr<InCallScreen> HeadlessCallScreens::instantiateInCallScreen() {
    // `weak_from_this` needs this object to be owned by a `shared_ptr`. Otherwise the pointer is
    // empty and the links that lock it do nothing.
    std::weak_ptr<HeadlessCallScreens> weak = weak_from_this();
    // The links below capture the calls object, the application, the state and the main queue by
    // reference, so these have to outlive the screen that holds the links.
    auto& calls = parts_.calls;
    InCallViewController::Links links;
    links.acceptCall = [&calls](const std::shared_ptr<RTPCall>& call) { calls.manager().acceptIncomingCall(call); };
    links.endCall = [&calls](const std::shared_ptr<RTPCall>& call) { calls.manager().endCall(call); };
    // The screen owns this link, so it holds the presenter side weakly: a late tap on a screen
    // that outlives this object is ignored instead of keeping it alive.
    links.dismiss = [weak](const std::shared_ptr<InCallViewController>& screen) {
        auto self = weak.lock();
        auto presentation = self ? self->parts_.presentation.lock() : nullptr;
        if (presentation) presentation->dismissPresentedViewController(screen, {});
    };
    links.trackAppEvent = [](int event) { QBTracker::trackAppEvent(static_cast<QBAppEventType>(event)); };
    // The banner slot is as high as an in-call banner (the screen collapses it without ads).
    links.bannerHeight = [&application = parts_.application] {
        // Worked out when the screen asks, not when it is built, and the size depends on whether
        // the device is a pad.
        return BannerAdPlacement(BannerAdPlacement::inCall)
            .adSize(application.device().idiom == ui::InterfaceIdiom::Pad)
            .height;
    };
    links.logEvent = [weak](const std::string& event) {
        if (auto self = weak.lock()) self->say("calls: event " + event);
    };
    // The route button reads the app's audio manager on its queue; with several inputs it opens
    // the system's route menu over the app's audio session.
    std::weak_ptr<AudioManager> audio = calls.audioManager();
    // Without an audio manager the screen gets default-constructed route tests, so it can still
    // lay out its button.
    links.audioRoute = [audio] {
        auto manager = audio.lock();
        return manager ? InCallRules::readAudioRouteTests(*manager) : InCallRules::AudioRouteTests{};
    };
    // The action is dropped when the audio manager is gone, so code handed in here can't count on
    // being run.
    links.enqueueAudio = [audio](std::function<void()> action) {
        if (auto manager = audio.lock()) manager->enqueue(std::move(action));
    };
    links.makeRoutePicker = [&session = calls.audioSession()] { return ui::RoutePickerView::create(session); };
    links.requestSpeakerphone = [audio] {
        if (auto manager = audio.lock()) manager->requestSpeakerphone();
    };
    links.releaseSpeakerphone = [audio] {
        if (auto manager = audio.lock()) manager->releaseSpeakerphone();
    };
    // One looping sound at a time through the sound player: the same sound again changes nothing.
    links.loopSound = [weak](const std::string& sound, bool vibrate) {
        // Example: "a" starts a loop, and "a" again returns here because a loop exists under that
        // name. Then "b" passes, stops "a" and starts its own. An empty name also returns here and
        // leaves the current loop playing; ending it is the job of `stopSound`.
        auto self = weak.lock();
        if (!self || sound.empty() || (self->loop_ && self->loopName_ == sound)) return;
        // The old loop is stopped before the new one starts, so the two don't sound together.
        if (self->loop_) self->loop_->stop();
        self->loop_.reset();
        self->loopName_ = sound;
        self->say("calls: sound \"" + sound + "\" loops" + (vibrate ? ", vibrating" : ""));
        // Without a sound player the name is recorded and logged but `loop_` stays empty. The
        // repeat test above needs a loop, so the same name is then logged again on the next
        // request.
        if (self->parts_.sounds) self->loop_ = SoundPlayer::play(*self->parts_.sounds, sound, true, vibrate, true, true);
    };
    // Clears the name together with the loop, which keeps the two in step for the repeat test in
    // `loopSound`. Calling it with nothing playing is harmless and still writes the log line.
    links.stopSound = [weak] {
        auto self = weak.lock();
        if (!self) return;
        if (self->loop_) self->loop_->stop();
        self->loop_.reset();
        self->loopName_.clear();
        self->say("calls: sound stops");
    };
    links.vibrateInForeground = [&state = parts_.state] { return state.incomingMessageVibrateInFg(); };
    links.showSRTPUI = parts_.showSRTPUI;
    // Looks up a number's location through the hub's supplemental world. The hub is locked on each
    // request, so the answer comes from the world that is current then, not from the one at the
    // time the screen was made.
    links.resolvePhone = [hub = parts_.hub, &main = parts_.runtime.mainQueue](const std::string& number,
                                                                              std::function<void(std::optional<std::string>)> done) {
        auto universe = hub.lock();
        auto world = universe ? universe->supplementalWorld() : nullptr;
        auto handler = world ? world->handler() : nullptr;
        // With no handler the empty answer is posted to the main queue instead of being given
        // here, so on this path `done` doesn't run inside the caller's own call.
        if (!handler) return main.async([done] { done(std::nullopt); });
        handler->resolvePhone(
            number, [done](const std::optional<std::string>& location) { done(location); },
            [done](const std::shared_ptr<ZRStanza>&) { done(std::nullopt); });
    };
    links.blockListFull = [weak] {
        auto self = weak.lock();
        // `blockList` is a function that may be unset or may return null, so both are checked.
        // Without a list the answer is false, meaning not full.
        auto list = self && self->parts_.blockList ? self->parts_.blockList() : nullptr;
        return list && list->full();
    };
    links.block = [weak](const std::shared_ptr<ZREndpointProtocol>& endpoint) {
        auto self = weak.lock();
        auto list = self && self->parts_.blockList ? self->parts_.blockList() : nullptr;
        if (list) list->addWithEndpoints({endpoint});
    };
    links.isApplicationActive = [&application = parts_.application] {
        return application.applicationState() == ui::Application::State::Active;
    };
    links.networkTypeString = [] { return SKReachability::networkTypeString(); };
    // Asks the audio session for permission and passes the answer to the in-call screen remembered
    // in `screen_`. If another screen has been made in the meantime, that newer one hears it.
    links.requestMicrophoneAccess = [&calls, weak] {
        calls.audioSession().requestRecordPermission([weak](bool granted) {
            auto self = weak.lock();
            if (!self) return;
            // The answer moves to the main queue before it touches the screen, whichever thread it
            // arrived on. The queued block takes the weak pointer again, so waiting in the queue
            // doesn't extend this object's life.
            self->parts_.runtime.mainQueue.async([weak, granted] {
                auto again = weak.lock();
                if (!again) return;
                if (auto screen = again->screen_.lock()) screen->microphoneAccessAnswered(granted);
            });
        });
    };
    links.openAppSettingsPage = [weak] {
        auto self = weak.lock();
        auto presentation = self ? self->parts_.presentation.lock() : nullptr;
        if (presentation) presentation->openAppSettingsPage();
    };
    links.hasRegularAds = parts_.hasRegularAds;
    links.usePinLock = [&state = parts_.state] { return state.usePinLock(); };
    // Gives null when the hub is gone, so the screen must be ready for a text without an endpoint.
    links.findOrCreateEndpoint = [hub = parts_.hub](const std::string& text) -> std::shared_ptr<ZREndpointProtocol> {
        auto universe = hub.lock();
        return universe ? universe->findOrCreateEndpointForString(text) : nullptr;
    };
    // The links are listed here before the `std::move` below, after which their contents can no
    // longer be relied on. A new link should be set above this point and added to the list.
    audit("InCallViewController",
          {QV_LINK(links, acceptCall), QV_LINK(links, endCall), QV_LINK(links, dismiss), QV_LINK(links, trackAppEvent),
           QV_LINK(links, logEvent), QV_LINK(links, audioRoute), QV_LINK(links, enqueueAudio), QV_LINK(links, makeRoutePicker),
           QV_LINK(links, requestSpeakerphone), QV_LINK(links, releaseSpeakerphone), QV_LINK(links, loopSound),
           QV_LINK(links, vibrateInForeground), QV_LINK(links, stopSound), QV_LINK(links, resolvePhone), QV_LINK(links, blockListFull),
           QV_LINK(links, block), QV_LINK(links, isApplicationActive), QV_LINK(links, networkTypeString),
           QV_LINK(links, requestMicrophoneAccess), QV_LINK(links, openAppSettingsPage), QV_LINK(links, hasRegularAds),
           QV_LINK(links, bannerHeight), QV_LINK(links, usePinLock), QV_LINK(links, showSRTPUI), QV_LINK(links, findOrCreateEndpoint)});
    auto screen = std::make_shared<InCallViewController>(std::move(links));
    // The screen is held weakly here: whoever receives the returned pointer decides how long it
    // lives.
    screen_ = screen;
    // The screen hears when the session is lost (a ringing call then ends 15 s later).
    connectionObservation_.reset();
    // The previous screen's observation has already been dropped. If there is no hub or
    // multiplexor now, the new screen simply has no connection watch, and a multiplexor made later
    // isn't picked up.
    auto universe = parts_.hub.lock();
    if (auto multiplexor = universe ? universe->multiplexor() : nullptr) {
        std::weak_ptr<InCallViewController> shown = screen;
        // The observer holds the screen weakly, so watching the connection doesn't keep a
        // dismissed screen alive.
        connectionObservation_ = multiplexor->addPropertyObserver(
            std::string(CommKitStreamHost::kConnectedKey), false, [shown, &main = parts_.runtime.mainQueue](const platform::PropertyChange& change) {
                // A lost connection is a lost login; a new one reports its login when it is made.
                const bool connected = change.newValue.boolOr(false);
                // A change to true ends here. A change to false, or one that carries no boolean,
                // goes on and tells the screen that the login is lost.
                if (connected) return;
                // Property changes may come from another thread, so the screen is told on the main
                // queue and is looked up again there, since it may have gone by then.
                main.async([shown] {
                    if (auto screen = shown.lock()) screen->sessionLoggedChanged(false);
                });
            });
    }
    return screen;
}

// The calls side knows the screen only as an `InCallScreen`, while the presenter takes view
// controllers, hence the cast. A screen of another kind, or a missing presenter, means nothing is
// shown and the caller isn't told.
void HeadlessCallScreens::showModal(const std::shared_ptr<InCallScreen>& screen, int priority) {
    auto controller = std::dynamic_pointer_cast<ui::ViewController>(screen);
    auto presentation = parts_.presentation.lock();
    if (controller && presentation) presentation->showAgnosticModalViewController(controller, priority);
}

void HeadlessCallScreens::dismiss(const std::shared_ptr<InCallScreen>& screen, std::function<void()> completion) {
    auto controller = std::dynamic_pointer_cast<ui::ViewController>(screen);
    auto presentation = parts_.presentation.lock();
    // With nothing to dismiss the completion still runs, so a caller waiting for it can go on. It
    // is posted to the main queue, not run inside this call.
    if (!controller || !presentation) return parts_.runtime.mainQueue.async(std::move(completion));
    presentation->dismissPresentedViewController(controller, std::move(completion));
}

void HeadlessCallScreens::dismissUnknownOrPostCallTopViewControllerIfPresented(std::function<void()> completion) {
    auto presentation = parts_.presentation.lock();
    // Unlike `dismiss`, this runs the completion at once, before returning, when there is no
    // presenter. The caller must be ready for that, and the completion must not be empty.
    if (!presentation) return completion();
    presentation->dismissUnknownOrPostCallTopViewControllerIfPresented(std::move(completion));
}

void HeadlessCallScreens::showEmergencyServiceAlert(std::function<void()> completion) {
    auto presentation = parts_.presentation.lock();
    // Without a presenter no alert appears, but the completion is still posted, so the step that
    // waits for the alert isn't held up.
    if (!presentation) return parts_.runtime.mainQueue.async(std::move(completion));
    presentation->showEmergencyServiceAlertWithCompletion(std::move(completion));
}

void HeadlessCallScreens::showMicAccessAlert() {
    if (auto presentation = parts_.presentation.lock()) presentation->showMicAccessAlert();
}

void HeadlessCallScreens::showAlert(const std::string& title, const std::string& message) {
    if (auto presentation = parts_.presentation.lock()) presentation->showAlertWithTitle(title, message, nullptr);
}

// The flow manager picks the screen and asks for the review itself; the calls library makes the
// two screens.
void HeadlessCallScreens::showPostCallScreenForCall(const std::shared_ptr<RTPCall>& call) {
    auto flow = parts_.flow.lock();
    if (!flow) return;
    std::weak_ptr<HeadlessCallScreens> weak = weak_from_this();
    FlowManager::EndedCall ended;
    // A missing call counts as zero seconds long, and the makers below then pass the null call on
    // to the screens.
    ended.duration = call ? call->duration() : 0;
    // Both makers hold the call strongly, so its details remain available after the call has
    // ended, for as long as the flow manager keeps the makers. This object is held weakly, and if
    // it is gone they return null.
    ended.makeRatingScreen = [weak, call]() -> std::shared_ptr<ui::ViewController> {
        auto self = weak.lock();
        return self ? self->makeRating(call) : nullptr;
    };
    ended.makeActionsScreen = [weak, call](const std::string& statusMessage, int statusStyle) -> std::shared_ptr<ui::ViewController> {
        auto self = weak.lock();
        return self ? self->makeActions(call, statusMessage, statusStyle) : nullptr;
    };
    flow->showPostCallScreenForCall(ended);
}

std::shared_ptr<ui::ViewController> HeadlessCallScreens::makeRating(const std::shared_ptr<RTPCall>& call) {
    std::weak_ptr<HeadlessCallScreens> weak = weak_from_this();
    PostCallRatingViewController::Links links;
    // The rating goes to the call-log handler of the world that is current when the user submits.
    // Without a hub, a world or a handler of the expected kind, it is dropped.
    links.submitCallRating = [hub = parts_.hub](const std::shared_ptr<RTPCall>& rated, const std::map<std::string, std::string>& extra) {
        auto universe = hub.lock();
        auto world = universe ? universe->world() : nullptr;
        auto handler = world ? std::dynamic_pointer_cast<XmppCallLogBlock>(world->callLogHandler()) : nullptr;
        if (!handler) return;
        // The handler gets copied facts, not the call itself. With no call they keep their default
        // values, and the extra answers are still sent.
        CallLogCallFacts facts;
        if (rated) {
            facts.guid = rated->guid();
            facts.fromString = rated->fromString();
            facts.duration = rated->duration();
        }
        handler->submitCallRating(facts, extra);
    };
    links.logEvent = parts_.logEvent;
    links.dismiss = [weak](const std::shared_ptr<ui::ViewController>& screen, std::function<void()> completion) {
        auto self = weak.lock();
        auto presentation = self ? self->parts_.presentation.lock() : nullptr;
        if (presentation) presentation->dismissPresentedViewController(screen, std::move(completion));
    };
    links.usePinLock = [&state = parts_.state] { return state.usePinLock(); };
    links.loadRecommendation = parts_.loadRecommendation;
    audit("PostCallRatingViewController", {QV_LINK(links, submitCallRating), QV_LINK(links, logEvent), QV_LINK(links, dismiss),
                                           QV_LINK(links, usePinLock), QV_LINK(links, loadRecommendation)});
    // Made after the audit, since the move empties `links`. The call is set before the screen is
    // returned, so the flow manager receives it ready to show.
    auto screen = std::make_shared<PostCallRatingViewController>(std::move(links));
    screen->setCall(call);
    return screen;
}

std::shared_ptr<ui::ViewController> HeadlessCallScreens::makeActions(const std::shared_ptr<RTPCall>& call, const std::string& statusMessage,
                                                                   int statusStyle) {
    std::weak_ptr<HeadlessCallScreens> weak = weak_from_this();
    // The flow manager and the presenter are copied out as weak pointers, so the links that need
    // just one of them can capture it directly without going through this object.
    auto flow = parts_.flow;
    auto presentation = parts_.presentation;
    PostCallActionsViewController::Links links;
    links.findOrCreateEndpoint = [hub = parts_.hub](const std::string& text) -> std::shared_ptr<ZREndpointProtocol> {
        auto universe = hub.lock();
        return universe ? universe->findOrCreateEndpointForString(text) : nullptr;
    };
    links.isReachable = [weak] {
        auto self = weak.lock();
        // Reachable is the default: the answer is false only when this object exists, a
        // reachability function was given and that function says false.
        return !self || !self->parts_.isReachable || self->parts_.isReachable();
    };
    links.isLogged = [hub = parts_.hub] {
        auto universe = hub.lock();
        // Not logged in is the default, the opposite of `isReachable`: a missing hub or
        // multiplexor gives false.
        return universe && universe->multiplexor() && universe->multiplexor()->logged();
    };
    links.contactsReady = [contacts = parts_.contacts] {
        auto helper = contacts.lock();
        return helper && helper->isReady();
    };
    links.isBlacklisted = [weak](const std::string& number) {
        auto self = weak.lock();
        auto list = self && self->parts_.blockList ? self->parts_.blockList() : nullptr;
        // The number is looked up exactly as given, with no reformatting here, so it has to be in
        // the form the list's strings use.
        return list && list->blacklistedStrings().count(number) > 0;
    };
    links.block = [weak](const std::shared_ptr<ZREndpointProtocol>& endpoint) {
        auto self = weak.lock();
        auto list = self && self->parts_.blockList ? self->parts_.blockList() : nullptr;
        if (list) list->addWithEndpoints({endpoint});
    };
    links.unblock = [weak](const std::shared_ptr<ZREndpointProtocol>& endpoint) {
        auto self = weak.lock();
        auto list = self && self->parts_.blockList ? self->parts_.blockList() : nullptr;
        if (list) list->removeWithEndpoints({endpoint});
    };
    // The overlay goes on the screen's own view: the app's overlay on the root view would sit
    // under this presented screen, unseen, and leave its buttons open to a second tap.
    links.showProgress = [](const std::shared_ptr<ui::View>& view) {
        if (view) ProgressOverlayView::showAddedTo(view, true);
    };
    links.hideProgress = [](const std::shared_ptr<ui::View>& view) {
        if (view) ProgressOverlayView::hideFor(*view, true);
    };
    links.dismiss = [presentation](const std::shared_ptr<ui::ViewController>& screen, std::function<void()> completion) {
        if (auto manager = presentation.lock()) manager->dismissPresentedViewController(screen, std::move(completion));
    };
    links.showConnectingAlert = [presentation] {
        if (auto manager = presentation.lock()) manager->showConnectingAlertWithCompletion({});
    };
    links.showCallScreen = [flow](const std::shared_ptr<ZREndpointProtocol>& endpoint) {
        if (auto manager = flow.lock()) manager->showCallScreenForEndpoint(endpoint);
    };
    links.openChat = [flow](const std::shared_ptr<ZREndpointProtocol>& endpoint) {
        if (auto manager = flow.lock()) manager->changeDetailToChatForEndpoint(endpoint, std::nullopt, false, false, false);
    };
    links.hideMasterAfter = [flow](double seconds) {
        if (auto manager = flow.lock()) manager->hideMasterViewControllerAfter(seconds);
    };
    links.showContactDetails = [flow](const std::shared_ptr<ZRContactProtocol>& contact) {
        auto manager = flow.lock();
        // The details screen takes a stored `NMContact`. A contact of another type fails the cast
        // and the tap does nothing.
        if (auto stored = std::dynamic_pointer_cast<NMContact>(contact); manager && stored) manager->changeDetailToContactDetailsForContact(stored, false);
    };
    links.newContactWithPhone = [flow](const std::string& phone) {
        if (auto manager = flow.lock()) manager->changeDetailToNewContactWithPhoneString(phone, false);
    };
    links.showInvite = [flow](const std::string& origin, const std::shared_ptr<ZREndpointProtocol>& endpoint, ui::Rect anchor) {
        if (auto manager = flow.lock()) manager->showInviteFriendsDialogFor(0, anchor, endpoint, origin);
    };
    links.logEvent = parts_.logEvent;
    links.usePinLock = [&state = parts_.state] { return state.usePinLock(); };
    links.hasAnyAds = parts_.hasRegularAds;
    links.loadRecommendation = parts_.loadRecommendation;
    links.timeOfDay = parts_.timeOfDay;
    audit("PostCallActionsViewController",
          {QV_LINK(links, findOrCreateEndpoint), QV_LINK(links, isReachable), QV_LINK(links, isLogged), QV_LINK(links, contactsReady),
           QV_LINK(links, isBlacklisted), QV_LINK(links, block), QV_LINK(links, unblock), QV_LINK(links, showProgress),
           QV_LINK(links, hideProgress), QV_LINK(links, dismiss), QV_LINK(links, showConnectingAlert), QV_LINK(links, showCallScreen),
           QV_LINK(links, openChat), QV_LINK(links, hideMasterAfter), QV_LINK(links, showContactDetails),
           QV_LINK(links, newContactWithPhone), QV_LINK(links, showInvite), QV_LINK(links, logEvent), QV_LINK(links, usePinLock),
           QV_LINK(links, hasAnyAds), QV_LINK(links, loadRecommendation), QV_LINK(links, timeOfDay)});
    auto screen = std::make_shared<PostCallActionsViewController>(std::move(links));
    // The call, the status text and the style are set first and `updateView` comes last, so the
    // screen refreshes with all of them in place. A setter added later belongs before that call.
    screen->setCall(call);
    screen->setStatusMessage(statusMessage);
    // The flow manager names one of the text styles; an unknown one keeps the screen's own.
    if (auto style = QVRNFontStyle::fromRaw(statusStyle)) screen->setStatusStyle(*style);
    screen->updateView();
    return screen;
}

}  // namespace qv
