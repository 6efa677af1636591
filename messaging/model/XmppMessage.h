#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/Value.h"

namespace qv {

class ServerSettings;
class ZREndpointProtocol;
class ZRStanza;

// Codes of a message's state, as stored and as the wire message carries them.
enum class MessageType : int64_t {
    IN = 0,
    OUT = 1,  // delivered: the service echoed it
    INFO = 2,
    ERR = 3,  // not sent: the main stream was not ready
    SENDING = 4,
    SENDERR = 5,  // the service reported an error, or the picture upload failed
    GROUPSYSTEM = 6,  // a group event; its text holds "%@" for the remote name
};

// One message on its way between the service and the message store; never stored itself. A
// received message is read from one element of an "sms-messages" batch; an outgoing one is made
// for an endpoint and written as a "send-message" element. A picture travels as a short link
// in the body: "http://" + the short-link host + "/" + the stored file name. Plain value; main
// queue.
class XmppMessage {
public:
    // The short-link host the service writes into bodies.
    static constexpr std::string_view kAttachmentLinkHost = "qvrn.link";
    // "http://qvrn.link/".
    static std::string attachmentLinkPrefix();
    // The link of a stored file name.
    static std::string xmppAttachmentURL(std::string_view fileName);
    // The body that carries a picture: the link alone, or the link, a line feed and `text`.
    static std::string xmppBodyForAttachmentRemoteURL(std::string_view text, const std::optional<std::string>& fileName);

    // A new outgoing message to `endpoint` (SENDING, now, a fresh upper-case UUID); a group id
    // endpoint makes it a group message.
    static XmppMessage initOutgoingMessageFor(const ZREndpointProtocol& endpoint, std::string text,
                                              platform::Value::Date now);
    // One child of "sms-messages" received at `timestamp`; none without a non-empty "id".
    // `settings` names the scheme and host of picture downloads (none: the built-in defaults).
    static std::optional<XmppMessage> initFromStanza(const ZRStanza& element, platform::Value::Date timestamp,
                                                     const ServerSettings* settings);

    // Takes the first picture link out of `text` into `attachmentRemoteURL`.
    void extractAttachmentURL(const ServerSettings* settings);

    // The "send-message" element; none without an address or an id. Every value is escaped.
    std::optional<std::string> sendMessageStanzaString() const;

    // The group id for a group message, else the other party.
    const std::string& endpoint() const { return endpointString_; }
    // No group, and a 36-character sender: filed under the system channel.
    bool isServiceMessage() const { return !groupGUID && fromto.size() == 36; }
    // The message goes to a group (an outgoing message to a group id endpoint).
    bool toGroup() const { return toGroup_; }

    void setText(std::string value) { text = std::move(value); }

    bool isUnread = false;
    std::string text;
    MessageType type = MessageType::IN;
    std::string uid;
    std::string fromto;
    std::optional<std::string> groupGUID;
    std::optional<std::string> attachmentRemoteURL;
    std::optional<std::string> remoteName;
    platform::Value::Date timestamp{};

private:
    std::string endpointString_;
    bool toGroup_ = false;
};

}  // namespace qv
