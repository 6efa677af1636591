/*
 * Wires the onboarding pager to the app through closures, all in the constructor. The manager gets
 * links that read and change the app's state and server settings; the pager gets links for the
 * profile, attachments, event tracking and opening addresses. The manager is built first, because
 * both the override observer and the pager need it. Most links look their values up when called,
 * so a later change of profile or settings is seen without rebuilding anything.
 */
#include "apps/quenvora/OnboardingCoordinator.h"

#include "account/PYXOnboardingViewManager.h"
#include "account/screens/PYXOnboardingPager.h"
#include "foundation/CUtilAppInfo.h"
#include "foundation/CUtilPhoneNumberFormatter.h"
#include "session/EventLogger.h"
#include "session/QBTracker.h"
#include "session/XmppVCardInfo.h"

namespace qv {

OnboardingCoordinator::OnboardingCoordinator(Parts parts) : parts_(std::move(parts)) {
    auto& runtime = parts_.appParts.runtime;
    auto* state = &parts_.app.state();
    auto* settings = &parts_.app.serverSettings();
    PYXOnboardingViewManager::Links links;
    links.onboardingJSON = [settings]() -> std::optional<std::string> {
        const auto& json = settings->onboardingJSON();
        // Empty settings text becomes nullopt, so the manager sees "no decks configured" rather
        // than a string it would have to parse.
        return json.empty() ? std::nullopt : std::optional<std::string>(json);
    };
    // Read once here, unlike the closures around it, which ask again on each call.
    links.appVersion = CUtilAppInfo::appVersion();
    links.onboardingSpecialDeck = [state] { return state->onboardingSpecialDeck(); };
    links.setOnboardingSpecialDeck = [state](int64_t deck) { state->setOnboardingSpecialDeck(deck); };
    links.dismissedDeckIDs = [state] { return state->cachedDismissedDeckIDs(); };
    links.addDismissedDeck = [state](const std::string& deckID) { state->addDismissedDeck(deckID); };
    links.overrideDeckID = [state] { return state->onboardingOverrideID(); };
    // The developer-settings address whose query is the bare key removes the override.
    links.removeOverride = [state] { state->addSecretFromURL("qvrn://secret?showDeck"); };
    links.specialDeckChangedNotification = VormelianState::kOnboardingSpecialDeckChangedNotification;
    auto manager = std::make_shared<PYXOnboardingViewManager>(runtime, std::move(links));
    // A change of the developer override: the new value first, then a reload.
    std::weak_ptr<PYXOnboardingViewManager> weakManager = manager;
    // The observer holds the manager weakly, so a change arriving after the manager has gone does
    // nothing. The value is read from the state, not from the callback's argument.
    overrideObserver_ = state->addPropertyObserver("onboardingOverrideID", false, [weakManager, state](const auto&) {
        if (auto keeper = weakManager.lock()) keeper->overrideDeckIDChanged(state->onboardingOverrideID());
    });

    PYXOnboardingPager::Links pager;
    auto profile = parts_.profile;
    pager.hasRegularAds = [profile] {
        auto vcard = profile();
        // Without a profile the answer is false.
        return vcard && vcard->hasRegularAds();
    };
    pager.card.currentUser = [profile]() -> std::optional<PYXOnboardingUser> {
        auto vcard = profile();
        if (!vcard) return std::nullopt;
        auto& formatter = CUtilPhoneNumberFormatter::sharedFormatter();
        return PYXOnboardingUser{formatter.adjustFormattedNumber(formatter.formatNumber(vcard->phoneNumber(), false), true),
                                 vcard->firstName(), vcard->lastName(), vcard->email()};
    };
    std::weak_ptr<bool> alive = parts_.alive;
    pager.card.localURLForFile = [app = &parts_.app, alive](const std::string& name) -> std::optional<std::filesystem::path> {
        // The app is captured as a bare pointer, so this check must come before any use of it.
        if (alive.expired()) return std::nullopt;
        auto path = app->attachments().localURLForFile(name);
        return path ? std::optional<std::filesystem::path>(*path) : std::nullopt;
    };
    pager.card.expandAttachment = [app = &parts_.app, alive](const std::string& url, const std::string& guid,
                                                            std::function<void(std::optional<Bytes>)> done) {
        // The callback is still answered, with nullopt, so the card is not left waiting once the
        // app is going.
        if (alive.expired()) return done(std::nullopt);
        app->attachments().expandAttachmentFromURL(
            url, guid, [done](std::shared_ptr<AttachmentItem> item, const std::optional<std::string>&) {
                // A missing item is passed on as nullopt; the error text is dropped.
                done(item ? item->data() : std::nullopt);
            });
    };
    // Copied to a local so that the closure captures the value and not this coordinator.
    const bool sharedTracker = parts_.sharedTracker;
    pager.card.track = [&analytics = parts_.appParts.analytics, sharedTracker](const std::string& event, const platform::Value& info,
                                                                          std::vector<int> destinations) {
        int64_t to = 0;
        // The destinations are merged as bits: {1, 4} gives 5, a repeated value changes nothing,
        // and an empty list gives 0.
        for (int destination : destinations) to |= destination;
        const auto* map = info.asMap();
        // Info that is not a map is left out, and the event is still tracked.
        EventLogger::trackEvent(event, map ? std::optional<platform::Value::Map>(*map) : std::nullopt, to,
                                EventLogger::Sinks{analytics, [sharedTracker]() -> std::shared_ptr<QBTracker> {
                                                       return sharedTracker ? QBTracker::sharedTracker() : nullptr;
                                                   }});
    };
    // A card's link takes the app's own way: its own links open their screens, any other goes to the system.
    pager.card.openURL = [openURL = parts_.openURL, alive](const std::string& url) {
        if (!alive.expired()) openURL(url);
    };
    // The constructor's own strong reference to the manager is given up here; the observer's weak
    // one does not keep it alive.
    pager_ = std::make_shared<PYXOnboardingPager>(runtime, std::move(manager), std::move(pager));
}

OnboardingCoordinator::~OnboardingCoordinator() = default;

}  // namespace qv
