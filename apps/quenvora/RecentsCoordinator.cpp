/*
 * Builds the Calls tab and the voicemail list by filling a struct of callbacks for each, then
 * moving that struct into the new screen. A screen reaches the session, contacts, badge count and
 * flow manager only through these callbacks, which look their target up through a weak pointer
 * when called; with the target gone they give null, zero, false or an empty map, or do nothing.
 * The progress HUD, server settings and main queue are held by plain pointer or reference instead,
 * so they must outlive the screens. The link audit gets its list before the move, while the struct
 * is still filled.
 */
#include "apps/quenvora/RecentsCoordinator.h"

#include "apps/quenvora/LoginWaitLink.h"
#include "apps/quenvora/MainTabContents.h"
#include "calls/screens/CallInfoViewController.h"
#include "contacts/ContactModel.h"
#include "contacts/ContactsHelper.h"
#include "contacts/NMContact.h"
#include "foundation/CUtilPhoneNumberFormatter.h"
#include "foundation/CUtilSimpleDateFormatter.h"
#include "foundation/views/ProgressHUD.h"
#include "history/VoicemailStanzaHandler.h"
#include "history/XmppCallLogBlock.h"
#include "history/screens/AudioPlaybackViewController.h"
#include "history/screens/VoicemailsViewController.h"
#include "session/AppWorld.h"
#include "session/CommKitMultiplexor.h"
#include "session/XmppVCardInfo.h"
#include "session/ZREndpointProtocol.h"
#include "settings/Blacklist.h"
#include "shell/AppBadgeHelper.h"
#include "shell/FlowManager.h"
#include "shell/VCPresentationManager.h"

namespace qv {

namespace ui = platform::ui;

RecentsCoordinator::RecentsCoordinator(TabParts parts) : parts_(std::move(parts)) {}

// Fills the links in an order that matters in two places: `voicemailHandler` before
// `lastFetchedVoicemails`, and `findOrCreateEndpoint` before `makeCallInfo`. The later callback of
// each pair captures a copy of the earlier one, so swapping them would copy an empty function.
std::shared_ptr<ui::ViewController> RecentsCoordinator::makeCallsTab() {
    auto& runtime = parts_.appParts.runtime;
    std::weak_ptr<ChatUniverse> hub = parts_.app.hub();
    // Asks the universe for its world at each call instead of keeping the one present now, so the
    // handlers below come from whatever world is current. Null when the universe is gone.
    auto world = [hub] {
        auto universe = hub.lock();
        return universe ? universe->world() : nullptr;
    };
    CallsViewController::Links links;
    links.history = parts_.app.history();
    links.cell.findOrCreateEndpoint = [hub](const std::string& phone) -> std::shared_ptr<ZREndpointProtocol> {
        auto universe = hub.lock();
        return universe ? universe->findOrCreateEndpointForString(phone) : nullptr;
    };
    // The cast yields null both for a missing handler and for one of another type, so callers have
    // a single case to check.
    links.voicemailHandler = [world] {
        auto main = world();
        return main ? std::dynamic_pointer_cast<VoicemailStanzaHandler>(main->voicemailHandler()) : nullptr;
    };
    links.cell.lastFetchedVoicemails = [voicemails = links.voicemailHandler] {
        auto handler = voicemails();
        return handler ? handler->lastFetchedVoicemails() : std::map<std::string, int64_t>{};
    };
    links.cell.formatDate = [dates = parts_.dates](platform::Value::Date date) { return dates->formatDate(date); };
    links.callLogHandler = [world] {
        auto main = world();
        return main ? std::dynamic_pointer_cast<XmppCallLogBlock>(main->callLogHandler()) : nullptr;
    };
    links.isLogged = parts_.isLogged;
    // Without a universe or a multiplexor the token is empty and `handler` never runs; nothing
    // subscribes later on its own. The observer holds the multiplexor weakly, so the connection
    // isn't kept alive by its own observer, and it reads `logged()` at notification time instead
    // of taking a value from the notification.
    links.observeLogged = [hub](std::function<void(bool)> handler) -> platform::ObserverToken {
        auto universe = hub.lock();
        auto multiplexor = universe ? universe->multiplexor() : nullptr;
        if (!multiplexor) return {};
        std::weak_ptr<CommKitMultiplexor> weak = multiplexor;
        auto observation = multiplexor->addPropertyObserver(std::string(CommKitMultiplexor::kLoggedKey), false,
                                                            [weak, handler = std::move(handler)](const auto&) {
                                                                if (auto connection = weak.lock()) handler(connection->logged());
                                                            });
        // The screen keeps a token: it holds the observation, which ends with it.
        return std::make_shared<platform::ObserverRegistration>([observation](const platform::Notification&) {});
    };
    // The badge helper is fetched once, while the links are filled, unlike the world above; a
    // helper that replaced it later would not be seen by this tab.
    links.newVoicemails = [badges = std::weak_ptr<AppBadgeHelper>(parts_.badge())]() -> int64_t {
        auto keeper = badges.lock();
        return keeper ? keeper->newVoicemails() : 0;
    };
    links.contactsReady = [contacts = std::weak_ptr<ContactsHelper>(parts_.app.contacts())] {
        auto helper = contacts.lock();
        return helper && helper->isReady();
    };
    // An endpoint without a contact is unknown, and so is one whose contact has any type but the
    // user type. This is the exact negation of `isInContactBook` in makeVoicemails(), so the two
    // should change together.
    links.isUnknownCaller = [](const ZREndpointProtocol& endpoint) {
        auto contact = endpoint.contact();
        return !contact || contact->type() != ZRContactType::ZRContactTypeUser;
    };
    std::weak_ptr<FlowManager> flow = parts_.flow;
    links.newContact = [flow](const std::string& phone) {
        if (auto manager = flow.lock()) manager->changeDetailToNewContactWithPhoneString(phone, false);
    };
    // Reads `parts_` through a plain `this`, hence the check of `alive` first: once that has
    // expired, no details screen is made and the caller gets null. The row is set after
    // construction, since it isn't one of the screen's parts.
    links.makeCallInfo = [this, alive = parts_.alive, find = links.cell.findOrCreateEndpoint](
                             std::shared_ptr<const MergedHistoryEventCall> row) -> std::shared_ptr<ui::ViewController> {
        if (alive.expired()) return nullptr;
        CallInfoViewController::Parts parts;
        parts.history = parts_.app.history();
        parts.helper = parts_.app.contacts();
        parts.model = parts_.app.contactModel();
        parts.navigation = parts_.flow;
        parts.blacklist = parts_.blockList();
        parts.hud = &parts_.hud;
        parts.presentation = parts_.presentation;
        parts.findOrCreateEndpoint = find;
        auto screen = std::make_shared<CallInfoViewController>(std::move(parts));
        screen->setHistoryEventCall(std::move(row));
        return screen;
    };
    links.addToExistingContact = parts_.addToExistingContact;
    links.endpointPreview = parts_.endpointPreview;
    links.onboardingView = parts_.onboardingView;
    // Must stay ahead of the std::move(links) at the end, which leaves the callbacks in an
    // unspecified state. The two links assigned after it are not on its list.
    parts_.linkAudit.check("CallsViewController", {QV_LINK(links, contactsReady), QV_LINK(links, isUnknownCaller), QV_LINK(links, addToExistingContact),
                                             QV_LINK(links, newContact), QV_LINK(links, endpointPreview), QV_LINK(links, onboardingView)});
    links.detailNavigation = parts_.detailNavigation;
    links.displayEmptyScreen = parts_.displayEmptyScreen;
    return std::make_shared<CallsTabContent>(runtime, parts_.tabNavigation, std::move(links), parts_.installEmptyDetail);
}

// `rows` refers into `links` itself, so whatever is assigned through it has to be in place before
// `links` is moved into the screen on the last line.
std::shared_ptr<VoicemailsViewController> RecentsCoordinator::makeVoicemails() {
    auto& runtime = parts_.appParts.runtime;
    std::weak_ptr<ChatUniverse> hub = parts_.app.hub();
    std::weak_ptr<FlowManager> flow = parts_.flow;
    VoicemailsViewController::Links links;
    auto& rows = links.table.rows;
    rows.findOrCreateEndpoint = [hub](const std::string& phone) -> std::shared_ptr<ZREndpointProtocol> {
        auto universe = hub.lock();
        return universe ? universe->findOrCreateEndpointForString(phone) : nullptr;
    };
    rows.formatDate = [dates = parts_.dates](platform::Clock::WallTime date) { return dates->formatDate(date); };
    // Walks from universe to world to handler anew at each call, with null as the result if any
    // step is missing or the handler is of another type.
    rows.voicemailHandler = [hub]() -> std::shared_ptr<VoicemailStanzaHandler> {
        auto universe = hub.lock();
        auto world = universe ? universe->world() : nullptr;
        return world ? std::dynamic_pointer_cast<VoicemailStanzaHandler>(world->voicemailHandler()) : nullptr;
    };
    std::weak_ptr<VoicemailFileCache> files = parts_.app.voicemailFiles();
    // With the cache gone nothing is fetched and `done` isn't called, so a caller can't take the
    // completion for granted.
    rows.fetchCachedRemoteFile = [files](const std::optional<std::string>& url, VoicemailFileCache::Completion done) {
        if (auto cache = files.lock()) cache->fetchCachedRemoteFile(url, std::move(done));
    };
    rows.removeCachedFiles = [files](const Voicemail& voicemail) {
        if (auto cache = files.lock()) cache->removeCachedFiles(voicemail);
    };
    rows.removeCachedTranscript = [files](const VMTranscription& transcription) {
        if (auto cache = files.lock()) cache->removeCachedFile(transcription);
    };
    // The profile is fetched at each call, so a plan that changes while the list is open is
    // noticed; no profile counts as no active plan.
    rows.isVormelianPlusActive = [profile = parts_.profile, settings = &parts_.app.serverSettings()] {
        auto vcard = profile();
        return vcard && vcard->isVormelianPlusActive(*settings);
    };
    rows.showVormelianPlus = [flow] {
        if (auto manager = flow.lock()) manager->changeDetailToVormelianPlus();
    };
    rows.showAlert = [presentation = std::weak_ptr<VCPresentationManager>(parts_.presentation)](const std::string& title, const std::string& message) {
        if (auto queue = presentation.lock()) queue->showAlertWithTitle(title, message, std::function<void()>{});
    };
    // The step is queued, not run in place: it starts after the current main queue work has
    // finished. Capturing `runtime` by reference binds to the runtime object, not to the local
    // name, so it stays valid after this method returns.
    links.table.addOperation = [&runtime](std::function<void()> step) { runtime.mainQueue.async(std::move(step)); };
    links.table.showProgress = [hud = &parts_.hud] { hud->showWithDefaultTimeout(); };
    links.table.hideProgress = [hud = &parts_.hud] { hud->hide(); };
    links.table.contactsReady = [contacts = std::weak_ptr<ContactsHelper>(parts_.app.contacts())] {
        auto helper = contacts.lock();
        return helper && helper->isReady();
    };
    links.table.isInContactBook = [](const ZREndpointProtocol& endpoint) {
        auto contact = endpoint.contact();
        return contact && contact->type() == ZRContactType::ZRContactTypeUser;
    };
    // Opens details only for a contact that really is an NMContact. A null endpoint, an endpoint
    // without a contact and a contact of another type are all ignored.
    links.table.showContactDetails = [flow](std::shared_ptr<ZREndpointProtocol> endpoint) {
        auto manager = flow.lock();
        auto contact = endpoint ? std::dynamic_pointer_cast<NMContact>(endpoint->contact()) : nullptr;
        if (manager && contact) manager->changeDetailToContactDetailsForContact(contact, false);
    };
    links.table.call = [flow](std::shared_ptr<ZREndpointProtocol> endpoint) {
        if (auto manager = flow.lock()) manager->showCallScreenForEndpoint(endpoint);
    };
    links.table.sendMessage = [flow](std::shared_ptr<ZREndpointProtocol> endpoint) {
        if (auto manager = flow.lock()) manager->changeDetailToChatForEndpoint(endpoint, std::nullopt, false, false, false);
    };
    links.table.newContact = [flow](const std::string& phone) {
        if (auto manager = flow.lock()) manager->changeDetailToNewContactWithPhoneString(phone, false);
    };
    links.table.addToExistingContact = parts_.addToExistingContact;
    links.table.endpointPreview = parts_.endpointPreview;
    // The links assigned below this check (the login wait, the number format, the navigation and
    // the audio session) are not named to the audit.
    parts_.linkAudit.check("VoicemailsTableDelegate", {QV_LINK(links, table.contactsReady), QV_LINK(links, table.isInContactBook),
                                                 QV_LINK(links, table.showContactDetails), QV_LINK(links, table.addToExistingContact),
                                                 QV_LINK(links, table.newContact), QV_LINK(links, table.endpointPreview)});
    links.waitTillLogged = loginWaitLink<VoicemailsViewController::LoginWait>(flow);
    links.formatNumber = [](const std::string& number) { return CUtilPhoneNumberFormatter::sharedFormatter().formatNumber(number, true); };
    links.navigation = parts_.flow;
    // The voicemail player shares the calls' audio manager: one owner of the app's audio session.
    rows.audio = AudioPlaybackSession::forAudioManager(parts_.app.calls().audioManager());
    return std::make_shared<VoicemailsViewController>(runtime, std::move(links));
}

}  // namespace qv
