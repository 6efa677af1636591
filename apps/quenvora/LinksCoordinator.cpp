/*
 * Connects the ways into and out of the app (opened URLs, home screen shortcuts, continued
 * activities and invitations) to the hub, the flow manager and the presentation manager. The
 * sharing presenter and the URL helper are built once, in the constructor, and kept. Shortcuts and
 * activities get a fresh set of links on each call, passed to a static helper. Most links lock a
 * weak pointer when called, and those with a callback still answer it when the target is gone, so
 * a waiting caller is not left hanging. The app group's defaults are shared between the sharing
 * side, which stores the invitee, and the URL side, which takes it out.
 */
#include "apps/quenvora/LinksCoordinator.h"

#include "account/screens/SharingInfoPresenter.h"
#include "contacts/DIDRegistry.h"
#include "apps/quenvora/RegistrationCoordinator.h"
#include "foundation/CUtilPhoneNumberFormatter.h"
#include "foundation/views/ProgressHUD.h"
#include "platform/Gif.h"
#include "platform/Image.h"
#include "session/AppWorld.h"
#include "session/CommKitMultiplexor.h"
#include "session/QBTracker.h"
#include "session/QvrnSipXmppBlockReferrals.h"
#include "session/XmppVCardInfo.h"
#include "settings/screens/SettingsViewController.h"
#include "shell/FlowManager.h"
#include "shell/IntentsHelper.h"
#include "shell/ShortcutActionsHelper.h"
#include "shell/URLHelper.h"
#include "shell/VCPresentationManager.h"

namespace qv {

namespace ui = platform::ui;

LinksCoordinator::LinksCoordinator(Parts parts) : parts_(std::move(parts)) {
    buildSharing();
    buildURLHelper();
}

LinksCoordinator::~LinksCoordinator() = default;

// False when there is no helper as well as when the helper turns the URL down.
bool LinksCoordinator::openURL(const std::string& url) { return urlHelper_ && urlHelper_->openURL(url); }

void LinksCoordinator::buildSharing() {
    std::weak_ptr<ChatUniverse> hub = parts_.app.hub();
    std::weak_ptr<FlowManager> flow = parts_.flow;
    std::weak_ptr<VCPresentationManager> presentation = parts_.presentation;
    SharingInfoPresenter::Parts sharing;
    sharing.waitTillLogged = [flow](double timeout, double interval, std::function<void(RegistrationFlow::WaitLoginState)> answer) {
        auto manager = flow.lock();
        // With the flow manager gone no login can be waited for, so the wait ends at once as timed
        // out. Otherwise the manager's own state is translated to the registration flow's by
        // `registrationLoginState`.
        if (!manager) return answer(RegistrationFlow::WaitLoginState::timedOut);
        manager->waitTillLoggedWithTimeout(timeout, interval, true, false,
                                           [answer](FlowManager::WaitLoginState state) { answer(registrationLoginState(state)); });
    };
    // `done` is handed to the alert, or run at once when there is no presentation manager, so the
    // caller's next step still comes. It is tested first because calling an empty `std::function`
    // throws. The connecting alert below keeps the same rule.
    sharing.showNoConnectionAlert = [presentation](std::function<void()> done) {
        if (auto queue = presentation.lock()) return queue->showNoConnectionAlertWithCompletion(std::move(done));
        if (done) done();
    };
    sharing.showConnectingAlert = [presentation](std::function<void()> done) {
        if (auto queue = presentation.lock()) return queue->showConnectingAlertWithCompletion(std::move(done));
        if (done) done();
    };
    // The HUD is held by a plain pointer here and in the next link, so it must outlive the
    // presenter.
    sharing.showRootProgress = [hud = &parts_.hud] { hud->showWithDefaultTimeout(); };
    sharing.hideRootProgress = [hud = &parts_.hud] { hud->hide(); };
    // Walks from the hub to its world to the referral handler. If one of them is missing the
    // answer comes at once as a failure with an empty link, so the caller must look at the flag
    // before it uses the text.
    sharing.requestBranchLink = [hub](const std::string& campaign, std::function<void(bool, const std::string&)> done) {
        auto universe = hub.lock();
        auto world = universe ? universe->world() : nullptr;
        auto referrals = world ? world->referralHandler() : nullptr;
        if (!referrals) return done(false, "");
        referrals->requestBranchLinkForCampaign(campaign, std::move(done));
    };
    sharing.showMessage = [presentation](const std::string& message) {
        if (auto queue = presentation.lock()) queue->showAlertWithTitle("", message, nullptr);
    };
    sharing.showPopover = [presentation](const std::shared_ptr<ui::ViewController>& sheet, const std::shared_ptr<ui::View>& source, ui::Rect rect) {
        // Any arrow direction.
        if (auto queue = presentation.lock()) queue->showPopoverViewController(sheet, 15, source, rect);
    };
    sharing.notifyAboutDismissal = [presentation](const std::shared_ptr<ui::ViewController>& sheet) {
        if (auto queue = presentation.lock()) queue->notifyAboutDismissal(sheet);
    };
    // The service's tracker is the program's alone.
    sharing.trackReferral = [shared = parts_.appOptions.sharedHub](const std::string& name, const platform::Value::Map& parameters) {
        if (!shared) return;
        // The tracker takes texts only: a parameter for which `asText` gives nothing is left out,
        // and the event is sent with the rest.
        QBTrackerEvent::Parameters texts;
        for (const auto& [key, value] : parameters) {
            if (auto text = value.asText()) texts[key] = *text;
        }
        QBTracker::sharedTracker()->trackReferral(name, std::move(texts));
    };
    // The settings are read on each call, so templates that the server changes later are picked
    // up. An empty setting leaves its field as `Templates` initialises it. For example, with only
    // the chat template set, `chat` is replaced and the other three stay as they were.
    sharing.provider.templates = [settings = &parts_.app.serverSettings()] {
        InviteActivityProvider::Templates templates;
        if (!settings->vormelianGenericInviteTemplate().empty()) templates.generic = settings->vormelianGenericInviteTemplate();
        if (!settings->vormelianInviteNewTemplateChat().empty()) templates.chat = settings->vormelianInviteNewTemplateChat();
        if (!settings->vormelianInviteTemplateNumber().empty()) templates.number = settings->vormelianInviteTemplateNumber();
        if (!settings->vormelianInviteTemplateEmailSubject().empty()) templates.emailSubject = settings->vormelianInviteTemplateEmailSubject();
        return templates;
    };
    sharing.provider.profileNames = [profile = parts_.profile]() -> std::optional<std::pair<std::string, std::string>> {
        auto vcard = profile();
        // No profile gives no names at all, which differs from a profile whose names are empty.
        if (!vcard) return std::nullopt;
        return std::make_pair(vcard->firstName(), vcard->lastName());
    };
    sharing.provider.myPhoneNumber = parts_.myPhoneNumber;
    // The invitee chosen for the app's own share extension, which reads it from the app group.
    sharing.provider.storeSharedInvitee = [this, alive = parts_.alive](const std::string& normalized) {
        // The token is checked before `parts_` is reached through `this`, since an invitee may be
        // chosen after the app is gone. The number goes under `channelDataKey`, the same key that
        // `takeSharedItem` in `buildURLHelper` reads and clears, so the two must keep using one
        // key.
        if (alive.expired()) return;
        auto& suite = parts_.app.container().appUserDefaults();
        suite.setObject(platform::Value(normalized), URLHelper::channelDataKey);
        suite.synchronize();
    };
    sharing.provider.hideMasterColumn = [flow] {
        if (auto manager = flow.lock()) manager->hideMasterViewControllerAfter(0);
    };
    sharing.serviceWebAddress = parts_.appOptions.hub.namespaces.webAddress;
    // `sharing` is moved from here, so each link has to be filled above this line.
    sharing_ = std::make_unique<SharingInfoPresenter>(std::move(sharing));
}

void LinksCoordinator::performActionForShortcutItem(const std::string& type, std::function<void(bool)> completion) {
    std::weak_ptr<FlowManager> flow = parts_.flow;
    ShortcutActionsHelper::Links links;
    // The work is passed to the presentation manager, which may first have to dismiss a screen.
    // Without a manager there is nothing to dismiss and the work runs straight away, so the
    // shortcut still takes effect.
    links.performDeferred = [presentation = std::weak_ptr<VCPresentationManager>(parts_.presentation)](std::function<void()> work) {
        auto manager = presentation.lock();
        if (!manager) return work();
        manager->dismissUnknownOrPostCallTopViewControllerIfPresented(std::move(work));
    };
    // Here `image` is a plain flag passed on as it is; the URL helper's link of the same name
    // takes the picture's bytes instead.
    links.changeDetailToChatForEndpoint = [flow](const std::shared_ptr<ZREndpointProtocol>& endpoint, const std::optional<std::string>& body,
                                                 bool replace, bool image, bool send) {
        if (auto manager = flow.lock()) manager->changeDetailToChatForEndpoint(endpoint, body, replace, image, send);
    };
    links.changeDetailToVoicemails = [flow] {
        if (auto manager = flow.lock()) manager->changeDetailToVoicemailsFor(nullptr, std::nullopt);
    };
    links.changeMasterToCalls = [flow] {
        if (auto manager = flow.lock()) manager->changeMasterToCalls();
    };
    links.trackEvent = [&analytics = parts_.appParts.analytics](std::string_view name, platform::Value::Map info) {
        analytics.logEvent(std::string(name), std::move(info));
    };
    // The links are local to this call and the helper receives them by name, while `completion` is
    // moved and must not be used afterwards.
    ShortcutActionsHelper::handeShortcutWith(parts_.appParts.runtime, links, type, std::move(completion));
}

// Fills the links that turn a parsed URL into a step in the app, then builds the helper that
// `openURL` asks. The chat and shared item links do work of their own; most others pass the call
// to the flow manager or the hub.
void LinksCoordinator::buildURLHelper() {
    std::weak_ptr<ChatUniverse> hub = parts_.app.hub();
    std::weak_ptr<FlowManager> flow = parts_.flow;
    URLHelper::Links links;
    links.findOrCreateEndpoint = [hub](const std::string& text) -> std::shared_ptr<ZREndpointProtocol> {
        auto universe = hub.lock();
        return universe ? universe->findOrCreateEndpointForString(text) : nullptr;
    };
    links.findExistingEndpoint = [hub](const std::string& text) -> std::shared_ptr<ZREndpointProtocol> {
        auto universe = hub.lock();
        return universe ? universe->findExistingEndpointForString(text) : nullptr;
    };
    links.sanitizePhone = [](const std::string& text) { return CUtilPhoneNumberFormatter::sharedFormatter().sanitizeURLPhoneString(text); };
    links.showCallScreenForEndpoint = [flow](const std::shared_ptr<ZREndpointProtocol>& endpoint) {
        if (auto manager = flow.lock()) manager->showCallScreenForEndpoint(endpoint);
    };
    // A shared picture is attached to the new message: an animated GIF as it is, else the still
    // image its bytes decode to.
    links.changeDetailToChatForEndpoint = [flow](const std::shared_ptr<ZREndpointProtocol>& endpoint, const std::optional<std::string>& body,
                                                 bool replace, const std::optional<Bytes>& image, bool send) {
        auto manager = flow.lock();
        if (!manager) return;
        std::optional<PickedPicture> picture;
        // The signature alone is not enough: the first frame must be readable too. Bytes that
        // begin like a GIF but give no frame fall to the still decoder, and if that fails as well
        // the chat opens with the text and no picture. Just one half of `PickedPicture` is filled,
        // the still image or the GIF's bytes.
        if (image && platform::Gif::hasSignature(*image) && platform::Gif::firstFrame(*image)) {
            picture = PickedPicture{std::nullopt, *image};
        } else if (image) {
            if (auto still = platform::Image::decode(*image)) picture = PickedPicture{std::move(*still), std::nullopt};
        }
        manager->changeDetailToChatForEndpoint(endpoint, body, replace, std::move(picture), send);
    };
    links.changeDetailToScreenWithIdentifier = [flow](const std::string& identifier) {
        if (auto manager = flow.lock()) manager->changeDetailToScreenWithIdentifier(identifier);
    };
    links.showSettingsTab = [flow] {
        if (auto manager = flow.lock()) manager->changeMasterToSettings();
    };
    links.changeDetailToVormelianPlus = [flow] {
        if (auto manager = flow.lock()) manager->changeDetailToVormelianPlus();
    };
    links.showInviteFriendsDialogFromVisibleScreen = [flow](const std::string& origin) {
        if (auto manager = flow.lock()) manager->showInviteFriendsDialogFromVisibleScreen(origin);
    };
    links.showCloseAccountAlert = [this](std::function<void(bool)> answer) {
        auto hub = parts_.app.hub();
        // Without a hub or a multiplexor the user counts as not logged in. The phone number comes
        // from the account's card and is an empty string when there is no account or no card.
        const bool logged = hub && hub->multiplexor() && hub->multiplexor()->logged();
        auto vcard = hub && hub->account() ? hub->account()->vCardInfo() : nullptr;
        SettingsViewController::showCloseAccountAlertWithCompletion(parts_.presentation, logged, vcard ? vcard->phoneNumber() : std::string(),
                                                                    std::move(answer));
    };
    links.presentCallingRates = parts_.presentCallingRates;
    links.takeSharedItem = [this]() -> std::optional<std::pair<platform::Value, platform::Value>> {
        auto& suite = parts_.app.container().appUserDefaults();
        // Both values are read before either key is removed, so the shared item is handed over
        // once. A missing key becomes a default `Value`; a second call with nothing stored in
        // between therefore gives a pair of two defaults, not an empty optional.
        std::pair<platform::Value, platform::Value> item{suite.objectForKey(URLHelper::sharedDataKey).value_or(platform::Value()),
                                                        suite.objectForKey(URLHelper::channelDataKey).value_or(platform::Value())};
        suite.removeObjectForKey(URLHelper::sharedDataKey);
        suite.removeObjectForKey(URLHelper::channelDataKey);
        suite.synchronize();
        return item;
    };
    // Applies the same tests as the picture choice in `changeDetailToChatForEndpoint` above, so
    // that what is called an image here can also be attached there. A change to one needs the same
    // change in the other.
    links.isImage = [](const Bytes& bytes) {
        return (platform::Gif::hasSignature(bytes) && platform::Gif::firstFrame(bytes).has_value()) || platform::Image::decode(bytes).has_value();
    };
    links.presentation = parts_.presentation;
    links.addSecretFromURL = [state = &parts_.app.state()](const std::string& url) { state->addSecretFromURL(url); };
    // Takes the links by move, so a link set after this line would not reach the helper.
    urlHelper_ = std::make_shared<URLHelper>(parts_.appParts.runtime, std::move(links));
}

// The result is the helper's verdict on the activity. The links are built anew for each activity,
// so they start from the current hub and flow manager.
bool LinksCoordinator::continueUserActivity(const platform::UserActivity& activity) {
    std::weak_ptr<FlowManager> flow = parts_.flow;
    std::weak_ptr<ChatUniverse> hub = parts_.app.hub();
    IntentsHelper::Links links;
    links.serviceUserStatus = [registry = std::weak_ptr<DIDRegistry>(parts_.app.didRegistry())](const std::string& number) -> std::optional<bool> {
        auto shared = registry.lock();
        // The answer has three values. Nothing means unknown: the registry is gone, the number
        // takes no part in it, or no status is held for it yet. Only when a status is held does
        // the cached type decide between true and false, so "not known" is never reported as false
        // by this check.
        if (!shared || !DIDRegistry::takesPart(number) || !shared->statusForPhone(number)) return std::nullopt;
        return shared->checkCachedDIDType(number);
    };
    // Same rule as for shortcuts: the work waits for the presentation manager, or runs at once
    // when there is none.
    links.performDeferred = [presentation = std::weak_ptr<VCPresentationManager>(parts_.presentation)](std::function<void()> work) {
        auto manager = presentation.lock();
        if (!manager) return work();
        manager->dismissUnknownOrPostCallTopViewControllerIfPresented(std::move(work));
    };
    links.findOrCreateEndpoint = [hub](const std::string& number) -> std::shared_ptr<ZREndpointProtocol> {
        auto universe = hub.lock();
        return universe ? universe->findOrCreateEndpointForString(number) : nullptr;
    };
    links.showCallScreenForEndpoint = [flow](const std::shared_ptr<ZREndpointProtocol>& endpoint) {
        if (auto manager = flow.lock()) manager->showCallScreenForEndpoint(endpoint);
    };
    links.changeDetailToChatForEndpoint = [flow](const std::shared_ptr<ZREndpointProtocol>& endpoint, const std::optional<std::string>& body,
                                                 bool replace, bool image, bool send) {
        if (auto manager = flow.lock()) manager->changeDetailToChatForEndpoint(endpoint, body, replace, image, send);
    };
    links.trackEvent = [&analytics = parts_.appParts.analytics](std::string_view name, platform::Value::Map info) {
        analytics.logEvent(std::string(name), std::move(info));
    };
    return IntentsHelper::validateWithActivity(parts_.appParts.runtime, links, activity);
}

}  // namespace qv
