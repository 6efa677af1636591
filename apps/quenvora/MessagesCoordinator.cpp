/*
 * Builds the screens of the Messages tab: the tab itself, a chat, the info screen of a person or
 * group, and the sticker picker. Each screen gets a struct of closures and does its outside work
 * through them, such as alerts, navigation, endpoint lookup and downloads. Those closures hold the
 * hub, the flow manager and the presentation queue weakly and lock them at each call, so a screen
 * that outlives them gets null, false or no action. Closures that use the coordinator itself ask
 * the alive token first. Links pass the link audit before they are moved into their screen. A chat
 * opens its info screen through makeInfo, and both take their picture viewer's links from
 * attachmentViewerLinks.
 */
#include "apps/quenvora/MessagesCoordinator.h"

#include <map>
#include <set>
#include <string>
#include <vector>

#include "ads/interstitial/InterstitialAdCoordinator.h"
#include "account/screens/SharingInfoPresenter.h"
#include "apps/quenvora/LoginWaitLink.h"
#include "apps/quenvora/MainTabContents.h"
#include "contacts/ContactModel.h"
#include "contacts/ContactsHelper.h"
#include "contacts/DIDRegistry.h"
#include "contacts/NMContact.h"
#include "contacts/screens/ContactSheets.h"
#include "contacts/screens/SelectContactsViewController.h"
#include "foundation/CUtilPhoneNumberFormatter.h"
#include "foundation/CUtilSimpleDateFormatter.h"
#include "foundation/views/ProgressHUD.h"
#include "messaging/attachments/AttachmentItem.h"
#include "messaging/attachments/AttachmentPicker.h"
#include "messaging/attachments/StickerImageCache.h"
#include "messaging/attachments/StickerSearch.h"
#include "messaging/model/ChatDrafts.h"
#include "messaging/screens/ChatViewController.h"
#include "messaging/screens/MessageGroupInfoViewController.h"
#include "messaging/screens/MessageInfoViewController.h"
#include "messaging/screens/StickerCollectionViewController.h"
#include "platform/ui/Pasteboard.h"
#include "session/AppWorld.h"
#include "session/ChatUniverse.h"
#include "session/CommKitMultiplexor.h"
#include "session/PYXGroupInfoStanzaHandler.h"
#include "session/QBTracker.h"
#include "session/SKReachability.h"
#include "session/VormelianState.h"
#include "session/XmppGroupContact.h"
#include "session/XmppVCardInfo.h"
#include "session/ZREndpointProtocol.h"
#include "session/ZRUUID.h"
#include "shell/FlowManager.h"
#include "shell/MasterViewController.h"
#include "shell/VCPresentationManager.h"

namespace qv {

namespace {

namespace ui = platform::ui;

// The sticker picker's answer as the composer takes it: an animated sticker as its GIF bytes,
// a still one as its picture; an item without a picture is no pick.
std::optional<PickedPicture> pickedPictureOf(const std::shared_ptr<AttachmentItem>& item) {
    if (!item) return std::nullopt;
    if (item->type() == AttachmentItem::Type::animated) {
        if (auto gif = item->data()) return PickedPicture{std::nullopt, std::move(*gif)};
        // An animated sticker without bytes ends here and does not fall through to its still
        // picture, so an animated pick is never turned into a still one unnoticed.
        return std::nullopt;
    }
    if (auto still = item->stillImage()) return PickedPicture{std::move(*still), std::nullopt};
    return std::nullopt;
}

}  // namespace

MessagesCoordinator::MessagesCoordinator(TabParts parts, ChatParts chat) : parts_(std::move(parts)), chat_(std::move(chat)) {}

// Fills the links of the tab and hands them over by move, so everything that reads links here has
// to come before the last statement. The date formatter is captured by value, while the queue and
// the flow manager are captured weakly.
std::shared_ptr<ui::ViewController> MessagesCoordinator::makeMessagesTab() {
    std::weak_ptr<FlowManager> flow = parts_.flow;
    std::weak_ptr<VCPresentationManager> presentation = parts_.presentation;
    MessagesViewController::Links links;
    links.formatDate = [dates = parts_.dates](platform::Value::Date date) { return dates->formatDate(date); };
    links.showAlert = [presentation](const std::string& title, const std::string& message, const std::vector<std::string>& buttons,
                                     const std::optional<std::string>& cancel, int priority,
                                     std::function<void(std::optional<std::size_t>)> completion) {
        auto queue = presentation.lock();
        // With the queue gone nothing is shown and the completion is not called either, so a
        // caller must not count on an answer.
        if (!queue) return;
        queue->showAlertWithTitle(title, message, buttons, cancel, priority, [completion](int64_t index, bool cancelled) {
            if (!completion) return;
            // The queue's signed index becomes an optional button. Index 1, not cancelled, gives
            // 1; index -1, or any index with cancelled set, gives no button. The sign is tested
            // before the cast because -1 as a size_t would be a huge index.
            completion(cancelled || index < 0 ? std::nullopt : std::optional<std::size_t>(static_cast<std::size_t>(index)));
        });
    };
    // A delete waits for the session behind the overlay; a wait that ends without one says so.
    links.showHUDTillLoggedAndExec = [flow](std::function<void()> block) {
        // If the flow manager is gone the block is dropped without running, so nothing is deleted
        // without the wait.
        if (auto manager = flow.lock()) manager->showHUDTillLoggedAndExecWithCompletion(std::move(block));
    };
    // Asked anew at each call, so the answer changes once the contacts have loaded. A helper that
    // is gone counts as not ready.
    links.contactsReady = [contacts = std::weak_ptr<ContactsHelper>(parts_.app.contacts())] {
        auto helper = contacts.lock();
        return helper && helper->isReady();
    };
    // Here the contact's type decides. The person info screen below uses a different test for its
    // link of the same name: it asks the stored contact itself.
    links.isInContactBook = [](const ZRContactProtocol& contact) { return contact.type() == ZRContactType::ZRContactTypeUser; };
    links.showContactDetails = [flow](const std::shared_ptr<ZRContactProtocol>& contact) {
        auto manager = flow.lock();
        // The cast sits in the initializer so that one condition covers both needs: a live flow
        // manager and a contact that is an NMContact. Other kinds of contact, and null, open
        // nothing.
        if (auto stored = std::dynamic_pointer_cast<NMContact>(contact); manager && stored) {
            manager->changeDetailToContactDetailsForContact(stored, false);
        }
    };
    links.newContact = [flow](const std::string& phone) {
        if (auto manager = flow.lock()) manager->changeDetailToNewContactWithPhoneString(phone, false);
    };
    links.addToExistingContact = parts_.addToExistingContact;
    links.onboardingView = parts_.onboardingView;
    // The audit has to run while the closures are still in links, since the move below takes them
    // away. The two links set after it are not among those it is given.
    parts_.linkAudit.check("MessagesViewController", {QV_LINK(links, contactsReady), QV_LINK(links, isInContactBook), QV_LINK(links, showContactDetails),
                                                QV_LINK(links, addToExistingContact), QV_LINK(links, newContact), QV_LINK(links, onboardingView)});
    links.detailNavigation = parts_.detailNavigation;
    links.displayEmptyScreen = parts_.displayEmptyScreen;
    // shared_from_this needs the messaging context to be owned by a shared_ptr already; otherwise
    // it throws. The tab gets a shared pointer to the context, not a bare reference.
    return std::make_shared<MessagesTabContent>(parts_.app.messaging().shared_from_this(), parts_.tabNavigation, std::move(links),
                                                parts_.installEmptyDetail);
}

// Returns a fresh set of viewer links at each call. They hold no pointer to the coordinator: the
// queue is weak and the web address is copied. That is why the chat and info screens can keep and
// copy them without asking the alive token.
AttachmentViewVC::Links MessagesCoordinator::attachmentViewerLinks() {
    std::weak_ptr<VCPresentationManager> presentation = parts_.presentation;
    AttachmentViewVC::Links links;
    links.trackAction = [](const std::string& subCategory, const std::string& action) {
        if (auto tracker = QBTracker::sharedTracker()) tracker->trackActionWithSubCategory(subCategory, action, std::nullopt);
    };
    links.photos = parts_.app.sharedPhotoLibrary();
    links.showPhotosPermissionAlert = [presentation] {
        if (auto queue = presentation.lock()) queue->showPhotosPermissionAlert();
    };
    links.makeSheet = [web = chat_.appOptions.hub.namespaces.webAddress](std::vector<platform::Value> things) -> std::shared_ptr<ui::ActivityViewController> {
        return std::make_shared<TitledShareSheet>(ActivityTitleProvider(web), std::move(things));
    };
    // A popover at its anchor, or full screen without one, through the presentation queue.
    links.present = [presentation](const std::shared_ptr<ui::ActivityViewController>& sheet, const std::shared_ptr<ui::View>& anchor) {
        auto queue = presentation.lock();
        if (!queue || !sheet) return;
        if (anchor) {
            // The popover's rectangle is the anchor's own bounds, so it points at the whole view
            // that was tapped. Any arrow direction is allowed.
            queue->showPopoverViewController(sheet, ui::PresentationController::ArrowAny, anchor, anchor->bounds());
        } else {
            queue->showAgnosticModalViewController(sheet);
        }
    };
    parts_.linkAudit.check("AttachmentViewVC", {QV_LINK(links, trackAction), QV_LINK(links, photos), QV_LINK(links, showPhotosPermissionAlert),
                                                QV_LINK(links, present), QV_LINK(links, makeSheet)});
    return links;
}

// Makes a new chat screen at each call; only the drafts are shared between them. Several closures
// hold the app's state, analytics, photo library and progress overlay by plain reference or
// pointer, so these must outlive the screens made here.
std::shared_ptr<ChatViewController> MessagesCoordinator::makeChatScreen() {
    auto& state = parts_.app.state();
    // The draft store is made with the first chat screen and reused for later ones, so all of them
    // work on the same drafts. Its map reads and writes cachedChatData in the app's state through
    // a plain reference, so the state must outlive drafts_ as well.
    if (!drafts_) {
        ChatDrafts::Map map{[&state] { return state.cachedChatData(); },
                            [&state](platform::Value::Map drafts) { state.setCachedChatData(std::move(drafts)); }};
        drafts_ = std::make_shared<ChatDrafts>(std::move(map), parts_.app.privateFolder() / "ChatDrafts");
    }
    std::weak_ptr<ChatUniverse> hub = parts_.app.hub();
    std::weak_ptr<FlowManager> flow = parts_.flow;
    std::weak_ptr<VCPresentationManager> presentation = parts_.presentation;
    ChatViewController::Links links;
    links.trackEvent = [&analytics = parts_.appParts.analytics](const std::string& name, const platform::Value::Map& info) {
        analytics.logEvent(name, info);
    };
    // The tagline and the autocorrection flag are read at each call, so a changed setting reaches
    // a chat that is already open.
    links.signature = [&state] { return state.taglineSms(); };
    links.autocorrectionDisabled = [&state] { return state.flag(VormelianState::Flag::disableAutocorrect); };
    links.fireInterstitialEvent = [&center = parts_.appParts.runtime.notificationCenter](const std::string& name) {
        InterstitialAdCoordinator::fireEventWithName(center, name);
    };
    // This flag is copied once, unlike the settings read through closures above. A change made
    // while a chat is open reaches only the chat screens made later.
    links.mmsSaveToCameraRoll = state.flag(VormelianState::Flag::mmsSaveToCameraRoll);
    links.saveToPhotoAlbum = [&photos = parts_.app.photoLibrary()](const platform::Image& image) { photos.saveImage(image); };
    // A plain pointer, not an owner: the screen reads the state in place, and the state has to
    // stay alive as long as the screen does.
    links.preferences = &state;
    links.isMainTabScreen = [](const ui::ViewController& screen) { return dynamic_cast<const MasterViewController*>(&screen) != nullptr; };
    links.hasAccount = [hub] {
        auto universe = hub.lock();
        return universe && universe->account() != nullptr;
    };

    // The wait for the session before a send, and its alerts.
    links.waitTillLogged = [flow](double timeout, double interval, std::function<void(ChatViewController::Links::LoginWait)> done) {
        auto manager = flow.lock();
        // No flow manager means no wait and no call of done, so the caller hears nothing in that
        // case.
        if (!manager) return;
        manager->waitTillLoggedWithTimeout(timeout, interval, true, false, [done](FlowManager::WaitLoginState wait) {
            // The two wait enums are matched by number through int. Their enumerators must keep
            // the same values: reordering one of them would still compile but report the wrong
            // outcome to the chat.
            done(static_cast<ChatViewController::Links::LoginWait>(static_cast<int>(wait)));
        });
    };
    links.showConnectingAlert = [presentation] {
        if (auto queue = presentation.lock()) queue->showConnectingAlertWithCompletion(nullptr);
    };
    links.showNoConnectionAlert = [presentation] {
        if (auto queue = presentation.lock()) queue->showNoConnectionAlertWithCompletion(nullptr);
    };

    // Choosing the recipients of a new chat.
    auto& recipients = links.recipients;
    recipients.tokens.findExistingEndpoint = [hub](const std::string& normalized) -> std::shared_ptr<ZREndpointProtocol> {
        auto universe = hub.lock();
        return universe ? universe->findExistingEndpointForString(normalized) : nullptr;
    };
    recipients.tokens.findOrCreateEndpoint = [hub](const std::string& text) -> std::shared_ptr<ZREndpointProtocol> {
        auto universe = hub.lock();
        return universe ? universe->findOrCreateEndpointForString(text) : nullptr;
    };
    recipients.tokens.isPhoneStringVormelian = [registry = std::weak_ptr<DIDRegistry>(parts_.app.didRegistry())](const std::string& number) {
        auto dids = registry.lock();
        return dids && dids->isPhoneStringVormelian(number);
    };
    recipients.tokens.showEmergencyServiceAlert = [presentation] {
        if (auto queue = presentation.lock()) queue->showEmergencyServiceAlertWithCompletion(nullptr);
    };
    std::weak_ptr<ContactModel> model = parts_.app.contactModel();
    // Gathers the contacts as base-class pointers for the recipient field. When the model is gone
    // the list is empty, not an error.
    recipients.allContacts = [model] {
        std::vector<std::shared_ptr<ZRContactProtocol>> all;
        if (auto contacts = model.lock()) {
            for (auto& contact : contacts->all()) all.push_back(std::move(contact));
        }
        return all;
    };
    recipients.contactsReady = [contacts = std::weak_ptr<ContactsHelper>(parts_.app.contacts())] {
        auto helper = contacts.lock();
        return helper && helper->isReady();
    };
    recipients.showContactsAlert = [presentation] {
        if (auto queue = presentation.lock()) queue->showContactsNotReadyAlert();
    };
    // The contact picker goes through this app's presentation queue, shared or not.
    recipients.selectContacts = [model, presentation](std::function<void(std::vector<std::shared_ptr<ZRContactProtocol>>)> done) {
        auto contacts = model.lock();
        auto queue = presentation.lock();
        // Both are needed: the model fills the picker and the queue shows it. If either is gone,
        // no picker appears and done is not called.
        if (!contacts || !queue) return;
        auto picker = std::make_shared<SelectContactsViewController>(presentation, contacts, true, [done](std::set<std::shared_ptr<NMContact>> chosen) {
            // The picker answers with a set ordered by pointer, so a contact comes at most once
            // and the vector's order is not the order of the taps.
            if (done) done(std::vector<std::shared_ptr<ZRContactProtocol>>(chosen.begin(), chosen.end()));
        });
        queue->showAgnosticModalViewController(picker, 1);
    };
    recipients.selectEndpoint = [presentation](const std::vector<std::shared_ptr<ZREndpointProtocol>>& endpoints, const std::string& title,
                                               const std::shared_ptr<ui::View>& source,
                                               std::function<void(std::shared_ptr<ZREndpointProtocol>)> done) {
        ContactSheets::selectFrom(presentation, endpoints, title, source, std::move(done));
    };
    recipients.groupHandler = [hub]() -> std::shared_ptr<PYXGroupInfoStanzaHandler> {
        auto universe = hub.lock();
        // The world is tested as well as the universe, since a live universe may have none yet.
        // Callers must be ready for a null handler.
        return universe && universe->world() ? universe->world()->groupHandler() : nullptr;
    };
    recipients.showAlert = [presentation](const std::string& title, const std::string& message) {
        if (auto queue = presentation.lock()) queue->showAlertWithTitle(title, message, nullptr);
    };
    recipients.showProgress = [hud = &parts_.hud] { hud->showWithDefaultTimeout(); };
    recipients.hideProgress = [hud = &parts_.hud] { hud->hide(); };

    // This closure calls back into the coordinator through this, which does not keep it alive. The
    // alive token is therefore asked first, and once it has expired the chat gets no info screen
    // instead of a call on a destroyed object.
    links.makeInfo = [this, alive = parts_.alive](const std::shared_ptr<ZREndpointProtocol>& endpoint,
                                                                bool group) -> std::shared_ptr<ui::ViewController> {
        return alive.expired() ? nullptr : makeChatInfoScreen(endpoint, group);
    };

    // The picture and sticker pickers and their preferences.
    links.makeAttachmentPicker = chat_.makeAttachmentPicker;
    links.pickerAllowsEditing = [&state] { return state.flag(VormelianState::Flag::mmsPickerAllowEdit); };

    // The bubbles' taps and menus: the viewer of a tapped picture, a group sender's contact card,
    // the share sheets, the pasteboard, and a tapped phone number's call.
    links.viewer = attachmentViewerLinks();
    auto& table = links.table;
    table.showContactDetails = [flow](const std::shared_ptr<ZRContactProtocol>& contact) {
        auto manager = flow.lock();
        if (auto stored = std::dynamic_pointer_cast<NMContact>(contact); manager && stored) {
            manager->changeDetailToContactDetailsForContact(stored, false);
        }
    };
    table.shareText = [presentation](const std::string& text, ui::View& from) {
        auto queue = presentation.lock();
        // An empty text opens no sheet, as there would be nothing to share.
        if (!queue || text.empty()) return;
        auto sheet = std::make_shared<ui::ActivityViewController>(std::vector<platform::Value>{platform::Value(text)});
        sheet->setCompletion([](std::optional<std::string>, bool) {});
        // The menu passes the view by reference, but the queue takes a shared pointer. The view
        // must therefore be owned by a shared_ptr, as shared_from_this throws otherwise.
        auto source = from.shared_from_this();
        queue->showPopoverViewController(sheet, ui::PresentationController::ArrowAny, source, source->bounds());
    };
    // The viewer links are copied into the closure, so links.viewer has to be filled before this
    // line. A reference would dangle, because links is a local that is moved into the screen at
    // the end.
    table.shareAttachment = [viewer = links.viewer](const std::shared_ptr<AttachmentItem>& item, ui::View& from) {
        AttachmentViewVC::showShareActivityForItem(item, from.shared_from_this(), viewer);
    };
    table.copyGif = [](const Bytes& gif) { ui::Application::shared().pasteboard().setData(gif, ui::Pasteboard::typeGif); };
    // The bitmap is copied into shared ownership, so the picture on the pasteboard does not depend
    // on the caller's image, which may go away after the call.
    table.copyImage = [](const platform::Image& image) {
        ui::Application::shared().pasteboard().setImage(ui::Picture::withBitmap(std::make_shared<const platform::Image>(image)));
    };
    table.cells.endpointForNumber = [hub](const std::string& normalized) -> std::shared_ptr<ZREndpointProtocol> {
        auto universe = hub.lock();
        // An empty number is stopped here, because the call behind it may create an endpoint and
        // would otherwise be asked for one without an address.
        return universe && !normalized.empty() ? universe->findOrCreateEndpointForString(normalized) : nullptr;
    };
    table.cells.navigation = flow;
    parts_.linkAudit.check("ChatViewController", {QV_LINK(links, trackEvent), QV_LINK(links, autocorrectionDisabled), QV_LINK(links, waitTillLogged), QV_LINK(links, makeInfo),
                                                  QV_LINK(links, makeAttachmentPicker), QV_LINK(links, table.showContactDetails),
                                                  QV_LINK(links, table.shareText), QV_LINK(links, table.shareAttachment),
                                                  QV_LINK(links, table.copyGif), QV_LINK(links, table.copyImage),
                                                  QV_LINK(links, table.cells.endpointForNumber), QV_LINK(links, viewer.present)});
    links.stickerHighlightingStopped = [&state] { return state.flag(VormelianState::Flag::stopStickerButtonHighlighting); };
    // The flag is only ever set here, not cleared. It lives in the shared state and the closure
    // above reads it at each call, so stopping the highlight in one chat stops it for the others
    // too.
    links.stopStickerHighlighting = [&state] { state.setFlag(VormelianState::Flag::stopStickerButtonHighlighting, true); };
    return std::make_shared<ChatViewController>(parts_.app.messaging().shared_from_this(), parts_.flow.lock(), drafts_, std::move(links));
}

// Builds the links that both kinds of info screen share, then branches on group. A group needs an
// endpoint whose contact is an XmppGroupContact; without one the result is null, so callers have
// to check it.
std::shared_ptr<ui::ViewController> MessagesCoordinator::makeChatInfoScreen(const std::shared_ptr<ZREndpointProtocol>& endpoint, bool group) {
    std::weak_ptr<ChatUniverse> hub = parts_.app.hub();
    std::weak_ptr<FlowManager> flow = parts_.flow;
    std::weak_ptr<VCPresentationManager> presentation = parts_.presentation;
    auto context = parts_.app.messaging().shared_from_this();
    // The screen made below, for the picture viewer it pushes on its own stack.
    auto made = std::make_shared<std::weak_ptr<ui::ViewController>>();

    MessageInfoLinks info;
    // The user is the account's own number or service id.
    info.isCurrentUserContact = [profile = parts_.profile](const ZRContactProtocol& contact) {
        // The profile is fetched at each call, so one that arrives after the screen was made still
        // counts. Without a profile or a first endpoint nobody is taken for the user.
        const auto vcard = profile();
        const auto endpoints = contact.endpoints();
        if (!vcard || endpoints.empty() || !endpoints.front()) return false;
        const std::string address = endpoints.front()->normalizedString();
        // Only the contact's first endpoint is compared. The emptiness tests matter: with no phone
        // number in the profile, an endpoint with an empty address would equal it, and a stranger
        // would pass as the user.
        return (!vcard->phoneNumber().empty() && address == vcard->phoneNumber()) ||
               (!vcard->guidString().empty() && address == vcard->guidString());
    };
    info.isFavorite = [contacts = std::weak_ptr<ContactsHelper>(parts_.app.contacts())](const ZRContactProtocol& contact) {
        const auto* person = dynamic_cast<const NMContact*>(&contact);
        auto helper = contacts.lock();
        return person && helper && helper->getFavouriteFor(*person);
    };
    info.currentUserSkittleImage = [profile = parts_.profile, draw = chat_.initialsPicture]() -> ui::PictureRef {
        const auto vcard = profile();
        // Without a profile the picture is drawn from two empty names, so the drawing function
        // must accept them.
        return draw(vcard ? vcard->firstName() : std::string(), vcard ? vcard->lastName() : std::string());
    };
    // The closure is needed before its screen exists, so it holds a shared slot that is filled
    // just before the return. The slot points weakly at the screen; a strong pointer would make
    // the screen own itself through its own links and never be freed.
    info.showAttachment = [made, viewerLinks = attachmentViewerLinks()](const std::shared_ptr<AttachmentItem>& item) {
        auto screen = made->lock();
        auto nav = screen ? screen->navigationController() : nullptr;
        // There is no stack to push on when the screen is gone or not inside a navigation
        // controller, so the tap does nothing.
        if (!nav) return;
        auto viewer = std::make_shared<AttachmentViewVC>(viewerLinks);
        viewer->setItemToShow(item);
        nav->pushViewController(viewer, true);
    };
    info.showContactDetails = [flow](const std::shared_ptr<ZRContactProtocol>& contact, bool replaceNavStack) {
        auto manager = flow.lock();
        if (auto stored = std::dynamic_pointer_cast<NMContact>(contact); manager && stored) {
            // The info screen chooses whether the contact card replaces the stack, while the tab
            // and the chat bubbles always pass false.
            manager->changeDetailToContactDetailsForContact(stored, replaceNavStack);
        }
    };

    // Checked before the branch, because either branch moves info away.
    parts_.linkAudit.check(group ? "MessageGroupInfoViewController" : "MessageInfoViewController",
                           {QV_LINK(info, isCurrentUserContact), QV_LINK(info, isFavorite), QV_LINK(info, currentUserSkittleImage),
                            QV_LINK(info, showAttachment), QV_LINK(info, showContactDetails)});

    std::shared_ptr<ui::ViewController> screen;
    if (group) {
        auto groupContact = endpoint ? std::dynamic_pointer_cast<XmppGroupContact>(endpoint->contact()) : nullptr;
        if (!groupContact) return nullptr;
        auto groupInfo = std::make_shared<MessageGroupInfoViewController>(context, parts_.flow, std::move(info));
        groupInfo->setGroupContact(groupContact);
        screen = groupInfo;
    } else {
        MessageInfoPersonLinks person;
        person.info = std::move(info);
        // This asks only whether the contact is an NMContact. The next link goes further and asks
        // that contact whether it is in the book, so a contact can pass the first test and fail
        // the second.
        person.isAddressBookPerson = [](const ZRContactProtocol& contact) { return dynamic_cast<const NMContact*>(&contact) != nullptr; };
        person.isInContactBook = [](const ZRContactProtocol& contact) {
            const auto* stored = dynamic_cast<const NMContact*>(&contact);
            return stored && stored->isInContactBook();
        };
        person.flipFavorite = [](const std::shared_ptr<ZRContactProtocol>& contact) {
            // Writes the opposite of the current value, so a second call undoes the first.
            // Contacts that are not an NMContact are left alone.
            if (auto stored = std::dynamic_pointer_cast<NMContact>(contact)) stored->setFavorite(!stored->favorite());
        };
        person.findOrCreateEndpoint = [hub](const std::string& phone) -> std::shared_ptr<ZREndpointProtocol> {
            auto universe = hub.lock();
            return universe ? universe->findOrCreateEndpointForString(phone) : nullptr;
        };
        person.hasAccount = [hub] {
            auto universe = hub.lock();
            return universe && universe->account() != nullptr;
        };
        person.showConnectingAlert = [presentation] {
            if (auto queue = presentation.lock()) queue->showConnectingAlertWithCompletion(nullptr);
        };
        person.showAlert = [presentation](const std::string& message) {
            if (auto queue = presentation.lock()) queue->showAlertWithTitle("", message, std::function<void()>{});
        };
        person.showInviteFriendsDialog = [flow](const std::shared_ptr<ZREndpointProtocol>& invited, ui::View&, ui::Rect from,
                                                const std::string& origin) {
            if (auto manager = flow.lock()) manager->showInviteFriendsDialogFor(0, from, invited, origin);
        };
        // A second check under the same name as the one above: that one covered the shared links,
        // by now moved into person.info, and this one covers those a person's screen adds.
        parts_.linkAudit.check("MessageInfoViewController",
                               {QV_LINK(person, isAddressBookPerson), QV_LINK(person, isInContactBook), QV_LINK(person, flipFavorite),
                                QV_LINK(person, findOrCreateEndpoint), QV_LINK(person, hasAccount), QV_LINK(person, showConnectingAlert),
                                QV_LINK(person, showAlert), QV_LINK(person, showInviteFriendsDialog)});
        auto personInfo = std::make_shared<MessageInfoViewController>(context, parts_.flow, std::move(person));
        personInfo->setEndpoint(endpoint);
        screen = personInfo;
    }
    *made = screen;
    return screen;
}

// Makes the picker with its search, preview, download and tracking links. The caller's closure is
// not handed over as it is: the result is first turned into the picture form the composer takes.
std::shared_ptr<ui::ViewController> MessagesCoordinator::makeStickerPicker(StickerPickerDelegate::ResultClosure done) {
    auto& runtime = parts_.appParts.runtime;
    std::weak_ptr<ChatUniverse> hub = parts_.app.hub();
    std::weak_ptr<FlowManager> flow = parts_.flow;
    std::weak_ptr<bool> alive = parts_.alive;
    StickerCollectionViewController::Links links;
    links.data.waitTillLogged = loginWaitLink<StickerDataSource::LoginWait>(flow);
    links.data.fetchStickers = [hub, web = chat_.appOptions.hub.namespaces.webAddress](const std::string& search, StickerSearch::Completion completion) {
        auto universe = hub.lock();
        auto world = universe ? universe->world() : nullptr;
        auto handler = world ? world->stickerHandler() : nullptr;
        // The handler is reached through hub and world, and any of them may be missing. The search
        // is then answered with no result, so the picker is not left waiting for one.
        if (!handler) return completion(std::nullopt);
        StickerSearch::fetchStickers(*handler, web, search, std::move(completion));
    };
    // A reachability check supplied with the app parts wins; the system one is used when none was
    // given.
    links.data.isReachable = [reachable = parts_.appParts.isReachable] { return reachable ? reachable() : SKReachability::isReachable(); };
    // Previews come through the sticker picture cache, kept among the app's caches.
    links.data.loadImage = StickerDataSource::loadImageThrough(StickerImageCache::create(
        {[this, alive](platform::HttpRequest request, platform::HttpCompletion done) {
             // Once the coordinator is gone the request is not started, but it is still answered,
             // with an empty result, so that whoever waits for the picture gets an end.
             if (alive.expired()) return done(platform::HttpResult{});
             parts_.app.attachmentHttp().start(std::move(request), std::move(done));
         },
         chat_.appOptions.cachesFolder.value_or(chat_.appOptions.appGroupFolder / "Caches") / "StickerPictures"}));
    links.data.impact = [] { ui::Application::shared().playHaptic("impact.heavy"); };
    links.expand = [this, alive](const std::string& url, const std::string& messageId, StickerCollectionViewController::DownloadReceiver receiver) {
        // As with the previews, an expired token still gets an answer: no item and no further
        // value.
        if (alive.expired()) return receiver(nullptr, std::nullopt);
        parts_.app.attachments().expandAttachmentFromURL(url, messageId, std::move(receiver));
    };
    // Should the new id fail to serialize, the message id is an empty string.
    links.newMessageId = [] { return ZRUUID::init().serialize().value_or(""); };
    links.trackEvent = [&analytics = parts_.appParts.analytics](const std::string& event, const std::map<std::string, std::string>& info) {
        // The picker reports plain strings, while analytics takes platform values, so each entry
        // is wrapped under its own key.
        platform::Value::Map values;
        for (const auto& [key, value] : info) values[key] = platform::Value(value);
        analytics.logEvent(event, std::move(values));
    };
    // Uses the same overlay as the recipient field of the chat. It is held by plain pointer, so it
    // must outlive the picker.
    links.progressOverlay = [hud = &parts_.hud](bool shown) {
        if (shown) hud->showWithDefaultTimeout();
        else hud->hide();
    };
    links.dismissSheet = [presentation = std::weak_ptr<VCPresentationManager>(parts_.presentation)](const std::shared_ptr<ui::ViewController>& sheet) {
        if (auto queue = presentation.lock()) queue->dismissPresentedViewController(sheet, nullptr);
    };
    parts_.linkAudit.check("StickerCollectionViewController", {QV_LINK(links, expand), QV_LINK(links, newMessageId),
                                                               QV_LINK(links, trackEvent), QV_LINK(links, progressOverlay),
                                                               QV_LINK(links, dismissSheet)});
    auto picker = std::make_shared<StickerCollectionViewController>(runtime, std::move(links));
    picker->setResultClosure([done = std::move(done)](std::shared_ptr<AttachmentItem> item, int sourceType, bool cancelled) {
        // A cancelled pick is passed on too, with its flag, so the caller learns that the picker
        // has ended. An item without a usable picture arrives as an empty pick even when cancelled
        // is false, so both have to be checked.
        if (done) done(pickedPictureOf(item), sourceType, cancelled);
    });
    return picker;
}

}  // namespace qv
