#include "messaging/model/XmppMessage.h"

#include "foundation/XmlEscaping.h"
#include "session/ServerSettings.h"
#include "session/XmppBlockSipMessaging.h"
#include "session/XmppQvrnGuidEndpoint.h"
#include "session/ZRStanza.h"
#include "session/ZRUUID.h"

namespace qv {

namespace {

bool isWhiteSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

std::string trimmed(std::string_view text) {
    std::size_t begin = 0, end = text.size();
    while (begin < end && isWhiteSpace(text[begin])) ++begin;
    while (end > begin && isWhiteSpace(text[end - 1])) --end;
    return std::string(text.substr(begin, end - begin));
}

std::optional<std::string> attribute(const ZRStanza& element, std::string_view name) {
    const std::string* value = element.attributes().find(name);
    return value ? std::optional<std::string>(*value) : std::nullopt;
}

}  // namespace

std::string XmppMessage::attachmentLinkPrefix() { return "http://" + std::string(kAttachmentLinkHost) + "/"; }

std::string XmppMessage::xmppAttachmentURL(std::string_view fileName) { return attachmentLinkPrefix() + std::string(fileName); }

std::string XmppMessage::xmppBodyForAttachmentRemoteURL(std::string_view text, const std::optional<std::string>& fileName) {
    if (!fileName) return std::string(text);
    std::string body = xmppAttachmentURL(*fileName);
    if (!text.empty()) {
        body += '\n';
        body += text;
    }
    return body;
}

XmppMessage XmppMessage::initOutgoingMessageFor(const ZREndpointProtocol& endpoint, std::string text,
                                                platform::Value::Date now) {
    XmppMessage message;
    message.type = MessageType::SENDING;
    message.timestamp = now;
    message.text = std::move(text);
    message.endpointString_ = endpoint.normalizedString();
    message.fromto = endpoint.normalizedString();
    message.uid = ZRUUID::init().serialize().value_or("");
    const auto* guid = dynamic_cast<const XmppQvrnGuidEndpoint*>(&endpoint);
    if (guid && guid->isGroup()) {
        message.groupGUID = endpoint.normalizedString();
        message.toGroup_ = true;
    }
    return message;
}

std::optional<XmppMessage> XmppMessage::initFromStanza(const ZRStanza& element, platform::Value::Date timestamp,
                                                       const ServerSettings* settings) {
    auto id = attribute(element, "id");
    if (!id || id->empty()) return std::nullopt;
    XmppMessage message;
    message.uid = *id;
    message.timestamp = timestamp;
    message.remoteName = attribute(element, "remote-name");
    message.groupGUID = attribute(element, "group-id");
    if (auto body = element.childByName("body")) message.text = body->text().value_or("");
    message.type = attribute(element, "direction") == "out" ? MessageType::OUT : MessageType::IN;
    message.fromto = attribute(element, "from").value_or(attribute(element, "to").value_or(""));
    message.isUnread = XmppBlockSipMessaging::attributeBool(attribute(element, "unread"));
    message.endpointString_ = message.groupGUID ? *message.groupGUID : message.fromto;
    if (message.text.find(attachmentLinkPrefix()) != std::string::npos) message.extractAttachmentURL(settings);
    return message;
}

void XmppMessage::extractAttachmentURL(const ServerSettings* settings) {
    const std::string prefix = attachmentLinkPrefix();
    std::size_t at = 0;
    while ((at = text.find(prefix, at)) != std::string::npos) {
        std::size_t end = at + prefix.size();
        while (end < text.size() && !isWhiteSpace(text[end])) ++end;
        if (end > at + prefix.size()) break;
        at += 1;
    }
    if (at == std::string::npos) return;
    const std::size_t runStart = at + prefix.size();
    std::size_t end = runStart;
    while (end < text.size() && !isWhiteSpace(text[end])) ++end;
    const std::string scheme = settings ? settings->s3StorageSchemeString() : "https";
    const std::string host = settings ? settings->s3AttachmentHostString() : ServerSettings::Deployment{}.attachmentHost;
    attachmentRemoteURL = scheme + "://" + host + "/" + text.substr(runStart, end - runStart);
    text = trimmed(text.substr(0, at) + text.substr(end));
}

std::optional<std::string> XmppMessage::sendMessageStanzaString() const {
    if (endpointString_.empty() || uid.empty()) return std::nullopt;
    std::string xml = "<send-message";
    appendXmlAttribute(xml, "id", uid);
    appendXmlAttribute(xml, "to", endpointString_);
    if (toGroup_) appendXmlAttribute(xml, "group-id", endpointString_);
    if (remoteName) appendXmlAttribute(xml, "remote-name", *remoteName);
    xml += "><body>";
    appendXmlEscaped(xml, text);
    xml += "</body></send-message>";
    return xml;
}

}  // namespace qv
