/*
 * Builds the split view whose master stack holds the main tab screen and whose detail stack starts
 * on a placeholder, then routes later screens into that detail stack. The constructor makes the
 * toaster; makeNormalRoot registers the tab screens, wires the main screen's links and leaves a
 * weak reference to the split view's delegate. Detail requests reach the split view through that
 * reference, so with no root up they find nothing and either log a line or return. Links that need
 * the hub or the flow manager lock them anew on each call.
 */
#include "apps/quenvora/MainScreenCoordinator.h"

#include <sstream>

#include "contacts/screens/BlankContactViewController.h"
#include "foundation/views/DismissibleNavController.h"
#include "history/VoicemailStanzaHandler.h"
#include "history/screens/VoicemailsViewController.h"
#include "platform/ui/Driver.h"
#include "platform/ui/Storyboard.h"
#include "purchases/screens/CallingRatesViewController.h"
#include "shell/AppBadgeHelper.h"
#include "shell/FlowManager.h"
#include "shell/LocalNotificationManager.h"
#include "shell/MasterViewController.h"
#include "shell/PYXAlertManager.h"
#include "shell/SplitViewControllerDelegate.h"
#include "shell/ToasterHelper.h"
#include "shell/VCPresentationManager.h"

namespace qv {

namespace ui = platform::ui;

// buildToaster reads parts_, so it runs in the body, after the members are initialised.
MainScreenCoordinator::MainScreenCoordinator(Parts parts) : parts_(std::move(parts)) { buildToaster(); }

MainScreenCoordinator::~MainScreenCoordinator() = default;

void MainScreenCoordinator::say(const std::string& line) const {
    // The log is optional: without one, lines are dropped, since calling an empty std::function
    // would throw.
    if (parts_.log) parts_.log(line);
}

std::shared_ptr<ui::ViewController> MainScreenCoordinator::placeholder(const std::string& title, const std::string& text) {
    auto screen = std::make_shared<ui::ViewController>();
    screen->setTitle(title);
    auto label = std::make_shared<ui::Label>();
    label->setText(text);
    // The frame is fixed: it starts at 16 and is 358 wide, so it ends at 374, whatever the width
    // of the view.
    label->setFrame({16, 120, 358, 24});
    screen->view()->addSubview(label);
    return screen;
}

std::shared_ptr<ui::NavigationController> MainScreenCoordinator::detailNavigation() const {
    auto delegate = splitView_.lock();
    auto svc = delegate ? delegate->svc() : nullptr;
    if (!svc || svc->viewControllers().empty()) return nullptr;
    // The detail column is the last controller of the split view, the second of the two
    // makeNormalRoot sets. The cast gives null when that controller is not a navigation stack.
    return std::dynamic_pointer_cast<ui::NavigationController>(svc->viewControllers().back());
}

void MainScreenCoordinator::installEmptyDetail() {
    auto delegate = splitView_.lock();
    // Only a blank contact is replaced. With the app's own placeholder already in place the cast
    // fails and nothing changes, so repeated calls are harmless.
    if (!delegate || !std::dynamic_pointer_cast<BlankContactViewController>(delegate->emptyDetailViewController())) return;
    delegate->setEmptyDetailViewController(placeholder("Vormelian", "Pick a conversation"));
}

void MainScreenCoordinator::openVoicemails(const std::shared_ptr<ZREndpointProtocol>& caller, const std::optional<std::string>& voicemailId) {
    std::optional<std::string> filter;
    // Without a caller the filter stays unset, which asks for all voicemails, rather than for
    // those of an empty address.
    if (caller) filter = caller->normalizedString();
    auto stack = detailNavigation();
    // Null unless the screen visible in the detail stack is itself a voicemail list; any other
    // screen there gives nothing to reuse.
    auto shown = std::dynamic_pointer_cast<VoicemailsViewController>(stack ? stack->visibleViewController() : nullptr);
    VoicemailsViewController::showVoicemails(
        shown, parts_.makeVoicemails,
        [this, filter](const std::shared_ptr<VoicemailsViewController>& screen) {
            // The delegate is looked up when the screen is to be shown, not when the voicemails
            // were asked for, so the screen goes into the root up at that moment.
            auto delegate = splitView_.lock();
            auto svc = delegate ? delegate->svc() : nullptr;
            if (!svc) return say("no split view to show \"" + screen->title() + "\" in");
            delegate->replaceDetailWith(screen, *svc);
            say("the detail shows the voicemails" + (filter ? " of " + *filter : std::string()));
        },
        filter, voicemailId);
}

// Calls settingsScreens, badge, notifications and nativeAdMaker directly while building, so each
// must be set by then; an empty std::function throws.
std::shared_ptr<ui::ViewController> MainScreenCoordinator::makeNormalRoot() {
    // The main tab screen is the master stack's root; the detail column starts on its placeholder.
    auto& runtime = parts_.appParts.runtime;
    // Weak, because the closures below are stored in the main screen and should not keep the hub
    // or the ads alive.
    std::weak_ptr<ChatUniverse> hub = parts_.app.hub();
    std::weak_ptr<AdMediation> ads = parts_.app.ads();
    // The getter is copied, not its result, so the ad links see the profile that is signed in when
    // they are asked.
    auto profile = parts_.profile;
    registerMainTabScreens(parts_.mainTabs);
    registerMainTab(parts_.mainTabs, "CallsView", parts_.makeCallsTab);
    registerMainTab(parts_.mainTabs, "MessagesView", parts_.makeMessagesTab);
    registerMainTab(parts_.mainTabs, "ContactsView", parts_.makeContactsTab);
    registerMainTab(parts_.mainTabs, "KeypadView", parts_.makeKeypadTab);
    registerSettingsStoryboard(parts_.mainTabs, parts_.settingsScreens());
    registerMainTab(parts_.mainTabs, "SettingsView", parts_.makeSettingsTab);
    MasterViewController::Parts screenParts{runtime, parts_.app.state(), &parts_.mainTabs};
    screenParts.bannerManager = [ads]() -> std::shared_ptr<BannerAdViewManaging> {
        auto mediation = ads.lock();
        return mediation ? mediation->viewManager() : nullptr;
    };
    // With no profile the answer is yes; only a profile that says otherwise turns these ads off.
    // The native ads below follow the same rule.
    screenParts.regularAdsAllowed = [profile] {
        auto vcard = profile();
        return !vcard || vcard->hasRegularAds();
    };
    screenParts.nativeAdsAllowed = [profile] {
        auto vcard = profile();
        return !vcard || vcard->hasNativeAds();
    };
    // The badge keeper is fetched once, here, and then held weakly. A keeper that replaces it is
    // seen only by the next root made; once this one is gone the badges are default ones.
    screenParts.badges = [badges = std::weak_ptr<AppBadgeHelper>(parts_.badge())] {
        auto keeper = badges.lock();
        return keeper ? MasterViewController::Badges{keeper->unreadMessages(), keeper->missedCalls(), keeper->newVoicemails()}
                      : MasterViewController::Badges{};
    };
    // A missing manager counts as not denied, so this is true only on a known refusal.
    screenParts.notificationsDenied = [notifications = std::weak_ptr<LocalNotificationManager>(parts_.notifications())] {
        auto manager = notifications.lock();
        return manager && manager->authStatus() == LocalNotificationAuthStatus::denied;
    };
    // Limited access counts as granted. A missing address book is treated as undetermined, which
    // is not granted.
    screenParts.contactsAccessGranted = [book = std::weak_ptr<AddressBook>(parts_.app.addressBook())] {
        auto addressBook = book.lock();
        const auto status = addressBook ? addressBook->authorizationStatus() : AddressBookAuthorization::notDetermined;
        return status == AddressBookAuthorization::authorized || status == AddressBookAuthorization::limited;
    };
    // Runs when the main screen asks for its alert manager, so the multiplexor is the one the hub
    // has at that time. It reads parts_ through this, so the coordinator has to exist whenever it
    // runs.
    screenParts.makeAlertManager = [this, hub](std::function<void(const std::shared_ptr<PYXAlertViewController>&)> show) {
        auto universe = hub.lock();
        auto multiplexor = universe ? universe->multiplexor() : nullptr;
        std::weak_ptr<CommKitMultiplexor> weakMultiplexor = multiplexor;
        PYXAlertManager::Parts alerts{parts_.appParts.runtime,
                                      [&application = parts_.application] { return application.applicationState() == ui::Application::State::Active; }};
        // Without a multiplexor the connection keeps its default value. With one, both closures
        // hold it weakly: once it is gone, the logged-in question answers false and a restart does
        // nothing.
        if (multiplexor) {
            alerts.connection = {multiplexor,
                                 [weakMultiplexor] {
                                     auto connection = weakMultiplexor.lock();
                                     return connection && connection->logged();
                                 },
                                 [weakMultiplexor] {
                                     if (auto connection = weakMultiplexor.lock()) connection->restart();
                                 }};
        }
        alerts.presentation = parts_.presentation;
        return PYXAlertManager::init(std::move(alerts), std::move(show));
    };
    screenParts.makeNativeAd = parts_.nativeAdMaker();
    // The native slot is the ads' to leave out; every other link has a purpose on this screen.
    parts_.linkAudit.check("MasterViewController", {QV_LINK(screenParts, bannerManager), QV_LINK(screenParts, regularAdsAllowed),
                                                    QV_LINK(screenParts, nativeAdsAllowed), QV_LINK(screenParts, badges),
                                                    QV_LINK(screenParts, notificationsDenied), QV_LINK(screenParts, contactsAccessGranted),
                                                    QV_LINK(screenParts, makeAlertManager)});
    // screenParts is moved from here, so the link audit above has to come first; afterwards its
    // functions can no longer be relied on to be set.
    auto mainScreen = std::make_shared<MasterViewController>(std::move(screenParts));
    auto emptyDetail = placeholder("Vormelian", "Pick a conversation");
    auto root = std::make_shared<ui::SplitViewController>();
    root->setViewControllers({std::make_shared<ui::NavigationController>(mainScreen), std::make_shared<ui::NavigationController>(emptyDetail)});
    // The predicate tells the main screen from other screens by address. It holds the main screen
    // weakly; once that is gone the null pointer matches no screen.
    auto delegate = SplitViewControllerDelegate::install(
        root, runtime,
        [main = std::weak_ptr<ui::ViewController>(mainScreen)](const ui::ViewController& screen) { return main.lock().get() == &screen; });
    delegate->setEmptyDetailViewController(emptyDetail);
    // Only a weak reference is kept, so splitView() turns null by itself when this root goes, and
    // a new root overwrites it.
    splitView_ = delegate;
    logRoot("the normal screens");
    return root;
}

void MainScreenCoordinator::presentCallingRates() {
    // A screen of its own, in a container the user closes, through the presentation queue.
    auto description = parts_.mainTabs.storyboardNamed("Settings");
    // Looks in the same bundle that makeNormalRoot registers the settings screens in; a missing
    // "Settings" description leaves the screen null and ends in the log line below.
    auto screen = description ? ui::Storyboard(description).instantiateViewController(CallingRatesViewController::kStoryboardIdentifier)
                              : nullptr;
    if (!screen) return say("no calling rates screen to show");
    // The cast passes null when the screen is not a NavDismissible.
    DismissibleNavController::presentWithRoot(parts_.presentation, screen, std::dynamic_pointer_cast<NavDismissible>(screen));
}

void MainScreenCoordinator::showDetail(const std::shared_ptr<ui::ViewController>& screen) {
    auto delegate = splitView_.lock();
    auto svc = delegate ? delegate->svc() : nullptr;
    if (!svc) return say("no split view to show \"" + screen->title() + "\" in");
    // Pushes onto the detail, where openVoicemails replaces it when it brings in a new list.
    delegate->pushDetail(screen, *svc);
    say("the detail shows \"" + screen->title() + "\"");
}

void MainScreenCoordinator::buildToaster() {
    auto& runtime = parts_.appParts.runtime;
    std::weak_ptr<ChatUniverse> hub = parts_.app.hub();
    // Walks from the hub to the universe, its world and its voicemail handler on each call. A
    // missing step, or a handler of another type, gives null, which both voicemail links below
    // check.
    auto voicemails = [hub]() -> std::shared_ptr<VoicemailStanzaHandler> {
        auto universe = hub.lock();
        auto world = universe ? universe->world() : nullptr;
        return world ? std::dynamic_pointer_cast<VoicemailStanzaHandler>(world->voicemailHandler()) : nullptr;
    };
    // The flow manager is locked once here to be handed over, so it must already exist when the
    // coordinator is constructed.
    ToasterHelper::Parts toasts{runtime,
                                parts_.app.state(),
                                [flow = parts_.flow] {
                                    auto manager = flow.lock();
                                    return manager && manager->screenMode() == FlowManager::ScreenMode::normal;
                                },
                                parts_.mainWindow,
                                [hub](const std::string& address) -> std::shared_ptr<ZREndpointProtocol> {
                                    auto universe = hub.lock();
                                    return universe ? universe->findOrCreateEndpointForString(address) : nullptr;
                                },
                                parts_.flow.lock(),
                                parts_.presentation};
    // True only when the setting is on, a profile exists and its Plus plan is active. The settings
    // are captured by plain pointer, so they must outlive the toaster.
    toasts.transcriptToastsEnabled = [hub, settings = &parts_.app.serverSettings()] {
        auto universe = hub.lock();
        auto profile = universe && universe->account() ? universe->account()->vCardInfo() : nullptr;
        return settings->inAppNotificationTranscriptionEnabled() && profile && profile->isVormelianPlusActive(*settings);
    };
    toasts.fetchVMList = [voicemails](double timeout, std::function<void(std::vector<Voicemail>)> completion) {
        auto handler = voicemails();
        // Without a handler the completion still runs, at once and with an empty list, so the
        // asker is not left waiting; the transcription link below likewise answers with nullopt.
        if (!handler) return completion({});
        handler->fetchVMList(timeout, std::move(completion));
    };
    toasts.downloadTranscription = [voicemails](const Voicemail& voicemail, double timeout,
                                                std::function<void(std::optional<std::string>)> completion) {
        auto handler = voicemails();
        if (!handler) return completion(std::nullopt);
        handler->downloadTranscription(voicemail, timeout, std::move(completion));
    };
    // shared_from_this needs the messaging object to be owned by a shared_ptr already.
    toasts.messaging = parts_.app.messaging().shared_from_this();
    // Gives an empty string when there is no flow manager or no detail screen.
    toasts.detailScreenName = [flow = parts_.flow] {
        auto manager = flow.lock();
        auto shown = manager ? manager->detailViewController() : nullptr;
        return shown ? shown->typeName() : std::string();
    };
    toaster_ = std::make_unique<ToasterHelper>(std::move(toasts));
}

void MainScreenCoordinator::logRoot(const std::string& what) {
    // Once the flow manager has put the root in the window.
    std::weak_ptr<bool> alive = parts_.alive;
    // The work is queued, so it runs after makeNormalRoot has returned its root. The text is
    // captured by value because the caller's string may be gone by then.
    parts_.appParts.runtime.mainQueue.async([this, alive, what] {
        // The life token is tested before parts_ is touched: the closure holds a bare this, while
        // its own copy of the token stays readable after the coordinator is gone.
        auto window = alive.expired() ? nullptr : parts_.mainWindow();
        if (!window) return;
        say("the window shows " + what + ":");
        std::istringstream tree(ui::Driver(parts_.application, {}).dump(*window));
        // The dump is logged line by line, each indented by two spaces: a dump of "a", newline,
        // "b" gives the entries "  a" and "  b".
        for (std::string line; std::getline(tree, line);) say("  " + line);
    });
}

}  // namespace qv
