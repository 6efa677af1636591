/*
 * Makes the toast that announces a message, keeps its thumbnail up to date and opens the chat when
 * it is tapped. The message and the links are stored first, because the state, the download
 * observer and the tap all read them. The messaging context and the navigation are held weakly, so
 * each step locks them anew and does without what is gone.
 */
#include "messaging/screens/ChatMessageToasterView.h"

#include <utility>

#include "foundation/views/Navigation.h"
#include "messaging/attachments/AttachmentItem.h"
#include "messaging/model/Message.h"
#include "messaging/model/MessagingContext.h"
#include "platform/ui/Picture.h"

namespace qv {

namespace {

// The subtitle's symbol, made once.
const ui::PictureRef& subtitleSymbol() {
    static const ui::PictureRef symbol = ui::Picture::systemNamed(ChatMessageToasterView::kSubtitleSymbol);
    return symbol;
}

}  // namespace

// Gives null when the context is gone or there is no message, so callers must check. The observer
// may fill the thumbnail at once, hence it comes after `build`; it also needs `shared_from_this`,
// which works only once a shared pointer owns the toast.
std::shared_ptr<ChatMessageToasterView> ChatMessageToasterView::make(std::shared_ptr<Message> message, Links links) {
    auto context = links.context.lock();
    if (!context || !message) return nullptr;
    auto toast = std::make_shared<ChatMessageToasterView>();
    toast->message_ = std::move(message);
    toast->links_ = std::move(links);
    toast->state_ = toast->stateFrom(*context);
    toast->build();
    toast->observeDownloads(*context);
    std::weak_ptr<ChatMessageToasterView> weak = toast;
    // The toast stores this handler, so a strong pointer in it would keep the toast alive forever.
    toast->setOnTapHandler([weak] {
        if (auto self = weak.lock()) self->tapped();
    });
    return toast;
}

EndpointToasterView::State ChatMessageToasterView::stateFrom(MessagingContext& context) const {
    State state;
    state.endpoint = message_->endpoint(context);
    const auto fromto = message_->fromto();
    // The group sender is looked up just for messages that name one; otherwise the field keeps its
    // default.
    if (!fromto.empty()) state.groupFromEndpoint = context.endpointFor(fromto);
    state.subtitleIIcon = subtitleSymbol();
    state.body = message_->bodyText();
    state.hasAttchment = message_->hasAttachment();
    return state;
}

// Keeps the old state when the context is gone.
void ChatMessageToasterView::reloadFromMessage() {
    auto context = links_.context.lock();
    if (!context || !message_) return;
    state_ = stateFrom(*context);
    refresh();
}

void ChatMessageToasterView::observeDownloads(MessagingContext& context) {
    std::weak_ptr<ChatMessageToasterView> weak = std::static_pointer_cast<ChatMessageToasterView>(shared_from_this());
    std::weak_ptr<MessagingContext> weakContext = context.shared_from_this();
    downloadObserver_ = context.runtime().notificationCenter.addObserver(
        Message::kDidLoadAttachmentNotification, nullptr, [weak, weakContext](const platform::Notification& note) {
            auto toast = weak.lock();
            auto context = weakContext.lock();
            auto posted = note.objectAs<Message>();
            if (!toast || !context || !posted || !toast->message_) return;
            // Channels are equal texts, or both missing (empty).
            if (posted->channelGuid() != toast->message_->channelGuid()) return;
            // The picture is taken from the message that was posted, and a placeholder item is
            // accepted here.
            toast->fillThumbnailFrom(*context, *posted, true);
        });
    // The picture may have landed before the toast was made (it is shown once the store holds
    // the message): then no download is told of any more, and the thumbnail is filled now.
    if (message_->hasAttachment()) fillThumbnailFrom(context, *message_, false);
}

// When there is no item or no still image, the view keeps whatever it shows.
void ChatMessageToasterView::fillThumbnailFrom(MessagingContext& context, Message& message, bool placeholder) {
    auto item = message.attachmentItem(context);
    // Until its file is there, a message stands for its picture with the placeholder.
    if (!placeholder && item == AttachmentItem::placeholder()) return;
    auto still = item ? item->stillImage() : std::nullopt;
    if (!still) return;
    attachView()->setImage(ui::Picture::withBitmap(std::make_shared<const platform::Image>(std::move(*still))));
}

void ChatMessageToasterView::tapped() {
    auto context = links_.context.lock();
    if (context) context->runtime().notificationCenter.post(kToasterTapNotification);
    auto endpoint = message_ && context ? message_->endpoint(*context) : nullptr;
    std::weak_ptr<Navigation> navigation = links_.navigation;
    // The endpoint is found beforehand and captured by value, and the toast itself is not
    // captured, so the step works even if the toast is gone by then. Without an endpoint the
    // screen is still cleared but no chat opens.
    clearTopScreen([navigation, endpoint] {
        auto flow = navigation.lock();
        if (flow && endpoint) flow->changeDetailToChatForEndpoint(endpoint, std::nullopt, false, false, false);
    });
}

}  // namespace qv
