// The flow manager's waits for the login, the call start, the screens after a call, the error
// dialogs and the web pages.
#include "foundation/StringTable.h"
#include "foundation/views/ModalDialogWithImageViewController.h"
#include "session/ServerSettings.h"
#include "session/VormelianState.h"
#include "session/ZREndpointProtocol.h"
#include "shell/FlowManager.h"
#include "shell/VCPresentationManager.h"
#include "shell/WebPageViewController.h"

namespace qv {

namespace {

std::string localized(std::string_view text) { return StringTable::main().localizedString(text); }

// Post-call screens, the review request included, are queued with this value; the alerts below use
// the other one, and web pages set the same number 1 themselves.
constexpr int kPostCallPriority = 3;
constexpr int kDialogPriority = 1;

}  // namespace

// The waiting is done by waitTillLoggedWithTimeout; this wrapper only fixes its two flags. The
// handler receives the state the wait ended in and has to deal with failure as well as success.
void FlowManager::showHUDTillLoggedWithTimeout(double timeout, double checkInterval, std::function<void(WaitLoginState)> handler) {
    waitTillLoggedWithTimeout(timeout, checkInterval, true, false, std::move(handler));
}

// The completion runs only when the wait ends in the logged state. On a timeout or another state
// it is dropped and an alert takes its place, so callers must not put cleanup in it. The handler
// holds the presentation manager weakly and does not need the flow manager at all.
void FlowManager::showHUDTillLoggedAndExecWithCompletion(std::function<void()> completion) {
    std::weak_ptr<VCPresentationManager> presentation = parts_.presentation;
    showHUDTillLoggedWithTimeout(10, 1, [presentation, completion = std::move(completion)](WaitLoginState state) {
        if (state == WaitLoginState::logged) {
            if (completion) completion();
            return;
        }
        auto queue = presentation.lock();
        if (!queue) return;
        if (state == WaitLoginState::timedOut) return queue->showConnectingAlertWithCompletion(nullptr);
        queue->showNoConnectionAlertWithCompletion(nullptr);
    });
}

// The login wait starts one second after the restart is requested, not together with it. If the
// flow manager is destroyed within that second, neither the wait nor the completion happens. The
// lambda is mutable so that the completion can be moved out of it, which makes it good for one
// run.
void FlowManager::restartAndShowHUDTillLoggedWithCompletion(std::function<void()> completion) {
    if (parts_.restartConnection) parts_.restartConnection();
    std::weak_ptr<FlowManager> weak = weak_from_this();
    parts_.runtime.clock.runAfter(platform::seconds(1.0), [weak, completion = std::move(completion)]() mutable {
        if (auto self = weak.lock()) self->showHUDTillLoggedAndExecWithCompletion(std::move(completion));
    });
}

// The call state goes to 1 before the wait begins. While the flow manager lives, it returns to 0
// on each outcome except the one that hands the endpoint to startCall; from there the state is
// left at 1.
void FlowManager::showCallScreenForEndpoint(const std::shared_ptr<ZREndpointProtocol>& endpoint) {
    if (parts_.setCallState) parts_.setCallState(1);
    std::weak_ptr<FlowManager> weak = weak_from_this();
    showHUDTillLoggedWithTimeout(20, 1, [weak, endpoint](WaitLoginState state) {
        auto self = weak.lock();
        if (!self) return;
        // The alerts below take this as their completion and may hold it for as long as they are
        // up, so it captures the weak pointer and not self, which would keep the flow manager
        // alive.
        auto reset = [weak] {
            auto flow = weak.lock();
            if (flow && flow->parts_.setCallState) flow->parts_.setCallState(0);
        };
        if (state == WaitLoginState::logged) {
            if (endpoint && self->parts_.startCall) return self->parts_.startCall(endpoint);
            // Nobody to call: no call is being placed after all.
            self->log(endpoint ? "no call manager to call " + endpoint->normalizedString() : std::string("nobody to call"));
            return reset();
        }
        // The call never began: the coordinator is idle again once the user has read why.
        if (!self->parts_.presentation) return reset();
        // The reset is passed on, not called here, so the state remains 1 until the alert runs its
        // completion.
        if (state == WaitLoginState::timedOut) return self->parts_.presentation->showConnectingAlertWithCompletion(reset);
        self->parts_.presentation->showNoConnectionAlertWithCompletion(reset);
    });
}

// Collects the facts about the call, the settings and the stored dates, lets postCallScreenFor
// choose, and builds the chosen screen with the factory carried by the call. A missing factory
// means that no screen appears.
void FlowManager::showPostCallScreenForCall(const EndedCall& call) {
    if (auto previous = postCallController_.lock()) {
        if (parts_.presentation) parts_.presentation->dismissPresentedViewController(previous, nullptr);
    }
    postCallController_.reset();
    // Without settings the two intervals keep the defaults of PostCallFacts.
    const ServerSettings* settings = parts_.serverSettings ? parts_.serverSettings() : nullptr;
    PostCallFacts facts;
    // A missing reachability hook counts as reachable.
    facts.reachable = !parts_.isReachable || parts_.isReachable();
    facts.duration = call.duration;
    facts.callCount = parts_.state.callCount();
    if (settings) {
        facts.callRatingInterval = settings->callRatingInterval();
        facts.timeIntervalForAppReviewRequests = settings->timeIntervalForAppReviewRequests();
    }
    // These two dates are written by the buttons of showReviewRequest, so an answer given there
    // feeds the choice made after later calls.
    facts.reviewDismissedDate = parts_.state.reviewDismissedDate();
    facts.reviewDelayedDate = parts_.state.reviewDelayedDate();
    facts.firstInstallDate = parts_.state.firstInstallDate();
    // Wall time is needed because the stored dates were taken from the same clock.
    facts.now = parts_.runtime.clock.wallNow();

    std::shared_ptr<platform::ui::ViewController> screen;
    switch (postCallScreenFor(facts)) {
        case PostCallScreen::none:
            return;
        case PostCallScreen::reviewRequest:
            return showReviewRequest();
        case PostCallScreen::rating:
            if (call.makeRatingScreen) screen = call.makeRatingScreen();
            break;
        case PostCallScreen::actions:
            if (call.makeActionsScreen) {
                // Reachability picks the title and the number together: a reachable network gives
                // "Call Ended" with 17, otherwise "Unable to Place Call" with 25.
                screen = call.makeActionsScreen(localized(facts.reachable ? "Call Ended" : "Unable to Place Call"), facts.reachable ? 17 : 25);
            }
            break;
    }
    if (!screen) return;
    // Only a weak reference is kept, so the presentation has to own the screen. Once the screen is
    // gone, the lock at the top of this method yields null and nothing is dismissed.
    postCallController_ = screen;
    if (parts_.presentation) parts_.presentation->showAgnosticModalViewController(screen, kPostCallPriority);
}

// "Not Now" stores the delayed date, while the other two buttons store the dismissed date;
// postCallScreenFor receives them as separate facts.
void FlowManager::showReviewRequest() {
    auto dialog = std::make_shared<ModalDialogWithImageViewController>(parts_.presentation);
    dialog->setTitleText(localized("Love Vormelian?"));
    dialog->setBodyText(localized("Rate us 5 stars to let others know. Thanks!"));
    std::weak_ptr<FlowManager> weak = weak_from_this();
    // Each button copies this closure and reports its own selection under one event name.
    auto closed = [weak](const char* selection) {
        auto self = weak.lock();
        if (self && self->parts_.trackEvent) self->parts_.trackEvent("post_call_review_closed", {{"selection", std::string(selection)}});
    };
    dialog->setDismissActionText(localized("Not Now"));
    dialog->setDismissAction([weak, closed] {
        auto self = weak.lock();
        if (!self) return;
        self->parts_.state.setReviewDelayedDate(self->parts_.runtime.clock.wallNow());
        closed("not_now");
    });
    // Asking for help counts as an answer to the review question, so it stores the same dismissed
    // date as five stars does.
    dialog->addButton(localized("I'm Having Issues"), [weak, closed] {
        auto self = weak.lock();
        if (!self) return;
        self->parts_.state.setReviewDismissedDate(self->parts_.runtime.clock.wallNow());
        closed("issues");
        self->changeDetailToScreenWithIdentifier(kHelpScreen);
    });
    dialog->addButton(localized("5 Stars"), [weak, closed] {
        auto self = weak.lock();
        // Without an active scene there is nowhere to ask: the request may come again.
        if (!self || !self->parts_.requestReview || !self->parts_.requestReview()) return;
        // Reached only after requestReview returned true. Storing the date earlier would record an
        // answer although no review had been requested.
        self->parts_.state.setReviewDismissedDate(self->parts_.runtime.clock.wallNow());
        closed("5_stars");
    });
    if (parts_.trackEvent) parts_.trackEvent("post_call_review_shown", {});
    if (parts_.presentation) parts_.presentation->showAgnosticModalViewController(dialog, kPostCallPriority);
}

// The completion marks the end of the whole exchange: it runs at once when there is no
// presentation, after the alert when support is not opened, or otherwise passes to the support
// page.
void FlowManager::showErrorDialogWithTitle(const std::string& title, const std::string& message, bool showContact,
                                           const std::optional<std::string>& fabricEvent, const platform::Value::Map& fabricExtras,
                                           const std::optional<std::string>& statusCode, std::function<void()> completion) {
    // Tracked before the presentation check, so the event is sent even when no dialog can be
    // shown.
    if (fabricEvent && !fabricEvent->empty() && parts_.trackEvent) parts_.trackEvent(*fabricEvent, fabricExtras);
    if (!parts_.presentation) {
        if (completion) completion();
        return;
    }
    std::vector<std::string> buttons;
    // When present, this is the only button and has index 0. The answer handler tests showContact
    // again because index 0 means support only if the button was added.
    if (showContact) buttons.push_back(localized("Contact Support"));
    std::weak_ptr<FlowManager> weak = weak_from_this();
    parts_.presentation->showAlertWithTitle(
        title, message, buttons, std::nullopt, kDialogPriority,
        [weak, showContact, message, statusCode, completion](int64_t index, bool cancelled) {
            // The last operand of the condition below opens the form as a side effect, so it must
            // stay behind the other checks. True means the form took a copy of the completion, and
            // returning avoids running it twice; on false the copy held here is still usable.
            auto self = weak.lock();
            // Without a form to open, the dialog's answer is not lost: the completion runs now.
            if (self && showContact && !cancelled && index == 0 &&
                self->showSupportFormInBrowserWithError(message, statusCode, std::nullopt, completion)) {
                return;
            }
            if (completion) completion();
        });
}

// The completion receives true for Retry alone; cancelling, contacting support or having no
// presentation gives false.
void FlowManager::showErrorRetryDialogWithTitle(const std::string& title, const std::string& message,
                                                std::function<void(bool retry)> completion) {
    auto answer = [completion](bool retry) {
        if (completion) completion(retry);
    };
    if (!parts_.presentation) return answer(false);
    std::weak_ptr<FlowManager> weak = weak_from_this();
    // The button order fixes the indices read below: 0 is support, 1 is Retry. Reordering the list
    // means changing both tests.
    parts_.presentation->showAlertWithTitle(
        title, message, {localized("Contact Support"), localized("Retry")}, localized("Cancel"), kDialogPriority,
        [weak, message, answer](int64_t index, bool cancelled) {
            if (cancelled) return answer(false);
            // Decided before the weak pointer is locked, so Retry is reported even if the flow
            // manager has gone.
            if (index == 1) return answer(true);
            auto self = weak.lock();
            // Choosing support answers false, but only when the page runs its closure, so the
            // caller does not go on while the user is filling in the form.
            if (self && index == 0 && self->showSupportFormInBrowserWithError(message, std::nullopt, std::nullopt, [answer] { answer(false); })) {
                return;
            }
            answer(false);
        });
}

void FlowManager::showModalBrowserFor(const std::optional<std::string>& url, std::function<void()> completion,
                                      const std::string& title) {
    // An absent or empty address opens nothing and leaves the completion uncalled.
    if (!url || url->empty()) return;
    std::weak_ptr<FlowManager> weak = weak_from_this();
    auto browser = WebPageViewController::make(parts_.presentation, *url, title, [weak, completion = std::move(completion)] {
        // Cleared before the completion runs: a completion that opens another page sets this
        // member anew, and a later reset would wipe out that new browser.
        if (auto self = weak.lock()) self->browserController_.reset();
        if (completion) completion();
    });
    browser->setModalPriority(1);
    browserController_ = browser;
    // The opened notification is posted only if the presentation accepted the browser, and by then
    // browserController_ is already set.
    if (parts_.presentation && parts_.presentation->showAgnosticModalViewController(browser, browser->modalPriority())) {
        parts_.runtime.notificationCenter.post(BrowserController::kOpenedNotification);
    }
}

namespace {

// Turns an address left blank in the settings into an absent one.
std::optional<std::string> page(const std::string& address) {
    if (address.empty()) return std::nullopt;
    return address;
}

}  // namespace

// Like the three methods after it, this does nothing when there are no settings or the address is
// blank.
void FlowManager::showKnowledgeBase() {
    const ServerSettings* settings = parts_.serverSettings ? parts_.serverSettings() : nullptr;
    if (settings) showModalBrowserFor(page(settings->supportFAQURL()), nullptr, localized("Help"));
}

void FlowManager::showCountriesList() {
    const ServerSettings* settings = parts_.serverSettings ? parts_.serverSettings() : nullptr;
    if (settings) showModalBrowserFor(page(settings->internationalCallingCountryListURL()), nullptr, localized("Countries"));
}

void FlowManager::showRateList() {
    const ServerSettings* settings = parts_.serverSettings ? parts_.serverSettings() : nullptr;
    if (settings) showModalBrowserFor(page(settings->creditCostListURL()), nullptr, localized("Calling Rates"));
}

void FlowManager::showBurnNumberFaqPage() {
    const ServerSettings* settings = parts_.serverSettings ? parts_.serverSettings() : nullptr;
    if (settings) showModalBrowserFor(page(settings->burnNumberFAQURL()), nullptr, localized("Burn Number"));
}

void FlowManager::showAboutItemWithName(const std::string& name) {
    const ServerSettings* settings = parts_.serverSettings ? parts_.serverSettings() : nullptr;
    if (!settings) return;
    // The addresses are matched to the fields by position, so their order must follow the
    // declaration of LegalPages.
    const SupportForm::LegalPages pages{settings->nineOneOneDisclaimerURL(), settings->privacyPolicyURL(),
                                        settings->termsOfServiceURL(), settings->legalNoticesURL()};
    // The names come as the catalogue shows them; the pages are known by their own titles.
    for (const char* title : {"911 Disclaimer", "Privacy Policy", "Terms of Use", "Legal Notices"}) {
        // With a translated catalogue, the translation of "Privacy Policy" matches here,
        // aboutItemURL still gets the English title, and the browser shows the translated name. A
        // name that matches none of the four opens nothing.
        if (name == localized(title)) return showModalBrowserFor(SupportForm::aboutItemURL(pages, title), nullptr, name);
    }
}

// The title is localized first because showAboutItemWithName compares against localized titles;
// the plain English text would not match under a translation.
void FlowManager::changeDetailToTermsOfUse() { showAboutItemWithName(localized("Terms of Use")); }

// Returning false means that no page was opened and the closure was not called, so the caller must
// finish by itself. Returning true means the closure now belongs to the browser. Both error
// dialogs depend on this.
bool FlowManager::showSupportFormInBrowserWithError(const std::optional<std::string>& error, const std::optional<std::string>& statusCode,
                                                    const std::optional<std::string>& extraString, std::function<void()> closure) {
    const ServerSettings* settings = parts_.serverSettings ? parts_.serverSettings() : nullptr;
    if (!settings || settings->contactSupportFormURL().empty()) return false;
    SupportForm::Request request = parts_.supportFormFacts ? parts_.supportFormFacts() : SupportForm::Request{};
    // These three assignments replace whatever the facts hook filled in, even when the argument is
    // absent.
    request.error = error;
    request.statusCode = statusCode;
    request.extraString = extraString;
    // A form address that is not https is not used: the form carries the user's details.
    auto url = SupportForm::url(settings->contactSupportFormURL(), request);
    if (!url) {
        log("refused the support form at a non-https address");
        return false;
    }
    showModalBrowserFor(url, std::move(closure), localized("Contact Support"));
    return true;
}

}  // namespace qv
