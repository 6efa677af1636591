/*
 * Builds the settings tab's root screen and a table of makers for the screens behind it, giving
 * them the callbacks through which they reach the session, history, purchases and sound. A maker
 * runs when its screen is wanted, so the links and the screen are made fresh at that moment.
 * Callbacks to session objects hold weak pointers and lock them at each call, falling back to a
 * neutral answer or doing nothing when the object is gone. Others hold this, or addresses and
 * references of objects reached through parts_, so those must outlive the screens that use them.
 * Link lists go to the link audit before the links are moved into the screen.
 */
#include "apps/quenvora/SettingsCoordinator.h"

#include <algorithm>
#include <iterator>
#include <set>
#include <tuple>

#include "account/screens/CloseAccountViewController.h"
#include "apps/quenvora/AppSounds.h"
#include "apps/quenvora/StoreCoordinator.h"
#include "contacts/ContactModel.h"
#include "contacts/NMContact.h"
#include "contacts/screens/SelectContactsViewController.h"
#include "foundation/CUtilPhoneNumberFormatter.h"
#include "foundation/views/ProgressHUD.h"
#include "history/XmppCallLogBlock.h"
#include "history/screens/AudioPlaybackViewController.h"
#include "media/audio/SoundPlayer.h"
#include "media/audio/SoundRecorder.h"
#include "messaging/model/Message.h"
#include "platform/ui/Storyboard.h"
#include "purchases/PurchaseHelper.h"
#include "purchases/screens/SettingsCreditsViewController.h"
#include "purchases/screens/SettingsVormelianPlusViewController.h"
#include "session/AppWorld.h"
#include "session/CommKitMultiplexor.h"
#include "session/XmppVCardInfo.h"
#include "settings/Blacklist.h"
#include "settings/screens/AudioRecorderViewController.h"
#include "settings/screens/SettingsAboutViewController.h"
#include "settings/screens/SettingsBlacklistViewController.h"
#include "settings/screens/SettingsCallForwardingViewController.h"
#include "settings/screens/SettingsForwardToNumberViewController.h"
#include "settings/screens/SettingsForwardToViewController.h"
#include "settings/screens/SettingsHistoryViewController.h"
#include "settings/screens/SettingsPasscodeViewController.h"
#include "settings/screens/SettingsSoundNotifViewController.h"
#include "settings/screens/SettingsTextingViewController.h"
#include "settings/screens/SettingsVoicemailViewController.h"
#include "settings/screens/SettingsViewController.h"
#include "shell/FlowManager.h"
#include "shell/LocalNotificationManager.h"
#include "shell/VCPresentationManager.h"

namespace qv {

namespace {

namespace ui = platform::ui;

// The forwarding request through the hub's handler; without a session it answers with no result.
std::function<void(const CallForwardingWrapper&, XmppBlockCallForwardingHandler::Completion)> forwardingRequest(
    std::weak_ptr<ChatUniverse> hub) {
    // The world and its handler are looked up at each request, not when the link is made, so a
    // screen kept open works with whatever session the hub has by then. If the hub, the world or
    // the handler is missing, done runs before this call returns, so callers must be ready for an
    // immediate answer.
    return [hub = std::move(hub)](const CallForwardingWrapper& wrapper, XmppBlockCallForwardingHandler::Completion done) {
        auto universe = hub.lock();
        auto world = universe ? universe->world() : nullptr;
        if (!world || !world->callForwardingHandler()) return done(std::nullopt);
        world->callForwardingHandler()->setCallForwarding(wrapper, std::move(done));
    };
}

// What the call-forwarding screen and the forward-to-a-number screen both take: the profile and
// whether its paid plan is active, the forwarding request, the root view's overlay, the paid-plan
// screen and a number's display form.
template <typename Links>
void fillForwardingLinks(Links& links, const std::weak_ptr<ChatUniverse>& hub, const ServerSettings& settings,
                         std::function<void()> showPlanScreen, std::weak_ptr<VCPresentationManager> presentation) {
    // Reads the profile anew at each call, so the screen sees the account's current one. The
    // result is null when the hub or the account is missing, and it is const because the screens
    // may read it but not change it.
    links.profile = [hub]() -> std::shared_ptr<const XmppVCardInfo> {
        auto universe = hub.lock();
        return universe && universe->account() ? universe->account()->vCardInfo() : nullptr;
    };
    // The settings are captured by address because this lambda outlives the function's reference
    // parameter; the settings object itself must therefore outlive the links. Without a profile
    // the answer is false, so a signed-out user counts as having no active plan.
    links.isPlanActive = [hub, settings = &settings] {
        auto universe = hub.lock();
        auto vcard = universe && universe->account() ? universe->account()->vCardInfo() : nullptr;
        return vcard && vcard->isVormelianPlusActive(*settings);
    };
    // From here on the links are the same for both screens. The template needs nothing more than
    // members with these names, so renaming one in either Links type stops the build here instead
    // of leaving the link unset.
    links.setCallForwarding = forwardingRequest(hub);
    // Showing and hiding both address the root view's overlay. The two have to stay a pair: an
    // overlay put on the root view must also be taken off it.
    links.showHUD = [] { ProgressHUD::shared().showForRootView(); };
    links.hideHUD = [] { ProgressHUD::shared().hideForRootView(); };
    links.changeDetailToVormelianPlus = std::move(showPlanScreen);
    links.formatNumber = [](const std::string& number) { return CUtilPhoneNumberFormatter::sharedFormatter().formatNumber(number, false); };
    links.presentation = std::move(presentation);
}

}  // namespace

// The store coordinator is built from the member parts_, because the parameter has already been
// moved from. Members are initialised in the order of their declaration, so parts_ has to be
// declared before store_ in the class.
SettingsCoordinator::SettingsCoordinator(SettingsParts parts) : parts_(std::move(parts)), store_(std::make_unique<StoreCoordinator>(parts_)) {}

// Defined here because deleting through the unique_ptr needs the full StoreCoordinator type, which
// this source file includes.
SettingsCoordinator::~SettingsCoordinator() = default;

// Assembles the links of the root settings screen and makes it. Some values, such as the group
// identifiers, are read while the tab is being made; the callbacks ask their sources when the
// screen calls them, so they follow later changes of session, purchases or login.
std::shared_ptr<ui::ViewController> SettingsCoordinator::makeSettingsTab() {
    std::weak_ptr<ChatUniverse> hub = parts_.app.hub();
    auto profile = parts_.profile;
    SettingsViewController::Links links;
    // The screen gets a pointer into parts_, not a bundle of its own, so this coordinator must
    // stay alive while the screen still uses it.
    links.bundle = &parts_.mainTabs;
    auto logged = parts_.isLogged;
    links.isLogged = logged;
    links.observeLogged = parts_.observeLogged;
    // A notification manager that is gone counts as alerts being off: lock gives null and the
    // expression becomes false.
    links.pushAlertUIEnabled = [notifications = std::weak_ptr<LocalNotificationManager>(parts_.notifications)] {
        auto manager = notifications.lock();
        return manager && manager->isPushAlertUIEnabled();
    };
    links.hidePushAlert = [state = &parts_.app.state()] { state->setIsPushAlertHidden(true); };
    // The purchase callbacks below share this weak pointer, so an open settings tab does not keep
    // the purchase helper alive. Each locks it for the length of its own call.
    std::weak_ptr<PurchaseHelper> purchases = parts_.purchases;
    links.requestCredits = [purchases] {
        if (auto helper = purchases.lock()) helper->requestCredits();
    };
    links.loadPriceList = [purchases](std::function<void()> done) {
        auto helper = purchases.lock();
        if (!helper) return;
        // No single group is named, hence the nullopt. What the request brings back is dropped and
        // done is just a signal that it has ended; the screen then asks for items through
        // itemsInGroup, which answers at once.
        helper->itemsInGroupWithCompletion(std::nullopt, [done](std::vector<IAPItem>, std::optional<std::string>, std::optional<std::string>) { done(); });
    };
    links.itemsInGroup = [purchases](const std::string& group) {
        auto helper = purchases.lock();
        return helper ? helper->itemsInGroup(group) : std::vector<IAPItem>{};
    };
    links.isGroupPurchasable = [purchases](const std::string& group) {
        auto helper = purchases.lock();
        return helper && helper->isGroupPurchasable(group);
    };
    links.checkForPurchaseItems = [purchases](const std::vector<std::string>& identifiers, std::function<void(bool)> done) {
        auto helper = purchases.lock();
        // Without a helper the answer is false and comes before this call returns, so a screen
        // waiting for the check is not left hanging.
        if (!helper) return done(false);
        helper->checkForPurchaseItems(identifiers, std::move(done));
    };
    const auto& settings = parts_.app.serverSettings();
    // These identifiers are read while the tab is being made, not on demand. They are what the
    // screen can pass back to itemsInGroup and isGroupPurchasable, so both sides have to use the
    // same strings.
    links.plusGroupID = settings.vormelianPlusGroupID();
    links.noAdsGroupID = settings.noAdsGroupID();
    links.unlimitedCallsGroupID = settings.unlimitedCallsGroupID();
    links.profile = profile;
    links.myPhoneNumber = parts_.myPhoneNumber;
    links.initialsPicture = parts_.initialsPicture;
    // The init capture binds a reference to the analytics object itself, not to parts_, so that
    // object has to outlive the screen. Events from the settings tab are logged by name with an
    // empty set of parameters.
    links.trackEvent = [&analytics = parts_.appParts.analytics](const std::string& event) { analytics.logEvent(event, {}); };
    links.presentation = parts_.presentation;
    std::weak_ptr<FlowManager> flow = parts_.flow;
    links.openSettingsPage = [flow] {
        if (auto manager = flow.lock()) manager->openSettingsPage();
    };
    // The view that comes with the rectangle is not passed on. The flow manager gets the share
    // type, the rectangle and the origin, with null in the place between them.
    links.inviteFriends = [flow](int shareType, ui::View&, ui::Rect rect, const std::string& origin) {
        if (auto manager = flow.lock()) manager->showInviteFriendsDialogFor(shareType, rect, nullptr, origin);
    };
    // Once logged in, behind the overlay for at most 10 s; else the connecting or no-connection
    // alert tells the user and nothing is restored.
    links.whenLogged = [flow](std::function<void()> work) {
        if (auto manager = flow.lock()) manager->showHUDTillLoggedAndExecWithCompletion(std::move(work));
    };
    links.restartConnection = [hub] {
        auto universe = hub.lock();
        // Both checks are needed: the hub may be gone, or may be there without a multiplexor. In
        // either case the request to restart is dropped without an answer.
        if (universe && universe->multiplexor()) universe->multiplexor()->restart();
    };
    links.showDetail = parts_.showDetail;
    // The caller may hand over any screen together with a balance. The cast gives null for one
    // that is not a credits screen, and that screen is left as it is.
    links.handBalance = [](ui::ViewController& screen, const CreditsBalance& balance) {
        if (auto* credits = dynamic_cast<SettingsCreditsViewController*>(&screen)) credits->setCreditsBalance(balance);
    };
    links.setEmptyDetail = parts_.setEmptyDetail;
    links.showAdConfigurator = parts_.showAdConfigurator;
    // The check has to come before the links are moved into the screen, since a moved-from
    // std::function is left in an unspecified state. The list is written by hand, so a link added
    // to the screen is covered once it is added here too.
    parts_.linkAudit.check("SettingsViewController", {QV_LINK(links, isLogged), QV_LINK(links, observeLogged), QV_LINK(links, pushAlertUIEnabled), QV_LINK(links, hidePushAlert), QV_LINK(links, requestCredits), QV_LINK(links, loadPriceList), QV_LINK(links, itemsInGroup), QV_LINK(links, isGroupPurchasable), QV_LINK(links, checkForPurchaseItems), QV_LINK(links, profile), QV_LINK(links, myPhoneNumber), QV_LINK(links, initialsPicture), QV_LINK(links, trackEvent), QV_LINK(links, openSettingsPage), QV_LINK(links, inviteFriends), QV_LINK(links, whenLogged), QV_LINK(links, restartConnection), QV_LINK(links, showDetail), QV_LINK(links, setEmptyDetail), QV_LINK(links, handBalance)});
    // The ad partner test screen is a sandbox install's only.
    return std::make_shared<SettingsViewController>(parts_.appParts.runtime, std::move(links));
}

// Fills the table from storyboard identifier to maker; no screen is built here. Makers that
// capture this or the runtime by reference rely on both staying alive, so the returned table must
// not be used after this coordinator is gone.
SettingsScreenMakers SettingsCoordinator::screens() {
    auto& runtime = parts_.appParts.runtime;
    std::weak_ptr<ChatUniverse> hub = parts_.app.hub();
    SettingsScreenMakers screens;
    screens[SettingsHistoryViewController::kStoryboardIdentifier] = [this, &runtime, hub] {
        SettingsHistoryViewController::Links links;
        links.presentation = parts_.presentation;
        links.deleteStoredCalls = [history = std::weak_ptr<HistoryEventHelper>(parts_.app.history())] {
            auto helper = history.lock();
            if (!helper) return;
            // The stored calls go group by group, following the keys the helper lists, so an empty
            // history means no deletion at all. This covers what is on the device; the logs
            // reached through the session have their own link below.
            for (const auto& key : helper->groupKeys()) helper->deleteEvents(key, nullptr);
        };
        links.deleteAllCallLogs = [hub] {
            auto universe = hub.lock();
            auto world = universe ? universe->world() : nullptr;
            // Deleting the logs is asked of an XmppCallLogBlock, a more specific type than the
            // world hands out. A handler of another type casts to null and is treated like a
            // missing session: nothing is sent.
            if (auto handler = world ? std::dynamic_pointer_cast<XmppCallLogBlock>(world->callLogHandler()) : nullptr) {
                handler->deleteAllCallLogs();
            }
        };
        // This works on the app's own message store and needs no session, unlike deleteAllMessages
        // below, which goes through the world's messaging handler and does nothing while there is
        // no world.
        links.deleteStoredMessages = [this] { Message::deleteAll(parts_.app.messaging()); };
        links.deleteAllMessages = [hub] {
            auto universe = hub.lock();
            auto world = universe ? universe->world() : nullptr;
            if (world && world->messagingHandler()) world->messagingHandler()->deleteAllMessages();
        };
        parts_.linkAudit.check("SettingsHistoryViewController", {QV_LINK(links, deleteStoredCalls),
                                                           QV_LINK(links, deleteAllCallLogs),
                                                           QV_LINK(links, deleteStoredMessages),
                                                           QV_LINK(links, deleteAllMessages)});
        return std::make_shared<SettingsHistoryViewController>(runtime, std::move(links));
    };
    // The flow pointer is already weak, so this maker needs neither this nor a strong hold on the
    // flow manager. The links are given by position: the knowledge base first, the support form
    // second. Both take no arguments, so swapping them would still compile and open the wrong
    // page.
    screens[SettingsHelpViewController::kStoryboardIdentifier] = [flow = parts_.flow] {
        // The knowledge base and the support form (with the device, the profile and the
        // permissions as they are now) in the in-app browser.
        return std::make_shared<SettingsHelpViewController>(SettingsHelpViewController::Links{
            [flow] {
                if (auto manager = flow.lock()) manager->showKnowledgeBase();
            },
            [flow] {
                if (auto manager = flow.lock()) manager->showSupportFormInBrowserWithError(std::nullopt, std::nullopt, std::nullopt, nullptr);
            }});
    };
    screens[SettingsAboutViewController::kStoryboardIdentifier] = [this, &runtime, hub] {
        SettingsAboutViewController::Links links;
        // No store receipt here: the install counts as a store install.
        links.header.currentProxy = [hub] {
            auto universe = hub.lock();
            // With no hub or no multiplexor the proxy is an empty string, so the header has a
            // string to work with even before a connection exists.
            return universe && universe->multiplexor() ? universe->multiplexor()->currentProxy() : std::string();
        };
        links.header.serverProxyString = [state = &parts_.app.state()] { return state->serverProxyString(); };
        links.header.copyrights = [settings = &parts_.app.serverSettings()]() -> std::optional<std::string> {
            if (settings->copyrights().empty()) return std::nullopt;
            return settings->copyrights();
        };
        // The observer comes back as an opaque shared pointer, so the screen can hold it without
        // knowing its type. The handler gets no value: it is told that the string changed, and the
        // new one is read through header.serverProxyString.
        links.observeServerProxyString = [state = &parts_.app.state()](std::function<void()> handler) -> std::shared_ptr<void> {
            return state->addPropertyObserver("serverProxyString", false, [handler = std::move(handler)](const auto&) { handler(); });
        };
        links.isPrivacyEnabled = parts_.isPrivacyEnabled;
        links.showPrivacyOptionsForm = parts_.showPrivacyOptionsForm;
        std::weak_ptr<FlowManager> flow = parts_.flow;
        links.openReviewPage = [flow] {
            if (auto manager = flow.lock()) manager->openVormelianReviewAppStorePage();
        };
        links.showAboutItemWithName = [flow](const std::string& title) {
            if (auto manager = flow.lock()) manager->showAboutItemWithName(title);
        };
        links.showFacebook = [flow] {
            if (auto manager = flow.lock()) manager->showFacebook();
        };
        links.showTwitter = [flow] {
            if (auto manager = flow.lock()) manager->showTwitter();
        };
        links.showInstagram = [flow] {
            if (auto manager = flow.lock()) manager->showInstagram();
        };
        parts_.linkAudit.check("SettingsAboutViewController", {QV_LINK(links, header.currentProxy), QV_LINK(links, header.serverProxyString), QV_LINK(links, header.copyrights), QV_LINK(links, observeServerProxyString), QV_LINK(links, isPrivacyEnabled), QV_LINK(links, showPrivacyOptionsForm), QV_LINK(links, openReviewPage), QV_LINK(links, showAboutItemWithName), QV_LINK(links, showFacebook), QV_LINK(links, showTwitter), QV_LINK(links, showInstagram)});
        // The connection's proxy is read when the screen shows: the multiplexor tells no change of it.
        return std::make_shared<SettingsAboutViewController>(runtime, std::move(links));
    };
    // The block list; its add button blocks every number of the contacts picked from the address book.
    screens[SettingsBlacklistViewController::kStoryboardIdentifier] = [this, &runtime, hub] {
        SettingsBlacklistViewController::Links links;
        links.blacklist = parts_.blockList();
        // Turns a stored block-list string into what a row needs. The endpoint is null without a
        // hub, and the contact name is filled in just when the endpoint has a contact, so a number
        // outside the address book keeps the default name.
        links.entryFor = [hub](const std::string& entry) {
            SettingsBlacklistViewController::Entry result;
            auto universe = hub.lock();
            result.endpoint = universe ? universe->findOrCreateEndpointForString(entry) : nullptr;
            if (result.endpoint && result.endpoint->contact()) result.contactName = result.endpoint->contactDisplayName();
            return result;
        };
        links.contactsReady = [contacts = std::weak_ptr<ContactsHelper>(parts_.app.contacts())] {
            auto helper = contacts.lock();
            return helper && helper->isReady();
        };
        links.showContactsAlert = [presentation = std::weak_ptr<VCPresentationManager>(parts_.presentation)] {
            if (auto queue = presentation.lock()) queue->showContactsNotReadyAlert();
        };
        // The contact model is locked when the picker is opened, so the model of that moment is
        // used. The presentation manager is handed on as a weak pointer, which leaves it to the
        // picker when to lock it.
        links.selectUnblockedContacts = [presentation = std::weak_ptr<VCPresentationManager>(parts_.presentation),
                                         model = std::weak_ptr<ContactModel>(parts_.app.contactModel())](std::function<void(Blacklist::Endpoints)> done) {
            SelectContactsViewController::selectUnblockedContactsWithCompletion(
                presentation, model.lock(), [done = std::move(done)](std::set<std::shared_ptr<NMContact>> chosen) {
                    Blacklist::Endpoints endpoints;
                    // Flattens the chosen contacts into one list: two contacts with 2 and 3
                    // endpoints give 5 entries. The set orders contacts by pointer, so the order
                    // carries no meaning, and an endpoint held by two chosen contacts is listed
                    // twice. An empty choice gives an empty list, and done still runs.
                    for (const auto& contact : chosen) std::ranges::copy(contact->endpoints(), std::back_inserter(endpoints));
                    done(std::move(endpoints));
                });
        };
        // This screen uses the overlay's default-timeout form and the plain hide, not the
        // root-view pair the forwarding screens use. Showing and hiding have to be changed
        // together.
        links.showHUD = [] { ProgressHUD::shared().showWithDefaultTimeout(); };
        links.hideHUD = [] { ProgressHUD::shared().hide(); };
        links.isHUDShown = [] { return ProgressHUD::shared().shouldHide(); };
        links.presentation = parts_.presentation;
        parts_.linkAudit.check("SettingsBlacklistViewController", {QV_LINK(links, entryFor), QV_LINK(links, contactsReady),
                                                             QV_LINK(links, showContactsAlert),
                                                             QV_LINK(links, selectUnblockedContacts),
                                                             QV_LINK(links, showHUD), QV_LINK(links, hideHUD),
                                                             QV_LINK(links, isHUDShown)});
        return std::make_shared<SettingsBlacklistViewController>(runtime, std::move(links));
    };
    // Call forwarding, and forwarding to a number alone (its entry is the number entry above): both
    // open the paid-plan screen in the detail column.
    auto showPlanScreen = [this] {
        auto description = parts_.mainTabs.storyboardNamed("Settings");
        // Either lookup can come back empty: no storyboard description, or no screen under the
        // identifier. Both end as a null screen, and the detail column then keeps what it shows.
        auto screen = description ? ui::Storyboard(description).instantiateViewController(SettingsVormelianPlusViewController::kStoryboardIdentifier)
                                  : nullptr;
        if (screen) parts_.showDetail(screen);
    };
    screens[SettingsCallForwardingViewController::kStoryboardIdentifier] = [this, &runtime, hub, showPlanScreen] {
        SettingsCallForwardingViewController::Links links;
        // Sets the links this screen shares with the forward-to-a-number screen. What is added
        // afterwards is for this screen alone, so a link both need belongs in fillForwardingLinks.
        fillForwardingLinks(links, hub, parts_.app.serverSettings(), showPlanScreen, parts_.presentation);
        // The screen chooses the timeout and is told the outcome through done. It ends the same
        // root-view overlay that showHUD from the shared links puts up.
        links.hideHUDAfterVCardUpdated = [](double timeout, std::function<void(bool)> done) {
            ProgressHUD::shared().hideForRootViewAfterVCardUpdatedWithTimeout(timeout, std::move(done));
        };
        parts_.linkAudit.check("SettingsCallForwardingViewController", {QV_LINK(links, profile), QV_LINK(links, isPlanActive),
                                                                  QV_LINK(links, setCallForwarding),
                                                                  QV_LINK(links, showHUD), QV_LINK(links, hideHUD),
                                                                  QV_LINK(links, hideHUDAfterVCardUpdated),
                                                                  QV_LINK(links, changeDetailToVormelianPlus),
                                                                  QV_LINK(links, formatNumber)});
        return std::make_shared<SettingsCallForwardingViewController>(runtime, std::move(links));
    };
    screens[SettingsForwardToNumberViewController::kStoryboardIdentifier] = [this, &runtime, hub, showPlanScreen] {
        SettingsForwardToNumberViewController::Links links;
        fillForwardingLinks(links, hub, parts_.app.serverSettings(), showPlanScreen, parts_.presentation);
        parts_.linkAudit.check("SettingsForwardToNumberViewController", {QV_LINK(links, profile),
                                                                   QV_LINK(links, isPlanActive),
                                                                   QV_LINK(links, setCallForwarding),
                                                                   QV_LINK(links, showHUD), QV_LINK(links, hideHUD),
                                                                   QV_LINK(links, changeDetailToVormelianPlus),
                                                                   QV_LINK(links, formatNumber)});
        return std::make_shared<SettingsForwardToNumberViewController>(runtime, std::move(links));
    };
    // The forwarding number's entry; the address book's picker is not in the app yet.
    screens["SettingsForwardToViewController"] = [this, &runtime, hub] {
        SettingsForwardToViewController::Links links;
        links.cachedCallForwardingNumber = [state = &parts_.app.state()]() -> std::optional<std::string> {
            // The app state keeps an empty string when no number is cached; the screen gets no
            // value instead, so it cannot mistake that for a number to show.
            if (state->cachedCallForwardingNumber().empty()) return std::nullopt;
            return state->cachedCallForwardingNumber();
        };
        // The same request as on the other forwarding screens, so here too the completion may run
        // at once with no result when there is no session.
        links.setCallForwarding = forwardingRequest(hub);
        links.showHUD = [] { ProgressHUD::shared().showForRootView(); };
        links.hideHUD = [] { ProgressHUD::shared().hideForRootView(); };
        links.hideHUDAfterVCardUpdated = [](double timeout, std::function<void(bool)> done) {
            ProgressHUD::shared().hideForRootViewAfterVCardUpdatedWithTimeout(timeout, std::move(done));
        };
        links.contactsReady = [] { return false; };
        links.showContactsAlert = [presentation = std::weak_ptr<VCPresentationManager>(parts_.presentation)] {
            if (auto queue = presentation.lock()) queue->showContactsNotReadyAlert();
        };
        links.presentation = parts_.presentation;
        parts_.linkAudit.check("SettingsForwardToViewController", {QV_LINK(links, cachedCallForwardingNumber),
                                                             QV_LINK(links, setCallForwarding), QV_LINK(links, showHUD),
                                                             QV_LINK(links, hideHUD),
                                                             QV_LINK(links, hideHUDAfterVCardUpdated),
                                                             QV_LINK(links, contactsReady),
                                                             QV_LINK(links, showContactsAlert),
                                                             QV_LINK(links, selectContactEndpoint)});
        return std::make_shared<SettingsForwardToViewController>(runtime, CUtilPhoneNumberFormatter::sharedFormatter(), std::move(links));
    };
    screens[SettingsPasscodeViewController::kStoryboardIdentifier] = [this, &runtime] {
        SettingsPasscodeViewController::Links links;
        links.presentation = parts_.presentation;
        // One call gives both values, so whether biometrics can be used and the name shown for
        // them come from the same answer. It is made when the screen is built, not each time the
        // screen reads the links.
        std::tie(links.canUseBiometrics, links.biometryName) = parts_.passcodeBiometry();
        links.isSheetPresentationAvailable = [] { return VCPresentationManager::isSheetPresentationAvailable(); };
        links.changeDetailToSoundAndNotifications = [flow = parts_.flow] {
            if (auto manager = flow.lock()) manager->changeDetailToSoundAndNotifications();
        };
        parts_.linkAudit.check("SettingsPasscodeViewController", {QV_LINK(links, isSheetPresentationAvailable),
                                                            QV_LINK(links, changeDetailToSoundAndNotifications)});
        return std::make_shared<SettingsPasscodeViewController>(runtime, parts_.app.state(), std::move(links));
    };
    screens[SettingsTextingViewController::kStoryboardIdentifier] = [this] {
        using Access = SettingsTextingViewController::PhotoAccess;
        SettingsTextingViewController::Links links;
        // The status is converted by its numeric value, so both enumerations have to give the same
        // number to the same state. Adding or reordering a value in one without the other would
        // show the wrong permission without any build error.
        links.photoLibraryStatus = [this] { return static_cast<Access>(parts_.app.photoLibrary().authorizationStatus()); };
        links.askForPhotoLibrary = [this](std::function<void(bool, bool)> reply) {
            auto& library = parts_.app.photoLibrary();
            // The status has to be read before the request, since the request may change it. The
            // second argument of the reply then tells whether the question was still open: a first
            // request that is granted replies (true, true), while access refused earlier and still
            // refused replies (false, false).
            const bool undetermined = library.authorizationStatus() == platform::PhotoLibrary::Authorization::notDetermined;
            const auto status = library.requestAuthorization();
            // Limited access counts as access, since the user did allow some photos. The reply
            // runs before this call returns, because requestAuthorization hands back the status
            // directly.
            reply(status == platform::PhotoLibrary::Authorization::authorized || status == platform::PhotoLibrary::Authorization::limited,
                  undetermined);
        };
        links.showPhotosPermissionAlert = [presentation = std::weak_ptr<VCPresentationManager>(parts_.presentation)] {
            if (auto queue = presentation.lock()) queue->showPhotosPermissionAlert();
        };
        parts_.linkAudit.check("SettingsTextingViewController", {QV_LINK(links, photoLibraryStatus),
                                                           QV_LINK(links, askForPhotoLibrary),
                                                           QV_LINK(links, showPhotosPermissionAlert)});
        return std::make_shared<SettingsTextingViewController>(parts_.app.state(), parts_.app.container().standardUserDefaults(), std::move(links));
    };
    // Voicemail options over the world's voicemail-settings handler; the greeting is recorded into
    // the caches folder and played through the voice path.
    screens[SettingsVoicemailViewController::kStoryboardIdentifier] = [this, &runtime, hub] {
        // Finds the voicemail-settings handler at each use, and the links below each keep a copy
        // of this lookup, not of the handler. A screen left open across a change of session
        // therefore talks to the current world, or learns that there is none.
        auto handler = [hub]() -> std::shared_ptr<VoicemailSettingsStanzaHandler> {
            auto universe = hub.lock();
            auto world = universe ? universe->world() : nullptr;
            return world ? world->voicemailSettingsHandler() : nullptr;
        };
        SettingsVoicemailViewController::Links links;
        links.getVoicemailNotification = [handler](std::function<void(std::optional<std::string>)> done) {
            auto h = handler();
            if (!h) return done(std::nullopt);
            // Three outcomes are kept apart. A reply with text gives that text, a successful reply
            // without a body or text gives an empty string, and a failure or a missing handler
            // gives no value.
            h->getVoicemailNotification([done](const std::shared_ptr<ZRStanza>& body) { done(body && body->text() ? *body->text() : ""); },
                                        [done](const std::shared_ptr<ZRStanza>&) { done(std::nullopt); });
        };
        links.setVoicemailNotification = [handler](bool on, std::function<void(bool)> done) {
            auto h = handler();
            if (!h) return done(false);
            // The outcome lies in which of the two callbacks runs; the stanza's content is not
            // looked at. A missing handler is answered with false above, so the screen sees it as
            // a failed change.
            h->setVoicemailNotification(on, [done](const std::shared_ptr<ZRStanza>&) { done(true); },
                                        [done](const std::shared_ptr<ZRStanza>&) { done(false); });
        };
        links.setCustomGreeting = [handler, &center = runtime.notificationCenter](const std::optional<Bytes>& audio) {
            auto h = handler();
            // This link has no completion, so a missing handler is reported through the handler's
            // own failure notification. It is posted before the call returns, so the screen has to
            // be observing before it sets a greeting.
            if (!h) return center.post(VoicemailSettingsStanzaHandler::kSetFailureNotification);
            h->setCustomGreeting(audio);
        };
        links.requestCustomGreeting = [handler] {
            if (auto h = handler()) h->getCustomGreeting();
        };
        links.isPlanActive = [hub, settings = &parts_.app.serverSettings()] {
            auto universe = hub.lock();
            auto vcard = universe && universe->account() ? universe->account()->vCardInfo() : nullptr;
            return vcard && vcard->isVormelianPlusActive(*settings);
        };
        // Takes the same steps as showPlanScreen above, with the same storyboard and identifier,
        // so a change to how the paid-plan screen opens has to be made in both places.
        links.changeDetailToVormelianPlus = [this] {
            auto description = parts_.mainTabs.storyboardNamed("Settings");
            auto screen = description ? ui::Storyboard(description).instantiateViewController(SettingsVormelianPlusViewController::kStoryboardIdentifier)
                                      : nullptr;
            if (screen) parts_.showDetail(screen);
        };
        links.showErrorDialog = [presentation = std::weak_ptr<VCPresentationManager>(parts_.presentation)](const std::string& title,
                                                                                                      const std::string& message) {
            if (auto queue = presentation.lock()) queue->showAlertWithTitle(title, message, nullptr);
        };
        // The greeting's player and recorder share the app's audio session with calls and the
        // voicemail list; the recorder hears the microphone the calls hear.
        auto& calls = parts_.app.calls();
        // calls is a local reference, but capturing it by reference binds to the object it names,
        // not to this scope. The lambda stays valid after the maker returns, for as long as the
        // app's calls object lives. A new player is made at each request.
        links.makePlayer = [&runtime, &calls] {
            return std::make_shared<AudioPlaybackViewController>(runtime, AudioPlaybackSession::forAudioManager(calls.audioManager()));
        };
        links.makeRecorder = [this, &runtime, &calls] {
            AudioRecorderViewController::Links recorder;
            // The configured caches folder wins; otherwise it is "Caches" inside the app group
            // folder. Closing the account lists its folder by the same rule, so both have to
            // change together or greeting recordings would lie outside the folders listed there.
            recorder.cachesFolder = parts_.appOptions.cachesFolder.value_or(parts_.appOptions.appGroupFolder / "Caches");
            std::error_code ignored;
            // The overload with an error code keeps a failing file system from throwing into the
            // screen. A folder that already exists is no error, so this can run each time a
            // recorder is made.
            std::filesystem::create_directories(*recorder.cachesFolder, ignored);
            recorder.requestRecordPermission = [&calls](std::function<void(bool)> answer) { calls.audioSession().requestRecordPermission(answer); };
            recorder.makeRecorder = [&runtime, &calls](const std::string& path, std::function<void()> completion) {
                std::string error;
                // The microphone clip is asked for at the rate the recorder itself records with,
                // so the samples it is fed match its own settings. The cast is to the whole-number
                // type used here for the rate.
                const auto rate = static_cast<uint32_t>(SoundRecorder::recordingSettings().sampleRate);
                return SoundRecorder::create(runtime, calls.audioManager(), path, std::move(completion), &error, calls.microphoneClipAt(rate));
            };
            // The sound environment is made once per recorder screen and shared by its playbacks,
            // while each playback gets its own player. The two flags are bits joined into one
            // value, so another option can be added the same way.
            recorder.makePlayer = [env = soundEnvironment(parts_.appParts, calls)](const std::string& path, std::function<void()> completion) {
                return std::make_shared<SoundPlayer>(env, path, SoundPlayer::kNoMix | SoundPlayer::kSpeaker, std::nullopt, std::move(completion));
            };
            recorder.openSettingsPage = [flow = parts_.flow] {
                if (auto manager = flow.lock()) manager->openSettingsPage();
            };
            recorder.presentation = parts_.presentation;
            return std::make_shared<AudioRecorderViewController>(runtime, std::move(recorder));
        };
        links.presentation = parts_.presentation;
        parts_.linkAudit.check("SettingsVoicemailViewController", {QV_LINK(links, getVoicemailNotification),
                                                             QV_LINK(links, setVoicemailNotification),
                                                             QV_LINK(links, setCustomGreeting),
                                                             QV_LINK(links, requestCustomGreeting),
                                                             QV_LINK(links, isPlanActive),
                                                             QV_LINK(links, changeDetailToVormelianPlus),
                                                             QV_LINK(links, showErrorDialog),
                                                             QV_LINK(links, makeRecorder), QV_LINK(links, makePlayer)});
        return std::make_shared<SettingsVoicemailViewController>(runtime, parts_.app.state(), std::move(links));
    };
    screens[SettingsSoundNotifViewController::kStoryboardIdentifier] = [this] {
        // A preview plays once, without mixing or vibration, only while the app is active, through
        // the calls' audio manager: one owner of the app's audio session.
        TonePreview preview = [env = soundEnvironment(parts_.appParts, parts_.app.calls())](const std::string& file) -> std::function<void()> {
            // The caller gets back a function that stops the sound. It holds the player, which
            // keeps it alive as long as that function is kept, and when no player was made calling
            // it does nothing.
            auto player = SoundPlayer::play(env, file, true, false, false, true);
            return [player] {
                if (player) player->stop();
            };
        };
        return std::make_shared<SettingsSoundNotifViewController>(parts_.app.state(), std::move(preview));
    };
    // The links for closing an account are long enough to have a method of their own. It is called
    // when the screen is opened, so the account, presenter and folders are those of that moment.
    screens["SettingsCloseAccountViewController"] = [this] { return makeCloseAccountScreen(); };
    // The store's screens go into the same table, so whoever opens a settings screen has one place
    // to look. The identifiers must therefore be distinct across both coordinators.
    store_->addScreens(screens);
    return screens;
}

// Works in two stages. The links for the confirmation are set now; the parts that do the closing
// are made by confirmation.closing when it is called. Those parts may be used long after this
// method returns, which is why they check alive before touching this.
std::shared_ptr<ui::ViewController> SettingsCoordinator::makeCloseAccountScreen() {
    std::weak_ptr<ChatUniverse> hub = parts_.app.hub();
    // Just whether this pointer has expired matters; the bool it points to is not read. It stands
    // guard for the raw this captured below, which cannot tell by itself that the coordinator is
    // gone.
    std::weak_ptr<bool> alive = parts_.alive;
    CloseAccountViewController::Links links;
    links.manageSubscriptions = [flow = parts_.flow] {
        if (auto manager = flow.lock()) manager->openManageSubscriptionsPage();
    };
    auto& confirmation = links.confirmation;
    confirmation.isLogged = parts_.isLogged;
    confirmation.showConnectingAlert = [presentation = std::weak_ptr<VCPresentationManager>(parts_.presentation)] {
        if (auto queue = presentation.lock()) queue->showConnectingAlertWithCompletion(nullptr);
    };
    // Called on the presentation manager directly, so one has to exist when this screen is made.
    // The callbacks around it lock a weak pointer instead, because they run later.
    confirmation.alerts = parts_.presentation->alertPresenter();
    confirmation.presentation = parts_.presentation;
    confirmation.showAlert = [presentation = std::weak_ptr<VCPresentationManager>(parts_.presentation)](
                                 const std::string& title, const std::string& message, std::function<void()> dismissed) {
        auto queue = presentation.lock();
        // With no manager there is no alert to dismiss, so dismissed runs at once and whatever
        // waits for it goes on. It is called without a test here, so callers have to pass a real
        // function.
        if (!queue) return dismissed();
        queue->showAlertWithTitle(title, message, std::move(dismissed));
    };
    confirmation.analyticsEvent = [&analytics = parts_.appParts.analytics](const std::string& event) { analytics.logEvent(event, {}); };
    confirmation.closing = [this, alive, hub]() -> std::shared_ptr<AccountClosing::Parts> {
        auto parts = std::make_shared<AccountClosing::Parts>();
        // This test has to stay ahead of the first use of parts_. When the coordinator is gone the
        // caller gets default parts, not a null pointer, so it can look into the result but finds
        // nothing set by this method.
        if (alive.expired()) return parts;
        parts->handler = [hub]() -> std::shared_ptr<CloseAccountStanzaHandler> {
            auto universe = hub.lock();
            return universe && universe->world() ? universe->world()->closeAccountHandler() : nullptr;
        };
        parts->namespaces = parts_.appOptions.hub.namespaces;
        parts->reauthorizationCode = AccountClosing::appleReauthorization(parts_.app.appleSignIn());
        // Stopping, clearing, resetting and starting are handed over as separate steps; nothing
        // here runs them or sets their order. Each one finds the hub again when it runs.
        parts->stopConnection = [hub] {
            if (auto universe = hub.lock(); universe && universe->multiplexor()) universe->multiplexor()->stop();
        };
        parts->clearStoredData = [this, alive] {
            // alive is tested a second time because this step runs later than the test above, and
            // the coordinator may have gone in between. If it has, the store is left untouched.
            if (!alive.expired()) parts_.app.store().clearAllEntities();
        };
        // The voicemail folder is added just when there is one, the caches folder in any case. Two
        // paths are therefore added with a voicemail folder and one without it.
        if (const auto& voicemails = parts_.app.voicemailFiles()->voicemailsFolderURL()) parts->accountFileFolders.push_back(*voicemails);
        parts->accountFileFolders.push_back(parts_.appOptions.cachesFolder.value_or(parts_.appOptions.appGroupFolder / "Caches"));
        parts->clearCallHistory = [history = std::weak_ptr<HistoryEventHelper>(parts_.app.history())] {
            if (auto helper = history.lock()) helper->clear();
        };
        parts->resetAccount = [hub] {
            if (auto universe = hub.lock()) universe->resetAccount();
        };
        parts->startConnection = [hub] {
            // The multiplexor is taken from the hub again and not remembered from stopConnection,
            // so if the hub has another one by then, that is the one started.
            if (auto universe = hub.lock(); universe && universe->multiplexor()) universe->multiplexor()->start();
        };
        // No profile any more: the flow manager puts the sign-up screens back.
        parts->postProfileUpdated = [&center = parts_.appParts.runtime.notificationCenter] { center.post(FlowManager::kVCardUpdatedNotification); };
        return parts;
    };
    parts_.linkAudit.check("CloseAccountViewController", {QV_LINK(links, manageSubscriptions)});
    return std::make_shared<CloseAccountViewController>(std::move(links));
}

}  // namespace qv
