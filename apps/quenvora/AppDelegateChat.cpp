// The conversation screens the app opens, and what they reach of it.
#include <set>
#include <string>
#include <vector>

#include "apps/quenvora/AppDelegate.h"

#include "ads/interstitial/InterstitialAdCoordinator.h"
#include "contacts/ContactModel.h"
#include "contacts/ContactsHelper.h"
#include "contacts/DIDRegistry.h"
#include "contacts/NMContact.h"
#include "account/screens/SharingInfoPresenter.h"
#include "contacts/screens/ContactSheets.h"
#include "contacts/screens/SelectContactsViewController.h"
#include "foundation/views/ProgressHUD.h"
#include "foundation/views/AnimatedImageView.h"
#include "messaging/attachments/StickerImageCache.h"
#include "messaging/attachments/AttachmentItem.h"
#include "messaging/attachments/AttachmentPicker.h"
#include "messaging/attachments/StickerSearch.h"
#include "messaging/screens/StickerCollectionViewController.h"
#include "session/ZRUUID.h"
#include "session/SKReachability.h"
#include "session/ServiceNamespaces.h"
#include <map>
#include "platform/ui/Application.h"
#include "platform/ui/ImagePickerController.h"
#include "platform/ui/Pasteboard.h"
#include "apps/quenvora/LinkAudit.h"
#include "messaging/model/ChatDrafts.h"
#include "messaging/screens/AttachmentViewVC.h"
#include "messaging/screens/ChatViewController.h"
#include "messaging/screens/MessageGroupInfoViewController.h"
#include "messaging/screens/MessageInfoViewController.h"
#include "platform/PhotoLibrary.h"
#include "session/AppWorld.h"
#include "session/ChatUniverse.h"
#include "session/PYXGroupInfoStanzaHandler.h"
#include "session/QBTracker.h"
#include "session/VormelianState.h"
#include "session/XmppGroupContact.h"
#include "session/XmppVCardInfo.h"
#include "session/ZREndpointProtocol.h"
#include "shell/FlowManager.h"
#include "shell/MasterViewController.h"
#include "shell/VCPresentationManager.h"

namespace qv {

namespace {

namespace ui = platform::ui;

// What the conversation screen's picture and sticker pickers reach in the app: the photo
// library's permission, the device's picture sources (the camera, its permission, and the
// library the system's image picker offers), the presentation queue's sheet, alerts and image
// picker, the flow manager's sticker picker and settings page, and (with `trackActions`) the
// stats tracker.
struct ChatPickerParts {
    // The queue and the photo library are plain references, so both must outlive every picker made
    // from these parts. The two managers are weak and are locked at each use.
    platform::Queue& mainQueue;
    platform::PhotoLibrary& photos;
    std::shared_ptr<ui::ImagePickerSources> sources;
    std::weak_ptr<VCPresentationManager> presentation;
    std::weak_ptr<FlowManager> flow;
    // attachmentPickerMaker fills this from the sharedHub option, so picker actions reach the
    // tracker only when that option is on.
    bool trackActions = false;
};

// The attachment picker's side of one system image picker: hands its pick or cancel on once,
// and only for the picker it showed.
class ImagePickerAnswer : public ui::ImagePickerControllerDelegate {
public:
    using Done = std::function<void(std::optional<AttachmentPicker::MediaInfo>)>;

    // A second call replaces the waiting closure without running it. The earlier picker then fails
    // the address check below, so its late answer is ignored.
    void show(const std::shared_ptr<ui::ImagePickerController>& picker, Done done) {
        shown_ = picker;
        done_ = std::move(done);
    }
    std::shared_ptr<ui::ImagePickerController> shown() const { return shown_.lock(); }

    void imagePickerController(ui::ImagePickerController& picker, const ui::ImagePickerMediaInfo& info) override {
        // Pickers are compared by address. Once the shown picker has been freed, shown() is null
        // and matches no caller.
        if (&picker != shown().get()) return;
        // The fields are passed by position, so their order must follow the declaration of
        // MediaInfo.
        answer(AttachmentPicker::MediaInfo{info.mediaType, info.originalImage, info.editedImage, info.cropRect, info.imageURL});
    }
    void imagePickerControllerDidCancel(ui::ImagePickerController& picker) override {
        if (&picker != shown().get()) return;
        // An empty optional is how the attachment picker tells a cancel from a pick.
        answer(std::nullopt);
    }

private:
    void answer(std::optional<AttachmentPicker::MediaInfo> info) {
        // The closure is taken out before it runs. It may call show() again for another picker,
        // and clearing done_ afterwards would wipe the closure just stored. The explicit null is
        // needed because a moved-from std::function has no guaranteed state.
        auto done = std::move(done_);
        done_ = nullptr;
        if (done) done(std::move(info));
    }

    // Weak, so waiting for an answer does not keep the picker alive.
    std::weak_ptr<ui::ImagePickerController> shown_;
    Done done_;
};

// Makes a picker for one pick, with the remove choice or without.
std::function<std::shared_ptr<AttachmentPicker>(bool withClear)> attachmentPickers(ChatPickerParts parts) {
    // Each call builds a fresh platform and a fresh ImagePickerAnswer, so two attachment pickers
    // never receive each other's picks.
    return [parts](bool withClear) {
        auto presentation = parts.presentation;
        auto flow = parts.flow;
        AttachmentPicker::Platform platform{parts.mainQueue};
        // The capture binds to the library itself, not to the copied parts, so it stays valid when
        // this closure's parts are gone. The permission is read at each question because the user
        // can change it.
        platform.libraryPermission = [&photos = parts.photos] { return photos.authorizationStatus(); };
        auto sources = parts.sources;
        platform.isCameraAvailable = [sources] { return sources->isSourceTypeAvailable(ui::ImagePickerSources::SourceType::camera); };
        // The camera's states are the library's first four, by value.
        platform.cameraPermission = [sources] { return static_cast<AttachmentPicker::Permission>(static_cast<int>(sources->cameraAuthorization)); };
        // The system's picker: full screen for the camera, a popover at the anchor for the library.
        auto answer = std::make_shared<ImagePickerAnswer>();
        // `answer` is shared with dismissImagePicker below, which is how that closure knows which
        // system picker to take down.
        platform.showImagePicker = [presentation, sources, answer](int sourceType, bool allowsEditing, const AttachmentPicker::Anchor& anchor,
                                                                   ui::Rect rect, ImagePickerAnswer::Done done) {
            // Without the presentation queue nothing is shown and `done` is not called.
            auto queue = presentation.lock();
            if (!queue) return;
            auto picker = std::make_shared<ui::ImagePickerController>(sources);
            // Only the camera's value is recognised; every other source type opens the photo
            // library.
            const bool camera = sourceType == AttachmentPicker::kSourceTypeCamera;
            picker->setSourceType(camera ? ui::ImagePickerSources::SourceType::camera : ui::ImagePickerSources::SourceType::photoLibrary);
            picker->setMediaTypes({AttachmentPicker::kMediaTypeImage});
            picker->setAllowsEditing(allowsEditing);
            picker->setDelegate(answer);
            // The delegate and the waiting closure are both in place before the picker is
            // presented, so no pick can come too early.
            answer->show(picker, std::move(done));
            // The camera takes the full screen even when an anchor is given. The library does so
            // only without one, since a popover needs a view to point at.
            if (camera || !anchor) {
                queue->showAgnosticModalViewController(picker);
            } else {
                queue->showPopoverViewController(picker, ui::PresentationController::ArrowAny, anchor, rect);
            }
        };
        platform.dismissImagePicker = [presentation, answer] {
            auto queue = presentation.lock();
            // Dismisses only the picker this platform showed, and does nothing if it has already
            // gone or none was opened.
            if (auto picker = answer->shown(); queue && picker) queue->dismissPresentedViewController(picker, nullptr);
        };
        platform.showSheet = [presentation](const std::string& title, const std::vector<std::string>& buttons, const std::string& cancel,
                                            const AttachmentPicker::Anchor& source, ui::Rect rect, std::function<void(int, bool)> done) {
            auto queue = presentation.lock();
            if (!queue) return;
            // The queue reports a 64-bit index, narrowed here to the int the picker expects. The
            // cancelled flag travels beside it, so the index need not encode a cancel.
            queue->showSheetWithTitle(title, buttons, cancel, 1, source, rect, [done](int64_t index, bool cancelled) {
                if (done) done(static_cast<int>(index), cancelled);
            });
        };
        platform.showAlert = [presentation](const std::string& title, const std::string& message, const std::vector<std::string>& buttons,
                                            const std::string& cancel, std::function<void(std::optional<std::size_t>)> done) {
            auto queue = presentation.lock();
            if (!queue) return;
            queue->showAlertWithTitle(title, message, buttons, cancel, 1, [done](int64_t index, bool cancelled) {
                if (!done) return;
                // Cancelling and a negative index both become an empty optional. Index 1 without a
                // cancel gives 1, while index 1 with the cancelled flag gives nothing.
                done(cancelled || index < 0 ? std::nullopt : std::optional<std::size_t>(static_cast<std::size_t>(index)));
            });
        };
        // The flow manager itself serves as the sticker picker's opener and is handed over weakly.
        platform.stickers = flow;
        platform.openSettingsPage = [flow] {
            if (auto manager = flow.lock()) manager->openSettingsPage();
        };
        // Without tracking the closure stays empty, so the picker has to cope with an unset
        // trackAction.
        if (parts.trackActions) {
            platform.trackAction = [](const std::string& subCategory, const std::string& action) {
                QBTracker::sharedTracker()->trackActionWithSubCategory(subCategory, action, std::nullopt);
            };
        }
        // The platform is moved into whichever picker is made, so nothing may read it after this
        // line.
        return withClear ? AttachmentPicker::initWithClearOption(std::move(platform)) : AttachmentPicker::init(std::move(platform));
    };
}

// The sticker picker's answer as the composer takes it: an animated sticker as its GIF bytes,
// a still one as its picture; an item without a picture is no pick.
std::optional<PickedPicture> pickedPictureOf(const std::shared_ptr<AttachmentItem>& item) {
    if (!item) return std::nullopt;
    if (item->type() == AttachmentItem::Type::animated) {
        // An animated sticker whose bytes are missing is no pick at all: it does not fall back to
        // a still picture, which would lose the animation unnoticed.
        if (auto gif = item->data()) return PickedPicture{std::nullopt, std::move(*gif)};
        return std::nullopt;
    }
    // Exactly one half of PickedPicture is filled: the picture here, the GIF bytes in the animated
    // case.
    if (auto still = item->stillImage()) return PickedPicture{std::move(*still), std::nullopt};
    return std::nullopt;
}

}  // namespace

// The returned maker can be kept by screens for longer than the delegate lives. It tests `alive`
// before touching any member and answers null afterwards.
std::function<std::shared_ptr<AttachmentPicker>(bool withClear)> AppDelegate::attachmentPickerMaker() {
    // The flow manager is read at each pick: the contact screens are given this before it exists.
    return [this, alive = std::weak_ptr<bool>(alive_)](bool withClear) -> std::shared_ptr<AttachmentPicker> {
        if (alive.expired()) return nullptr;
        auto& photos = headless_->photoLibrary();
        // The folder is filled in only while it is empty, so one that was set beforehand is left
        // alone and later picks do not change it.
        if (imagePickerSources_->photoLibraryFolder.empty()) imagePickerSources_->photoLibraryFolder = photos.folder();
        // The values follow the field order of ChatPickerParts. presentation_ and flow_ turn into
        // weak pointers here, and the maker for this set of parts is used once.
        return attachmentPickers({parts_.app.runtime.mainQueue, photos, imagePickerSources_, presentation_, flow_, options_.app.sharedHub})(withClear);
    };
}

// Each call builds a new set of links. The chat screen uses one for its bubbles, and the info
// screen another for the viewer it pushes.
AttachmentViewVC::Links AppDelegate::attachmentViewerLinks() {
    std::weak_ptr<VCPresentationManager> presentation = presentation_;
    AttachmentViewVC::Links links;
    links.trackAction = [](const std::string& subCategory, const std::string& action) {
        // With no shared tracker the action is dropped silently.
        if (auto tracker = QBTracker::sharedTracker()) tracker->trackActionWithSubCategory(subCategory, action, std::nullopt);
    };
    links.photos = headless_->sharedPhotoLibrary();
    links.showPhotosPermissionAlert = [presentation] {
        if (auto queue = presentation.lock()) queue->showPhotosPermissionAlert();
    };
    // The web address is copied when the links are made, so a sheet opened later still uses that
    // value.
    links.makeSheet = [web = options_.app.hub.namespaces.webAddress](std::vector<platform::Value> things) -> std::shared_ptr<ui::ActivityViewController> {
        return std::make_shared<TitledShareSheet>(ActivityTitleProvider(web), std::move(things));
    };
    // A popover at its anchor, or full screen without one, through the presentation queue.
    links.present = [presentation](const std::shared_ptr<ui::ActivityViewController>& sheet, const std::shared_ptr<ui::View>& anchor) {
        auto queue = presentation.lock();
        if (!queue || !sheet) return;
        // The bounds are in the anchor's own coordinates, so the popover points at the whole view
        // wherever it sits on the screen.
        if (anchor) {
            queue->showPopoverViewController(sheet, ui::PresentationController::ArrowAny, anchor, anchor->bounds());
        } else {
            queue->showAgnosticModalViewController(sheet);
        }
    };
    linkAudit_.check("AttachmentViewVC", {QV_LINK(links, trackAction), QV_LINK(links, photos), QV_LINK(links, showPhotosPermissionAlert),
                                          QV_LINK(links, present), QV_LINK(links, makeSheet)});
    return links;
}

std::shared_ptr<ChatViewController> AppDelegate::makeChatScreen() {
    auto& state = headless_->state();
    // Made with the first chat screen and then kept, so all later chat screens share one set of
    // drafts and text typed in one is there for the next.
    if (!drafts_) {
        // The drafts keep no list of their own in the state: this pair of closures reads the whole
        // map from it and writes the whole map back.
        ChatDrafts::Map map{[&state] { return state.cachedChatData(); },
                            [&state](platform::Value::Map drafts) { state.setCachedChatData(std::move(drafts)); }};
        drafts_ = std::make_shared<ChatDrafts>(std::move(map), headless_->privateFolder() / "ChatDrafts");
    }
    // The closures below hold the hub and the managers weakly. An open chat screen therefore does
    // not keep them alive, and each closure has to handle their absence.
    std::weak_ptr<ChatUniverse> hub = headless_->hub();
    std::weak_ptr<FlowManager> flow = flow_;
    std::weak_ptr<VCPresentationManager> presentation = presentation_;
    ChatViewController::Links links;
    links.trackEvent = [&analytics = parts_.app.analytics](const std::string& name, const platform::Value::Map& info) {
        analytics.logEvent(name, info);
    };
    // Read from the state at each call, so a changed signature applies to a chat that is already
    // open.
    links.signature = [&state] { return state.taglineSms(); };
    links.autocorrectionDisabled = [&state] { return state.flag(VormelianState::Flag::disableAutocorrect); };
    // The screen only names the event, such as "chat_exit". It goes out through the notification
    // center, so the chat code needs no interstitial coordinator.
    links.fireInterstitialEvent = [&center = parts_.app.runtime.notificationCenter](const std::string& name) {
        InterstitialAdCoordinator::fireEventWithName(center, name);
    };
    // Read once while the screen is being made, unlike the closures around it. A change to this
    // flag reaches only chat screens made later.
    links.mmsSaveToCameraRoll = state.flag(VormelianState::Flag::mmsSaveToCameraRoll);
    links.saveToPhotoAlbum = [&photos = headless_->photoLibrary()](const platform::Image& image) { photos.saveImage(image); };
    links.preferences = &state;
    // The main tab screen is recognised by its type, so a subclass of MasterViewController counts
    // too.
    links.isMainTabScreen = [](const ui::ViewController& screen) { return dynamic_cast<const MasterViewController*>(&screen) != nullptr; };
    links.hasAccount = [hub] {
        auto universe = hub.lock();
        // A hub that has gone and a hub without an account give the same answer, false.
        return universe && universe->account() != nullptr;
    };

    // The wait for the session before a send, and its alerts.
    links.waitTillLogged = [flow](double timeout, double interval, std::function<void(ChatViewController::Links::LoginWait)> done) {
        auto manager = flow.lock();
        if (!manager) return;
        manager->waitTillLoggedWithTimeout(timeout, interval, true, false, [done](FlowManager::WaitLoginState wait) {
            // The wait's states cross over by number, so the two enums must keep equal values for
            // equal meanings. A state inserted in one of them has to be added to the other.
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
    // This one only looks up, and an unknown number gives null. The next closure is for text the
    // user has settled on, where an endpoint is created if needed.
    recipients.tokens.findExistingEndpoint = [hub](const std::string& normalized) -> std::shared_ptr<ZREndpointProtocol> {
        auto universe = hub.lock();
        return universe ? universe->findExistingEndpointForString(normalized) : nullptr;
    };
    recipients.tokens.findOrCreateEndpoint = [hub](const std::string& text) -> std::shared_ptr<ZREndpointProtocol> {
        auto universe = hub.lock();
        return universe ? universe->findOrCreateEndpointForString(text) : nullptr;
    };
    // With the registry gone, a number is reported as not belonging to the service.
    recipients.tokens.isPhoneStringVormelian = [registry = std::weak_ptr<DIDRegistry>(headless_->didRegistry())](const std::string& number) {
        auto dids = registry.lock();
        return dids && dids->isPhoneStringVormelian(number);
    };
    recipients.tokens.showEmergencyServiceAlert = [presentation] {
        if (auto queue = presentation.lock()) queue->showEmergencyServiceAlertWithCompletion(nullptr);
    };
    std::weak_ptr<ContactModel> model = headless_->contactModel();
    // The contacts are put one by one into a new vector because a vector of pointers to one type
    // does not convert to a vector of pointers to its base. Without a model the list is empty.
    recipients.allContacts = [model] {
        std::vector<std::shared_ptr<ZRContactProtocol>> all;
        if (auto contacts = model.lock()) {
            for (auto& contact : contacts->all()) all.push_back(std::move(contact));
        }
        return all;
    };
    recipients.contactsReady = [contacts = std::weak_ptr<ContactsHelper>(headless_->contacts())] {
        // A missing helper counts as not ready, so the two cases need no separate handling by the
        // screen.
        auto helper = contacts.lock();
        return helper && helper->isReady();
    };
    recipients.showContactsAlert = [presentation] {
        if (auto queue = presentation.lock()) queue->showContactsNotReadyAlert();
    };
    // The contact picker goes through this app's presentation queue, shared or not.
    recipients.selectContacts = [model, presentation](std::function<void(std::vector<std::shared_ptr<ZRContactProtocol>>)> done) {
        // Both are needed: the model fills the picker and the queue shows it. If either has gone,
        // nothing opens and `done` is not called.
        auto contacts = model.lock();
        auto queue = presentation.lock();
        if (!contacts || !queue) return;
        // The choice arrives as a set of pointers. Each contact therefore appears once, and the
        // resulting order is that of addresses, not of names or of taps.
        auto picker = std::make_shared<SelectContactsViewController>(presentation, contacts, true, [done](std::set<std::shared_ptr<NMContact>> chosen) {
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
        // The handler hangs off the world, which a living hub may lack, so both steps are checked
        // before the call.
        return universe && universe->world() ? universe->world()->groupHandler() : nullptr;
    };
    recipients.showAlert = [presentation](const std::string& title, const std::string& message) {
        if (auto queue = presentation.lock()) queue->showAlertWithTitle(title, message, nullptr);
    };
    // The overlay is captured as a plain pointer, so hud_ must remain the same object for as long
    // as a chat screen can call these two closures.
    recipients.showProgress = [hud = hud_.get()] { hud->showWithDefaultTimeout(); };
    recipients.hideProgress = [hud = hud_.get()] { hud->hide(); };

    links.makeInfo = [this, alive = std::weak_ptr<bool>(alive_)](const std::shared_ptr<ZREndpointProtocol>& endpoint,
                                                                bool group) -> std::shared_ptr<ui::ViewController> {
        // `this` is used only behind the `alive` test. The info screen is built when it is asked
        // for, so it gets the links of that moment.
        return alive.expired() ? nullptr : makeChatInfoScreen(endpoint, group);
    };

    // The picture and sticker pickers and their preferences.
    links.makeAttachmentPicker = attachmentPickerMaker();
    links.pickerAllowsEditing = [&state] { return state.flag(VormelianState::Flag::mmsPickerAllowEdit); };

    // The bubbles' taps and menus: the viewer of a tapped picture, a group sender's contact card,
    // the share sheets, the pasteboard, and a tapped phone number's call.
    links.viewer = attachmentViewerLinks();
    auto& table = links.table;
    table.showContactDetails = [flow](const std::shared_ptr<ZRContactProtocol>& contact) {
        auto manager = flow.lock();
        // Only a contact held as an NMContact has a details page. For other contacts, such as a
        // sender known only from the chat, the tap does nothing.
        if (auto stored = std::dynamic_pointer_cast<NMContact>(contact); manager && stored) {
            manager->changeDetailToContactDetailsForContact(stored, false);
        }
    };
    table.shareText = [presentation](const std::string& text, ui::View& from) {
        auto queue = presentation.lock();
        // Empty text opens no sheet, as there would be nothing to share.
        if (!queue || text.empty()) return;
        auto sheet = std::make_shared<ui::ActivityViewController>(std::vector<platform::Value>{platform::Value(text)});
        sheet->setCompletion([](std::optional<std::string>, bool) {});
        // `from` must be owned by a shared pointer for this to work. The popover needs such a
        // pointer to its source view, while the caller passes a reference.
        auto source = from.shared_from_this();
        queue->showPopoverViewController(sheet, ui::PresentationController::ArrowAny, source, source->bounds());
    };
    // The viewer's links are copied into the closure at this point, so links.viewer has to be
    // filled first; assigning it later would not reach this copy.
    table.shareAttachment = [viewer = links.viewer](const std::shared_ptr<AttachmentItem>& item, ui::View& from) {
        AttachmentViewVC::showShareActivityForItem(item, from.shared_from_this(), viewer);
    };
    // A GIF is put on the pasteboard as its raw bytes under its own type. Going through a bitmap,
    // as copyImage does, would leave a single frame.
    table.copyGif = [](const Bytes& gif) { ui::Application::shared().pasteboard().setData(gif, ui::Pasteboard::typeGif); };
    table.copyImage = [](const platform::Image& image) {
        // The image is copied into shared ownership because the pasteboard's picture may outlast
        // the reference passed in.
        ui::Application::shared().pasteboard().setImage(ui::Picture::withBitmap(std::make_shared<const platform::Image>(image)));
    };
    table.cells.endpointForNumber = [hub](const std::string& normalized) -> std::shared_ptr<ZREndpointProtocol> {
        auto universe = hub.lock();
        // An empty number is turned away before the lookup, which would otherwise be asked to
        // create an endpoint with no address.
        return universe && !normalized.empty() ? universe->findOrCreateEndpointForString(normalized) : nullptr;
    };
    table.cells.navigation = flow;
    // The check runs while `links` still holds its closures, since the last line of this method
    // moves them into the screen.
    linkAudit_.check("ChatViewController", {QV_LINK(links, trackEvent), QV_LINK(links, autocorrectionDisabled), QV_LINK(links, waitTillLogged), QV_LINK(links, makeInfo),
                                            QV_LINK(links, makeAttachmentPicker), QV_LINK(links, table.showContactDetails),
                                            QV_LINK(links, table.shareText), QV_LINK(links, table.shareAttachment),
                                            QV_LINK(links, table.copyGif), QV_LINK(links, table.copyImage),
                                            QV_LINK(links, table.cells.endpointForNumber), QV_LINK(links, viewer.present)});
    links.stickerHighlightingStopped = [&state] { return state.flag(VormelianState::Flag::stopStickerButtonHighlighting); };
    // This only switches the flag on. No link given to the screen switches it back, so once
    // stopped, the highlighting stays stopped for chat screens opened later too.
    links.stopStickerHighlighting = [&state] { state.setFlag(VormelianState::Flag::stopStickerButtonHighlighting, true); };
    // drafts_ is passed as a shared pointer, so the screen and the delegate work on the same
    // drafts.
    return std::make_shared<ChatViewController>(headless_->messaging().shared_from_this(), flow_, drafts_, std::move(links));
}

// Returns null for a group whose endpoint is missing or has no group contact, so callers must
// check before showing the result.
std::shared_ptr<ui::ViewController> AppDelegate::makeChatInfoScreen(const std::shared_ptr<ZREndpointProtocol>& endpoint, bool group) {
    std::weak_ptr<ChatUniverse> hub = headless_->hub();
    std::weak_ptr<FlowManager> flow = flow_;
    std::weak_ptr<VCPresentationManager> presentation = presentation_;
    auto context = headless_->messaging().shared_from_this();
    // The screen made below, for the picture viewer it pushes on its own stack.
    auto made = std::make_shared<std::weak_ptr<ui::ViewController>>();

    MessageInfoLinks info;
    // The user is the account's own number or service id.
    info.isCurrentUserContact = [profile = profileLookup()](const ZRContactProtocol& contact) {
        const auto vcard = profile();
        const auto endpoints = contact.endpoints();
        // Only the contact's first endpoint is compared. Without a profile, or without that
        // endpoint, the contact is not taken for the user.
        if (!vcard || endpoints.empty() || !endpoints.front()) return false;
        const std::string address = endpoints.front()->normalizedString();
        // The empty checks matter: an account whose number has been burnt has an empty
        // phoneNumber, which would equal an endpoint with an empty address and mark a stranger as
        // the user.
        return (!vcard->phoneNumber().empty() && address == vcard->phoneNumber()) ||
               (!vcard->guidString().empty() && address == vcard->guidString());
    };
    info.isFavorite = [contacts = std::weak_ptr<ContactsHelper>(headless_->contacts())](const ZRContactProtocol& contact) {
        // Favourites are kept for NMContact only, so a contact of another kind is reported as no
        // favourite.
        const auto* person = dynamic_cast<const NMContact*>(&contact);
        auto helper = contacts.lock();
        return person && helper && helper->getFavouriteFor(*person);
    };
    info.currentUserSkittleImage = [profile = profileLookup(), draw = initialsPicture()]() -> ui::PictureRef {
        const auto vcard = profile();
        // Without a profile the picture is drawn from two empty names, so the screen still
        // receives whatever the drawer makes of them.
        return draw(vcard ? vcard->firstName() : std::string(), vcard ? vcard->lastName() : std::string());
    };
    info.showAttachment = [made, viewerLinks = attachmentViewerLinks()](const std::shared_ptr<AttachmentItem>& item) {
        // The screen owns this closure, so it is reached through the weak cell to avoid a cycle.
        // Before the cell is filled, or when the screen is on no navigation stack, a tap does
        // nothing.
        auto screen = made->lock();
        auto nav = screen ? screen->navigationController() : nullptr;
        if (!nav) return;
        // Each tap makes a new viewer with its own copy of the links, so the closure can serve any
        // number of pictures.
        auto viewer = std::make_shared<AttachmentViewVC>(viewerLinks);
        // The item is set before the push, so the viewer knows what to show when its view is first
        // loaded.
        viewer->setItemToShow(item);
        nav->pushViewController(viewer, true);
    };
    info.showContactDetails = [flow](const std::shared_ptr<ZRContactProtocol>& contact, bool replaceNavStack) {
        auto manager = flow.lock();
        if (auto stored = std::dynamic_pointer_cast<NMContact>(contact); manager && stored) {
            // The info screen decides whether the stack is replaced, whereas the chat screen's own
            // link always passes false.
            manager->changeDetailToContactDetailsForContact(stored, replaceNavStack);
        }
    };

    // Checked before the branches below, because each of them moves `info` away and a later check
    // would look at emptied closures.
    linkAudit_.check(group ? "MessageGroupInfoViewController" : "MessageInfoViewController",
                     {QV_LINK(info, isCurrentUserContact), QV_LINK(info, isFavorite), QV_LINK(info, currentUserSkittleImage),
                      QV_LINK(info, showAttachment), QV_LINK(info, showContactDetails)});

    std::shared_ptr<ui::ViewController> screen;
    if (group) {
        // The cast of a null contact is null as well, so this single test covers a missing
        // endpoint, a missing contact and one that is not a group.
        auto groupContact = endpoint ? std::dynamic_pointer_cast<XmppGroupContact>(endpoint->contact()) : nullptr;
        if (!groupContact) return nullptr;
        auto groupInfo = std::make_shared<MessageGroupInfoViewController>(context, flow_, std::move(info));
        groupInfo->setGroupContact(groupContact);
        screen = groupInfo;
    } else {
        MessageInfoPersonLinks person;
        // The links shared by both screens are nested inside those for a person. Moving them is
        // fine here, as only one of the two branches runs.
        person.info = std::move(info);
        person.isAddressBookPerson = [](const ZRContactProtocol& contact) { return dynamic_cast<const NMContact*>(&contact) != nullptr; };
        // This asks more than the closure above. That one is true for any NMContact, while this
        // one also needs the contact to report itself as being in the contact book.
        person.isInContactBook = [](const ZRContactProtocol& contact) {
            const auto* stored = dynamic_cast<const NMContact*>(&contact);
            return stored && stored->isInContactBook();
        };
        person.flipFavorite = [](const std::shared_ptr<ZRContactProtocol>& contact) {
            // The new value is the opposite of the one read at the tap, so two taps restore the
            // first state. Contacts of other kinds are left as they are.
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
        // The nested info links were checked earlier, so this list holds only what the person
        // screen adds.
        linkAudit_.check("MessageInfoViewController",
                         {QV_LINK(person, isAddressBookPerson), QV_LINK(person, isInContactBook), QV_LINK(person, flipFavorite),
                          QV_LINK(person, findOrCreateEndpoint), QV_LINK(person, hasAccount), QV_LINK(person, showConnectingAlert),
                          QV_LINK(person, showAlert), QV_LINK(person, showInviteFriendsDialog)});
        auto personInfo = std::make_shared<MessageInfoViewController>(context, flow_, std::move(person));
        personInfo->setEndpoint(endpoint);
        screen = personInfo;
    }
    *made = screen;
    // The weak cell now points at the screen, so showAttachment can find its navigation stack.
    // Ownership passes to the caller; the cell keeps nothing alive.
    return screen;
}

std::shared_ptr<ui::ViewController> AppDelegate::makeStickerPicker(StickerPickerDelegate::ResultClosure done) {
    auto& runtime = parts_.app.runtime;
    std::weak_ptr<ChatUniverse> hub = headless_->hub();
    std::weak_ptr<FlowManager> flow = flow_;
    std::weak_ptr<bool> alive = alive_;
    StickerCollectionViewController::Links links;
    links.data.waitTillLogged = [flow](double timeout, double interval, std::function<void(StickerDataSource::LoginWait)> answer) {
        auto manager = flow.lock();
        // Without a flow manager the wait is answered as timed out, so the sticker data source is
        // not left waiting for a reply.
        if (!manager) return answer(StickerDataSource::LoginWait::timedOut);
        manager->waitTillLoggedWithTimeout(timeout, interval, false, false, [answer](FlowManager::WaitLoginState state) {
            // The states are translated by name here. Anything other than logged or notReachable
            // is reported as timed out, including a state added to the enum later.
            answer(state == FlowManager::WaitLoginState::logged         ? StickerDataSource::LoginWait::logged
                   : state == FlowManager::WaitLoginState::notReachable ? StickerDataSource::LoginWait::noNetwork
                                                                        : StickerDataSource::LoginWait::timedOut);
        });
    };
    links.data.fetchStickers = [hub, web = options_.app.hub.namespaces.webAddress](const std::string& search, StickerSearch::Completion completion) {
        // The hub is locked into a local, so it stays alive while the handler found through it is
        // in use.
        auto universe = hub.lock();
        auto world = universe ? universe->world() : nullptr;
        auto handler = world ? world->stickerHandler() : nullptr;
        // An empty optional tells the data source that the search could not be made. The
        // completion runs in this case too, so the caller always moves on.
        if (!handler) return completion(std::nullopt);
        StickerSearch::fetchStickers(*handler, web, search, std::move(completion));
    };
    // A reachability check supplied with the app's parts takes precedence; the system's own is
    // asked only when none was given.
    links.data.isReachable = [reachable = parts_.app.isReachable] { return reachable ? reachable() : SKReachability::isReachable(); };
    // Previews come through the sticker picture cache, kept among the app's caches.
    links.data.loadImage = StickerDataSource::loadImageThrough(StickerImageCache::create(
        {[this, alive](platform::HttpRequest request, platform::HttpCompletion done) {
             // Once the delegate has gone, a preview request ends with an empty result, so its
             // completion still runs and no load stays open.
             if (alive.expired()) return done(platform::HttpResult{});
             headless_->attachmentHttp().start(std::move(request), std::move(done));
         },
         options_.app.cachesFolder.value_or(options_.app.appGroupFolder / "Caches") / "StickerPictures"}));
    links.data.impact = [] { ui::Application::shared().playHaptic("impact.heavy"); };
    links.expand = [this, alive](const std::string& url, const std::string& messageId, StickerCollectionViewController::DownloadReceiver receiver) {
        // The receiver is answered even without the delegate, with no item, which lets the sticker
        // screen finish its pick.
        if (alive.expired()) return receiver(nullptr, std::nullopt);
        headless_->attachments().expandAttachmentFromURL(url, messageId, std::move(receiver));
    };
    // Each call makes a new id. If the id cannot be written out as text, the result is an empty
    // string.
    links.newMessageId = [] { return ZRUUID::init().serialize().value_or(""); };
    links.trackEvent = [&analytics = parts_.app.analytics](const std::string& event, const std::map<std::string, std::string>& info) {
        // The sticker screen reports plain strings while the analytics take platform values, so
        // each entry is wrapped under the same key.
        platform::Value::Map values;
        for (const auto& [key, value] : info) values[key] = platform::Value(value);
        analytics.logEvent(event, std::move(values));
    };
    // One closure covers both directions: true shows the overlay with its default timeout, false
    // hides it. Like the chat screen's, it relies on hud_ outliving the picker.
    links.progressOverlay = [hud = hud_.get()](bool shown) {
        if (shown) hud->showWithDefaultTimeout();
        else hud->hide();
    };
    links.dismissSheet = [presentation = std::weak_ptr<VCPresentationManager>(presentation_)](const std::shared_ptr<ui::ViewController>& sheet) {
        if (auto queue = presentation.lock()) queue->dismissPresentedViewController(sheet, nullptr);
    };
    linkAudit_.check("StickerCollectionViewController", {QV_LINK(links, expand), QV_LINK(links, newMessageId),
                                                         QV_LINK(links, trackEvent), QV_LINK(links, progressOverlay),
                                                         QV_LINK(links, dismissSheet)});
    auto picker = std::make_shared<StickerCollectionViewController>(runtime, std::move(links));
    // This turns the picker's item into what the composer takes. An item without usable content
    // arrives as an empty optional, while the source type and the cancelled flag pass through
    // unchanged, so the composer can tell that case from a cancel.
    picker->setResultClosure([done = std::move(done)](std::shared_ptr<AttachmentItem> item, int sourceType, bool cancelled) {
        if (done) done(pickedPictureOf(item), sourceType, cancelled);
    });
    // The picker is only built here; presenting it is left to the caller.
    return picker;
}

}  // namespace qv
