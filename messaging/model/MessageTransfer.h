#pragma once

#include <memory>
#include <string>

#include "messaging/model/XmppMessage.h"
#include "platform/Bytes.h"

namespace qv {

class AttachmentItem;
class Message;
class MessagingContext;
class ZREndpointProtocol;
class ZRStanza;

// The one path between the wire and the store: received messages are stored and announced
// (tones, the notification manager, their pictures fetched), and a text, with or without a
// picture, typed for an endpoint is stored, uploaded when it has a picture, and sent. A stored
// outgoing message stays SENDING until the service echoes it (OUT), reports an error (SENDERR)
// or the send fails here: ERR when the main stream is not ready, the connection dropped the write
// or no answer came within `kEchoTimeoutSeconds`, or the picture's own file could not be written
// (nothing is uploaded then); SENDERR when the picture upload failed. Main queue only.
class MessageTransfer {
public:
    // How long a message handed to the connection waits for the service's echo or error.
    static constexpr int kEchoTimeoutSeconds = 60;

    // Stores one received message and announces it; a catch-up batch (`initial`) is stored
    // without tones or notifications (new texts only reach `caughtUpMessage`) but still fetches
    // its pictures.
    static void appendMessage(MessagingContext& context, const XmppMessage& message, bool initial);
    // What the messaging handler hands over: one element of a received batch.
    static void appendMessageElement(MessagingContext& context, const ZRStanza& element, int64_t timestamp, bool initial);
    static void signalOutgoingMessage(MessagingContext& context);
    static void signalIncomingMessage(MessagingContext& context, const XmppMessage& message);
    // Stores and sends a new message; answers the stored row (none without a store).
    static std::shared_ptr<Message> sendMessageTo(MessagingContext& context, const ZREndpointProtocol& endpoint,
                                                  const std::string& text, std::shared_ptr<AttachmentItem> attachment);
    // The main stream went down: messages written and not echoed yet may never arrive (ERR; an
    // echo that still comes makes them OUT).
    static void streamLost(MessagingContext& context);
    // Hands the element to the main stream, marking the row on refusal or a dropped write.
    static void sendXmppMessage(MessagingContext& context, const XmppMessage& message, const std::shared_ptr<Message>& row);
    // The signed upload of a picture whose file is written, then the send of its link.
    static void uploadPicture(MessagingContext& context, Bytes data, const std::string& mime, bool sticker,
                              XmppMessage message, const std::string& text, const std::shared_ptr<Message>& row);
};

}  // namespace qv
