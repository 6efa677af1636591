// The app's registration screens: the "Registration" storyboard made with the app's own parts (the
// session's registration requests, the flow manager, the presentation queue's alerts and sheets,
// the service's settings, the preferences, the provider sign-in adapters over their scriptable
// stand-ins, the in-app browser and the location request), with the paid-plan offer that ends a
// new-number sign-up; the sign-in callbacks of the URLs handed in; the registration artwork.
#include "apps/quenvora/RegistrationCoordinator.h"

#include <cctype>

#include "account/HeadlessFacebookLogin.h"
#include "account/HeadlessGoogleSignIn.h"
#include "account/PermissionOperations.h"
#include "account/ThirdPartyRegFacebookAdapter.h"
#include "account/ThirdPartyRegGoogleAdapter.h"
#include "account/screens/RegistrationResources.h"
#include "account/screens/RegistrationStoryboard.h"
#include "apps/quenvora/AppRegistrationParts.h"
#include "foundation/StringTable.h"
#include "foundation/views/ProgressHUD.h"
#include "platform/HttpSession.h"
#include "platform/ui/Bundle.h"
#include "platform/ui/Storyboard.h"
#include "purchases/screens/RegistrationQvrnPlusViewController.h"
#include "purchases/screens/SettingsVormelianPlusViewController.h"
#include "session/EventLogger.h"
#include "session/QBTracker.h"
#include "shell/FlowManager.h"
#include "shell/URLParts.h"
#include "shell/VCPresentationManager.h"

namespace qv {

namespace ui = platform::ui;

namespace {

// Whether a URL handed in belongs to the sign-in configured with `identifier`: its scheme holds
// the identifier (letter case aside). An empty identifier claims nothing, where it would be found
// in every scheme.
bool schemeHolds(const std::string& url, const std::string& identifier) {
    if (identifier.empty()) return false;
    std::string lowered = identifier;
    // The cast to unsigned char is needed because std::tolower is undefined for negative values,
    // which a plain char can hold for bytes above 127.
    for (char& c : lowered) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // A substring test, so a scheme may carry a prefix around the identifier: with the identifier
    // "123", the scheme "fb123" matches and "https" doesn't.
    return URLParts::parse(url).scheme.find(lowered) != std::string::npos;
}

// The registration's error dialogs on the presentation queue: "Contact Support" (when offered)
// opens the flow manager's support form, and only a form that opened counts as support contacted.
class RegistrationErrorDialogs : public ErrorDialogPresenter {
public:
    // The flow manager and the presentation queue are held weakly and may go first, but the
    // analytics are a plain reference and must outlive this object.
    RegistrationErrorDialogs(std::weak_ptr<FlowManager> flow, std::weak_ptr<VCPresentationManager> presentation,
                             platform::AnalyticsSdk& analytics)
        : flow_(std::move(flow)), presentation_(std::move(presentation)), analytics_(analytics) {}

    // Logs the event, then shows the alert, and reports through `completion` whether support was
    // contacted. An empty `completion` is allowed, as each call to it is guarded.
    void showErrorDialogWithTitle(std::string title, std::string message, bool showContact, std::optional<std::string> fabricEvent,
                                  std::optional<std::map<std::string, std::string>> fabricExtras, std::optional<std::string> statusCode,
                                  std::function<void(bool)> completion) override {
        // Logged before the presentation queue is looked up, so the event is recorded even when no
        // alert can be shown. Without an event name the extras are dropped too.
        if (fabricEvent && !fabricEvent->empty()) {
            platform::Value::Map extras;
            if (fabricExtras) {
                for (const auto& [key, value] : *fabricExtras) extras[key] = platform::Value(value);
            }
            analytics_.logEvent(*fabricEvent, extras);
        }
        // With no queue there will be no button press to answer, so the caller is told at once
        // that support wasn't contacted.
        auto presentation = presentation_.lock();
        if (!presentation) {
            if (completion) completion(false);
            return;
        }
        std::vector<std::string> buttons;
        // Being the first button pushed, this one has index 0, which the callback below relies on.
        // Another button put ahead of it would need that test changed.
        if (showContact) buttons.push_back(StringTable::main().localizedString("Contact Support"));
        presentation->showAlertWithTitle(
            title, message, buttons, std::nullopt, 1,
            [flow = flow_, showContact, message, statusCode, completion](int64_t index, bool cancelled) {
                auto manager = flow.lock();
                // `showContact` is tested again because index 0 means support only when that
                // button was offered. The form call stands last so that short-circuiting opens it
                // only after the other tests pass. If it returns true, the form's own callback
                // delivers completion(true), and the return below keeps completion(false) from
                // following; if it returns false, control falls through to completion(false).
                if (showContact && !cancelled && index == 0 && manager &&
                    manager->showSupportFormInBrowserWithError(message, statusCode, std::nullopt, [completion] {
                        if (completion) completion(true);
                    })) {
                    return;
                }
                if (completion) completion(false);
            });
    }

private:
    std::weak_ptr<FlowManager> flow_;
    std::weak_ptr<VCPresentationManager> presentation_;
    platform::AnalyticsSdk& analytics_;
};

}  // namespace

// What the registration screens of this app are made with; outlives every screen made.
struct RegistrationCoordinator::Pieces {
    // Leaves both adapters null: they are made in build(), which hands them the sign-ins and the
    // HTTP session constructed here. Code that uses an adapter therefore has to run after build().
    Pieces(HeadlessApp& app, CUtilDeviceProfile& device, platform::AnalyticsSdk& analytics, platform::Queue& mainQueue,
           const std::string& googleClientID, const std::string& facebookAppID)
        : parts(app, device, analytics),
          google(mainQueue, googleClientID),
          facebook(mainQueue, facebookAppID),
          http(mainQueue) {}

    AppRegistrationParts parts;
    HeadlessGoogleSignIn google;
    HeadlessFacebookLogin facebook;
    platform::HttpSession http;
    // Declared after the sign-ins and the HTTP session they are built from. Members are destroyed
    // in reverse order, so the adapters go first and can't be left pointing at a destroyed
    // sign-in.
    std::unique_ptr<ThirdPartyRegGoogleAdapter> googleAdapter;
    std::unique_ptr<ThirdPartyRegFacebookAdapter> facebookAdapter;
};

RegistrationFlow::WaitLoginState registrationLoginState(FlowManager::WaitLoginState state) {
    switch (state) {
    case FlowManager::WaitLoginState::logged: return RegistrationFlow::WaitLoginState::logged;
    case FlowManager::WaitLoginState::notReachable: return RegistrationFlow::WaitLoginState::notReachable;
    // Leaves the switch for the shared return below, so a value outside the three listed also
    // comes out as timed out. Having no default case lets the compiler warn when a new state is
    // added and not mapped.
    case FlowManager::WaitLoginState::timedOut: break;
    }
    return RegistrationFlow::WaitLoginState::timedOut;
}

// Pieces is built from `parts_`, not from the argument, which has already been moved from. This
// relies on `parts_` being declared before `pieces_` in the class, as members are initialised in
// declaration order. build() comes last because it needs both.
RegistrationCoordinator::RegistrationCoordinator(Parts parts)
    : parts_(std::move(parts)),
      pieces_(std::make_unique<Pieces>(parts_.app, parts_.appParts.device, parts_.appParts.analytics, parts_.appParts.runtime.mainQueue,
                                       parts_.googleClientID, parts_.facebookAppID)) {
    build();
}

// Defaulted here and not in the header because the unique_ptr can delete Pieces only where that
// type is complete.
RegistrationCoordinator::~RegistrationCoordinator() = default;

// Runs once, from the constructor: makes the adapters, fills the parts the screens share, makes
// the storyboard from them and registers it. The callbacks outlive this call, so they capture weak
// pointers, pointers to app-owned objects, or `this` together with `alive`, and not references to
// locals that end here.
void RegistrationCoordinator::build() {
    auto& runtime = parts_.appParts.runtime;
    auto& pieces = *pieces_;
    std::weak_ptr<bool> alive = parts_.alive;
    std::weak_ptr<FlowManager> flow = parts_.flow;
    std::weak_ptr<VCPresentationManager> presentation = parts_.presentation;
    // The API key and the window state are asked for when needed, so settings that arrive later
    // still count. `hasMainWindow` has to be set, since calling an empty std::function throws.
    pieces.googleAdapter = std::make_unique<ThirdPartyRegGoogleAdapter>(ThirdPartyRegGoogleAdapter::Parts{
        runtime, pieces.google, pieces.http, "https://people.googleapis.com",
        [settings = &parts_.app.serverSettings()] { return settings->googlePeopleAPIKey(); },
        [hasMainWindow = parts_.hasMainWindow] { return hasMainWindow(); }});
    pieces.facebookAdapter = std::make_unique<ThirdPartyRegFacebookAdapter>(
        runtime, pieces.facebook, [&analytics = parts_.appParts.analytics](const std::string& event) { analytics.logEvent(event, {}); });

    // The presentation queue is dereferenced unchecked here, so Parts must be given a non-null
    // one; the callbacks further down use the weak copy.
    auto parts = pieces.parts.make(parts_.presentation->alertPresenter(),
                                   std::make_shared<RegistrationErrorDialogs>(flow, presentation, parts_.appParts.analytics));
    parts->operations.showHUD = [hud = &parts_.hud] { hud->showForRootView(); };
    parts->operations.hideHUD = [hud = &parts_.hud] { hud->hideForRootView(); };
    parts->flow.registrationFinished = [flow] {
        if (auto manager = flow.lock()) manager->registrationFinished();
    };
    parts->flow.switchBetweenRegistrationAndNormal = [flow] {
        if (auto manager = flow.lock()) manager->switchBetweenRegistrationAndNormalIfNeeded();
    };
    // A missing flow manager is reported as a timeout straight away, so that the registration flow
    // gets an answer and isn't left waiting for a login nobody watches.
    parts->flow.waitTillLogged = [flow](double timeout, double interval, std::function<void(RegistrationFlow::WaitLoginState)> done) {
        auto manager = flow.lock();
        if (!manager) return done(RegistrationFlow::WaitLoginState::timedOut);
        manager->showHUDTillLoggedWithTimeout(timeout, interval, [done](FlowManager::WaitLoginState state) {
            done(registrationLoginState(state));
        });
    };
    parts->flow.retryAlerts.showSupportForm = [flow](const std::string& error) {
        if (auto manager = flow.lock()) manager->showSupportFormInBrowserWithError(error, std::nullopt, std::nullopt, nullptr);
    };
    // For any other session both tracking callbacks stay as make() left them.
    if (parts_.sharedHub) {
        // The connection-failure events go to the service's tracker as well.
        parts->flow.retryAlerts.trackEvent = [&analytics = parts_.appParts.analytics](const std::string& event) {
            EventLogger::trackEvent(event, std::nullopt, EventLogger::kToTracker | EventLogger::kToAnalytics,
                                    {analytics, [] { return QBTracker::sharedTracker(); }});
        };
        parts->trackAppEvent = [](int type) { QBTracker::trackAppEvent(static_cast<QBAppEventType>(type)); };
    }
    // Folds the sheet's two results into one number: a chosen button passes its index on, so 1
    // stays 1, while a cancel becomes -1 whatever index comes with it. Without a source view the
    // sheet gets a default Rect.
    parts->showSheet = [presentation](const std::string& title, const std::vector<std::string>& buttons, const std::string& cancel,
                                      std::shared_ptr<ui::View> source, std::function<void(int)> completion) {
        auto queue = presentation.lock();
        if (!queue) return;
        const ui::Rect rect = source ? source->bounds() : ui::Rect{};
        queue->showSheetWithTitle(title, buttons, cancel, 1, source, rect,
                                  [completion](int64_t index, bool cancelled) { completion(cancelled ? -1 : static_cast<int>(index)); });
    };
    // Uses the adapters through a plain `this`, so an expired `alive` is answered with the generic
    // error before anything is touched. The conditional expressions evaluate one branch only, so
    // `done` is moved once.
    parts->providerSignIn = [this, alive](ThirdPartyRegistrationProvider provider, bool reusingSession,
                                          std::function<void(const ThirdPartyRegResult&)> done) {
        if (alive.expired()) return done(ThirdPartyRegError::generic);
        switch (provider) {
        case ThirdPartyRegistrationProvider::google:
            return reusingSession ? pieces_->googleAdapter->authenticateReusingSession(std::move(done))
                                  : pieces_->googleAdapter->authenticate(std::move(done));
        case ThirdPartyRegistrationProvider::facebook:
            return reusingSession ? pieces_->facebookAdapter->authenticateReusingSession(std::move(done))
                                  : pieces_->facebookAdapter->authenticate(std::move(done));
        // Apple's sign-in has no separate path for an existing session, so `reusingSession` makes
        // no difference here.
        case ThirdPartyRegistrationProvider::apple: return parts_.app.appleSignIn().authenticate(std::move(done));
        }
        // Reached only for a provider value outside the three cases, as each of them returns.
        // `done` hasn't been moved on this path and can still be called.
        done(ThirdPartyRegError::generic);
    };
    // Signs out through the Google or Facebook adapter; for Apple nothing is done.
    parts->providerSignOut = [this, alive](ThirdPartyRegistrationProvider provider) {
        if (alive.expired()) return;
        if (provider == ThirdPartyRegistrationProvider::google) pieces_->googleAdapter->signOut();
        if (provider == ThirdPartyRegistrationProvider::facebook) pieces_->facebookAdapter->signOut();
    };
    parts->requestLocationPermission = parts_.requestLocationPermission;
    parts->showModalBrowser = [flow](const std::string& url, std::function<void()> closed) {
        auto manager = flow.lock();
        // Calls `closed` at once when there is no browser to open, so the step waiting for it to
        // close still goes on. `closed` must not be empty, because it is called unchecked.
        if (!manager || url.empty()) return closed();
        manager->showModalBrowserFor(url, std::move(closed));
    };
    // The screens' artwork: the stills in the main bundle's catalogue (where screens find pictures
    // by name), the carousel's videos written into the app's own folder.
    if (!installRegistrationResources(ui::Bundle::main(), parts_.app.privateFolder() / "Resources")) {
        parts_.log("the start screen's videos could not be written; its pages show their stills");
    }
    parts->pathForResource = [](const std::string& name, const std::string& extension) -> std::optional<std::string> {
        const auto file = ui::Bundle::main().pathForResource(name, extension);
        if (!file) return std::nullopt;
        return file->string();
    };

    // Made once the callbacks above are in place. The offer's scene is added to the board next,
    // before the board is registered at the end.
    auto board = RegistrationStoryboard::make(parts);
    // The paid-plan offer at the end of a new-number sign-up; its buttons go through the flow
    // manager into the normal screens.
    board->scenes[RegistrationQvrnPlusViewController::kStoryboardIdentifier] = [this, alive, parts, flow] {
        RegistrationQvrnPlusViewController::Links links;
        links.isPad = [&device = parts_.appParts.device] { return device.isPad(); };
        // An empty setting becomes none, so the offer screen can tell a missing description page
        // from a real address.
        links.descriptionURL = [settings = &parts_.app.serverSettings()]() -> std::optional<std::string> {
            if (settings->qvrnPlusDescriptionURL().empty()) return std::nullopt;
            return settings->qvrnPlusDescriptionURL();
        };
        links.openURL = [&application = parts_.application](const std::string& url) { application.openURL(url); };
        links.setPostponePermissionsRequest = [flow](bool postpone) {
            if (auto manager = flow.lock()) manager->setPostponePermissionsRequest(postpone);
        };
        // Held back while postponed, as the flow manager holds them back when the normal root comes.
        links.requestStartupPermissions = [alive, flow, requestStartupPermissions = parts_.requestStartupPermissions] {
            auto manager = flow.lock();
            if (!alive.expired() && manager && !manager->postponePermissionsRequest()) requestStartupPermissions();
        };
        links.switchBetweenRegistrationAndNormalIfNeeded = [flow] {
            if (auto manager = flow.lock()) manager->switchBetweenRegistrationAndNormalIfNeeded();
        };
        // Looks the "Settings" storyboard up when called, so it needn't be registered yet while
        // build() runs. If the storyboard or its screen is missing, the detail column is left as
        // it is.
        links.changeDetailToVormelianPlus = [this, alive] {
            if (alive.expired()) return;
            auto description = parts_.mainTabs.storyboardNamed("Settings");
            auto screen = description ? ui::Storyboard(description).instantiateViewController(SettingsVormelianPlusViewController::kStoryboardIdentifier)
                                      : nullptr;
            if (screen) parts_.showDetail(screen);
        };
        // The two values are fixed for this offer; only the event's name varies between calls.
        links.analyticsEvent = [&analytics = parts_.appParts.analytics](const std::string& event) {
            analytics.logEvent(event, platform::Value::Map{{"reason", platform::Value("Vormelian Plus")},
                                                           {"Custom Parameter", platform::Value("Registration Upsell")}});
        };
        return std::make_shared<RegistrationQvrnPlusViewController>(parts, std::move(links));
    };
    // From here on makeRoot() can find the storyboard by its name.
    parts_.mainTabs.registerStoryboard(board);
}

// Both accessors return references into `pieces_`, valid only as long as this coordinator lives.
HeadlessGoogleSignIn& RegistrationCoordinator::googleSignIn() { return pieces_->google; }

HeadlessFacebookLogin& RegistrationCoordinator::facebookLogin() { return pieces_->facebook; }

// Three outcomes: none when the scheme isn't Facebook's, otherwise the adapter's true or false. A
// caller can thus try the next handler on none, without mistaking a refused Facebook URL for a
// foreign one. An empty app id always gives none.
std::optional<bool> RegistrationCoordinator::openFacebookURL(const std::string& url) {
    if (!schemeHolds(url, parts_.facebookAppID)) return std::nullopt;
    return pieces_->facebookAdapter->handleWithFbSignInURL(url);
}

std::optional<bool> RegistrationCoordinator::openGoogleURL(const std::string& url) {
    if (!schemeHolds(url, parts_.googleClientID)) return std::nullopt;
    return pieces_->googleAdapter->handleWithGoogleSignInURL(url);
}

// Returns null if the storyboard, the expected kind of navigation controller or the requested
// screen can't be had, so a caller has to check. Each call instantiates a new root.
std::shared_ptr<ui::NavigationController> RegistrationCoordinator::makeRoot(const std::optional<std::string>& initialScreen) {
    auto description = parts_.mainTabs.storyboardNamed(RegistrationStoryboard::kName);
    if (!description) return nullptr;
    const ui::Storyboard storyboard(description);
    // The storyboard's initial controller must be a RegistrationNavigationController; any other
    // type ends in null here.
    auto root = std::dynamic_pointer_cast<RegistrationNavigationController>(storyboard.instantiateInitialViewController());
    if (!root) return nullptr;
    if (initialScreen) {
        // An unknown screen fails the whole call and doesn't fall back to the start screen.
        auto first = storyboard.instantiateViewController(*initialScreen);
        if (!first) return nullptr;
        // Replaces the stack and doesn't push onto it, so the requested screen is the root's only
        // one, with no start screen beneath it.
        root->setViewControllers({first}, false);
    }
    // Logged only once the root is complete. The wording depends on whether a screen was
    // requested, not on which one.
    parts_.logRoot(initialScreen ? "the number choice" : "the registration screens");
    return root;
}

}  // namespace qv
