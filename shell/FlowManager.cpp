/*
 * Keeps the main window on the right root and moves the screens inside it. Profile updates and
 * launch checks end in switchScreenMode, which weighs the wanted mode against screenMode_ and
 * installs a registration root or the normal split-view root. Requests to open chats, contacts or
 * settings look the root up afresh through parts_.mainWindow, so they act on whichever root is up
 * at that moment. Storage failures run beside this: storageFailing_ ties one error screen and a
 * stopped connection to a later recovery. Create instances with init, because the observers and
 * delayed work depend on weak_from_this.
 */
#include "shell/FlowManager.h"

#include "contacts/NMContact.h"
#include "contacts/screens/BlankContactViewController.h"
#include "contacts/screens/ContactScreens.h"
#include "foundation/AlertOperation.h"
#include "foundation/CoreDataHelper.h"
#include "foundation/StringTable.h"
#include "foundation/views/DescriptionViewController.h"
#include "foundation/views/PresentationFlags.h"
#include "foundation/views/TitleView.h"
#include "messaging/screens/ChatViewController.h"
#include "platform/ui/Application.h"
#include "platform/store/StoreError.h"
#include "platform/ui/SplitViewController.h"
#include "session/PYXPurchaseStanzaHandler.h"
#include "session/VormelianState.h"
#include "session/XmppGeoInfo.h"
#include "session/XmppVCardInfo.h"
#include "session/ZREndpointProtocol.h"
#include "shell/MasterViewController.h"
#include "shell/SplitViewControllerDelegate.h"
#include "shell/VCPresentationManager.h"

namespace qv {

namespace {

std::string localized(std::string_view text) { return StringTable::main().localizedString(text); }

}  // namespace

// Construction takes two steps because weak_from_this gives an empty pointer until a shared_ptr
// owns the object. Calling observe from the constructor would leave the callbacks holding a
// pointer that cannot be locked, and they would all return at once.
std::shared_ptr<FlowManager> FlowManager::init(Parts parts) {
    auto manager = std::make_shared<FlowManager>(std::move(parts));
    manager->observe();
    return manager;
}

// The queue is built from parts_, not from the parameter that was just moved from. This relies on
// parts_ being declared before permissionQueue_ in the class, since members are initialised in
// declaration order.
FlowManager::FlowManager(Parts parts)
    : parts_(std::move(parts)), permissionQueue_(platform::OperationQueue::make(parts_.runtime.mainQueue, "flow.permissions")) {}

// The callbacks capture a weak pointer and lock it when they run, so a subscription does not keep
// the flow manager alive.
void FlowManager::observe() {
    std::weak_ptr<FlowManager> weak = weak_from_this();
    auto& center = parts_.runtime.notificationCenter;
    observers_.push_back(center.addObserver(kVCardUpdatedNotification, nullptr, [weak](const platform::Notification& note) {
        auto self = weak.lock();
        if (!self) return;
        const platform::Value* coded = note.userInfo.find("vcardInfo");
        // A notification without "vcardInfo" and one whose archive cannot be decoded both give
        // null here, and both count as having no profile, which asks for registration. A decoded
        // card with an empty phone number asks for the number choice instead.
        auto info = coded ? XmppVCardInfo::fromArchive(*coded) : nullptr;
        if (!info) {
            self->switchScreenMode(ScreenMode::registration);
        } else {
            self->switchScreenMode(info->phoneNumber().empty() ? ScreenMode::registrationChooseNumber : ScreenMode::normal);
        }
    }));
    observers_.push_back(center.addObserver(kNoCreditsNotification, nullptr, [weak](const platform::Notification& note) {
        auto self = weak.lock();
        auto payload = note.objectAs<NoCreditsPayload>();
        if (!self || !payload || !self->parts_.presentation) return;
        // Index 0 is "Buy credits", the one entry in the button list; Cancel arrives through the
        // separate flag. The answer comes later, so the callback locks the flow manager again
        // instead of keeping it alive while the alert is up.
        self->parts_.presentation->showAlertWithTitle(
            payload->title, payload->message, {localized("Buy credits")}, localized("Cancel"), 1,
            [weak](int64_t index, bool cancelled) {
                auto flow = weak.lock();
                if (!flow || cancelled || index != 0) return;
                flow->changeDetailToScreenWithIdentifier(kCreditsScreen);
            });
    }));
    observers_.push_back(center.addObserver(kShareItemHandledNotification, nullptr, [weak](const platform::Notification&) {
        auto self = weak.lock();
        if (!self || !self->parts_.presentation) return;
        self->parts_.presentation->dismissUnknownOrPostCallTopViewControllerIfPresented([] {});
    }));
    // The store may fail on any thread: the work is done on the main queue.
    auto storageError = [weak](const platform::store::StoreError& error) {
        auto self = weak.lock();
        if (!self) return;
        if (self->parts_.trackEvent) {
            self->parts_.trackEvent("db_fatal_error_app_exit", {{"error", error.domain + " " + std::to_string(error.code)}});
        }
        self->handleStorageError(error);
    };
    // Passing the main queue moves the handling there, as storageError touches state that belongs
    // to that queue. A notification whose object is not a StoreError is ignored.
    observers_.push_back(center.addObserver(kDbFatalErrorNotification, nullptr, &parts_.runtime.mainQueue,
                                            [storageError](const platform::Notification& note) {
                                                if (auto error = note.objectAs<platform::store::StoreError>()) storageError(*error);
                                            }));
    observers_.push_back(center.addObserver(kDbRecoveredNotification, nullptr, &parts_.runtime.mainQueue,
                                            [weak](const platform::Notification&) {
                                                if (auto self = weak.lock()) self->handleStorageRecovered();
                                            }));
    // A failure from before this point (the store opened early in the launch) is handled as if
    // it came now.
    if (auto standing = parts_.standingStorageError ? parts_.standingStorageError() : std::nullopt) storageError(*standing);
}

// Makes the same choice as the vCard observer, but from the profile held now. No profile, or no
// way to ask for one, means registration; a profile without a phone number means the number
// choice.
void FlowManager::switchBetweenRegistrationAndNormalIfNeeded() {
    auto profile = parts_.currentProfile ? parts_.currentProfile() : nullptr;
    if (!profile) {
        switchScreenMode(ScreenMode::registration);
    } else {
        switchScreenMode(profile->phoneNumber().empty() ? ScreenMode::registrationChooseNumber : ScreenMode::normal);
    }
}

// Opens the gate that switchScreenMode keeps shut during registration. It must run before the
// switch that follows a finished registration, or that switch is dropped. In any other mode it
// changes nothing, so a stray call cannot disturb the normal root.
void FlowManager::registrationFinished() {
    if (screenMode_ == ScreenMode::registration || screenMode_ == ScreenMode::registrationChooseNumber) {
        screenMode_ = ScreenMode::registrationFinished;
    }
}

void FlowManager::switchScreenMode(ScreenMode target) {
    const ScreenMode current = screenMode_;
    // While the user is inside the registration screens, requests are dropped, so a profile update
    // halfway through cannot replace the root under them. For example, a card with a phone number
    // arriving in registration mode changes nothing until registrationFinished has run.
    if (current == ScreenMode::registration || current == ScreenMode::registrationChooseNumber) return;
    switch (target) {
    case ScreenMode::registration:
        // Just after registering, a missing profile leads on to the number choice. Opening the
        // registration root here would send the user back to the start.
        if (current == ScreenMode::registrationFinished) {
            showNumberChoice();
        } else {
            showRegistrationRoot(std::nullopt, "open-root");
        }
        break;
    case ScreenMode::registrationChooseNumber: showNumberChoice(); break;
    case ScreenMode::normal:
        if (current != ScreenMode::normal) showNormalRoot();
        break;
    // These two describe where the flow stands and have no root of their own, so asking for them
    // does nothing.
    case ScreenMode::unknown:
    case ScreenMode::registrationFinished: break;
    }
}

// Decides whether the user is told that the number expired before choosing a new one. The caller
// has already filtered out both registration modes, so the current mode here is unknown,
// registrationFinished or normal.
void FlowManager::showNumberChoice() {
    auto& state = parts_.state;
    const ScreenMode current = screenMode_;
    bool expired = false;
    if (current == ScreenMode::registrationFinished) {
        // The status has to be read before the next line clears it. Finishing registration as
        // "authenticated" and still lacking a number counts as an expired number; any other status
        // goes to the number screen without the alert.
        expired = state.lastRegistrationStatus() == "authenticated";
        state.setLastRegistrationStatus(std::nullopt);
    } else {
        state.setLastRegistrationStatus(std::nullopt);
        // Outside a fresh registration, a missing number counts as expired unless it was recorded
        // as burned. With the burned flag set, expired is false and the number screen opens
        // without an alert.
        expired = !state.phoneNumberPreviouslyBurned();
    }
    if (!expired) {
        showRegistrationRoot(std::string(kNewNumberScreen), "open-number");
        // The burned flag excuses one missing number. It is cleared once the number screen has
        // been requested, so the next time a number is missing outside a fresh registration the
        // expiry alert appears.
        state.setPhoneNumberPreviouslyBurned(false);
        return;
    }
    // From unknown or registrationFinished the number screen goes up first and the alert comes
    // over it. From normal the present root stays until the user answers, and the alert's callback
    // then swaps it.
    const bool shownNow = current == ScreenMode::unknown || current == ScreenMode::registrationFinished;
    if (shownNow) showRegistrationRoot(std::string(kNewNumberScreen), "open-number");
    std::weak_ptr<FlowManager> weak = weak_from_this();
    auto presenter = parts_.presentation ? parts_.presentation->alertPresenter() : nullptr;
    // The alert goes through the permission queue, so it takes its turn with the permission
    // requests and does not appear on top of one.
    permissionQueue_->addOperation(std::make_shared<AlertOperation>(
        parts_.runtime.mainQueue, presenter, localized("Your phone number has expired due to inactivity"),
        localized("Let’s get you a new Vormelian phone number so you can keep chatting with your friends & family!"),
        localized("Continue"), [weak, shownNow] {
            auto self = weak.lock();
            if (!self) return;
            self->screenMode_ = ScreenMode::registrationChooseNumber;
            if (!shownNow) self->showRegistrationRoot(std::string(kNewNumberScreen), "open-number");
        }));
}

void FlowManager::showRegistrationRoot(const std::optional<std::string>& initialScreen, const std::string& event) {
    // The root and the window are both obtained before anything changes. If either is missing, the
    // mode, the presentations and the present root stay as they were.
    auto root = parts_.makeRegistrationRoot ? parts_.makeRegistrationRoot(initialScreen) : nullptr;
    auto window = parts_.mainWindow ? parts_.mainWindow() : nullptr;
    if (!root || !window) return;
    if (parts_.presentation) parts_.presentation->purgeAllPresentations();
    // The mode follows from the argument: a given initial screen means the number choice, none
    // means full registration. Either value makes switchScreenMode ignore further requests until
    // registrationFinished.
    screenMode_ = initialScreen ? ScreenMode::registrationChooseNumber : ScreenMode::registration;
    window->setRootViewController(root);
    if (parts_.trackAppMode) parts_.trackAppMode(event);
}

void FlowManager::showNormalRoot() {
    auto window = parts_.mainWindow ? parts_.mainWindow() : nullptr;
    if (!window) return;
    // If a split view is already the root, just the mode is brought in line. Building a second one
    // would discard the user's open stacks, and the start-up permissions are not asked for on this
    // path.
    if (std::dynamic_pointer_cast<platform::ui::SplitViewController>(window->rootViewController())) {
        screenMode_ = ScreenMode::normal;
        return;
    }
    if (screenMode_ == ScreenMode::registration || screenMode_ == ScreenMode::registrationChooseNumber) {
        if (parts_.trackAppMode) parts_.trackAppMode("close-reg");
    }
    if (screenMode_ == ScreenMode::normal) return;
    auto root = parts_.makeNormalRoot ? parts_.makeNormalRoot() : nullptr;
    if (!root) return;
    // Set before the root goes in, so code that reads screenMode() during the swap or from the
    // permission requests below already sees normal.
    screenMode_ = ScreenMode::normal;
    if (parts_.presentation) parts_.presentation->purgeAllPresentations();
    window->setRootViewController(root);
    // makeNormalRoot promises just a view controller, so the master column is brought forward only
    // when the root is a split view with the expected delegate.
    if (auto split = std::dynamic_pointer_cast<platform::ui::SplitViewController>(root)) {
        if (auto delegate = std::dynamic_pointer_cast<SplitViewControllerDelegate>(split->delegate())) {
            delegate->splitViewControllerShowMaster(*split);
        }
    }
    // When postponed, the request is not lost: setPostponePermissionsRequest makes it once the
    // flag is cleared in normal mode.
    if (parts_.requestStartupPermissions && !postponePermissionsRequest_) parts_.requestStartupPermissions();
}

void FlowManager::setPostponePermissionsRequest(bool postpone) {
    // The old value is needed to spot the change from true to false. Clearing a flag that was not
    // set asks for nothing, so repeated calls with false do not repeat the requests.
    const bool ended = postponePermissionsRequest_ && !postpone;
    postponePermissionsRequest_ = postpone;
    if (ended && screenMode_ == ScreenMode::normal && parts_.requestStartupPermissions) parts_.requestStartupPermissions();
}

// The first failure of a run sets storageFailing_, picks the texts and schedules the error screen.
// Later ones stop at the guard, after asking again for the connection to stay down.
void FlowManager::handleStorageError(const platform::store::StoreError& error) {
    // Also when the connection has not started yet (a store that cannot open at launch): it stays
    // down until the store keeps again.
    if (parts_.stopConnection) parts_.stopConnection();
    if (storageFailing_) return;  // one error screen for a failure's run
    storageFailing_ = true;
    // The app's own check comes first because it can look at more than the error. Its answer
    // outranks the error code: a general failure on a full disk gets the "No space available"
    // text.
    const bool noSpace = parts_.isOutOfSpace ? parts_.isOutOfSpace(error) : CoreDataHelper::isNoSpaceError(error);
    std::string title = "Data issue";
    std::string message = "Your data files are corrupted. Please delete and reinstall Vormelian.";
    if (noSpace) {
        title = "No space available";
        message = "Vormelian cannot save data because there is no free space on your device. Free some space and restart the "
                  "application.";
    } else if (error.domain == CoreDataHelper::kErrorDomain && error.code == CoreDataHelper::kGeneralFailureCode) {
        title = "Failed to save data";
        message = "Vormelian cannot save data. Free some space on your device and restart the application.";
    }
    log("the store cannot keep data (" + error.domain + " " + std::to_string(error.code) +
        (error.systemErrno != 0 ? ", system error " + std::to_string(error.systemErrno) : std::string()) + "): " + title);
    // The callback is copied so that the screen's button works without a reference to the flow
    // manager.
    auto exit = parts_.suspendAndExit;
    auto screen = DescriptionViewController::errorScreen(localized(title), localized(message), [exit] {
        if (exit) exit();
    });
    // The member is weak, while the timer's closure holds the screen strongly. That closure keeps
    // the screen alive through the delay, before anything has presented it.
    storageErrorScreen_ = screen;
    std::weak_ptr<VCPresentationManager> presentation = parts_.presentation;
    // The delay gives a brief failure time to pass. With 2 seconds, a recovery after 1.5 seconds
    // cancels the timer and no screen appears, while a recovery after 5 seconds has to dismiss the
    // one shown.
    storageErrorTimer_ = parts_.runtime.clock.schedule(platform::seconds(kStorageErrorDelay), [presentation, screen] {
        if (auto manager = presentation.lock()) manager->showAgnosticModalViewController(screen);
    });
}

void FlowManager::handleStorageRecovered() {
    // Without a failure on record there is nothing to undo, and resuming the connection would not
    // match any earlier stop.
    if (!storageFailing_) return;
    storageFailing_ = false;
    // Cancelled before the dismissal, so the error screen cannot come up after the store has
    // recovered.
    storageErrorTimer_.cancel();
    auto screen = storageErrorScreen_.lock();
    storageErrorScreen_.reset();
    if (screen && parts_.presentation) parts_.presentation->dismissPresentedViewController(screen, [] {});
    log("the store keeps data again");
    if (parts_.resumeConnection) parts_.resumeConnection();
}

}  // namespace qv

namespace qv {

namespace {

std::string nameOf(const std::shared_ptr<ZREndpointProtocol>& endpoint) {
    return endpoint ? endpoint->normalizedString() : std::string("(nobody)");
}

}  // namespace

void FlowManager::log(const std::string& line) const {
    if (parts_.log) parts_.log(line);
}

// Takes the last column, which on a collapsed split view is also the first. Unlike
// detailNavigationController, it gives nothing when the root is a plain navigation stack.
std::shared_ptr<platform::ui::ViewController> FlowManager::detailViewController() const {
    auto window = parts_.mainWindow ? parts_.mainWindow() : nullptr;
    auto svc = std::dynamic_pointer_cast<platform::ui::SplitViewController>(window ? window->rootViewController() : nullptr);
    const auto columns = svc ? svc->viewControllers() : std::vector<std::shared_ptr<platform::ui::ViewController>>{};
    auto nav = columns.empty() ? nullptr : std::dynamic_pointer_cast<platform::ui::NavigationController>(columns.back());
    return nav ? nav->visibleViewController() : nullptr;
}

// Tries the places for a screen in order: the split view's delegate, the split view itself, the
// sender's own stack, then a root that is a stack. The sender matters only outside a split view.
// If none fits, the request is logged and dropped.
void FlowManager::showDetail(const std::shared_ptr<platform::ui::ViewController>& screen, platform::ui::ViewController& sender) {
    if (!screen) return;
    auto window = parts_.mainWindow ? parts_.mainWindow() : nullptr;
    auto root = window ? window->rootViewController() : nullptr;
    if (auto svc = std::dynamic_pointer_cast<platform::ui::SplitViewController>(root)) {
        if (auto delegate = std::dynamic_pointer_cast<SplitViewControllerDelegate>(svc->delegate())) {
            return delegate->pushDetail(screen, *svc);
        }
        return svc->showDetail(screen);
    }
    auto stack = sender.navigationController();
    if (!stack) stack = std::dynamic_pointer_cast<platform::ui::NavigationController>(root);
    if (stack) return stack->pushViewController(screen, true);
    log("no screen to show \"" + screen->title() + "\" in");
}

void FlowManager::changeDetailToChatForEndpoint(const std::shared_ptr<ZREndpointProtocol>& endpoint,
                                                const std::optional<std::string>& body, bool replaceNavStack, bool,
                                                bool sendImmidiate) {
    // A caller that asks for a picture without handing one has none to attach.
    changeDetailToChatForEndpoint(endpoint, body, replaceNavStack, std::nullopt, sendImmidiate);
}

namespace {

// Whether an open conversation with `open` is the one asked for with `wanted`: the service's
// system addresses share one conversation; any other endpoint matches its own text.
bool sameConversation(const std::shared_ptr<ZREndpointProtocol>& wanted, const std::shared_ptr<ZREndpointProtocol>& open) {
    // A null endpoint matches nothing, so a request for a new message does not reuse an open
    // conversation.
    if (!wanted || !open) return false;
    const std::string asked = wanted->normalizedString();
    const std::string shown = open->normalizedString();
    // The rule runs one way. A request for a system address accepts an open system or aggregated
    // chat, but the reverse depends on what was asked: an address that isSystemGuidEndpoint
    // rejects must match the open one's text exactly.
    if (isSystemGuidEndpoint(asked)) return isSystemGuidEndpoint(shown) || isAggregatedSystemGuidEndpont(shown);
    return asked == shown;
}

}  // namespace

void FlowManager::changeDetailToChatForEndpoint(const std::shared_ptr<ZREndpointProtocol>& endpoint,
                                                const std::optional<std::string>& body, bool replaceNavStack,
                                                std::optional<PickedPicture> image, bool sendImmidiate) {
    // Tested before any stack is touched, so an emergency number opens no conversation even when
    // there is no presentation manager to show the alert.
    if (endpoint && endpoint->isEmergencyService()) {
        if (parts_.presentation) parts_.presentation->showEmergencyServiceAlertWithCompletion(nullptr);
        return;
    }
    auto detail = detailNavigationController();
    if (!replaceNavStack && detail) {
        std::vector<std::shared_ptr<platform::ui::ViewController>> others;
        std::shared_ptr<ChatViewController> match;
        // Splits the stack into the matching chat and the rest, keeping the order of the rest. A
        // stack of [list, chat A, details] asked for A becomes [list, details, chat A]. If two
        // screens match, the upper one is kept and the lower one leaves the stack.
        for (const auto& screen : detail->viewControllers()) {
            auto chat = std::dynamic_pointer_cast<ChatViewController>(screen);
            if (chat && sameConversation(endpoint, chat->endpoint())) {
                match = chat;
                continue;
            }
            others.push_back(screen);
        }
        if (match) {
            log("opens the chat with " + nameOf(endpoint) + (body ? " to write \"" + *body + "\"" : std::string()));
            match->setInitialText(body);
            others.push_back(match);
            detail->setViewControllers(others, true);
            if (sendImmidiate && body) match->sendImmidiateMessage(*body);
            return;
        }
    }
    auto screen = parts_.makeChatScreen ? parts_.makeChatScreen() : nullptr;
    if (!screen) return log("no conversation screen to open for " + nameOf(endpoint));
    log(endpoint ? "opens the chat with " + nameOf(endpoint) + (body ? " to write \"" + *body + "\"" : std::string())
                 : std::string("opens a new chat"));
    // Everything is set before the screen is shown, so it comes up already filled in. Without an
    // endpoint the setter is skipped, which is how a new chat opens with nobody chosen.
    if (endpoint) screen->setEndpoint(endpoint);
    screen->setInitialText(body);
    screen->setInitialAttachment(std::move(image));
    showContactScreen(screen, replaceNavStack);
    if (sendImmidiate && body) {
        // The text is copied because body refers to the caller's string, which may be gone 0.3
        // seconds later. The screen is held weakly, so if it has been destroyed by then nothing is
        // sent.
        std::weak_ptr<ChatViewController> weak = screen;
        parts_.runtime.clock.runAfter(platform::seconds(kImmediateSendDelay), [weak, text = *body] {
            if (auto chat = weak.lock()) chat->sendImmidiateMessage(text);
        });
    }
}

void FlowManager::changeDetailToVoicemailsFor(const std::shared_ptr<ZREndpointProtocol>& contact, const std::optional<std::string>& voicemailId) {
    if (parts_.openVoicemails) return parts_.openVoicemails(contact, voicemailId);
    log("no voicemail list to open");
}

void FlowManager::changeDetailToContactDetailsForContact(const std::shared_ptr<TitleContact>& contact, bool) {
    // The contact screens show people of the address book (`NMContact`); a title's contact has
    // no details screen of its own.
    log("no contact details for " + (contact ? contact->name() : std::string("(nobody)")));
}

// Like showDetail but without a sender to fall back on. The replaceNavStack flag takes effect only
// through the split view's delegate; the other two ways just show or push. The screen must not be
// null, as the last log line reads its title.
void FlowManager::showContactScreen(const std::shared_ptr<platform::ui::ViewController>& screen, bool replaceNavStack) {
    auto window = parts_.mainWindow ? parts_.mainWindow() : nullptr;
    auto root = window ? window->rootViewController() : nullptr;
    if (auto svc = std::dynamic_pointer_cast<platform::ui::SplitViewController>(root)) {
        if (auto delegate = std::dynamic_pointer_cast<SplitViewControllerDelegate>(svc->delegate())) {
            return delegate->pushDetail(screen, *svc, replaceNavStack);
        }
        return svc->showDetail(screen);
    }
    if (auto stack = std::dynamic_pointer_cast<platform::ui::NavigationController>(root)) return stack->pushViewController(screen, true);
    log("no screen to show \"" + screen->title() + "\" in");
}

void FlowManager::changeDetailToContactDetailsForContact(const std::shared_ptr<NMContact>& contact, bool replaceNavStack) {
    if (!parts_.contactScreens || !contact) {
        return log("no contact details to open for " + (contact ? contact->name() : std::string("(nobody)")));
    }
    // The contact screens receive a weak pointer back to this object for their own navigation, so
    // an open screen does not keep the flow manager alive.
    showContactScreen(parts_.contactScreens->makeDetails(contact, weak_from_this()), replaceNavStack);
}

void FlowManager::changeDetailToNewContactWithPhoneString(const std::optional<std::string>& phone, bool replaceNavStack) {
    if (!parts_.contactScreens) return log("no contact editor to open" + (phone ? " for " + *phone : std::string()));
    // The same editor serves both routes: a null contact with an optional phone number starts a
    // new entry, while changeDetailToEditContactFor passes the contact and no number.
    showContactScreen(parts_.contactScreens->makeEditor(nullptr, phone, weak_from_this()), replaceNavStack);
}

void FlowManager::changeDetailToEditContactFor(const std::shared_ptr<NMContact>& contact, bool replaceNavStack) {
    if (!parts_.contactScreens || !contact) {
        return log("no contact editor to open for " + (contact ? contact->name() : std::string("(nobody)")));
    }
    showContactScreen(parts_.contactScreens->makeEditor(contact, std::nullopt, weak_from_this()), replaceNavStack);
}

void FlowManager::displayEmptyContactScreen() {
    auto window = parts_.mainWindow ? parts_.mainWindow() : nullptr;
    auto svc = std::dynamic_pointer_cast<platform::ui::SplitViewController>(window ? window->rootViewController() : nullptr);
    auto delegate = svc ? std::dynamic_pointer_cast<SplitViewControllerDelegate>(svc->delegate()) : nullptr;
    if (!parts_.contactScreens || !delegate) return log("no blank contact screen to show");
    // The placeholder is replaced first, so what displayEmptyScreen then shows is a fresh blank
    // contact screen and not an earlier placeholder.
    delegate->setEmptyDetailViewController(parts_.contactScreens->makeBlankContact());
    delegate->displayEmptyScreen();
}

void FlowManager::installBlankContactPlaceholder(bool onlyWhenMissing) {
    auto window = parts_.mainWindow ? parts_.mainWindow() : nullptr;
    auto svc = std::dynamic_pointer_cast<platform::ui::SplitViewController>(window ? window->rootViewController() : nullptr);
    auto delegate = svc ? std::dynamic_pointer_cast<SplitViewControllerDelegate>(svc->delegate()) : nullptr;
    if (!parts_.contactScreens || !delegate) return;
    // With onlyWhenMissing, a blank contact screen already in place is kept. Without it, a new one
    // replaces whatever is there. Either way the placeholder is only stored, not displayed.
    if (onlyWhenMissing && std::dynamic_pointer_cast<BlankContactViewController>(delegate->emptyDetailViewController())) return;
    delegate->setEmptyDetailViewController(parts_.contactScreens->makeBlankContact());
}

void FlowManager::changeDetailToChatForEndpoint(const std::shared_ptr<ZREndpointProtocol>& endpoint) {
    // No text, the present stack kept, no picture and nothing sent. The fourth argument being a
    // bool is what selects the navigation overload.
    changeDetailToChatForEndpoint(endpoint, std::nullopt, false, false, false);
}

void FlowManager::openExternalURL(const std::string& url) {
    if (!parts_.openURL) return log("no application to open " + url);
    parts_.openURL(url);
}

void FlowManager::openSettingsPage() { openExternalURL(platform::ui::Application::openSettingsURLString); }

void FlowManager::openManageSubscriptionsPage() { openExternalURL(kManageSubscriptionsPage); }

// The query is appended as plain text, so appStorePage must not carry a query of its own.
void FlowManager::openVormelianReviewAppStorePage() { openExternalURL(parts_.appStorePage + "?action=write-review"); }

void FlowManager::showFacebook() { showModalBrowserFor(std::string(kFacebookPage), nullptr, "Facebook"); }

void FlowManager::showTwitter() { showModalBrowserFor(std::string(kTwitterPage), nullptr, "Twitter"); }

void FlowManager::showInstagram() { showModalBrowserFor(std::string(kInstagramPage), nullptr, "Instagram"); }

void FlowManager::showInviteFriendsDialogFor(int shareType, platform::ui::Rect rect, const std::shared_ptr<ZREndpointProtocol>& endpoint,
                                             const std::string& originSource) {
    if (!parts_.showInviteFriends) return log("no invitation to show from " + originSource);
    parts_.showInviteFriends(shareType, nullptr, rect, endpoint, originSource);
}

void FlowManager::showInviteFriendsDialogFromVisibleScreen(const std::string& originSource, platform::ui::Rect rect) {
    // Remembered before rect is changed, since it decides both the stack and whether an anchor has
    // to be worked out.
    const bool noRect = rect.isEmpty();
    auto stack = noRect ? masterNavigationController() : detailNavigationController();
    auto controllers = stack ? stack->viewControllers() : std::vector<std::shared_ptr<platform::ui::ViewController>>{};
    if (controllers.empty()) return;
    auto view = controllers.back()->view();
    if (noRect && view) {
        const auto bounds = view->bounds();
        // The anchor becomes a point in the middle of the view, with the size of rect left alone.
        // A view 400 wide and 800 high gives x 200 and y 400.
        rect.x = bounds.width / 2;
        rect.y = bounds.height / 2;
    }
    if (!parts_.showInviteFriends) return log("no invitation to show from " + originSource);
    parts_.showInviteFriends(0, view, rect, nullptr, originSource);
}

void FlowManager::changeDetailToStickersWithResultClosure(ResultClosure resultClosure) {
    auto picker = makeStickerPicker(std::move(resultClosure));
    if (!hasRegularSize(*picker) && parts_.presentation &&
        parts_.presentation->showAgnosticModalSheetViewController(std::make_shared<platform::ui::NavigationController>(picker))) {
        return;
    }
    showContactScreen(picker, false);
}

std::shared_ptr<platform::ui::ViewController> FlowManager::makeStickerPicker(ResultClosure resultClosure) const {
    if (parts_.makeStickerPicker) {
        // A factory that returns null is treated like an unset one. The result is therefore never
        // null, which changeDetailToStickersWithResultClosure relies on when it dereferences the
        // picker.
        if (auto picker = parts_.makeStickerPicker(std::move(resultClosure))) return picker;
    }
    // Without the app's picker: a screen offering no sticker, so the pick ends unanswered as a
    // picker left without a choice does.
    auto screen = std::make_shared<platform::ui::ViewController>();
    screen->setTitle("Stickers");
    return screen;
}

void FlowManager::changeDetailToSoundAndNotifications() { changeDetailToScreenWithIdentifier(kSoundSettingsScreen); }

void FlowManager::changeDetailToVormelianPlus() { changeDetailToScreenWithIdentifier(kPlanScreen); }

void FlowManager::changeDetailToScreenWithIdentifier(const std::string& identifier) {
    // The top of the detail stack is looked up twice, before and after opening, so the lookup is a
    // closure that reads the stack at each call.
    auto shownNow = [this]() -> std::shared_ptr<platform::ui::ViewController> {
        auto detail = detailNavigationController();
        return detail ? detail->topViewController() : nullptr;
    };
    auto current = currentDetailViewController_.lock();
    // All three tests are needed. The remembered screen must still exist, belong to this
    // identifier and be on top now. If the user has pushed another screen over it or gone back,
    // the request opens it again.
    if (current && currentDetailIdentifier_ == identifier && shownNow() == current) return;
    if (!parts_.changeDetailToScreenWithIdentifier) return log("no screen to open for " + identifier);
    // The callback must have put the screen on the detail stack by the time it returns, because
    // the top of that stack is recorded straight afterwards.
    parts_.changeDetailToScreenWithIdentifier(identifier);
    // The screen now on top of the detail column is the one just opened.
    currentDetailViewController_ = shownNow();
    currentDetailIdentifier_ = identifier;
}

std::shared_ptr<platform::ui::SplitViewController> FlowManager::splitViewController() const {
    auto window = parts_.mainWindow ? parts_.mainWindow() : nullptr;
    return std::dynamic_pointer_cast<platform::ui::SplitViewController>(window ? window->rootViewController() : nullptr);
}

// Master is the first column and detail the last. On a collapsed split view with one column, both
// lookups give the same stack; a root that is itself a navigation stack serves as both as well.
std::shared_ptr<platform::ui::NavigationController> FlowManager::masterNavigationController() const {
    auto window = parts_.mainWindow ? parts_.mainWindow() : nullptr;
    auto root = window ? window->rootViewController() : nullptr;
    if (auto svc = std::dynamic_pointer_cast<platform::ui::SplitViewController>(root)) {
        const auto columns = svc->viewControllers();
        return columns.empty() ? nullptr : std::dynamic_pointer_cast<platform::ui::NavigationController>(columns.front());
    }
    return std::dynamic_pointer_cast<platform::ui::NavigationController>(root);
}

std::shared_ptr<platform::ui::NavigationController> FlowManager::detailNavigationController() const {
    auto window = parts_.mainWindow ? parts_.mainWindow() : nullptr;
    auto root = window ? window->rootViewController() : nullptr;
    if (auto svc = std::dynamic_pointer_cast<platform::ui::SplitViewController>(root)) {
        const auto columns = svc->viewControllers();
        return columns.empty() ? nullptr : std::dynamic_pointer_cast<platform::ui::NavigationController>(columns.back());
    }
    return std::dynamic_pointer_cast<platform::ui::NavigationController>(root);
}

void FlowManager::changeMasterTo(int64_t tab) {
    auto master = masterNavigationController();
    if (!master) return;
    // Brings the main screen back to the top before its tab changes, without animation. If the
    // bottom screen is not a MasterViewController, the stack has still been popped but no tab is
    // selected.
    master->popToRootViewController(false);
    const auto controllers = master->viewControllers();
    auto main = controllers.empty() ? nullptr : std::dynamic_pointer_cast<MasterViewController>(controllers.front());
    if (!main) return;
    main->selectTab(tab);
    if (tab == MasterViewController::kCallsTab) main->showMasterIfPortraitPad();
}

void FlowManager::changeMasterToMessages() { changeMasterTo(MasterViewController::kMessagesTab); }

void FlowManager::changeMasterToCalls() { changeMasterTo(MasterViewController::kCallsTab); }

void FlowManager::changeMasterToContacts() { changeMasterTo(MasterViewController::kContactsTab); }

void FlowManager::changeMasterToSettings() { changeMasterTo(MasterViewController::kSettingsTab); }

void FlowManager::hideMasterViewControllerAfter(double seconds) {
    std::weak_ptr<FlowManager> weak = weak_from_this();
    // A negative delay is treated as 0. The split view is looked up when the timer fires, not now,
    // because the root may have been replaced in the meantime.
    parts_.runtime.clock.runAfter(platform::seconds(std::max(0.0, seconds)), [weak] {
        auto self = weak.lock();
        auto svc = self ? self->splitViewController() : nullptr;
        auto delegate = svc ? std::dynamic_pointer_cast<SplitViewControllerDelegate>(svc->delegate()) : nullptr;
        if (delegate) delegate->splitViewControllerHideMaster(*svc);
    });
}

FlowManager::PostCallScreen FlowManager::postCallScreenFor(const PostCallFacts& facts) {
    // Applies to reachable calls alone: 0.05 seconds with the network up shows nothing, while the
    // same length without it goes on to the actions screen.
    if (facts.reachable && facts.duration < 0.1) return PostCallScreen::none;
    // An interval of 0 or less would divide by zero: no call is a rating call then.
    if (!facts.reachable || facts.callRatingInterval <= 0 || facts.callCount % facts.callRatingInterval != 0) {
        return PostCallScreen::actions;
    }
    // Once the user has dismissed the review request, rating calls show the rating screen and the
    // dates below no longer matter.
    if (facts.reviewDismissedDate) return PostCallScreen::rating;
    if (facts.timeIntervalForAppReviewRequests > 0) {
        // A postponed review counts its waiting time from the postponement, not from the
        // installation. With an interval of 604800 seconds (7 days) and an installation 8 days ago
        // the request is due; if it was delayed 2 days ago, the rating screen shows instead.
        const auto base = facts.reviewDelayedDate.value_or(facts.firstInstallDate);
        const auto due = base + std::chrono::duration_cast<platform::Value::Date::duration>(
                                    std::chrono::duration<double>(facts.timeIntervalForAppReviewRequests));
        // The comparison is strict, so a review due exactly now still gets the rating screen.
        return due < facts.now ? PostCallScreen::reviewRequest : PostCallScreen::rating;
    }
    return PostCallScreen::rating;
}

void FlowManager::waitTillLoggedWithTimeout(double timeout, double checkInterval, bool showHUD, bool checkReadyStatus,
                                            std::function<void(WaitLoginState)> handler) {
    if (parts_.isReachable && !parts_.isReachable()) return handler(WaitLoginState::notReachable);
    // Capturing this directly works because the condition runs either before this method returns
    // or in a tick that has just locked the flow manager.
    auto condition = [this, checkReadyStatus] {
        const auto& check = checkReadyStatus ? parts_.isReady : parts_.isLogged;
        return check && check();
    };
    // Answered before the overlay is raised, so a user who is already logged in sees no flicker.
    // From here on, finish takes down the overlay that the next line puts up.
    if (condition()) return handler(WaitLoginState::logged);
    if (showHUD && parts_.showHUD) parts_.showHUD(true);

    auto wait = std::make_shared<LoginWait>();
    wait->handler = std::move(handler);
    // The flow manager holds its waits and each tick holds its wait weakly, so no wait outlives
    // the flow manager.
    loginWaits_.push_back(wait);
    std::weak_ptr<FlowManager> weak = weak_from_this();
    auto finish = [weak, showHUD](LoginWait& w, WaitLoginState state) {
        // The handler is moved out first and called last. By then the timer is stopped, the wait
        // is off the list and the overlay is hidden, so the handler can start another wait from a
        // clean state.
        auto handler = std::move(w.handler);
        w.timer.cancel();
        auto self = weak.lock();
        if (self) {
            // This drops the list's reference to the wait. The object stays valid until finish
            // returns because the calling tick holds its own shared pointer to it.
            std::erase_if(self->loginWaits_, [&w](const std::shared_ptr<LoginWait>& held) { return held.get() == &w; });
            if (showHUD && self->parts_.showHUD) self->parts_.showHUD(false);
        }
        if (handler) handler(state);
    };
    std::weak_ptr<LoginWait> weakWait = wait;
    wait->timer = parts_.runtime.clock.scheduleRepeating(
        std::chrono::duration_cast<platform::Clock::Duration>(std::chrono::duration<double>(checkInterval)),
        [weakWait, weak, condition, timeout, checkInterval, finish] {
            auto self = weak.lock();
            auto wait = weakWait.lock();
            if (!self || !wait) return;
            // Time is counted in ticks, not read from a clock, so checkInterval must be above 0
            // for the timeout to be reached.
            wait->total += checkInterval;
            // The timeout is tested before the condition. With a timeout of 10 and an interval of
            // 1, ticks 1 to 10 test the login and tick 11 answers timedOut, even if the login has
            // just succeeded.
            if (wait->total > timeout) return finish(*wait, WaitLoginState::timedOut);
            if (condition()) finish(*wait, WaitLoginState::logged);
        });
}

}  // namespace qv
