#pragma once

#include <memory>

#include "messaging/screens/EndpointToasterView.h"
#include "platform/NotificationCenter.h"

namespace qv {

class Message;

// The toast of one stored message: the sender (in a group, the member who wrote and the others
// as subtitle), the text and, for a picture message, a thumbnail that fills in once a picture of
// the conversation has downloaded. A tap posts "toaster.tap.notification" and opens the
// conversation. Reused for the next message of the same conversation (`reloadFromMessage`).
// Main queue only.
class ChatMessageToasterView : public EndpointToasterView {
public:
    static constexpr const char* kToasterTapNotification = "toaster.tap.notification";
    static constexpr const char* kSubtitleSymbol = "bubble.left.and.bubble.right.fill";

    // None without a messaging context in `links`.
    static std::shared_ptr<ChatMessageToasterView> make(std::shared_ptr<Message> message, Links links);

    const std::shared_ptr<Message>& message() const { return message_; }
    void setMessage(std::shared_ptr<Message> message) { message_ = std::move(message); }
    // Derives the state from `message` again and refreshes the toast.
    void reloadFromMessage();

private:
    State stateFrom(MessagingContext& context) const;
    void observeDownloads(MessagingContext& context);
    // Shows the still of `message`'s picture as the thumbnail; the placeholder's only if `placeholder`.
    void fillThumbnailFrom(MessagingContext& context, Message& message, bool placeholder);
    void tapped();

    std::shared_ptr<Message> message_;
    platform::ObserverToken downloadObserver_;
};

}  // namespace qv
