/*
 * Registers the makers of the settings screens that sell things and wires each screen's links to
 * the rest of the app. A maker runs when its screen is wanted: it fills a fresh Links struct with
 * small closures, names them to the link audit and moves them into the new controller. The
 * purchase helper, flow manager, alert queue and hub are held weakly in those closures and locked
 * at each call, so a screen does not keep them alive. Analytics, state, server settings and the
 * HUD are held by plain pointer or reference and must outlive the screens.
 */
#include "apps/quenvora/StoreCoordinator.h"

#include "account/AccountHelper.h"
#include "foundation/views/ProgressHUD.h"
#include "platform/HttpSession.h"
#include "purchases/PurchaseHelper.h"
#include "purchases/screens/CallingRatesViewController.h"
#include "purchases/screens/SettingsCreditsViewController.h"
#include "purchases/screens/SettingsVormelianPlusLearnMoreViewController.h"
#include "purchases/screens/SettingsVormelianPlusViewController.h"
#include "session/CommKitMultiplexor.h"
#include "session/QBTracker.h"
#include "session/XmppVCardInfo.h"
#include "shell/FlowManager.h"
#include "shell/VCPresentationManager.h"

namespace qv {

namespace {

namespace ui = platform::ui;

// What every screen that sells takes from the store: a group's items, whether payments are
// possible, and the purchase of one item.
template <typename Links>
void fillStoreLinks(Links& links, const std::weak_ptr<PurchaseHelper>& purchases) {
    // Works for any Links type that has these three fields. With the helper gone, the call is
    // dropped and the completion is not run from here, so a caller should not rest its own cleanup
    // on it alone.
    links.itemsInGroup = [purchases](const std::string& group, PurchaseHelper::ItemsCompletion done) {
        if (auto helper = purchases.lock()) helper->itemsInGroupWithCompletion(group, std::move(done));
    };
    links.canMakePayments = [purchases] {
        auto helper = purchases.lock();
        // A helper that is gone reads as "cannot pay", so the answer is false rather than a
        // failure.
        return helper && helper->canMakePayments();
    };
    links.purchaseItem = [purchases](const IAPItem& item, PurchaseCompletion done) {
        if (auto helper = purchases.lock()) helper->purchaseItem(item, std::move(done));
    };
}

// What the credits screen and the number burn both take to buy: the store's links, the retry of
// a pending purchase, and the alerts that point to support after a failed one.
template <typename Links>
void fillPurchaseLinks(Links& links, const std::weak_ptr<PurchaseHelper>& purchases, std::weak_ptr<VCPresentationManager> presentation) {
    // The shared part comes first and sets three links; the four below are for screens that sell
    // consumables. The subscription screens call fillStoreLinks directly and so get no retry of a
    // pending purchase.
    fillStoreLinks(links, purchases);
    links.hasPendingConsumablePurchases = [purchases] {
        auto helper = purchases.lock();
        return helper && helper->hasPendingConsumablePurchases();
    };
    links.retryPurchaseForConsumable = [purchases](PurchaseCompletion done) {
        if (auto helper = purchases.lock()) helper->retryPurchaseForConsumableWithCompletionBlock(std::move(done));
    };
    links.showContactSupport = [presentation](const std::optional<std::string>& message) {
        auto queue = presentation.lock();
        if (!queue) return;
        queue->showAlertWithTitle(
            "", message.value_or("There was an issue making this purchase. Please try again later or contact Vormelian support."),
            {"Contact Support"}, std::string("OK"), 1, [](int64_t, bool) {});
    };
    links.showContactSupportWithRetry = [presentation](std::function<void(bool)> done) {
        auto queue = presentation.lock();
        // A missing alert queue answers false, as if the user had declined, so the caller still
        // gets its one answer and does not retry.
        if (!queue) return done(false);
        // Retry is the one entry in the button list, at index 0. Tapping it gives index 0 and
        // cancelled false, so done(true); a cancelled alert gives done(false) whatever index comes
        // with it.
        queue->showAlertWithTitle("", "There was an issue making this purchase. Please retry again or contact Vormelian support.",
                                  {"Retry"}, std::string("Cancel"), 1, [done](int64_t index, bool cancelled) { done(!cancelled && index == 0); });
    };
}

}  // namespace

// Keeps its own copy of the parts struct. The makers reach it through the captured this, so the
// coordinator must live as long as the makers and the screens whose links still use it.
StoreCoordinator::StoreCoordinator(const SettingsParts& parts) : parts_(parts) {}

void StoreCoordinator::addScreens(SettingsScreenMakers& screens) {
    // The makers capture this reference by reference. That stays valid after addScreens returns
    // because it names the runtime object itself, not a local copy.
    auto& runtime = parts_.appParts.runtime;
    // The hub is looked up once, here, and every maker that uses it keeps to that one. If that
    // universe is replaced later, the weak pointer does not follow to the new one.
    std::weak_ptr<ChatUniverse> hub = parts_.app.hub();
    // The subscription screens and the paid plan's learn-more page.
    auto subscriptionLinks = [this, hub] {
        // Runs once per screen made, so no two screens share a Links struct. The makers below hold
        // copies of this lambda, and with it the captured this.
        std::weak_ptr<PurchaseHelper> purchases = parts_.purchases;
        std::weak_ptr<FlowManager> flow = parts_.flow;
        SettingsBaseSubscriptionViewController::Links links;
        links.isLogged = parts_.isLogged;
        links.observeLogged = parts_.observeLogged;
        fillStoreLinks(links, purchases);
        links.checkForPurchaseItems = [purchases](const std::vector<std::string>& identifiers, std::function<void(bool)> done) {
            auto helper = purchases.lock();
            // Unlike the store links above, this one answers false itself when the helper is gone,
            // so a caller waiting on the check is released.
            if (!helper) return done(false);
            helper->checkForPurchaseItems(identifiers, std::move(done));
        };
        links.restorationStatus = [purchases](const std::string& productIdentifier) {
            auto helper = purchases.lock();
            // A missing helper and a helper with no products yet both end as an empty optional,
            // which the loop turns into an empty list, so the status is none.
            const auto products = helper ? helper->products() : std::nullopt;
            for (const auto& item : products.value_or(std::vector<IAPItem>{})) {
                // The first item with this identifier that also has a result decides. For example,
                // if the first match has no restorationResult and the second has one, the first is
                // passed over and the second's status is returned.
                if (item.productIdentifier == productIdentifier && item.restorationResult) return item.restorationResult->status;
            }
            return IAPRestorationStatus::none;
        };
        links.manageSubscriptions = [flow] {
            if (auto manager = flow.lock()) manager->openManageSubscriptionsPage();
        };
        // Two names for one action; the learn-more page takes this one. It copies the function, so
        // it must come after manageSubscriptions is set, or it would copy an empty one.
        links.openManageSubscriptionsPage = links.manageSubscriptions;
        std::weak_ptr<VCPresentationManager> presentation = parts_.presentation;
        links.showContactSupport = [presentation](const std::optional<std::string>& message) {
            if (auto queue = presentation.lock()) {
                queue->showAlertWithTitle(
                    "Purchase Error", message.value_or("There was an issue making this purchase. Please try again later or contact Vormelian support."),
                    {"Contact Support"}, std::string("OK"), 1, [](int64_t, bool) {});
            }
        };
        // Takes the address of the app's state, not a copy, so the flag lands in the live state.
        // This link can turn the paid plan on but has no way to turn it off.
        links.setPaidSubActive = [state = &parts_.app.state()] { state->setPaidSubActive(true); };
        // The connection restarts; a second later the wait behind the overlay (10 s) goes on only
        // once logged in, else the connecting or no-connection alert says why.
        links.restartAndShowHUDTillLogged = [flow](std::function<void()> done) {
            if (auto manager = flow.lock()) manager->restartAndShowHUDTillLoggedWithCompletion(std::move(done));
        };
        links.analyticsEvent = [&analytics = parts_.appParts.analytics](const std::string& event) { analytics.logEvent(event, {}); };
        links.analyticsEventWithInfo = [&analytics = parts_.appParts.analytics](const std::string& event, const platform::Value::Map& info) {
            analytics.logEvent(event, info);
        };
        links.changeDetailToTermsOfUse = [flow] {
            if (auto manager = flow.lock()) manager->changeDetailToTermsOfUse();
        };
        links.showCountriesList = [flow] {
            if (auto manager = flow.lock()) manager->showCountriesList();
        };
        links.profile = [hub]() -> std::shared_ptr<const XmppVCardInfo> {
            auto universe = hub.lock();
            // The account is looked up at each call, so a screen made before there is an account
            // sees the card once there is one. No universe or no account gives null, which the
            // screen has to handle.
            return universe && universe->account() ? universe->account()->vCardInfo() : nullptr;
        };
        // These group ids are read once, as the links are made; a later change in the server
        // settings reaches the next screen, not an open one. The burn and credits ids are asked
        // for at each use instead.
        const auto& settings = parts_.app.serverSettings();
        links.groups.noAds = settings.noAdsGroupID();
        links.groups.unlimitedCalls = settings.unlimitedCallsGroupID();
        links.groups.vormelianPlus = settings.vormelianPlusGroupID();
        links.presentation = parts_.presentation;
        // Clearing the postponement in the normal mode makes the start-up requests.
        links.postponePermissionsRequest = [flow] {
            auto manager = flow.lock();
            // With the flow manager gone this reads as "not postponed".
            return manager && manager->postponePermissionsRequest();
        };
        links.setPostponePermissionsRequest = [flow](bool postpone) {
            if (auto manager = flow.lock()) manager->setPostponePermissionsRequest(postpone);
        };
        links.requestStartupPermissions = parts_.requestStartupPermissions;
        // The list is kept by hand: a link added to the struct is not named to the audit until it
        // is added here too. The check stands after the last assignment so that it sees the links
        // as the screen will get them. The learn-more page passes through it as well, under this
        // same name.
        parts_.linkAudit.check("SettingsBaseSubscriptionViewController", {QV_LINK(links, isLogged), QV_LINK(links, observeLogged), QV_LINK(links, itemsInGroup), QV_LINK(links, canMakePayments), QV_LINK(links, purchaseItem), QV_LINK(links, checkForPurchaseItems), QV_LINK(links, restorationStatus), QV_LINK(links, manageSubscriptions), QV_LINK(links, showContactSupport), QV_LINK(links, setPaidSubActive), QV_LINK(links, restartAndShowHUDTillLogged), QV_LINK(links, analyticsEvent), QV_LINK(links, analyticsEventWithInfo), QV_LINK(links, changeDetailToTermsOfUse), QV_LINK(links, showCountriesList), QV_LINK(links, profile), QV_LINK(links, postponePermissionsRequest), QV_LINK(links, setPostponePermissionsRequest), QV_LINK(links, requestStartupPermissions), QV_LINK(links, openManageSubscriptionsPage)});
        return links;
    };
    // The number burn; a free burn may show an interstitial first.
    screens["SettingsBurnNumberViewController"] = [this, &runtime, hub] {
        std::weak_ptr<PurchaseHelper> purchases = parts_.purchases;
        std::weak_ptr<FlowManager> flow = parts_.flow;
        std::weak_ptr<VCPresentationManager> presentation = parts_.presentation;
        SettingsBurnNumberViewController::Links links;
        links.isLogged = parts_.isLogged;
        links.showConnectingAlert = [presentation] {
            if (auto queue = presentation.lock()) queue->showConnectingAlertWithCompletion(nullptr);
        };
        // This reads through the presentation pointer while the screen is being made, so it must
        // not be null at that moment; the closures around it lock a weak pointer later and can do
        // without it.
        links.alerts = parts_.presentation->alertPresenter();
        links.presentation = presentation;
        links.showMessage = [presentation](const std::string& message, std::function<void()> dismissed) {
            auto queue = presentation.lock();
            if (!queue) return;
            queue->showAlertWithTitle("", message, std::function<void()>([dismissed] {
                // The caller may pass an empty function when it has nothing to do afterwards;
                // calling that unchecked would throw.
                if (dismissed) dismissed();
            }));
        };
        // Asked at each call through a pointer to the settings, so an id that arrives after the
        // screen opened is still picked up.
        links.burnGroupID = [settings = &parts_.app.serverSettings()] { return settings->burnGroupID(); };
        fillPurchaseLinks(links, purchases, presentation);
        links.profile = parts_.profile;
        links.myPhoneNumber = parts_.myPhoneNumber;
        links.showBurnNumberFaqPage = [flow] {
            if (auto manager = flow.lock()) manager->showBurnNumberFaqPage();
        };
        // The burn waits for the session behind the overlay; a wait that ends without one says so.
        links.showHUDTillLoggedAndExec = [flow](std::function<void()> work) {
            if (auto manager = flow.lock()) manager->showHUDTillLoggedAndExecWithCompletion(std::move(work));
        };
        links.resetNumber = [hub, &runtime](XmppRegistrationStanzaHandler::RevokeCompletion done) {
            auto universe = hub.lock();
            // The local shared pointer keeps the universe alive for the length of this call. The
            // raw pointer handed over is null when the universe is already gone.
            AccountHelper::resetNumberWithCompletion(universe.get(), runtime.mainQueue, std::move(done));
        };
        links.setPhoneNumberPreviouslyBurned = [state = &parts_.app.state()](bool burned) { state->setPhoneNumberPreviouslyBurned(burned); };
        // The service's tracker is the program's alone.
        links.trackBurnStep = [shared = parts_.appOptions.sharedHub](const std::string& action) {
            // Without a shared hub the step is simply not tracked; the analytics links below do
            // not depend on it.
            if (shared) QBTracker::sharedTracker()->trackActionWithSubCategory("BurnNumber", action, std::nullopt);
        };
        links.analyticsEvent = [&analytics = parts_.appParts.analytics](const std::string& event, const platform::Value::Map& info) {
            analytics.logEvent(event, info);
        };
        links.showRootProgress = [hud = &parts_.hud] { hud->showWithDefaultTimeout(); };
        links.hideRootProgress = [hud = &parts_.hud] { hud->hide(); };
        links.freeBurnerShowInterstitialAd = [settings = &parts_.app.serverSettings()] { return settings->freeBurnerShowInterstitialAd(); };
        // The three interstitial links named in the audit are not assigned in this maker, so this
        // call has to supply them and must stay ahead of the check.
        parts_.linkInterstitials(links);
        parts_.linkAudit.check("SettingsBurnNumberViewController", {QV_LINK(links, isLogged), QV_LINK(links, showConnectingAlert), QV_LINK(links, showMessage), QV_LINK(links, burnGroupID), QV_LINK(links, itemsInGroup), QV_LINK(links, canMakePayments), QV_LINK(links, purchaseItem), QV_LINK(links, hasPendingConsumablePurchases), QV_LINK(links, retryPurchaseForConsumable), QV_LINK(links, showContactSupport), QV_LINK(links, showContactSupportWithRetry), QV_LINK(links, profile), QV_LINK(links, myPhoneNumber), QV_LINK(links, showBurnNumberFaqPage), QV_LINK(links, showHUDTillLoggedAndExec), QV_LINK(links, resetNumber), QV_LINK(links, setPhoneNumberPreviouslyBurned), QV_LINK(links, trackBurnStep), QV_LINK(links, analyticsEvent), QV_LINK(links, showRootProgress), QV_LINK(links, hideRootProgress), QV_LINK(links, freeBurnerShowInterstitialAd), QV_LINK(links, interstitialLoadPending), QV_LINK(links, loadInterstitial), QV_LINK(links, showInterstitial)});
        return std::make_shared<SettingsBurnNumberViewController>(runtime, std::move(links));
    };
    screens[SettingsNoAdsViewController::kStoryboardIdentifier] = [&runtime, subscriptionLinks] {
        return std::make_shared<SettingsNoAdsViewController>(runtime, subscriptionLinks());
    };
    screens[SettingsUnlimitedCallsViewController::kStoryboardIdentifier] = [&runtime, subscriptionLinks] {
        return std::make_shared<SettingsUnlimitedCallsViewController>(runtime, subscriptionLinks());
    };
    screens[SettingsVormelianPlusViewController::kStoryboardIdentifier] = [&runtime, subscriptionLinks] {
        return std::make_shared<SettingsVormelianPlusViewController>(runtime, subscriptionLinks());
    };
    screens["SettingsVormelianPlusLearnMoreViewController"] = [&runtime, subscriptionLinks] {
        // Builds the whole subscription set and keeps four pieces of it, so the page shows the
        // same profile, plan group and actions as the plan screen. The rest is dropped when the
        // maker returns.
        auto base = subscriptionLinks();
        SettingsVormelianPlusLearnMoreViewController::Links links;
        links.profile = base.profile;
        links.planGroup = base.groups.vormelianPlus;
        links.openManageSubscriptionsPage = base.openManageSubscriptionsPage;
        links.changeDetailToTermsOfUse = base.changeDetailToTermsOfUse;
        return std::make_shared<SettingsVormelianPlusLearnMoreViewController>(runtime, std::move(links));
    };
    // The calling rates, each screen with a download of its own (released with the screen).
    screens[CallingRatesViewController::kStoryboardIdentifier] = [this, &runtime] {
        CallingRatesViewController::Links links;
        // The address is fixed when the screen is made. If it is empty, loadRates stays an unset
        // function, so the screen must test it before calling.
        const std::string url = parts_.app.serverSettings().creditCostJsonURL();
        if (!url.empty()) {
            // The caller gets an opaque handle and must hold it for as long as it wants the
            // download. The shared pointer remembers the real type, so letting go of the void
            // handle still destroys the session and loader properly.
            links.loadRates = [this, &runtime, url](std::function<void(CallingRatesLoader::Result)> done) -> std::shared_ptr<void> {
                struct Download {
                    Download(platform::Runtime& runtime, platform::HttpSession::Options options)
                        : session(runtime.mainQueue, std::move(options)), loader(session, runtime.mainQueue) {}
                    // The order matters: the loader is built on the session, so the session is
                    // declared first. Members are destroyed in reverse, so the loader goes before
                    // the session it uses.
                    platform::HttpSession session;
                    CallingRatesLoader loader;
                };
                platform::HttpSession::Options http;
                // Set only when the options name a file, which leaves the session's own default in
                // place otherwise.
                if (!parts_.appOptions.caFile.empty()) http.caFile = parts_.appOptions.caFile;
                auto download = std::make_shared<Download>(runtime, http);
                download->loader.load(url, std::move(done));
                return download;
            };
        }
        links.showRateList = [flow = parts_.flow] {
            if (auto manager = flow.lock()) manager->showRateList();
        };
        links.presentation = parts_.presentation;
        parts_.linkAudit.check("CallingRatesViewController", {QV_LINK(links, loadRates), QV_LINK(links, showRateList)});
        return std::make_shared<CallingRatesViewController>(runtime, std::move(links));
    };
    // Built in a method of its own, but like the other makers it runs at each request and reads
    // the parts as they are then.
    screens["SettingsCreditsViewController"] = [this] { return makeCreditsScreen(); };
}

std::shared_ptr<ui::ViewController> StoreCoordinator::makeCreditsScreen() {
    std::weak_ptr<ChatUniverse> hub = parts_.app.hub();
    std::weak_ptr<PurchaseHelper> purchases = parts_.purchases;
    SettingsCreditsViewController::Links links;
    // A plain pointer to the tabs held in the parts; the screen does not own it, so they must
    // outlive it.
    links.bundle = &parts_.mainTabs;
    links.isLogged = parts_.isLogged;
    links.requestCredits = [purchases] {
        if (auto helper = purchases.lock()) helper->requestCredits();
    };
    // Sets seven of the links named in the audit below, from the store's items to the two support
    // alerts, so they have no assignment of their own here.
    fillPurchaseLinks(links, purchases, parts_.presentation);
    // This screen's link carries an event name only, so the event goes out with an empty info map.
    links.analyticsEvent = [&analytics = parts_.appParts.analytics](const std::string& event) { analytics.logEvent(event, {}); };
    links.changeDetailToTermsOfUse = [flow = parts_.flow] {
        if (auto manager = flow.lock()) manager->changeDetailToTermsOfUse();
    };
    links.presentation = parts_.presentation;
    // The settings are captured by reference and asked at each call, so an open screen follows a
    // change of the credits group. The written return type makes the answer an optional whatever
    // the getter itself returns.
    links.creditsGroupID = [&settings = parts_.app.serverSettings()]() -> std::optional<std::string> { return settings.creditsGroupID(); };
    parts_.linkAudit.check("SettingsCreditsViewController", {QV_LINK(links, isLogged), QV_LINK(links, requestCredits), QV_LINK(links, itemsInGroup), QV_LINK(links, canMakePayments), QV_LINK(links, purchaseItem), QV_LINK(links, hasPendingConsumablePurchases), QV_LINK(links, retryPurchaseForConsumable), QV_LINK(links, showContactSupport), QV_LINK(links, showContactSupportWithRetry), QV_LINK(links, analyticsEvent), QV_LINK(links, changeDetailToTermsOfUse), QV_LINK(links, creditsGroupID)});
    return std::make_shared<SettingsCreditsViewController>(parts_.appParts.runtime, std::move(links));
}

}  // namespace qv
