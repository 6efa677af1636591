#include "messaging/screens/ChatViewController.h"

#include <chrono>
#include <cmath>
#include <utility>

#include "foundation/QVRNStrings.h"
#include "foundation/StringTable.h"
#include "foundation/cells/TableViewExtensions.h"
#include "foundation/styles/UIColorPalette.h"
#include "foundation/views/HapticHelper.h"
#include "foundation/views/Navigation.h"
#include "foundation/views/PYXMenuHelper.h"
#include "messaging/attachments/AttachmentItem.h"
#include "messaging/model/ChatDrafts.h"
#include "messaging/model/MessageTransfer.h"
#include "messaging/model/MessagingContext.h"
#include "platform/ui/Application.h"
#include "platform/ui/Constraint.h"
#include "session/XmppGeoInfo.h"
#include "session/XmppGroupContact.h"
#include "session/XmppQvrnGuidEndpoint.h"
#include "session/ZRContactProtocol.h"
#include "session/ZREndpointProtocol.h"

namespace qv {

// Hears the composer's edits for the screen.
class ChatViewController::Composer : public ui::TextViewDelegate {
public:
    explicit Composer(std::weak_ptr<ChatViewController> screen) : screen_(std::move(screen)) {}
    void textViewDidChange(ui::TextView&) override {
        if (auto screen = screen_.lock()) screen->textDidChange();
    }

private:
    std::weak_ptr<ChatViewController> screen_;
};

ChatViewController::ChatViewController(std::shared_ptr<MessagingContext> context, std::shared_ptr<Navigation> navigation,
                                       std::shared_ptr<ChatDrafts> drafts, Links links)
    : context_(std::move(context)), navigation_(navigation), drafts_(std::move(drafts)), links_(std::move(links)) {
    links_.table.navigation = navigation_;
}

ChatViewController::~ChatViewController() {
    for (const auto& token : observers_) context_->runtime().notificationCenter.removeObserver(token);
}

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
    const bool group = std::dynamic_pointer_cast<XmppGroupContact>(endpoint_->contact()) || (guid && guid->isGroup());
    if (group) {
        isGroupChat_ = true;
        representsVormelianChat_ = false;
    } else if (endpoint_->contact() || guid) {
        representsVormelianChat_ = true;
        // Every service sender shares the one system conversation.
        if (isSystemGuidEndpoint(endpoint_->normalizedString())) {
            if (auto system = context_->endpointFor(MessagingContext::kSystemChannelGuid)) endpoint_ = system;
        }
    }
}

void ChatViewController::setItemToSend(std::shared_ptr<AttachmentItem> item) {
    itemToSend_ = std::move(item);
    textDidChange();
}

void ChatViewController::loadView() {
    DetailViewController::loadView();
}

void ChatViewController::viewDidLoad() {
    DetailViewController::viewDidLoad();
    firstAppearance_ = true;
    auto content = contentView();
    if (!content) return;
    content->setBackgroundColor(UIColor::qvrnBackground());
    tableViewContainer_->setTranslatesAutoresizingMaskIntoConstraints(false);
    content->addSubview(tableViewContainer_);
    buildComposer(*content);
    ui::LayoutConstraint::activate({
        tableViewContainer_->topAnchor().constraintEqualTo(content->topAnchor()),
        tableViewContainer_->leadingAnchor().constraintEqualTo(content->leadingAnchor()),
        tableViewContainer_->trailingAnchor().constraintEqualTo(content->trailingAnchor()),
        textView_->topAnchor().constraintEqualTo(tableViewContainer_->bottomAnchor(), 12),
    });
    if (endpoint_) {
        chatBubblesTableView_->setAlpha(0);
        configureForChatDisplay();
    }
    restoreDraft();

    std::weak_ptr<ChatViewController> weak = std::static_pointer_cast<ChatViewController>(shared_from_this());
    observers_.push_back(context_->runtime().notificationCenter.addObserver(
        ui::Application::willResignActiveNotification, nullptr, [weak](const platform::Notification&) {
            if (auto self = weak.lock()) self->saveDraft();
        }));
}

// The composer along the bottom: the text view and the send button beside it.
void ChatViewController::buildComposer(ui::View& content) {
    composer_ = std::make_shared<Composer>(std::static_pointer_cast<ChatViewController>(shared_from_this()));
    textView_->setTranslatesAutoresizingMaskIntoConstraints(false);
    textView_->setAccessibilityIdentifier("composer");
    textView_->setBorderColor(UIColor::qvrnChatTextBorderColor());
    textView_->setDelegate(composer_);
    sendButton_->setTranslatesAutoresizingMaskIntoConstraints(false);
    sendButton_->setTitle(StringTable::main().localizedString("Send"), ui::ControlStateNormal);
    sendButton_->setTitleColor(UIColor::qvrnGray(), ui::ControlStateDisabled);
    sendButton_->setAccessibilityIdentifier("composer.send");
    std::weak_ptr<ChatViewController> weak = std::static_pointer_cast<ChatViewController>(shared_from_this());
    sendButton_->addAction(ui::ControlEventTouchUpInside, [weak](ui::Control&) {
        if (auto self = weak.lock()) self->onSendMessageButtonClicked();
    });
    content.addSubview(textView_);
    content.addSubview(sendButton_);
    ui::LayoutConstraint::activate({
        textView_->leadingAnchor().constraintEqualTo(content.leadingAnchor(), 12),
        sendButton_->leadingAnchor().constraintEqualTo(textView_->trailingAnchor(), 8),
        content.trailingAnchor().constraintEqualTo(sendButton_->trailingAnchor(), 12),
        content.bottomAnchor().constraintEqualTo(textView_->bottomAnchor(), 8),
        textView_->heightAnchor().constraintGreaterThanOrEqualToConstant(34),
        sendButton_->bottomAnchor().constraintEqualTo(textView_->bottomAnchor()),
        sendButton_->widthAnchor().constraintEqualToConstant(56),
    });
    auto& counter = *textView_->counter();
    counter.setMinCharCountForAppearance(kCounterThreshold);
    counter.setMaxAllowedCharCount(kMaxTextBytes);
    textView_->setShowSignature(links_.signature && !links_.signature().empty());
    updateSendButton();
}

void ChatViewController::configureForChatDisplay() {
    if (currentChatMode_ == 1) return;
    auto& table = *chatBubblesTableView_;
    table.setAccessibilityIdentifier("chat.table");
    table.setEstimatedRowHeight(60);
    table.setTranslatesAutoresizingMaskIntoConstraints(false);
    tableViewContainer_->addSubview(chatBubblesTableView_);
    ui::LayoutConstraint::activate({
        table.topAnchor().constraintEqualTo(tableViewContainer_->topAnchor()),
        table.bottomAnchor().constraintEqualTo(tableViewContainer_->bottomAnchor()),
        table.leadingAnchor().constraintEqualTo(tableViewContainer_->leadingAnchor()),
        table.trailingAnchor().constraintEqualTo(tableViewContainer_->trailingAnchor()),
    });
    std::weak_ptr<ChatViewController> weak = std::static_pointer_cast<ChatViewController>(shared_from_this());
    // Sideways swipes slide the bubbles to show their times; a tap focuses or leaves the composer.
    auto pan = std::make_shared<ui::PanGestureRecognizer>([weak](ui::GestureRecognizer& recognizer) {
        if (auto self = weak.lock()) self->handleSwipe(static_cast<ui::PanGestureRecognizer&>(recognizer));
    });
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
            if (self && self->links_.showAttachment) self->links_.showAttachment(item);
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
    chatBubbleTableDelegate_->setRepresentsVormelianChat(representsVormelianChat_);
    chatBubbleTableDelegate_->setEndpoint(endpoint_);
    scrollDownButton_ = ScrollDownButtonView::initWith(chatBubblesTableView_);
    tableViewContainer_->addSubview(scrollDownButton_);
    ui::LayoutConstraint::activate({
        tableViewContainer_->trailingAnchor().constraintEqualTo(scrollDownButton_->trailingAnchor(), 16),
        tableViewContainer_->bottomAnchor().constraintEqualTo(scrollDownButton_->bottomAnchor(), 16),
    });
    scrollDownButton_->setHidden(true);
    chatBubbleTableDelegate_->setScrollDownButton(scrollDownButton_);
    currentChatMode_ = 1;
    updateTitle();
    updateSendButton();
}

void ChatViewController::updateTitle() {
    if (!endpoint_) {
        setTitle(StringTable::main().localizedString("New Message"));
        return;
    }
    const auto name = endpoint_->contactDisplayName();
    setTitle(name.empty() ? StringTable::main().localizedString("Chat") : name);
}

std::string ChatViewController::countedText() const {
    const std::string signature = links_.signature ? links_.signature() : std::string();
    return signature.empty() ? textView_->text() : textView_->text() + "\n" + signature;
}

void ChatViewController::textDidChange() {
    textView_->counter()->setMaxAllowedCharCount(itemToSend_ ? kMaxTextBytesWithPicture : kMaxTextBytes);
    textView_->counter()->setCurrentCharCount(countedText().size());
    updateSendButton();
}

void ChatViewController::updateSendButton() {
    const bool content = textView_->hasText() || itemToSend_;
    const uint64_t limit = itemToSend_ ? kMaxTextBytesWithPicture : kMaxTextBytes;
    sendButton_->setEnabled(endpoint_ && content && countedText().size() <= limit);
}

void ChatViewController::onSendMessageButtonClicked() {
    std::weak_ptr<ChatViewController> weak = std::static_pointer_cast<ChatViewController>(shared_from_this());
    auto send = [weak] {
        if (auto self = weak.lock()) self->doMessageSend();
    };
    if (links_.whenLoggedIn) links_.whenLoggedIn(send);
    else send();
}

void ChatViewController::doMessageSend() {
    if (!endpoint_) return;
    std::string body = textView_->trimmedText().value_or("");
    const std::string signature = links_.signature ? links_.signature() : std::string();
    if (!signature.empty()) body += "\n" + signature;
    if (body.empty() && !itemToSend_) return;
    HapticHelper::tap();
    MessageTransfer::sendMessageTo(*context_, *endpoint_, body, itemToSend_);
    textView_->setText("");
    itemToSend_.reset();
    textDidChange();
}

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
    if (links_.whenLoggedIn) links_.whenLoggedIn(resend);
    else resend();
}

void ChatViewController::sendImmidiateMessage(const std::string& text) {
    textView_->setText(text);
    textDidChange();
    onSendMessageButtonClicked();
}

void ChatViewController::contentDidChange(bool followBottom) {
    if (!followBottom || !chatBubbleTableDelegate_) return;
    // A page of older messages must not pull the user away from where they read.
    const double now = std::chrono::duration<double>(context_->runtime().clock.wallNow().time_since_epoch()).count();
    if (now - chatBubbleTableDelegate_->lastOlderRequestTimestamp() < kNoFollowAfterOlderRequest) return;
    UITableView::scrollToBottomWithAnimation(*chatBubblesTableView_, true, false);
}

// The bubble menu.

void ChatViewController::processLongPressOnView(const std::shared_ptr<ui::View>& view, ui::Point,
                                                const std::shared_ptr<Message>& message) {
    if (!view || !message || message->bodyText().empty()) return;
    longTappedMessage_ = message;
    textView_->resignFirstResponder();
    const auto& strings = QVRNStrings::shared();
    std::weak_ptr<ChatViewController> weak = std::static_pointer_cast<ChatViewController>(shared_from_this());
    std::vector<ui::EditMenu::Item> items{{strings.shareMenuItemTitle(), [weak] {
                                               auto self = weak.lock();
                                               if (!self) return;
                                               auto tapped = self->longTappedMessage_.lock();
                                               auto from = self->longTappedView_.lock();
                                               if (tapped && from && self->links_.table.shareText) {
                                                   self->links_.table.shareText(tapped->bodyText(), *from);
                                               }
                                           }}};
    if (message->type() == MessageType::SENDERR) {
        items.push_back({strings.retryMenuItemTitle(), [weak] {
                             auto self = weak.lock();
                             if (!self) return;
                             if (auto tapped = self->longTappedMessage_.lock()) self->resendMessage(tapped);
                         }});
    }
    longTappedView_ = view;
    isChatMenuActive_ = true;
    const auto size = view->bounds().size();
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
        if (swiping_) slideVisibleBubbles(translation.x - swipeHorizontalStart_);
        break;
    case ui::GestureRecognizer::State::Ended:
    case ui::GestureRecognizer::State::Cancelled:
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
    const auto frame = textView_->convertRectTo({0, 0, textView_->frame().width, textView_->frame().height}, view().get());
    if (frame.contains(point)) textView_->becomeFirstResponder();
    else textView_->resignFirstResponder();
}

// Drafts.

void ChatViewController::saveDraft() {
    if (currentChatMode_ != 1 || !drafts_ || !endpoint_) return;
    drafts_->save(endpoint_->normalizedString(), textView_->trimmedText(),
                  itemToSend_ ? itemToSend_->data() : std::nullopt);
}

void ChatViewController::restoreDraft() {
    if (currentChatMode_ != 1 || !drafts_ || !endpoint_) return;
    const auto key = endpoint_->normalizedString();
    if (!initialText_ || initialText_->empty()) initialText_ = drafts_->text(key);
    if (!itemToSend_) {
        if (auto picture = drafts_->picture(key)) {
            auto item = AttachmentItem::itemWithData(*picture, "draft.gif");
            if (item && item->haveSome()) itemToSend_ = item;
        }
    }
}

// Appearing and leaving.

void ChatViewController::viewWillAppear(bool animated) {
    DetailViewController::viewWillAppear(animated);
    updateTitle();
    updateSendButton();
}

void ChatViewController::viewDidAppear(bool animated) {
    DetailViewController::viewDidAppear(animated);
    if (textView_->text().empty()) {
        textView_->setText(initialText_.value_or(""));
        initialText_.reset();
    }
    textView_->setShowSignature(links_.signature && !links_.signature().empty());
    textDidChange();
    scrollToBottomOnFirstAppearance();
}

void ChatViewController::scrollToBottomOnFirstAppearance() {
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
            if (self && self->endpoint_) Message::clearUnreadForEndpoint(*self->context_, *self->endpoint_);
        });
}

void ChatViewController::viewWillDisappear(bool animated) {
    chatBubblesTableView_->setEditing(false, false);
    saveDraft();
    textView_->resignFirstResponder();
    DetailViewController::viewWillDisappear(animated);
    needToFireEvent_ = isMovingFromParent();
}

void ChatViewController::viewDidDisappear(bool animated) {
    DetailViewController::viewDidDisappear(animated);
    if (!needToFireEvent_) return;
    needToFireEvent_ = false;
    if (links_.trackEvent) links_.trackEvent("message_chat", {{"track_id", platform::Value("exit_back")}});
    if (links_.fireInterstitialEvent) links_.fireInterstitialEvent("chat_exit");
}

}  // namespace qv
