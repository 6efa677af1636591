#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/views/DetailViewController.h"
#include "messaging/attachments/AttachmentPicker.h"
#include "messaging/screens/AttachmentViewVC.h"
#include "messaging/screens/ChatAddresseeDelegate.h"
#include "messaging/screens/ChatTableDelegate.h"
#include "messaging/screens/ChatTextView.h"
#include "messaging/screens/ChatTokenViewDelegate.h"
#include "messaging/screens/ScrollDownButtonView.h"
#include "platform/KeyValueObserving.h"
#include "platform/NotificationCenter.h"
#include "platform/Value.h"
#include "platform/ui/Button.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/Image.h"
#include "platform/ui/Constraint.h"
#include "platform/ui/TextView.h"
#include "platform/ui/TokenField.h"

namespace qv {

class AttachmentItem;
class ChatDrafts;
class MessagingContext;
class Navigation;
class PYXGroupInfoStanzaHandler;
class BackBadgeView;
class TitleView;
class ToasterView;
class ZRContactProtocol;
class ZREndpointProtocol;

// The detail screen of one conversation: its bubble table with the composer under it and the
// scroll-down button over the table. It keeps the conversation's draft, marks the conversation
// read when it first appears, sends what the composer holds and resends failed messages, and
// tells the app's events when the user leaves it by going back. Opened without an endpoint it
// first collects recipients in a token field with suggestions under it; the first send fixes
// the recipient, making a group on the service for two or more. Main queue only; everything it
// hands out holds it weakly.
class ChatViewController : public DetailViewController {
public:
    static constexpr uint64_t kCounterThreshold = 155;
    static constexpr uint64_t kMaxTextBytes = 620;
    static constexpr uint64_t kMaxTextBytesWithPicture = 564;
    static constexpr double kNoFollowAfterOlderRequest = 5;
    static constexpr double kComposerMinHeight = 32;
    static constexpr double kComposerMaxHeight = 150;
    static constexpr double kClearAfterSend = 0.1;
    static constexpr double kToastLife = 3.0;
    // The recipient field's height while shown, the room kept under it, and the wait before the
    // duplicate and wrong-number alerts.
    static constexpr double kAddresseeViewHeight = 46;
    static constexpr double kAddresseeRoomBelow = 30;
    static constexpr double kRecipientAlertDelay = 0.5;
    // The picker buttons beside the composer and the thumbnail a waiting picture shows on one.
    static constexpr double kPickerButtonWidth = 36;
    static constexpr double kThumbnailSide = 32;
    static constexpr double kThumbnailRaise = 3;
    static constexpr int kThumbnailTag = 1000;
    static constexpr double kPickerButtonsResetDuration = 0.3;
    static constexpr double kComposerLongPress = 0.4;
    // The wait for the logged-in session before a send: up to 10 s, checked every second.
    static constexpr double kLoginWaitTimeout = 10;
    static constexpr double kLoginWaitInterval = 1;
    // The composer's input accessory posts this while the keyboard is dragged, with the tracked
    // keyboard top (a `ui::Point` in window coordinates) as its object.
    static constexpr const char* kKeyboardDidMoveNotification = "kUIKeyboardDidMoveNotification";

    // What the screen reaches beyond messaging: the app's event log and the interstitial
    // trigger, the wait for the session to log in before a send (at once when not given), the
    // signature appended to texts, the picture viewer a tapped picture opens, and what its
    // bubble table reaches.
    struct Links {
        std::function<void(const std::string& name, const platform::Value::Map& info)> trackEvent;
        std::function<void(const std::string& name)> fireInterstitialEvent;
        std::function<void(std::function<void()> whenLoggedIn)> whenLoggedIn;
        // How a wait for the session ended.
        enum class LoginWait { logged = 0, timedOut = 1, notReachable = 2 };
        // The flow manager's wait for the logged-in session (time-out and check interval in
        // seconds, with the progress overlay), and its connecting and no-connection alerts. Used
        // before a send or resend when `whenLoggedIn` is not given; none given: at once.
        std::function<void(double timeout, double interval, std::function<void(LoginWait)>)> waitTillLogged;
        std::function<void()> showConnectingAlert;
        std::function<void()> showNoConnectionAlert;
        // The app's preferences, whose "currentTab" the screen follows: a change of tab ends
        // editing. None: not followed.
        platform::KeyValueObservable* preferences = nullptr;
        std::function<std::string()> signature;
        // The texting preference that turns the composer's autocorrection off, read as the
        // screen loads (none given: the system's choice).
        std::function<bool()> autocorrectionDisabled;
        // Opens a tapped picture; none given: the screen pushes its own viewer with `viewer`.
        std::function<void(const std::shared_ptr<AttachmentItem>&)> showAttachment;
        AttachmentViewVC::Links viewer;
        // A signed-in account exists (none given: there is one).
        std::function<bool()> hasAccount;
        // Makes the information screen of the conversation (a group's or a person's), which the
        // screen pushes on its stack; none given (or none made): a plain placeholder is pushed.
        std::function<std::shared_ptr<ui::ViewController>(const std::shared_ptr<ZREndpointProtocol>&, bool group)> makeInfo;
        // The user's wish to keep camera pictures in the photo album, and the album's save.
        bool mmsSaveToCameraRoll = false;
        std::function<void(const platform::Image&)> saveToPhotoAlbum;
        ChatTableDelegate::Links table;

        // What choosing the recipients of a new chat reaches: endpoint look-ups and the service
        // status of numbers, the address book's contacts, the contact pickers, the group handler
        // and the presentation queue's alerts and overlay.
        struct Recipients {
            ChatTokenViewDelegate::Links tokens;
            ChatAddresseeDelegate::AllContacts allContacts;
            // The contacts are loaded (none given: they are).
            std::function<bool()> contactsReady;
            std::function<void()> showContactsAlert;
            // The multi-contact picker; its answer is the chosen contacts (none on cancel).
            std::function<void(std::function<void(std::vector<std::shared_ptr<ZRContactProtocol>>)>)> selectContacts;
            // The endpoint chooser over one contact's endpoints under a title, anchored at a view;
            // its answer is the chosen endpoint or none.
            std::function<void(const std::vector<std::shared_ptr<ZREndpointProtocol>>&, const std::string& title,
                               const std::shared_ptr<ui::View>& source, std::function<void(std::shared_ptr<ZREndpointProtocol>)>)>
                selectEndpoint;
            // The session world's group handler; none without a world.
            std::function<std::shared_ptr<PYXGroupInfoStanzaHandler>()> groupHandler;
            // An alert with a title through the presentation queue.
            std::function<void(const std::string& title, const std::string& message)> showAlert;
            // The progress overlay with its default time-out, and its hiding.
            std::function<void()> showProgress;
            std::function<void()> hideProgress;
        };
        Recipients recipients;

        // A picture or sticker picker for one pick, with the remove choice or without; none
        // given: the picker buttons open nothing.
        std::function<std::shared_ptr<AttachmentPicker>(bool withClear)> makeAttachmentPicker;
        // The preferences the pickers read: let the picker crop photos; the sticker button's
        // attention animation was stopped for good (and its stop).
        std::function<bool()> pickerAllowsEditing;
        std::function<bool()> stickerHighlightingStopped;
        std::function<void()> stopStickerHighlighting;
        // Whether a screen is the app's main tab screen; the unread badge shows beside the back
        // button only when the conversation was opened from there. None given: never.
        std::function<bool(const ui::ViewController&)> isMainTabScreen;
    };

    ChatViewController(std::shared_ptr<MessagingContext> context, std::shared_ptr<Navigation> navigation,
                       std::shared_ptr<ChatDrafts> drafts, Links links);
    ~ChatViewController() override;

    int64_t bannerAdPlacement() const override { return 2; }

    const std::shared_ptr<ZREndpointProtocol>& endpoint() const { return endpoint_; }
    void setEndpoint(std::shared_ptr<ZREndpointProtocol> endpoint);
    bool isGroupChat() const { return isGroupChat_; }
    bool representsVormelianChat() const { return representsVormelianChat_; }
    bool firstAppearance() const { return firstAppearance_; }
    int currentChatMode() const { return currentChatMode_; }
    void setInitialText(std::optional<std::string> text) { initialText_ = std::move(text); }
    const std::shared_ptr<AttachmentItem>& itemToSend() const { return itemToSend_; }
    void setItemToSend(std::shared_ptr<AttachmentItem> item);
    // A picture handed over by the opener (a share, a preset), taken on the next turn after the
    // screen appears.
    void setInitialAttachment(std::optional<PickedPicture> picture) { initialAttachment_ = std::move(picture); }
    // Where the waiting item came from: -1 pasted, draft or preset; 0 camera; 1 photo library;
    // 2 sticker picker.
    int pickerSourceType() const { return pickerSourceType_; }
    void setPickerSourceType(int source) { pickerSourceType_ = source; }

    const std::shared_ptr<ui::TableView>& chatBubblesTableView() const { return chatBubblesTableView_; }
    const std::shared_ptr<ChatTableDelegate>& chatBubbleTableDelegate() const { return chatBubbleTableDelegate_; }
    const std::shared_ptr<ChatTextView>& textView() const { return textView_; }
    const std::shared_ptr<ui::Button>& sendButton() const { return sendButton_; }
    const std::shared_ptr<ScrollDownButtonView>& scrollDownButton() const { return scrollDownButton_; }
    const std::shared_ptr<ui::Button>& overlaySendButton() const { return overlaySendButton_; }
    const ui::ConstraintRef& textViewHeightConstraint() const { return textViewHeightConstraint_; }
    const std::shared_ptr<ui::BarButtonItem>& infoButton() const { return infoButton_; }
    const std::shared_ptr<ui::BarButtonItem>& callBarButton() const { return callBarButton_; }
    const std::shared_ptr<ui::BarButtonItem>& backButton() const { return backButton_; }
    const std::shared_ptr<TitleView>& titleView() const { return titleView_; }
    const std::shared_ptr<BackBadgeView>& backBadgeView() const { return backBadgeView_; }
    // The back item: "Chat" for the screens pushed on top, and in compact width the unread badge
    // beside the back button when the main tab screen is right below.
    void configureBackBarButtonItem();
    std::shared_ptr<ToasterView> toaster() const { return toaster_.lock(); }
    const std::shared_ptr<ui::TokenField>& addresseeTokenView() const { return addresseeTokenView_; }
    const std::shared_ptr<ui::TableView>& addresseeEndpointsTableView() const { return addresseeEndpointsTableView_; }
    const std::shared_ptr<ui::Button>& pickEndpointButton() const { return pickEndpointButton_; }
    const std::shared_ptr<ui::Button>& pickImageButton() const { return pickImageButton_; }
    const std::shared_ptr<ui::Button>& pickStickerButton() const { return pickStickerButton_; }
    const std::shared_ptr<AttachmentPicker>& attachmentPicker() const { return attachmentPicker_; }

    // The waiting picture or sticker.
    void onChoosePicture();
    void onChooseSticker();
    void chooseAttachment(int kind);
    void configureImageSend(const std::optional<PickedPicture>& picture, int sourceType);
    void clearAttachment();
    void setupInitialAttachment();
    void updatePickerButtons();
    // The pasteboard: what it holds, and its picture as an item to send.
    static bool pasteboardHasText();
    static bool pasteboardHasImage();
    std::shared_ptr<AttachmentItem> attachmentFromPasteboardImage() const;
    void pasteImage();
    // The actions of the screen's two edit menus, as the responder chain names them.
    enum class MenuAction { copy = 0, shareText = 1, retrySend = 2, pasteImage = 3, other = 4 };
    // Whether the screen offers `action` for what is in the composer, the recipient field and the
    // bubble menu: true or false, or none where the base responder decides. A plain check, so
    // the responder chain's hook can ask it.
    std::optional<bool> canPerformAction(MenuAction action) const;
    // The responder chain's question and the actions it sends here, by the actions' names
    // ("copy:", "shareText:", "retrySend:", "pasteImage:").
    std::optional<bool> canPerformAction(const std::string& action) const override;
    bool performAction(const std::string& action) override;
    // The screen takes the menus' actions.
    bool canBecomeFirstResponder() const override { return true; }
    // The composer's edit menu, on its long press or double tap once the gesture has ended.
    void showMenu(ui::GestureRecognizer& gesture);
    // Puts the bubble table's copied text, or else its copied picture, on the pasteboard.
    void copy();
    const ui::ConstraintRef& addresseeViewHeightConstraint() const { return addresseeViewHeightConstraint_; }
    const std::shared_ptr<ChatTokenViewDelegate>& tokenViewDelegate() const { return tokenViewDelegate_; }
    const std::shared_ptr<ChatAddresseeDelegate>& addresseeEndpointTableDelegate() const { return addresseeEndpointTableDelegate_; }
    // The most recipients of a new chat: the service's limit, 0 without its settings.
    uint64_t groupChatUserLimit() const;

    // Recipient entry.
    void processTokenViewUpdateHeightTo(double height);
    void processTokenUpdate();
    std::vector<std::shared_ptr<ZREndpointProtocol>> processSearchStringUpdate(const std::string& text);
    void processAddEndpointToTokens(const std::shared_ptr<ZREndpointProtocol>& endpoint);
    void onContactAddButtonTapped();
    void processContactsToAdd(std::vector<std::shared_ptr<ZRContactProtocol>> contacts);
    void processEndpointToAdd(const std::shared_ptr<ZREndpointProtocol>& endpoint);
    void displayDuplicateDialogForString(const std::string& text);
    void displayWrongNumberDialogForString(const std::string& text);
    void sendMakeGroupStanzaForEndpoints(const std::vector<std::shared_ptr<ZREndpointProtocol>>& endpoints);
    // With an endpoint the send itself; in recipient entry the recipients are resolved first.
    void prepareAndSendMessage();

    void saveDraft();
    void restoreDraft();
    void updateTitle();
    void updateSendButton();
    void updateTitleAndButton();
    void updateContact();
    void updateBackButtonUnreadMessageBadgeCounter();
    // Groups take posts only while the user is still one of their members.
    bool canPostToChat() const;
    // More than the typed text's byte limit.
    static bool chatMessageExceedsMaxLength(std::string_view text);
    // Refuses an edit that would take the typed text over its byte limit.
    bool shouldChangeText(ui::TextRange range, std::string_view replacement) const;
    void onSendMessageButtonClicked();
    // A tap on the send button while it is disabled: tells a former group member why.
    void onOverlaySendButtonTapped();
    void resendMessage(const std::shared_ptr<Message>& message);
    void sendImmidiateMessage(const std::string& text);
    // The bubble menu of systems without bubble context menus, on a long press of a bubble with
    // text: "Share", and "Retry" for a message that failed to send.
    void processLongPressOnView(const std::shared_ptr<ui::View>& view, ui::Point location,
                                const std::shared_ptr<Message>& message);
    // The counted text: the composer's text, with the signature on a line of its own after it.
    std::string countedText() const;

    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void viewDidDisappear(bool animated) override;
    void viewWillTransitionToSize(ui::Size size, ui::TransitionCoordinator& coordinator) override;

    bool isKeyboardVisible() const { return isKeyboardVisible_; }
    // The room kept under the composer for the keyboard: how far it reaches into the content
    // area (the banner slot under that area lies under the keyboard too).
    const ui::ConstraintRef& keyboardSpacerConstraint() const { return keyboardSpacerConstraint_; }

private:
    // Shares the long-pressed message's text from its bubble.
    void shareLongTappedText();
    class Composer;
    void buildComposer(ui::View& content);
    void configureForChatDisplay();
    void configureForInviteDisplay();
    void configureUIForChatMode(int mode);
    void configureBarButtons();
    void configureAddresseeTokenView(ui::View& content);
    void configureTokenViewDelegate();
    void configureAddresseeEndpointsTableView();
    void configureAddresseeEndpointsDelegate();
    void installTable(const std::shared_ptr<ui::View>& table);
    void buildPickerButtons(ui::View& content);
    void updateImageButtonWithImage(const ui::PictureRef& image, bool visible);
    void updateStickerButtonWithImage(const ui::PictureRef& image, bool visible);
    void updateCenterImage(const std::shared_ptr<AttachmentItem>& item, bool animated, ui::Button& button);
    void updateTextInputArea();
    bool canSendAttachment(const AttachmentItem& item) const;
    void animateStickerButtonStart();
    void animateStickerButton(int count);
    void showRecipientAlertLater(std::string title, std::string message);
    void displayServerMessage(const std::string& message);
    bool hasTokens() const;
    void openInfo();
    void installObservers();
    // Runs `block` once the session is logged in, behind the progress overlay; a time-out or no
    // network brings the flow manager's alert instead and `block` does not run.
    void showHUDTillLoggedAndExec(std::function<void()> block);
    void addKeyboardObservers();
    void removeKeyboardObservers();
    void keyboardWillShow(const platform::Notification& note);
    void keyboardWillHide(const platform::Notification& note);
    void keyboardDidMove(const platform::Notification& note);
    void toggleKeyBoard(bool show, const platform::Notification& note, std::function<void()> completion);
    void didFinishTransitioningToNewSize();
    void scrollToBottomOnFirstAppearance();
    void textDidChange();
    void doMessageSend();
    void clearSendMessageContext();
    void scrollChatTableWithOffsetDelta(double delta, double duration);
    bool hasContent() const;
    void contentDidChange(bool followBottom);
    void handleSwipe(ui::PanGestureRecognizer& pan);
    void handleSingleTap(ui::GestureRecognizer& tap);

    std::shared_ptr<MessagingContext> context_;
    std::weak_ptr<Navigation> navigation_;
    std::shared_ptr<ChatDrafts> drafts_;
    Links links_;
    std::shared_ptr<ZREndpointProtocol> endpoint_;
    bool isGroupChat_ = false;
    bool representsVormelianChat_ = false;
    bool firstAppearance_ = false;
    bool needToFireEvent_ = false;
    bool swiping_ = false;
    bool isChatMenuActive_ = false;
    std::weak_ptr<Message> longTappedMessage_;
    std::weak_ptr<ui::View> longTappedView_;
    double swipeHorizontalStart_ = 0;
    int currentChatMode_ = 0;
    int pickerSourceType_ = -1;
    std::string phoneNumber_;
    std::optional<std::string> initialText_;
    std::shared_ptr<AttachmentItem> itemToSend_;
    std::shared_ptr<ui::View> tableViewContainer_ = std::make_shared<ui::View>();
    std::shared_ptr<ui::TableView> chatBubblesTableView_ = std::make_shared<ui::TableView>();
    std::shared_ptr<ChatTableDelegate> chatBubbleTableDelegate_;
    std::shared_ptr<ChatTextView> textView_ = ChatTextView::make();
    std::shared_ptr<ui::Button> sendButton_ = std::make_shared<ui::Button>();
    std::shared_ptr<ui::Button> overlaySendButton_ = std::make_shared<ui::Button>();
    ui::ConstraintRef textViewHeightConstraint_;
    std::shared_ptr<ui::BarButtonItem> infoButton_;
    std::shared_ptr<ui::BarButtonItem> callBarButton_;
    std::shared_ptr<ui::BarButtonItem> backButton_;
    std::shared_ptr<TitleView> titleView_;
    std::shared_ptr<BackBadgeView> backBadgeView_;
    std::shared_ptr<ui::BarButtonItem> backBadgeItem_;
    std::shared_ptr<ui::BarButtonItem> originalLeftBarButtonItem_;
    // The main tab screen below whose back title this screen set; it is given back when the
    // screen goes.
    std::weak_ptr<ui::ViewController> masterViewController_;
    std::weak_ptr<ToasterView> toaster_;
    std::shared_ptr<ScrollDownButtonView> scrollDownButton_;
    std::shared_ptr<Composer> composer_;
    std::vector<platform::ObserverToken> observers_;
    platform::PropertyObservationToken currentTabObservation_;
    std::vector<platform::ObserverToken> keyboardObservers_;
    bool isKeyboardVisible_ = false;
    bool isBeingTranitioningToNewSize_ = false;
    bool isLastCellVisibleBeforeNewSizeTransitioning_ = false;
    std::shared_ptr<ui::TokenField> addresseeTokenView_;
    std::shared_ptr<ui::TableView> addresseeEndpointsTableView_ = std::make_shared<ui::TableView>();
    std::shared_ptr<ui::Button> pickEndpointButton_;
    ui::ConstraintRef addresseeViewHeightConstraint_;
    std::shared_ptr<ChatTokenViewDelegate> tokenViewDelegate_;
    std::shared_ptr<ChatAddresseeDelegate> addresseeEndpointTableDelegate_;
    std::shared_ptr<ui::Button> pickImageButton_ = std::make_shared<ui::Button>(ui::Button::Type::Custom);
    std::shared_ptr<ui::Button> pickStickerButton_ = std::make_shared<ui::Button>(ui::Button::Type::Custom);
    ui::ConstraintRef photoFullWidthConstraint_, photoZeroWidthConstraint_;
    ui::ConstraintRef stickerFullWidthConstraint_, stickerZeroWidthConstraint_;
    std::shared_ptr<AttachmentPicker> attachmentPicker_;
    std::optional<PickedPicture> initialAttachment_;
    bool usePickerButtonAnimation_ = false;
    std::shared_ptr<ui::View> keyboardSpacer_ = std::make_shared<ui::View>();
    ui::ConstraintRef keyboardSpacerConstraint_;
};

}  // namespace qv
