// The normal root: the split view with the main tab screen and the detail column, what is put
// into the detail column (the voicemails, the calling rates, a picked screen), the toasts over
// the root, the block list the settings keep, the log's account of the root shown, and what the
// screens look up of the signed-in account.
#include "apps/quenvora/AppDelegate.h"

#include <algorithm>
#include <iterator>
#include <set>
#include <sstream>
#include <tuple>
#include <variant>

#include "apps/quenvora/AdsCoordinator.h"
#include "apps/quenvora/ContactsCoordinator.h"
#include "apps/quenvora/KeypadCoordinator.h"
#include "apps/quenvora/MessagesCoordinator.h"
#include "apps/quenvora/RecentsCoordinator.h"
#include "apps/quenvora/SettingsCoordinator.h"
#include "contacts/NMContact.h"
#include "contacts/screens/BlankContactViewController.h"
#include "contacts/screens/SelectContactsViewController.h"
#include "foundation/views/DismissibleNavController.h"
#include "history/VoicemailStanzaHandler.h"
#include "history/screens/VoicemailsViewController.h"
#include "messaging/screens/ContextMenuEndpointViewController.h"
#include "platform/ui/Driver.h"
#include "platform/ui/Storyboard.h"
#include "purchases/screens/CallingRatesViewController.h"
#include "settings/Blacklist.h"
#include "shell/App.h"
#include "shell/AppBadgeHelper.h"
#include "shell/MasterViewController.h"
#include "shell/PYXAlertManager.h"
#include "shell/SplitViewControllerDelegate.h"
#include "shell/ToasterHelper.h"
#include "shell/VCPresentationManager.h"

namespace qv {

namespace ui = platform::ui;

// The hub is picked when the check is made, but its login state is read again at each call. A hub
// that has gone, or one without a multiplexor, counts as not logged in.
std::function<bool()> AppDelegate::loggedCheck() const {
    // The session hub as it is when asked: whether its connection is logged in now.
    std::weak_ptr<ChatUniverse> hub = headless_->hub();
    return [hub] {
        auto universe = hub.lock();
        return universe && universe->multiplexor() && universe->multiplexor()->logged();
    };
}

// The lookup holds the hub weakly, so a screen that keeps it does not keep the session alive.
// Callers must expect null: it comes back when the hub has gone or has no account.
std::function<std::shared_ptr<const XmppVCardInfo>()> AppDelegate::profileLookup() const {
    // The session hub as it is now (the screens that ask are made anew on each selection).
    std::weak_ptr<ChatUniverse> hub = headless_->hub();
    return [hub]() -> std::shared_ptr<const XmppVCardInfo> {
        auto universe = hub.lock();
        return universe && universe->account() ? universe->account()->vCardInfo() : nullptr;
    };
}

// The profile is read again at each call, so a number that changes within the same hub shows up
// without a new closure. Without a profile the result is an empty string, not null.
std::function<std::string()> AppDelegate::myPhoneNumber() const {
    return [profile = profileLookup()] {
        auto vcard = profile();
        return vcard ? CUtilPhoneNumberFormatter::sharedFormatter().formatNumber(vcard->phoneNumber(), true) : std::string();
    };
}

std::function<ui::PictureRef(const std::string& first, const std::string& last)> AppDelegate::initialsPicture() const {
    // The user's initials drawn as a contact without a photo shows theirs.
    return [model = headless_->contactModel()](const std::string& first, const std::string& last) -> ui::PictureRef {
        // The drawing function is optional. Testing it first gives the caller a null picture
        // instead of a call through an unset function.
        const auto& draw = model->tables()->initialsPicture;
        if (!draw) return nullptr;
        ZRContactFields fields;
        fields.setObject(first, ZRContactFieldIndex::ZRContactFieldFirstName);
        fields.setObject(last, ZRContactFieldIndex::ZRContactFieldLastName);
        return draw(fields, true, false);
    };
}

// Takes the last controller of the split view, which is the detail when makeNormalRoot's pair is
// in place; with a single controller it is that one. The empty test must come before back(), which
// is undefined on an empty list. Null also results when the last controller is not a navigation
// controller.
std::shared_ptr<ui::NavigationController> AppDelegate::detailNavigation() const {
    auto delegate = splitView_.lock();
    auto svc = delegate ? delegate->svc() : nullptr;
    if (!svc || svc->viewControllers().empty()) return nullptr;
    return std::dynamic_pointer_cast<ui::NavigationController>(svc->viewControllers().back());
}

// Swaps the placeholder while the delegate still holds a BlankContactViewController; any other
// empty detail is left as it is, as is a missing split view.
void AppDelegate::installEmptyDetail() {
    auto delegate = splitView_.lock();
    if (!delegate || !std::dynamic_pointer_cast<BlankContactViewController>(delegate->emptyDetailViewController())) return;
    delegate->setEmptyDetailViewController(placeholder("Vormelian", "Pick a conversation"));
}

void AppDelegate::openVoicemails(const std::shared_ptr<ZREndpointProtocol>& caller, const std::optional<std::string>& voicemailId) {
    // No caller leaves the filter unset, which is different from an empty string: the log line
    // below then names no number.
    std::optional<std::string> filter;
    if (caller) filter = caller->normalizedString();
    auto stack = detailNavigation();
    // Null when there is no detail stack or when its visible screen is of another type; the cast
    // accepts a null pointer, so both cases need no branch of their own.
    auto shown = std::dynamic_pointer_cast<VoicemailsViewController>(stack ? stack->visibleViewController() : nullptr);
    VoicemailsViewController::showVoicemails(
        shown, [this] { return recents_->makeVoicemails(); },
        [this, filter](const std::shared_ptr<VoicemailsViewController>& screen) {
            // The split view is looked up again when the screen is placed, not reused from the
            // stack found above. The voicemails replace the detail, whereas showDetail pushes on
            // top of it.
            auto delegate = splitView_.lock();
            auto svc = delegate ? delegate->svc() : nullptr;
            if (!svc) return say("no split view to show \"" + screen->title() + "\" in");
            delegate->replaceDetailWith(screen, *svc);
            say("the detail shows the voicemails" + (filter ? " of " + *filter : std::string()));
        },
        filter, voicemailId);
}

std::function<void(std::shared_ptr<ZREndpointProtocol>)> AppDelegate::addToExistingContactLink() {
    // The raw this pointer is usable while the alive_ token exists, so the token is tested before
    // presentation_ or headless_ is touched. The link may therefore be kept by screens that
    // outlast the delegate.
    return [this, alive = std::weak_ptr<bool>(alive_)](std::shared_ptr<ZREndpointProtocol> endpoint) {
        // Labelling needs the concrete NMEndpoint; an endpoint of another kind, or a null one,
        // ends the action without opening the picker.
        auto number = std::dynamic_pointer_cast<NMEndpoint>(endpoint);
        if (alive.expired() || !number) return;
        SelectSingleContactViewController::selectContactWithTitle(presentation_, headless_->contactModel(),
                                                                  StringTable::main().localizedString("Add to existing contact"),
                                                                  [number](std::shared_ptr<NMContact> chosen) {
            // Nothing has been changed up to here, so a null choice leaves the number without the
            // new label. This callback captures the number alone and does not need the delegate.
            if (!chosen) return;
            // The label is set before the number joins the contact, and updateFrom runs last, when
            // the contact already has the labelled number.
            number->setLabelType(NMEndpointLabelType::NMEndpointLabelTypeMobile);
            chosen->addEndpoint(number);
            chosen->updateFrom(std::nullopt);
        });
    };
}

// Captures nothing, so unlike addToExistingContactLink it needs no alive_ test.
std::function<std::shared_ptr<ui::ViewController>(std::shared_ptr<ZREndpointProtocol>)> AppDelegate::endpointPreviewLink() {
    return [](std::shared_ptr<ZREndpointProtocol> endpoint) -> std::shared_ptr<ui::ViewController> {
        return std::make_shared<ContextMenuEndpointViewController>(std::move(endpoint));
    };
}

std::shared_ptr<ui::ViewController> AppDelegate::makeNormalRoot() {
    // The main tab screen is the master stack's root; the detail column starts on its placeholder.
    auto& runtime = parts_.app.runtime;
    // The closures below hold the hub and the ads weakly: the main screen keeps them, and strong
    // pointers would tie the session's lifetime to the screen's.
    std::weak_ptr<ChatUniverse> hub = headless_->hub();
    std::weak_ptr<AdMediation> ads = headless_->ads();
    auto profile = profileLookup();
    registerMainTabScreens(mainTabs_);
    // Each tab is given as a maker that reads its coordinator through this when it runs, so the
    // delegate and its coordinators must still exist at that time.
    registerMainTab(mainTabs_, "CallsView", [this] { return recents_->makeCallsTab(); });
    registerMainTab(mainTabs_, "MessagesView", [this] { return messages_->makeMessagesTab(); });
    registerMainTab(mainTabs_, "ContactsView", [this] { return contacts_->makeContactsTab(); });
    registerMainTab(mainTabs_, "KeypadView", [this] { return keypad_->makeKeypadTab(); });
    // Must come before the storyboard registration, which dereferences settings_ at once. A
    // coordinator left from an earlier root is kept and used again.
    if (!settings_) settings_ = std::make_unique<SettingsCoordinator>(settingsParts());
    registerSettingsStoryboard(mainTabs_, settings_->screens());
    registerMainTab(mainTabs_, "SettingsView", [this] { return settings_->makeSettingsTab(); });
    // The screen receives the address of mainTabs_, not a copy, so the tab registrations must stay
    // in place as long as it uses them.
    MasterViewController::Parts screenParts{runtime, headless_->state(), &mainTabs_};
    screenParts.bannerManager = [ads]() -> std::shared_ptr<BannerAdViewManaging> {
        auto mediation = ads.lock();
        return mediation ? mediation->viewManager() : nullptr;
    };
    // A missing profile counts as allowed, here and for native ads: before sign-in the answer is
    // true, and afterwards the profile decides.
    screenParts.regularAdsAllowed = [profile] {
        auto vcard = profile();
        return !vcard || vcard->hasRegularAds();
    };
    screenParts.nativeAdsAllowed = [profile] {
        auto vcard = profile();
        return !vcard || vcard->hasNativeAds();
    };
    // The three counts are passed by position: unread messages, missed calls, new voicemails.
    // Without a badge keeper the screen gets a default Badges.
    screenParts.badges = [badges = std::weak_ptr<AppBadgeHelper>(badge_)] {
        auto keeper = badges.lock();
        return keeper ? MasterViewController::Badges{keeper->unreadMessages(), keeper->missedCalls(), keeper->newVoicemails()}
                      : MasterViewController::Badges{};
    };
    // Reports an explicit denial alone; an undecided status or a missing manager gives false.
    screenParts.notificationsDenied = [notifications = std::weak_ptr<LocalNotificationManager>(notifications_)] {
        auto manager = notifications.lock();
        return manager && manager->authStatus() == LocalNotificationAuthStatus::denied;
    };
    // Limited access counts as granted. A missing address book is treated as not determined, so
    // the answer is then false.
    screenParts.contactsAccessGranted = [book = std::weak_ptr<AddressBook>(headless_->addressBook())] {
        auto addressBook = book.lock();
        const auto status = addressBook ? addressBook->authorizationStatus() : AddressBookAuthorization::notDetermined;
        return status == AddressBookAuthorization::authorized || status == AddressBookAuthorization::limited;
    };
    // The connection is looked up when the alert manager is made, not when the root is built, so
    // it is the one the hub has at that moment.
    screenParts.makeAlertManager = [this, hub](std::function<void(const std::shared_ptr<PYXAlertViewController>&)> show) {
        auto universe = hub.lock();
        auto multiplexor = universe ? universe->multiplexor() : nullptr;
        std::weak_ptr<CommKitMultiplexor> weakMultiplexor = multiplexor;
        PYXAlertManager::Parts alerts{parts_.app.runtime,
                                      [&application = parts_.application] { return application.applicationState() == ui::Application::State::Active; }};
        // Without a connection the alerts' connection part keeps its default. The two closures
        // hold it weakly: once it has gone, the login check answers false and the restart does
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
        alerts.presentation = presentation_;
        return PYXAlertManager::init(std::move(alerts), std::move(show));
    };
    // Runs right here, unlike the tab makers, so ads_ must be set before the root is built.
    screenParts.makeNativeAd = ads_->nativeAdMaker();
    auto mainScreen = std::make_shared<MasterViewController>(std::move(screenParts));
    // The same object goes into the detail column and to the delegate as its empty detail, so what
    // is shown at the start is exactly what the delegate knows as the placeholder.
    auto emptyDetail = placeholder("Vormelian", "Pick a conversation");
    auto root = std::make_shared<ui::SplitViewController>();
    // The order matters: the main stack comes first and the detail last, because detailNavigation
    // takes the last controller.
    root->setViewControllers({std::make_shared<ui::NavigationController>(mainScreen), std::make_shared<ui::NavigationController>(emptyDetail)});
    // The main screen is recognised by address. Once it has gone, lock() gives null, which matches
    // no screen, so the test answers false.
    auto delegate = SplitViewControllerDelegate::install(
        root, parts_.app.runtime,
        [main = std::weak_ptr<ui::ViewController>(mainScreen)](const ui::ViewController& screen) { return main.lock().get() == &screen; });
    delegate->setEmptyDetailViewController(emptyDetail);
    // splitView_ is a weak link. Until it is set, showDetail and openVoicemails find no split view
    // and just log that.
    splitView_ = delegate;
    logRoot("the normal screens");
    return root;
}

void AppDelegate::presentCallingRates() {
    // A screen of its own, in a container the user closes, through the presentation queue.
    auto description = mainTabs_.storyboardNamed("Settings");
    // Either the storyboard or the screen inside it may be absent; both end as a null screen and a
    // log line, with nothing presented.
    auto screen = description ? ui::Storyboard(description).instantiateViewController(CallingRatesViewController::kStoryboardIdentifier)
                              : nullptr;
    if (!screen) return say("no calling rates screen to show");
    DismissibleNavController::presentWithRoot(presentation_, screen, std::dynamic_pointer_cast<NavDismissible>(screen));
}

// The screen must not be null: its title is read on both paths, even when there is no split view.
void AppDelegate::showDetail(const std::shared_ptr<ui::ViewController>& screen) {
    auto delegate = splitView_.lock();
    auto svc = delegate ? delegate->svc() : nullptr;
    if (!svc) return say("no split view to show \"" + screen->title() + "\" in");
    delegate->pushDetail(screen, *svc);
    say("the detail shows \"" + screen->title() + "\"");
}

void AppDelegate::buildToaster() {
    auto& runtime = parts_.app.runtime;
    std::weak_ptr<ChatUniverse> hub = headless_->hub();
    // Shared by the two voicemail closures below. It gives null when the hub or its world is
    // missing, or when the handler is of another type, so both have a single case to handle.
    auto voicemails = [hub]() -> std::shared_ptr<VoicemailStanzaHandler> {
        auto universe = hub.lock();
        auto world = universe ? universe->world() : nullptr;
        return world ? std::dynamic_pointer_cast<VoicemailStanzaHandler>(world->voicemailHandler()) : nullptr;
    };
    // These members are filled by position, so their order must follow the declaration of Parts;
    // the named ones are assigned afterwards.
    ToasterHelper::Parts toasts{runtime,
                                headless_->state(),
                                [flow = std::weak_ptr<FlowManager>(flow_)] {
                                    auto manager = flow.lock();
                                    return manager && manager->screenMode() == FlowManager::ScreenMode::normal;
                                },
                                [this]() -> std::shared_ptr<ui::View> { return app_ ? app_->mainWindow() : nullptr; },
                                [hub](const std::string& address) -> std::shared_ptr<ZREndpointProtocol> {
                                    auto universe = hub.lock();
                                    return universe ? universe->findOrCreateEndpointForString(address) : nullptr;
                                },
                                flow_,
                                presentation_};
    // Needs the server setting, a profile and an active plan together. A missing profile means off
    // here, the opposite of the ad checks in makeNormalRoot.
    toasts.transcriptToastsEnabled = [hub, settings = &headless_->serverSettings()] {
        auto universe = hub.lock();
        auto profile = universe && universe->account() ? universe->account()->vCardInfo() : nullptr;
        return settings->inAppNotificationTranscriptionEnabled() && profile && profile->isVormelianPlusActive(*settings);
    };
    // Without a handler the completion is called at once with an empty list, so the toast is not
    // left waiting. The receiver cannot tell this from a mailbox that is really empty.
    toasts.fetchVMList = [voicemails](double timeout, std::function<void(std::vector<Voicemail>)> completion) {
        auto handler = voicemails();
        if (!handler) return completion({});
        handler->fetchVMList(timeout, std::move(completion));
    };
    // Follows the same rule as the list: without a handler the completion still runs, with no
    // text.
    toasts.downloadTranscription = [voicemails](const Voicemail& voicemail, double timeout,
                                                std::function<void(std::optional<std::string>)> completion) {
        auto handler = voicemails();
        if (!handler) return completion(std::nullopt);
        handler->downloadTranscription(voicemail, timeout, std::move(completion));
    };
    // shared_from_this needs the messaging object to be owned by a shared_ptr already; otherwise
    // it throws.
    toasts.messaging = headless_->messaging().shared_from_this();
    toasts.detailScreenName = [flow = std::weak_ptr<FlowManager>(flow_)] {
        auto manager = flow.lock();
        auto shown = manager ? manager->detailViewController() : nullptr;
        return shown ? shown->typeName() : std::string();
    };
    toaster_ = std::make_unique<ToasterHelper>(std::move(toasts));
}

// Adds two observers: the first creates the list object, the second copies its contents to the
// contacts. Both test the alive_ token before they touch the delegate.
void AppDelegate::followBlockList() {
    auto& runtime = parts_.app.runtime;
    std::weak_ptr<bool> alive = alive_;
    // The block list is fetched once there is a signed-in profile, so a session to ask.
    observers_.push_back(runtime.notificationCenter.addObserver(
        FlowManager::kVCardUpdatedNotification, nullptr, [this, alive, &runtime](const platform::Notification& note) {
            // The blacklist_ test makes this happen once: later profile updates find the list
            // already made and stop. A notice without a profile is skipped, and a later one can
            // still create the list.
            if (alive.expired() || blacklist_ || !note.userInfo.find("vcardInfo")) return;
            // The hub is fetched inside the observer, so it is the one present when the profile
            // arrives, not the one at the time of registration.
            std::weak_ptr<ChatUniverse> hub = headless_->hub();
            blacklist_ = Blacklist::make({runtime, headless_->container().appUserDefaults(),
                                          [hub]() -> std::shared_ptr<BlacklistStanzaHandler> {
                                              auto universe = hub.lock();
                                              return universe && universe->world() ? universe->world()->blacklistHandler() : nullptr;
                                          },
                                          [settings = &headless_->serverSettings()] { return settings->blacklistMaxCount(); }});
        }));
    // The contacts' copy follows every change of the list.
    observers_.push_back(runtime.notificationCenter.addObserver(
        Blacklist::kUpdateNotification, nullptr, [this, alive](const platform::Notification& note) {
            const platform::Value* list = note.userInfo.find(Blacklist::kListKey);
            // A notice without a list, or with a value that is not an array, leaves the contacts'
            // copy alone. An empty array passes and hands over an empty set.
            if (alive.expired() || !list || !list->asArray()) return;
            // The set is built from this notice alone, not merged with the former one. Repeats
            // collapse and entries that are not text are dropped: "a", "a" and the number 5 become
            // just "a".
            std::set<std::string> entries;
            for (const auto& entry : *list->asArray()) {
                if (const std::string* text = entry.asText()) entries.insert(*text);
            }
            headless_->contacts()->blackList()->setBlacklistedStrings(std::move(entries));
        }));
}

void AppDelegate::logRoot(const std::string& what) {
    // Once the flow manager has put the root in the window.
    std::weak_ptr<bool> alive = alive_;
    // Queued on the main queue because makeNormalRoot calls this before it returns the root, when
    // the window cannot show it yet.
    parts_.app.runtime.mainQueue.async([this, alive, what] {
        // The token is tested before app_, since app_ is itself a member of the delegate and must
        // not be read once that has gone.
        auto window = alive.expired() || !app_ ? nullptr : app_->mainWindow();
        if (!window) return;
        say("the window shows " + what + ":");
        // The dump is one text with line breaks; it is split so that each line becomes its own log
        // entry, indented under the heading.
        std::istringstream tree(ui::Driver(parts_.application, {}).dump(*window));
        for (std::string line; std::getline(tree, line);) say("  " + line);
    });
}

}  // namespace qv
