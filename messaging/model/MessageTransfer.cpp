#include "messaging/model/MessageTransfer.h"

#include <chrono>

#include "messaging/attachments/AttachmentHelper.h"
#include "messaging/model/Message.h"
#include "messaging/model/MessagingContext.h"
#include "session/ServerSettings.h"
#include "session/XmppBlockSipMessaging.h"
#include "session/ZREndpointProtocol.h"
#include "session/ZRUUID.h"

namespace qv {

void MessageTransfer::appendMessageElement(MessagingContext& context, const ZRStanza& element, int64_t timestamp,
                                           bool initial) {
    const platform::Value::Date time{std::chrono::milliseconds(timestamp)};
    auto message = XmppMessage::initFromStanza(element, time, context.settings());
    if (message) appendMessage(context, *message, initial);
}

void MessageTransfer::appendMessage(MessagingContext& context, const XmppMessage& message, bool initial) {
    // Only the service's echo answers a message the user sent; another message under its id does not.
    if (message.type == MessageType::OUT) context.awaitingEcho.erase(message.uid);
    auto stored = Message::messageFor(context, message);
    if (!stored) return;
    if (!initial) {
        if (message.type == MessageType::OUT) {
            signalOutgoingMessage(context);
        } else if (message.type == MessageType::IN && stored->isNewlyCreated()) {
            // Told of (tone, log, toast, notification) only once the store file holds it: a
            // message the store cannot keep (a full disk) is announced to nobody, and is told of
            // when the store keeps again. The store's coalesced save (asked for with the message)
            // covers the whole burst; the badge's recount, asked for when the message was stored,
            // waits for the same save.
            std::weak_ptr<MessagingContext> weak = context.weak_from_this();
            context.store().whenSaved([weak, stored, message] {
                auto self = MessagingContext::alive(weak);
                if (!self || !stored->managedObjectContext()) return;  // gone, or deleted meanwhile
                signalIncomingMessage(*self, message);
                if (self->parts().handleIncomingMessage) self->parts().handleIncomingMessage(stored);
            });
            context.store().requestSave();
        }
    } else if (message.type == MessageType::IN && stored->isNewlyCreated() && context.parts().caughtUpMessage) {
        // The catch-up batch is told of once the store holds it, as a live message is, but silently.
        std::weak_ptr<MessagingContext> weak = context.weak_from_this();
        context.store().whenSaved([weak, stored] {
            auto self = MessagingContext::alive(weak);
            if (!self || !stored->managedObjectContext()) return;
            if (self->parts().caughtUpMessage) self->parts().caughtUpMessage(stored);
        });
        context.store().requestSave();
    }
    stored->attachmentItem(context);
}

void MessageTransfer::signalOutgoingMessage(MessagingContext& context) {
    if (context.parts().playSound) context.parts().playSound(context.parts().outgoingTextSound, false);
}

void MessageTransfer::signalIncomingMessage(MessagingContext& context, const XmppMessage&) {
    // A contact's own text tone belongs to the contacts model; until it tells one, the preference plays.
    if (context.parts().playSound) {
        context.parts().playSound(context.parts().incomingTextSound, context.parts().incomingMessageVibrateInFg);
    }
}

std::shared_ptr<Message> MessageTransfer::sendMessageTo(MessagingContext& context, const ZREndpointProtocol& endpoint,
                                                        const std::string& text, std::shared_ptr<AttachmentItem> attachment) {
    auto message = XmppMessage::initOutgoingMessageFor(endpoint, text, context.now());
    auto row = Message::messageFor(context, message);
    if (!row) return nullptr;
    auto attachments = context.attachments();
    if (!attachment || !attachment->haveSome() || !attachments) {
        sendXmppMessage(context, message, row);
        return row;
    }
    auto data = attachment->data();
    auto mime = attachment->mimeType();
    if (!data || !mime) {
        row->setAttachmentItem(context, attachment);
        row->setType(MessageType::SENDERR);
        return row;
    }
    std::weak_ptr<MessagingContext> weakContext = context.weak_from_this();
    std::weak_ptr<Message> weakRow = row;
    // The upload starts once the picture's own file is written: a picture that cannot be kept
    // here (a full disk) is not sent, and the send fails where the user sees it.
    row->setAttachmentItem(context, attachment,
                           [weakContext, weakRow, message, text, data = std::move(*data), mime = *mime,
                            sticker = attachment->metaType() == AttachmentItem::kStickerMetaType](bool written) mutable {
                               auto self = MessagingContext::alive(weakContext);
                               auto stored = weakRow.lock();
                               if (!self || !stored || !stored->managedObjectContext()) return;
                               if (!written) {
                                   stored->setType(MessageType::ERR);
                                   self->store().requestSave();
                                   return;
                               }
                               uploadPicture(*self, std::move(data), mime, sticker, message, text, stored);
                           });
    return row;
}

void MessageTransfer::uploadPicture(MessagingContext& context, Bytes data, const std::string& mime, bool sticker,
                                    XmppMessage message, const std::string& text, const std::shared_ptr<Message>& row) {
    auto attachments = context.attachments();
    if (!attachments) return;
    std::weak_ptr<MessagingContext> weakContext = context.weak_from_this();
    std::weak_ptr<Message> weakRow = row;
    attachments->putImageData(
        std::move(data), mime, ZRUUID::init().serialize().value_or(""), sticker,
        [weakContext, weakRow, message, text, sticker](AttachmentHelper::UploadState state,
                                                       const std::optional<std::string>& fileName,
                                                       const std::shared_ptr<platform::Progress>& progress) mutable {
            auto self = MessagingContext::alive(weakContext);
            if (!self) return;
            auto stored = weakRow.lock();
            if (stored && state != AttachmentHelper::UploadState::started) {
                stored->setAttachmentUploadProgress(*self, state == AttachmentHelper::UploadState::uploading ? progress : nullptr);
            }
            if (state == AttachmentHelper::UploadState::done) {
                if (sticker && self->parts().trackAction) self->parts().trackAction("stickers", "lol");
                message.setText(XmppMessage::xmppBodyForAttachmentRemoteURL(text, fileName));
                // The picture is known by its stored name from now on: a purged local file is
                // fetched again from there, never from a local path.
                if (stored && stored->managedObjectContext() && fileName) {
                    XmppMessage link;
                    link.setText(XmppMessage::xmppAttachmentURL(*fileName));
                    link.extractAttachmentURL(self->settings());
                    stored->setAttachmentRemoteURL(link.attachmentRemoteURL);
                }
                sendXmppMessage(*self, message, stored);
            } else if (state == AttachmentHelper::UploadState::failed) {
                if (stored && stored->managedObjectContext()) {
                    stored->setType(MessageType::SENDERR);
                    self->store().requestSave();
                }
            }
        });
}

void MessageTransfer::sendXmppMessage(MessagingContext& context, const XmppMessage& message,
                                      const std::shared_ptr<Message>& row) {
    auto handler = context.messagingHandler();
    auto stanza = message.sendMessageStanzaString();
    std::weak_ptr<MessagingContext> weakContext = context.weak_from_this();
    std::weak_ptr<Message> weakRow = row;
    auto markFailed = [weakContext, weakRow] {
        auto self = MessagingContext::alive(weakContext);
        auto stored = weakRow.lock();
        if (!self || !stored || !stored->managedObjectContext() || stored->type() != MessageType::SENDING) return;
        stored->setType(MessageType::ERR);
        self->store().requestSave();
    };
    const bool handed = handler && stanza &&
                        handler->sendSipMessage(*stanza, [markFailed](StreamWriteOutcome outcome) {
                            if (outcome == StreamWriteOutcome::dropped) markFailed();
                        });
    if (!handed) return markFailed();
    context.awaitingEcho.insert(message.uid);
    // A message the service never answers (no echo, no error) fails in the end instead of
    // staying SENDING for ever; an echo that still comes makes it OUT.
    context.runtime().clock.runAfter(std::chrono::seconds(kEchoTimeoutSeconds), [weakContext, weakRow, markFailed] {
        auto self = MessagingContext::alive(weakContext);
        auto stored = weakRow.lock();
        if (!self || !stored) return;
        self->awaitingEcho.erase(stored->guid());
        markFailed();
    });
}

void MessageTransfer::streamLost(MessagingContext& context) {
    auto ids = std::move(context.awaitingEcho);
    context.awaitingEcho.clear();
    for (const auto& id : ids) {
        auto stored = Message::ownMessageForGUID(context, id);
        if (stored && stored->type() == MessageType::SENDING) stored->setType(MessageType::ERR);
    }
    if (!ids.empty()) context.store().requestSave();
}

}  // namespace qv
