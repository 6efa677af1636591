/*
 * Wires the keypad's content to the rest of the app through a set of small functions.
 * `makeKeypadTab` fills the links, reports them to the link audit and moves them into the new
 * content. Requests then flow from the keypad through a link to the hub, the flow manager, the
 * presentation manager or the preferences, and answers come back as return values or through a
 * callback. The coordinator keeps no record of the content it makes.
 */
#include "apps/quenvora/KeypadCoordinator.h"

#include "apps/quenvora/AppSounds.h"
#include "apps/quenvora/MainTabContents.h"
#include "contacts/ContactModel.h"
#include "contacts/ContactsHelper.h"
#include "contacts/NMContact.h"
#include "foundation/CUtilPhoneNumberFormatter.h"
#include "foundation/CUtilSimpleDateFormatter.h"
#include "foundation/views/ProgressHUD.h"
#include "media/audio/SoundPlayer.h"
#include "session/AppWorld.h"
#include "session/CommKitMultiplexor.h"
#include "session/XmppVCardInfo.h"
#include "session/ZREndpointProtocol.h"
#include "shell/FlowManager.h"
#include "shell/VCPresentationManager.h"

namespace qv {

namespace ui = platform::ui;

KeypadCoordinator::KeypadCoordinator(TabParts parts) : parts_(std::move(parts)) {}

std::shared_ptr<ui::ViewController> KeypadCoordinator::makeKeypadTab() {
    // The functions below hold the hub and the flow manager weakly and lock them on each call.
    // Content that outlives them does not keep them alive: its requests then do nothing or give an
    // empty answer.
    std::weak_ptr<ChatUniverse> hub = parts_.app.hub();
    std::weak_ptr<FlowManager> flow = parts_.flow;
    KeypadViewController::Links links;
    links.format = [](const std::string& text, bool localized) { return CUtilPhoneNumberFormatter::sharedFormatter().formatNumber(text, localized); };
    links.normalize = [](const std::string& text) { return CUtilPhoneNumberFormatter::sharedFormatter().normalizeNumber(text); };
    links.storedContactName = [model = std::weak_ptr<ContactModel>(parts_.app.contactModel())](const std::string& text) -> std::optional<std::string> {
        auto contacts = model.lock();
        auto contact = contacts ? contacts->contactForString(text) : nullptr;
        // Only a contact of the user type lends its name; another type, no match or a model that
        // is gone gives no name.
        if (!contact || contact->type() != ZRContactType::ZRContactTypeUser) return std::nullopt;
        return contact->name();
    };
    // `done` is answered on each path: at once with nothing when the hub, its supplemental world
    // or the handler is missing, otherwise from the lookup's result or error callback. An error
    // and a missing handler therefore look the same to the keypad.
    links.resolvePhone = [hub](const std::string& text, std::function<void(std::optional<std::string>)> done) {
        auto universe = hub.lock();
        auto supplemental = universe ? universe->supplementalWorld() : nullptr;
        auto handler = supplemental ? supplemental->handler() : nullptr;
        if (!handler) return done(std::nullopt);
        handler->resolvePhone(text, [done](const std::optional<std::string>& location) { done(location); },
                              [done](const std::shared_ptr<ZRStanza>&) { done(std::nullopt); });
    };
    // Tests for an account, not for a live connection.
    links.isSignedIn = [hub] {
        auto universe = hub.lock();
        return universe && universe->account() != nullptr;
    };
    links.showConnectingAlert = [presentation = std::weak_ptr<VCPresentationManager>(parts_.presentation)] {
        if (auto queue = presentation.lock()) queue->showConnectingAlertWithCompletion(nullptr);
    };
    links.findOrCreateEndpoint = [hub](const std::string& text) -> std::shared_ptr<ZREndpointProtocol> {
        auto universe = hub.lock();
        return universe ? universe->findOrCreateEndpointForString(text) : nullptr;
    };
    links.showCallScreen = [flow](const std::shared_ptr<ZREndpointProtocol>& endpoint) {
        if (auto manager = flow.lock()) manager->showCallScreenForEndpoint(endpoint);
    };
    // Opens the chat with no body text, with replace on, and with neither an image nor sending
    // asked for.
    links.openChat = [flow](const std::shared_ptr<ZREndpointProtocol>& endpoint) {
        if (auto manager = flow.lock()) manager->changeDetailToChatForEndpoint(endpoint, std::nullopt, true, false, false);
    };
    // The keypad keeps what was typed when it goes, which may be after the app.
    auto state = [this, alive = parts_.alive]() -> VormelianState* { return alive.expired() ? nullptr : &parts_.app.state(); };
    // `state` checks the `alive` token before it touches `this`, and gives null once the token has
    // expired. A read then yields an empty string or no number, and a write is dropped.
    links.previouslyDialedNumber = [state] {
        auto* preferences = state();
        return preferences ? preferences->previouslyDialedNumber().value_or(std::string()) : std::string();
    };
    links.setPreviouslyDialedNumber = [state](const std::string& number) {
        if (auto* preferences = state()) preferences->setPreviouslyDialedNumber(number);
    };
    // The preference switch rules here: with it off, a number that is still stored is not offered.
    links.previouslyEnteredNumber = [state]() -> std::optional<std::string> {
        auto* preferences = state();
        return preferences && preferences->usePreviouslyEnteredNumber() ? preferences->previouslyEnteredNumber() : std::nullopt;
    };
    links.setPreviouslyEnteredNumber = [state](const std::string& number) {
        if (auto* preferences = state()) preferences->setPreviouslyEnteredNumber(number);
    };
    // Analytics is held by reference, so it has to outlive the content made here.
    links.logEvent = [&analytics = parts_.appParts.analytics](const std::string& event, const std::string& action) {
        analytics.logEvent(event, platform::Value::Map{{"action", platform::Value(action)}});
    };
    // A helper that is gone counts as not ready, the same answer as one still loading.
    links.contactsReady = [contacts = std::weak_ptr<ContactsHelper>(parts_.app.contacts())] {
        auto helper = contacts.lock();
        return helper && helper->isReady();
    };
    links.showContactsAlert = [presentation = std::weak_ptr<VCPresentationManager>(parts_.presentation)] {
        if (auto queue = presentation.lock()) queue->showContactsNotReadyAlert();
    };
    links.newContact = [flow](const std::string& text) {
        if (auto manager = flow.lock()) manager->changeDetailToNewContactWithPhoneString(text, false);
    };
    links.contactModel = parts_.app.contactModel();
    links.presentation = parts_.presentation;
    // Each key's tone through the sound player.
    links.playKeyTone = [env = soundEnvironment(parts_.appParts, parts_.app.calls())](int tag) { SoundPlayer::playWithDtmfDigit(env, tag); };
    // Has to run before the links are moved into the content below, since it looks at which of
    // them are filled. Left empty, `openChat` would be kept as "KeypadViewController.openChat". A
    // link added above is audited only if it is also named in this list; `contactModel` and
    // `presentation` are not.
    parts_.linkAudit.check("KeypadViewController", {QV_LINK(links, format), QV_LINK(links, normalize), QV_LINK(links, storedContactName),
                                              QV_LINK(links, resolvePhone), QV_LINK(links, isSignedIn),
                                              QV_LINK(links, showConnectingAlert), QV_LINK(links, findOrCreateEndpoint),
                                              QV_LINK(links, showCallScreen), QV_LINK(links, openChat),
                                              QV_LINK(links, previouslyDialedNumber), QV_LINK(links, setPreviouslyDialedNumber),
                                              QV_LINK(links, previouslyEnteredNumber), QV_LINK(links, setPreviouslyEnteredNumber),
                                              QV_LINK(links, playKeyTone), QV_LINK(links, logEvent), QV_LINK(links, contactsReady),
                                              QV_LINK(links, showContactsAlert), QV_LINK(links, newContact)});
    const auto& device = parts_.application.device();
    // The idiom and the height are read once, as the content is made; this copy does not follow
    // later changes.
    KeypadTabContent::Screen screen{device.idiom == ui::InterfaceIdiom::Pad, parts_.application.screenBounds().height};
    return std::make_shared<KeypadTabContent>(std::move(links), screen, parts_.installEmptyDetail);
}

}  // namespace qv
