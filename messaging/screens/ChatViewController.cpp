/*
 * Runs a chat from choosing recipients to sending text and pictures. currentChatMode_ is 2 while
 * recipients are entered and 1 for a conversation, and doMessageSend makes the switch once an
 * endpoint is known. A tap on Send waits for login, then prepareAndSendMessage resolves the
 * recipients, has a group made for two or more, and hands over to doMessageSend. endpoint_ and the
 * flags set with it drive the title, the send button and the picture rules. Callbacks that may
 * come late hold the screen weakly and do nothing once it is gone.
 */
#include "messaging/screens/ChatViewController.h"

#include <cctype>
#include <chrono>
#include <algorithm>
#include <cmath>
#include <utility>

#include "foundation/QVRNStrings.h"
#include "foundation/StringTable.h"
#include "foundation/cells/TableViewExtensions.h"
#include "foundation/cells/ViewAnimations.h"
#include "foundation/styles/QVRNFontStyle.h"
#include "foundation/styles/UIColorPalette.h"
#include "foundation/views/HapticHelper.h"
#include "platform/ui/TableView.h"
#include "platform/ui/Pasteboard.h"
#include "foundation/views/AnimatedImageView.h"
#include "messaging/attachments/AttachmentHelper.h"
#include "foundation/views/KeyboardAvoidance.h"
#include "foundation/views/Navigation.h"
#include "foundation/views/PYXMenuHelper.h"
#include "foundation/views/TitleView.h"
#include "foundation/views/ToasterView.h"
#include "messaging/attachments/AttachmentItem.h"
#include "messaging/model/ChatDrafts.h"
#include "messaging/screens/ChatAssets.h"
#include "messaging/model/GroupChatMembers.h"
#include "messaging/model/MessageTransfer.h"
#include "messaging/model/MessagingContext.h"
#include "platform/ui/Application.h"
#include "platform/ui/Constraint.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Text.h"
#include "platform/ui/Window.h"
#include "session/PYXGroupInfoStanzaHandler.h"
#include "session/ServerSettings.h"
#include "session/XmppGeoInfo.h"
#include "session/XmppGroupContact.h"
#include "session/XmppQvrnGuidEndpoint.h"
#include "session/ZRContactProtocol.h"
#include "session/ZREndpointProtocol.h"

namespace qv {

// Hears the composer's edits for the screen.
class ChatViewController::Composer : public ui::TextViewDelegate {
public:
    // The screen owns this object, so it points back weakly to avoid a cycle that would keep both
    // alive.
    explicit Composer(std::weak_ptr<ChatViewController> screen) : screen_(std::move(screen)) {}
    bool textViewShouldChangeText(ui::TextView&, ui::TextRange range, std::string_view replacement) override {
        auto screen = screen_.lock();
        // Once the screen has gone there is no limit left to apply, so the edit is let through.
        return !screen || screen->shouldChangeText(range, replacement);
    }
    void textViewDidChange(ui::TextView&) override {
        if (auto screen = screen_.lock()) screen->textDidChange();
    }

private:
    std::weak_ptr<ChatViewController> screen_;
};

namespace {

// The posted notification names this screen follows.
constexpr const char* kCallIncomingNotification = "rtp.call.incoming";
constexpr const char* kContactsUpdatedNotification = "ContactsUpdated";
constexpr const char* kMessageAppendedNotification = "xmpp.msg.did.append";
// The menus' own actions, as the responder chain names them.
constexpr const char* kShareTextAction = "shareText:";
constexpr const char* kRetrySendAction = "retrySend:";
constexpr const char* kPasteImageAction = "pasteImage:";

// Turns the responder chain's action names into the screen's own enum, so that the checking and
// the performing side agree on the names. An unknown name becomes other, which both sides decline.
ChatViewController::MenuAction menuActionNamed(const std::string& action) {
    using MenuAction = ChatViewController::MenuAction;
    if (action == ui::EditAction::copy) return MenuAction::copy;
    if (action == kShareTextAction) return MenuAction::shareText;
    if (action == kRetrySendAction) return MenuAction::retrySend;
    if (action == kPasteImageAction) return MenuAction::pasteImage;
    return MenuAction::other;
}

// What the navigation title reads of a conversation's contact.
class ContactTitle : public TitleContact {
public:
    // Shares ownership of the contact, because the title may keep this object longer than the
    // endpoint wrapper that made it. The contact must not be null, as the getters use it
    // unchecked.
    ContactTitle(std::shared_ptr<ZRContactProtocol> contact, bool group) : contact_(std::move(contact)), group_(group) {}
    Kind kind() const override { return group_ ? Kind::group : Kind::person; }
    std::string name() const override { return contact_->name(); }
    std::int64_t type() const override { return static_cast<std::int64_t>(contact_->type()); }
    ui::PictureRef smallRoundedPhoto() const override { return contact_->smallRoundedPhoto(); }

private:
    std::shared_ptr<ZRContactProtocol> contact_;
    bool group_;
};

// What the navigation title reads of a conversation's endpoint.
class EndpointTitle : public TitleEndpoint {
public:
    // Keeps a plain reference, so it may be used only while the endpoint lives. updateTitle makes
    // it as a local for the length of one update.
    explicit EndpointTitle(const ZREndpointProtocol& endpoint) : endpoint_(endpoint) {}
    std::shared_ptr<TitleContact> contact() const override {
        auto contact = endpoint_.contact();
        if (!contact) return nullptr;
        // Has to be worked out before the next line moves the contact away.
        const bool group = std::dynamic_pointer_cast<XmppGroupContact>(contact) != nullptr;
        return std::make_shared<ContactTitle>(std::move(contact), group);
    }
    std::string displayString() const override { return endpoint_.displayString(); }
    bool isVormelian() const override { return endpoint_.isVormelian(); }

private:
    const ZREndpointProtocol& endpoint_;
};

}  // namespace

ChatViewController::ChatViewController(std::shared_ptr<MessagingContext> context, std::shared_ptr<Navigation> navigation,
                                       std::shared_ptr<ChatDrafts> drafts, Links links)
    : context_(std::move(context)), navigation_(navigation), drafts_(std::move(drafts)), links_(std::move(links)) {
    // The table's cells get the same navigation as the screen, whatever the caller had put in the
    // links.
    links_.table.navigation = navigation_;
}

// Releasing the observer tokens ends the observations, even when the centre has gone first.
ChatViewController::~ChatViewController() {
    // configureBackBarButtonItem gave the tab screen below a fixed back title. It is taken back
    // here so that the change does not outlast this chat.
    if (auto master = masterViewController_.lock()) master->navigationItem().setBackButtonTitle(std::nullopt);
}

// Sets the endpoint together with the flags derived from it: representsVormelianChat_ picks the
// send button's colour and the picture rule, isGroupChat_ the membership check and the info
// screen. Phone numbers are settled first, then groups, then people and service senders. Callers
// refresh the title and button themselves.
void ChatViewController::setEndpoint(std::shared_ptr<ZREndpointProtocol> endpoint) {
    endpoint_ = std::move(endpoint);
    if (!endpoint_) {
        isGroupChat_ = false;
        representsVormelianChat_ = false;
        return;
    }
    if (endpoint_->isPhoneNumber()) {
        representsVormelianChat_ = endpoint_->isVormelian();
        return;
    }
    auto guid = std::dynamic_pointer_cast<XmppQvrnGuidEndpoint>(endpoint_);
    // Either sign is enough: a group contact, or a guid endpoint that calls itself a group even
    // when its contact is not of the group type.
    const bool group = std::dynamic_pointer_cast<XmppGroupContact>(endpoint_->contact()) || (guid && guid->isGroup());
    if (group) {
        isGroupChat_ = true;
        representsVormelianChat_ = false;
    } else if (endpoint_->contact() || guid) {
        representsVormelianChat_ = true;
        // Every service sender shares the one system conversation.
        if (isSystemGuidEndpoint(endpoint_->normalizedString())) {
            // If the system endpoint cannot be found, the sender's own endpoint stays in place.
            if (auto system = context_->endpointFor(MessagingContext::kSystemChannelGuid)) endpoint_ = system;
        }
    }
}

// Replaces the waiting picture or, with null, drops it. textDidChange follows because the
// counter's limit depends on whether an item is waiting.
void ChatViewController::setItemToSend(std::shared_ptr<AttachmentItem> item) {
    itemToSend_ = std::move(item);
    if (isViewLoaded()) updatePickerButtons();
    textDidChange();
}

void ChatViewController::loadView() {
    DetailViewController::loadView();
}

// Builds the screen in a fixed order. The recipient field and the composer must both be in the
// content view before the constraints that hang the table between them are activated. The display
// mode is chosen next, because restoreDraft does nothing outside mode 1.
void ChatViewController::viewDidLoad() {
    DetailViewController::viewDidLoad();
    originalLeftBarButtonItem_ = navigationItem().leftBarButtonItem();
    firstAppearance_ = true;
    auto content = contentView();
    if (!content) return;
    content->setBackgroundColor(UIColor::qvrnBackground());
    tableViewContainer_->setTranslatesAutoresizingMaskIntoConstraints(false);
    content->addSubview(tableViewContainer_);
    configureBarButtons();
    configureAddresseeTokenView(*content);
    configureTokenViewDelegate();
    configureAddresseeEndpointsTableView();
    configureAddresseeEndpointsDelegate();
    buildComposer(*content);
    ui::LayoutConstraint::activate({
        tableViewContainer_->topAnchor().constraintEqualTo(addresseeTokenView_->bottomAnchor()),
        tableViewContainer_->leadingAnchor().constraintEqualTo(content->leadingAnchor()),
        tableViewContainer_->trailingAnchor().constraintEqualTo(content->trailingAnchor()),
        textView_->topAnchor().constraintEqualTo(tableViewContainer_->bottomAnchor(), 12),
    });
    if (endpoint_) {
        // The bubbles start transparent; scrollToBottomOnFirstAppearance fades them in while it
        // scrolls, so the jump to the end is not seen.
        chatBubblesTableView_->setAlpha(0);
        configureForChatDisplay();
        // Kept so that updateContact can look the conversation up again by address after the
        // contacts have changed.
        phoneNumber_ = endpoint_->normalizedString();
    } else {
        configureForInviteDisplay();
    }
    restoreDraft();
    updatePickerButtons();
    // Asked after restoreDraft, because a draft's picture also fills initialAttachment_. With a
    // picture on its way there is no need to point at the sticker button.
    if (!initialAttachment_) animateStickerButtonStart();
    // Without ads the composer sits on the bottom edge: no empty banner slot under it.
    if (const auto& bannerHeight = adBannerHolderHeightConstraint(); bannerHeight && !displaysAd()) {
        bannerHeight->setConstant(0);
        bannerHeight->setActive(true);
    }
    installObservers();
}

void ChatViewController::installObservers() {
    // shared_from_this needs the screen to be owned by a shared pointer already, so this wiring
    // runs from viewDidLoad and could not be done in the constructor.
    std::weak_ptr<ChatViewController> weak = std::static_pointer_cast<ChatViewController>(shared_from_this());
    auto& center = context_->runtime().notificationCenter;
    // Wraps a handler so that a notice arriving after the screen has gone is dropped. The token
    // goes into observers_, and the observation lasts as long as that token.
    auto on = [&](const char* name, std::function<void(ChatViewController&, const platform::Notification&)> action) {
        observers_.push_back(center.addObserver(name, nullptr, [weak, action](const platform::Notification& note) {
            if (auto self = weak.lock()) action(*self, note);
        }));
    };
    on(kCallIncomingNotification, [](ChatViewController& self, const platform::Notification&) {
        self.textView_->resignFirstResponder();
    });
    // Leaving the app does not make the screen disappear, so the save in viewWillDisappear would
    // not cover this case.
    on(ui::Application::willResignActiveNotification,
       [](ChatViewController& self, const platform::Notification&) { self.saveDraft(); });
    on(kContactsUpdatedNotification, [](ChatViewController& self, const platform::Notification&) {
        // Comes first because it may swap endpoint_ for the one now known, and the title below is
        // read from it.
        self.updateContact();
        self.chatBubblesTableView_->reloadData();
        self.updateTitleAndButton();
    });
    on(kMessageAppendedNotification, [](ChatViewController& self, const platform::Notification&) {
        self.updateBackButtonUnreadMessageBadgeCounter();
    });
    if (links_.preferences) {
        currentTabObservation_ = links_.preferences->addPropertyObserver("currentTab", false, [weak](const platform::PropertyChange&) {
            auto self = weak.lock();
            // The load check comes before view() so that a tab change does not touch a screen
            // whose view has not been made yet.
            if (self && self->isViewLoaded()) self->view()->endEditing();
        });
    }
    on(PYXGroupInfoStanzaHandler::kXmppGroupContactMembersUpdatedNotification,
       [](ChatViewController& self, const platform::Notification& note) {
           // Only this very endpoint object: another group, or a copy of this one, changes nothing here.
           if (!self.endpoint_ || note.object.identity() != self.endpoint_.get()) return;
           // For anyone but a group the member list plays no part in the title.
           if (!std::dynamic_pointer_cast<XmppGroupContact>(self.endpoint_->contact())) return;
           self.updateTitle();
       });
}

// The navigation bar's buttons: Cancel for a new chat, info and call for a conversation.
void ChatViewController::configureBarButtons() {
    std::weak_ptr<ChatViewController> weak = std::static_pointer_cast<ChatViewController>(shared_from_this());
    backButton_ = std::make_shared<ui::BarButtonItem>(ui::BarButtonItem::SystemItem::Cancel, [weak](ui::BarButtonItem&) {
        auto self = weak.lock();
        if (!self) return;
        if (self->addresseeTokenView_) self->addresseeTokenView_->removeAllTokens();
        if (auto nav = self->navigationController()) nav->popViewController(true);
    });
    backButton_->setAccessibilityIdentifier("chat.cancel");
    infoButton_ = std::make_shared<ui::BarButtonItem>(ui::Picture::systemNamed("info.circle"), [weak](ui::BarButtonItem&) {
        if (auto self = weak.lock()) self->openInfo();
    });
    infoButton_->setAccessibilityIdentifier("chat.info");
    auto callImage = ChatAssets::picture("ic_callbar");
    // Without the app's own picture the system's phone symbol is used, so the button is not left
    // blank.
    if (!callImage) callImage = ui::Picture::systemNamed("phone");
    callBarButton_ = std::make_shared<ui::BarButtonItem>(callImage, [weak](ui::BarButtonItem&) {
        auto self = weak.lock();
        // The endpoint is read at the time of the tap and not captured, since it can change while
        // the button stays the same.
        if (!self || !self->endpoint_) return;
        if (auto navigation = self->navigation_.lock()) navigation->showCallScreenForEndpoint(self->endpoint_);
    });
    callBarButton_->setAccessibilityIdentifier("chat.call");
}

// Recipient entry.

void ChatViewController::configureAddresseeTokenView(ui::View& content) {
    const auto& strings = StringTable::main();
    addresseeTokenView_ = ui::TokenField::create();
    addresseeTokenView_->setTranslatesAutoresizingMaskIntoConstraints(false);
    addresseeTokenView_->setAccessibilityIdentifier("chat.recipients");
    addresseeTokenView_->setFieldName(strings.localizedString("To:"));
    addresseeTokenView_->setPlaceholder(strings.localizedString("Enter a name or phone number"));
    addresseeTokenView_->textField()->setAccessibilityIdentifier("chat.recipients.text");
    pickEndpointButton_ = std::make_shared<ui::Button>(ui::Button::Type::Custom);
    pickEndpointButton_->setImage(ui::Picture::systemNamed("plus"), ui::ControlStateNormal);
    pickEndpointButton_->setTintColor(UIColor::qvrnBlue());
    // The field places its accessory by the accessory's own width.
    pickEndpointButton_->setFrame({0, 0, 44, 44});
    pickEndpointButton_->setAccessibilityIdentifier("chat.recipients.add");
    std::weak_ptr<ChatViewController> weak = std::static_pointer_cast<ChatViewController>(shared_from_this());
    pickEndpointButton_->addAction(ui::ControlEventTouchUpInside, [weak](ui::Control&) {
        if (auto self = weak.lock()) self->onContactAddButtonTapped();
    });
    addresseeTokenView_->setAccessoryView(pickEndpointButton_);
    addresseeTokenView_->setShowsBottomBorder(true);
    addresseeTokenView_->setTintColor(UIColor::qvrnBlue());
    addresseeTokenView_->setFieldColor(UIColor::qvrnBlue());
    // Typing a comma or a full stop ends the current text and asks for a token, so a list of
    // numbers can be typed in one go.
    addresseeTokenView_->setTokenizingCharacters({",", "."});
    content.addSubview(addresseeTokenView_);
    // Begins at height 0 and hidden. configureUIForChatMode opens the field for recipient entry,
    // and processTokenViewUpdateHeightTo lets it grow with its rows.
    addresseeViewHeightConstraint_ = addresseeTokenView_->heightAnchor().constraintEqualToConstant(0);
    ui::LayoutConstraint::activate({
        addresseeTokenView_->topAnchor().constraintEqualTo(content.topAnchor()),
        addresseeTokenView_->leadingAnchor().constraintEqualTo(content.leadingAnchor()),
        addresseeTokenView_->trailingAnchor().constraintEqualTo(content.trailingAnchor()),
        addresseeViewHeightConstraint_,
    });
    addresseeTokenView_->setHidden(true);
}

// Connects the recipient logic to the screen through four callbacks: height, tokens changed, text
// searched and duplicate found. They hold the screen weakly because the screen owns the delegate.
void ChatViewController::configureTokenViewDelegate() {
    std::weak_ptr<ChatViewController> weak = std::static_pointer_cast<ChatViewController>(shared_from_this());
    tokenViewDelegate_ = ChatTokenViewDelegate::initWithInputView(
        context_->runtime(), addresseeTokenView_, links_.recipients.tokens,
        [weak](double height) {
            if (auto self = weak.lock()) self->processTokenViewUpdateHeightTo(height);
        },
        [weak] {
            if (auto self = weak.lock()) self->processTokenUpdate();
        },
        [weak](const std::string& text) {
            auto self = weak.lock();
            // The delegate uses the returned list to resolve typed text when there is exactly one
            // match. A screen that has gone answers with no matches.
            return self ? self->processSearchStringUpdate(text) : std::vector<std::shared_ptr<ZREndpointProtocol>>{};
        },
        [weak](const std::string& text) {
            if (auto self = weak.lock()) self->displayDuplicateDialogForString(text);
        });
    addresseeTokenView_->setDelegate(tokenViewDelegate_);
}

void ChatViewController::configureAddresseeEndpointsTableView() {
    addresseeEndpointsTableView_->setAccessibilityIdentifier("chat.suggestions");
    addresseeEndpointsTableView_->setTranslatesAutoresizingMaskIntoConstraints(false);
    addresseeEndpointsTableView_->setTableFooterView(std::make_shared<ui::View>());
}

void ChatViewController::configureAddresseeEndpointsDelegate() {
    std::weak_ptr<ChatViewController> weak = std::static_pointer_cast<ChatViewController>(shared_from_this());
    addresseeEndpointTableDelegate_ = ChatAddresseeDelegate::initWithTableView(
        addresseeEndpointsTableView_, links_.recipients.allContacts, [weak](std::shared_ptr<ZREndpointProtocol> endpoint) {
            if (auto self = weak.lock()) self->processAddEndpointToTokens(endpoint);
        });
}

// The bubble table or the suggestion table fills the table container alone.
void ChatViewController::installTable(const std::shared_ptr<ui::View>& table) {
    // A copy of the list, because removing a view changes the container's own list during the
    // loop.
    const auto shown = tableViewContainer_->subviews();
    for (const auto& view : shown) view->removeFromSuperview();
    tableViewContainer_->addSubview(table);
    // Made anew at each change of table, since taking a view out of its superview also ends the
    // constraints that tied it there.
    ui::LayoutConstraint::activate({
        table->topAnchor().constraintEqualTo(tableViewContainer_->topAnchor()),
        table->bottomAnchor().constraintEqualTo(tableViewContainer_->bottomAnchor()),
        table->leadingAnchor().constraintEqualTo(tableViewContainer_->leadingAnchor()),
        table->trailingAnchor().constraintEqualTo(tableViewContainer_->trailingAnchor()),
    });
}

// False before viewDidLoad too, when there is no recipient field yet.
bool ChatViewController::hasTokens() const {
    return addresseeTokenView_ && !addresseeTokenView_->tokens().empty();
}

// Without server settings the limit is 0, and processTokenUpdate then finds no room for
// recipients.
uint64_t ChatViewController::groupChatUserLimit() const {
    const ServerSettings* settings = context_->settings();
    return settings ? settings->groupChatUserLimit() : 0;
}

// Lets the recipient field grow while enough of the content stays free beneath it. Past that point
// the height is left as it is and typing is blocked, so that the composer and the table are not
// pushed out.
void ChatViewController::processTokenViewUpdateHeightTo(double height) {
    auto content = contentView();
    if (!content) return;
    if (height < content->bounds().size().height - kAddresseeRoomBelow - kAddresseeViewHeight) {
        addresseeViewHeightConstraint_->setConstant(height);
        view()->layoutIfNeeded();
    } else {
        addresseeTokenView_->setInputBlocked(true);
    }
}

// Runs after each change of tokens or typed text, and settles both whether more recipients fit and
// whether the screen already has its endpoint.
void ChatViewController::processTokenUpdate() {
    const auto& tokens = addresseeTokenView_->tokens();
    // With a limit of 3, two tokens leave room and the third closes the field and the add button.
    // Removing one opens them again.
    const bool room = tokens.size() < groupChatUserLimit();
    addresseeTokenView_->setInputBlocked(!room);
    pickEndpointButton_->setEnabled(room);
    auto endpoints = tokenViewDelegate_->endpoints();
    // A single resolved token with no text beside it is as good as a conversation. In other cases
    // the endpoint is cleared, so that prepareAndSendMessage goes through the tokens and does not
    // send to an earlier choice.
    if (tokens.size() == 1 && endpoints.size() == 1 && addresseeTokenView_->text().empty()) setEndpoint(endpoints.front());
    else setEndpoint(nullptr);
    updateTitleAndButton();
}

// Refreshes the suggestions for the typed text and returns them. processTokenUpdate is part of it
// because leftover text decides whether a lone token may serve as the endpoint.
std::vector<std::shared_ptr<ZREndpointProtocol>> ChatViewController::processSearchStringUpdate(const std::string& text) {
    addresseeEndpointTableDelegate_->updateMatchText(text, tokenViewDelegate_->endpoints());
    processTokenUpdate();
    return addresseeEndpointTableDelegate_->matchedEndpoints();
}

void ChatViewController::processAddEndpointToTokens(const std::shared_ptr<ZREndpointProtocol>& endpoint) {
    if (!endpoint) return;
    const auto before = addresseeTokenView_->tokens().size();
    tokenViewDelegate_->addTokenForEndpoint(endpoint);
    // An unchanged count means that the choice was refused as a duplicate or taken out again as an
    // emergency number. The typed text is then left for the user to edit.
    if (addresseeTokenView_->tokens().size() == before) return;
    // The chosen suggestion replaces the text it was found by, and its list goes with it.
    addresseeTokenView_->textField()->setText("");
    processSearchStringUpdate("");
}

void ChatViewController::onContactAddButtonTapped() {
    const auto& recipients = links_.recipients;
    // A missing check counts as ready. When contacts are not ready, the alert takes the place of
    // the picker.
    if (recipients.contactsReady && !recipients.contactsReady()) {
        if (recipients.showContactsAlert) recipients.showContactsAlert();
        return;
    }
    if (auto navigation = navigation_.lock()) navigation->hideMasterViewControllerAfter(0);
    if (!recipients.selectContacts) return;
    std::weak_ptr<ChatViewController> weak = std::static_pointer_cast<ChatViewController>(shared_from_this());
    recipients.selectContacts([weak](std::vector<std::shared_ptr<ZRContactProtocol>> contacts) {
        if (auto self = weak.lock()) self->processContactsToAdd(std::move(contacts));
    });
}

// One contact at a time: its endpoint is chosen, then the next contact's.
void ChatViewController::processContactsToAdd(std::vector<std::shared_ptr<ZRContactProtocol>> contacts) {
    // Null entries go first, because the chosen contact is used below without a check.
    std::erase(contacts, nullptr);
    if (contacts.empty() || !links_.recipients.selectEndpoint) return;
    // Taken from the back, which is cheap for a vector: for contacts A, B and C the user is asked
    // about C, then B, then A.
    auto contact = contacts.back();
    contacts.pop_back();
    std::string title = StringTable::main().localizedString("Send message to %@");
    if (auto at = title.find("%@"); at != std::string::npos) title.replace(at, 2, contact->name());
    std::weak_ptr<ChatViewController> weak = std::static_pointer_cast<ChatViewController>(shared_from_this());
    // The remaining contacts travel inside the callback, so the next question waits for the answer
    // to this one. An answer without an endpoint adds nothing and still moves on to the next
    // contact.
    links_.recipients.selectEndpoint(contact->endpoints(), title, addresseeTokenView_,
                                     [weak, rest = std::move(contacts)](std::shared_ptr<ZREndpointProtocol> endpoint) mutable {
                                         auto self = weak.lock();
                                         if (!self) return;
                                         self->processEndpointToAdd(endpoint);
                                         // Moves the list out of the callback, so a second call of
                                         // the same callback would find it empty and ask nothing
                                         // more.
                                         self->processContactsToAdd(std::move(rest));
                                     });
}

void ChatViewController::processEndpointToAdd(const std::shared_ptr<ZREndpointProtocol>& endpoint) {
    if (!endpoint) return;
    // Checked here as well as in addTokenForEndpoint, so that for a picked contact the message has
    // the name alone, without the number.
    if (tokenViewDelegate_->containsEndpoint(*endpoint)) return displayDuplicateDialogForString(endpoint->contactDisplayName());
    tokenViewDelegate_->addTokenForEndpoint(endpoint);
}

namespace {

// Fills the first placeholder only. A translation without one is returned unchanged, and the value
// is then not shown.
std::string filledIn(std::string format, const std::string& value) {
    if (auto at = format.find("%@"); at != std::string::npos) format.replace(at, 2, value);
    return format;
}

}  // namespace

void ChatViewController::displayDuplicateDialogForString(const std::string& text) {
    const auto& strings = StringTable::main();
    showRecipientAlertLater(strings.localizedString("Duplicate Listed"),
                            filledIn(strings.localizedString("%@ is already listed for this group, please remove or edit this number."), text));
}

void ChatViewController::displayWrongNumberDialogForString(const std::string& text) {
    const auto& strings = StringTable::main();
    showRecipientAlertLater(strings.localizedString("Wrong Phone Number"),
                            filledIn(strings.localizedString("%@ is invalid phone number or contact, please remove or edit this number."), text));
}

// The closure copies the alert function and both texts and does not need the screen, so the alert
// still appears if the screen goes away within the half second.
void ChatViewController::showRecipientAlertLater(std::string title, std::string message) {
    auto show = links_.recipients.showAlert;
    if (!show) return;
    context_->runtime().clock.runAfter(std::chrono::milliseconds(500), [show, title = std::move(title), message = std::move(message)] {
        show(title, message);
    });
}

void ChatViewController::displayServerMessage(const std::string& message) {
    if (links_.recipients.showAlert) links_.recipients.showAlert(StringTable::main().localizedString("Server Message"), message);
}

// Asks the service for a group of these endpoints. On success the group becomes the endpoint and
// the waiting message is sent to it. On failure the recipients stay as they are, the service's
// text is shown, and a single refused member is selected.
void ChatViewController::sendMakeGroupStanzaForEndpoints(const std::vector<std::shared_ptr<ZREndpointProtocol>>& endpoints) {
    if (endpoints.empty()) return;
    auto handler = links_.recipients.groupHandler ? links_.recipients.groupHandler() : nullptr;
    if (!handler) return;
    const auto& recipients = links_.recipients;
    if (recipients.showProgress) recipients.showProgress();
    std::weak_ptr<ChatViewController> weak = std::static_pointer_cast<ChatViewController>(shared_from_this());
    // Copied so that the progress display can be closed from the callbacks without going through
    // the screen.
    auto hide = recipients.hideProgress;
    handler->sendMakeGroupForEndpoints(
        endpoints,
        [weak, hide](const std::string& groupId, const std::optional<std::string>& serverText) {
            // Runs before the check on the screen, so the progress display also goes away when the
            // user has left meanwhile.
            if (hide) hide();
            auto self = weak.lock();
            if (!self) return;
            // The reply carries an id, so the endpoint is looked up in the context. If none is
            // found, nothing is sent and the composer keeps its content.
            auto group = self->context_->groupEndpointFor(groupId);
            if (!group) return;
            self->setEndpoint(group);
            self->doMessageSend();
            if (serverText && !serverText->empty()) self->displayServerMessage(*serverText);
        },
        [weak, hide, endpoints](const std::string& errorText, const std::vector<std::string>& refusedNames) {
            if (hide) hide();
            auto self = weak.lock();
            if (!self) return;
            if (!errorText.empty()) self->displayServerMessage(errorText);
            // Uses the endpoints that were asked for, captured at the time of the request, and not
            // the field's present list.
            self->tokenViewDelegate_->selectTokensForRefusedNames(refusedNames, endpoints);
        });
}

// The waiting picture or sticker.

void ChatViewController::buildPickerButtons(ui::View& content) {
    std::weak_ptr<ChatViewController> weak = std::static_pointer_cast<ChatViewController>(shared_from_this());
    struct Setup {
        ui::Button& button;
        const char* identifier;
        // A member pointer lets both buttons share one setup loop and still lead to their own
        // action.
        void (ChatViewController::*action)();
    };
    for (const Setup& setup : {Setup{*pickImageButton_, "composer.picture", &ChatViewController::onChoosePicture},
                               Setup{*pickStickerButton_, "composer.sticker", &ChatViewController::onChooseSticker}}) {
        setup.button.setTranslatesAutoresizingMaskIntoConstraints(false);
        setup.button.setAccessibilityIdentifier(setup.identifier);
        setup.button.setTintColor(UIColor::qvrnBlue());
        setup.button.addAction(ui::ControlEventTouchUpInside, [weak, action = setup.action](ui::Control&) {
            if (auto self = weak.lock()) ((*self).*action)();
        });
        setup.button.heightAnchor().constraintEqualToConstant(kComposerMinHeight)->setActive(true);
    }
    content.addSubview(pickImageButton_);
    content.addSubview(pickStickerButton_);
    // Each button has a full and a zero width constraint, and the update methods switch between
    // them. Making both active together would leave the layout with contradicting widths.
    photoFullWidthConstraint_ = pickImageButton_->widthAnchor().constraintEqualToConstant(kPickerButtonWidth);
    photoZeroWidthConstraint_ = pickImageButton_->widthAnchor().constraintEqualToConstant(0);
    stickerFullWidthConstraint_ = pickStickerButton_->widthAnchor().constraintEqualToConstant(kPickerButtonWidth);
    stickerZeroWidthConstraint_ = pickStickerButton_->widthAnchor().constraintEqualToConstant(0);
    ui::LayoutConstraint::activate({
        pickImageButton_->leadingAnchor().constraintEqualTo(content.leadingAnchor(), 8),
        pickStickerButton_->leadingAnchor().constraintEqualTo(pickImageButton_->trailingAnchor()),
        photoFullWidthConstraint_,
        stickerFullWidthConstraint_,
    });
}

// With no attachment rules in the context, nothing is held back.
bool ChatViewController::canSendAttachment(const AttachmentItem& item) const {
    const auto& attachments = context_->attachments();
    return !attachments || attachments->canSendAttachment(item);
}

void ChatViewController::onChoosePicture() { chooseAttachment(0); }

void ChatViewController::onChooseSticker() {
    if (links_.stopStickerHighlighting) links_.stopStickerHighlighting();
    chooseAttachment(1);
}

// Opens the picker for a picture (0) or a sticker (1). The picker is kept in attachmentPicker_
// until it answers, since its answer is still needed to build the item to send.
void ChatViewController::chooseAttachment(int kind) {
    if (addresseeTokenView_) addresseeTokenView_->endEditing();
    if (!links_.makeAttachmentPicker) return;
    // Clearing is offered when the waiting item is of the kind being chosen. With a picture
    // waiting, the sticker picker has nothing to clear.
    const bool withClear = itemToSend_ && itemToSend_->haveSome() && itemToSend_->metaType() == static_cast<unsigned>(kind);
    attachmentPicker_ = links_.makeAttachmentPicker(withClear);
    if (!attachmentPicker_) return;
    std::weak_ptr<ChatViewController> weak = std::static_pointer_cast<ChatViewController>(shared_from_this());
    auto result = [weak](std::optional<PickedPicture> picture, int sourceType, bool cancelled) {
        auto self = weak.lock();
        if (!self) return;
        // Cancelling keeps whatever was waiting and just redraws the buttons.
        if (cancelled) self->updatePickerButtons();
        else self->configureImageSend(picture, sourceType);
        // Let go after configureImageSend, which asks this same picker to turn the picture into an
        // item.
        self->attachmentPicker_.reset();
    };
    auto& button = kind == 1 ? pickStickerButton_ : pickImageButton_;
    // The button's frame is in its superview's coordinates, so the superview has to be the anchor
    // for the rectangle to point at the button.
    auto anchor = button->superview() ? button->superview() : view();
    const auto rect = button->frame();
    if (kind == 1) {
        attachmentPicker_->pickStickerWithResultBlock(result, anchor, rect);
    } else {
        const bool editing = links_.pickerAllowsEditing && links_.pickerAllowsEditing();
        attachmentPicker_->pickImageWithResultBlock(result, editing, anchor, rect);
    }
}

void ChatViewController::configureImageSend(const std::optional<PickedPicture>& picture, int sourceType) {
    // The picker that answers may be the one in `attachmentPicker_`, about to be let go.
    auto picker = attachmentPicker_;
    itemToSend_ = picker ? picker->attachmentToSend(picture, sourceType) : nullptr;
    if (itemToSend_) {
        pickerSourceType_ = sourceType;
        // An item that may not be sent is dropped at once, so it does not wait in the composer.
        // clearAttachment redraws the buttons itself, hence the early return.
        if (!canSendAttachment(*itemToSend_)) return clearAttachment();
    }
    updatePickerButtons();
}

void ChatViewController::clearAttachment() {
    pickerSourceType_ = -1;
    itemToSend_.reset();
    updatePickerButtons();
}

void ChatViewController::setupInitialAttachment() {
    auto picture = std::move(initialAttachment_);
    // An optional that has been moved from still counts as filled. Without the reset, the next
    // viewWillAppear would set the same picture up again.
    initialAttachment_.reset();
    if (!picture) return;
    std::shared_ptr<AttachmentItem> item;
    if (picture->gif) {
        item = AttachmentItem::withGif(*picture->gif);
        // Marked as a sticker so that updatePickerButtons shows it on the sticker button, as for a
        // GIF that is pasted.
        if (item) item->setMetaType(AttachmentItem::kStickerMetaType);
    } else if (picture->still) {
        item = AttachmentPicker::stillPhotoToSend(*picture->still, context_->settings());
    }
    if (!item) return;
    if (!canSendAttachment(*item)) return clearAttachment();
    pickerSourceType_ = -1;
    itemToSend_ = item;
    updatePickerButtons();
    updateSendButton();
}

// Redraws both buttons from itemToSend_. A waiting item folds the other button away and puts a
// thumbnail on its own; with nothing waiting, both return with their usual pictures. It ends by
// measuring the text again, because the buttons' widths decide how much room the text has.
void ChatViewController::updatePickerButtons() {
    updateCenterImage(nullptr, false, *pickImageButton_);
    updateCenterImage(nullptr, false, *pickStickerButton_);
    if (itemToSend_ && itemToSend_->haveSome()) {
        // Remembers that a button was folded away, so that the return to two buttons is animated
        // once. Without a waiting item before it, as on first display, the layout is set directly.
        usePickerButtonAnimation_ = true;
        if (itemToSend_->metaType() == AttachmentItem::kStickerMetaType) {
            updateImageButtonWithImage(nullptr, false);
            updateStickerButtonWithImage(nullptr, true);
            updateCenterImage(itemToSend_, true, *pickStickerButton_);
        } else if (itemToSend_->metaType() == 0) {
            updateImageButtonWithImage(nullptr, true);
            updateCenterImage(itemToSend_, false, *pickImageButton_);
            updateStickerButtonWithImage(nullptr, false);
        }
    } else {
        updateImageButtonWithImage(ChatAssets::picture("ic_chooseattachment"), true);
        updateStickerButtonWithImage(ChatAssets::picture("sticker"), true);
    }
    // The composer's row takes the buttons' new widths: animated when they come back.
    if (auto container = pickImageButton_->superview()) {
        container->setNeedsLayout();
        if (itemToSend_ && itemToSend_->haveSome()) {
            container->layoutIfNeeded();
        } else if (usePickerButtonAnimation_) {
            usePickerButtonAnimation_ = false;
            // The animation's closure holds the container weakly, so a closing screen is not kept
            // alive for it.
            std::weak_ptr<ui::View> weakContainer = container;
            ui::View::animate(kPickerButtonsResetDuration, [weakContainer] {
                if (auto shown = weakContainer.lock()) shown->layoutIfNeeded();
            });
        } else {
            container->layoutIfNeeded();
        }
    }
    updateTextInputArea();
    updateSendButton();
}

void ChatViewController::updateImageButtonWithImage(const ui::PictureRef& image, bool visible) {
    pickImageButton_->setImage(image, ui::ControlStateNormal);
    photoFullWidthConstraint_->setActive(visible);
    photoZeroWidthConstraint_->setActive(!visible);
    // Folded to no width it shows nothing a finger could find.
    pickImageButton_->setHidden(!visible);
}

// The sticker button also depends on the server's setting: without settings, or with stickers
// turned off, it stays folded whatever the caller asks for.
void ChatViewController::updateStickerButtonWithImage(const ui::PictureRef& image, bool visible) {
    const ServerSettings* settings = context_->settings();
    const bool shown = visible && settings && settings->useStickers();
    pickStickerButton_->setImage(image, ui::ControlStateNormal);
    stickerFullWidthConstraint_->setActive(shown);
    stickerZeroWidthConstraint_->setActive(!shown);
    pickStickerButton_->setHidden(!shown);
}

// The waiting picture as a small rounded thumbnail a little above the button's centre.
void ChatViewController::updateCenterImage(const std::shared_ptr<AttachmentItem>& item, bool animated, ui::Button& button) {
    // Copied because the loop removes views. The tag picks out the thumbnail, so the button's own
    // subviews are left in place.
    const auto subviews = button.subviews();
    for (const auto& subview : subviews) {
        if (subview->tag() == kThumbnailTag) subview->removeFromSuperview();
    }
    if (!item) return;
    auto thumbnail = std::make_shared<ui::AnimatedImageView>();
    // Only an animated item shown on request is read as a GIF. If its data cannot be read as one,
    // the still image is tried, and without that the button gets no thumbnail.
    auto gif = animated && item->type() == AttachmentItem::Type::animated ? item->data() : std::nullopt;
    if (auto moving = gif ? ui::AnimatedImage::withGifData(*gif) : nullptr) {
        thumbnail->setAnimatedImage(moving);
    } else if (auto still = item->stillImage()) {
        thumbnail->setImage(ui::Picture::withBitmap(std::make_shared<const platform::Image>(*still)));
    } else {
        return;
    }
    thumbnail->setContentMode(ui::ContentMode::ScaleAspectFill);
    thumbnail->setClipsToBounds(true);
    thumbnail->layer().cornerRadius = 5;
    thumbnail->setTag(kThumbnailTag);
    const auto bounds = button.bounds().size();
    // Before the first layout the button has no size yet, so the planned width and height stand in
    // for it.
    const double width = bounds.width > 0 ? bounds.width : kPickerButtonWidth;
    const double height = bounds.height > 0 ? bounds.height : kComposerMinHeight;
    // Centred across and raised above the middle. For a button 44 wide and a thumbnail of 30, x
    // would be (44 - 30) / 2 = 7.
    thumbnail->setFrame({(width - kThumbnailSide) / 2, height / 2 - kThumbnailRaise - kThumbnailSide / 2, kThumbnailSide, kThumbnailSide});
    button.addSubview(thumbnail);
}

// The text view's width changes with the buttons, and its height is fitted to that width, so the
// text is measured again once the change of layout has had time to run.
void ChatViewController::updateTextInputArea() {
    std::weak_ptr<ChatViewController> weak = std::static_pointer_cast<ChatViewController>(shared_from_this());
    context_->runtime().clock.runAfter(std::chrono::milliseconds(300), [weak] {
        if (auto self = weak.lock()) self->textDidChange();
    });
}

void ChatViewController::animateStickerButtonStart() {
    if (links_.stickerHighlightingStopped && links_.stickerHighlightingStopped()) return;
    std::weak_ptr<ChatViewController> weak = std::static_pointer_cast<ChatViewController>(shared_from_this());
    // Queued so that it runs after viewDidLoad has returned and not in the middle of building the
    // screen.
    context_->runtime().mainQueue.async([weak] {
        if (auto self = weak.lock()) self->animateStickerButton(2);
    });
}

// A turn and a little swell of the sticker button, to draw the eye to it.
void ChatViewController::animateStickerButton(int count) {
    if (count <= 0) return;
    auto& layer = pickStickerButton_->layer();
    ui::BasicAnimation rotation("transform.rotation.z");
    rotation.fromValue = 0;
    rotation.toValue = 2 * M_PI;
    rotation.duration = 0.8;
    layer.addAnimation(rotation, "rott");
    ui::BasicAnimation up("transform.scale");
    up.fromValue = 1.0;
    up.toValue = 1.3;
    up.duration = 0.2;
    layer.addAnimation(up, "scaleup-0");
    ui::BasicAnimation down("transform.scale");
    down.fromValue = 1.3;
    down.toValue = 1.0;
    down.duration = 0.2;
    down.beginTime = 0.2;
    layer.addAnimation(down, "scaledown-0");
}

// The pasteboard.

bool ChatViewController::pasteboardHasText() {
    return ui::Application::shared().pasteboard().hasStrings();
}

bool ChatViewController::pasteboardHasImage() {
    return ui::Application::shared().pasteboard().hasImages();
}

std::shared_ptr<AttachmentItem> ChatViewController::attachmentFromPasteboardImage() const {
    const auto& board = ui::Application::shared().pasteboard();
    // Asked for first, because a moving picture may be offered along with still forms and would
    // lose its motion if one of those were taken.
    if (auto gif = board.dataForPasteboardType(ui::Pasteboard::typeGif)) {
        auto item = AttachmentItem::withGif(*gif);
        if (item) item->setMetaType(AttachmentItem::kStickerMetaType);
        return item;
    }
    auto data = board.dataForPasteboardType(ui::Pasteboard::typeJpeg);
    if (!data) data = board.dataForPasteboardType(ui::Pasteboard::typePng);
    if (!data) return nullptr;
    auto still = platform::Image::decode(*data);
    // A picture that cannot be read leaves an item without a picture: nothing waits then.
    if (!still) return AttachmentItem::placeholder();
    return AttachmentPicker::stillPhotoToSend(*still, context_->settings());
}

// A pasteboard without picture data leaves the waiting item alone. Data that cannot be read gives
// an item with no picture, which replaces the waiting one and so leaves nothing to send.
void ChatViewController::pasteImage() {
    PYXMenuHelper::sharedInstance().hideMenu();
    if (auto item = attachmentFromPasteboardImage()) {
        // haveSome is asked first, so an item without a picture is not put to the attachment
        // rules.
        if (item->haveSome() && !canSendAttachment(*item)) return clearAttachment();
        itemToSend_ = item;
        pickerSourceType_ = -1;
    }
    updatePickerButtons();
    updateSendButton();
}

void ChatViewController::showMenu(ui::GestureRecognizer& gesture) {
    // Tells canPerformAction that this is the composer's menu: pasting a picture is offered and
    // retrying is not.
    isChatMenuActive_ = false;
    textView_->becomeFirstResponder();
    // A gesture reports several states. The focus is taken at each of them, but the menu is shown
    // once, at the end.
    if (gesture.state() != ui::GestureRecognizer::State::Ended) return;
    if (auto tap = dynamic_cast<ui::TapGestureRecognizer*>(&gesture); tap && tap->numberOfTapsRequired() == 2) {
        // Selection ranges count UTF-16 units, so the length is taken in those units and not in
        // the string's bytes.
        textView_->setSelectedRange({0, ui::utf16Length(textView_->text())});
    }
    const bool image = pasteboardHasImage();
    // With neither a picture nor text to paste, no menu is shown.
    if (!image && !pasteboardHasText()) return;
    std::vector<ui::EditMenu::Item> items;
    if (image) {
        std::weak_ptr<ChatViewController> weak = std::static_pointer_cast<ChatViewController>(shared_from_this());
        items.push_back({QVRNStrings::shared().pasteImageMenuItemTitle(),
                         [weak] {
                             if (auto self = weak.lock()) self->pasteImage();
                         },
                         kPasteImageAction});
    }
    PYXMenuHelper::sharedInstance().showMenuWithItems(std::move(items), gesture.locationIn(textView_.get()), textView_);
}

std::optional<bool> ChatViewController::canPerformAction(const std::string& action) const {
    return canPerformAction(menuActionNamed(action));
}

bool ChatViewController::performAction(const std::string& action) {
    switch (menuActionNamed(action)) {
        case MenuAction::copy: copy(); return true;
        case MenuAction::pasteImage: pasteImage(); return true;
        case MenuAction::retrySend:
            // The message is held weakly and may have gone while the menu was up. The action still
            // counts as handled, because it belongs to this screen.
            if (auto tapped = longTappedMessage_.lock()) resendMessage(tapped);
            return true;
        case MenuAction::shareText: shareLongTappedText(); return true;
        case MenuAction::other: break;
    }
    return false;
}

// A value is this screen's own answer; an empty result means that it has none and leaves the
// question open. For copying, the field being edited is asked before the bubble that was pressed.
std::optional<bool> ChatViewController::canPerformAction(MenuAction action) const {
    switch (action) {
        case MenuAction::copy: {
            // The field being edited decides by its text, trimmed of blanks and line breaks.
            auto hasText = [](const std::string& text) {
                // The cast matters for text beyond ASCII: isspace is undefined for a negative
                // char, and bytes of UTF-8 sequences can be negative.
                return std::any_of(text.begin(), text.end(), [](char c) { return !std::isspace(static_cast<unsigned char>(c)); });
            };
            if (textView_->isFirstResponder()) return hasText(textView_->text());
            if (addresseeTokenView_ && addresseeTokenView_->textField()->isFirstResponder()) {
                return hasText(addresseeTokenView_->textField()->text());
            }
            // Reached when neither field has the focus, which is why processLongPressOnView takes
            // it from the composer first.
            if (auto message = longTappedMessage_.lock(); message && !message->bodyText().empty()) return true;
            return std::nullopt;
        }
        case MenuAction::shareText: return true;
        // isChatMenuActive_ separates the two menus: retrying belongs to a bubble's menu, and
        // pasting a picture, just below, to the composer's.
        case MenuAction::retrySend: return isChatMenuActive_ ? std::optional<bool>(true) : std::nullopt;
        case MenuAction::pasteImage: return !isChatMenuActive_ ? std::optional<bool>(true) : std::nullopt;
        case MenuAction::other: break;
    }
    return std::nullopt;
}

void ChatViewController::copy() {
    if (!chatBubbleTableDelegate_) return;
    auto& board = ui::Application::shared().pasteboard();
    // Text comes before an attachment, so a message that has both is copied as its text.
    if (const auto& text = chatBubbleTableDelegate_->textToCopy(); text && !text->empty()) {
        board.setString(*text);
        return;
    }
    const auto& item = chatBubbleTableDelegate_->attachmentItemToCopy();
    if (!item) return;
    if (item->type() == AttachmentItem::Type::animated) {
        // The GIF's own bytes are copied to keep its motion. Other items go as a still bitmap.
        if (auto gif = item->data()) board.setData(*gif, ui::Pasteboard::typeGif);
    } else if (auto still = item->stillImage()) {
        board.setImage(ui::Picture::withBitmap(std::make_shared<const platform::Image>(*still)));
    }
}

void ChatViewController::openInfo() {
    if (!endpoint_) return;
    auto info = links_.makeInfo ? links_.makeInfo(endpoint_, isGroupChat_) : nullptr;
    if (!info) {
        // Without the information screens a plain screen stands in for them.
        info = std::make_shared<ui::ViewController>();
        info->setTitle(StringTable::main().localizedString(isGroupChat_ ? "Group Info" : "Info"));
    }
    if (auto nav = navigationController()) nav->pushViewController(info, true);
}

// The composer along the bottom: the text view and the send button beside it, with a button
// over the send button that takes the taps a disabled send button would ignore.
void ChatViewController::buildComposer(ui::View& content) {
    // The screen keeps this object itself and hands it to the text view as its delegate further
    // down.
    composer_ = std::make_shared<Composer>(std::static_pointer_cast<ChatViewController>(shared_from_this()));
    textView_->setTranslatesAutoresizingMaskIntoConstraints(false);
    textView_->setAccessibilityIdentifier("composer");
    textView_->setFont(UIFont::fontFor(QVRNFontStyle(14)));
    textView_->setTextColor(UIColor::qvrnChatTextColor());
    textView_->setBackgroundColor(UIColor::qvrnChatTextBackgroundColor());
    textView_->setBorderColor(UIColor::qvrnChatTextBorderColor());
    textView_->setDelegate(composer_);
    // The texting setting that turns autocorrection off; otherwise the system's choice.
    const bool noAutocorrection = links_.autocorrectionDisabled && links_.autocorrectionDisabled();
    textView_->setAutocorrectionType(noAutocorrection ? ui::TextAutocorrectionType::No : ui::TextAutocorrectionType::Default);
    sendButton_->setTranslatesAutoresizingMaskIntoConstraints(false);
    sendButton_->setTitle(StringTable::main().localizedString("Send"), ui::ControlStateNormal);
    sendButton_->setTitleColor(UIColor::qvrnGray(), ui::ControlStateDisabled);
    sendButton_->setAccessibilityIdentifier("composer.send");
    std::weak_ptr<ChatViewController> weak = std::static_pointer_cast<ChatViewController>(shared_from_this());
    sendButton_->addAction(ui::ControlEventTouchUpInside, [weak](ui::Control&) {
        if (auto self = weak.lock()) self->onSendMessageButtonClicked();
    });
    overlaySendButton_->setTranslatesAutoresizingMaskIntoConstraints(false);
    overlaySendButton_->setAccessibilityIdentifier("composer.send.disabled");
    // It lies on the send button by design, and shows only while that one is disabled.
    overlaySendButton_->setIntendedOverlap(true);
    overlaySendButton_->addAction(ui::ControlEventTouchUpInside, [weak](ui::Control&) {
        if (auto self = weak.lock()) self->onOverlaySendButtonTapped();
    });
    // Comes before the constraints below, which place the text view and the bottom edges relative
    // to these buttons.
    buildPickerButtons(content);
    content.addSubview(textView_);
    content.addSubview(sendButton_);
    content.addSubview(overlaySendButton_);
    keyboardSpacer_->setTranslatesAutoresizingMaskIntoConstraints(false);
    content.addSubview(keyboardSpacer_);
    // Both constraints are kept because they change later: textDidChange sets the composer's
    // height and the keyboard methods set the spacer's.
    textViewHeightConstraint_ = textView_->heightAnchor().constraintEqualToConstant(kComposerMinHeight);
    keyboardSpacerConstraint_ = keyboardSpacer_->heightAnchor().constraintEqualToConstant(0);
    // The text view, the picture buttons and the send button share a bottom edge, so the row grows
    // upwards. The spacer lies between that edge and the content's bottom, and making it taller
    // lifts the composer and shrinks the table above.
    ui::LayoutConstraint::activate({
        textView_->leadingAnchor().constraintEqualTo(pickStickerButton_->trailingAnchor(), 4),
        pickImageButton_->bottomAnchor().constraintEqualTo(textView_->bottomAnchor()),
        pickStickerButton_->bottomAnchor().constraintEqualTo(textView_->bottomAnchor()),
        sendButton_->leadingAnchor().constraintEqualTo(textView_->trailingAnchor(), 8),
        content.trailingAnchor().constraintEqualTo(sendButton_->trailingAnchor(), 12),
        keyboardSpacer_->topAnchor().constraintEqualTo(textView_->bottomAnchor(), 8),
        keyboardSpacer_->leadingAnchor().constraintEqualTo(content.leadingAnchor()),
        keyboardSpacer_->trailingAnchor().constraintEqualTo(content.trailingAnchor()),
        content.bottomAnchor().constraintEqualTo(keyboardSpacer_->bottomAnchor()),
        keyboardSpacerConstraint_,
        textViewHeightConstraint_,
        sendButton_->bottomAnchor().constraintEqualTo(textView_->bottomAnchor()),
        sendButton_->widthAnchor().constraintEqualToConstant(56),
        sendButton_->heightAnchor().constraintEqualToConstant(kComposerMinHeight),
        overlaySendButton_->leadingAnchor().constraintEqualTo(sendButton_->leadingAnchor()),
        overlaySendButton_->trailingAnchor().constraintEqualTo(sendButton_->trailingAnchor()),
        overlaySendButton_->topAnchor().constraintEqualTo(sendButton_->topAnchor()),
        overlaySendButton_->bottomAnchor().constraintEqualTo(sendButton_->bottomAnchor()),
    });
    // The counter works in bytes, like the limit in chatMessageExceedsMaxLength, and stays hidden
    // until the text reaches its threshold.
    auto& counter = *textView_->counter();
    counter.setBorderColor(UIColor::qvrnChatTextBorderColor());
    counter.setBgColor(content.backgroundColor());
    counter.setTextColor(UIColor::qvrnGray());
    counter.setOverlimitTextColor(UIColor::qvrnRed());
    counter.setMinCharCountForAppearance(kCounterThreshold);
    counter.setMaxAllowedCharCount(kMaxTextBytes);
    textView_->setShowSignature(links_.signature && !links_.signature().empty());
    // The composer's own edit menu: a long press, or a double tap that selects all first.
    auto longPress = std::make_shared<ui::LongPressGestureRecognizer>([weak](ui::GestureRecognizer& gesture) {
        if (auto self = weak.lock()) self->showMenu(gesture);
    });
    longPress->setMinimumPressDuration(kComposerLongPress);
    textView_->addGestureRecognizer(longPress);
    auto doubleTap = std::make_shared<ui::TapGestureRecognizer>([weak](ui::GestureRecognizer& gesture) {
        if (auto self = weak.lock()) self->showMenu(gesture);
    });
    doubleTap->setNumberOfTapsRequired(2);
    textView_->addGestureRecognizer(doubleTap);
    // Needs the width constraints from buildPickerButtons and the button's place in the content
    // view, so it comes at the end.
    updatePickerButtons();
    updateSendButton();
}

void ChatViewController::configureForChatDisplay() {
    // doMessageSend calls this at each send. Without the check, the gestures, the table delegate
    // and the scroll button would be added again each time.
    if (currentChatMode_ == 1) return;
    auto& table = *chatBubblesTableView_;
    table.setAccessibilityIdentifier("chat.table");
    table.setEstimatedRowHeight(60);
    table.setTranslatesAutoresizingMaskIntoConstraints(false);
    installTable(chatBubblesTableView_);
    std::weak_ptr<ChatViewController> weak = std::static_pointer_cast<ChatViewController>(shared_from_this());
    // Sideways swipes slide the bubbles to show their times; a tap focuses or leaves the composer.
    auto pan = std::make_shared<ui::PanGestureRecognizer>([weak](ui::GestureRecognizer& recognizer) {
        if (auto self = weak.lock()) self->handleSwipe(static_cast<ui::PanGestureRecognizer&>(recognizer));
    });
    // Touches go on to the table as well, so rows can still be tapped and the list scrolled while
    // the recognizer watches.
    pan->setCancelsTouchesInView(false);
    table.addGestureRecognizer(pan);
    auto tap = std::make_shared<ui::TapGestureRecognizer>([weak](ui::GestureRecognizer& recognizer) {
        if (auto self = weak.lock()) self->handleSingleTap(recognizer);
    });
    tap->setCancelsTouchesInView(false);
    table.addGestureRecognizer(tap);
    chatBubbleTableDelegate_ = ChatTableDelegate::initWithTableView(
        context_, chatBubblesTableView_,
        [weak](const std::shared_ptr<AttachmentItem>& item) {
            auto self = weak.lock();
            if (!self || !item) return;
            // A viewer supplied by the app takes precedence. Without one, the screen builds its
            // own and pushes it.
            if (self->links_.showAttachment) {
                self->links_.showAttachment(item);
                return;
            }
            auto viewer = std::make_shared<AttachmentViewVC>(self->links_.viewer);
            viewer->setItemToShow(item);
            if (auto nav = self->navigationController()) nav->pushViewController(viewer, true);
        },
        [weak](bool follow) {
            if (auto self = weak.lock()) self->contentDidChange(follow);
        },
        [weak](const std::shared_ptr<ui::TextView>& view, const std::shared_ptr<Message>& message, ui::Point location) {
            if (auto self = weak.lock()) self->processLongPressOnView(view, location, message);
        },
        [weak](const std::shared_ptr<Message>& message) {
            if (auto self = weak.lock()) self->resendMessage(message);
        },
        links_.table);
    // Both callers make sure that there is an endpoint before coming here, so the flag and the
    // endpoint handed to the table belong to the same conversation.
    chatBubbleTableDelegate_->setRepresentsVormelianChat(representsVormelianChat_);
    chatBubbleTableDelegate_->setEndpoint(endpoint_);
    // Over the table's lower trailing corner, 8 points inside it. It lives in the screen's view,
    // not in the container, whose subviews give way whenever the shown table changes.
    scrollDownButton_ = ScrollDownButtonView::initWith(chatBubblesTableView_);
    view()->addSubview(scrollDownButton_);
    ui::LayoutConstraint::activate({
        tableViewContainer_->trailingAnchor().constraintEqualTo(scrollDownButton_->trailingAnchor(), 8),
        tableViewContainer_->bottomAnchor().constraintEqualTo(scrollDownButton_->bottomAnchor(), 8),
    });
    scrollDownButton_->setHidden(true);
    chatBubbleTableDelegate_->setScrollDownButton(scrollDownButton_);
    // Read before the next call overwrites it: the old mode tells a new chat that has just got its
    // recipient from a screen opened on a conversation.
    const int previous = currentChatMode_;
    configureUIForChatMode(1);
    if (previous == 2) {
        // A new chat has just got its recipient.
        firstAppearance_ = true;
        scrollToBottomOnFirstAppearance();
    }
}

void ChatViewController::configureForInviteDisplay() {
    if (currentChatMode_ == 2) return;
    configureUIForChatMode(2);
}

// Switches the navigation bar, the recipient field and the shown table to a mode. currentChatMode_
// changes near the end, so code that runs in between still sees the old mode.
void ChatViewController::configureUIForChatMode(int mode) {
    auto& item = navigationItem();
    const bool regular = traitCollection().horizontalSizeClass == ui::SizeClass::Regular;
    if (mode == 2) {
        addresseeTokenView_->setHidden(false);
        addresseeViewHeightConstraint_->setConstant(kAddresseeViewHeight);
        // Cancel is offered in compact width. In regular width the bar stays empty on that side.
        item.setRightBarButtonItems(regular ? std::vector<std::shared_ptr<ui::BarButtonItem>>{}
                                            : std::vector<std::shared_ptr<ui::BarButtonItem>>{backButton_});
        item.setHidesBackButton(true);
        installTable(addresseeEndpointsTableView_);
    } else {
        addresseeTokenView_->setHidden(true);
        addresseeViewHeightConstraint_->setConstant(0);
        // Calling is offered for phone numbers; other conversations get the info button alone.
        if (endpoint_ && endpoint_->isPhoneNumber()) item.setRightBarButtonItems({infoButton_, callBarButton_});
        else item.setRightBarButtonItems({infoButton_});
        if (!backBadgeView_) backBadgeView_ = BackBadgeView::backBadgeView();
        configureBackBarButtonItem();
        item.setHidesBackButton(false);
        // Empties the suggestions, which are no longer shown once the conversation has taken their
        // place.
        if (addresseeEndpointTableDelegate_) addresseeEndpointTableDelegate_->updateMatchText("", {});
        updateBackButtonUnreadMessageBadgeCounter();
    }
    currentChatMode_ = mode;
    updateTitleAndButton();
}

// Decides what stands at the left of the bar. Regular width gets back the button it had at first.
// Compact width gets the unread badge beside the back arrow, but only when the screen below is one
// of the main tabs.
void ChatViewController::configureBackBarButtonItem() {
    auto& item = navigationItem();
    item.setBackButtonTitle(StringTable::main().localizedString("Chat"));
    item.setBackButtonDisplayMode(ui::NavigationItem::BackButtonDisplayMode::Minimal);
    if (traitCollection().horizontalSizeClass == ui::SizeClass::Regular) {
        item.setLeftItemsSupplementBackButton(false);
        item.setLeftBarButtonItem(originalLeftBarButtonItem_);
        return;
    }
    std::shared_ptr<ui::ViewController> below;
    if (auto stack = navigationController()) {
        const auto& screens = stack->viewControllers();
        // Looks for this screen in the stack to find the one under it. In a stack of tabs and
        // chat, the chat is at index 1 and the tabs are below; a screen that is first has none
        // below.
        auto self = std::find_if(screens.begin(), screens.end(), [this](const auto& s) { return s.get() == this; });
        if (self != screens.end() && self != screens.begin()) below = *(self - 1);
    }
    if (!backBadgeView_ || !below || !links_.isMainTabScreen || !links_.isMainTabScreen(*below)) {
        item.setLeftBarButtonItems({});
        return;
    }
    // Built once and reused, since this method runs again at each appearance and change of size. A
    // second holder would need the same badge view in two places.
    if (!backBadgeItem_) {
        // The badge draws its counter 20 points before its own left edge (over a bare back
        // arrow); the holder gives the counter its own room after the back button instead.
        auto holder = std::make_shared<ui::View>();
        holder->setAccessibilityIdentifier("chat.backBadge");
        backBadgeView_->setTranslatesAutoresizingMaskIntoConstraints(false);
        holder->addSubview(backBadgeView_);
        ui::LayoutConstraint::activate({
            backBadgeView_->leftAnchor().constraintEqualTo(holder->leftAnchor(), 20),
            holder->rightAnchor().constraintEqualTo(backBadgeView_->rightAnchor(), 4),
            backBadgeView_->centerYAnchor().constraintEqualTo(holder->centerYAnchor()),
        });
        backBadgeItem_ = std::make_shared<ui::BarButtonItem>(holder);
    }
    // The tab screen's back button is the chevron alone, the badge beside it; set before the
    // left item below refreshes the bar.
    masterViewController_ = below;
    below->navigationItem().setBackButtonTitle(below->navigationItem().title().empty() ? below->title() : below->navigationItem().title());
    below->navigationItem().setBackButtonDisplayMode(ui::NavigationItem::BackButtonDisplayMode::Minimal);
    item.setLeftItemsSupplementBackButton(true);
    item.setLeftBarButtonItem(backBadgeItem_);
}

void ChatViewController::updateTitleAndButton() {
    updateTitle();
    updateSendButton();
}

// Three cases: without an endpoint the title names a new chat, without a contact it is plain text,
// and with one the title view shows the contact. The first two take the title view away, so that
// an earlier contact does not stay in the bar.
void ChatViewController::updateTitle() {
    const auto& strings = StringTable::main();
    if (!endpoint_) {
        navigationItem().setTitleView(nullptr);
        const bool group = addresseeTokenView_ && addresseeTokenView_->tokens().size() > 1;
        setTitle(strings.localizedString(group ? "New Group Chat" : "New Message"));
        return;
    }
    if (!endpoint_->contact()) {
        navigationItem().setTitleView(nullptr);
        const auto name = endpoint_->contactDisplayName();
        setTitle(name.empty() ? strings.localizedString("Chat") : name);
        return;
    }
    EndpointTitle title(*endpoint_);
    // One title view is made and then updated. didFinishTransitioningToNewSize drops it, so that a
    // new one is built here for the new size.
    if (!titleView_) {
        titleView_ = TitleView::viewForEndpoint(title, navigation_);
        if (!titleView_) return;
    }
    titleView_->updateForEndpoint(title);
    titleView_->setAccessibilityIdentifier("chat.title");
    // In a group, a tap on the title opens the same information screen as the info button.
    if (isGroupChat_) {
        std::weak_ptr<ChatViewController> weak = std::static_pointer_cast<ChatViewController>(shared_from_this());
        titleView_->setOnTapHandler([weak] {
            if (auto self = weak.lock()) self->openInfo();
        });
    }
    setTitle(endpoint_->contactDisplayName());
    navigationItem().setTitleView(titleView_);
}

void ChatViewController::updateContact() {
    // viewDidLoad fills this for a screen opened on a conversation. A chat that began with
    // recipient entry leaves it empty and keeps the endpoint it has.
    if (phoneNumber_.empty()) return;
    auto found = context_->endpointFor(phoneNumber_);
    // Goes through setEndpoint so that the group and service flags follow the endpoint found.
    if (found && found != endpoint_) setEndpoint(found);
}

void ChatViewController::updateBackButtonUnreadMessageBadgeCounter() {
    // Not done before the screen is in a window. viewDidAppear calls this again, so the first
    // count comes then.
    if (!view() || !view()->window() || !endpoint_ || !backBadgeView_) return;
    // The count may arrive after the screen has gone, so the callback holds the badge alone, and
    // weakly.
    std::weak_ptr<BackBadgeView> badge = backBadgeView_;
    Message::unreadCountExcludingEndpoint(*context_, *endpoint_, [badge](int64_t count) {
        if (auto view = badge.lock()) view->setBadgeCount(count);
    });
}

// The signature goes out with the message and so counts towards its length. "Hi" with the
// signature "Bo" counts 2 + 1 + 2 = 5 bytes, the line break included.
std::string ChatViewController::countedText() const {
    const std::string signature = links_.signature ? links_.signature() : std::string();
    return signature.empty() ? textView_->text() : textView_->text() + "\n" + signature;
}

// Counts bytes of UTF-8 and not characters, so "é" takes 2. Text of exactly the limit is accepted.
bool ChatViewController::chatMessageExceedsMaxLength(std::string_view text) {
    return text.size() > kMaxTextBytes;
}

// Builds the text as it would be after the edit and refuses the edit if that is too long. An edit
// that removes nothing and adds nothing is refused too.
bool ChatViewController::shouldChangeText(ui::TextRange range, std::string_view replacement) const {
    if (replacement.empty() && range.length == 0) return false;
    const std::string& text = textView_->text();
    // A range beyond the text cannot be cut out of it, so the decision is left to the text view.
    if (range.end() > ui::utf16Length(text)) return true;
    // The range is in UTF-16 units and the string in bytes. In "é!" the second character is at
    // unit 1 but at byte 2, so cutting at 1 would split the "é".
    const std::size_t from = ui::byteOffsetOfUtf16(text, range.location);
    const std::size_t to = ui::byteOffsetOfUtf16(text, range.end());
    std::string next = text.substr(0, from);
    next.append(replacement);
    next.append(text, to);
    return !chatMessageExceedsMaxLength(next);
}

// Brings the composer in line with its text: height, scrolling, counter and send button. It also
// runs when the text stayed the same but the picture, the signature or the width changed.
void ChatViewController::textDidChange() {
    // The composer grows with its text between its two heights and scrolls from the higher one.
    const double width = textView_->bounds().size().width;
    const double fitting = textView_->sizeThatFits({width, 1e9}).height;
    const double height = std::clamp(fitting, kComposerMinHeight, kComposerMaxHeight);
    // Differences of a point or less are ignored, so rounding in the measured height does not
    // start an animation at each key. The constraint does not exist before the composer is built.
    if (textViewHeightConstraint_ && std::abs(height - textViewHeightConstraint_->constant()) > 1) {
        // Taken before the animation sets the new height; afterwards the difference would be zero
        // and the bubbles would not follow.
        const double delta = height - textViewHeightConstraint_->constant();
        std::weak_ptr<ChatViewController> weak = std::static_pointer_cast<ChatViewController>(shared_from_this());
        ui::View::animate(0.2, [weak, height] {
            auto self = weak.lock();
            if (!self) return;
            self->textViewHeightConstraint_->setConstant(height);
            if (auto root = self->view()) root->layoutIfNeeded();
        });
        if (currentChatMode_ == 1) scrollChatTableWithOffsetDelta(delta, 0.25);
    }
    // Below the greatest height the whole text is visible and scrolling would only shift it about.
    textView_->setScrollEnabled(height >= kComposerMaxHeight);
    textView_->counter()->setMaxAllowedCharCount(itemToSend_ ? kMaxTextBytesWithPicture : kMaxTextBytes);
    textView_->counter()->setCurrentCharCount(countedText().size());
    updateSendButton();
}

// Moves the bubbles with a change of the space under them, so the same bubbles stay in view.
void ChatViewController::scrollChatTableWithOffsetDelta(double delta, double duration) {
    auto table = chatBubblesTableView_;
    const double contentHeight = table->contentSize().height;
    // If the bubbles fit in the table there is nothing to keep in view, and moving them would
    // leave a gap.
    if (contentHeight <= table->frame().height) return;
    // If the composer grows by 20 with the table at offset 100, the target is 120. The clamp keeps
    // the target between 0 and the content's height.
    const double target = std::clamp(table->contentOffset().y + delta, 0.0, contentHeight);
    ui::View::animate(duration, [table, target] { table->setContentOffset({table->contentOffset().x, target}); });
}

// Asks about membership in groups alone. A group whose contact is missing, or not of the group
// type, cannot be posted to, since there is no guid to check.
bool ChatViewController::canPostToChat() const {
    if (!isGroupChat_) return true;
    auto group = endpoint_ ? std::dynamic_pointer_cast<XmppGroupContact>(endpoint_->contact()) : nullptr;
    return group && GroupChatMembers::isUserInGroup(*context_, group->groupGuid());
}

bool ChatViewController::hasContent() const {
    return textView_->hasText() || (itemToSend_ && itemToSend_->haveSome());
}

// Sending needs an account, a recipient, something to send and, in a group, membership. A missing
// account check counts as having one. A token is enough as a recipient, because its endpoint can
// still be made on sending.
void ChatViewController::updateSendButton() {
    sendButton_->setTitleColor(representsVormelianChat_ ? UIColor::qvrnBlue() : UIColor::qvrnGreen(), ui::ControlStateNormal);
    bool enabled = (!links_.hasAccount || links_.hasAccount()) && (endpoint_ || hasTokens()) && hasContent() && canPostToChat();
    sendButton_->setEnabled(enabled);
    // The button over it takes taps only while the send button cannot.
    overlaySendButton_->setHidden(enabled);
}

void ChatViewController::onOverlaySendButtonTapped() {
    // Answers one case, a group the user is no longer in while there is something to send. With
    // other reasons for a disabled button the tap does nothing.
    if (sendButton_->isEnabled() || !isGroupChat_ || canPostToChat() || !hasContent()) return;
    HapticHelper::heavyTap();
    UIView::shake(*textView_);
    // While the notice is still up, another tap shakes it and does not stack a second one. The
    // notice is held weakly, so one that has gone no longer counts.
    if (auto shown = toaster_.lock(); shown && shown->superview()) {
        UIView::shake(*shown);
        return;
    }
    const auto& strings = StringTable::main();
    toaster_ = ToasterView::showToastWithTitle(strings.localizedString("Can't send message"),
                                               strings.localizedString("You are no longer a member of this group."),
                                               "exclamationmark.circle.fill", textView_, tableViewContainer_, kToastLife);
    if (links_.trackEvent) links_.trackEvent("groupchat_send_attempt_not_in_group", {});
}

void ChatViewController::onSendMessageButtonClicked() {
    std::weak_ptr<ChatViewController> weak = std::static_pointer_cast<ChatViewController>(shared_from_this());
    // The wait for login can outlast the screen, so the screen is looked up again when it ends.
    showHUDTillLoggedAndExec([weak] {
        if (auto self = weak.lock()) self->prepareAndSendMessage();
    });
}

// Runs the block once the user is logged in. A link that handles the whole wait takes over;
// without any wait link the block runs at once. If the wait fails, the block is dropped and an
// alert is shown, and the composer keeps its content because it is emptied only after sending.
void ChatViewController::showHUDTillLoggedAndExec(std::function<void()> block) {
    if (links_.whenLoggedIn) return links_.whenLoggedIn(std::move(block));
    if (!links_.waitTillLogged) return block();
    // Copied so that the alerts can still be shown without the screen.
    auto connecting = links_.showConnectingAlert;
    auto noConnection = links_.showNoConnectionAlert;
    links_.waitTillLogged(kLoginWaitTimeout, kLoginWaitInterval,
                          [block = std::move(block), connecting, noConnection](Links::LoginWait result) {
                              switch (result) {
                              case Links::LoginWait::logged:
                                  block();
                                  break;
                              case Links::LoginWait::timedOut:
                                  if (connecting) connecting();
                                  break;
                              case Links::LoginWait::notReachable:
                                  if (noConnection) noConnection();
                                  break;
                              }
                          });
}

// Makes sure that there is one endpoint to send to. With endpoint_ set this is settled, and the
// tokens are not looked at. Otherwise they are resolved first, and text that was refused or an
// emergency number that was removed stops the send.
void ChatViewController::prepareAndSendMessage() {
    if (endpoint_ || !tokenViewDelegate_) return doMessageSend();
    switch (tokenViewDelegate_->createMissingEndpoints()) {
    case ChatTokenViewDelegate::MissingEndpoints::textLeft: {
        const auto alert = ChatTokenViewDelegate::alertForRefusedText(addresseeTokenView_->text());
        showRecipientAlertLater(alert.title, alert.message);
        return;
    }
    case ChatTokenViewDelegate::MissingEndpoints::emergencyRemoved:
        // The alert is up; nothing goes out, and the user sees which recipients are left.
        processTokenUpdate();
        return;
    case ChatTokenViewDelegate::MissingEndpoints::created:
        break;
    }
    auto endpoints = tokenViewDelegate_->endpoints();
    // The message itself waits: the group has to exist before it can be an endpoint, so
    // doMessageSend follows from the handler's reply.
    if (endpoints.size() >= 2) return sendMakeGroupStanzaForEndpoints(endpoints);
    if (endpoints.size() == 1) {
        setEndpoint(endpoints.front());
        return doMessageSend();
    }
    // Reached when no recipient is left, so the button is brought up to date and nothing is sent.
    updateSendButton();
}

void ChatViewController::doMessageSend() {
    if (!endpoint_) return;
    // Comes before the content check, so a new chat opens as a conversation even when there is
    // nothing to send.
    configureForChatDisplay();
    if (!hasContent()) return;
    std::string body = textView_->hasText() ? textView_->text() : std::string();
    const std::string signature = links_.signature ? links_.signature() : std::string();
    if (!signature.empty()) body += "\n" + signature;
    // An item without a picture is treated as none, so the text goes out alone.
    auto item = itemToSend_ && itemToSend_->haveSome() ? itemToSend_ : nullptr;
    if (item) {
        const ServerSettings* settings = context_->settings();
        // Missing settings count as not allowed. The rule applies to recipients outside the
        // service; for its own users pictures are not checked here.
        if (!representsVormelianChat_ && (!settings || !settings->allowExternalPictures())) {
            // The service does not carry pictures to people outside it just now: keep the text,
            // drop the picture once the user has read why.
            std::weak_ptr<ChatViewController> weak = std::static_pointer_cast<ChatViewController>(shared_from_this());
            const std::string message = StringTable::main().localizedString("You can't send pictures to other users at this time.");
            auto dropPicture = [weak] {
                if (auto self = weak.lock()) self->setItemToSend(nullptr);
            };
            // The picture goes after the user has closed the alert. Without an alert link it goes
            // at once, so that the next tap on Send can get the text through.
            if (context_->parts().showAlert) context_->parts().showAlert(message, dropPicture);
            else dropPicture();
            return;
        }
        if (pickerSourceType_ == 0 && links_.mmsSaveToCameraRoll && links_.saveToPhotoAlbum) {
            if (auto still = item->stillImage()) links_.saveToPhotoAlbum(*still);
        }
    }
    std::weak_ptr<ChatViewController> weak = std::static_pointer_cast<ChatViewController>(shared_from_this());
    // The composer is emptied a little later. The body and the item are held in locals, so
    // clearing the fields does not touch what is being sent below.
    context_->runtime().clock.runAfter(std::chrono::milliseconds(100), [weak] {
        if (auto self = weak.lock()) self->clearSendMessageContext();
    });
    MessageTransfer::sendMessageTo(*context_, *endpoint_, body, item);
    HapticHelper::tap();
}

// The picture goes before the redraw, so the buttons return to their usual look. textDidChange
// then shrinks the composer and turns the send button off.
void ChatViewController::clearSendMessageContext() {
    textView_->setText("");
    itemToSend_.reset();
    pickerSourceType_ = -1;
    updatePickerButtons();
    textDidChange();
}

// Sends the message's text and attachment again to the conversation now shown. Both the screen and
// the message are held weakly across the wait for login and checked again, since either may go
// meanwhile.
void ChatViewController::resendMessage(const std::shared_ptr<Message>& message) {
    if (!endpoint_ || !message) return;
    HapticHelper::tap();
    std::weak_ptr<ChatViewController> weak = std::static_pointer_cast<ChatViewController>(shared_from_this());
    std::weak_ptr<Message> weakMessage = message;
    auto resend = [weak, weakMessage] {
        auto self = weak.lock();
        auto row = weakMessage.lock();
        if (!self || !row || !self->endpoint_) return;
        MessageTransfer::sendMessageTo(*self->context_, *self->endpoint_, row->bodyText(), row->attachmentItem(*self->context_));
        if (self->links_.trackEvent) self->links_.trackEvent("message_retry", {});
    };
    showHUDTillLoggedAndExec(resend);
}

void ChatViewController::sendImmidiateMessage(const std::string& text) {
    if (!isViewLoaded()) return;
    // Preset text is dropped: once this message has gone and the composer is empty, viewDidAppear
    // would otherwise put it there.
    initialText_.reset();
    textView_->setText(text);
    textDidChange();
    onSendMessageButtonClicked();
}

void ChatViewController::contentDidChange(bool followBottom) {
    // Changes that do not ask to follow leave the table where it is.
    if (!followBottom || !chatBubbleTableDelegate_) return;
    // A page of older messages must not pull the user away from where they read.
    const double now = std::chrono::duration<double>(context_->runtime().clock.wallNow().time_since_epoch()).count();
    // Both times are in seconds of the wall clock. For a short while after older messages were
    // asked for, changes are taken to come from that page, and the table is not sent to the
    // bottom.
    if (now - chatBubbleTableDelegate_->lastOlderRequestTimestamp() < kNoFollowAfterOlderRequest) return;
    UITableView::scrollToBottomWithAnimation(*chatBubblesTableView_, true, false);
}

// The bubble menu.

void ChatViewController::shareLongTappedText() {
    auto tapped = longTappedMessage_.lock();
    auto from = longTappedView_.lock();
    // Needs the message for its text and the bubble as the place to share from. Both are held
    // weakly and may have gone while the menu was open.
    if (tapped && from && links_.table.shareText) links_.table.shareText(tapped->bodyText(), *from);
}

void ChatViewController::processLongPressOnView(const std::shared_ptr<ui::View>& view, ui::Point,
                                                const std::shared_ptr<Message>& message) {
    if (!view || !message || message->bodyText().empty()) return;
    longTappedMessage_ = message;
    // Must come before the menu: while the composer has the focus, canPerformAction decides about
    // copying by the composer's text and not by this message.
    textView_->resignFirstResponder();
    const auto& strings = QVRNStrings::shared();
    std::weak_ptr<ChatViewController> weak = std::static_pointer_cast<ChatViewController>(shared_from_this());
    std::vector<ui::EditMenu::Item> items{{strings.shareMenuItemTitle(),
                                           [weak] {
                                               if (auto self = weak.lock()) self->performAction(kShareTextAction);
                                           },
                                           kShareTextAction}};
    // Retrying is offered for a message that failed to send; others get sharing alone.
    if (message->type() == MessageType::SENDERR) {
        items.push_back({strings.retryMenuItemTitle(),
                         [weak] {
                             if (auto self = weak.lock()) self->performAction(kRetrySendAction);
                         },
                         kRetrySendAction});
    }
    longTappedView_ = view;
    // Set before the menu is shown, because canPerformAction reads it to allow retrying and to
    // leave out pasting a picture.
    isChatMenuActive_ = true;
    const auto size = view->bounds().size();
    // The menu points at the middle of the bubble, whatever spot the finger was on.
    PYXMenuHelper::sharedInstance().showMenuWithItems(std::move(items), {size.width / 2, size.height / 2}, view);
}

// Gestures.

void ChatViewController::handleSwipe(ui::PanGestureRecognizer& pan) {
    const auto translation = pan.translationIn(view().get());
    auto slideVisibleBubbles = [this](double offset) {
        for (const auto& cell : chatBubblesTableView_->visibleCells()) {
            if (auto bubble = std::dynamic_pointer_cast<ChatMessageCell>(cell)) bubble->animateViewWithOffset(offset);
        }
    };
    switch (pan.state()) {
    case ui::GestureRecognizer::State::Began:
        // Only a move mostly sideways and to the right slides the bubbles; others scroll.
        swiping_ = std::abs(translation.x) > std::abs(translation.y) && pan.velocity().x > 0;
        if (!swiping_) return;
        HapticHelper::heavyTap();
        swipeHorizontalStart_ = translation.x;
        break;
    case ui::GestureRecognizer::State::Changed:
        // The start is subtracted so that the bubbles do not jump by the distance covered before
        // recognition. From a start of 12, a finger at 30 moves them by 18.
        if (swiping_) slideVisibleBubbles(translation.x - swipeHorizontalStart_);
        break;
    case ui::GestureRecognizer::State::Ended:
    case ui::GestureRecognizer::State::Cancelled:
        // Offset 0 puts the bubbles back, also when the gesture is cancelled; otherwise they would
        // stay shifted.
        if (swiping_) slideVisibleBubbles(0);
        swiping_ = false;
        break;
    default:
        break;
    }
}

void ChatViewController::handleSingleTap(ui::GestureRecognizer& tap) {
    if (tap.state() != ui::GestureRecognizer::State::Ended) return;
    const auto point = tap.locationIn(view().get());
    // Brings the composer's rectangle into the same coordinates as the tap, since the two views
    // have different origins.
    const auto frame = textView_->convertRectTo({0, 0, textView_->frame().width, textView_->frame().height}, view().get());
    if (frame.contains(point)) textView_->becomeFirstResponder();
    else textView_->resignFirstResponder();
}

// Drafts.

void ChatViewController::saveDraft() {
    // Drafts are kept by the conversation's address, so a new chat still choosing its recipients
    // has no key to save under.
    if (currentChatMode_ != 1 || !drafts_ || !endpoint_) return;
    drafts_->save(endpoint_->normalizedString(), textView_->trimmedText(),
                  itemToSend_ ? itemToSend_->data() : std::nullopt);
}

// Prepares the draft as preset text and picture without touching the composer. viewWillAppear then
// sets up the picture and viewDidAppear the text. What the caller preset wins over the saved
// draft.
void ChatViewController::restoreDraft() {
    if (currentChatMode_ != 1 || !drafts_ || !endpoint_) return;
    const auto key = endpoint_->normalizedString();
    if (!initialText_ || initialText_->empty()) initialText_ = drafts_->text(key);
    // The draft's picture comes back as a preset one does: a GIF waits as a sticker again.
    if (!initialAttachment_) {
        if (auto data = drafts_->picture(key)) {
            auto item = AttachmentItem::itemWithData(*data, "draft.gif");
            if (item && item->type() == AttachmentItem::Type::animated) {
                // PickedPicture takes the still image first and the GIF second, and one of the two
                // is left empty. setupInitialAttachment tells them apart by that.
                initialAttachment_ = PickedPicture{std::nullopt, item->data()};
            } else if (auto still = item ? item->stillImage() : std::nullopt) {
                initialAttachment_ = PickedPicture{std::move(still), std::nullopt};
            }
        }
    }
}

// Appearing and leaving.

void ChatViewController::viewWillAppear(bool animated) {
    DetailViewController::viewWillAppear(animated);
    // The keys may come up while the screen is still sliding in (a quick tap on "To:" or the
    // composer), so the composer follows them from now on, not only once the screen is in place.
    addKeyboardObservers();
    updateTitle();
    updateSendButton();
    // Needed at each appearance, because viewWillDisappear clears the left buttons and the screen
    // below may have changed.
    if (currentChatMode_ == 1) configureBackBarButtonItem();
    if (initialAttachment_) {
        std::weak_ptr<ChatViewController> weak = std::static_pointer_cast<ChatViewController>(shared_from_this());
        // Queued so that the picture is set up after the appearance work. The setup empties
        // initialAttachment_, so a later appearance does not repeat it.
        context_->runtime().mainQueue.async([weak] {
            if (auto self = weak.lock()) self->setupInitialAttachment();
        });
    }
}

void ChatViewController::viewDidAppear(bool animated) {
    DetailViewController::viewDidAppear(animated);
    // Preset text goes into an empty composer only, so coming back from another screen does not
    // overwrite what the user was typing.
    if (textView_->text().empty()) {
        textView_->setText(initialText_.value_or(""));
        initialText_.reset();
    }
    // Read again at each appearance, since the signature may have been changed elsewhere since the
    // composer was built.
    textView_->setShowSignature(links_.signature && !links_.signature().empty());
    textDidChange();
    // A new chat starts with its recipient, so the cursor goes to that field.
    if (currentChatMode_ == 2) addresseeTokenView_->textField()->becomeFirstResponder();
    scrollToBottomOnFirstAppearance();
    updateBackButtonUnreadMessageBadgeCounter();
}

// The keyboard.

void ChatViewController::addKeyboardObservers() {
    // viewWillAppear can come a second time without the screen having disappeared, as when a swipe
    // back is abandoned. Registering again would run each handler twice.
    if (!keyboardObservers_.empty()) return;
    std::weak_ptr<ChatViewController> weak = std::static_pointer_cast<ChatViewController>(shared_from_this());
    // The keyboard and the composer's keyboard tracker post where the windows live: the UI's own
    // run loop, which need not be the messaging context's.
    auto& center = ui::Application::shared().runtime().notificationCenter;
    auto on = [&](const char* name, void (ChatViewController::*handler)(const platform::Notification&)) {
        keyboardObservers_.push_back(center.addObserver(name, nullptr, [weak, handler](const platform::Notification& note) {
            if (auto self = weak.lock()) ((*self).*handler)(note);
        }));
    };
    on(ui::Application::keyboardWillShowNotification, &ChatViewController::keyboardWillShow);
    on(ui::Application::keyboardWillHideNotification, &ChatViewController::keyboardWillHide);
    on(kKeyboardDidMoveNotification, &ChatViewController::keyboardDidMove);
}

void ChatViewController::removeKeyboardObservers() {
    keyboardObservers_.clear();  // releasing the tokens ends the observations
}

void ChatViewController::keyboardWillShow(const platform::Notification& note) {
    isKeyboardVisible_ = true;
    const double duration = NSNotification::keyboardAnimationDuration(note) + 0.1;
    std::weak_ptr<ChatViewController> weak = std::static_pointer_cast<ChatViewController>(shared_from_this());
    // The animation lasts a tenth of a second longer than the keyboard's, so the scroll ends after
    // the composer has reached its place.
    auto scrollToBottom = [weak, duration] {
        ui::View::animate(duration, [weak] {
            if (auto self = weak.lock()) UITableView::scrollToBottomWithAnimation(*self->chatBubblesTableView_, false, 0, false);
        });
    };
    // During a change of size the layout is not final, so the work is queued. Whether to scroll
    // then comes from the value noted before the change, because the rows visible now say nothing
    // about what the user saw.
    if (isBeingTranitioningToNewSize_) {
        context_->runtime().mainQueue.async([weak, note, scrollToBottom] {
            auto self = weak.lock();
            if (!self) return;
            const bool follow = self->isLastCellVisibleBeforeNewSizeTransitioning_;
            self->toggleKeyBoard(true, note, [follow, scrollToBottom] {
                if (follow) scrollToBottom();
            });
        });
        return;
    }
    // Asked before the spacer grows. Afterwards the last bubble may be hidden behind the raised
    // composer, and the answer would be no.
    const bool wasAtTheBottom = currentChatMode_ == 1 && UITableView::lastCellIsVisible(*chatBubblesTableView_);
    toggleKeyBoard(true, note, {});
    if (wasAtTheBottom) scrollToBottom();
}

void ChatViewController::keyboardWillHide(const platform::Notification& note) {
    isKeyboardVisible_ = false;
    // The flag above is updated in either case. During a change of size the keyboard may come
    // straight back, so the spacer is left as it is.
    if (!isBeingTranitioningToNewSize_) toggleKeyBoard(false, note, {});
}

// The keyboard's room is taken from the content area: whatever lies under it (the banner slot,
// the home indicator's strip) is covered by the keyboard too, so it adds no room of its own.
void ChatViewController::toggleKeyBoard(bool show, const platform::Notification& note, std::function<void()> completion) {
    auto content = contentView();
    const double overlap = NSNotification::keyboardHeightDeltaFor(note, content ? content.get() : view().get());
    // A negative overlap means that the keyboard does not reach the content, so it takes no room.
    // Hiding sets the spacer back to 0 whatever the notice says.
    const double space = show && overlap >= 0 ? overlap : 0;
    std::weak_ptr<ChatViewController> weak = std::static_pointer_cast<ChatViewController>(shared_from_this());
    ui::View::animate(
        NSNotification::keyboardAnimationDuration(note),
        [weak, space] {
            auto self = weak.lock();
            if (!self) return;
            self->keyboardSpacerConstraint_->setConstant(space);
            if (auto root = self->view()) root->layoutIfNeeded();
        },
        [completion](bool) {
            if (completion) completion();
        });
}

// Follows the keyboard while the finger drags it, so the height is set directly, without an
// animation. The point is in window coordinates and is converted into the content's first.
void ChatViewController::keyboardDidMove(const platform::Notification& note) {
    if (isBeingTranitioningToNewSize_) return;
    auto root = contentView();
    if (!root) root = view();
    auto inWindow = note.object.as<ui::Point>();
    if (!root || !inWindow) return;
    const ui::Point inView = root->convertPointFrom(*inWindow, nullptr);
    // For content 800 high with 34 of inset and the keyboard at 500, the spacer becomes 800 - 34 -
    // 500 = 266. With the keyboard below the inset the result is negative and is raised to 0.
    const double space = root->bounds().size().height - root->safeAreaInsets().bottom - inView.y;
    keyboardSpacerConstraint_->setConstant(std::max(0.0, space));
}

// Size transitions: the row the user saw last stays at the bottom.

void ChatViewController::viewWillTransitionToSize(ui::Size size, ui::TransitionCoordinator& coordinator) {
    DetailViewController::viewWillTransitionToSize(size, coordinator);
    if (!view() || !view()->window()) return;
    std::optional<ui::IndexPath> lastVisible;
    if (currentChatMode_ == 1) {
        for (const auto& path : chatBubblesTableView_->indexPathsForVisibleRows()) {
            // Keeps the greatest index path, which is the lowest row in view, without relying on
            // the order of the list.
            if (!lastVisible || *lastVisible < path) lastVisible = path;
        }
    }
    isBeingTranitioningToNewSize_ = true;
    // Noted now, before the new size moves the rows. keyboardWillShow uses it if the keyboard
    // comes up during the change.
    isLastCellVisibleBeforeNewSizeTransitioning_ = currentChatMode_ == 1 && UITableView::lastCellIsVisible(*chatBubblesTableView_);
    std::weak_ptr<ChatViewController> weak = std::static_pointer_cast<ChatViewController>(shared_from_this());
    auto& queue = context_->runtime().mainQueue;
    // Queued so that the size class is read after the change: Cancel belongs to compact width and
    // is left out in regular width.
    queue.async([weak] {
        auto self = weak.lock();
        if (!self || self->currentChatMode_ != 2) return;
        const bool regular = self->traitCollection().horizontalSizeClass == ui::SizeClass::Regular;
        self->navigationItem().setRightBarButtonItems(regular ? std::vector<std::shared_ptr<ui::BarButtonItem>>{}
                                                              : std::vector<std::shared_ptr<ui::BarButtonItem>>{self->backButton_});
    });
    coordinator.animateAlongsideTransition({}, [weak, lastVisible, &queue] {
        queue.async([weak] {
            if (auto self = weak.lock()) self->didFinishTransitioningToNewSize();
        });
        auto self = weak.lock();
        // With the keyboard up, the row is left to the keyboard's own scrolling. Without a row
        // noted before the change there is nothing to return to.
        if (!self || self->isKeyboardVisible_ || !lastVisible) return;
        // The row may have gone from the table or from view during the change; there is then no
        // cell and no scroll.
        if (!self->chatBubblesTableView_->cellForRow(*lastVisible)) return;
        ui::View::animate(0.3, [weak, lastVisible] {
            if (auto self = weak.lock()) {
                self->chatBubblesTableView_->scrollToRow(*lastVisible, ui::TableView::ScrollPosition::Bottom, false);
            }
        });
    });
}

// Ends the state that makes the keyboard methods hold back. The title view is thrown away so that
// updateTitle builds one for the new size, and the text is measured again for the new width.
void ChatViewController::didFinishTransitioningToNewSize() {
    isBeingTranitioningToNewSize_ = false;
    titleView_.reset();
    navigationItem().setTitleView(nullptr);
    updateTitle();
    if (currentChatMode_ == 1) configureBackBarButtonItem();
    textDidChange();
}

void ChatViewController::scrollToBottomOnFirstAppearance() {
    // Does its work once for each time firstAppearance_ is set: on loading, and again when a new
    // chat turns into a conversation. Returning from another screen keeps the user's place.
    if (!firstAppearance_) return;
    firstAppearance_ = false;
    std::weak_ptr<ChatViewController> weak = std::static_pointer_cast<ChatViewController>(shared_from_this());
    ui::View::animate(0.6, [weak] {
        if (auto self = weak.lock()) self->chatBubblesTableView_->setAlpha(1);
    });
    ui::View::animate(
        0.4,
        [weak] {
            if (auto self = weak.lock()) UITableView::doScrollToBottom(*self->chatBubblesTableView_, false, true);
        },
        [weak](bool) {
            auto self = weak.lock();
            // Marked as read when the scroll is done, once the newest messages have come into
            // view. A new chat without an endpoint has nothing to mark.
            if (self && self->endpoint_) Message::clearUnreadForEndpoint(*self->context_, *self->endpoint_);
        });
}

void ChatViewController::viewWillDisappear(bool animated) {
    chatBubblesTableView_->setEditing(false, false);
    // Saved while the text, the picture and the endpoint are still in place.
    saveDraft();
    textView_->resignFirstResponder();
    // The split view's own left button (the one that brings the list back beside a conversation)
    // may have come after the screen loaded: it is kept to be put back when the screen shows again.
    if (auto left = navigationItem().leftBarButtonItem(); left && left != backBadgeItem_) originalLeftBarButtonItem_ = left;
    navigationItem().setLeftBarButtonItems({});
    DetailViewController::viewWillDisappear(animated);
    // Tells leaving for good from being covered by another screen. It is noted for
    // viewDidDisappear, which sends the exit events.
    needToFireEvent_ = isMovingFromParent();
}

void ChatViewController::viewDidDisappear(bool animated) {
    DetailViewController::viewDidDisappear(animated);
    removeKeyboardObservers();
    if (!needToFireEvent_) return;
    // Cleared before the events go out, so one departure reports them once.
    needToFireEvent_ = false;
    if (links_.trackEvent) links_.trackEvent("message_chat", {{"track_id", platform::Value("exit_back")}});
    if (links_.fireInterstitialEvent) links_.fireInterstitialEvent("chat_exit");
}

}  // namespace qv
